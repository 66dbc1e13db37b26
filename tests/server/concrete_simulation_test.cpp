// The two measures of the concrete simulator that stand on their own: the bound token pair and
// the window of delays that a concrete valuation gives to a set of clock constraints.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "model/concrete_state.h"
#include "model/system.h"
#include "server/concrete_simulation.h"

namespace {

using server::GuardCollector;

TEST(WriteBound, TokenPairs) {
  const struct {
    double value;
    bool strict;
    const char *text;
  } cases[] = {
      {2.2250738585072014e-308, false, "-inf 1 "},
      {2.2250738585072014e-308, true, "-inf 1 "},
      {1.7976931348623157e308, false, "inf 1 "},
      {std::numeric_limits<double>::infinity(), false, "inf 1 "},
      {1.5, true, "1.500000 1 "},
      {0.0, false, "0.000000 0 "},
      {-1.0, false, "-1.000000 0 "},
      {2.0000004, false, "2.000000 0 "},
      {1e-300, true, "0.000000 1 "},
  };
  for (const auto &c : cases) {
    std::string text;
    server::writeBound(text, c.value, c.strict);
    EXPECT_EQ(text, c.text) << c.value << " " << c.strict;
  }
}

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
      {"x > 2 and x >= 2 merge strict", 0.5, 0.0, {{0, 1, -2, false}, {0, 1, -2, true}}, true,
       1.5, kOpen, true, true},
      {"the larger lower bound wins", 0.5, 1.0, {{0, 2, -2, true}, {0, 1, -3, false}}, true, 2.5,
       kOpen, false, true},
      {"a lower bound already met", 3.0, 0.0, {{0, 1, -2, true}}, true, 0.0, kOpen, false, true},
      {"x <= 3 and y < 2.5-ish: equal ends merge strict", 1.0, 1.0,
       {{1, 0, 3, false}, {2, 0, 3, true}}, true, 0.0, 2.0, false, true},
      {"the smaller upper bound wins", 1.0, 0.0, {{2, 0, 5, true}, {1, 0, 2, false}}, true, 0.0,
       1.0, false, false},
      {"a point window", 1.0, 0.0, {{0, 1, -3, false}, {1, 0, 3, false}}, true, 2.0, 2.0, false,
       false},
      {"a point window with a strict end is empty", 1.0, 0.0, {{0, 1, -3, true}, {1, 0, 3, false}},
       false, 2.0, 2.0, true, false},
      {"lower above upper", 1.0, 0.0, {{0, 1, -5, false}, {1, 0, 2, false}}, false, 4.0, 1.0,
       false, false},
      {"an upper bound already passed", 1.0, 0.0, {{1, 0, 0, false}}, false, 0.0, kOpen, false,
       true},
      {"x - y <= 0 violated", 1.0, 0.5, {{1, 2, 0, false}}, false, 0.0, kOpen, false, true},
      {"x - y < 1 at the bound", 1.5, 0.5, {{1, 2, 1, true}}, false, 0.0, kOpen, false, true},
      {"x - y <= 1 at the bound holds and leaves the window", 1.5, 0.5, {{1, 2, 1, false}}, true,
       0.0, kOpen, false, true},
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
}

} // namespace
