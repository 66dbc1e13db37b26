/*
 * Checks how a typed invariant is taken apart into the conjunction that is kept, the cost rate
 * with its count, and flags for strict bounds and clock rates; a last test covers the warning for
 * values that are dropped without effect. The split tests first run checkExpression, then pass the
 * same tree to splitInvariant, which fills an InvariantSplit. That order matters because the split
 * relies on the types that the check writes into the conjuncts. Most trees are built by hand
 * through Checked, while the quantified ones are parsed from a small XML document.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checked_model.h"
#include "checker_fixture.h"
#include "vexa/builders/system_builder.h"
#include "vexa/typechecker/invariant_split.h"
#include "vexa/xml/xml_reader.h"

namespace {

using namespace VEXA;
using tc_test::Checked;

/// Types `invariant` and splits it as a location does.
InvariantSplit split(Checked &m, const expression_t &invariant) {
  // The result of the check is not looked at, so callers have to pass an invariant that types
  // without errors.
  TypeChecker checker(&m.system);
  checker.checkExpression(invariant);
  InvariantSplit parts;
  splitInvariant(parts, invariant, false);
  return parts;
}

// The rate condition cost' == 3 is taken out of the conjunction, and just its right-hand side, the
// 3, is kept as costRate.
TEST(InvariantSplit, CostRateLeavesTheInvariant) {
  Checked m;
  expression_t bound = m.op(LE, m.id("x"), m.num(5));
  expression_t three = m.num(3);
  InvariantSplit parts = split(m, m.op(AND, bound, m.op(EQ, m.op(RATE, m.id("cost")), three)));
  // The kept conjunction starts as the constant 1 and grows by one AND per conjunct. With the cost
  // rate gone, one AND is left, so the bound is its operand 1.
  EXPECT_EQ(parts.invariant.toString(), "1 && x <= 5");
  EXPECT_EQ(parts.invariant.getType().getKind(), INVARIANT);
  EXPECT_TRUE(parts.invariant[1] == bound);
  EXPECT_TRUE(parts.invariant.getPosition() == bound.getPosition()) << "at the added conjunct";
  EXPECT_TRUE(parts.costRate == three);
  EXPECT_EQ(parts.costRateCount, 1);
  EXPECT_FALSE(parts.hasStrictInvariant);
  EXPECT_FALSE(parts.hasClockRate);
}

// Unlike a cost rate, y' == 0 stays in the invariant. It is added last, giving (1 && x < 5) && y'
// == 0: the outer AND becomes RATE_INVARIANT while the inner one, which holds only the bound,
// remains INVARIANT.
TEST(InvariantSplit, ClockRateStaysAsRateInvariant) {
  Checked m;
  expression_t rate = m.op(EQ, m.op(RATE, m.id("y")), m.num(0));
  InvariantSplit parts = split(m, m.op(AND, m.op(LT, m.id("x"), m.num(5)), rate));
  ASSERT_EQ(parts.invariant.getKind(), AND);
  EXPECT_EQ(parts.invariant.getType().getKind(), RATE_INVARIANT);
  EXPECT_EQ(parts.invariant[0].getType().getKind(), INVARIANT);
  EXPECT_EQ(parts.invariant[0].toString(), "1 && x < 5");
  EXPECT_TRUE(parts.invariant[1] == rate);
  EXPECT_TRUE(parts.hasStrictInvariant);
  EXPECT_TRUE(parts.hasClockRate);
  EXPECT_TRUE(parts.costRate.empty());
  EXPECT_EQ(parts.costRateCount, 0);
}

TEST(InvariantSplit, FlagsAndCostRatesTable) {
  // All rows share one model, which works because the loop never looks at the errors or warnings
  // of the system.
  Checked m;
  struct Case {
    const char *name;
    expression_t invariant;
    const char *kept;
    bool strict;
    bool clockRate;
    std::int32_t costRates;
    std::int32_t costRate; ///< value of the kept cost rate; -1 for none
  };
  // In the first row both conjuncts are cost rates, so nothing but the starting 1 is kept, the
  // count reaches 2 and the value is 2. A rate inside a disjunction is counted too, but the
  // disjunction stays in the kept text, since taking out one branch would change its meaning.
  const Case cases[] = {
      {"two cost rates, the last wins",
       m.op(AND, m.op(EQ, m.op(RATE, m.id("cost")), m.num(1)),
            m.op(EQ, m.op(RATE, m.id("cost")), m.num(2))),
       "1", false, false, 2, 2},
      {"rate written on the right", m.op(EQ, m.num(4), m.op(RATE, m.id("cost"))), "1", false, false,
       1, 4},
      {"strictness only on <", m.op(GT, m.num(5), m.id("x")), "1 && 5 > x", false, false, 0, -1},
      {"an integer < is an invariant conjunct too", m.op(LT, m.id("i"), m.num(3)), "1 && i < 3",
       true, false, 0, -1},
      {"a disjunction carrying a cost rate is kept whole",
       m.op(OR, m.id("b"), m.op(EQ, m.op(RATE, m.id("cost")), m.num(2))), "1 && (b || cost' == 2)",
       false, false, 1, 2},
      {"a disjunction carrying a clock rate",
       m.op(OR, m.id("b"), m.op(EQ, m.op(RATE, m.id("x")), m.num(0))), "1 && (b || x' == 0)", false,
       true, 0, -1},
  };
  for (const Case &c : cases) {
    TypeChecker checker(&m.system);
    checker.checkExpression(c.invariant);
    // Created anew for each row, so flags and counts start from their initial state.
    InvariantSplit parts;
    splitInvariant(parts, c.invariant);
    std::string kept = parts.invariant.toString();
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(parts.hasStrictInvariant, c.strict) << c.name;
    EXPECT_EQ(parts.hasClockRate, c.clockRate) << c.name;
    EXPECT_EQ(parts.costRateCount, c.costRates) << c.name;
    // Tests for an empty expression before asking for its value, as rows without a cost rate have
    // no node to read from.
    EXPECT_EQ(parts.costRate.empty() ? -1 : parts.costRate.getValue(), c.costRate) << c.name;
  }
}

TEST(InvariantSplit, QuantifiedRatesAreAddedOnceAsAWhole) {
  struct Case {
    const char *invariant;
    const char *before; ///< the conjunction the quantification is added to
  };
  // In the third row y <= 3 is added first, so "1 && y <= 3" is operand 0 of the outermost AND and
  // the quantification is operand 1. In the other two the quantification is the only conjunct and
  // operand 0 is the bare 1.
  const Case cases[] = {
      {"forall (i : int[0,2]) x[i]' == 0", "1"},
      {"forall (i : int[0,2]) (b[i] || x[i]' == 0)", "1"},
      {"y <= 3 && forall (i : int[0,2]) x[i]' == 0", "1 && y <= 3"},
  };
  for (const Case &c : cases) {
    // Built only, so that the invariant is as written; then typed and split here.
    TimedAutomataSystem system;
    // The invariant is escaped because "<=" and "&&" contain characters that XML reserves for
    // markup.
    std::string document = "<?xml version=\"1.0\"?><nta><declaration>clock x[3]; clock y; "
                           "bool b[3];</declaration><template><name>P</name><location id=\"a\">"
                           "<name>A</name><label kind=\"invariant\">" +
                           tc_test::xmlEscaped(c.invariant) +
                           "</label></location><init ref=\"a\"/></template>"
                           "<system>system P;</system></nta>";
    {
      // The builder is confined to this block, so it is gone before the system is read.
      SystemBuilder builder(&system);
      ASSERT_EQ(parseXMLModelBuffer(document.c_str(), &builder, true), 0);
    }
    ASSERT_FALSE(system.hasErrors()) << c.invariant;
    // A reference into the system, so the types set by checkExpression and the tree that is split
    // belong to the same invariant.
    const location_t &a = system.getTemplates().front().locations[0];
    TypeChecker checker(&system);
    // The split reads the kinds of the compound nodes, and the types only of the conjuncts.
    checker.checkExpression(a.invariant);
    InvariantSplit parts;
    splitInvariant(parts, a.invariant);
    ASSERT_EQ(parts.invariant.getKind(), AND) << c.invariant;
    EXPECT_EQ(parts.invariant[0].toString(), c.before) << c.invariant;
    // Adding the quantified body by itself, or a second time, would put another kind here or
    // another text in operand 0.
    EXPECT_EQ(parts.invariant[1].getKind(), FORALL) << "added once, whole: " << c.invariant;
    EXPECT_EQ(parts.invariant.getType().getKind(), RATE_INVARIANT) << c.invariant;
    EXPECT_TRUE(parts.hasClockRate) << c.invariant;
    EXPECT_FALSE(parts.hasStrictInvariant) << c.invariant;
    EXPECT_EQ(parts.costRateCount, 0) << c.invariant;
  }
}

TEST(NoEffectWarning, DroppedValuesThatChangeNothing) {
  Checked m;
  struct Case {
    const char *name;
    expression_t expr;
    std::vector<std::string> warnings; ///< "message@start"
  };
  // Built ahead of the table because the expected warnings need the start positions of these two
  // nodes.
  expression_t compare = m.op(EQ, m.id("i"), m.num(1));
  expression_t rightCompare = m.op(EQ, m.id("j"), m.num(2));
  const Case cases[] = {
      {"comparison",
       compare,
       {"$Expression_does_not_have_any_effect@" + std::to_string(compare.getPosition().start)}},
      {"assignment", m.op(ASSIGN, m.id("i"), m.num(1)), {}},
      {"increment", m.op(POST_INCREMENT, m.id("i")), {}},
      {"comma whose right operand changes nothing",
       m.op(COMMA, m.op(ASSIGN, m.id("i"), m.num(1)), rightCompare),
       {"$Expression_does_not_have_any_effect@" +
        std::to_string(rightCompare.getPosition().start)}},
      {"comma whose right operand writes",
       m.op(COMMA, m.id("j"), m.op(ASSIGN, m.id("i"), m.num(1))),
       {}},
  };
  // The comma rows show that only the right operand is judged here: "j, i = 1" gives no warning
  // although j does nothing. A dropped left operand is reported by checkExpression, which this
  // loop does not call.
  for (const Case &c : cases) {
    TypeChecker checker(&m.system);
    // The model is shared by all rows and its warnings add up, so the count before the call marks
    // where this row's own begin.
    std::size_t before = m.system.getWarnings().size();
    checker.checkIgnoredValue(c.expr);
    std::vector<std::string> warnings;
    for (std::size_t k = before; k < m.system.getWarnings().size(); ++k) {
      const VEXA::error_t &w = m.system.getWarnings()[k];
      warnings.push_back(w.message + "@" + std::to_string(w.startPosition));
    }
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

} // namespace
