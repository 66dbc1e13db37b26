/*
 * Fixes the text that expressions print as: parentheses, operators, calls, queries and the kinds
 * that have no text. Nearly every test is a table of a tree and its exact expected string,
 * compared through toString(). Printing recurses into the operands, so the nested rows also check
 * that parentheses, the old-syntax flag and exceptions carry through the levels. Operand order
 * matters throughout, since many kinds print their operands by position.
 */
#include "vexa/fixtures/model_fixture.h"

#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace {
using namespace vexa_test;

expression_t dbl(double v) { return expression_t::createDouble(v); }

// A qualitative or quantitative probability query: bound kind, bound, formula, threshold.
expression_t proba(kind_t k, expression_t boundKind, int bound, expression_t formula, double p) {
  // The bound kind selects the text before the number: constant 1 prints <=, constant 0 prints
  // #<=, and another expression prints itself first, as in x<=5. Printing relies on this order of
  // the four operands.
  return expression_t::createNary(k, {boundKind, num(bound), formula, dbl(p)});
}

// An operand that binds more weakly than its parent gets parentheses. At equal precedence the left
// operand goes without and the right one gets them, so (a - b) - c prints as a - b - c while a -
// (b - c) keeps its grouping. Nested assignments follow the same rule and print a = (b = c).
TEST(ExpressionText, ParenthesesFollowPrecedence) {
  Scope s;
  expression_t a = s.id("a"), b = s.id("b"), c = s.id("c");
  struct Case {
    expression_t e;
    const char *text;
  };
  expression_t elementA = bin(ARRAY, a, s.id("i"));
  expression_t assign = bin(ASSIGN, s.id("x"), num(1));
  // A minus directly before another minus sign gets parentheses, as in -(-a), -(-3) and -(--a),
  // because two adjacent signs would read as a decrement. In a - -b the space already separates
  // them, and !!a needs nothing. Some kinds do not print in operand order: LOCATION_DOT holds L
  // before p but prints p.L. MITL_UNTIL holds the left formula, the two bounds and then the right
  // formula.
  const Case cases[] = {
      {bin(MULT, bin(PLUS, a, b), c), "(a + b) * c"},
      {bin(PLUS, a, bin(MULT, b, c)), "a + b * c"},
      {bin(MINUS, a, bin(MINUS, b, c)), "a - (b - c)"},
      {bin(MINUS, bin(MINUS, a, b), c), "a - b - c"},
      {bin(ASSIGN, a, bin(ASSIGN, b, c)), "a = (b = c)"},
      {un(UNARY_MINUS, bin(PLUS, s.id("x"), num(1))), "-(x + 1)"},
      {un(NOT, bin(AND, a, b)), "!(a && b)"},
      {un(POST_INCREMENT, elementA), "a[i]++"},
      {un(PRE_DECREMENT, a), "--a"},
      {un(UNARY_MINUS, un(UNARY_MINUS, a)), "-(-a)"},
      {un(UNARY_MINUS, num(-3)), "-(-3)"},
      {un(UNARY_MINUS, un(PRE_DECREMENT, a)), "-(--a)"},
      {bin(MINUS, a, un(UNARY_MINUS, b)), "a - -b"},
      {un(NOT, un(NOT, a)), "!!a"},
      {bin(ARRAY, a, bin(PLUS, s.id("i"), num(1))), "a[i + 1]"},
      {expression_t::createTernary(INLINE_IF, c, assign, b), "c ? (x = 1) : b"},
      {expression_t::createTernary(INLINE_IF, c, a,
                                   expression_t::createTernary(INLINE_IF, b, a, c)),
       "c ? a : (b ? a : c)"},
      {bin(XOR, a, b), "(a) xor (b)"},
      {bin(OR, bin(AND, a, b), c), "a && b || c"},
      {bin(AND, bin(OR, a, b), c), "(a || b) && c"},
      {bin(MIN, a, b), "a <? b"},
      {un(RATE, a), "a'"},
      {bin(POW, a, b), "pow(a,b)"},
      {un(SQRT, bin(PLUS, a, b)), "sqrt(a + b)"},
      {expression_t::createNary(FUNCALL, {s.id("f")}), "f()"},
      {expression_t::createNary(FUNCALL, {s.id("f"), a, bin(PLUS, b, c)}), "f(a, b + c)"},
      {expression_t::createNary(LIST, {}), ""},
      {expression_t::createNary(LIST, {a, b}), "a, b"},
      {bin(COMMA, a, b), "a, b"},
      {expression_t::createSync(s.id("ch"), SYNC_QUE), "ch?"},
      {expression_t::createSync(s.id("ch"), SYNC_BANG), "ch!"},
      {expression_t::createSync(s.id("ch"), SYNC_CSP), "ch"},
      {num(7), "7"},
      {num(-3), "-3"},
      {dbl(0.5), "0.500000"},
      {boolean(true), "true"},
      {boolean(false), "false"},
      {expression_t::createDeadlock(), "deadlock"},
      {un(EF, bin(AND, a, b)), "E<> a && b"},
      {un(AG, a), "A[] a"},
      {bin(LEADSTO, a, b), "a --> b"},
      {bin(A_UNTIL, a, b), "A[a U b] "},
      {bin(SUP_VAR, a, b), "sup{a}: b"},
      {expression_t::createNary(TIO_COMPOSITION, {a, b, c}), "(a || b || c)"},
      {bin(MITL_CONJ, a, b), "a/\\b"},
      {expression_t::createNary(MITL_UNTIL, {a, num(0), num(5), b}), "aU[0;5]b"},
      {bin(LOCATION_DOT, s.id("L"), s.id("p")), "p.L"},
      {expression_t::createNary(SPAWN, {s.id("T"), a}), "SPAWN"},
      {expression_t::createExit(), "EXIT"},
      {un(NUMOF, s.id("T")), "numof(T)"},
      {expression_t(), ""},
  };
  for (const Case &c : cases) {
    // Without an argument toString() uses the new syntax, so assignments in these rows print as =
    // and not :=.
    EXPECT_EQ(c.e.toString(), c.text);
  }
}

TEST(ExpressionText, OldSyntaxChangesAssignmentsEverywhere) {
  Scope s;
  // The assignments sit inside a call argument and inside each other, so the flag has to be handed
  // down at each level: a level that dropped it would mix := and = in one text.
  expression_t call = expression_t::createNary(
      FUNCALL, {s.id("f"), bin(ASSIGN, s.id("x"), bin(ASSIGN, s.id("y"), num(0)))});
  EXPECT_EQ(call.toString(true), "f(x := (y := 0))");
  EXPECT_EQ(call.toString(), "f(x = (y = 0))");
  // The stream operator takes no flag and gives the same text as the default toString().
  std::ostringstream out;
  out << call;
  EXPECT_EQ(out.str(), "f(x = (y = 0))");
}

TEST(ExpressionText, StatisticalQueries) {
  Scope s;
  expression_t p = s.id("p");
  struct Case {
    expression_t e;
    const char *text;
  };
  // PROBA_EXPECTED holds the bound kind, the bound, the number printed after the semicolon, the
  // expression, and a last operand where 1 prints max and 0 prints min. SIMULATE starts with the
  // number printed before the x, then bound kind and bound; whatever follows goes between the
  // braces, which stay empty when nothing does. The quantitative query also carries a threshold
  // operand, but its text ends in a question mark and leaves that out.
  const Case cases[] = {
      {proba(PROBA_QUALITATIVE_BOX, num(1), 100, p, 0.9), "Pr[<=100]([] p) >= 0.900000"},
      {proba(PROBA_QUALITATIVE_DIAMOND, num(0), 100, p, 0.9), "Pr[#<=100](<> p) >= 0.900000"},
      {proba(PROBA_QUANTITATIVE_DIAMOND, s.id("x"), 5, p, 0), "Pr[x<=5](<> p) ?"},
      {expression_t::createNary(PROBA_EXPECTED, {num(1), num(10), num(3), s.id("c"), num(1)}),
       "E[<=10; 3] (max: c)"},
      {expression_t::createNary(PROBA_EXPECTED, {num(1), num(10), num(3), s.id("c"), num(0)}),
       "E[<=10; 3] (min: c)"},
      {expression_t::createNary(SIMULATE, {num(2), num(1), num(30), s.id("x"), s.id("y")}),
       "simulate[2x <=30]{x, y}"},
      {expression_t::createNary(SIMULATE, {num(2), num(0), num(30)}), "simulate[2x #<=30]{}"},
      {expression_t::createTernary(SMC_CONTROL, num(1), num(10), p), "control[<=10]: p"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.e.toString(), c.text);
  }
}

TEST(ExpressionText, ConsistencyOmitsTheTrivialInvariant) {
  Scope s;
  // The invariant here is A[] over the constant 1, so the text stops after the system name. An
  // invariant with any content, like ok below, is appended after a second colon.
  expression_t trivial = bin(CONSISTENCY, s.id("S"), un(AG, num(1)));
  EXPECT_EQ(trivial.toString(), "consistency: S");
  expression_t real = bin(CONSISTENCY, s.id("S"), un(AG, s.id("ok")));
  EXPECT_EQ(real.toString(), "consistency: S : A[] ok");
}

TEST(ExpressionText, HugeDoublesPrintWhole) {
  std::string text = expression_t::createDouble(1e300).toString();
  ASSERT_EQ(text.size(), 308u); // 301 digits, the point and six decimals
  // Only the first digits are compared, because 1e300 has no exact double and its later digits are
  // not all zeros.
  EXPECT_EQ(text.substr(0, 4), "1000");
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
  expression_t q = proba(PROBA_QUALITATIVE_BOX, num(1), 1, num(1), 1e300);
  // The literal is everything that precedes the threshold, so exactly 308 characters must follow
  // it: a query prints a huge threshold as fully as a lone constant.
  EXPECT_EQ(q.toString().size(), std::string("Pr[<=1]([] 1) >= ").size() + 308);
}

TEST(ExpressionText, DotNeedsARecordOrProcessOperand) {
  Scope s;
  type_t record = type_t::createRecord({intType(), intType()}, {"f", "g"});
  expression_t r = expression_t::createIdentifier(s.sym("r", record));
  // The index selects a label from the operand's record type, so 1 names the second field, g. When
  // the operand is neither a record nor a process there is no label to find, and the whole
  // expression prints as empty text instead of throwing.
  EXPECT_EQ(expression_t::createDot(r, 1).toString(), "r.g");
  EXPECT_EQ(expression_t::createDot(s.id("n"), 0).toString(), "");
}

TEST(ExpressionText, QuantifierNamesItsBoundSymbol) {
  Scope s;
  expression_t body = bin(LT, s.id("i"), num(3));
  // The first operand supplies the bound symbol and is printed with its type, while the body
  // follows without parentheses.
  expression_t all = bin(FORALL, s.id("i"), body);
  EXPECT_EQ(all.toString(), "forall (i:(int)) i < 3");
}

TEST(ExpressionText, KindsWithoutTextThrow) {
  Scope s;
  struct Case {
    expression_t e;
    const char *message;
  };
  // Each unprintable kind appears once as the root and once as an operand, since the exception
  // must also leave the recursion unchanged. The two messages are nearly alike and are compared
  // exactly.
  const Case cases[] = {
      {un(PMAX, s.id("a")), "Strange expression"},
      {bin(PLUS, s.id("a"), un(PMAX, s.id("b"))), "Strange expression"},
      {un(SCENARIO, s.id("a")), "Strange exception"},
      {bin(AND, s.id("a"), un(SCENARIO, s.id("b"))), "Strange exception"},
  };
  for (const Case &c : cases) {
    try {
      c.e.toString();
      // Reached only when toString() returns normally. ADD_FAILURE does not end the test, so the
      // remaining rows still run.
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_THROW(expression_t::getPrecedence(BOX), std::runtime_error);
  EXPECT_EQ(expression_t::getPrecedence(PROCESSVAR), -1);
  // SCENARIO has a precedence although printing it throws, so a successful lookup does not mean
  // that a kind has text. For PROCESSVAR the lookup returns -1 where BOX throws, so callers have
  // to expect a negative result too.
  EXPECT_EQ(expression_t::getPrecedence(SCENARIO), 5);
}

} // namespace
