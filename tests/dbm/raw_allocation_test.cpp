// The raw matrix operations run in the innermost loop of exploration and must never touch
// the heap. This binary replaces the global allocation functions to count every call made
// while an operation runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "dbm/raw.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;
using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace dbm {
namespace {

// This is the control for the test below: a counter that missed the one allocation of a
// three-element vector would make every zero there meaningless.
TEST(RawAllocation, CounterSeesAllocations) {
  EXPECT_EQ(allocationsDuring([] { std::vector<int> v(3); }), 1);
}

TEST(RawAllocation, NoOperationAllocates) {
  // The operations below name clocks 1 and 2, so 3 is the smallest usable dimension. At 200 the
  // clock bit sets need more than one 32-bit word.
  for (std::uint32_t n : {3u, 11u, 51u, 200u}) {
    // A zone with bounds on every clock and between neighbours, and a second one to meet it.
    std::vector<rawbound_t> zone(std::size_t{n} * n), other(zone.size()), work(zone.size()),
        resized(zone.size());
    initUnconstrained(zone.data(), n);
    std::vector<diffconstraint_t> cs;
    // Clock i gets an upper bound of 10 + i, a strict lower bound of i % 4 and a difference of at
    // most 3 to its successor. Setting all clocks to 5 satisfies everything, so the zone is
    // non-empty for each n.
    for (std::uint32_t i = 1; i < n; ++i) {
      cs.push_back({i, 0, makeRaw(static_cast<std::int32_t>(10 + i), true)});
      cs.push_back({0, i, makeRaw(-static_cast<std::int32_t>(i % 4), false)});
      if (i + 1 < n)
        cs.push_back({i, i + 1, makeRaw(3, true)});
    }
    ASSERT_TRUE(constrainMany(zone.data(), n, cs.data(), cs.size()));
    other = zone;
    // The second zone also contains the point with all clocks at 5, so the two zones intersect.
    ASSERT_TRUE(constrainOne(other.data(), n, 1, 0, makeRaw(5, true)));
    std::vector<std::int32_t> max(n, 7), lower(n, 4), upper(n, 9);
    // Entry 0 belongs to the reference clock, whose value is 0.
    max[0] = lower[0] = upper[0] = 0;
    std::vector<std::uint32_t> bits(clockWords(n), 0), all(clockWords(n), ~0u), position(n + 32);
    bits[0] = 0b1010;
    const diffconstraint_t tighter[] = {{1, 0, makeRaw(8, true)}, {2, 1, makeRaw(1, false)}};
    const std::int32_t point[] = {0, 5, 3};

    struct Op {
      const char *name;
      std::function<void()> run;
    };
    // The lambdas keep using this pointer. It stays valid because assigning zone to work copies
    // into a buffer of the same size and does not reallocate.
    rawbound_t *w = work.data();
    // The table is built before any counting starts, so heap storage that std::function may need
    // for a capture is not charged to an operation. Return values are ignored, since the results
    // are checked elsewhere.
    const Op ops[] = {
        {"closeMatrix", [&] { closeMatrix(w, n); }},
        {"closeMatrixPivots", [&] { closeMatrixPivots(w, n, bits.data()); }},
        {"constrainOne", [&] { constrainOne(w, n, 1, 2, makeRaw(-1, true)); }},
        {"constrainMany", [&] { constrainMany(w, n, tighter, 2); }},
        {"constrainClockToValue", [&] { constrainClockToValue(w, n, 2, 4); }},
        {"intersectMatrix", [&] { intersectMatrix(w, other.data(), n); }},
        {"intersectRelaxed", [&] { intersectRelaxed(w, zone.data(), other.data(), n); }},
        {"matricesIntersect", [&] { matricesIntersect(w, other.data(), n); }},
        {"strictLowerBounds", [&] { strictLowerBounds(w, n); }},
        {"delay", [&] { delayMatrix(w, n); }},
        {"delayWithStopped", [&] { delayMatrixWithStopped(w, n, bits.data()); }},
        {"past", [&] { pastMatrix(w, n, 1); }},
        {"pastWithStopped", [&] { pastMatrixWithStopped(w, n, bits.data()); }},
        {"reset", [&] { assignClockValue(w, n, 1, 3); }},
        {"sum", [&] { assignClockSum(w, n, 1, 2, 3); }},
        {"swap", [&] { swapClocks(w, n, 1, 2); }},
        {"free", [&] { freeClock(w, n, 1); }},
        {"relaxColumn", [&] { relaxColumn(w, n, 1); }},
        {"extrapolateMaxBounds", [&] { extrapolateMaxBounds(w, n, max.data()); }},
        {"extrapolateMaxBoundsPlus", [&] { extrapolateMaxBoundsPlus(w, n, max.data()); }},
        {"extrapolateLowerUpper", [&] { extrapolateLowerUpper(w, n, lower.data(), upper.data()); }},
        {"extrapolateLowerUpperPlus",
         [&] { extrapolateLowerUpperPlus(w, n, lower.data(), upper.data()); }},
        {"compareMatrices", [&] { compareMatrices(w, other.data(), n); }},
        {"convexUnion", [&] { convexUnionMatrix(w, other.data(), n); }},
        {"containsIntPoint", [&] { containsIntPoint(point, w, 3); }},
        {"resize",
         [&] {
           resizeMatrix(w, resized.data(), n, all.data(), all.data(), clockWords(n) - 1,
                        position.data());
         }},
    };
    for (const Op &op : ops) {
      // Many operations change the matrix, so each starts from the same closed zone. The restore
      // stays outside the counted call.
      work = zone;
      // A failed expectation does not stop the loop, so one run names every operation that
      // allocates, with its dimension.
      EXPECT_EQ(allocationsDuring(op.run), 0) << op.name << " n=" << n;
    }
  }
}

} // namespace
} // namespace dbm
