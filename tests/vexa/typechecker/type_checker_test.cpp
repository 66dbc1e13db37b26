/*
 * Exercises the checker through direct calls rather than parsed models: the compile-time query,
 * the hooks set around updates, the composed type messages and the ranges stored with reports.
 * Symbols and expressions are built by hand, so no row depends on the parser. Hooks have to be set
 * before a TypeChecker is constructed on the system, because construction alone already reports on
 * them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker_fixture.h"
#include "vexa/typechecker/type_checker.h"

namespace tc_test {
namespace {

/// Globals: const int K, const double D, int v; a template P with parameters const int p,
/// const double q, int &ref, const int &cref; a function f that reads only K.
class Computable : public ::testing::Test {
protected:
  void SetUp() override {
    m.declare("K", prefix(CONSTANT, prim(INT)));
    m.declare("D", prefix(CONSTANT, prim(DOUBLE)));
    m.declare("v", prim(INT));
    frame_t params = frame_t::createFrame();
    p = params.addSymbol("p", prefix(CONSTANT, prim(INT)));
    q = params.addSymbol("q", prefix(CONSTANT, prim(DOUBLE)));
    ref = params.addSymbol("ref", prefix(REF, prim(INT)));
    cref = params.addSymbol("cref", prefix(CONSTANT, prefix(REF, prim(INT))));
    m.system.addTemplate("P", params);
    function_t *fn = nullptr;
    // No function body is checked here, so the set of symbols each function reads is filled by
    // hand through the pointer addFunction sets. Reading v is what makes g fail the query while f
    // passes.
    m.system.getGlobals().addFunction(type_t::createFunction(prim(INT), {}, {}), "f", fn);
    fn->depends.insert(m.sym("K"));
    function_t *g = nullptr;
    m.system.getGlobals().addFunction(type_t::createFunction(prim(INT), {}, {}), "g", g);
    g->depends.insert(m.sym("v"));
  }

  expression_t param(const symbol_t &s) { return expression_t::createIdentifier(s); }
  // The callee's name is the sole operand, and the result type is given as int directly, since
  // these calls never go through checkExpression.
  expression_t call(const std::string &name) {
    return expression_t::createNary(FUNCALL, {m.id(name)}, position_t(), prim(INT));
  }

  Checked m;
  symbol_t p, q, ref, cref;
};

TEST_F(Computable, SymbolsAndExpressions) {
  TypeChecker checker(&m.system);
  struct Row {
    const char *text;
    expression_t expr;
    bool computable;
  };
  // Being const is not enough: a const double global passes, but a const double parameter and a
  // const reference do not. An operator needs its operands to pass, as in K + p, and random fails
  // even over a constant.
  const std::vector<Row> rows = {
      {"const int global", m.id("K"), true},
      {"const double global", m.id("D"), true},
      {"plain int global", m.id("v"), false},
      {"const int parameter", param(p), true},
      {"const double parameter", param(q), false},
      {"reference parameter", param(ref), false},
      {"const reference parameter", param(cref), false},
      {"K + p", m.op(PLUS, m.id("K"), param(p)), true},
      {"random(K)", m.op(RANDOM, m.id("K")), false},
      {"random(2) + 1", m.op(PLUS, m.op(RANDOM, m.num(2)), m.num(1)), false},
      {"f() reading K", call("f"), true},
      {"g() reading v", call("g"), false},
      {"literal", m.num(7), true},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(checker.isCompileTimeComputable(r.expr), r.computable) << r.text;
  }
}

TEST(TypeCheckerEntry, UpdateHooksAreChecked) {
  Checked quiet;
  TypeChecker none(&quiet.system);
  EXPECT_TRUE(quiet.system.getErrors().empty());

  Checked m;
  expression_t before = m.op(MOD, m.id("x"), m.num(2));
  expression_t after = m.op(ASSIGN, m.id("N"), m.num(1));
  m.system.setBeforeUpdate(before);
  m.system.setAfterUpdate(after);
  TypeChecker checker(&m.system);
  // No accept call follows, so both reports come from the constructor, the before hook first. The
  // type error starts where the whole x % 2 starts, while the refused assignment is placed at its
  // left operand, after[0].
  std::vector<std::string> expected = {"$Type_error@" + std::to_string(before.getPosition().start),
                                       "$Left_hand_side_value_expected@" +
                                           std::to_string(after[0].getPosition().start)};
  EXPECT_EQ(errorsOf(m.system), expected);
}

TEST(TypeCheckerEntry, TypeNamingMessages) {
  type_t clock = prim(CLOCK);
  EXPECT_EQ(typeNamingMessage(clock, kCannotBeProbability),
            "$Expression_of_type " + clock.toString() + " $cannot_be_used_as_a_probability");
  EXPECT_EQ(typeNamingMessage(clock, kCannotBeGuard),
            "$Expression_of_type " + clock.toString() + " $cannot_be_used_as_a_guard");
}

TEST(TypeCheckerEntry, ErrorsCarryTheRangeOfTheirExpressionOrType) {
  Checked m;
  TypeChecker checker(&m.system);
  expression_t e = m.num(3);
  checker.handleError(e, "$A");
  // A type carries a position of its own, so this overload has to report 40 to 44 without an
  // expression.
  checker.handleError(type_t::createPrimitive(INT, position_t(40, 44)), "$B");
  checker.handleWarning(e, "$C");
  ASSERT_EQ(m.system.getErrors().size(), 2u);
  EXPECT_EQ(m.system.getErrors()[0].startPosition,
            static_cast<std::uint32_t>(e.getPosition().start));
  EXPECT_EQ(m.system.getErrors()[0].endPosition, static_cast<std::uint32_t>(e.getPosition().end));
  EXPECT_EQ(m.system.getErrors()[1].startPosition, 40u);
  EXPECT_EQ(m.system.getErrors()[1].endPosition, 44u);
  EXPECT_EQ(m.system.getErrors()[1].context, "");
  ASSERT_EQ(m.system.getWarnings().size(), 1u);
  EXPECT_EQ(m.system.getWarnings()[0].message, "$C");
}

} // namespace
} // namespace tc_test
