// Delay operators that avoid bad zones: examples, and seeded properties that compare the
// results with delays sampled along the grid model of fed_oracle.h.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dbm/fed_oracle.h"
#include "dbm/federation.h"
#include "dbm/raw.h"

namespace dbm {
namespace {

using testing::describe;
using testing::gridPoints;
using testing::gridSet;
using testing::inFed;
using testing::randomFed;
using testing::randomZone;

using testing::closed;
using testing::fedOf;
using testing::interval;

// ---- Examples

TEST(FedPastAvoiding, EmptyOrFarBadZoneGivesThePast) {
  const fed_t f = fedOf({closed(3, 4), closed(6, 7)});
  fed_t past = f;
  past.past();

  fed_t withEmpty = f;
  withEmpty.pastAvoiding(zone_t(2));
  EXPECT_EQ(withEmpty.exactRelationTo(past), Equal) << describe(withEmpty);

  fed_t withEmptyFed = f;
  withEmptyFed.pastAvoiding(fed_t(2));
  EXPECT_EQ(withEmptyFed.exactRelationTo(past), Equal);

  fed_t far = f;
  far.pastAvoiding(closed(9, 10));
  EXPECT_EQ(far.exactRelationTo(past), Equal) << describe(far);

  // With an invariant x <= 5: the past within it.
  const zone_t invariant = closed(0, 5);
  fed_t bounded = f;
  bounded.pastAvoiding(zone_t(2), invariant.matrix());
  EXPECT_EQ(bounded.exactRelationTo(fed_t(closed(0, 5))), Equal) << describe(bounded);
}

TEST(FedPastAvoiding, BadZoneInTheWay) {
  // From below 1 the delay into [3, 4] passes [1, 2]; from (2, 4] it does not.
  fed_t f(closed(3, 4));
  f.pastAvoiding(closed(1, 2));
  EXPECT_EQ(f.exactRelationTo(fed_t(interval(2, false, 4, true))), Equal) << describe(f);

  fed_t byMatrix(closed(3, 4));
  byMatrix.pastAvoiding(closed(1, 2).matrix(), 2);
  EXPECT_EQ(byMatrix.exactRelationTo(f), Equal) << describe(byMatrix);

  fed_t same(closed(3, 4));
  same.pastAvoiding(same);
  EXPECT_TRUE(same.isEmpty());
}

TEST(FedPastAvoiding, SubsetTestCheapAnswers) {
  const fed_t good(closed(3, 4)), bad(closed(1, 2));
  EXPECT_TRUE(fed_t(2).isSubsetOfPastAvoiding(good, bad));
  EXPECT_TRUE(fed_t(2).isSubsetOfPastAvoiding(fed_t(2), fed_t(2)));
  EXPECT_FALSE(fed_t(closed(0, 1)).isSubsetOfPastAvoiding(fed_t(2), bad));
  EXPECT_TRUE(fed_t(closed(3, 3)).isSubsetOfPastAvoiding(good, bad));
  EXPECT_FALSE(fed_t(closed(0, 1)).isSubsetOfPastAvoiding(good, bad));
  EXPECT_TRUE(fed_t(closed(0, 1)).isSubsetOfPastAvoiding(good, fed_t(2)));
}

TEST(FedFacets, LowerAndUpper) {
  const fed_t f = fedOf({closed(0, 2), closed(2, 4)});
  const fed_t upper = f.uncoveredUpperFacets();
  EXPECT_EQ(upper.exactRelationTo(fed_t(closed(4, 4))), Equal) << describe(upper);
  const fed_t lower = f.uncoveredLowerFacets();
  EXPECT_EQ(lower.exactRelationTo(fed_t(closed(0, 0))), Equal) << describe(lower);

  const fed_t pastOfFacets = fed_t(closed(1, 3)).pastOfLowerFacets();
  EXPECT_EQ(pastOfFacets.exactRelationTo(fed_t(closed(0, 1))), Equal) << describe(pastOfFacets);
  EXPECT_TRUE(fedOf({closed(1, 3), interval(1, false, 3, true)}).pastOfLowerFacets().isEmpty());
  EXPECT_TRUE(fed_t(2).pastOfLowerFacets().isEmpty());
}

TEST(FedSubtractUnlessInside, SkipsBadZonesBelowAMember) {
  // [0, 6] has its upper bound above that of [1, 2]: nothing is subtracted, then the past.
  fed_t f(closed(0, 6));
  f.subtractUnlessInsideThenPast(closed(1, 2));
  EXPECT_EQ(f.exactRelationTo(fed_t(closed(0, 6))), Equal) << describe(f);
  // [0, 1] lies below [1, 3]: subtracted, then the past of [0, 1).
  fed_t g(closed(0, 1));
  g.subtractUnlessInsideThenPast(fed_t(closed(1, 3)));
  EXPECT_EQ(g.exactRelationTo(fed_t(interval(0, true, 1, false))), Equal) << describe(g);
}

TEST(FedFutureAvoiding, Examples) {
  fed_t f(closed(0, 1));
  ASSERT_TRUE(f.futureAvoiding(fed_t(2)));
  EXPECT_EQ(f.exactRelationTo(fed_t(interval(0, true, -1, false))), Equal);

  fed_t g(closed(0, 1));
  ASSERT_TRUE(g.futureAvoiding(fed_t(closed(3, 5))));
  EXPECT_EQ(g.exactRelationTo(fed_t(closed(0, 3))), Equal) << describe(g);

  fed_t inside(closed(1, 2));
  ASSERT_TRUE(inside.futureAvoiding(fed_t(closed(0, 5))));
  EXPECT_TRUE(inside.isEmpty());
}

// ---- Properties: delays sampled along the grid

/// Delays are sampled every 1/8: crossings of integer bounds from quarter-grid points happen at
/// multiples of 1/4, and membership is constant between two of them.
constexpr double kDelayStep = 0.125;
constexpr double kDelayTop = 2 * testing::kGridTop + 1;

bool inAny(const std::vector<zone_t> &zones, const double *v) {
  for (const zone_t &z : zones)
    if (testing::inZone(z, v))
      return true;
  return false;
}

/// Some delay d leads v into `good` with every valuation on [0, d] outside the bad zones.
bool reachesAvoiding(const fed_t &good, const std::vector<zone_t> &bad,
                     const std::vector<double> &v) {
  std::vector<double> w = v;
  for (double d = 0; d <= kDelayTop; d += kDelayStep) {
    for (std::size_t i = 1; i < v.size(); ++i)
      w[i] = v[i] + d;
    if (inAny(bad, w.data()))
      return false;
    if (inFed(good, w.data()))
      return true;
  }
  return false;
}

struct Dims {
  std::uint32_t n;
  int iterations;
};
constexpr Dims kDims[] = {{2, 150}, {3, 40}, {4, 4}};

template <typename Body> void forDims(std::uint32_t seed, Body body) {
  for (const Dims &d : kDims) {
    std::mt19937 rng(seed + d.n);
    for (int it = 0; it < d.iterations; ++it) {
      SCOPED_TRACE(::testing::Message()
                   << "seed " << seed + d.n << " n " << d.n << " iteration " << it);
      body(rng, d.n);
      if (::testing::Test::HasFailure())
        return;
    }
  }
}

TEST(FedProperty, PastAvoidingKeepsThePointsThatAvoidTheBadZones) {
  forDims(6006, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t good = randomFed(rng, n, 3, 1);
    const fed_t bad = randomFed(rng, n, 2, 1);
    const std::vector<zone_t> badZones = bad.members();
    fed_t result = good;
    result.pastAvoiding(bad);
    for (const auto &v : gridPoints(n)) {
      const bool expected = reachesAvoiding(good, badZones, v);
      ASSERT_EQ(inFed(result, v.data()), expected)
          << "at x1=" << v[1] << "\ngood " << describe(good) << "\nbad " << describe(bad)
          << "\nresult " << describe(result);
    }
    if (!badZones.empty()) {
      fed_t one = good;
      one.pastAvoiding(badZones.front());
      const std::vector<zone_t> first{badZones.front()};
      for (const auto &v : gridPoints(n))
        ASSERT_EQ(inFed(one, v.data()), reachesAvoiding(good, first, v));
    }
    // The inclusion test never claims more than the set it stands for.
    const fed_t candidate = randomFed(rng, n, 2);
    if (candidate.isSubsetOfPastAvoiding(good, bad)) {
      for (const auto &v : gridPoints(n))
        if (inFed(candidate, v.data())) {
          ASSERT_TRUE(reachesAvoiding(good, badZones, v))
              << describe(candidate) << describe(good) << describe(bad);
        }
    }
  });
}

TEST(FedProperty, PastAvoidingResultPassesTheInclusionTest) {
  // With one good and one bad zone the cheap filters of the inclusion test are exact, so the
  // backward set itself, and every part of it, must pass.
  forDims(6106, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t good(randomZone(rng, n)), bad(randomZone(rng, n));
    fed_t backward = good;
    backward.pastAvoiding(bad);
    EXPECT_TRUE(backward.isSubsetOfPastAvoiding(good, bad))
        << describe(good) << describe(bad) << describe(backward);
    if (!backward.isEmpty()) {
      const fed_t part(backward.head()->zone);
      EXPECT_TRUE(part.isSubsetOfPastAvoiding(good, bad)) << describe(good) << describe(bad);
    }
  });
}

TEST(FedProperty, FutureAvoidingStaysBetweenStrictAndTouchingPaths) {
  forDims(7007, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t start = randomFed(rng, n, 3, 1);
    const fed_t bad = randomFed(rng, n, 2, 1);
    const std::vector<zone_t> badZones = bad.members();
    fed_t result = start;
    if (!result.futureAvoiding(bad)) {
      EXPECT_TRUE(result.sharesRecordWith(start)) << "undecided leaves the federation as it was";
      return;
    }
    std::vector<double> w(n);
    for (const auto &q : gridPoints(n)) {
      // Walk back from q: p = q - d must start in `start`; the path from p to q must avoid the
      // bad zones everywhere (strict) or everywhere before q (touching).
      bool strictPath = false, touchingPath = false;
      for (double d = 0; d <= kDelayTop && !strictPath; d += kDelayStep) {
        bool below = false;
        for (std::size_t i = 1; i < n; ++i) {
          w[i] = q[i] - d;
          below = below || w[i] < 0;
        }
        if (below)
          break;
        if (!inFed(start, w.data()))
          continue;
        bool before = true, at = !inAny(badZones, q.data());
        for (double e = 0; e < d && before; e += kDelayStep) {
          std::vector<double> x = w;
          for (std::size_t i = 1; i < n; ++i)
            x[i] = w[i] + e;
          before = !inAny(badZones, x.data());
        }
        // Between two samples membership is constant, so a delay inside an open stretch
        // stands for the whole stretch up to q.
        const bool onQuarter = std::fmod(d, 0.25) == 0;
        touchingPath = touchingPath || (before && (onQuarter || at));
        strictPath = strictPath || (before && at);
      }
      const bool got = inFed(result, q.data());
      if (strictPath) {
        ASSERT_TRUE(got) << "missing a point reached without meeting a bad zone\n"
                         << describe(start) << describe(bad) << describe(result);
      }
      if (got) {
        ASSERT_TRUE(touchingPath) << "a point reached only through a bad zone\n"
                                  << describe(start) << describe(bad) << describe(result);
      }
    }
  });
}

} // namespace
} // namespace dbm
