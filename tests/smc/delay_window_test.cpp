// The window of delays that a concrete valuation gives to clock constraints, to comparisons
// of clocks with doubles and to terms that time moves in a straight line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "model/concrete_state.h"
#include "model/expression.h"
#include "model/system.h"
#include "smc/delay_window.h"

namespace {

/// Clocks 1 (x) and 2 (y) beside the reference clock.
struct TwoClocks {
  SystemRef system{new System()};
  TwoClocks() {
    system->addClock("t(0)", 0.0, false);
    system->addClock("x", 0.0, false);
    system->addClock("y", 0.0, false);
  }
};

struct Constraint {
  std::uint32_t i, j;
  std::int32_t c;
  bool strict;
};

TEST(GuardCollector, WindowOfATableOfConstraints) {
  constexpr double kOpen = 1.7976931348623157e308;
  const struct {
    const char *name;
    double x, y;
    std::vector<Constraint> constraints;
    bool holds;
    double lower, upper;
    bool lowerStrict, upperStrict;
  } cases[] = {
      {"nothing", 0.5, 0.0, {}, true, 0.0, kOpen, false, true},
      {"x >= 2 from 0.5", 0.5, 0.0, {{0, 1, -2, false}}, true, 1.5, kOpen, false, true},
      {"x > 2 and x >= 2 merge strict",
       0.5,
       0.0,
       {{0, 1, -2, false}, {0, 1, -2, true}},
       true,
       1.5,
       kOpen,
       true,
       true},
      {"the larger lower bound wins",
       0.5,
       1.0,
       {{0, 2, -2, true}, {0, 1, -3, false}},
       true,
       2.5,
       kOpen,
       false,
       true},
      {"a lower bound already met", 3.0, 0.0, {{0, 1, -2, true}}, true, 0.0, kOpen, false, true},
      {"x <= 3 and y < 2.5-ish: equal ends merge strict",
       1.0,
       1.0,
       {{1, 0, 3, false}, {2, 0, 3, true}},
       true,
       0.0,
       2.0,
       false,
       true},
      {"the smaller upper bound wins",
       1.0,
       0.0,
       {{2, 0, 5, true}, {1, 0, 2, false}},
       true,
       0.0,
       1.0,
       false,
       false},
      {"a point window",
       1.0,
       0.0,
       {{0, 1, -3, false}, {1, 0, 3, false}},
       true,
       2.0,
       2.0,
       false,
       false},
      {"a point window with a strict end is empty",
       1.0,
       0.0,
       {{0, 1, -3, true}, {1, 0, 3, false}},
       false,
       2.0,
       2.0,
       true,
       false},
      {"lower above upper",
       1.0,
       0.0,
       {{0, 1, -5, false}, {1, 0, 2, false}},
       false,
       4.0,
       1.0,
       false,
       false},
      {"an upper bound already passed",
       1.0,
       0.0,
       {{1, 0, 0, false}},
       false,
       0.0,
       kOpen,
       false,
       true},
      {"x - y <= 0 violated", 1.0, 0.5, {{1, 2, 0, false}}, false, 0.0, kOpen, false, true},
      {"x - y < 1 at the bound", 1.5, 0.5, {{1, 2, 1, true}}, false, 0.0, kOpen, false, true},
      {"x - y <= 1 at the bound holds and leaves the window",
       1.5,
       0.5,
       {{1, 2, 1, false}},
       true,
       0.0,
       kOpen,
       false,
       true},
  };
  TwoClocks clocks;
  for (const auto &c : cases) {
    ConcreteState state(*clocks.system);
    state.getClockValuation().values = {0.0, c.x, c.y};
    GuardCollector window(state);
    std::vector<dbm::diffconstraint_t> raw;
    for (const Constraint &k : c.constraints)
      raw.push_back({k.i, k.j, dbm::makeRaw(k.c, !k.strict)});
    EXPECT_EQ(window.constrain(raw.data(), static_cast<std::uint32_t>(raw.size())), c.holds)
        << c.name;
    if (c.holds || c.constraints.size() > 1 || c.constraints.front().i == 0) {
      EXPECT_DOUBLE_EQ(window.lower, c.lower) << c.name;
      EXPECT_DOUBLE_EQ(window.upper, c.upper) << c.name;
      EXPECT_EQ(window.lowerStrict, c.lowerStrict) << c.name;
      EXPECT_EQ(window.upperStrict, c.upperStrict) << c.name;
    }
  }
}

TEST(GuardCollector, DoubleBoundsAndForwarding) {
  TwoClocks clocks;
  ConcreteState state(*clocks.system);
  state.getClockValuation().values = {0.0, 0.25, 0.0};
  GuardCollector window(state);
  EXPECT_TRUE(window.tightenDouble(1, 0, 0.75, true));
  EXPECT_DOUBLE_EQ(window.upper, 0.5);
  EXPECT_TRUE(window.upperStrict);
  EXPECT_FALSE(window.tightenDouble(0, 1, -0.75, false)); // lower 0.5 meets a strict upper 0.5
  // Clock writes leave the wrapped valuation alone; reads go through to it.
  window.setClockValue(1, 9.0);
  window.resetClock(1, 0);
  double value = 0;
  window.getClockValue(1, value);
  EXPECT_DOUBLE_EQ(value, 0.25);
  EXPECT_TRUE(window.satisfies(1, 0, dbm::makeRaw(-5, true)));
  EXPECT_EQ(window.asSymbolic(), nullptr);
  EXPECT_EQ(window.getSystem(), clocks.system.get());
  // Code evaluated on the window computes with the state's doubles, as on the state itself.
  EXPECT_EQ(window.asConcrete(), &state);
}

/// a * x + b * y + c, read through the clock values of the state it is evaluated on.
class LinearTerm : public Expression {
public:
  LinearTerm(double a, double b, double c) : Expression(true, true), a_(a), b_(b), c_(c) {}
  void accept(ExpressionVisitor &) override {}
  ExpressionRef negate() override { return ExpressionRef(new LinearTerm(-a_, -b_, -c_)); }
  std::int32_t evaluate(PublicState *state) override {
    double x = 0, y = 0;
    state->getClockValue(1, x);
    state->getClockValue(2, y);
    state->doubleResult = a_ * x + b_ * y + c_;
    return 0;
  }

private:
  double a_, b_, c_;
};

TEST(GuardCollector, TermsThatTimeMovesInAStraightLine) {
  constexpr double kOpen = 1.7976931348623157e308;
  const struct {
    const char *name;
    double x, y, a, b, c;
    bool negated, strict, holds;
    double lower, upper;
    bool lowerStrict, upperStrict;
  } cases[] = {
      {"2x - 1.5 <= 0 until x = 0.75", 0, 0, 2, 0, -1.5, false, false, true, 0, 0.75, false, false},
      {"2x - 1.5 < 0: the end is open", 0, 0, 2, 0, -1.5, false, true, true, 0, 0.75, false, true},
      {"2x > 1.5 from x = 0.75", 0, 0, 2, 0, -1.5, true, true, true, 0.75, kOpen, true, true},
      {"x + y >= 3 from 1 and 0", 1, 0, 1, 1, -3, true, false, true, 1, kOpen, false, true},
      {"a line through 0 starts at 0, not -0", 0.75, 0, 2, 0, -1.5, false, false, true, 0, 0, false,
       false},
      {"x - y - 1 <= 0 stands still and holds", 2, 1.5, 1, -1, -1, false, false, true, 0, kOpen,
       false, true},
      {"x - y - 1 < 0 stands still and fails", 2, 1, 1, -1, -1, false, true, false, 0, kOpen, false,
       true},
      {"2x - 1.5 <= 0 is past", 1, 0, 2, 0, -1.5, false, false, false, 0, -0.25, false, false},
  };
  TwoClocks clocks;
  for (const auto &c : cases) {
    ConcreteState state(*clocks.system);
    state.getClockValuation().values = {0.0, c.x, c.y};
    GuardCollector window(state);
    LinearTerm term(c.a, c.b, c.c);
    EXPECT_EQ(window.compareLinear(term, c.negated, c.strict), c.holds) << c.name;
    EXPECT_EQ(window.lower, c.lower) << c.name;
    EXPECT_EQ(std::signbit(window.lower), false) << c.name;
    EXPECT_EQ(window.upper, c.upper) << c.name;
    EXPECT_EQ(std::signbit(window.upper), c.upper < 0) << c.name;
    EXPECT_EQ(window.lowerStrict, c.lowerStrict) << c.name;
    EXPECT_EQ(window.upperStrict, c.upperStrict) << c.name;
    // Reading a term is measuring it; a clock read on its own is judged at the values alone.
    EXPECT_FALSE(window.readClockValues()) << c.name;
    double value = 0;
    window.getClockValue(1, value);
    EXPECT_EQ(value, c.x) << c.name;
    EXPECT_TRUE(window.readClockValues()) << c.name;
  }
}

TEST(GuardCollector, ClocksAtTheRatesOfARun) {
  // x at 1 and y at 0.5 run at the rates given; the window of each constraint follows the line
  // its difference moves along.
  constexpr double kOpen = 1.7976931348623157e308;
  const struct {
    const char *name;
    double rateX, rateY;
    Constraint constraint;
    bool holds;
    double lower, upper;
  } cases[] = {
      {"x <= 3 at rate 0.5", 0.5, 1, {1, 0, 3, false}, true, 0, 4},
      {"x >= 3 at rate 2", 2, 1, {0, 1, -3, false}, true, 1, kOpen},
      {"x >= 0 falling: until it gets there", -1, 1, {0, 1, 0, false}, true, 0, 1},
      {"x <= 0 falling: from when it gets there", -0.5, 1, {1, 0, 0, false}, true, 2, kOpen},
      {"x - y <= 2 apart at 1.5", 2, 0.5, {1, 2, 2, false}, true, 0, 1},
      {"y - x < 0 catching up at 0.75", 0.25, 1, {2, 1, 0, true}, true, 0, 2.0 / 3},
      {"x <= 0 stopped", 0, 1, {1, 0, 0, false}, false, 0, kOpen},
  };
  TwoClocks clocks;
  for (const auto &c : cases) {
    ConcreteState state(*clocks.system);
    state.getClockValuation().values = {0.0, 1.0, 0.5};
    const double rates[] = {0.0, c.rateX, c.rateY};
    GuardCollector window(state, rates, 3);
    const dbm::diffconstraint_t raw{c.constraint.i, c.constraint.j,
                                    dbm::makeRaw(c.constraint.c, !c.constraint.strict)};
    EXPECT_EQ(window.constrain(&raw, 1), c.holds) << c.name;
    if (c.holds) {
      EXPECT_DOUBLE_EQ(window.lower, c.lower) << c.name;
      EXPECT_DOUBLE_EQ(window.upper, c.upper) << c.name;
    }
  }
}

TEST(GuardCollector, ARunToleratesRoundingOnWeakBoundsOnly) {
  // A clock a rounding error past x <= 2.5, as a delay computed to reach the bound can leave it.
  TwoClocks clocks;
  ConcreteState state(*clocks.system);
  const double past = std::nextafter(2.5, 3.0);
  state.getClockValuation().values = {0.0, past, 0.0};
  const double rates[] = {0.0, 1.0, 1.0};
  GuardCollector exact(state, rates, 3);
  EXPECT_FALSE(exact.tightenDouble(1, 0, 2.5, false));
  GuardCollector run(state, rates, 3);
  run.tolerateRounding();
  EXPECT_TRUE(run.tightenDouble(1, 0, 2.5, false));
  EXPECT_EQ(run.upper, 0.0);
  EXPECT_FALSE(run.upperStrict);
  // A lower bound just missed holds from the delay 0; a strict bound is not stretched.
  GuardCollector lower(state, rates, 3);
  lower.tolerateRounding();
  EXPECT_TRUE(lower.tightenDouble(0, 1, -std::nextafter(past, 3.0), false));
  EXPECT_EQ(lower.lower, 0.0);
  GuardCollector strict(state, rates, 3);
  strict.tolerateRounding();
  EXPECT_FALSE(strict.tightenDouble(1, 0, 2.5, true));
  // The same for a term: 2x - 5 <= 0.
  GuardCollector term(state, rates, 3);
  term.tolerateRounding();
  LinearTerm line(2, 0, -5);
  EXPECT_TRUE(term.compareLinear(line, false, false));
  EXPECT_EQ(term.upper, 0.0);
}

TEST(GuardCollector, MeasuringValueBoundsOnlyLeavesIntegerBoundsToTheZones) {
  TwoClocks clocks;
  ConcreteState state(*clocks.system);
  state.getClockValuation().values = {0.0, 1.0, 0.0};
  GuardCollector window(state);
  window.measureValueBoundsOnly();
  // x <= 0 is broken already, and x >= 5 lies ahead: neither counts.
  const dbm::diffconstraint_t bounds[] = {{1, 0, dbm::makeRaw(0, true)},
                                          {0, 1, dbm::makeRaw(-5, true)}};
  EXPECT_TRUE(window.constrain(bounds, 2));
  EXPECT_EQ(window.lower, 0.0);
  EXPECT_EQ(window.upper, 1.7976931348623157e308);
  // A bound of a double value does: x <= 2.5.
  EXPECT_TRUE(window.tightenDouble(1, 0, 2.5, false));
  EXPECT_EQ(window.upper, 1.5);
  EXPECT_FALSE(window.tightenDouble(1, 0, 0.5, false));
}

} // namespace
