/*
 * Checks how the type checker types hand-built expression trees and which errors or warnings it
 * leaves in the system. The table-driven test builds a tree per row, runs checkExpression on it,
 * and compares the reports as "message@start" strings, with the start position read back from the
 * node that a row's path leads to. The tests after it cover what a table row cannot show: fresh
 * result types, a node held twice, and trees hundreds of thousands of levels deep. Types are
 * written into the nodes themselves, so checkExpression has to run before any getType() that a
 * test inspects on a compound node.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker_fixture.h"
#include "vexa/typechecker/type_checker.h"

namespace tc_test {
namespace {

/// An error expected at the node reached by following the operand indices of `path` from the
/// whole expression ("" is the whole expression, "01" operand 1 of operand 0).
struct Expected {
  const char *message;
  const char *path;
};

// One row of the operator table. A row whose type is not UNKNOWN may still list errors: "d += 1"
// expects DOUBLE and a report together.
struct Case {
  // Used only to label failures and never parsed, so it has to be kept in step with the tree that
  // make builds.
  const char *text;
  // A function rather than a finished tree, because the nodes take their symbols and positions
  // from the Checked that is passed in, and the table test creates a new one for each row.
  std::function<expression_t(Checked &)> make;
  kind_t type; ///< UNKNOWN: the whole expression stays untyped
  std::vector<Expected> errors;
};

// Takes one decimal digit per level, so operand indices above 9 cannot be written. For "10" on (x
// % 2) + sqrt(c), the first step goes to operand 1, sqrt(c), and the second to its operand 0, c.
// An empty path runs no step and returns the whole expression.
expression_t at(expression_t e, const char *path) {
  for (const char *p = path; *p; ++p) {
    e = e[static_cast<std::uint32_t>(*p - '0')];
  }
  return e;
}

using C = Checked;

// The rows are built once, on the first call, and the returned reference stays valid because the
// vector is static. Only the lambdas are stored; no expression exists until a row's make is
// called. Rows with several errors must list them in the order in which they are reported, as the
// vectors are compared element by element.
const std::vector<Case> &operatorCases() {
  static const std::vector<Case> cases = {
      // Arithmetic.
      {"x % 2",
       [](C &m) { return m.op(MOD, m.id("x"), m.num(2)); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      {"1 + true", [](C &m) { return m.op(PLUS, m.num(1), m.boolean(true)); }, INT, {}},
      {"x + true", [](C &m) { return m.op(PLUS, m.id("x"), m.boolean(true)); }, DOUBLE, {}},
      {"x + 1", [](C &m) { return m.op(PLUS, m.id("x"), m.num(1)); }, CLOCK, {}},
      {"1 - x", [](C &m) { return m.op(MINUS, m.num(1), m.id("x")); }, DOUBLE, {}},
      {"x - y", [](C &m) { return m.op(MINUS, m.id("x"), m.id("y")); }, DIFF, {}},
      {"(x - y) + 1",
       [](C &m) { return m.op(PLUS, m.op(MINUS, m.id("x"), m.id("y")), m.num(1)); },
       DIFF,
       {}},
      {"x + y", [](C &m) { return m.op(PLUS, m.id("x"), m.id("y")); }, DOUBLE, {}},
      {"x * 2", [](C &m) { return m.op(MULT, m.id("x"), m.num(2)); }, DOUBLE, {}},
      {"i << 2", [](C &m) { return m.op(BIT_LSHIFT, m.id("i"), m.num(2)); }, INT, {}},
      {"d & 1",
       [](C &m) { return m.op(BIT_AND, m.id("d"), m.num(1)); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      {"-b", [](C &m) { return m.op(UNARY_MINUS, m.id("b")); }, INT, {}},
      {"-x", [](C &m) { return m.op(UNARY_MINUS, m.id("x")); }, DOUBLE, {}},
      {"-c", [](C &m) { return m.op(UNARY_MINUS, m.id("c")); }, UNKNOWN, {{"$Type_error", ""}}},
      {"c + 1",
       [](C &m) { return m.op(PLUS, m.id("c"), m.num(1)); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      // Comparisons.
      {"x >= 2.5", [](C &m) { return m.op(GE, m.id("x"), m.real(2.5)); }, BOOL, {}},
      {"x <= 2.5", [](C &m) { return m.op(LE, m.id("x"), m.real(2.5)); }, INVARIANT, {}},
      {"5 < x", [](C &m) { return m.op(LT, m.num(5), m.id("x")); }, INVARIANT, {}},
      {"x > 5", [](C &m) { return m.op(GT, m.id("x"), m.num(5)); }, INVARIANT, {}},
      {"x - y <= 3",
       [](C &m) { return m.op(LE, m.op(MINUS, m.id("x"), m.id("y")), m.num(3)); },
       INVARIANT,
       {}},
      {"i < j", [](C &m) { return m.op(LT, m.id("i"), m.id("j")); }, BOOL, {}},
      {"x == y", [](C &m) { return m.op(EQ, m.id("x"), m.id("y")); }, GUARD, {}},
      {"x == 3", [](C &m) { return m.op(EQ, m.id("x"), m.num(3)); }, GUARD, {}},
      {"i == j", [](C &m) { return m.op(EQ, m.id("i"), m.id("j")); }, BOOL, {}},
      {"x == 2.5", [](C &m) { return m.op(EQ, m.id("x"), m.real(2.5)); }, BOOL, {}},
      {"c == uc",
       [](C &m) { return m.op(EQ, m.id("c"), m.id("uc")); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      {"r == r", [](C &m) { return m.op(EQ, m.id("r"), m.id("r")); }, BOOL, {}},
      {"x' == 2",
       [](C &m) { return m.op(EQ, m.op(RATE, m.id("x")), m.num(2)); },
       RATE_INVARIANT,
       {}},
      {"2 == cost'",
       [](C &m) { return m.op(EQ, m.num(2), m.op(RATE, m.id("cost"))); },
       RATE_INVARIANT,
       {}},
      {"x != y", [](C &m) { return m.op(NEQ, m.id("x"), m.id("y")); }, CONSTRAINT, {}},
      {"x != 3", [](C &m) { return m.op(NEQ, m.id("x"), m.num(3)); }, CONSTRAINT, {}},
      {"i != b", [](C &m) { return m.op(NEQ, m.id("i"), m.id("b")); }, BOOL, {}},
      {"d != 1", [](C &m) { return m.op(NEQ, m.id("d"), m.num(1)); }, BOOL, {}},
      // Logical operators.
      {"b || x <= 3",
       [](C &m) { return m.op(OR, m.id("b"), m.op(LE, m.id("x"), m.num(3))); },
       INVARIANT,
       {}},
      {"x <= 3 || y <= 4",
       [](C &m) { return m.op(OR, m.op(LE, m.id("x"), m.num(3)), m.op(LE, m.id("y"), m.num(4))); },
       CONSTRAINT,
       {}},
      {"b || x == 1",
       [](C &m) { return m.op(OR, m.id("b"), m.op(EQ, m.id("x"), m.num(1))); },
       GUARD,
       {}},
      {"b || x' == 1",
       [](C &m) { return m.op(OR, m.id("b"), m.op(EQ, m.op(RATE, m.id("x")), m.num(1))); },
       RATE_INVARIANT,
       {}},
      {"x <= 3 && y' == 0",
       [](C &m) {
         // The two operands have different types and the conjunction takes the more general one:
         // INVARIANT with RATE_INVARIANT gives RATE_INVARIANT here, INVARIANT with GUARD gives
         // GUARD in the next row, and CONSTRAINT with a plain boolean gives CONSTRAINT in the one
         // after.
         return m.op(AND, m.op(LE, m.id("x"), m.num(3)), m.op(EQ, m.op(RATE, m.id("y")), m.num(0)));
       },
       RATE_INVARIANT,
       {}},
      {"x <= 3 && y == 1",
       [](C &m) { return m.op(AND, m.op(LE, m.id("x"), m.num(3)), m.op(EQ, m.id("y"), m.num(1))); },
       GUARD,
       {}},
      {"x != 1 && b",
       [](C &m) { return m.op(AND, m.op(NEQ, m.id("x"), m.num(1)), m.id("b")); },
       CONSTRAINT,
       {}},
      {"!(x == y)", [](C &m) { return m.op(NOT, m.op(EQ, m.id("x"), m.id("y"))); }, CONSTRAINT, {}},
      // A negated comparison is typed as its complement.
      {"!(x > 5)", [](C &m) { return m.op(NOT, m.op(GT, m.id("x"), m.num(5))); }, INVARIANT, {}},
      {"!(x <= 2.5)", [](C &m) { return m.op(NOT, m.op(LE, m.id("x"), m.real(2.5))); }, BOOL, {}},
      {"!(x != 3)", [](C &m) { return m.op(NOT, m.op(NEQ, m.id("x"), m.num(3))); }, GUARD, {}},
      {"!!(x >= 5)",
       [](C &m) { return m.op(NOT, m.op(NOT, m.op(GE, m.id("x"), m.num(5)))); },
       INVARIANT,
       {}},
      {"!(x <= 3 && y <= 4)",
       [](C &m) {
         // The operand is a conjunction and not a comparison. Its complement is x > 3 || y > 4, a
         // disjunction of two clock bounds, which gets the same CONSTRAINT type as the row for x
         // <= 3 || y <= 4.
         return m.op(NOT, m.op(AND, m.op(LE, m.id("x"), m.num(3)), m.op(LE, m.id("y"), m.num(4))));
       },
       CONSTRAINT,
       {}},
      {"!i", [](C &m) { return m.op(NOT, m.id("i")); }, BOOL, {}},
      {"b xor x <= 1",
       [](C &m) { return m.op(XOR, m.id("b"), m.op(LE, m.id("x"), m.num(1))); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      {"b && d",
       [](C &m) { return m.op(AND, m.id("b"), m.id("d")); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      // Rates.
      {"b'", [](C &m) { return m.op(RATE, m.id("b")); }, UNKNOWN, {{"$Type_error", ""}}},
      {"1 : 2", [](C &m) { return m.op(FRACTION, m.num(1), m.num(2)); }, FRACTION, {}},
      // Built-in functions.
      {"sqrt(c)", [](C &m) { return m.op(SQRT, m.id("c")); }, UNKNOWN, {{"$Number_expected", "0"}}},
      {"pow(x, 2)", [](C &m) { return m.op(POW, m.id("x"), m.num(2)); }, DOUBLE, {}},
      {"pow(c, uc)",
       [](C &m) { return m.op(POW, m.id("c"), m.id("uc")); },
       UNKNOWN,
       {{"$Number_expected", "1"}}},
      {"random(10)", [](C &m) { return m.op(RANDOM, m.num(10)); }, DOUBLE, {}},
      {"floor(d)", [](C &m) { return m.op(FLOOR, m.id("d")); }, DOUBLE, {}},
      // Assignments and increments.
      {"N = 1",
       [](C &m) { return m.op(ASSIGN, m.id("N"), m.num(1)); },
       UNKNOWN,
       {{"$Left_hand_side_value_expected", "0"}}},
      {"x = 1.5", [](C &m) { return m.op(ASSIGN, m.id("x"), m.real(1.5)); }, CLOCK, {}},
      {"d = x", [](C &m) { return m.op(ASSIGN, m.id("d"), m.id("x")); }, DOUBLE, {}},
      {"i = 7", [](C &m) { return m.op(ASSIGN, m.id("i"), m.num(7)); }, RANGE, {}},
      {"r = 3",
       [](C &m) { return m.op(ASSIGN, m.id("r"), m.num(3)); },
       UNKNOWN,
       {{"$Incompatible_types", ""}}},
      {"i = d",
       [](C &m) { return m.op(ASSIGN, m.id("i"), m.id("d")); },
       UNKNOWN,
       {{"$Incompatible_types", ""}}},
      {"cost += 2", [](C &m) { return m.op(ASSPLUS, m.id("cost"), m.num(2)); }, COST, {}},
      {"d += 1",
       [](C &m) { return m.op(ASSPLUS, m.id("d"), m.num(1)); },
       DOUBLE,
       {{"$Increment_operator_can_only_be_used_for_integers_and_cost_variables", ""}}},
      {"N += 1",
       [](C &m) { return m.op(ASSPLUS, m.id("N"), m.num(1)); },
       CONSTANT,
       {{"$Left_hand_side_value_expected", "0"}}},
      {"(d += 1) + 1",
       [](C &m) { return m.op(PLUS, m.op(ASSPLUS, m.id("d"), m.num(1)), m.num(1)); },
       DOUBLE,
       {{"$Increment_operator_can_only_be_used_for_integers_and_cost_variables", "0"}}},
      {"d -= 1",
       [](C &m) { return m.op(ASSMINUS, m.id("d"), m.num(1)); },
       UNKNOWN,
       {{"$Non-integer_types_must_use_regular_assignment_operator", ""}}},
      {"i *= 2", [](C &m) { return m.op(ASSMULT, m.id("i"), m.num(2)); }, RANGE, {}},
      {"N <<= 1",
       [](C &m) { return m.op(ASSLSHIFT, m.id("N"), m.num(1)); },
       UNKNOWN,
       {{"$Left_hand_side_value_expected", "0"}}},
      {"b++",
       [](C &m) { return m.op(POST_INCREMENT, m.id("b")); },
       UNKNOWN,
       {{"$Integer_expected", ""}}},
      {"5++",
       [](C &m) { return m.op(POST_INCREMENT, m.num(5)); },
       UNKNOWN,
       {{"$Left_hand_side_value_expected", "0"}}},
      {"--i", [](C &m) { return m.op(PRE_DECREMENT, m.id("i")); }, INT, {}},
      {"(i = 1)++",
       [](C &m) { return m.op(POST_INCREMENT, m.op(ASSIGN, m.id("i"), m.num(1))); },
       INT,
       {}},
      // A node made by hand without an operand.
      {"x + <missing>",
       [](C &m) { return m.op(PLUS, m.id("x"), expression_t()); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      {"<missing> = 1",
       [](C &m) { return m.op(ASSIGN, expression_t(), m.num(1)); },
       UNKNOWN,
       {{"$Type_error", ""}}},
      // Each fault once: a failed operand silences its parents, but its siblings still speak.
      {"(x % 2) + sqrt(c)",
       [](C &m) { return m.op(PLUS, m.op(MOD, m.id("x"), m.num(2)), m.op(SQRT, m.id("c"))); },
       UNKNOWN,
       {{"$Type_error", "0"}, {"$Number_expected", "10"}}},
      {"((x % 2) + 1) <= 3",
       [](C &m) {
         // Operand 0 of the comparison is the sum and operand 0 of the sum is x % 2, hence the
         // path "00". The sum and the comparison stay untyped too, but neither adds a report of
         // its own.
         return m.op(LE, m.op(PLUS, m.op(MOD, m.id("x"), m.num(2)), m.num(1)), m.num(3));
       },
       UNKNOWN,
       {{"$Type_error", "00"}}},
  };
  return cases;
}

// Runs every row through the same checks: the exact list of reports, the type of the root, and the
// types of the identifiers directly below it.
TEST(ExpressionTyping, OperatorTable) {
  for (const Case &c : operatorCases()) {
    // A new model per row keeps errors from piling up, so errorsOf returns just what this row
    // caused.
    Checked m;
    TypeChecker checker(&m.system);
    expression_t e = c.make(m);
    bool ok = checker.checkExpression(e);
    // The expected strings are built from the tree itself, so no row has to know an absolute
    // position. For "N = 1" the path "0" leads to N, and the string is the message, "@" and the
    // start of N.
    std::vector<std::string> expected;
    for (const Expected &x : c.errors) {
      expected.push_back(std::string(x.message) + "@" +
                         std::to_string(at(e, x.path).getPosition().start));
    }
    // Compares whole vectors, so a missing, an extra, a repeated or a reordered report fails the
    // row, and a row without errors demands an empty list.
    EXPECT_EQ(errorsOf(m.system), expected) << c.text;
    // UNKNOWN stands for failure as a whole: the call must return false and the root must be left
    // without a type.
    if (c.type == UNKNOWN) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_TRUE(e.getType().unknown()) << c.text;
    } else {
      // A typed row must succeed unless it lists errors. The "+=" rows that are typed and reported
      // at once, such as "N += 1", leave the returned value open.
      EXPECT_TRUE(ok || !c.errors.empty()) << c.text;
      EXPECT_EQ(e.getType().getKind(), c.type) << c.text << ": " << e.getType().toString();
    }
    // A failing rule leaves the operands as they were typed.
    for (std::uint32_t i = 0; i < e.getSize(); ++i) {
      // The empty test comes first because the <missing> rows have an operand without a node,
      // whose kind must not be asked for. Only direct operands are looked at; an identifier deeper
      // in the tree is not compared.
      if (!e[i].empty() && e[i].getKind() == IDENTIFIER) {
        EXPECT_EQ(e[i].getType(), e[i].getSymbol().getType()) << c.text;
      }
    }
  }
}

// Names the operand types outright, where the table loop compares identifiers with their symbols
// and skips literals such as the 2 here.
TEST(ExpressionTyping, OperandsOfFailedRuleKeepTheirTypes) {
  Checked m;
  TypeChecker checker(&m.system);
  expression_t e = m.op(MOD, m.id("x"), m.num(2));
  EXPECT_FALSE(checker.checkExpression(e));
  // The failed % leaves the root untyped, yet x keeps CLOCK and 2 keeps INT, so later code can
  // still read the operands' types.
  EXPECT_EQ(e[0].getType().getKind(), CLOCK);
  EXPECT_EQ(e[1].getType().getKind(), INT);
}

// An expression without a node counts as nothing to check when it is the whole input. The same
// empty expression used as an operand is an error, as the <missing> rows of the table show.
TEST(ExpressionTyping, EmptyExpressionIsAccepted) {
  Checked m;
  TypeChecker checker(&m.system);
  EXPECT_TRUE(checker.checkExpression(expression_t()));
  EXPECT_TRUE(m.system.getErrors().empty());
}

// Tells a newly made result type from one taken over from an operand, which the kind alone does
// not always reveal.
TEST(ExpressionTyping, ResultTypesAreFreshAndUnbounded) {
  // The sum of two bounded integers is a plain int, without the operands' bounds; an
  // assignment keeps the full type of its target.
  Checked m;
  TypeChecker checker(&m.system);
  expression_t sum = m.op(PLUS, m.id("i"), m.id("j"));
  ASSERT_TRUE(checker.checkExpression(sum));
  EXPECT_EQ(sum.getType().getKind(), INT);
  // A bounded integer's type would carry its range as children. Size 0 and a default position show
  // that the sum's INT was not derived from the declared type of i or j.
  EXPECT_EQ(sum.getType().size(), 0u);
  EXPECT_EQ(sum.getType().getPosition(), position_t());
  expression_t assign = m.op(ASSIGN, m.id("i"), m.num(3));
  ASSERT_TRUE(checker.checkExpression(assign));
  // Compares the full type and not just its kind, so that losing the bounds of i would be noticed.
  EXPECT_EQ(assign.getType(), m.sym("i").getType());
}

// Both operands of the AND are one and the same node, so the walk meets it twice. The second visit
// must neither report anything nor disturb the type that the first one set.
TEST(ExpressionTyping, SharedNodeIsTypedOnceForEveryHolder) {
  Checked m;
  TypeChecker checker(&m.system);
  expression_t shared = m.op(LE, m.id("x"), m.num(3));
  expression_t both = m.op(AND, shared, shared);
  ASSERT_TRUE(checker.checkExpression(both));
  EXPECT_EQ(both[0].getType().getKind(), INVARIANT);
  EXPECT_EQ(both.getType().getKind(), INVARIANT);
  EXPECT_TRUE(m.system.getErrors().empty());
}

// Chains far deeper than a recursive walk survives: operands are still typed before their node,
// a fault reported once where it lies, and every comma of an update list judged on its own.
TEST(ExpressionTyping, LongChainsAreTypedOperandsFirst) {
  // The depth is what matters here: the chain nests to the left, so a walk with one stack frame
  // per level would need about 300000 of them.
  constexpr int kParts = 300000;
  struct Case {
    const char *what;
    bool clockInside; ///< the innermost operand is x % 2, which has no type
  };
  for (const Case c : {Case{"well typed", false}, Case{"fault innermost", true}}) {
    SCOPED_TRACE(c.what);
    Checked m;
    TypeChecker checker(&m.system);
    // The chain starts from this operand, which decides the outcome: i makes every level an INT,
    // while x % 2 is a fault from which no level above can get a type.
    const expression_t innermost = c.clockInside ? m.op(MOD, m.id("x"), m.num(2)) : m.id("i");
    expression_t chain = innermost;
    expression_t middle;
    for (int k = 0; k < kParts; ++k) {
      // Puts the old chain in operand 0, giving ((i + 1) - 1) + 1 and so on, so the last node made
      // is the root and the first lies deepest.
      chain = m.op(k % 2 == 0 ? PLUS : MINUS, chain, m.num(1));
      // Keeps a node from halfway up, at k = 150000. Reading its type later shows that inner nodes
      // are treated like the root.
      if (k == kParts / 2) {
        middle = chain;
      }
    }
    // One fault at the very bottom is enough to make the whole call return false.
    EXPECT_EQ(checker.checkExpression(chain), !c.clockInside);
    if (c.clockInside) {
      // Exactly one report is expected, at the start of x % 2, although all 300000 operators above
      // it fail to get a type as well.
      EXPECT_EQ(
          errorsOf(m.system),
          std::vector<std::string>{"$Type_error@" + std::to_string(innermost.getPosition().start)});
      EXPECT_TRUE(chain.getType().unknown());
      EXPECT_TRUE(middle.getType().unknown());
    } else {
      EXPECT_TRUE(m.system.getErrors().empty());
      EXPECT_EQ(chain.getType().getKind(), INT);
      EXPECT_EQ(middle.getType().getKind(), INT);
    }
  }
}

// Dropped values give warnings and not errors, so the check still has to succeed on a list with
// 100000 of them.
TEST(ExpressionTyping, EveryPartOfALongUpdateListIsJudged) {
  // i = 1, 2, i = 1, 3, ...: each number before a further comma is a value dropped unused.
  constexpr int kPairs = 100000;
  Checked m;
  TypeChecker checker(&m.system);
  expression_t list = m.op(ASSIGN, m.id("i"), m.num(1));
  std::vector<std::string> expected;
  for (int k = 0; k < kPairs; ++k) {
    const expression_t dropped = m.num(2);
    // Each round adds two commas around the list so far: after the first it reads ((i = 1, 2), i =
    // 1). The inner comma drops an assignment, which has an effect, and the outer one drops the
    // inner comma's value, the 2. That makes one warning per round.
    list = m.op(COMMA, m.op(COMMA, list, dropped), m.op(ASSIGN, m.id("i"), m.num(1)));
    // Filled from the innermost comma outwards, so the comparison below also requires the warnings
    // to come in the written order of the list.
    expected.push_back("$Expression_does_not_have_any_effect@" +
                       std::to_string(dropped.getPosition().start));
  }
  ASSERT_TRUE(checker.checkExpression(list));
  std::vector<std::string> warnings;
  for (const VEXA::error_t &w : m.system.getWarnings()) {
    warnings.push_back(w.message + "@" + std::to_string(w.startPosition));
  }
  // Compares inside EXPECT_TRUE because EXPECT_EQ would print both vectors on a failure; the two
  // sizes are enough to start from.
  EXPECT_TRUE(warnings == expected)
      << warnings.size() << " warnings, " << expected.size() << " expected";
}

} // namespace
} // namespace tc_test
