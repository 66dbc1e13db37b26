/*
 * Builds small expression trees by hand and evaluates them against a TestState, or against a null
 * state where the nodes involved do not read it. An int comes back as the return value of
 * evaluate(), while a double is left in the state's doubleResult, so tests of double-valued nodes
 * look in both places. Two local expression classes serve as operands: one that the combining
 * nodes refuse, and one that turns an iterator variable into a double. Misuse is checked through
 * the exception type and, for most messages, the exact text.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "model/conversion.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/variable.h"
#include "test_state.h"
#if __has_include("vexa/statement.h")
#include "vexa/statement.h"
// Set only if the header was found, because the assertion below needs VEXA::ExpressionVisitor to
// be declared.
#define MODEL_TEST_HAS_STATEMENT_WALK 1
#endif

namespace {

using model_test::TestState;

// The runtime visitor over expression trees and the model-language statement walk share a name;
// namespaces keep them apart, so both can be used in one translation unit (as the compiler does).
#ifdef MODEL_TEST_HAS_STATEMENT_WALK
static_assert(!std::is_same_v<::ExpressionVisitor, VEXA::ExpressionVisitor>);
#endif

/// An expression that narrows the clock part, as a clock constraint would: not trivial.
class Narrowing : public Expression {
public:
  // These arguments make the node count as non-trivial, which is what NotExpression,
  // CommaExpression and Product reject in FailureTexts.
  Narrowing() : Expression(false, true) {}
  void accept(ExpressionVisitor &) override {}
  ExpressionRef negate() override { return ExpressionRef(this); }
  std::int32_t evaluate(PublicState *) override { return 1; }
};

/// A double-valued summand: leaves 1.5 times the iterator's value in the state.
class ScaledIterator : public TrivialExpression {
public:
  // The iterator is held as a plain pointer and not owned, so the VariableRef in the test has to
  // outlive this node; the tests declare it first for that reason to hold.
  ScaledIterator(Variable *iterator, double scale) : iterator_(iterator), scale_(scale) {}
  void accept(ExpressionVisitor &) override {}
  // The returned 0 is not the value. With scale 1.5 and the iterator at 4, the caller finds 6.0 in
  // doubleResult. The iterator must have been written to the state before this runs.
  std::int32_t evaluate(PublicState *state) override {
    state->doubleResult = scale_ * iterator_->getValue(state);
    return 0;
  }

private:
  Variable *iterator_;
  double scale_;
};

/// Records the visit order as text.
class Recorder : public ExpressionVisitor {
public:
  // Each visit only appends to the trail and does not descend, so the text shows the order in
  // which accept() walks the tree.
  void visitProduct(Product &) override { trail += "P"; }
  void visitCommaExpression(CommaExpression &) override { trail += ","; }
  void visitConstant(Constant &c) override { trail += std::to_string(c.getValue()); }
  void visitNotExpression(NotExpression &) override { trail += "!"; }
  std::string trail;
};

ExpressionRef constant(std::int32_t value) { return ExpressionRef(new Constant(value)); }

TEST(RuntimeExpressions, NegatingANegationGivesTheOperandItself) {
  ExpressionRef operand = constant(3);
  ExpressionRef negation = operand->negate();
  EXPECT_NE(negation.get(), operand.get());
  // Comparing pointers shows that the second negation unwraps the first one instead of adding
  // another node around it.
  EXPECT_EQ(negation->negate().get(), operand.get());
}

TEST(RuntimeExpressions, NegatedConstants) {
  struct Case {
    std::int32_t value;
    std::int32_t negated;
  };
  // Negation is logical, not arithmetic: 0 becomes 1, and a nonzero value, negative ones included,
  // becomes 0.
  const Case cases[] = {{0, 1}, {5, 0}, {-3, 0}, {1, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(constant(c.value)->negate()->evaluate(nullptr), c.negated) << c.value;
  }
}

TEST(RuntimeExpressions, ProductAndComma) {
  TestState state(2, 0, 0, 1, 0);
  // The last constructor argument is the int slot: x lives in ints()[0] and the counter in
  // ints()[1].
  VariableRef x(new StateVariable(0, -100, 100, "x", 0));
  VariableRef counter(new StateVariable(0, 0, 10, "n", 1));
  state.ints()[0] = 17;

  // -1 times e negates a bound.
  EXPECT_EQ(Product(constant(-1), x).evaluate(&state), -17);
  // Products wrap around like machine words instead of overflowing.
  EXPECT_EQ(Product(constant(65536), constant(65536)).evaluate(nullptr), 0);

  // The first operand runs for its effect even though only the second's value is returned.
  ExpressionRef bump(new IncrementVariable(counter.get()));
  CommaExpression comma(bump, x);
  EXPECT_EQ(comma.evaluate(&state), 17);
  EXPECT_EQ(state.ints()[1], 1);
}

TEST(RuntimeExpressions, ReadAndWriteSetsFollowTheOperands) {
  VariableRef x(new StateVariable(0, 0, 9, "x", 0));
  VariableRef y(new StateVariable(0, 0, 9, "y", 1));
  // The sets hold variable numbers, not slots. Giving x number 4 while it sits in slot 0 keeps the
  // two from being confused.
  x->setNumber(4);
  y->setNumber(7);
  ExpressionRef update(new Constant(0));
  // Filling the write set of a constant by hand gives the comma something to pass on without
  // needing a real assignment.
  update->writes = {7};

  NotExpression notX(x);
  EXPECT_EQ(notX.reads, (std::set<std::int32_t>{4}));
  CommaExpression comma(update, x);
  EXPECT_EQ(comma.reads, (std::set<std::int32_t>{4}));
  EXPECT_EQ(comma.writes, (std::set<std::int32_t>{7}));
  Product product(x, y);
  EXPECT_EQ(product.reads, (std::set<std::int32_t>{4, 7}));
  EXPECT_TRUE(Constant(1).reads.empty());
}

TEST(RuntimeExpressions, VisitorSeesTheTreeBottomUp) {
  // Operands come before their node and left before right: 1, then its "!", then 2 and 3, then
  // their comma, and the product last.
  ExpressionRef tree(new Product(ExpressionRef(new NotExpression(constant(1))),
                                 ExpressionRef(new CommaExpression(constant(2), constant(3)))));
  Recorder recorder;
  tree->accept(recorder);
  EXPECT_EQ(recorder.trail, "1!23,P");
}

TEST(RuntimeExpressions, ForeachEvaluatesOncePerChosenInstance) {
  TestState state(1, 0, 0, 1, 0);
  VariableRef iterator(new StateVariable(0, 0, 50, "i", 0));
  ExpressionRef body(new ScaledIterator(iterator.get(), 1.5));
  ForeachExpr foreach ("x.count", iterator.get(), 2, body);

  EXPECT_TRUE(foreach.isForeach());
  EXPECT_EQ(foreach.getText(), "x.count");
  EXPECT_EQ(foreach.getTemplate(), 2);
  EXPECT_EQ(foreach.getVariable(), iterator.get());

  // setVal() arms exactly one evaluation. That evaluation stores 4 in the iterator, runs the body,
  // which leaves 1.5 * 4 = 6.0, and returns 1 although the body returned 0. The value is then used
  // up, so evaluating again without a new setVal() throws.
  foreach
    .setVal(4);
  EXPECT_EQ(foreach.evaluate(&state), 1);
  EXPECT_EQ(state.ints()[0], 4);
  EXPECT_DOUBLE_EQ(state.doubleResult, 6.0);
  EXPECT_THROW(foreach.evaluate(&state), Bug);
}

TEST(RuntimeExpressions, DynamicSumOverLiveInstances) {
  TestState state(1, 0, 0, 1, 0);
  VariableRef iterator(new StateVariable(0, 0, 50, "i", 0));
  ExpressionRef body(new ScaledIterator(iterator.get(), 1.5));
  DynamicSumExpression sum(nullptr, body, iterator.get());
  EXPECT_TRUE(sum.dynamic);
  EXPECT_FALSE(sum.trivial);

  // The leftover 99.0 proves that an empty instance list still resets the result to 0 rather than
  // leaving it alone.
  state.doubleResult = 99.0;
  EXPECT_EQ(sum.sumOver(&state, {}), 0);
  EXPECT_EQ(state.doubleResult, 0.0);
  EXPECT_EQ(state.begins, 0);

  // The int result is the truncated total; the half survives only in doubleResult. The begin and
  // end counters then show one bracketed step for each of the two instances.
  EXPECT_EQ(sum.sumOver(&state, {3, 6}), 13); // 4.5 + 9.0
  EXPECT_DOUBLE_EQ(state.doubleResult, 13.5);
  EXPECT_EQ(state.begins, 2);
  EXPECT_EQ(state.ends, 2);

  // A sum beyond the int range answers the defined out-of-range value.
  ExpressionRef huge(new ScaledIterator(iterator.get(), 1e12));
  DynamicSumExpression large(nullptr, huge, iterator.get());
  EXPECT_EQ(large.sumOver(&state, {1}), INT32_MIN);

  // Only concrete states hold dynamic processes.
  EXPECT_THROW(sum.evaluate(&state), CannotEvaluateExpression);
}

TEST(RuntimeExpressions, IsConstantOnlyForConstants) {
  VariableRef iterator(new StateVariable(0, 0, 1, "i", 0));
  // The question is about the kind of node, not whether its value could be computed in advance: a
  // product of two constants still answers false.
  struct Case {
    const char *name;
    ExpressionRef expression;
    bool constant;
  };
  const Case cases[] = {
      {"Constant", constant(1), true},
      {"DoubleConstant", ExpressionRef(new DoubleConstant(0.5)), true},
      {"Not", ExpressionRef(new NotExpression(constant(0))), false},
      {"Comma", ExpressionRef(new CommaExpression(constant(1), constant(2))), false},
      {"Product", ExpressionRef(new Product(constant(1), constant(2))), false},
      {"Foreach", ExpressionRef(new ForeachExpr("", iterator.get(), 0, constant(1))), false},
      {"DynamicSum", ExpressionRef(new DynamicSumExpression(nullptr, constant(1), iterator.get())),
       false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expression->isConstant(), c.constant) << c.name;
  }
}

TEST(RuntimeExpressions, DoubleConstantLeavesItsValueInTheState) {
  TestState state(0, 0, 0, 1, 0);
  DoubleConstant half(0.5);
  EXPECT_EQ(half.evaluate(&state), 0);
  EXPECT_EQ(state.doubleResult, 0.5);
}

TEST(RuntimeExpressions, FailureTexts) {
  ExpressionRef narrowing(new Narrowing());
  VariableRef iterator(new StateVariable(0, 0, 1, "i", 0));
  ExpressionRef plain = constant(1);
  ForeachExpr foreach ("", iterator.get(), 0, plain);
  DynamicSumExpression sum(nullptr, plain, iterator.get());
  struct Case {
    const char *message;
    std::function<void()> action;
  };
  // The actions are lambdas so that each one throws inside the try block below and not while the
  // table is built. They capture the locals by reference, which holds because the table is used up
  // within this test.
  const Case cases[] = {
      {"NotExpression used with non-trivial expression.", [&] { NotExpression e(narrowing); }},
      {"CommaExpression used with non-trivial expressions.",
       [&] { CommaExpression e(narrowing, plain); }},
      {"CommaExpression used with non-trivial expressions.",
       [&] { CommaExpression e(plain, narrowing); }},
      {"Product used with non-trivial expressions.", [&] { Product e(narrowing, plain); }},
      {"Product used with non-trivial expressions.", [&] { Product e(plain, narrowing); }},
      {"Should not be called on normal expressions", [&] { plain->setVal(1); }},
      {"Should not be called on normal expressions", [&] { plain->getVariable(); }},
      {"Should not be called on normal expressions", [&] { plain->getTemplate(); }},
      {"Should not be called on normal expressions", [&] { plain->getText(); }},
      {"Evaluate called before setVal",
       [&] {
         foreach
           .evaluate(nullptr);
       }},
      {"getReads should not be called on ForeachExpressions",
       [&] {
         foreach
           .getReads();
       }},
      {"Cannot negate a dynamic sum expression", [&] { sum.negate(); }},
  };
  for (const Case &c : cases) {
    try {
      c.action();
      // ADD_FAILURE records the miss without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no Bug: " << c.message;
    } catch (const Bug &bug) {
      EXPECT_STREQ(bug.what(), c.message);
    }
  }
}

TEST(RuntimeExpressions, CheckedDoubleToIntConversion) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The fraction is cut off before the range matters: 2147483647.9 still fits as 2147483647, while
  // 2147483648.0 does not. INT32_MIN is also the proper result for -2147483648.9, so a caller
  // cannot tell that value from an out-of-range answer.
  const Case cases[] = {
      {10.9, 10},
      {-10.9, -10},
      {0.0, 0},
      {2147483647.9, 2147483647},
      {-2147483648.9, -2147483647 - 1},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {3e9, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {std::nan(""), INT32_MIN},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(doubleToInt32(c.value), c.expected) << c.value;
  }
}

} // namespace
