/*
 * Fixes the basic behaviour of expression handles: operand counts, what the factories store,
 * integer values, structural equality, symbol lookup, truth and ownership. A handle refers to a
 * node that other handles may share, so copying a handle copies no tree and a change made through
 * one is seen through the others. == asks whether two handles refer to the same node, while
 * equal() walks the structure. The larger tests are tables whose rows carry a name that is printed
 * when a row fails.
 */
#include "vexa/fixtures/model_fixture.h"

#include <gtest/gtest.h>
#include <set>

namespace {
using namespace vexa_test;

TEST(ExpressionSize, ByKindAndValueWord) {
  Scope s;
  EXPECT_EQ(expression_t().getSize(), 0u);
  EXPECT_EQ(expression_t::createNary(LIST, {}).getSize(), 0u);
  // The called function counts as an operand, so a call without arguments has size 1, not 0.
  EXPECT_EQ(expression_t::createNary(FUNCALL, {s.id("f")}).getSize(), 1u);
  EXPECT_EQ(expression_t::createNary(LIST, {num(1), num(2), num(3)}).getSize(), 3u);
  EXPECT_EQ(bin(PLUS, num(1), num(2)).getSize(), 2u);
  EXPECT_EQ(un(NOT, num(1)).getSize(), 1u);
  EXPECT_EQ(expression_t::createTernary(INLINE_IF, num(1), num(2), num(3)).getSize(), 3u);
  EXPECT_EQ(expression_t::createDeadlock().getSize(), 0u);
  EXPECT_EQ(expression_t::createExit().getSize(), 0u);
  // Kinds that are no expression kinds have no size.
  for (int k : {75, 76, 108, 120, 145, 163, 164, 200}) {
    // The numbers are cast straight to kind_t, and creating such a node and asking its size must
    // not throw. Streaming k tells which number failed.
    EXPECT_EQ(expression_t::create(static_cast<kind_t>(k), position_t()).getSize(), 0u) << k;
  }
  // Fixed-size kinds built from a vector keep their table size.
  std::vector<expression_t> four = {num(1), num(2), num(3), num(4)};
  EXPECT_EQ(expression_t::createNary(MITL_UNTIL, four).getSize(), 4u);
}

TEST(ExpressionFactories, SetKindValueTypeAndPosition) {
  Scope s;
  // A position other than the default, so that a factory dropping its argument would be noticed.
  position_t at(3, 9);
  expression_t c = expression_t::createConstant(7, at);
  EXPECT_EQ(c.getKind(), CONSTANT);
  EXPECT_EQ(c.getValue(), 7);
  EXPECT_TRUE(c.getType().is(INT));
  EXPECT_EQ(c.getPosition(), at);
  EXPECT_EQ(c.getType().getPosition(), position_t()); // made here: no source of its own

  expression_t d = expression_t::createDouble(2.5);
  EXPECT_DOUBLE_EQ(d.getDoubleValue(), 2.5);
  EXPECT_TRUE(d.getType().is(DOUBLE));

  expression_t x = s.id("x");
  EXPECT_EQ(x.getSymbol(), s.sym("x"));
  EXPECT_EQ(x.getType(), s.sym("x").getType());
  // An identifier takes its type from its symbol; the empty symbol gives the default type instead
  // of an error.
  EXPECT_TRUE(expression_t::createIdentifier(symbol_t()).getType() == type_t());

  expression_t dot = expression_t::createDot(x, 4);
  EXPECT_EQ(dot.getIndex(), 4);
  expression_t sync = expression_t::createSync(x, SYNC_BANG);
  EXPECT_EQ(sync.getSync(), SYNC_BANG);
  // A synchronisation does not take over the channel operand's type; it keeps the default one.
  EXPECT_EQ(sync.getType(), type_t());
  EXPECT_TRUE(expression_t::createDeadlock().getType().is(CONSTRAINT));
  EXPECT_TRUE(expression_t::createExit().getType().is(VOID_TYPE));
}

TEST(ExpressionValue, IntegerOnlyForIntTypes) {
  expression_t seven = num(7);
  EXPECT_EQ(seven.getValue(), 7);
  expression_t b = expression_t::createConstant(7);
  // The stored 7 is unchanged, but once the type is BOOL getValue reports it as a truth value, so
  // any non-zero number reads as 1. Changing a constant's type can thus change its value.
  b.setType(type_t::createPrimitive(BOOL));
  EXPECT_EQ(b.getValue(), 1);
  EXPECT_EQ(boolean(false).getValue(), 0);
}

TEST(ExpressionEquality, StructureNotPositionOrType) {
  Scope s;
  struct Case {
    const char *name;
    expression_t a;
    expression_t b;
    bool equal;
  };
  expression_t shared = s.id("x");
  // Differs from num(1) in both type and position, the two properties that equal() must ignore.
  expression_t typed = expression_t::createConstant(1, position_t(5, 6));
  typed.setType(type_t::createPrimitive(BOOL));
  // An empty handle is tried on either side, since equal() must cope with both. Sums built
  // separately are equal when kind and operands match. The last row has the same kind and operand
  // on both sides, yet a node from createNary is not equal to one from the fixed-size factory, so
  // code comparing trees must build them the same way.
  const Case cases[] = {
      {"same node", shared, shared, true},
      {"two empty handles", expression_t(), expression_t(), true},
      {"empty and node", expression_t(), num(1), false},
      {"node and empty", num(1), expression_t(), false},
      {"constants 1 at other places and types", num(1), typed, true},
      {"doubles 0.5 and 1.0", expression_t::createDouble(0.5), expression_t::createDouble(1.0),
       false},
      {"same identifier", s.id("x"), s.id("x"), true},
      {"other symbol", s.id("x"), s.id("y"), false},
      {"same sum", bin(PLUS, s.id("x"), num(1)), bin(PLUS, s.id("x"), num(1)), true},
      {"other kind", bin(PLUS, s.id("x"), num(1)), bin(MINUS, s.id("x"), num(1)), false},
      {"other child", bin(PLUS, s.id("x"), num(1)), bin(PLUS, s.id("x"), num(2)), false},
      {"nary against fixed factory", expression_t::createNary(MITL_NEXT, {num(1)}),
       un(MITL_NEXT, num(1)), false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.a.equal(c.b), c.equal) << c.name;
  }
}

TEST(ExpressionSymbol, FollowsLvalues) {
  Scope s;
  // The tree for a[i].f, with the dot above the array access, so finding a takes two steps down
  // through first operands.
  expression_t field =
      expression_t::createDot(expression_t::createBinary(ARRAY, s.id("a"), s.id("i")), 0);
  struct Case {
    const char *name;
    expression_t e;
    const char *symbol; // null: the empty symbol
  };
  // The lookup follows the operand that denotes the variable: the left side of an assignment, the
  // first branch of a ternary, the right side of a comma, the function of a call. For a[i].f = 3
  // it goes from the assignment to the dot, to the array access, to a. x++ and x + y denote no
  // variable and give the empty symbol.
  const Case cases[] = {
      {"a[i].f = 3", bin(ASSIGN, field, num(3)), "a"},
      {"c ? x : y", expression_t::createTernary(INLINE_IF, s.id("c"), s.id("x"), s.id("y")), "x"},
      {"x++", un(POST_INCREMENT, s.id("x")), nullptr},
      {"++x", un(PRE_INCREMENT, s.id("x")), "x"},
      {"f(y)", expression_t::createNary(FUNCALL, {s.id("f"), s.id("y")}), "f"},
      {"x, y", bin(COMMA, s.id("x"), s.id("y")), "y"},
      {"x + y", bin(PLUS, s.id("x"), s.id("y")), nullptr},
      {"c!", expression_t::createSync(s.id("c"), SYNC_BANG), "c"},
  };
  for (const Case &c : cases) {
    symbol_t got = c.e.getSymbol();
    if (c.symbol) {
      EXPECT_EQ(got, s.sym(c.symbol)) << c.name;
    } else {
      EXPECT_TRUE(got.empty()) << c.name;
    }
  }
}

TEST(ExpressionTruth, OnlyIntegralOnes) {
  expression_t two = num(2);
  expression_t one = num(1);
  expression_t dbl = expression_t::createDouble(1.0);
  // An empty handle counts as true, so isTrue() alone does not show that a node exists. Among the
  // others only BOOL true and integer 1 pass: 2 fails although it is non-zero, and 1.0 fails
  // because it is a double.
  EXPECT_TRUE(expression_t().isTrue());
  EXPECT_TRUE(boolean(true).isTrue());
  EXPECT_TRUE(one.isTrue());
  EXPECT_FALSE(boolean(false).isTrue());
  EXPECT_FALSE(two.isTrue());
  EXPECT_FALSE(dbl.isTrue());
}

TEST(ExpressionHandles, SelfAssignmentKeepsTheTree) {
  Scope s;
  expression_t e = bin(PLUS, bin(MULT, s.id("a"), s.id("b")), s.id("c"));
  e = e;
  EXPECT_EQ(e.toString(), "a * b + c");
  // The handle alone holds the tree: assigning a sub-expression must not free it first.
  e = e[0];
  EXPECT_EQ(e.toString(), "a * b");
  e = e.get(1);
  EXPECT_EQ(e.toString(), "b");
  // Moving hands the node over and leaves the source empty, so e may be tested or reassigned
  // afterwards but has no tree.
  expression_t moved = std::move(e);
  EXPECT_TRUE(e.empty());
  EXPECT_EQ(moved.toString(), "b");
}

TEST(ExpressionHandles, ReplacingASubExpressionIsSeenByEveryHolder) {
  Scope s;
  expression_t sum = bin(PLUS, s.id("x"), num(1));
  // This copies the handle, not the node. Assigning through sum[1] changes the operand slot of the
  // shared node, so the holder changes too; clone first where that is unwanted.
  expression_t holder = sum;
  sum[1] = num(2);
  EXPECT_EQ(holder.toString(), "x + 2");
}

TEST(ExpressionHandles, OrderIsCreationOrder) {
  std::vector<expression_t> made;
  for (int i = 0; i < 20; ++i) {
    made.push_back(num(i));
  }
  // Filled from the back, so the ascending result must come from operator< and not from the order
  // of insertion.
  std::set<expression_t> set(made.rbegin(), made.rend());
  std::vector<expression_t> ordered(set.begin(), set.end());
  EXPECT_EQ(ordered, made);
  // Neither side is less than the other, so a std::set treats an empty handle and this node as
  // equivalent and would keep only one of them.
  EXPECT_FALSE(expression_t() < made[0]);
  EXPECT_FALSE(made[0] < expression_t());
}

} // namespace
