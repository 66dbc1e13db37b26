// The scalarset table: entries shared by type name and size, the data list, and what each
// declaration level records under the values of its scalarset, by hand and through declared
// globals.
#include <gtest/gtest.h>

#include "declaration_model.h"
#include "vexa/kind.h"

using declaration_test::DeclarationModel;
using declaration_test::globalsDocument;
using VEXA::expression_t;
using VEXA::type_t;

namespace {

type_t scalar(std::int32_t size) {
  return type_t::createRange(type_t::createPrimitive(VEXA::SCALAR), expression_t::createConstant(0),
                             expression_t::createConstant(size - 1));
}

type_t named(const std::string &name, const type_t &type) {
  return type_t::createLabel(type, name);
}

std::vector<std::int32_t> clocksOf(const Scalarset &s) {
  std::vector<std::int32_t> all;
  for (const ScalarsetElement &e : s.elements) {
    EXPECT_EQ(e.clocks.size(), 1u) << e.index;
    all.insert(all.end(), e.clocks.begin(), e.clocks.end());
  }
  return all;
}

std::vector<std::string> namesOf(const std::vector<Variable *> &variables) {
  std::vector<std::string> names;
  for (const Variable *v : variables) {
    names.push_back(v->getName());
  }
  return names;
}

TEST(ScalarsetTypeName, NamedTypesMatchByNameBelowQualifiers) {
  const type_t s3 = named("S", scalar(3));
  struct Case {
    type_t a;
    type_t b;
    bool same;
  };
  const Case cases[] = {
      {s3, named("S", scalar(5)), true},
      {type_t::createPrefix(VEXA::CONSTANT, s3), type_t::createPrefix(VEXA::REF, s3), true},
      {type_t::createPrefix(VEXA::META, s3), s3, true},
      {s3, named("T", scalar(3)), false},
      {scalar(3), scalar(3), false}, // written without a name: never the same
      {type_t::createPrefix(VEXA::URGENT, s3), s3, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(sameTypeName(cases[i].a, cases[i].b), cases[i].same) << "case " << i;
    EXPECT_EQ(sameTypeName(cases[i].b, cases[i].a), cases[i].same) << "case " << i;
  }
}

TEST(ScalarsetInfoTable, EntriesSharedByNameAndSize) {
  DeclarationModel m(globalsDocument(""));
  m.compiler->prepare();
  ScalarsetInfo info(m.compiler.get());
  EXPECT_TRUE(info.empty());
  Scalarset &first = info.getScalarset(named("S", scalar(3)));
  EXPECT_EQ(&info.getScalarset(named("S", scalar(3))), &first);
  // The same name declared again with another size (in another scope) is a scalarset of its
  // own: sharing the entry would record values the first one does not have.
  Scalarset &other = info.getScalarset(named("S", scalar(7)));
  EXPECT_NE(&other, &first);
  EXPECT_EQ(first.size, 3);
  EXPECT_EQ(other.size, 7);
  // Entries stay where they are while others are added.
  for (int i = 0; i < 50; ++i) {
    info.getScalarset(scalar(2));
  }
  EXPECT_EQ(&info.getScalarset(named("S", scalar(3))), &first);
  EXPECT_EQ(&info.getScalarset(named("S", scalar(7))), &other);
  EXPECT_EQ(info.getScalarsets().size(), 52u);
  ASSERT_EQ(first.elements.size(), 3u);
  EXPECT_EQ(first.elements[2].index, 2);
  EXPECT_FALSE(info.empty());
}

TEST(ScalarsetInfoTable, ClocksOfAScalarsetArrayGoToTheirElements) {
  DeclarationModel m(globalsDocument(""));
  m.compiler->prepare();
  ScalarsetInfo info(m.compiler.get());
  const type_t s = named("S", scalar(3));
  info.beginDeclaration(s);
  for (std::int32_t i = 0; i < 3; ++i) {
    info.pushElement(i);
    info.addClock(5 + i);
    info.popElement();
  }
  info.endDeclaration();
  EXPECT_EQ(clocksOf(info.getScalarset(s)), (std::vector<std::int32_t>{5, 6, 7}));
  EXPECT_EQ(info.getDepth(), 0u);
}

TEST(ScalarsetInfoTable, MisusedLevelsAreBugs) {
  DeclarationModel m(globalsDocument(""));
  m.compiler->prepare();
  ScalarsetInfo info(m.compiler.get());
  EXPECT_THROW(info.endDeclaration(), Bug);
  EXPECT_THROW(info.popElement(), Bug);
  info.beginDeclaration(named("S", scalar(2)));
  EXPECT_THROW(info.addClock(1), Bug); // a level without a current element
  info.pushElement(2);                 // a value the scalarset does not have
  info.addLocation(0);
  info.popElement();
  EXPECT_THROW(info.endDeclaration(), Bug);
}

TEST(ScalarsetDeclarations, NoScalarsetLeavesTheTableEmpty) {
  DeclarationModel m(globalsDocument("int a[3]; clock x[2]; bool b[4];"));
  ASSERT_EQ(m.errors, "");
  m.compile();
  EXPECT_FALSE(m.compiler->hasScalarsets());
  EXPECT_TRUE(m.compiler->getScalarsetInfo().empty());
}

TEST(ScalarsetDeclarations, VariablesClocksAndCellsUnderTheirValues) {
  DeclarationModel m(globalsDocument("typedef scalar[3] S; S v; S w[2]; clock pad[4]; clock c[S];"
                                     " int m[S][2]; bool f[S];"));
  ASSERT_EQ(m.errors, "");
  m.compile();
  ASSERT_TRUE(m.compiler->hasScalarsets());
  const auto &entries = m.compiler->getScalarsetInfo().getScalarsets();
  ASSERT_EQ(entries.size(), 1u);
  const Scalarset &s = entries.front();
  EXPECT_EQ(s.size, 3);
  // Variables holding values of S, also outside any level.
  EXPECT_EQ(namesOf(s.data), (std::vector<std::string>{"v", "w[0]", "w[1]"}));
  EXPECT_EQ(clocksOf(s), (std::vector<std::int32_t>{5, 6, 7}));
  // The integer level of m is dropped: each cell counts under its first index only.
  const std::vector<std::vector<std::string>> expected = {{"m[0][0]", "m[0][1]", "f[0]"},
                                                          {"m[1][0]", "m[1][1]", "f[1]"},
                                                          {"m[2][0]", "m[2][1]", "f[2]"}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(namesOf(s.elements[k].variables), expected[k]) << k;
    EXPECT_TRUE(s.elements[k].processes.empty());
  }
  EXPECT_EQ(m.compiler->getScalarsetInfo().getDepth(), 0u);
}

// Documents whose scalarset names are declared anew in a template: each declaration is its own
// scalarset, sized as declared, with the cells of its own arrays under its values.
std::string templatesDocument(const std::string &globals, const std::string &first,
                              const std::string &second, const std::string &system) {
  const auto templ = [](const char *name, const std::string &parameters,
                        const std::string &declarations) {
    return std::string("<template><name>") + name + "</name><parameter>" + parameters +
           "</parameter><declaration>" + test_tools::xmlEscaped(declarations) +
           "</declaration><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
           "</template>";
  };
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
         test_tools::xmlEscaped(globals) + "</declaration>" + templ("Q", "", first) +
         templ("R", "const int n", second) + "<system>" + system + "</system></nta>";
}

TEST(ScalarsetDeclarations, ANameDeclaredAgainIsAScalarsetOfItsOwn) {
  struct Case {
    const char *name;
    std::string document;
    // Per entry in the order first met: its size and how many variables each value has.
    std::vector<std::pair<std::int32_t, std::size_t>> entries;
  };
  const Case cases[] = {
      {"global and template-local",
       templatesDocument("typedef scalar[2] S; S o;", "typedef scalar[3] S; bool b[S];", "",
                         "system Q;"),
       {{2, 0}, {3, 1}}},
      {"two template-local sizes",
       templatesDocument("", "typedef scalar[2] S; bool b[S];", "typedef scalar[3] S; int c[S];",
                         "r = R(0); system Q, r;"),
       {{2, 1}, {3, 1}}},
      {"one declaration, sizes given per instance",
       templatesDocument("", "", "typedef scalar[n] S; bool b[S];",
                         "r2 = R(2); r3 = R(3); s2 = R(2); system r2, r3, s2;"),
       {{2, 2}, {3, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeclarationModel m(c.document);
    ASSERT_EQ(m.errors, "");
    m.compile();
    const auto &entries = m.compiler->getScalarsetInfo().getScalarsets();
    ASSERT_EQ(entries.size(), c.entries.size());
    std::size_t i = 0;
    for (const Scalarset &s : entries) {
      EXPECT_EQ(s.size, c.entries[i].first) << i;
      ASSERT_EQ(s.elements.size(), static_cast<std::size_t>(s.size)) << i;
      for (const ScalarsetElement &e : s.elements) {
        EXPECT_EQ(e.variables.size(), c.entries[i].second) << i << " value " << e.index;
      }
      ++i;
    }
  }
}

} // namespace
