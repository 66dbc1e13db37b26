// The remainder of a federation once the past of a target is taken away, where clocks may stand
// still: exact over polyhedra, widened to zones only when read, never smaller than the truth.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "model/polyhedral_remainder.h"
#include "test_seed.h"

namespace {

using dbm::makeRaw;

/// Clocks: 0 the reference, 1 x, 2 y, 3 s.
dbm::fed_t zoneOf(std::initializer_list<dbm::diffconstraint_t> constraints) {
  dbm::fed_t fed(4);
  fed.makeUnconstrained();
  std::vector<dbm::diffconstraint_t> list(constraints);
  fed.addConstraints(list.data(), static_cast<std::uint32_t>(list.size()));
  return fed;
}

bool holds(const dbm::fed_t &fed, double x, double y, double s) {
  const double v[] = {0, x, y, s};
  return fed.containsValuation(v, 4);
}

/// The state minus the past of the target, widened; `exact` as the remainder tells it.
dbm::fed_t widenedRemainder(const dbm::fed_t &state, const dbm::fed_t &target,
                            const std::uint32_t *stopped, bool &exact) {
  PolyhedralRemainder remainder;
  remainder.reset(state);
  EXPECT_TRUE(remainder.removePast(target, stopped));
  EXPECT_FALSE(remainder.isEmpty());
  return remainder.widened(&exact);
}

const std::uint32_t kStopS[2] = {1U << 3, 1U << 3};

// In y <= x <= y + 2, 1 <= s <= 3, x <= s, y <= 2 with s standing still, the edge x == s within
// y <= 2 is reached from s - x + y <= 2 only: the rest is no zone, and the widened remainder
// holds it whole.
TEST(PolyhedralRemainder, StoppedClockPastIsNoZone) {
  const dbm::fed_t state = zoneOf({{2, 1, makeRaw(0, true)},
                                   {1, 2, makeRaw(2, true)},
                                   {0, 3, makeRaw(-1, true)},
                                   {3, 0, makeRaw(3, true)},
                                   {1, 3, makeRaw(0, true)},
                                   {2, 0, makeRaw(2, true)}});
  const dbm::fed_t edge = zoneOf({{1, 3, makeRaw(0, true)},
                                  {3, 1, makeRaw(0, true)},
                                  {2, 0, makeRaw(2, true)},
                                  {1, 3, makeRaw(0, true)}});
  bool exact = true;
  const dbm::fed_t widened = widenedRemainder(state, edge, kStopS, exact);
  EXPECT_FALSE(exact);
  struct Point {
    double x, y, s;
    bool stuck;
  };
  const Point points[] = {{1, 1, 3, true},     {0, 0, 3, true},  {2, 2, 3, true},
                          {1.5, 1, 2.6, true}, {1, 0, 1, false}, {1, 1, 2, false}};
  for (const Point &p : points) {
    EXPECT_EQ(holds(widened, p.x, p.y, p.s), p.stuck) << p.x << " " << p.y << " " << p.s;
  }
  // The widening stays inside the state.
  dbm::fed_t outside = widened;
  outside.subtract(state);
  EXPECT_TRUE(outside.isEmpty());
}

// With every clock running the past of a zone is a zone: the remainder is the plain difference,
// and exact.
TEST(PolyhedralRemainder, RunningClocksGiveTheZoneDifference) {
  const dbm::fed_t state = zoneOf({{1, 0, makeRaw(5, true)}, {2, 0, makeRaw(5, true)}});
  const dbm::fed_t target = zoneOf({{0, 1, makeRaw(-3, true)}, {2, 0, makeRaw(4, true)}});
  bool exact = false;
  const dbm::fed_t widened = widenedRemainder(state, target, nullptr, exact);
  EXPECT_TRUE(exact);
  dbm::fed_t expected = state;
  dbm::fed_t past = target;
  past.past();
  expected.subtract(past);
  dbm::fed_t more = widened;
  more.subtract(expected);
  dbm::fed_t less = expected;
  less.subtract(widened);
  EXPECT_TRUE(more.isEmpty() && less.isEmpty());

  // A target whose past covers the state leaves nothing.
  PolyhedralRemainder remainder;
  remainder.reset(state);
  EXPECT_FALSE(remainder.removePast(zoneOf({{0, 1, makeRaw(-5, true)}, {0, 2, makeRaw(-5, true)}}),
                                    nullptr));
  EXPECT_TRUE(remainder.isEmpty());
}

// With every clock stopped time passing changes nothing: only the target itself is taken away.
TEST(PolyhedralRemainder, EveryClockStoppedTakesTheTargetOnly) {
  const std::uint32_t all[2] = {0xE, 0xE};
  const dbm::fed_t state = zoneOf({{1, 0, makeRaw(4, true)}, {2, 0, makeRaw(4, true)}});
  const dbm::fed_t target = zoneOf({{0, 1, makeRaw(-2, true)}});
  bool exact = false;
  const dbm::fed_t widened = widenedRemainder(state, target, all, exact);
  EXPECT_TRUE(exact);
  EXPECT_TRUE(holds(widened, 1.5, 3, 0));
  EXPECT_FALSE(holds(widened, 2, 0, 0));
  EXPECT_FALSE(holds(widened, 3, 4, 0));
}

// Where the past of a target with some clocks standing still is told to be a zone, the zone
// difference is exactly what the polyhedra leave: seeded random targets and stopped sets over
// three clocks, against the remainder worked out over polyhedra.
TEST(PolyhedralRemainder, PastsToldExactAreTheZonesThePolyhedraLeave) {
  const std::uint32_t seed = karvel::test::seed(9403);
  std::mt19937 random(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const dbm::fed_t state =
      zoneOf({{1, 0, makeRaw(8, true)}, {2, 0, makeRaw(8, true)}, {3, 0, makeRaw(8, true)}});
  int exactPasts = 0;
  int otherPasts = 0;
  // Fewer rounds under the address sanitizer, which makes the polyhedra slow.
  constexpr int kRounds = karvel::test::plainOrSanitized(3000, 600);
  for (int round = 0; round < kRounds && !testing::Test::HasFailure(); ++round) {
    const std::uint32_t stoppedBits = static_cast<std::uint32_t>(pick(1, 6)) << 1;
    const std::uint32_t stopped[1] = {stoppedBits};
    std::vector<dbm::diffconstraint_t> constraints;
    std::string text;
    for (int c = pick(1, 5); c > 0; --c) {
      const auto i = static_cast<std::uint32_t>(pick(0, 3));
      const auto j = static_cast<std::uint32_t>((i + pick(1, 3)) % 4);
      const int bound = pick(-4, 6);
      const bool weak = pick(0, 2) != 0;
      constraints.push_back({i, j, makeRaw(bound, weak)});
      text += " x" + std::to_string(i) + "-x" + std::to_string(j) + (weak ? "<=" : "<") +
              std::to_string(bound);
    }
    dbm::fed_t target(4);
    target.makeUnconstrained();
    target.addConstraints(constraints.data(), static_cast<std::uint32_t>(constraints.size()));
    target.intersectWith(state);
    if (target.isEmpty()) {
      continue;
    }
    dbm::fed_t past = target;
    if (!past.pastWithStoppedIfExact(stopped)) {
      ++otherPasts;
      continue;
    }
    ++exactPasts;
    dbm::fed_t expected = state;
    expected.subtract(past);
    PolyhedralRemainder remainder;
    remainder.reset(state);
    remainder.removePast(target, stopped);
    bool exact = false;
    const dbm::fed_t widened = remainder.widened(&exact);
    dbm::fed_t more = widened;
    more.subtract(expected);
    dbm::fed_t less = expected;
    less.subtract(widened);
    EXPECT_TRUE(more.isEmpty() && less.isEmpty())
        << "seed " << seed << " round " << round << ", stopped " << stoppedBits << ":" << text;
  }
  // Not vacuous: both kinds of past are met often.
  EXPECT_GT(exactPasts, kRounds / 10) << "seed " << seed;
  EXPECT_GT(otherPasts, kRounds / 30) << "seed " << seed;
}

} // namespace
