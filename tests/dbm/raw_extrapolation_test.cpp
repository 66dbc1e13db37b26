/*
 * Checks four ways of widening a raw difference-bound matrix by per-clock maximum constants. One
 * table gives all four a common signature, so the tests can loop over them and name the one that
 * fails. The fixed examples compare entries with values worked out by hand, while the randomized
 * test converts each result to a separate model and checks closure and containment there.
 */
#include "dbm/raw_extrapolation.h"

#include <gtest/gtest.h>

#include <vector>

#include "dbm/raw_oracle.h"

namespace dbm {
namespace {

using Matrix = std::vector<rawbound_t>;
using Bounds = std::vector<std::int32_t>;
constexpr rawbound_t U = RAW_UNBOUNDED;
constexpr std::int32_t NONE = BOUND_MINUS_INFINITY;

// Raw form is twice the constant, plus one for a weak bound: le(4) is 9 and lt(2) is 4.
rawbound_t le(std::int32_t c) { return makeRaw(c, true); }
rawbound_t lt(std::int32_t c) { return makeRaw(c, false); }

Matrix zoneOf(std::uint32_t n, std::vector<diffconstraint_t> constraints) {
  Matrix m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  EXPECT_TRUE(constrainMany(m.data(), n, constraints.data(), constraints.size()));
  return m;
}

/// The four operations, run with one array for both roles or with separate L and U.
struct Operation {
  const char *name;
  void (*run)(rawbound_t *, std::uint32_t, const std::int32_t *, const std::int32_t *);
};
// The first two forms take a single array, so captureless lambdas adapt them and drop the fourth
// argument. The other two entries hold the function addresses themselves, which the property test
// compares against.
const Operation kOperations[] = {
    {"max bounds", [](rawbound_t *m, std::uint32_t n, const std::int32_t *l,
                      const std::int32_t *) { extrapolateMaxBounds(m, n, l); }},
    {"max bounds plus", [](rawbound_t *m, std::uint32_t n, const std::int32_t *l,
                           const std::int32_t *) { extrapolateMaxBoundsPlus(m, n, l); }},
    {"lower/upper", extrapolateLowerUpper},
    {"lower/upper plus", extrapolateLowerUpperPlus},
};

TEST(RawExtrapolation, BoundsWithinTheMaximaChangeNothing) {
  // x1 in [1, 4], x2 - x1 < 2, x2 <= 5: every constant is at most 5.
  const Matrix zone = zoneOf(3, {{0, 1, le(-1)}, {1, 0, le(4)}, {2, 1, lt(2)}, {2, 0, le(5)}});
  const Bounds max = {0, 5, 6};
  for (const Operation &op : kOperations) {
    Matrix m = zone;
    op.run(m.data(), 3, max.data(), max.data());
    EXPECT_EQ(m, zone) << op.name;
  }
}

TEST(RawExtrapolation, LowerBoundAboveTheMaximumIsReopened) {
  // x1 in [5, 7] with M1 = 3: x1 > 3 and no upper bound, in every form.
  const Matrix zone = zoneOf(2, {{0, 1, le(-5)}, {1, 0, le(7)}});
  const Bounds max = {0, 3};
  for (const Operation &op : kOperations) {
    Matrix m = zone;
    op.run(m.data(), 2, max.data(), max.data());
    EXPECT_EQ(m, (Matrix{1, lt(-3), U, 1})) << op.name;
  }
}

TEST(RawExtrapolation, UnusedClockEndsFree) {
  const Matrix zone = zoneOf(3, {{0, 1, le(-2)}, {1, 0, le(6)}, {2, 1, le(1)}, {0, 2, lt(-1)}});
  const Bounds max = {0, NONE, 10};
  for (const Operation &op : {kOperations[0], kOperations[2]}) {
    Matrix m = zone;
    op.run(m.data(), 3, max.data(), max.data());
    for (std::uint32_t j = 0; j < 3; ++j) {
      if (j != 1) {
        EXPECT_EQ(m[3 + j], U) << op.name << " row of x1, column " << j;
      }
    }
    EXPECT_EQ(m[1], RAW_WEAK_ZERO) << op.name;
    // With only x1 >= 0 known, x2 - x1 can be bounded no better than x2 itself. The input has x2
    // <= 7 from x1 <= 6 and x2 - x1 <= 1, so the old difference bound of 1 must give way.
    EXPECT_EQ(m[2 * 3 + 1], m[2 * 3 + 0]) << op.name << " column of x1 equals column 0";
    EXPECT_TRUE(isValidMatrix(m.data(), 3)) << op.name;
  }
}

TEST(RawExtrapolationProperty, ResultIsClosedAndContainsItsInput) {
  const std::uint64_t seed = oracle::testSeed(0x2b1d0201);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  oracle::Generator g(seed);
  for (int round = 0; round < 1500; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(1, 8));
    const oracle::Point base = g.basePoint(n);
    const oracle::Zone zone = g.closedZone(n, base);
    Bounds lower(n, 0), upper(n, 0);
    for (std::uint32_t i = 1; i < n; ++i) {
      // One draw decides for both arrays, so a clock is NONE in lower and upper together.
      const bool unused = g.coin(15);
      lower[i] = unused ? NONE : static_cast<std::int32_t>(g.uniform(0, 45));
      upper[i] = unused ? NONE : static_cast<std::int32_t>(g.uniform(0, 45));
    }
    for (const Operation &op : kOperations) {
      const bool single = op.run != extrapolateLowerUpper && op.run != extrapolateLowerUpperPlus;
      Matrix m = oracle::toRaw(zone);
      op.run(m.data(), n, lower.data(), single ? lower.data() : upper.data());
      // close() works in place on this converted copy, so m keeps the raw result for the
      // comparison below. Closing a closed matrix changes nothing, hence a difference means the
      // operation left a bound loose.
      oracle::Zone result = oracle::fromRaw(m.data(), n);
      ASSERT_TRUE(oracle::close(result)) << op.name << " emptied the zone, round " << round;
      ASSERT_EQ(oracle::toRaw(result), m) << op.name << " not closed, round " << round;
      ASSERT_TRUE(oracle::includes(result, zone)) << op.name << " lost points, round " << round;
      // Row 0 holds 0 - xi, so an entry above weak zero would admit negative values of xi.
      for (std::uint32_t i = 0; i < n; ++i)
        ASSERT_LE(m[i], RAW_WEAK_ZERO) << op.name << " negative clock, round " << round;
    }
  }
}

} // namespace
} // namespace dbm
