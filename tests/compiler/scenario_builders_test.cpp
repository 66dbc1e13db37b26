// The expression builders of the scenario translation and the declarations it adds: instantiated
// labels, id tests and resets, joined guards and updates, message labels, negated conditions,
// observed channels, flags and observer channels.
#include "scenario_test_model.h"

#include <stdexcept>

#include "model/exceptions.h"

namespace {

using scenario_test::Model;
using scenario_test::Probe;
using VEXA::expression_t;

class ScenarioBuilders : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(m.errors, "");
    probe.declareInt("src");
    probe.declareInt("dst");
  }
  VEXA::edge_t &edge(const char *templ, std::size_t i) { return m.templ(templ).edges.at(i); }
  expression_t condition(std::size_t i) { return edge("Conds", i).guard; }

  Model m{scenario_test::readFixture("scenario_chart.xml")};
  Probe probe{m};
};

TEST_F(ScenarioBuilders, InstantiateReplacesParametersByTheirValues) {
  const expression_t sync = edge("P", 1).sync;
  const expression_t two = probe.instantiate(sync, m.process("P2"));
  EXPECT_EQ(two.toString(), "c[2]!");
  EXPECT_EQ(probe.instantiate(sync, m.process("P1")).toString(), "c[1]!");
  // The label itself is untouched.
  EXPECT_EQ(sync.toString(), "c[k]!");

  // Without parameters: an equal copy of its own.
  const expression_t guard = edge("P", 2).guard;
  const expression_t copy = probe.instantiate(guard, m.process("Q1"));
  EXPECT_TRUE(copy.equal(guard));
  EXPECT_NE(copy, guard);
  EXPECT_TRUE(probe.instantiate(expression_t(), m.process("P1")).empty());
}

TEST_F(ScenarioBuilders, IdTestsAndMessageGuards) {
  probe.processIds = {{"P1", 1}, {"P2", 2}, {"Q1", 3}};
  const auto &messages = m.chart().messages;
  EXPECT_EQ(probe.makeMessageGuard(messages[0]).toString(), "src == 3 && dst == 1");
  EXPECT_EQ(probe.makeMessageGuard(messages[1]).toString(), "src == 1 && dst == 2");
  // The line Ghost names no process with an id.
  EXPECT_EQ(probe.makeMessageGuard(messages[2]).toString(), "src == 0 && dst == 2");
  ASSERT_EQ(probe.processIds.count("Ghost"), 1u);
  EXPECT_EQ(probe.processIds["Ghost"], 0);

  EXPECT_EQ(probe.makeIdReset().toString(), "src = 0, dst = 0");
  EXPECT_EQ(probe.makeIdTest("src", 4).getKind(), VEXA::EQ);
}

TEST_F(ScenarioBuilders, UnknownNamesAreUnresolved) {
  const expression_t update = edge("P", 2).assign;
  const auto calls = {
      +[](Probe &p, expression_t) { p.makeIdTest("nowhere", 1); },
      +[](Probe &p, expression_t) { p.makeIdAssignment("nowhere", 1); },
      // The assignment is built first, even where the update would not be used.
      +[](Probe &p, expression_t) { p.appendIdAssignment(expression_t(), "nowhere", 1); },
      +[](Probe &p, expression_t u) { p.appendIdAssignment(u, "nowhere", 1); },
      +[](Probe &p, expression_t) { p.makeFlagTest("nowhere", false); },
      +[](Probe &p, expression_t u) { p.appendFlagAssignment(u, "nowhere", true); },
  };
  int row = 0;
  for (auto call : calls) {
    try {
      call(probe, update);
      ADD_FAILURE() << "row " << row << " did not throw";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "Unresolved symbol") << "row " << row;
    }
    ++row;
  }
}

TEST_F(ScenarioBuilders, ConjoinAndAppendUpdate) {
  const expression_t g = edge("P", 2).guard;  // x > 2
  const expression_t u = edge("P", 2).assign; // x = 1
  const expression_t one = probe.makeConstant(1);
  const expression_t zero = probe.makeConstant(0);
  EXPECT_EQ(probe.conjoin(one, g), g);
  EXPECT_EQ(probe.conjoin(expression_t(), g), g);
  const expression_t both = probe.conjoin(zero, g);
  EXPECT_EQ(both.toString(), "0 && x > 2");
  EXPECT_EQ(both[0], zero);
  EXPECT_EQ(probe.conjoin(g, g).toString(), "x > 2 && x > 2");

  EXPECT_EQ(probe.appendUpdate(zero, u), u);
  EXPECT_EQ(probe.appendUpdate(one, u), u);
  EXPECT_EQ(probe.appendUpdate(expression_t(), u), u);
  const expression_t joined = probe.appendUpdate(u, u);
  EXPECT_EQ(joined.getKind(), VEXA::COMMA);
  EXPECT_EQ(joined.getType(), u.getType());
}

TEST_F(ScenarioBuilders, MessageLabelsOnTheCurrentEdge) {
  probe.processIds = {{"P1", 1}, {"P2", 2}, {"Q1", 3}};
  const VEXA::message_t &m0 = m.chart().messages[0];
  struct Case {
    bool guard;
    bool reset;
    const char *text; ///< the edge as printed
  };
  const Case cases[] = {
      {true, true, "src == 3 && dst == 1, req?, src = 0, dst = 0"},
      {true, false, "src == 3 && dst == 1, req?, 1"},
      // A reset without the guard sets no update.
      {false, true, "1, req?, 1"},
  };
  for (const Case &c : cases) {
    VEXA::edge_t &e = probe.scratchEdge();
    probe.addMessageLabels(m0, c.guard, c.reset);
    EXPECT_EQ(e.guard.toString() + ", " + e.sync.toString() + ", " + e.assign.toString(), c.text)
        << c.guard << c.reset;
    // The label is shared, not copied.
    EXPECT_EQ(e.sync, m0.label);
    probe.closeScratch();
  }
  VEXA::message_t absent;
  VEXA::edge_t &e = probe.scratchEdge();
  probe.addMessageLabels(absent, true, true);
  EXPECT_TRUE(e.sync.empty());
  probe.closeScratch();
}

struct NegationCase {
  std::size_t edge;      ///< guard of this edge of Conds
  const char *disjuncts; ///< printed, separated by " | "
  const char *result;    ///< the returned expression, "" for empty
};

const NegationCase kNegations[] = {
    {0, "x > 5 && y != 3", "x > 5 && y != 3"},
    {1, "a >= 1 | b != 2", ""},
    {2, "x <= 1 && (y <= 2 && z <= 3)", "x <= 1 && (y <= 2 && z <= 3)"},
    // A conjunction inside a disjunction distributes: no operand is ever empty.
    {3, "x <= 1 && y <= 2 | x <= 1 && z <= 3", ""},
    // Conditions that are no comparison are negated as they are.
    {4, "!flag", "!flag"},
    {5, "!!flag", "!!flag"},
    {6, "!odd(x)", "!odd(x)"},
    {7, "x >= 1 && !flag | t < 4", ""},
    // Over clocks a negation is pushed down to the comparisons, a quantifier unrolled over its
    // range, and a clock differs from a bound where it lies below or above it.
    {8, "t <= 0 | t <= 1", ""},
    {9, "t < 4", "t < 4"},
    {10, "t >= 4 | x != 1", ""},
    {11, "t < 2 | t > 2", ""},
    {12, "t < 2 && !flag | t > 2 && !flag", ""},
    {13, "y != 1 | 2 < t | 2 > t", ""},
};

TEST_F(ScenarioBuilders, NegationIntoDisjuncts) {
  for (const NegationCase &c : kNegations) {
    probe.disjuncts.clear();
    const expression_t result = probe.negateIntoDisjuncts(condition(c.edge), true);
    std::string text;
    for (const expression_t &d : probe.disjuncts) {
      ASSERT_FALSE(d.empty());
      text += (text.empty() ? "" : " | ") + d.toString();
    }
    EXPECT_EQ(text, c.disjuncts) << condition(c.edge).toString();
    EXPECT_EQ(result.toString(), c.result) << condition(c.edge).toString();
  }
  // Without the append flag nothing is added.
  probe.disjuncts.clear();
  EXPECT_EQ(probe.negateIntoDisjuncts(condition(0), false).toString(), "x > 5 && y != 3");
  EXPECT_TRUE(probe.disjuncts.empty());
}

TEST_F(ScenarioBuilders, NegatedComparisonsShareOperandsAndType) {
  probe.disjuncts.clear();
  const expression_t c = condition(1); // a < 1 && b == 2
  probe.negateIntoDisjuncts(c, true);
  ASSERT_EQ(probe.disjuncts.size(), 2u);
  EXPECT_EQ(probe.disjuncts[0][0], c[0][0]);
  EXPECT_EQ(probe.disjuncts[0].getType(), c[0].getType());
  EXPECT_EQ(probe.disjuncts[0].getPosition(), VEXA::position_t());
}

TEST_F(ScenarioBuilders, AConditionThatCannotBeNegatedEndsTheTranslation) {
  // A clock condition that is no comparison, join, negation or quantifier over a range.
  expression_t call = condition(6).deepClone();
  call.setType(VEXA::type_t::createPrimitive(VEXA::CONSTRAINT));
  probe.disjuncts.clear();
  try {
    probe.negateIntoDisjuncts(call, true);
    ADD_FAILURE() << "no refusal";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Cannot negate the condition odd(x)");
  }
  EXPECT_TRUE(probe.disjuncts.empty());
}

TEST_F(ScenarioBuilders, ObservedChannels) {
  const expression_t indexed = edge("P", 0).sync[0]; // c[i]
  const expression_t fixed = edge("P", 1).sync[0];   // c[k]
  const expression_t req = edge("Q", 0).sync[0];
  const expression_t bc = edge("Q", 1).sync[0];
  // c[1] is used by a message: every element of c is observed.
  EXPECT_TRUE(probe.isObservedChannel(indexed));
  EXPECT_TRUE(probe.isObservedChannel(fixed));
  const expression_t two = probe.instantiate(edge("P", 1).sync, m.process("P2"))[0];
  EXPECT_EQ(two.toString(), "c[2]");
  EXPECT_TRUE(probe.isObservedChannel(two));
  EXPECT_TRUE(probe.isObservedChannel(req));
  EXPECT_FALSE(probe.isObservedChannel(bc));
  EXPECT_FALSE(probe.isObservedChannel(expression_t()));
}

TEST_F(ScenarioBuilders, FlagsAreDeclaredUnderFreeNames) {
  // The model declares mayFire and mayFire_o already.
  probe.declareFlag(probe.mayFireName, true);
  EXPECT_EQ(probe.mayFireName, "mayFire_o_o");
  const VEXA::variable_t *flag = m.global("mayFire_o_o");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->toString(), "bool mayFire_o_o = true");
  EXPECT_TRUE(flag->uid.getType().is(VEXA::BOOL));
  EXPECT_FALSE(flag->uid.getType().isPrefix());

  probe.declareFlag(probe.nxtCmtName, false);
  EXPECT_EQ(probe.nxtCmtName, "nxtCmt");
  EXPECT_EQ(m.global("nxtCmt")->toString(), "bool nxtCmt = false");

  EXPECT_EQ(probe.makeFlagTest("nxtCmt", false).toString(), "!nxtCmt");
  EXPECT_EQ(probe.makeFlagTest("nxtCmt", true).toString(), "nxtCmt");
  const expression_t g = edge("P", 2).guard;
  EXPECT_EQ(probe.andFlagTest(expression_t(), "mayFire", true).toString(), "mayFire");
  EXPECT_EQ(probe.andFlagTest(probe.makeConstant(1), "mayFire", true).toString(), "mayFire");
  EXPECT_EQ(probe.andFlagTest(g, "mayFire", true).toString(), "x > 2 && mayFire");

  const expression_t u = edge("P", 2).assign;
  EXPECT_EQ(probe.appendFlagAssignment(expression_t(), "flag", false).toString(), "flag = false");
  EXPECT_EQ(probe.appendFlagAssignment(u, "flag", false).toString(), "x = 1, flag = false");
  EXPECT_EQ(probe.makeIdAssignment("x", 7).toString(), "x = 7");
}

TEST_F(ScenarioBuilders, ObserverChannelOfAnArrayHasItsIndexRange) {
  const expression_t sync = edge("P", 0).sync; // c[i]! over chan c[3]
  const std::size_t before = m.model.getGlobals().variables.size();
  const VEXA::symbol_t o = probe.declareObserverChannel(sync, "c_o");
  EXPECT_EQ(m.model.getGlobals().variables.size(), before + 1);
  EXPECT_EQ(o.getName(), "c_o");
  EXPECT_EQ(m.global("c_o")->toString(), "chan c_o[3]");
  const VEXA::type_t type = o.getType();
  ASSERT_TRUE(type.is(VEXA::ARRAY));
  EXPECT_TRUE(type.stripArray().is(VEXA::CHANNEL));
  // The same base type and bound expressions as the index range of c.
  const auto [lower, upper] = sync[0][0].getType().getArraySize().getRange();
  const auto [oLower, oUpper] = type.getArraySize().getRange();
  EXPECT_EQ(oLower, lower);
  EXPECT_EQ(oUpper, upper);

  // A second call finds it.
  EXPECT_EQ(probe.declareObserverChannel(edge("P", 1).sync, "c_o"), o);
  EXPECT_EQ(m.model.getGlobals().variables.size(), before + 1);
}

TEST_F(ScenarioBuilders, ObserverChannelIsAPlainChannel) {
  const VEXA::symbol_t o = probe.declareObserverChannel(edge("Q", 1).sync, "bc_o");
  EXPECT_TRUE(o.getType().is(VEXA::CHANNEL));
  EXPECT_FALSE(o.getType().is(VEXA::BROADCAST));
  EXPECT_FALSE(o.getType().is(VEXA::URGENT));
  EXPECT_EQ(m.global("bc_o")->toString(), "chan bc_o");
}

TEST_F(ScenarioBuilders, ObserverChannelNameTakenByNoChannelIsRefused) {
  const std::size_t before = m.model.getGlobals().variables.size();
  // x is an int; ack a plain channel that is reused.
  EXPECT_THROW(probe.declareObserverChannel(edge("Q", 0).sync, "x"), std::runtime_error);
  EXPECT_EQ(probe.declareObserverChannel(edge("Q", 0).sync, "ack").getName(), "ack");
  EXPECT_EQ(m.model.getGlobals().variables.size(), before);
}

} // namespace
