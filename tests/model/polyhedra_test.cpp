// The polyhedral state: meeting constraints, time elapse with and without stopped clocks, resets
// and copies, the initial state, and a differential test against symbolic states, whose zones
// are exact while no clock is stopped.

#include <gtest/gtest.h>
#include <cfenv>
#include <sstream>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/polyhedra_state.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "test_seed.h"

namespace {

using dbm::diffconstraint_t;
using dbm::makeRaw;

ExpressionRef constant(std::int32_t value) { return ExpressionRef(new Constant(value)); }

/// One process with one location A and `clocks` clocks x1.. besides the reference clock.
struct ClockModel {
  SystemRef system{new System()};
  std::vector<Variable *> clocks;
  Variable *counter = nullptr;
  Location *a = nullptr;

  explicit ClockModel(std::uint32_t n) {
    System &s = *system;
    clocks.push_back(s.addClock("t(0)", 0.0, false));
    for (std::uint32_t k = 1; k <= n; ++k) {
      clocks.push_back(s.addClock("x" + std::to_string(k), 0.0, false));
    }
    counter = s.addStateVariable("i", 0, 10, 7, false);
    s.reserveLocations(1);
    ProcessRef process(new Process(1, "P"));
    s.addProcess(process, false);
    a = s.getLocationTable().addLocation(process->getIndex(), 0, "A", false, false, false);
    process->setLocation(0, a);
    process->setInitialLocation(a);
  }

  /// Clock k does not advance while P is in A.
  void stop(std::uint32_t k) {
    a->addRate(ExpressionRef(clocks[k]), ExpressionRef(new DoubleConstant(0.0)), false);
  }
};

TEST(PolyhedraState, InitialStateIsTheOriginWithInitialValues) {
  ClockModel model(1);
  std::unique_ptr<PolyhedraState> state = model.system->getInitialPolyhedraState();
  EXPECT_EQ(state->getPolyhedron().getDimension(), 2U);
  EXPECT_EQ(state->getLocation(0), model.a);
  EXPECT_EQ(model.counter->getValue(state.get()), 7);
  EXPECT_TRUE(state->satisfies(1, 0, makeRaw(0, true)));
  EXPECT_TRUE(state->satisfies(0, 1, makeRaw(0, true)));
  EXPECT_FALSE(state->satisfies(1, 0, makeRaw(0, false)));
}

TEST(PolyhedraState, FalseInitialInvariantThrows) {
  ClockModel model(1);
  model.a->setInvariant(constant(0), "false");
  EXPECT_THROW(model.system->getInitialPolyhedraState(), InitialStateUndefinedException);
}

TEST(PolyhedraState, ConstrainStopsAtTheFirstEmptyingConstraint) {
  ClockModel model(2);
  std::unique_ptr<PolyhedraState> state = model.system->getInitialPolyhedraState();
  // The second constraint names a clock the state does not have: applying it would throw.
  const diffconstraint_t constraints[] = {{1, 0, makeRaw(0, false)}, {9, 0, makeRaw(1, true)}};
  EXPECT_FALSE(state->constrain(constraints, 2));
  EXPECT_TRUE(state->getPolyhedron().isEmpty());
  EXPECT_TRUE(state->constrain(constraints, 0));
}

TEST(PolyhedraState, ClocksAdvanceTogetherUnlessStopped) {
  struct Case {
    bool stopSecond;
    std::int32_t x2UpperBound; // raw bound on x2 - x0 that must hold
    bool together;             // x1 == x2 everywhere
  };
  const Case cases[] = {{false, makeRaw(3, true), true}, {true, makeRaw(0, true), false}};
  for (const Case &c : cases) {
    ClockModel model(2);
    if (c.stopSecond) {
      model.stop(2);
    }
    std::unique_ptr<PolyhedraState> state = model.system->getInitialPolyhedraState();
    state->delay();
    const diffconstraint_t upTo3 = {1, 0, makeRaw(3, true)};
    ASSERT_TRUE(state->constrain(&upTo3, 1));
    EXPECT_TRUE(state->satisfies(2, 0, c.x2UpperBound)) << c.stopSecond;
    EXPECT_EQ(state->satisfies(1, 2, makeRaw(0, true)), c.together) << c.stopSecond;
    EXPECT_TRUE(state->satisfies(2, 1, makeRaw(0, true))) << c.stopSecond;
    // x1 reaches 3 in both cases: not every point has x1 < 3.
    EXPECT_FALSE(state->satisfies(1, 0, makeRaw(3, false))) << c.stopSecond;
  }
}

TEST(PolyhedraState, ResetAndCopyAssignClocks) {
  ClockModel model(2);
  std::unique_ptr<PolyhedraState> state = model.system->getInitialPolyhedraState();
  state->delay();
  state->resetClock(1, 4);
  EXPECT_TRUE(state->satisfies(1, 0, makeRaw(4, true)));
  EXPECT_TRUE(state->satisfies(0, 1, makeRaw(-4, true)));
  EXPECT_FALSE(state->satisfies(2, 0, makeRaw(100, true))); // x2 is unbounded after the delay
  state->copyClock(2, 1);
  EXPECT_TRUE(state->satisfies(2, 0, makeRaw(4, true)));
  EXPECT_TRUE(state->satisfies(0, 2, makeRaw(-4, true)));
}

TEST(PolyhedraState, DoubleClockAccessIsRefusedOrIgnored) {
  ClockModel model(1);
  std::unique_ptr<PolyhedraState> state = model.system->getInitialPolyhedraState();
  try {
    state->tightenDouble(1, 0, 2.5, false);
    FAIL() << "tightenDouble returned";
  } catch (const Bug &bug) {
    EXPECT_STREQ(bug.what(), "PolyhedraState::tightenDouble may not be called.");
  }
  double value = 42.0;
  state->setClockValue(1, 3.0);
  state->getClockValue(1, value);
  EXPECT_EQ(value, 42.0);
  EXPECT_THROW(state->resetClock(2, 0), Bug);
}

TEST(PolyhedraState, EmptyPolyhedronStaysEmptyThroughEveryOperation) {
  ClockModel model(2);
  std::unique_ptr<PolyhedraState> state = model.system->getInitialPolyhedraState();
  const diffconstraint_t never = {0, 1, makeRaw(-1, true)};
  ASSERT_FALSE(state->constrain(&never, 1));
  state->delay();
  state->resetClock(1, 2);
  state->copyClock(2, 1);
  EXPECT_TRUE(state->getPolyhedron().isEmpty());
  EXPECT_TRUE(state->satisfies(1, 0, makeRaw(-5, false)));
}

// Without stopped clocks every operation here is exact on zones, so a polyhedral and a symbolic
// state fed the same operations agree on emptiness and on which constraints hold throughout: the
// zone lies within x_i - x_j ~ c exactly when it cannot meet the negation x_j - x_i ~' -c.
TEST(PolyhedraState, AgreesWithSymbolicStatesOnRandomOperations) {
  const std::uint32_t seed = karvel::test::seed(20261212);
  std::mt19937 random(seed);
  auto pick = [&random](std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(random);
  };
  std::int32_t held = 0;
  std::int32_t failed = 0;
  for (int run = 0; run < 300; ++run) {
    const std::int32_t clocks = pick(1, 4);
    const auto n = static_cast<std::uint32_t>(clocks + 1);
    ClockModel model(static_cast<std::uint32_t>(clocks));
    std::unique_ptr<PolyhedraState> poly = model.system->getInitialPolyhedraState();
    SymbolicState *zone = model.system->getInitialState(nullptr);
    auto anyClock = [&] { return static_cast<std::uint32_t>(pick(0, clocks)); };
    auto realClock = [&] { return static_cast<std::uint32_t>(pick(1, clocks)); };
    for (int step = 0; step < 12; ++step) {
      const int operation = pick(0, 3);
      bool zoneNonEmpty = true;
      bool polyNonEmpty = true;
      if (operation == 0) {
        const std::uint32_t i = anyClock();
        const std::uint32_t j = (i + static_cast<std::uint32_t>(pick(1, clocks))) % n;
        const diffconstraint_t constraint = {i, j, makeRaw(pick(-4, 8), pick(0, 1) == 1)};
        zoneNonEmpty = zone->constrain(&constraint, 1);
        polyNonEmpty = poly->constrain(&constraint, 1);
      } else if (operation == 1) {
        zone->delay();
        poly->delay();
      } else if (operation == 2) {
        const std::uint32_t k = realClock();
        const std::int32_t value = pick(0, 5);
        zone->resetClock(k, value);
        poly->resetClock(k, value);
      } else {
        const std::uint32_t a = realClock();
        const std::uint32_t b = realClock();
        zone->copyClock(a, b);
        poly->copyClock(a, b);
      }
      ASSERT_EQ(zoneNonEmpty, polyNonEmpty)
          << "seed " << seed << " run " << run << " step " << step << " operation " << operation;
      ASSERT_EQ(polyNonEmpty, !poly->getPolyhedron().isEmpty()) << "seed " << seed;
      if (!zoneNonEmpty) {
        break;
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
          if (i == j) {
            continue;
          }
          const dbm::rawbound_t raw = makeRaw(pick(-3, 7), pick(0, 1) == 1);
          const bool included = !zone->satisfies(j, i, 1 - raw);
          ASSERT_EQ(poly->satisfies(i, j, raw), included)
              << "seed " << seed << " run " << run << " step " << step << " x" << i << " - x" << j
              << " raw " << raw;
          ++(included ? held : failed);
        }
      }
    }
    zone->recycle();
  }
  // Both answers occur often, so the agreement says something.
  EXPECT_GT(held, 1000);
  EXPECT_GT(failed, 1000);
}

} // namespace

// The polyhedra library turns the process to upward rounding at start-up; everything else that
// computes or prints doubles expects rounding to nearest.
TEST(PolyhedraState, TheProcessStillRoundsToNearest) {
  Polyhedron polyhedron(3);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  volatile double tenth = 0.1;
  std::ostringstream out;
  out << 1.0 + tenth;
  EXPECT_EQ(out.str(), "1.1");
}
