/*
 * Tests two operations of a System on small process models: computeStoppedClocks, which turns the
 * clock rates of the current locations into bits, and stepBack, which takes the clock valuations
 * after a transition back to those before it. The rate tests put rates on locations of P and Q,
 * prefill the output array and compare its words, where the first half holds the stopped bits and
 * the second half the bits of clocks given a rate. The step-back tests set guards, updates and
 * invariants, start from a target federation and probe the result; the last one compares random
 * models with a direct replay on a grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "dbm/federation.h"
#include "decorator_kit.h"
#include "model/edge.h"
#include "model/state_decorator.h"
#include "model/system.h"
#include "system_kit.h"
#include "test_seed.h"

namespace {

using model_test::AssignClock;
using model_test::AssignInt;
using model_test::ClockGuard;
using model_test::KitState;
using model_test::Sequence;
using model_test::SystemKit;

ExpressionRef rate(double value) { return ExpressionRef(new DoubleConstant(value)); }

// Returns the text of the RuntimeException that computeStoppedClocks throws, or an empty string
// when it accepts the rates, so a row whose rates are wrongly accepted fails on the message
// comparison.
std::string messageOf(System &system, PublicState *state, std::uint32_t *stopped) {
  try {
    system.computeStoppedClocks(state, stopped);
  } catch (const RuntimeException &e) {
    return e.what();
  }
  return "";
}

TEST(ClockRates, LocationsWithoutRatesLeaveTheArrayAlone) {
  SystemKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  // The two odd patterns would be lost by any write, even one that only clears the words, so
  // finding them again proves the array was not touched.
  std::uint32_t stopped[2] = {0xdeadU, 0xbeefU};
  EXPECT_FALSE(kit.system->computeStoppedClocks(state.get(), stopped));
  EXPECT_EQ(stopped[0], 0xdeadU);
  EXPECT_EQ(stopped[1], 0xbeefU);
  EXPECT_EQ(kit.system->stoppedClockWords(), 2U);
}

TEST(ClockRates, StoppedAndGivenBits) {
  // P's location A sets x' == 1, Q's location C sets x' == 0: the later 0 stops the clock.
  SystemKit kit;
  kit.a->addRate(kit.x, rate(1.0), false);
  kit.c->addRate(kit.x, rate(0.0), true);
  std::unique_ptr<KitState> state(kit.initialState());
  // Starting from all ones shows that the words are cleared before bits are set. x is clock 1, so
  // its bit is 1U << 1 in the stopped word and again in the rate-given word.
  std::uint32_t stopped[2] = {0xffffffffU, 0xffffffffU};
  EXPECT_TRUE(kit.system->computeStoppedClocks(state.get(), stopped));
  EXPECT_EQ(stopped[0], 1U << 1);
  EXPECT_EQ(stopped[1], 1U << 1);
}

TEST(ClockRates, AConstantRateOfOneLeavesTheClockRunningWhateverItsFlag) {
  // The compiler gives x' == 1 as the shared double constant 1.0 and marks it as not varying;
  // its int result is 0, which must not be read as a stopped clock.
  for (const bool varying : {false, true}) {
    SystemKit kit;
    kit.a->addRate(kit.x, rate(1.0), varying);
    std::unique_ptr<KitState> state(kit.initialState());
    std::uint32_t stopped[2] = {0xffffffffU, 0xffffffffU};
    EXPECT_FALSE(kit.system->computeStoppedClocks(state.get(), stopped)) << varying;
    EXPECT_EQ(stopped[0], 0U) << varying;
    EXPECT_EQ(stopped[1], 1U << 1) << varying;
  }
}

TEST(ClockRates, ClocksBeyondTheFirstWord) {
  // 40 clocks take two words per half: the rate-given bits start at word 2.
  SystemKit kit;
  Variable *last = nullptr;
  for (int k = 2; k < 40; ++k) {
    // The kit already has the reference clock and x, so this loop adds numbers 2 to 39. The last
    // one, 39 = 32 + 7, falls on bit 7 of the second word in each half, that is words 1 and 3.
    last = kit.system->addClock("c" + std::to_string(k), 0.0, false);
  }
  kit.a->addRate(last, rate(0.0), true);
  std::unique_ptr<KitState> state(kit.initialState());
  ASSERT_EQ(kit.system->stoppedClockWords(), 4U);
  std::uint32_t *stopped = kit.system->stoppedClockBuffer();
  EXPECT_TRUE(kit.system->computeStoppedClocks(state.get(), stopped));
  const std::uint32_t expected[4] = {0U, 1U << 7, 0U, 1U << 7};
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(stopped[w], expected[w]) << w;
  }
}

TEST(ClockRates, RateOneOnlyGivesTheRate) {
  SystemKit kit;
  kit.a->addRate(kit.x, rate(1.0), true);
  std::unique_ptr<KitState> state(kit.initialState());
  std::uint32_t stopped[2] = {7U, 7U};
  EXPECT_FALSE(kit.system->computeStoppedClocks(state.get(), stopped));
  EXPECT_EQ(stopped[0], 0U);
  EXPECT_EQ(stopped[1], 1U << 1);
}

TEST(ClockRates, HybridClocksAreSkipped) {
  SystemKit kit;
  kit.x->setHybrid(true);
  kit.a->addRate(kit.x, rate(0.5), true);
  std::unique_ptr<KitState> state(kit.initialState());
  // The word keeps its 7 although P.A has a rate and 0.5 would be rejected for an ordinary clock:
  // a hybrid clock's rate is neither checked nor counted as given.
  std::uint32_t stopped[2] = {7U, 7U};
  EXPECT_FALSE(kit.system->computeStoppedClocks(state.get(), stopped));
  EXPECT_EQ(stopped[0], 7U);
}

struct RateCase {
  const char *name;
  double first;  // rate in P.A; NaN for none
  double second; // rate in Q.C
  const char *message;
};

// The message shows the rate as an int: 0.5 becomes 0, -2.75 is cut to -2, NaN becomes 0, and
// values beyond the int range stop at its ends. Rates are taken from P before Q, so the first row
// is blamed on Q.C, the place where 1 meets an earlier 0.
const RateCase kRateErrors[] = {
    {"0 then 1", 0.0, 1.0, "[Q.C] Conflicting x'==1"},
    {"half", 0.5, NAN, "[P.A:x] Clock rate(0) must be 0 or 1."},
    {"negative", -2.75, NAN, "[P.A:x] Clock rate(-2) must be 0 or 1."},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), 1.0,
     "[P.A:x] Clock rate(0) must be 0 or 1."},
    {"huge", 1e300, NAN, "[P.A:x] Clock rate(2147483647) must be 0 or 1."},
    {"huge negative", -1e300, NAN, "[P.A:x] Clock rate(-2147483648) must be 0 or 1."},
    {"infinite in the second", 1.0, INFINITY, "[Q.C:x] Clock rate(2147483647) must be 0 or 1."},
};

TEST(ClockRates, RejectedRates) {
  for (const RateCase &c : kRateErrors) {
    SystemKit kit;
    // NaN in first normally means that P.A gets no rate. The one row that tests NaN as a rate is
    // therefore picked out by its name, which must stay in step with the table.
    if (std::string(c.name) == "not a number" || !std::isnan(c.first)) {
      kit.a->addRate(kit.x, rate(c.first), true);
    }
    if (!std::isnan(c.second)) {
      kit.c->addRate(kit.x, rate(c.second), true);
    }
    std::unique_ptr<KitState> state(kit.initialState());
    std::uint32_t stopped[2] = {0, 0};
    EXPECT_EQ(messageOf(*kit.system, state.get(), stopped), c.message) << c.name;
  }
}

// Stepping back. The kit gets clocks y and z; clock numbers: x 1, y 2, z 3.
struct StepKit : SystemKit {
  Variable *y = system->addClock("y", 0.0, false);
  Variable *z = system->addClock("z", 0.0, false);
  static constexpr std::uint32_t kDim = 4;

  dbm::fed_t unconstrained() const {
    dbm::fed_t fed(kDim);
    fed.makeUnconstrained();
    return fed;
  }
};

bool contains(const dbm::fed_t &fed, double x, double y, double z) {
  const double v[StepKit::kDim] = {0.0, x, y, z};
  return fed.containsValuation(v, StepKit::kDim);
}

TEST(StepBack, OverAResetTheClockIsFreeApartFromGuardsAndInvariants) {
  StepKit kit;
  kit.pEdge->setUpdate(new AssignClock(1, 0), "x := 0");
  kit.pEdge->setGuard(model_test::constant(1), new ClockGuard({{2, 0, dbm::makeRaw(4, true)}}),
                      "y <= 4");
  kit.a->setInvariant(new ClockGuard({{1, 0, dbm::makeRaw(5, false)}}), "x < 5");
  std::unique_ptr<KitState> state(kit.initialState());
  dbm::fed_t fed = kit.unconstrained();
  // The target is x == 0, just what x := 0 produces, so the old value of x is unknown. Going back
  // must free x and then keep only y <= 4 and x < 5: (4.5, 4, 0) qualifies, (5, 1, 1) breaks the
  // strict bound.
  fed.constrainClockTo(1, 0);
  Edge *transition[] = {kit.pEdge, nullptr};
  // The edge list ends with a null pointer. The last three arguments are an extra constraint, an
  // owner and a process mask; null, -1 and null leave the result unrestricted by them.
  kit.system->stepBack(state.get(), transition, fed, nullptr, -1, nullptr);
  EXPECT_TRUE(contains(fed, 0.0, 0.0, 9.0));
  EXPECT_TRUE(contains(fed, 4.5, 4.0, 0.0));
  EXPECT_FALSE(contains(fed, 5.0, 1.0, 1.0)) << "the invariant of P.A";
  EXPECT_FALSE(contains(fed, 1.0, 4.5, 1.0)) << "the guard";

  // Without selecting P the invariant is left out.
  const std::uint8_t mask[3] = {0, 1, 1};
  dbm::fed_t unmasked = kit.unconstrained();
  unmasked.constrainClockTo(1, 0);
  kit.system->stepBack(state.get(), transition, unmasked, nullptr, -1, mask);
  EXPECT_TRUE(contains(unmasked, 7.0, 1.0, 1.0));
}

TEST(StepBack, FalseGuardsGiveNoValuation) {
  StepKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  // The same transition array serves three guards in turn. Each part starts from a new
  // unconstrained federation, because stepBack writes its result into the one it is given.
  Edge *transition[] = {kit.pEdge, nullptr};
  // A clock guard that no valuation meets.
  kit.pEdge->setGuard(
      model_test::constant(1),
      new ClockGuard({{1, 0, dbm::makeRaw(2, true)}, {0, 1, dbm::makeRaw(-3, true)}}),
      "x <= 2 && x >= 3");
  dbm::fed_t fed = kit.unconstrained();
  kit.system->stepBack(state.get(), transition, fed, nullptr, -1, nullptr);
  EXPECT_TRUE(fed.isEmpty());
  // A guard false on the integers.
  kit.pEdge->setGuard(model_test::constant(0), model_test::constant(0), "false");
  fed = kit.unconstrained();
  kit.system->stepBack(state.get(), transition, fed, nullptr, -1, nullptr);
  EXPECT_TRUE(fed.isEmpty());
  // An extra constraint that fails.
  kit.pEdge->setGuard(model_test::constant(1), model_test::constant(1), "1");
  fed = kit.unconstrained();
  kit.system->stepBack(state.get(), transition, fed, model_test::constant(0).get(), -1, nullptr);
  EXPECT_TRUE(fed.isEmpty());
}

TEST(StepBack, OwnerSelectsTheInvariants) {
  StepKit kit;
  // Only Q is given owner 1, the owner passed to stepBack below. So y <= 1 applies and x <= 1 does
  // not: (3, 1, 0) stays in, (0, 2, 0) drops out.
  kit.q->setOwner(1);
  kit.a->setInvariant(new ClockGuard({{1, 0, dbm::makeRaw(1, true)}}), "x <= 1");
  kit.c->setInvariant(new ClockGuard({{2, 0, dbm::makeRaw(1, true)}}), "y <= 1");
  std::unique_ptr<KitState> state(kit.initialState());
  Edge *none[] = {nullptr};
  dbm::fed_t fed = kit.unconstrained();
  kit.system->stepBack(state.get(), none, fed, nullptr, 1, nullptr);
  EXPECT_TRUE(contains(fed, 3.0, 1.0, 0.0));
  EXPECT_FALSE(contains(fed, 0.0, 2.0, 0.0));
}

// A random clock constraint x_i - x_j within the grid.
dbm::diffconstraint_t randomConstraint(std::mt19937 &random) {
  std::uniform_int_distribution<std::uint32_t> clock(0, StepKit::kDim - 1);
  std::uint32_t i = clock(random);
  std::uint32_t j = clock(random);
  // A constraint needs two different clocks, so j is drawn again until it differs. Index 0 is the
  // reference clock, which makes x_i - x_0 an upper bound and x_0 - x_j a lower one.
  while (j == i) {
    j = clock(random);
  }
  const std::int32_t c = std::uniform_int_distribution<std::int32_t>(-4, 5)(random);
  return {i, j, dbm::makeRaw(c, std::bernoulli_distribution(0.5)(random))};
}

bool holds(const std::vector<dbm::diffconstraint_t> &constraints, const double *v) {
  for (const dbm::diffconstraint_t &c : constraints) {
    const double d = v[c.i] - v[c.j];
    const double bound = dbm::boundOf(c.value);
    // The raw bound holds both the number and whether it is weak. A difference equal to the bound
    // passes only when weak: 3 meets <= 3 but fails < 3. Halves and small integers are exact
    // doubles, so no tolerance is needed.
    if (dbm::isWeak(c.value) ? d > bound : d >= bound) {
      return false;
    }
  }
  return true;
}

TEST(StepBack, ResultIsExactlyThePredecessorsOnAGrid) {
  const unsigned seed = karvel::test::seed(0x9e3779b9u);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int trial = 0; trial < 40; ++trial) {
    StepKit kit;
    std::vector<dbm::diffconstraint_t> invariant, guardP, guardQ, target;
    // Updates as (clock, value) or (clock, -other), applied in order.
    std::vector<std::pair<std::int32_t, std::int32_t>> updates;
    auto constraints = [&random](std::vector<dbm::diffconstraint_t> &list, int most) {
      const int n = std::uniform_int_distribution<int>(0, most)(random);
      for (int k = 0; k < n; ++k) {
        list.push_back(randomConstraint(random));
      }
    };
    constraints(invariant, 1);
    constraints(guardP, 2);
    constraints(guardQ, 1);
    constraints(target, 3);
    std::vector<ExpressionRef> pUpdates, qUpdates;
    const int updateCount = std::uniform_int_distribution<int>(0, 4)(random);
    for (int k = 0; k < updateCount; ++k) {
      const auto clock = std::uniform_int_distribution<std::int32_t>(1, 3)(random);
      std::int32_t other = std::uniform_int_distribution<std::int32_t>(1, 3)(random);
      ExpressionRef update;
      if (other != clock && std::bernoulli_distribution(0.4)(random)) {
        update = new AssignClock(static_cast<std::uint32_t>(clock), 0, other);
        // Copies are stored as a negative clock number and assignments as a value from 0 to 3.
        // Clocks to copy start at 1, so the sign alone tells them apart: (2, -3) is y := z, (2, 3)
        // is y := 3.
        updates.emplace_back(clock, -other);
      } else {
        const auto value = std::uniform_int_distribution<std::int32_t>(0, 3)(random);
        update = new AssignClock(static_cast<std::uint32_t>(clock), value);
        updates.emplace_back(clock, value);
      }
      (k % 2 == 0 ? pUpdates : qUpdates).push_back(update);
    }
    kit.a->setInvariant(new ClockGuard(invariant), "inv");
    kit.pEdge->setGuard(model_test::constant(1), new ClockGuard(guardP), "g");
    kit.qEdge->setGuard(model_test::constant(1), new ClockGuard(guardQ), "g");
    kit.pEdge->setUpdate(new Sequence(pUpdates), "u");
    kit.qEdge->setUpdate(new Sequence(qUpdates), "u");
    std::unique_ptr<KitState> state(kit.initialState());

    dbm::fed_t fed = kit.unconstrained();
    fed.addConstraints(target.data(), static_cast<std::uint32_t>(target.size()));
    // stepBack overwrites fed, so the target is kept apart for judging the replayed valuations.
    const dbm::fed_t targetFed = fed;
    Edge *transition[] = {kit.pEdge, kit.qEdge, nullptr};
    kit.system->stepBack(state.get(), transition, fed, nullptr, -1, nullptr);

    // P's updates run before Q's: replay them in that order.
    std::vector<std::pair<std::int32_t, std::int32_t>> ordered;
    // Taking even positions first and odd ones second turns updates 0, 1, 2, 3 into 0, 2, 1, 3,
    // which is P's list followed by Q's.
    for (std::size_t k = 0; k < updates.size(); k += 2) {
      ordered.push_back(updates[k]);
    }
    for (std::size_t k = 1; k < updates.size(); k += 2) {
      ordered.push_back(updates[k]);
    }
    // Each clock runs from 0 to 6 in steps of 0.5. The half steps fall between integer bounds and
    // so tell < from <=, and 6 lies beyond the largest bound, 5.
    for (int gx = 0; gx <= 12; ++gx) {
      for (int gy = 0; gy <= 12; ++gy) {
        for (int gz = 0; gz <= 12; ++gz) {
          const double v[StepKit::kDim] = {0.0, gx / 2.0, gy / 2.0, gz / 2.0};
          double after[StepKit::kDim] = {v[0], v[1], v[2], v[3]};
          for (const auto &[clock, value] : ordered) {
            // A copy reads from after, not v, so it sees the updates that ran before it: x := 2
            // then y := x gives y = 2.
            after[clock] = value >= 0 ? value : after[-value];
          }
          // Invariant and guards are judged on the valuation before the updates, the target on the
          // one after them. A point belongs to the result exactly when it passes both.
          const bool expected = holds(invariant, v) && holds(guardP, v) && holds(guardQ, v) &&
                                targetFed.containsValuation(after, StepKit::kDim);
          ASSERT_EQ(fed.containsValuation(v, StepKit::kDim), expected)
              << "trial " << trial << " at (" << v[1] << ", " << v[2] << ", " << v[3] << ")";
        }
      }
    }
  }
}

} // namespace
