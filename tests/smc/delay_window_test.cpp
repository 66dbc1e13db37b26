// The window of delays that a concrete valuation gives to clock constraints, to comparisons
// of clocks with doubles and to terms that time moves in a straight line; and whether a bound
// holds at the edges of what doubles hold, alike in every view of a run's state.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "model/concrete_state.h"
#include "model/expression.h"
#include "model/system.h"
#include "smc/cs_decorator.h"
#include "smc/delay_window.h"
#include "test_seed.h"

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

// Whether a clock bound holds, at the edges of what doubles hold, in each view of a run's state:
// the concrete state itself, the clock decorator that the delay step and the goal crossings read,
// and the window measure of a run's delay (`tolerateRounding`). A bound and its complement
// (x <= c and x > c; x - y < c and y - x <= -c) never both hold and never both fail, and each view
// answers as the state does for the moment it stands at, whatever the clock rates.
constexpr int kBoundCases = karvel::test::plainOrSanitized(1000000, 100000);

using Random = std::mt19937_64;

double uniform(Random &random, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(random);
}

template <typename T> const T &oneOf(Random &random, std::initializer_list<T> choices) {
  return *(choices.begin() +
           std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random));
}

/// A bound: whole, a fraction, tiny, huge, the largest double, negative.
double randomBound(Random &random) {
  switch (std::uniform_int_distribution<int>(0, 6)(random)) {
  case 0:
    return std::uniform_int_distribution<int>(-20, 20)(random);
  case 1:
    return std::uniform_int_distribution<int>(-50, 50)(random) / 10.0;
  case 2:
    return uniform(random, -1e-300, 1e-300);
  case 3:
    return uniform(random, 0.5, 1.0) * 1e308;
  case 4:
    return std::numeric_limits<double>::max();
  case 5:
    return uniform(random, 1e3, 1e6);
  default:
    return uniform(random, -64.0, 64.0);
  }
}

/// A value at `c` or within a few rounding errors, or about the tolerance, of it.
double near(Random &random, double c) {
  const double tolerance = 1e-14;
  switch (std::uniform_int_distribution<int>(0, 5)(random)) {
  case 0:
    return c;
  case 1: {
    double v = c;
    const double towards = oneOf(random, {-1.0, 1.0}) * std::numeric_limits<double>::infinity();
    for (int k = std::uniform_int_distribution<int>(1, 4)(random); k > 0; --k)
      v = std::nextafter(v, towards);
    return v;
  }
  case 2:
    return c + oneOf(random, {-1.0, 1.0}) * tolerance;
  case 3:
    return std::nextafter(c + oneOf(random, {-1.0, 1.0}) * tolerance,
                          oneOf(random, {-1.0, 1.0}) * std::numeric_limits<double>::infinity());
  case 4:
    return c + uniform(random, -3.0, 3.0) * tolerance;
  default:
    return c + uniform(random, -1e-9, 1e-9);
  }
}

/// Whether the window measure lets the constraint hold at the delay 0.
bool holdsNowInWindow(ConcreteState &state, const double *rates, std::uint32_t i, std::uint32_t j,
                      double bound, bool strict) {
  GuardCollector window(state, rates, 3);
  window.tolerateRounding();
  return window.tightenDouble(i, j, bound, strict) && window.lower == 0 && !window.lowerStrict;
}

TEST(ClockBound, ABoundAndItsComplementNeverBothHoldInAnyView) {
  const std::uint32_t seed = karvel::test::seed(12203);
  Random random(seed);
  TwoClocks clocks;
  ConcreteState state(*clocks.system);
  int held = 0;
  for (int n = 0; n < kBoundCases && !testing::Test::HasFailure(); ++n) {
    const double c = randomBound(random);
    const bool strict = oneOf(random, {false, true});
    const bool difference = oneOf(random, {false, true});
    const double y = difference ? randomBound(random) : 0.0;
    // x - y lands near c: x itself where y is 0.
    const double x = difference ? near(random, c) + y : near(random, c);
    state.setClockValue(1, x);
    state.setClockValue(2, y);
    const std::uint32_t j = difference ? 2 : 0;
    const double rates[] = {0.0, oneOf(random, {0.0, 1.0, -1.0, 0.05, 1e-308, 1e308}),
                            oneOf(random, {0.0, 1.0, 2.0})};
    const auto row = [&] {
      std::ostringstream text;
      text << std::setprecision(17) << "seed " << seed << ", case " << n << ": x=" << x
           << " y=" << y << " c=" << c << (strict ? " strict" : " weak") << ", rates " << rates[1]
           << " and " << rates[2];
      return text.str();
    };
    // x - y < c or <= c, and its complement y - x <= -c or < -c.
    const bool holds = state.tightenDouble(1, j, c, strict);
    const bool complement = state.tightenDouble(j, 1, -c, !strict);
    ASSERT_NE(holds, complement) << row();
    held += holds ? 1 : 0;
    CSDecorator view(&state, rates);
    EXPECT_EQ(view.tightenDouble(1, j, c, strict), holds) << row();
    CSDecorator complementView(&state, rates);
    EXPECT_EQ(complementView.tightenDouble(j, 1, -c, !strict), complement) << row();
    EXPECT_EQ(holdsNowInWindow(state, rates, 1, j, c, strict), holds) << row();
    EXPECT_EQ(holdsNowInWindow(state, rates, j, 1, -c, !strict), complement) << row();
    if (c == std::trunc(c) && std::fabs(c) < 1e9) {
      // The same bound as a zone holds it: whole, with its strictness in the low bit.
      const auto whole = static_cast<std::int32_t>(c);
      const dbm::diffconstraint_t bound{1, j, dbm::makeRaw(whole, !strict)};
      const dbm::diffconstraint_t other{j, 1, dbm::makeRaw(-whole, strict)};
      EXPECT_EQ(state.constrain(&bound, 1), holds) << row();
      EXPECT_EQ(state.constrain(&other, 1), complement) << row();
      EXPECT_EQ(state.satisfies(1, j, bound.value), holds) << row();
      EXPECT_EQ(state.satisfies(j, 1, other.value), complement) << row();
      CSDecorator zoneView(&state, rates);
      zoneView.answersConstraints = true;
      EXPECT_EQ(zoneView.satisfies(1, j, bound.value), holds) << row();
      EXPECT_EQ(zoneView.satisfies(j, 1, other.value), complement) << row();
    }
  }
  // Both answers come up often: the values sit on both sides of the bounds.
  EXPECT_GT(held, kBoundCases / 4);
  EXPECT_LT(held, kBoundCases * 3 / 4);
}

} // namespace
