// Declarations into runtime variables, through the compile driver on small models: kinds of
// variables and their values, names, bit arrays, clocks, channel numbers, and the compile
// errors of bad ranges and initial values at their source range.
#include <gtest/gtest.h>

#include <sstream>

#include "declaration_model.h"
#include "model/discrete_state.h"
#include "vexa/kind.h"

using declaration_test::DeclarationModel;
using declaration_test::globalsDocument;

namespace {

// Runs the first compile steps by hand and declares each global; returns the declaration
// results by name.
std::map<std::string, bool> declareEach(DeclarationModel &m) {
  Compiler &c = *m.compiler;
  c.prepare();
  std::map<std::string, bool> results;
  for (Symbol *s = c.getRootScope()->getFirstChild(); s; s = s->getNext()) {
    c.layoutSymbol(*s);
    c.prepareInitialValues(*s, false);
    results[s->name] = c.compileDeclaration(nullptr, "", *s, false);
  }
  return results;
}

// A state whose clock part accepts everything: the declarations need only the discrete part.
class DiscreteOnly : public DiscreteState {
public:
  explicit DiscreteOnly(System &system) : DiscreteState(system) {}
  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return true; }
  bool tightenDouble(std::uint32_t, std::uint32_t, double, bool) override { return true; }
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  void setClockValue(std::uint32_t, double) override {}
  void getClockValue(std::uint32_t, double &value) const override { value = 0.0; }
};

std::string printed(const Variable &v) {
  std::ostringstream out;
  v.print(out);
  return out.str();
}

TEST(CompileDeclaration, KindsValuesAndResults) {
  DeclarationModel m(globalsDocument("int[0,10] x = 3; const int C = 4; meta int[0,5] me = 2;"
                                     " double d = 1.0; const double cd = 2.5; meta double md = 0.5;"
                                     " bool b = true; const bool cb = true; meta bool mb;"
                                     " int plain;"));
  ASSERT_EQ(m.errors, "");
  const auto results = declareEach(m);
  const std::map<std::string, bool> expected = {
      {"t(0)", false}, {"P", false},  {"x", true}, {"C", false},  {"me", false}, {"d", true},
      {"cd", false},   {"md", false}, {"b", true}, {"cb", false}, {"mb", false}, {"plain", true}};
  EXPECT_EQ(results, expected);
  struct Row {
    const char *name;
    const char *printed;
  };
  const Row rows[] = {
      {"x", ":var:0:10:3:0:x"},
      {"C", ":const:4"},
      {"me", ":sys_meta:0:5:me"},
      {"d", ":fpvar:1:0:d"},
      {"b", ":var:0:1:1:1:b"},
      {"cb", ":const:1"},
      {"plain", ":var:-32767:32767:0:2:plain"}, // the language bounds a plain int
  };
  for (const Row &r : rows) {
    const Variable &v = m.variable(r.name);
    EXPECT_EQ(printed(v), std::to_string(v.getNumber()) + r.printed) << r.name;
  }
  EXPECT_EQ(m.variable("me").getValue(nullptr), 2); // a meta variable holds its initial value
  EXPECT_DOUBLE_EQ(m.variable("cd").getDouble(nullptr), 2.5);
  EXPECT_DOUBLE_EQ(m.variable("md").getDouble(nullptr), 0.5);
  EXPECT_EQ(m.compiler->getSystem()->getDoubleVariables().size(), 1u);
}

TEST(CompileDeclaration, ConstantsOnlyLeaveNoGlobalState) {
  DeclarationModel m(globalsDocument("const int N = 3; const bool B[2] = {true, false};"));
  ASSERT_EQ(m.errors, "");
  EXPECT_FALSE(m.compile().hasGlobalState());
  DeclarationModel with(globalsDocument("const int N = 3; int[0,N] k;"));
  ASSERT_EQ(with.errors, "");
  EXPECT_TRUE(with.compile().hasGlobalState());
}

TEST(CompileDriver, CopiesTheFeatureFlagsAndLeavesTheRootScopeCurrent) {
  DeclarationModel plain(globalsDocument("int[0,3] k;"));
  ASSERT_EQ(plain.errors, "");
  System &none = plain.compile();
  EXPECT_FALSE(none.hasStopWatches() || none.hasStrictInvariants() ||
               none.hasClockGuardsOnUrgentEdges() || none.hasGuardedBroadcastReceivers() ||
               none.hasStrictLowerBoundOnControllableEdges());

  DeclarationModel m(globalsDocument("int[0,3] k;"));
  ASSERT_EQ(m.errors, "");
  m.model.recordStopWatch();
  m.model.recordStrictInvariant();
  m.model.recordClockGuardOnUrgentEdge();
  m.model.recordClockGuardOnBroadcastReceiver();
  m.model.recordStrictLowerBoundOnControllableEdges();
  System &all = m.compile();
  EXPECT_TRUE(all.hasStopWatches());
  EXPECT_TRUE(all.hasStrictInvariants());
  EXPECT_TRUE(all.hasClockGuardsOnUrgentEdges());
  EXPECT_TRUE(all.hasGuardedBroadcastReceivers());
  EXPECT_TRUE(all.hasStrictLowerBoundOnControllableEdges());
  EXPECT_EQ(m.compiler->getCurrentScope(), m.compiler->getRootScope());
  EXPECT_NE(m.compiler->getAnalyser(), nullptr);
  EXPECT_TRUE(all.getDynamicTemplateList().empty());
}

TEST(CompileDeclaration, NamesOfArrayCellsAndRecordFields) {
  DeclarationModel m(globalsDocument(
      "typedef struct { int a; bool b; } Rec; Rec r; int a[2] = {5, 6}; Rec rs[2]; int m[2][2];"));
  ASSERT_EQ(m.errors, "");
  System &system = m.compile();
  std::vector<std::string> names;
  // The globals come first; what the processes add after them is not looked at here.
  for (const VariableRef &v : system.getVariables()) {
    if (names.size() < 13) {
      names.push_back(v->getName());
    }
  }
  const std::vector<std::string> expected = {"t(0)",    "r.a",     "r.b",     "a[0]",    "a[1]",
                                             "rs[0].a", "rs[0].b", "rs[1].a", "rs[1].b", "m[0][0]",
                                             "m[0][1]", "m[1][0]", "m[1][1]"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(m.variable("a").getInitialValue(), 5);
  EXPECT_EQ(m.global("rs")->size, 4);
  EXPECT_EQ(m.global("rs")->getOffset(), 5);
}

TEST(CompileDeclaration, BoolArraysPackIntoBitsUnlessConstant) {
  std::string init = "{";
  for (int i = 0; i < 40; ++i) {
    init += std::string(i ? "," : "") + (i % 3 == 0 ? "true" : "false");
  }
  init += "}";
  DeclarationModel m(globalsDocument("bool b[40] = " + init + "; const bool c[40] = " + init +
                                     "; meta bool mb[3] = {false, true, false};"));
  ASSERT_EQ(m.errors, "");
  System &system = m.compile();
  EXPECT_EQ(system.getIntSlots(), 2); // 40 bits in two words
  const Symbol &b = *m.global("b");
  EXPECT_EQ(b.size, 40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(m.compiler->getVariable(b.getOffset() + i)->getInitialValue(), i % 3 == 0 ? 1 : 0)
        << i;
  }
  const Symbol &c = *m.global("c");
  EXPECT_EQ(c.size, 40);
  for (int i = 0; i < 40; ++i) {
    const Variable &v = *m.compiler->getVariable(c.getOffset() + i);
    EXPECT_TRUE(v.isConstant()) << i;
    EXPECT_EQ(v.getInitialValue(), i % 3 == 0 ? 1 : 0) << i;
  }
  const Symbol &mb = *m.global("mb");
  EXPECT_EQ(m.compiler->getVariable(mb.getOffset() + 1)->getValue(nullptr), 1);
  EXPECT_EQ(system.getSystemMetaVariables().size(), 3u);
}

TEST(CompileDeclaration, ClocksHybridAndNotSymbolic) {
  DeclarationModel m(globalsDocument("clock x; hybrid clock h; clock y[2];"));
  ASSERT_EQ(m.errors, "");
  const auto results = declareEach(m);
  EXPECT_FALSE(results.at("t(0)"));
  EXPECT_TRUE(results.at("x"));
  System &system = *m.compiler->getSystem();
  EXPECT_EQ(system.getClockCount(), 5);
  EXPECT_FALSE(m.variable("x").isHybrid());
  EXPECT_TRUE(m.variable("h").isHybrid());
  EXPECT_EQ(m.variable("y").getName(), "y[0]");
  EXPECT_FALSE(system.isNotSymbolic());

  DeclarationModel onlyReference(globalsDocument(""));
  ASSERT_EQ(onlyReference.errors, "");
  EXPECT_FALSE(onlyReference.compile().hasGlobalState()); // "t(0)" alone makes no state
}

TEST(CompileDeclaration, ClockStartingAwayFromZeroIsNotSymbolic) {
  // A clock initialiser is no part of the language; the symbol's value stands for one.
  DeclarationModel m(globalsDocument("clock x;"));
  ASSERT_EQ(m.errors, "");
  Compiler &c = *m.compiler;
  c.prepare();
  Symbol &x = *m.global("x");
  x.value = VEXA::expression_t::createDouble(1.5, VEXA::position_t());
  c.layoutSymbol(x);
  c.prepareInitialValues(x, false);
  EXPECT_TRUE(c.compileDeclaration(nullptr, "", x, false));
  EXPECT_TRUE(c.getSystem()->isNotSymbolic());
}

TEST(CompileDeclaration, ChannelsNumberedInDeclarationOrder) {
  DeclarationModel m(globalsDocument("chan a; broadcast chan c[2][3]; urgent chan u;"));
  ASSERT_EQ(m.errors, "");
  m.compile();
  const Symbol &c = *m.global("c");
  ASSERT_EQ(c.size, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m.compiler->getVariable(c.getOffset() + i)->getInitialValue(), 2 + i) << i;
  }
  const std::vector<ChannelInfo> &channels = getChannels();
  ASSERT_EQ(channels.size(), 8u);
  EXPECT_EQ(channels[0].name, "a");
  EXPECT_EQ(channels[1].name, "c[0][0]");
  EXPECT_TRUE(channels[1].broadcast);
  EXPECT_EQ(channels[6].name, "c[1][2]");
  EXPECT_TRUE(channels[7].urgent);
  EXPECT_EQ(m.variable("u").getInitialValue(), 8);
}

TEST(CompileDeclaration, InitialStateHoldsTheDeclaredValues) {
  DeclarationModel m(globalsDocument(
      "typedef struct { int[0,9] x; bool f; int[0,9] t[2]; } Rec; Rec r = {7, true, {8, 9}};"
      " int[0,9] a[3] = {1, 2, 3}; bool bits[3] = {true, false, true}; double d = 2.5;"
      " meta int[0,9] mi = 4; int[-5,5] neg = -5;"));
  ASSERT_EQ(m.errors, "");
  System &system = m.compile();
  DiscreteOnly state(system);
  system.initialiseState(&state, nullptr);
  struct Cell {
    const char *name;
    std::int32_t offset;
    std::int32_t value;
  };
  const Cell cells[] = {{"r", 0, 7},    {"r", 1, 1},   {"r", 2, 8},    {"r", 3, 9},
                        {"a", 0, 1},    {"a", 2, 3},   {"bits", 0, 1}, {"bits", 1, 0},
                        {"bits", 2, 1}, {"neg", 0, -5}};
  for (const Cell &c : cells) {
    const Variable &v = *m.compiler->getVariable(m.global(c.name)->getOffset() + c.offset);
    EXPECT_EQ(v.getValue(&state), c.value) << c.name << "+" << c.offset;
  }
  // The double has its slot in the state; its value lives in the variable until the initial
  // state copies it.
  const auto &d = dynamic_cast<const FPVariable &>(m.variable("d"));
  EXPECT_EQ(system.getDoubleSlots(), 1);
  EXPECT_DOUBLE_EQ(d.getInitialDouble(), 2.5);
  // The meta variable lives outside the state.
  EXPECT_EQ(system.getMetaSlots(), 0);
  EXPECT_EQ(m.variable("mi").getValue(nullptr), 4);
}

TEST(CompileDeclaration, GlobalsOfTheExamplesCompileAndAreListed) {
  // The sensors model declares functions, whose bodies do not compile yet.
  for (const char *name : {"mutex.xml", "train-gate.xml"}) {
    DeclarationModel m(
        declaration_test::readFile(std::string(KARVEL_SOURCE_DIR) + "/examples/" + name));
    ASSERT_EQ(m.errors, "") << name;
    System &system = m.compile();
    std::ostringstream layout;
    system.printLayout(layout);
    std::size_t listed = 0;
    for (Symbol *s = m.compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      for (std::int32_t v = s->getOffset(); v < s->getOffset() + s->size; ++v) {
        EXPECT_NE(layout.str().find(printed(*m.compiler->getVariable(v)) + "\n"), std::string::npos)
            << name << ": " << s->name;
        ++listed;
      }
    }
    EXPECT_EQ(listed, system.getVariables().size()) << name;
  }
}

// Initialisers and types that the compile rejects, each at its own source range.
struct BadCase {
  const char *globals;
  const char *message;
  const char *quoted; // the text the error's range covers
};
const BadCase kBadCases[] = {
    {"int[0,5] x = 7;", "$Initial_value_out_of_range", "7"},
    {"int[5,0] x = 5;", "$Upper_bound_must_be_larger_than_lower_bound", "int[5,0]"},
    {"int[0,5] a[2] = {1, 9};", "$Initial_value_out_of_range", "{1, 9}"},
    {"int x = 1/0;", "", "1/0"},
    {"const int a[2] = {1, 2}; int x = a[2];", "", "a[2]"},
    {"int x = 1 << -1;", "", "1 << -1"},
    {"const int N = -1; int x[N];", "$Upper_bound_must_be_larger_than_lower_bound", "?"},
    {"int x[3] = {1, 2};", "$Wrong_number_of_elements_in_array_initialiser", "{1, 2}"},
    {"const int z = 0; int[0,3] x = 4 / z;", "", "4 / z"},
};

TEST(CompileDeclaration, BadInitialisersAndRangesAreCompileErrors) {
  for (const BadCase &c : kBadCases) {
    DeclarationModel m(globalsDocument(c.globals));
    if (!m.errors.empty()) {
      ADD_FAILURE() << c.globals << ": refused before compiling: " << m.errors;
      continue;
    }
    try {
      m.compile();
      ADD_FAILURE() << c.globals << ": compiled";
    } catch (const CompileError &failure) {
      if (*c.message != '\0') {
        EXPECT_STREQ(failure.what(), c.message) << c.globals;
      }
      if (std::string(c.quoted) != "?") {
        EXPECT_EQ(m.quote(failure.getPosition(), c.globals), c.quoted) << c.globals;
      }
    }
  }
}

} // namespace
