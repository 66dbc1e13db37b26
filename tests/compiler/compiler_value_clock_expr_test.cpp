// A predicate observed as a number: the wrapped evaluation between the state's sub-evaluation
// hooks, the value left as a double, negation and the foreach operations passed through.
#include <gtest/gtest.h>

#include <stdexcept>

#include "compiler/value_clock_expr.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/test_state.h"

namespace {

/// Answers a fixed value and records what the hooks had done when it ran; may throw instead.
class Probe : public Expression {
public:
  explicit Probe(std::int32_t value, bool fails = false)
      : Expression(true, true), value_(value), fails_(fails) {
    reads = {3, 7};
    writes = {7};
  }
  void accept(ExpressionVisitor &) override { ++visits; }
  ExpressionRef negate() override { return ExpressionRef(new Probe(value_ == 0 ? 1 : 0)); }
  std::int32_t evaluate(PublicState *state) override {
    auto *test = static_cast<model_test::TestState *>(state);
    beginsSeen = test->begins;
    endsSeen = test->ends;
    if (fails_) {
      throw std::runtime_error("probe failed");
    }
    return value_;
  }
  bool isForeach() const override { return true; }
  std::string getText() const override { return "probe"; }

  int visits = 0;
  int beginsSeen = -1;
  int endsSeen = -1;

private:
  std::int32_t value_;
  bool fails_;
};

TEST(ValueClockExpr, EvaluatesOnceBetweenTheHooksAndLeavesTheValueAsDouble) {
  for (std::int32_t value : {0, 1, -5, 2147483647}) {
    SCOPED_TRACE(value);
    model_test::TestState state(1, 1, 1, 1, 1);
    state.doubleResult = 99.5;
    auto *probe = new Probe(value);
    ExpressionRef wrapped(new ValueClockExpr(ExpressionRef(probe)));
    EXPECT_EQ(wrapped->evaluate(&state), value);
    EXPECT_EQ(state.doubleResult, static_cast<double>(value));
    EXPECT_EQ(probe->beginsSeen, 1);
    EXPECT_EQ(probe->endsSeen, 0);
    EXPECT_EQ(state.begins, 1);
    EXPECT_EQ(state.ends, 1);
  }
}

TEST(ValueClockExpr, AFailingInnerEvaluationStillClosesTheBracket) {
  model_test::TestState state(1, 1, 1, 1, 1);
  state.doubleResult = 4.0;
  ExpressionRef wrapped(new ValueClockExpr(ExpressionRef(new Probe(1, true))));
  EXPECT_THROW(wrapped->evaluate(&state), std::runtime_error);
  EXPECT_EQ(state.begins, 1);
  EXPECT_EQ(state.ends, 1);
  EXPECT_EQ(state.doubleResult, 4.0); // no value was taken
}

TEST(ValueClockExpr, NegationWrapsTheInnerNegationWithoutFlags) {
  // A clock constraint's negation is a constraint of its own: the wrapper must hand it on.
  Constraint c;
  c.left = ExpressionRef(new Constant(1));
  c.right = ExpressionRef(new Constant(0));
  c.bound = ExpressionRef(new Constant(5));
  c.strict = true;
  c.leftClocks = {1};
  c.lower = c.upper = 5;
  c.reads = {4};
  ExpressionRef inner(new ClockExpr(c));
  ValueClockExpr wrapped(inner);
  EXPECT_FALSE(wrapped.trivial);
  EXPECT_FALSE(wrapped.convex);
  EXPECT_EQ(wrapped.reads, std::set<std::int32_t>({4}));

  ExpressionRef negation = wrapped.negate();
  auto *outer = dynamic_cast<ValueClockExpr *>(negation.get());
  ASSERT_NE(outer, nullptr);
  EXPECT_FALSE(outer->trivial || outer->convex || outer->usesClocks || outer->dynamic);
  auto *negated = dynamic_cast<ClockExpr *>(outer->getInner().get());
  ASSERT_NE(negated, nullptr);
  ASSERT_EQ(negated->getConstraints().size(), 1U);
  const Constraint &n = negated->getConstraints().front();
  EXPECT_FALSE(n.strict); // x < 5 negates to 0 - x <= -5
  EXPECT_EQ(n.rightClocks, std::set<std::int32_t>({1}));
  EXPECT_EQ(n.lower, -5);

  // A value expression negates by wrapping: the negation of a true probe reads 0.
  model_test::TestState state(1, 1, 1, 1, 1);
  ValueClockExpr truth(ExpressionRef(new Probe(1)));
  EXPECT_EQ(truth.negate()->evaluate(&state), 0);
  EXPECT_EQ(state.doubleResult, 0.0);
}

TEST(ValueClockExpr, VisitorsAndForeachOperationsReachTheInnerExpression) {
  auto *probe = new Probe(1);
  ValueClockExpr wrapped{ExpressionRef(probe)};
  ExpressionVisitor visitor;
  wrapped.accept(visitor);
  EXPECT_EQ(probe->visits, 1);
  EXPECT_TRUE(wrapped.isForeach());
  EXPECT_EQ(wrapped.getText(), "probe");
  EXPECT_FALSE(wrapped.isConstant());
  EXPECT_EQ(wrapped.reads, std::set<std::int32_t>({3, 7}));
  EXPECT_EQ(wrapped.writes, std::set<std::int32_t>({7}));
  // A plain expression refuses the foreach operations; so does the wrapper around it.
  ValueClockExpr plain{ExpressionRef(new Constant(2))};
  EXPECT_FALSE(plain.isForeach());
  EXPECT_THROW(plain.setVal(0), Bug);
  EXPECT_THROW(ExpressionRef(new ValueClockExpr(ExpressionRef())), Bug);
}

} // namespace
