// Concrete valuations against zones and federations: membership, delays, the choice of a
// valuation and constraint text.

#include "dbm/valuation.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbm/clock_accessor.h"
#include "dbm/federation.h"
#include "dbm/raw.h"
#include "dbm/zone_test_util.h"

namespace dbm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

/// Names clocks x, y, z.
class Names : public ClockAccessor {
public:
  std::string getClockName(std::uint32_t clock) const override {
    return std::string(1, "?xyz"[clock < 4 ? clock : 0]);
  }
};

zone_t zoneOf(std::uint32_t n, std::initializer_list<diffconstraint_t> constraints) {
  std::vector<rawbound_t> m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  for (const diffconstraint_t &c : constraints)
    EXPECT_TRUE(constrainOne(m.data(), n, c.i, c.j, c.value));
  zone_t z(n);
  z.assignMatrix(m.data(), n);
  return z;
}
/// x1 in (lo, hi) with the given strictness; hi < 0: no upper bound.
zone_t interval(std::int32_t lo, bool loWeak, std::int32_t hi, bool hiWeak) {
  if (hi < 0)
    return zoneOf(2, {{0, 1, makeRaw(-lo, loWeak)}});
  return zoneOf(2, {{0, 1, makeRaw(-lo, loWeak)}, {1, 0, makeRaw(hi, hiWeak)}});
}

TEST(ZoneValuation, Membership) {
  const zone_t z = interval(1, true, 3, false);
  const double in[] = {0, 2.5}, out[] = {0, 3};
  EXPECT_TRUE(containsValuation(z, in));
  EXPECT_FALSE(containsValuation(z, out));
  EXPECT_FALSE(containsValuation(z, in, 3)) << "wrong length";
  const std::int32_t inInt[] = {0, 1}, outInt[] = {0, 3};
  EXPECT_TRUE(containsIntValuation(z, inInt));
  EXPECT_FALSE(containsIntValuation(z, outInt));
  EXPECT_FALSE(containsValuation(zone_t(2), in));
}

TEST(ZoneValuation, MinDelayToEnter) {
  const double v[] = {0, 0.5};
  double delay, exact;
  bool strict;
  ASSERT_TRUE(minDelayToEnter(interval(2, true, -1, false), v, 2, &delay, &exact, &strict));
  EXPECT_DOUBLE_EQ(delay, 1.5);
  EXPECT_DOUBLE_EQ(exact, 1.5);
  EXPECT_FALSE(strict);

  ASSERT_TRUE(minDelayToEnter(interval(2, false, -1, false), v, 2, &delay, &exact, &strict));
  EXPECT_GT(delay, 1.5);
  EXPECT_LT(delay, 1.5 + 1e-4);
  EXPECT_DOUBLE_EQ(exact, 1.5);
  EXPECT_TRUE(strict);

  ASSERT_TRUE(minDelayToEnter(interval(0, true, 1, true), v, 2, &delay, &exact, &strict));
  EXPECT_EQ(delay, 0);

  EXPECT_FALSE(minDelayToEnter(interval(0, true, 0, true), v, 2, &delay, &exact, &strict));
  EXPECT_EQ(delay, kInf);
  EXPECT_FALSE(minDelayToEnter(zone_t(2), v, 2, &delay));
  EXPECT_EQ(delay, kInf);

  // A stopped clock never reaches its lower bound.
  const std::uint32_t stopped[] = {0b10};
  EXPECT_FALSE(
      minDelayToEnter(interval(2, true, -1, false), v, 2, &delay, nullptr, nullptr, stopped));
}

TEST(ZoneValuation, MaxDelayToStay) {
  double delay, exact;
  bool strict;
  const double low[] = {0, 1}, high[] = {0, 4};
  ASSERT_TRUE(maxDelayToStay(interval(0, true, 3, true), low, 2, &delay, &exact, &strict));
  EXPECT_DOUBLE_EQ(delay, 2);
  EXPECT_FALSE(strict);
  ASSERT_TRUE(maxDelayToStay(interval(0, true, 3, false), low, 2, &delay, &exact, &strict));
  EXPECT_LT(delay, 2);
  EXPECT_DOUBLE_EQ(exact, 2);
  EXPECT_TRUE(strict);
  EXPECT_FALSE(maxDelayToStay(interval(0, true, 3, true), high, 2, &delay));
  ASSERT_TRUE(maxDelayToStay(interval(0, true, -1, false), high, 2, &delay));
  EXPECT_EQ(delay, kInf);
}

TEST(ZoneValuation, MaxPastDelay) {
  double v[] = {0, 4}, delay;
  ASSERT_TRUE(maxPastDelay(interval(2, true, 5, true), v, 2, &delay, 10));
  EXPECT_DOUBLE_EQ(delay, 2);
  EXPECT_EQ(v[0], 0) << "restored";
  ASSERT_TRUE(maxPastDelay(interval(2, true, 5, true), v, 2, &delay, 1));
  EXPECT_DOUBLE_EQ(delay, 1);
  double atBound[] = {0, 2};
  EXPECT_FALSE(maxPastDelay(interval(2, true, 5, true), atBound, 2, &delay, 10));
}

TEST(ZoneValuation, PickPrefersIntegers) {
  struct Case {
    zone_t zone;
    double expected;
  };
  const Case cases[] = {
      {interval(1, false, 2, false), 1.5}, {interval(1, true, 2, false), 1},
      {interval(1, false, 2, true), 2},    {interval(0, true, -1, false), 0},
      {interval(3, false, -1, false), 4},
  };
  for (const Case &c : cases) {
    double v[2] = {9, 9};
    pickValuation(c.zone, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], c.expected);
  }
}

TEST(ZoneValuation, PickAroundGivenClocks) {
  // |x - y| <= 1 with y given as 3: x is chosen in [2, 4].
  const zone_t z = zoneOf(3, {{1, 2, makeRaw(1, true)}, {2, 1, makeRaw(1, true)}});
  double v[3] = {0, 0, 3};
  bool free[3] = {false, true, false};
  pickValuation(z, v, free);
  EXPECT_EQ(v[1], 2);
  EXPECT_FALSE(free[1]) << "the chosen clock is marked";

  // y given outside the zone: no valuation.
  const zone_t low = zoneOf(3, {{2, 0, makeRaw(1, true)}});
  double w[3] = {0, 0, 5};
  bool freeX[3] = {false, true, false};
  EXPECT_THROW(pickValuation(low, w, freeX), std::out_of_range);
}

TEST(ZoneValuation, PickFailures) {
  double v[2];
  try {
    pickValuation(zone_t(2), v);
    FAIL();
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
  }
  try {
    fed_t(2).pickValuation(v);
    FAIL();
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "No clock valuation for empty federations");
  }
}

TEST(ZoneValuation, PickedValuationsLieInTheZone) {
  for (std::uint32_t n : {2u, 3u, 4u, 6u}) {
    std::mt19937 rng(9009 + n);
    for (int it = 0; it < 200; ++it) {
      const std::vector<rawbound_t> m = testing::randomClosedMatrix(rng, n, 6);
      zone_t z(n);
      z.assignMatrix(m.data(), n);
      std::vector<double> v(n);
      ASSERT_NO_THROW(pickValuation(z, v.data())) << "seed " << 9009 + n << " iteration " << it;
      EXPECT_TRUE(containsValuation(z, v.data()));
    }
  }
}

TEST(ZoneText, Constraints) {
  const Names names;
  struct Case {
    zone_t zone;
    bool full;
    const char *text;
  };
  const Case cases[] = {
      {zone_t(2), false, "false"},
      {interval(0, true, -1, false), false, "true"},
      {interval(0, true, -1, false), true, "(0<=x)"},
      {interval(1, true, 3, false), false, "(1<=x && x<3)"},
      {interval(3, true, 3, true), false, "(x==3)"},
      {zoneOf(3, {{1, 2, makeRaw(0, true)}, {2, 1, makeRaw(0, true)}}), false, "(x==y)"},
      {zoneOf(3, {{1, 2, makeRaw(0, false)}}), false, "(x<y)"},
      {zoneOf(3, {{1, 2, makeRaw(2, true)}}), false, "(x-y<=2)"},
      // x >= 2 follows from y >= 0 here, but the minimal graph keeps it on x.
      {zoneOf(3, {{1, 2, makeRaw(2, true)}, {2, 1, makeRaw(-2, true)}}), false, "(2<=x && x-y==2)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(toConstraintString(c.zone, names, c.full), c.text);
}

TEST(FedValuation, DelayWindowPassesFromMemberToMember) {
  auto fedOf = [](std::initializer_list<zone_t> zones) {
    fed_t f(2);
    for (const zone_t &z : zones)
      f.unionWithZone(z);
    return f;
  };
  const double v[] = {0, 0};
  double min, max;
  ASSERT_TRUE(fedOf({interval(1, true, 2, true), interval(2, true, 4, true)})
                  .delayWindow(v, 2, &min, &max));
  EXPECT_DOUBLE_EQ(min, 1);
  EXPECT_DOUBLE_EQ(max, 4);

  ASSERT_TRUE(fedOf({interval(1, true, 2, true), interval(3, true, 4, true)})
                  .delayWindow(v, 2, &min, &max));
  EXPECT_DOUBLE_EQ(min, 1);
  EXPECT_DOUBLE_EQ(max, 2);

  double exactMin, exactMax;
  bool strictMin, strictMax;
  ASSERT_TRUE(fedOf({interval(1, true, 2, true), interval(2, true, 4, true)})
                  .delayWindow(v, 2, &min, &max, &exactMin, &strictMin, &exactMax, &strictMax));
  EXPECT_EQ(exactMin, 1);
  EXPECT_FALSE(strictMin);
  EXPECT_EQ(exactMax, 4);
  EXPECT_FALSE(strictMax);
  ASSERT_TRUE(fedOf({interval(1, false, 2, true), interval(2, true, 4, false)})
                  .delayWindow(v, 2, &min, &max, &exactMin, &strictMin, &exactMax, &strictMax));
  EXPECT_EQ(exactMin, 1);
  EXPECT_TRUE(strictMin);
  EXPECT_EQ(exactMax, 4);
  EXPECT_TRUE(strictMax);
  EXPECT_LT(max, 4);
  ASSERT_TRUE(fedOf({interval(1, true, 2, true), interval(2, true, -1, false)})
                  .delayWindow(v, 2, &min, &max, &exactMin, &strictMin, &exactMax, &strictMax));
  EXPECT_EQ(max, kInf);
  EXPECT_EQ(exactMax, kInf);

  EXPECT_FALSE(fed_t(2).delayWindow(v, 2, &min, &max));
  EXPECT_EQ(max, 0);
}

TEST(FedValuation, MembershipDelaysAndText) {
  fed_t f(interval(1, true, 2, true));
  f.unionWithZone(interval(5, false, 6, true));
  const double inSecond[] = {0, 5.5}, outside[] = {0, 3};
  EXPECT_TRUE(f.containsValuation(inSecond, 2));
  EXPECT_FALSE(f.containsValuation(outside, 2));
  const std::int32_t intIn[] = {0, 6};
  EXPECT_TRUE(f.containsIntValuation(intIn, 2));

  double delay, exact;
  bool strict;
  ASSERT_TRUE(f.minDelayToEnter(outside, 2, &delay, &exact, &strict));
  EXPECT_GT(delay, 2);
  EXPECT_DOUBLE_EQ(exact, 2);
  EXPECT_TRUE(strict);

  double back[] = {0, 5.5};
  ASSERT_TRUE(fed_t(interval(5, false, 6, true)).maxPastDelay(back, 2, &delay, 10));
  EXPECT_LT(delay, 0.5);
  EXPECT_GT(delay, 0.49);

  double v[2];
  f.pickValuation(v);
  EXPECT_EQ(v[1], 6) << "the first member is the last one added";

  const Names names;
  EXPECT_EQ(f.toConstraintString(names), "(5<x && x<=6) || (1<=x && x<=2)");
  EXPECT_EQ(fed_t(2).toConstraintString(names), "false");
  EXPECT_EQ(fed_t(interval(1, true, 1, true)).maxPastChain(inSecond, 2), 0);
}

} // namespace
} // namespace dbm
