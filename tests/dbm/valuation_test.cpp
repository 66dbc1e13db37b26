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
#include "dbm/line_window.h"
#include "dbm/raw.h"
#include "dbm/zone_test_util.h"

namespace dbm {
namespace {

// Expected value of every delay that has no finite limit. Infinity compares equal to itself, so
// plain EXPECT_EQ works on it.
constexpr double kInf = std::numeric_limits<double>::infinity();

/// Names clocks x, y, z.
class Names : public ClockAccessor {
public:
  // Clock 0, the reference, and any index above 3 map to '?', so a stray index shows up in the
  // expected text instead of reading past the literal.
  std::string getClockName(std::uint32_t clock) const override {
    return std::string(1, "?xyz"[clock < 4 ? clock : 0]);
  }
};

// Builds an n-clock zone from constraints of the form x_i - x_j bounded by value. The matrix must
// start unconstrained, since each constraint can only tighten it. EXPECT_TRUE is used because
// ASSERT cannot appear in a function that returns a value.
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
  // Only a negative hi means unbounded, and hiWeak is then ignored. hi = 0 is a real bound:
  // interval(0, true, 0, true) is the single point x = 0.
  if (hi < 0)
    return zoneOf(2, {{0, 1, makeRaw(-lo, loWeak)}});
  // A lower bound is written as a difference from the reference clock: x >= 1 becomes 0 - x <= -1,
  // hence the negated lo. interval(1, true, 3, false) is therefore 1 <= x < 3.
  return zoneOf(2, {{0, 1, makeRaw(-lo, loWeak)}, {1, 0, makeRaw(hi, hiWeak)}});
}

TEST(ZoneValuation, Membership) {
  const zone_t z = interval(1, true, 3, false);
  // 3 sits exactly on the strict upper bound of [1, 3), so it must be rejected.
  const double in[] = {0, 2.5}, out[] = {0, 3};
  EXPECT_TRUE(containsValuation(z, in));
  EXPECT_FALSE(containsValuation(z, out));
  // A length other than the zone's dimension gives false, even though the values themselves lie
  // inside.
  EXPECT_FALSE(containsValuation(z, in, 3)) << "wrong length";
  const std::int32_t inInt[] = {0, 1}, outInt[] = {0, 3};
  EXPECT_TRUE(containsIntValuation(z, inInt));
  EXPECT_FALSE(containsIntValuation(z, outInt));
  // zone_t(2) without further constraints is the empty zone, which holds no valuation.
  EXPECT_FALSE(containsValuation(zone_t(2), in));
}

TEST(ZoneValuation, MinDelayToEnter) {
  const double v[] = {0, 0.5};
  double delay, exact;
  bool strict;
  // From x = 0.5 the weak bound x >= 2 is reached after exactly 2 - 0.5 = 1.5, so the usable delay
  // and the exact one agree.
  ASSERT_TRUE(minDelayToEnter(interval(2, true, -1, false), v, 2, &delay, &exact, &strict));
  EXPECT_DOUBLE_EQ(delay, 1.5);
  EXPECT_DOUBLE_EQ(exact, 1.5);
  EXPECT_FALSE(strict);

  // With x > 2 the delay 1.5 itself does not enter. The returned delay is slightly larger and can
  // be used directly, while exact keeps the limit 1.5 and strict tells that the limit is excluded.
  ASSERT_TRUE(minDelayToEnter(interval(2, false, -1, false), v, 2, &delay, &exact, &strict));
  EXPECT_GT(delay, 1.5);
  EXPECT_LT(delay, 1.5 + 1e-4);
  EXPECT_DOUBLE_EQ(exact, 1.5);
  EXPECT_TRUE(strict);

  // The valuation is already inside [0, 1], so no delay is needed.
  ASSERT_TRUE(minDelayToEnter(interval(0, true, 1, true), v, 2, &delay, &exact, &strict));
  EXPECT_EQ(delay, 0);

  // x = 0.5 has already passed the point zone x = 0 and delays only increase it. The call fails
  // and still writes infinity to delay; the empty zone below behaves the same way.
  EXPECT_FALSE(minDelayToEnter(interval(0, true, 0, true), v, 2, &delay, &exact, &strict));
  EXPECT_EQ(delay, kInf);
  EXPECT_FALSE(minDelayToEnter(zone_t(2), v, 2, &delay));
  EXPECT_EQ(delay, kInf);

  // A stopped clock never reaches its lower bound.
  const std::uint32_t stopped[] = {0b10};
  // Bit i of the mask stops clock i, so 0b10 stops x and it stays at 0.5. Null is accepted for the
  // exact and strict results.
  EXPECT_FALSE(
      minDelayToEnter(interval(2, true, -1, false), v, 2, &delay, nullptr, nullptr, stopped));
}

TEST(ZoneValuation, MaxDelayToStay) {
  double delay, exact;
  bool strict;
  const double low[] = {0, 1}, high[] = {0, 4};
  // From x = 1 the bound x <= 3 leaves a delay of 2, with the end included.
  ASSERT_TRUE(maxDelayToStay(interval(0, true, 3, true), low, 2, &delay, &exact, &strict));
  EXPECT_DOUBLE_EQ(delay, 2);
  EXPECT_FALSE(strict);
  // Under x < 3 the returned delay must stay below 2 so that the valuation is still inside after
  // it; exact reports the excluded limit 2.
  ASSERT_TRUE(maxDelayToStay(interval(0, true, 3, false), low, 2, &delay, &exact, &strict));
  EXPECT_LT(delay, 2);
  EXPECT_DOUBLE_EQ(exact, 2);
  EXPECT_TRUE(strict);
  // x = 4 is outside [0, 3] from the start, which is a failure and not a delay of 0.
  EXPECT_FALSE(maxDelayToStay(interval(0, true, 3, true), high, 2, &delay));
  ASSERT_TRUE(maxDelayToStay(interval(0, true, -1, false), high, 2, &delay));
  EXPECT_EQ(delay, kInf);
}

TEST(ZoneValuation, MaxPastDelay) {
  double v[] = {0, 4}, delay;
  // Going back from x = 4 to the lower bound 2 gives 2, well under the cap of 10. The array is
  // passed non-const, so the reference entry is checked afterwards.
  ASSERT_TRUE(maxPastDelay(interval(2, true, 5, true), v, 2, &delay, 10));
  EXPECT_DOUBLE_EQ(delay, 2);
  EXPECT_EQ(v[0], 0) << "restored";
  // The cap wins when it is smaller than the distance to the bound: min(2, 1) = 1.
  ASSERT_TRUE(maxPastDelay(interval(2, true, 5, true), v, 2, &delay, 1));
  EXPECT_DOUBLE_EQ(delay, 1);
  double atBound[] = {0, 2};
  // At x = 2 the weak lower bound is already reached, so no step back is possible and the result
  // is false.
  EXPECT_FALSE(maxPastDelay(interval(2, true, 5, true), atBound, 2, &delay, 10));
}

TEST(ZoneValuation, PickPrefersIntegers) {
  struct Case {
    zone_t zone;
    double expected;
  };
  // An integer is chosen whenever the interval has one, and the smallest one in these cases: (1,
  // 2] gives 2 and (3, inf) gives 4. Only (1, 2) has none, so its midpoint 1.5 is expected.
  const Case cases[] = {
      {interval(1, false, 2, false), 1.5}, {interval(1, true, 2, false), 1},
      {interval(1, false, 2, true), 2},    {interval(0, true, -1, false), 0},
      {interval(3, false, -1, false), 4},
  };
  for (const Case &c : cases) {
    // Start from 9 in both entries so that the test sees the reference clock being set to 0, not
    // merely left alone.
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
  // true marks a clock still to be chosen, false one whose value in v is given and must be kept.
  // Here only x is open.
  bool free[3] = {false, true, false};
  pickValuation(z, v, free);
  // The lowest integer of [2, 4] is taken.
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
  // A try block rather than EXPECT_THROW, because the message text is checked as well. FAIL is
  // reached only if nothing was thrown.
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
    // Each dimension has its own fixed seed, so a failure can be repeated from the printed seed
    // and iteration.
    std::mt19937 rng(9009 + n);
    for (int it = 0; it < 200; ++it) {
      const std::vector<rawbound_t> m = testing::randomClosedMatrix(rng, n, 6);
      zone_t z(n);
      z.assignMatrix(m.data(), n);
      std::vector<double> v(n);
      // ASSERT stops here on a throw, since the membership check below would otherwise look at a
      // valuation that was never completed.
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
  // Equal opposite weak bounds print as one equality, and a comparison with zero difference prints
  // as x<y rather than x-y<0. The full flag adds the implied 0<=x, which is otherwise dropped so
  // that an unconstrained zone prints as "true".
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
    // A federation of dimension 2 starts out empty; the zones are added one by one.
    fed_t f(2);
    for (const zone_t &z : zones)
      f.unionWithZone(z);
    return f;
  };
  const double v[] = {0, 0};
  double min, max;
  // Starting at x = 0 the delay equals the value of x. [1, 2] and [2, 4] share the point 2, so the
  // window runs on from 1 to 4.
  ASSERT_TRUE(fedOf({interval(1, true, 2, true), interval(2, true, 4, true)})
                  .delayWindow(v, 2, &min, &max));
  EXPECT_DOUBLE_EQ(min, 1);
  EXPECT_DOUBLE_EQ(max, 4);

  // Between [1, 2] and [3, 4] there is a gap, and the window ends at 2 although a later member
  // could be entered again.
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
  // The outer ends are strict here: x > 1 and x < 4. The exact values stay 1 and 4, while max is
  // pulled below 4 to remain usable as a delay.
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

  // An empty federation has no window: the result is false and max is set to 0.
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
  // x = 3 is past the first interval, so only (5, 6] is still ahead. The limit is 5 - 3 = 2,
  // excluded because the bound is strict.
  ASSERT_TRUE(f.minDelayToEnter(outside, 2, &delay, &exact, &strict));
  EXPECT_GT(delay, 2);
  EXPECT_DOUBLE_EQ(exact, 2);
  EXPECT_TRUE(strict);

  double back[] = {0, 5.5};
  // Going back from 5.5 must stop before the strict bound 5, so the delay lies just under 0.5.
  ASSERT_TRUE(fed_t(interval(5, false, 6, true)).maxPastDelay(back, 2, &delay, 10));
  EXPECT_LT(delay, 0.5);
  EXPECT_GT(delay, 0.49);

  double v[2];
  f.pickValuation(v);
  // (5, 6] has 6 as its only integer; the older member [1, 2] would have given 1.
  EXPECT_EQ(v[1], 6) << "the first member is the last one added";

  const Names names;
  EXPECT_EQ(f.toConstraintString(names), "(5<x && x<=6) || (1<=x && x<=2)");
  EXPECT_EQ(fed_t(2).toConstraintString(names), "false");
  // The valuation 5.5 lies outside the point zone x = 1, and the result is 0.
  EXPECT_EQ(fed_t(interval(1, true, 1, true)).maxPastChain(inSecond, 2), 0);
}

// The window of a zone along the delays from a valuation is decided exactly: a strict bound
// stays strict however far apart the constant and the clock values lie, and however close.
TEST(LineWindow, ExactAtEveryMagnitude) {
  // From 2^52 up to 2^53 neighbouring doubles are exactly 1 apart, so big + 6 and big - 1 are
  // exact but a fractional delay added to such a clock would be rounded away.
  const double big = 4503599627370496.0; // 2^52
  const std::int32_t top = 1073741822;   // the largest clock bound
  // open is the expected return value; the four window ends matter only when it is true.
  struct Case {
    const char *what;
    zone_t zone;
    double x, y;
    bool stoppedY;
    bool open;
    double lower;
    bool lowerStrict;
    double upper;
    bool upperStrict;
  };
  auto lowerBound = [](std::int32_t c, bool weak) {
    return zoneOf(3, {{0, 1, makeRaw(-c, weak)}});
  };
  auto upperBound = [](std::int32_t c, bool weak) { return zoneOf(3, {{1, 0, makeRaw(c, weak)}}); };
  auto difference = [](std::int32_t c, bool weak) {
    return zoneOf(3, {{2, 1, makeRaw(-c, weak)}}); // x - y > c (>= c)
  };
  // Lower ends are the bound minus the clock: 65536 - 1 = 65535. On a strict lower bound the
  // window starts at 0 but excludes 0, while on a strict upper bound no window exists at all. With
  // y stopped at 2^52 - 2 and x = 1, x - y > 5 needs a delay above 5 + 2^52 - 2 - 1 = 2^52 + 2. An
  // infinite upper end counts as strict.
  const Case cases[] = {
      {"x > 65536 from 1", lowerBound(65536, false), 1, 0, false, true, 65535, true, kInf, true},
      {"x >= 65536 from 1", lowerBound(65536, true), 1, 0, false, true, 65535, false, kInf, true},
      {"x > top from 1", lowerBound(top, false), 1, 0, false, true, top - 1.0, true, kInf, true},
      {"x > 16384 a spacing below", lowerBound(16384, false), std::nextafter(16384.0, 0), 0, false,
       true, 16384.0 - std::nextafter(16384.0, 0), true, kInf, true},
      {"x > 3 on it", lowerBound(3, false), 3, 0, false, true, 0, true, kInf, true},
      {"x >= 3 on it", lowerBound(3, true), 3, 0, false, true, 0, false, kInf, true},
      {"x < top a spacing below", upperBound(top, false), std::nextafter(double(top), 0), 0, false,
       true, 0, false, top - std::nextafter(double(top), 0), true},
      {"x <= 3 a spacing above", upperBound(3, true), std::nextafter(3.0, 4), 0, false, false, 0,
       false, 0, false},
      {"x < 3 on it", upperBound(3, false), 3, 0, false, false, 0, false, 0, false},
      {"x <= 3 on it", upperBound(3, true), 3, 0, false, true, 0, false, 0, false},
      // Differences of clocks near 2^52 hold or fail whatever the delay.
      {"x - y > 5, 6 apart at 2^52", difference(5, false), big + 6, big, false, true, 0, false,
       kInf, true},
      {"x - y > 5, 5 apart at 2^52", difference(5, false), big + 4, big - 1, false, false, 0, false,
       0, false},
      {"x - y >= 5, 5 apart at 2^52", difference(5, true), big + 4, big - 1, false, true, 0, false,
       kInf, true},
      // A stopped clock y: x - y moves with the delay.
      {"x - y > 5, y stopped", difference(5, false), 1, big - 2, true, true, big + 2, true, kInf,
       true},
  };
  for (const Case &c : cases) {
    const double v[] = {0, c.x, c.y};
    // 4u is bit 2, the clock y.
    const std::uint32_t stopped[] = {c.stoppedY ? 4u : 0u};
    LineWindow w;
    // A wrong return value ends the test, because the ends in w could not be compared sensibly
    // after it.
    ASSERT_EQ(zoneLineWindow(c.zone, v, 3, stopped, &w), c.open) << c.what;
    if (!c.open)
      continue;
    EXPECT_EQ(w.lower, c.lower) << c.what;
    EXPECT_EQ(w.lowerStrict, c.lowerStrict) << c.what;
    EXPECT_EQ(w.upper, c.upper) << c.what;
    EXPECT_EQ(w.upperStrict, c.upperStrict) << c.what;
  }
}

// Members join where their windows meet: at a point that one of them holds, not across a point
// that both leave out.
TEST(LineWindow, MembersJoinWhereTheyMeet) {
  struct Case {
    std::vector<zone_t> zones;
    double upper;
    bool upperStrict;
  };
  // [1, 2) and (2, 4] both leave out 2, so the window stops there, strictly. Once either member
  // holds 2, it passes through. The third case adds the later interval first, so joining must not
  // depend on the order of members; the last passes through two joints, 2 and 3, to reach 5.
  const Case cases[] = {
      {{interval(1, true, 2, false), interval(2, false, 4, true)}, 2, true},
      {{interval(1, true, 2, true), interval(2, false, 4, true)}, 4, false},
      {{interval(2, false, 4, false), interval(1, true, 2, false)}, 2, true},
      {{interval(1, true, 2, false), interval(2, true, 3, true), interval(3, false, 5, false)},
       5,
       true},
  };
  for (const Case &c : cases) {
    fed_t f(2);
    for (const zone_t &z : c.zones)
      f.unionWithZone(z);
    const double v[] = {0, 0};
    LineWindow w;
    ASSERT_TRUE(fedLineWindow(f, v, 2, nullptr, &w));
    // Each case has a member starting with x >= 1, so the lower end is the same throughout.
    EXPECT_EQ(w.lower, 1);
    EXPECT_FALSE(w.lowerStrict);
    EXPECT_EQ(w.upper, c.upper);
    EXPECT_EQ(w.upperStrict, c.upperStrict);
  }
}

// The band around a line holds every point of the line and keeps the clocks that move together
// within the whole numbers around their difference.
TEST(LineWindow, BandHoldsTheLineAndNoOtherDifference) {
  const double v[] = {0, 0.5, 2.5, 7, 1.25};
  // Clock 4 is stopped at 1.25, while clocks 1 to 3 move together.
  const std::uint32_t stopped[] = {1u << 4};
  std::vector<rawbound_t> m(25);
  lineBand(v, 5, stopped, 1 << 20, m.data());
  zone_t band(5);
  band.assignMatrix(m.data(), 5);
  for (double d : {0.0, 0.25, 3.0, 1e6}) {
    // Walk along the line: the delay is added to the moving clocks only.
    const double w[] = {0, v[1] + d, v[2] + d, v[3] + d, v[4]};
    EXPECT_TRUE(containsValuation(band, w)) << d;
  }
  // The differences along the line are fixed, so changing y - x from 2 to 3 leaves the band
  // whatever the delay.
  const double apart[] = {0, 0.5, 3.5, 7, 1.25};     // y - x from 2 to 3
  // 2.5 is outside the whole numbers 1 and 2 that surround the stopped clock's 1.25.
  const double moved[] = {0, 0.5, 2.5, 7, 2.5};      // the stopped clock elsewhere
  // y - x is still 2, and the third clock minus x is 6.35 instead of 6.5, still between 6 and 7.
  // The stopped clock at 1.5 is still between 1 and 2.
  const double nearby[] = {0, 0.75, 2.75, 7.1, 1.5}; // within every band
  EXPECT_FALSE(containsValuation(band, apart));
  EXPECT_FALSE(containsValuation(band, moved));
  EXPECT_TRUE(containsValuation(band, nearby));
  // y - x = 2 exactly: both of its bounds weak and tight.
  EXPECT_EQ(m[2 * 5 + 1], makeRaw(2, true));
  // Entry i * 5 + j bounds clock i minus clock j, so this one says x - y <= -2 and together with
  // the entry above pins the difference to 2.
  EXPECT_EQ(m[1 * 5 + 2], makeRaw(-2, true));
}

} // namespace
} // namespace dbm
