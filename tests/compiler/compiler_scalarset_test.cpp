// The scalarset table: entries shared by type name, the data list, and what each declaration
// level records under the values of its scalarset, by hand and through declared globals.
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

TEST(ScalarsetInfoTable, EntriesSharedByNameAndSizedByTheFirst) {
  DeclarationModel m(globalsDocument(""));
  m.compiler->prepare();
  ScalarsetInfo info(m.compiler.get());
  EXPECT_TRUE(info.empty());
  Scalarset &first = info.getScalarset(named("S", scalar(3)));
  Scalarset &again = info.getScalarset(named("S", scalar(7)));
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.size, 3);
  // Entries stay where they are while others are added.
  for (int i = 0; i < 50; ++i) {
    info.getScalarset(scalar(2));
  }
  EXPECT_EQ(&info.getScalarset(named("S", scalar(3))), &first);
  EXPECT_EQ(info.getScalarsets().size(), 51u);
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

} // namespace
