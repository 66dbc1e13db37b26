// Set algebra, relations and reductions of federations: the worked examples, then seeded
// property tests against the grid model of fed_oracle.h.

#include <gtest/gtest.h>

#include <algorithm>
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

bool hasMember(const fed_t &f, const zone_t &z) { return f.hasEqualMember(z); }

// ---- Worked examples

TEST(FedSubtraction, IntervalExamples) {
  fed_t f(closed(0, 5));
  // Cutting at a weak bound leaves a strict one on the piece that remains: [0, 5] without [1, 2]
  // is [0, 1) and (2, 5], and the points 1 and 2 belong to neither piece.
  f.subtractZone(closed(1, 2));
  EXPECT_EQ(f.size(), 2u) << describe(f);
  EXPECT_TRUE(hasMember(f, interval(0, true, 1, false))) << describe(f);
  EXPECT_TRUE(hasMember(f, interval(2, false, 5, true))) << describe(f);

  fed_t g(closed(0, 5));
  // An upper limit of -1 stands for no upper bound, so this removes [2, infinity) and only the
  // lower piece [0, 2) is left.
  g.subtractZone(interval(2, true, -1, false));
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(hasMember(g, interval(0, true, 2, false))) << describe(g);
}

TEST(FedSubtraction, SelfDisjointAndEverything) {
  const zone_t a = closed(1, 3);
  fed_t self(a);
  self.subtractZone(a);
  EXPECT_TRUE(self.isEmpty());
  // A federation that has lost its last member still knows its dimension.
  EXPECT_EQ(self.dimension(), 2u);

  fed_t f = fedOf({closed(0, 1), closed(2, 3)});
  // Comparing word() tells whether a zone still uses the same storage, which equality of the
  // bounds could not show. The zone [5, 6] meets neither member, so both must survive without
  // being rebuilt.
  const std::vector<zone_t> before = f.members();
  f.subtractZone(closed(5, 6));
  const std::vector<zone_t> after = f.members();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].word(), before[1].word()) << "kept members in reverse order, blocks kept";
  EXPECT_EQ(after[1].word(), before[0].word());

  zone_t all(2);
  all.makeUnconstrained();
  fed_t g = fedOf({closed(0, 1), closed(2, 3)});
  g.subtractZone(all);
  EXPECT_TRUE(g.isEmpty());
}

TEST(FedUnion, PruningByInclusion) {
  fed_t f = fedOf({closed(0, 2), closed(4, 6)});
  // This zone equals a member of f but has its own storage, so the word() check below can tell
  // which of the two equal copies the union kept.
  const fed_t other(closed(4, 6));
  f.unionWith(other);
  EXPECT_EQ(f.size(), 2u);
  EXPECT_EQ(f.head()->zone.word(), other.head()->zone.word()) << "the other's copy goes in front";

  const std::uint32_t before = f.size();
  f.unionWithZone(closed(1, 2));
  EXPECT_EQ(f.size(), before) << "a zone inside a member changes nothing";

  // [0, 10] contains both members, so the union drops them and only the new zone remains.
  f.unionWithZone(closed(0, 10));
  EXPECT_EQ(f.size(), 1u) << describe(f);
}

TEST(FedRelation, CheapAndExact) {
  const fed_t split = fedOf({closed(0, 1), closed(1, 2)});
  const fed_t whole(closed(0, 2));
  // The cheap relation compares member by member: [0, 1] and [1, 2] each lie in [0, 2], but [0, 2]
  // lies in neither of them, so it reports only Subset. The exact relation looks at the union of
  // the members and finds Equal.
  EXPECT_EQ(split.relationTo(whole), Subset);
  EXPECT_EQ(split.exactRelationTo(whole), Equal);
  EXPECT_EQ(whole.relationTo(split), Superset);
  EXPECT_EQ(whole.exactRelationTo(split), Equal);

  // The stretch between 1 and 3 is missing here, so even the exact relation to [0, 4] stays
  // Subset.
  const fed_t inside = fedOf({closed(0, 1), closed(3, 4)});
  EXPECT_EQ(inside.exactRelationToMatrix(closed(0, 4).matrix(), 2), Subset);
  EXPECT_EQ(inside.exactRelationToZone(closed(0, 4)), Subset);
  EXPECT_EQ(split.exactRelationToZone(closed(0, 2)), Equal);
  // Operands of different dimensions, here 3 and 2, are not an error but compare as Different.
  EXPECT_EQ(fed_t(3).relationTo(whole), Different);
}

TEST(FedIntersects, EmptyAndSelf) {
  const fed_t empty(2);
  EXPECT_FALSE(empty.intersects(empty));
  const fed_t f(closed(0, 1));
  EXPECT_TRUE(f.intersects(f));
  EXPECT_FALSE(f.intersects(fed_t(closed(2, 3))));
}

TEST(FedMerge, Examples) {
  // A pair may be merged when its convex hull adds no point. The hull of [0, 5] and (5, 10] is [0,
  // 10], which the two cover completely; with [0, 5) the same hull would add the point 5.
  fed_t touching = fedOf({closed(0, 5), interval(5, false, 10, true)});
  touching.mergeConvexPairs();
  ASSERT_EQ(touching.size(), 1u);
  EXPECT_TRUE(touching.head()->zone.equals(closed(0, 10)));

  fed_t gap = fedOf({interval(0, true, 5, false), interval(5, false, 10, true)});
  gap.mergeConvexPairs();
  EXPECT_EQ(gap.size(), 2u) << "the point 5 is in neither member";

  fed_t twins = fedOf({closed(1, 2), closed(1, 2)});
  // Keeps the front twin for comparison by storage, since the bounds of the two are equal and
  // cannot show which one was removed.
  const zone_t first = twins.head()->zone;
  twins.mergeConvexPairs();
  ASSERT_EQ(twins.size(), 1u);
  EXPECT_EQ(twins.head()->zone.word(), first.word()) << "the later twin goes";

  fed_t fromEnd = fedOf({closed(0, 5), interval(5, false, 10, true)});
  fromEnd.mergeConvexPairs(2);
  EXPECT_EQ(fromEnd.size(), 2u) << "start at the size compares nothing";

  zone_t unit = zone_t::unit();
  fed_t ones(unit);
  fed_t another(unit);
  // Stealing appends the member without an inclusion check. A union would drop the second zone as
  // a duplicate and leave nothing to merge.
  ones.stealToBack(another);
  ASSERT_EQ(ones.size(), 2u);
  ones.mergeConvexPairs();
  EXPECT_EQ(ones.size(), 1u);
}

TEST(FedReduce, RedundantMembers) {
  fed_t f = fedOf({closed(0, 2), closed(1, 3), closed(0, 3)});
  f.removeRedundantMembers();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(f.head()->zone.equals(closed(0, 3)));

  // [1, 3] lies in neither [0, 2] nor [2, 4] but is covered by the two together, so finding it
  // redundant takes a test against the union of the other members.
  fed_t cover = fedOf({closed(0, 2), closed(2, 4), closed(1, 3)});
  cover.removeRedundantMembers();
  EXPECT_EQ(cover.size(), 2u) << describe(cover);
  EXPECT_EQ(cover.exactRelationTo(fed_t(closed(0, 4))), Equal);
}

// ---- Properties against the grid model

struct PropertyDims {
  std::uint32_t n;
  int iterations;
};
// The dimension counts the reference clock, so 2 means one real clock. The grid gains a factor for
// each further clock, hence the falling iteration counts.
constexpr PropertyDims kDims[] = {{2, 600}, {3, 300}, {4, 30}};

/// Runs body(rng, n) for every dimension; the seed is in the failure message.
template <typename Body> void forDims(std::uint32_t seed, Body body) {
  for (const PropertyDims &d : kDims) {
    // Each dimension gets its own generator, seeded with seed + n, so its sequence does not depend
    // on how many numbers the smaller dimensions drew. Seed 1001 with n = 3 always starts from
    // 1004.
    std::mt19937 rng(seed + d.n);
    for (int it = 0; it < d.iterations; ++it) {
      SCOPED_TRACE(::testing::Message()
                   << "seed " << seed + d.n << " n " << d.n << " iteration " << it);
      body(rng, d.n);
      // A failed ASSERT inside the body leaves only the body, so the loop has to look for failures
      // itself. Returning here ends the remaining dimensions too and keeps one fault from being
      // reported hundreds of times.
      if (::testing::Test::HasFailure())
        return;
    }
  }
}

// Combines two membership strings that hold one '0' or '1' per grid point, in the same point
// order. Both must come from the same dimension, because b is indexed up to the length of a. Any
// op other than '|' and '&' means difference: "110" and "010" with '-' give "100".
std::string combine(const std::string &a, const std::string &b, char op) {
  std::string out(a.size(), '0');
  for (std::size_t k = 0; k < a.size(); ++k) {
    const bool x = a[k] == '1', y = b[k] == '1';
    const bool r = op == '|' ? (x || y) : op == '&' ? (x && y) : (x && !y);
    out[k] = r ? '1' : '0';
  }
  return out;
}

TEST(FedProperty, UnionIntersectionSubtraction) {
  forDims(1001, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t a = randomFed(rng, n, 5), b = randomFed(rng, n, 5);
    const std::string sa = gridSet(a), sb = gridSet(b);

    fed_t u = a;
    u.unionWith(b);
    EXPECT_EQ(gridSet(u), combine(sa, sb, '|')) << describe(a) << describe(b);

    fed_t i = a;
    i.intersectWith(b);
    EXPECT_EQ(gridSet(i), combine(sa, sb, '&')) << describe(a) << describe(b);

    fed_t d = a;
    d.subtract(b);
    EXPECT_EQ(gridSet(d), combine(sa, sb, '-')) << describe(a) << describe(b);

    // The results u, i and d began as copies of a and were changed in place, so a change that
    // reached shared storage would show up here.
    EXPECT_EQ(gridSet(a), sa) << "operands unchanged";
    EXPECT_EQ(gridSet(b), sb) << "operands unchanged";
  });
}

/// Beyond three clocks the grid grows too large: random valuations of the quarter grid stand in
/// for it (a sample, so only a wrong answer is caught, never a missed one proven absent).
TEST(FedProperty, HigherDimensionsBySampling) {
  for (std::uint32_t n : {6u, 9u}) {
    const std::uint32_t seed = 1500 + n;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> quarter(0, static_cast<int>(testing::kGridTop * 4));
    for (int it = 0; it < 60; ++it) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " iteration " << it);
      const fed_t a = randomFed(rng, n, 5), b = randomFed(rng, n, 5);
      // All four start from a. Merging must not change the set, so merged is compared with
      // membership in a alone.
      fed_t u = a, i = a, d = a, merged = a;
      u.unionWith(b);
      i.intersectWith(b);
      d.subtract(b);
      merged.mergeConvexPairs(0, MERGE_EXACT_COVER);
      // Entry 0 is the reference clock and has to stay 0, which is why the sampling loop below
      // starts at 1.
      std::vector<double> v(n, 0.0);
      for (int sample = 0; sample < 300; ++sample) {
        for (std::uint32_t k = 1; k < n; ++k)
          v[k] = quarter(rng) * testing::kGridStep;
        const bool x = inFed(a, v.data()), y = inFed(b, v.data());
        ASSERT_EQ(inFed(u, v.data()), x || y) << describe(a) << describe(b);
        ASSERT_EQ(inFed(i, v.data()), x && y) << describe(a) << describe(b);
        ASSERT_EQ(inFed(d, v.data()), x && !y) << describe(a) << describe(b);
        ASSERT_EQ(inFed(merged, v.data()), x) << describe(a);
      }
    }
  }
}

TEST(FedProperty, ZoneDifferencePiecesAreDisjoint) {
  forDims(2002, [](std::mt19937 &rng, std::uint32_t n) {
    const zone_t a = randomZone(rng, n), b = randomZone(rng, n);
    const fed_t d = fed_t::difference(a, b);
    const fed_t fa(a), fb(b);
    EXPECT_EQ(gridSet(d), combine(gridSet(fa), gridSet(fb), '-')) << describe(fa) << describe(fb);
    for (const auto &v : gridPoints(n)) {
      // Comparing grid sets cannot reveal overlapping pieces, since a point covered twice still
      // reads as '1'. Counting the pieces that hold each point does.
      int count = 0;
      for (const ZoneNode *p = d.head(); p != nullptr; p = p->next)
        count += testing::inZone(p->zone, v.data()) ? 1 : 0;
      ASSERT_LE(count, 1) << "pieces overlap: " << describe(d);
    }
  });
}

TEST(FedProperty, ReductionsKeepTheSet) {
  forDims(3003, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t a = randomFed(rng, n, 5);
    const std::string sa = gridSet(a);
    // The lambdas capture nothing, so they convert to plain function pointers and one table can
    // hold every reduction with its arguments.
    struct Reduction {
      const char *name;
      void (*apply)(fed_t &);
    };
    const Reduction reductions[] = {
        {"removeIncludedMembers", [](fed_t &f) { f.removeIncludedMembers(); }},
        {"removeRedundantMembers", [](fed_t &f) { f.removeRedundantMembers(); }},
        {"merge pair only", [](fed_t &f) { f.mergeConvexPairs(0, MERGE_PAIR_ONLY); }},
        {"merge single cover", [](fed_t &f) { f.mergeConvexPairs(0, MERGE_SINGLE_COVER); }},
        {"merge exact cover", [](fed_t &f) { f.mergeConvexPairs(0, MERGE_EXACT_COVER); }},
        {"merge from 2", [](fed_t &f) { f.mergeConvexPairs(2, MERGE_EXACT_COVER); }},
        {"convexHullReduce", [](fed_t &f) { f.convexHullReduce(); }},
        {"partitionReduce", [](fed_t &f) { f.partitionReduce(); }},
        {"mergeReduce", [](fed_t &f) { f.mergeReduce(); }},
    };
    for (const Reduction &r : reductions) {
      fed_t f = a;
      r.apply(f);
      EXPECT_EQ(gridSet(f), sa) << r.name << "\n" << describe(a) << "\n" << describe(f);
      // A reduction may fail to shrink the federation, but it must not split it into more members
      // than it had.
      EXPECT_LE(f.size(), a.size()) << r.name;
    }
    fed_t heuristicOff = a;
    // The switch is static and so applies to every federation. It is turned back on before the
    // check, so that a failure cannot leave it off for later tests.
    fed_t::setMergeHeuristic(false);
    heuristicOff.mergeConvexPairs();
    fed_t::setMergeHeuristic(true);
    EXPECT_EQ(gridSet(heuristicOff), sa) << "merge without heuristic\n" << describe(a);
  });
}

TEST(FedProperty, RelationsAgreeWithTheGrid) {
  forDims(4004, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t a = randomFed(rng, n, 4);
    // Often related operands: b is a with a member added or removed, or unrelated.
    fed_t b = a;
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0:
      b.unionWithZone(randomZone(rng, n));
      break;
    case 1:
      b = randomFed(rng, n, 4);
      break;
    default:
      // The hull contains every point of a, so this case gives related operands, and as a single
      // zone it also exercises the zone overloads further down.
      b.convexHull();
      break;
    }
    const std::string sa = gridSet(a), sb = gridSet(b);
    // One set is inside another exactly when their difference has no grid point: a is a subset if
    // a minus b holds no '1'.
    const bool subset = combine(sa, sb, '-').find('1') == std::string::npos;
    const bool superset = combine(sb, sa, '-').find('1') == std::string::npos;
    // The relation is a pair of bits: both set mean Equal, and neither set means Different.
    const int exact = (subset ? Subset : 0) | (superset ? Superset : 0);
    EXPECT_EQ(a.exactRelationTo(b), exact) << describe(a) << describe(b);
    EXPECT_EQ(a.isSubsetOf(b), subset) << describe(a) << describe(b);
    const int cheap = a.relationTo(b);
    // The cheap relation may miss a bit but must not add one. Subset where the truth is Equal
    // passes; Equal where the truth is Subset leaves the Superset bit over and fails.
    EXPECT_EQ(cheap & ~exact, 0) << "cheap relation claims a wrong bit\n"
                                 << describe(a) << describe(b);
    if (b.size() == 1) {
      const zone_t z = b.head()->zone;
      EXPECT_EQ(a.exactRelationToZone(z), exact) << describe(a) << describe(b);
      EXPECT_EQ(a.relationToZone(z) & ~exact, 0) << describe(a) << describe(b);
    }
    const bool meet = combine(sa, sb, '&').find('1') != std::string::npos;
    // Checked in one direction only: a shared grid point proves that the operands meet, while the
    // lack of one is not taken as proof that they do not.
    if (meet) {
      EXPECT_TRUE(a.intersects(b)) << describe(a) << describe(b);
    }
  });
}

// ---- Far bounds: bounds near the end of the range, whose sums 32 bits cannot hold

/// The largest magnitude of a finite bound of the members.
std::int32_t largestBound(const fed_t &f) {
  // Starting from 0 makes a federation without members give 0.
  std::int32_t largest = 0;
  for (const ZoneNode *p = f.head(); p != nullptr; p = p->next)
    largest = std::max(largest, testing::largestBound(p->zone.matrix(), f.dimension()));
  return largest;
}

/// The federation with every member's bounds multiplied by `scale` (its valuations scaled).
fed_t scaledCopy(const fed_t &f, std::int32_t scale) {
  const std::uint32_t n = f.dimension();
  fed_t out(n);
  for (const ZoneNode *p = f.head(); p != nullptr; p = p->next) {
    const std::vector<rawbound_t> m = testing::scaledMatrix(p->zone.matrix(), n, scale);
    zone_t z(n);
    z.assignMatrix(m.data(), n);
    // Each zone is wrapped in a federation of its own because stealToBack takes its members from
    // one. Appending at the back without pruning keeps the number and the order of the members, so
    // the copy matches the original member for member.
    fed_t one(z);
    out.stealToBack(one);
  }
  return out;
}

/// The grid membership of a scaled federation, read at the scaled grid points.
std::string scaledGridSet(const fed_t &f, std::int32_t scale) {
  const auto &points = gridPoints(f.dimension());
  std::string bits(points.size(), '0');
  std::vector<double> v;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // Works on a copy, since the grid points are shared by all callers. Bit k still belongs to the
    // unscaled point k, which lets the result be compared directly with gridSet of the small
    // federation.
    v = points[k];
    for (double &x : v)
      x *= scale;
    bits[k] = inFed(f, v.data()) ? '1' : '0';
  }
  return bits;
}

// Scaling every bound maps each set onto the scaled set and keeps every comparison, so each
// operation on the far copies must give the far copy of its result on the small operands (whose
// results the tests above check against the grid); a sum that wraps shows as a different set.
// The scale keeps the whole grid within the bound range, where the far sets are exact; the sums
// of two bounds that the operations form still reach twice the range.
TEST(FedProperty, FarBoundsGiveTheScaledResults) {
  forDims(5005, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t a = randomFed(rng, n, 4), b = randomFed(rng, n, 4);
    const std::int32_t top = static_cast<std::int32_t>(testing::kGridTop);
    // Both operands must use one scale, or their bounds would no longer compare as before. The
    // grid top takes part in the maximum so that the scaled sample points stay in range as well.
    const std::int32_t scale = testing::farScale(std::max({top, largestBound(a), largestBound(b)}));
    const fed_t farA = scaledCopy(a, scale), farB = scaledCopy(b, scale);
    // Confirms that the scaled operand itself is right, so that a mismatch further down points to
    // the operation and not to the copy.
    ASSERT_EQ(scaledGridSet(farA, scale), gridSet(a)) << describe(a) << describe(farA);
    struct Operation {
      const char *name;
      // One signature serves all operations; those on a single federation ignore the second
      // operand.
      void (*apply)(fed_t &, const fed_t &);
    };
    const Operation operations[] = {
        {"union", [](fed_t &f, const fed_t &g) { f.unionWith(g); }},
        {"intersection", [](fed_t &f, const fed_t &g) { f.intersectWith(g); }},
        {"subtraction", [](fed_t &f, const fed_t &g) { f.subtract(g); }},
        {"future", [](fed_t &f, const fed_t &) { f.future(); }},
        {"past", [](fed_t &f, const fed_t &) { f.past(); }},
        {"convex hull", [](fed_t &f, const fed_t &) { f.convexHull(); }},
        {"removeRedundantMembers", [](fed_t &f, const fed_t &) { f.removeRedundantMembers(); }},
        {"merge exact cover",
         [](fed_t &f, const fed_t &) { f.mergeConvexPairs(0, MERGE_EXACT_COVER); }},
        {"removeIncludedMembers", [](fed_t &f, const fed_t &) { f.removeIncludedMembers(); }},
        {"convexHullReduce", [](fed_t &f, const fed_t &) { f.convexHullReduce(); }},
        {"partitionReduce", [](fed_t &f, const fed_t &) { f.partitionReduce(); }},
        {"mergeReduce", [](fed_t &f, const fed_t &) { f.mergeReduce(); }},
    };
    for (const Operation &op : operations) {
      fed_t near = a, far = farA;
      op.apply(near, b);
      op.apply(far, farB);
      EXPECT_EQ(scaledGridSet(far, scale), gridSet(near))
          << op.name << "\n"
          << describe(a) << describe(b) << describe(far);
    }
    EXPECT_EQ(farA.exactRelationTo(farB), a.exactRelationTo(b)) << describe(a) << describe(b);
    // Even the cheap relation has to agree exactly here, because scaling changes no comparison
    // between bounds and so must not change what the cheap test misses.
    EXPECT_EQ(farA.relationTo(farB), a.relationTo(b)) << describe(a) << describe(b);
    EXPECT_EQ(farA.intersects(farB), a.intersects(b)) << describe(a) << describe(b);
  });
}

TEST(FedProperty, CopyOnWriteLeavesTheOriginal) {
  forDims(5005, [](std::mt19937 &rng, std::uint32_t n) {
    const fed_t a = randomFed(rng, n, 4);
    const std::string sa = gridSet(a);
    // The member count is checked besides the grid set, because a merge that leaked into a could
    // change its members without changing its points.
    const std::uint32_t size = a.size();
    struct Change {
      const char *name;
      // The generator is passed in because subtraction and union draw a fresh random zone for
      // every iteration.
      void (*apply)(fed_t &, std::mt19937 &);
    };
    const Change changes[] = {
        {"future", [](fed_t &f, std::mt19937 &) { f.future(); }},
        {"past", [](fed_t &f, std::mt19937 &) { f.past(); }},
        {"constrain", [](fed_t &f, std::mt19937 &) { f.addConstraint(1, 0, makeRaw(1, true)); }},
        {"reset", [](fed_t &f, std::mt19937 &) { f.assignClock(1, 2); }},
        {"subtract",
         [](fed_t &f, std::mt19937 &r) { f.subtractZone(randomZone(r, f.dimension())); }},
        {"union", [](fed_t &f, std::mt19937 &r) { f.unionWithZone(randomZone(r, f.dimension())); }},
        {"merge", [](fed_t &f, std::mt19937 &) { f.mergeConvexPairs(0, MERGE_EXACT_COVER); }},
        {"extrapolate",
         [](fed_t &f, std::mt19937 &) {
           // Holds one entry per clock, with the reference clock first. Four entries suffice for
           // the largest dimension in kDims; a larger one there needs a longer array.
           const std::int32_t max[] = {0, 1, 1, 1};
           f.extrapolateByMax(max);
         }},
        {"setEmpty", [](fed_t &f, std::mt19937 &) { f.setEmpty(); }},
    };
    for (const Change &c : changes) {
      // The copy shares its record with a until the first change, so each change has to separate
      // the two before it writes.
      fed_t copy = a;
      c.apply(copy, rng);
      EXPECT_EQ(gridSet(a), sa) << c.name;
      EXPECT_EQ(a.size(), size) << c.name;
    }
  });
}

TEST(Fed, CopyCloneReversesOrderAndKeepsTheOriginal) {
  const fed_t abc = fedOf({closed(0, 1), closed(2, 3), closed(4, 5)});
  fed_t copy = abc;
  EXPECT_EQ(abc.recordShareCount(), 2u);
  // The shared record forces a clone, which reverses the members: [4, 5] comes first and becomes
  // [4, infinity), and [0, 1] comes last and becomes [0, infinity). All three members stay,
  // although the last now contains the others.
  copy.future();
  const std::vector<zone_t> original = abc.members();
  ASSERT_EQ(original.size(), 3u);
  EXPECT_TRUE(original[0].equals(closed(0, 1)));
  EXPECT_TRUE(original[1].equals(closed(2, 3)));
  EXPECT_TRUE(original[2].equals(closed(4, 5)));
  const std::vector<zone_t> changed = copy.members();
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_TRUE(changed[0].equals(interval(4, true, -1, false)));
  EXPECT_TRUE(changed[2].equals(interval(0, true, -1, false)));
  // After the copy has moved to its own record, abc is the sole user of the old one again.
  EXPECT_EQ(abc.recordShareCount(), 1u);
}

} // namespace
} // namespace dbm
