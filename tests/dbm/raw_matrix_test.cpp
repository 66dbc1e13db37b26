/*
 * Checks the basic operations on raw difference-bound matrices: creation, shape predicates,
 * closure, tightening by constraints, and intersection. Fixed examples cover small dimensions,
 * contradictions and bounds at the ends of the range. The randomized tests apply the same change
 * to a raw matrix and to a model closed by Floyd-Warshall, then compare emptiness first and the
 * entries only if the zone is non-empty. An emptied matrix is recognised by -1 in its first entry,
 * and its other entries are mostly left unchecked.
 */
#include "dbm/raw_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dbm/raw_oracle.h"

namespace dbm {
namespace {

using Matrix = std::vector<rawbound_t>;
constexpr rawbound_t U = RAW_UNBOUNDED;

// The raw form is twice the constant, plus one if the bound is weak: le(3) is 7, lt(3) is 6,
// le(-3) is -5 and lt(-3) is -6. A smaller number is thus a tighter bound, with strict just below
// weak, and the minimum of two entries is their conjunction.
rawbound_t le(std::int32_t c) { return makeRaw(c, true); }
rawbound_t lt(std::int32_t c) { return makeRaw(c, false); }

Matrix unconstrained(std::uint32_t n) {
  Matrix m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  return m;
}

// ---- Creation and tests

TEST(RawMatrixShape, UnconstrainedLayout) {
  EXPECT_EQ(unconstrained(1), (Matrix{1}));
  // Entry (i, j) bounds xi - xj. Row 0 is all weak zero, raw 1, which says xj >= 0; the diagonal
  // is weak zero too, and what remains is unbounded.
  EXPECT_EQ(unconstrained(3), (Matrix{1, 1, 1, U, 1, U, U, U, 1}));
  for (std::uint32_t n = 1; n <= 4; ++n) {
    const Matrix m = unconstrained(n);
    EXPECT_TRUE(isUnconstrained(m.data(), n)) << n;
    EXPECT_TRUE(isClosed(m.data(), n)) << n;
    EXPECT_TRUE(isValidMatrix(m.data(), n)) << n;
    EXPECT_TRUE(allUpperBoundsFree(m.data(), n)) << n;
    EXPECT_EQ(firstLowerBoundedEntry(m.data(), n), 0u) << n;
    // The test is on the raw number: weak zero is 1 and so counts as positive, while lt(0) is 0
    // and does not.
    EXPECT_FALSE(hasNonPositiveDiagonal(m.data(), n)) << n;
    EXPECT_TRUE(diagonalAtMostWeakZero(m.data(), n)) << n;
  }
}

TEST(RawMatrixShape, PredicatesOnSmallMatrices) {
  struct Case {
    const char *name;
    Matrix m;
    bool unconstrained, closed, valid, upperFree, nonPositiveDiag, diagAtMostZero;
    // Two indices packed into one word, or 0 if there is no such entry. In the cases below the
    // smaller index is in the low 16 bits and the larger in the high 16 bits: the bound on x2 - x1
    // gives 1 | (2 << 16).
    std::uint32_t firstLower;
  };
  // In the case that is not closed, x1 <= 3 and x2 - x1 <= -1 imply x2 <= 2, yet the entry for x2
  // is unbounded. The case with le(1) in row 0 is closed but not valid, because it admits x1 = -1.
  const Case cases[] = {
      {"x1<=3", {1, 1, le(3), 1}, false, true, true, false, false, true, 0},
      {"x1>=2", {1, le(-2), U, 1}, false, true, true, true, false, true, 0 | (1u << 16)},
      {"x1<=3 not closed with x2",
       {1, 1, 1, le(3), 1, U, U, le(-1), 1},
       false,
       false,
       false,
       false,
       false,
       true,
       1 | (2u << 16)},
      {"row 0 above x>=0", {1, le(1), U, 1}, false, true, false, true, false, true, 1u << 16},
      {"empty diagonal", {1, 1, U, lt(0)}, false, false, false, false, true, true, 0},
      {"diagonal above zero", {1, 1, U, le(1)}, false, true, true, false, false, false, 0},
  };
  for (const Case &c : cases) {
    // Four entries make a 2 by 2 matrix; the only other size in the table is 3 by 3.
    const std::uint32_t n = c.m.size() == 4 ? 2 : 3;
    EXPECT_EQ(isUnconstrained(c.m.data(), n), c.unconstrained) << c.name;
    EXPECT_EQ(isClosed(c.m.data(), n), c.closed) << c.name;
    EXPECT_EQ(isValidMatrix(c.m.data(), n), c.valid) << c.name;
    EXPECT_EQ(allUpperBoundsFree(c.m.data(), n), c.upperFree) << c.name;
    EXPECT_EQ(hasNonPositiveDiagonal(c.m.data(), n), c.nonPositiveDiag) << c.name;
    EXPECT_EQ(diagonalAtMostWeakZero(c.m.data(), n), c.diagAtMostZero) << c.name;
    EXPECT_EQ(firstLowerBoundedEntry(c.m.data(), n), c.firstLower) << c.name;
  }
}

// ---- Edge cases of closure and constraining

TEST(RawConstrain, DimensionOneIsANoOp) {
  Matrix m{1};
  EXPECT_TRUE(closeMatrix(m.data(), 1));
  // The only possible constraint is 0 - 0 <= 0, which holds already.
  const diffconstraint_t none[] = {{0, 0, RAW_WEAK_ZERO}};
  EXPECT_TRUE(constrainMany(m.data(), 1, none, 1));
  EXPECT_TRUE(constrainOne(m.data(), 1, 0, 0, RAW_WEAK_ZERO));
  EXPECT_TRUE(matricesIntersect(m.data(), m.data(), 1));
  EXPECT_EQ(m, Matrix{1});
}

TEST(RawConstrain, DimensionTwoDetectsContradictionWithoutClosure) {
  Matrix m = unconstrained(2);
  ASSERT_TRUE(constrainOne(m.data(), 2, 1, 0, le(3)));
  EXPECT_EQ(m, (Matrix{1, 1, le(3), 1}));
  ASSERT_TRUE(constrainOne(m.data(), 2, 0, 1, le(-3))); // x1 >= 3: only x1 = 3 left
  EXPECT_EQ(m, (Matrix{1, le(-3), le(3), 1}));
  // x1 <= 3 together with x1 > 3 sums to 0 < 0, which is a contradiction.
  EXPECT_FALSE(constrainOne(m.data(), 2, 0, 1, lt(-3))); // x1 > 3
  // -1 is the raw form of 0 - 0 <= -1, which no valuation satisfies, so it marks the matrix as
  // empty.
  EXPECT_EQ(m[0], -1);
}

TEST(RawConstrain, UpperThenStrictlyAboveIsEmpty) {
  // Dimension 2 is decided without a closure, whereas the larger ones go through the incremental
  // closure, so both routes must notice the contradiction.
  for (std::uint32_t n : {2u, 3u, 5u}) {
    Matrix m = unconstrained(n);
    ASSERT_TRUE(constrainOne(m.data(), n, 1, 0, 7));        // x1 <= 3
    EXPECT_FALSE(constrainOne(m.data(), n, 0, 1, -6)) << n; // x1 > 3
    EXPECT_EQ(m[0], -1) << n;
  }
}

TEST(RawConstrain, EqualBoundIsNoChange) {
  Matrix m = unconstrained(3);
  ASSERT_TRUE(constrainOne(m.data(), 3, 1, 2, le(2)));
  const Matrix before = m;
  EXPECT_TRUE(constrainOne(m.data(), 3, 1, 2, le(2)));
  // The mark word collects clocks whose entries were tightened. A bound that tightens nothing must
  // leave it at 0, or a later closure would run through pivots it does not need.
  std::uint32_t clocks = 0;
  EXPECT_TRUE(tightenAndMark(m.data(), 3, 1, 2, le(2), &clocks));
  EXPECT_EQ(clocks, 0u);
  // The second constraint is looser than the entry already stored, so it must be ignored as well.
  const diffconstraint_t same[] = {{1, 2, le(2)}, {1, 2, le(5)}};
  EXPECT_TRUE(constrainMany(m.data(), 3, same, 2));
  EXPECT_EQ(m, before);
}

TEST(RawConstrain, ClockToValue) {
  struct Case {
    const char *name;
    std::vector<diffconstraint_t> zone;
    std::int32_t value;
    bool nonEmpty;
  };
  // Clock 1 is fixed to the value each time. In the last case x1 - x2 <= -2 and x2 <= 4 give x1 <=
  // 2, so 3 is refused although x1 has no upper bound of its own in the list.
  const Case cases[] = {
      {"inside", {{1, 0, le(5)}}, 3, true},
      {"on a weak upper bound", {{1, 0, le(3)}}, 3, true},
      {"on a strict upper bound", {{1, 0, lt(3)}}, 3, false},
      {"below a lower bound", {{0, 1, le(-4)}}, 3, false},
      {"on a strict lower bound", {{0, 1, lt(-3)}}, 3, false},
      {"negative value", {}, -1, false},
      {"through another clock", {{1, 2, le(-2)}, {2, 0, le(4)}}, 3, false},
  };
  for (const Case &c : cases) {
    Matrix m = unconstrained(3);
    ASSERT_TRUE(constrainMany(m.data(), 3, c.zone.data(), c.zone.size())) << c.name;
    const bool got = constrainClockToValue(m.data(), 3, 1, c.value);
    EXPECT_EQ(got, c.nonEmpty) << c.name;
    if (got) {
      // Entries 3 and 1 are (1, 0) and (0, 1), the upper and lower bound of x1. Fixing x1 to 3
      // makes them 7 and -5.
      EXPECT_EQ(m[3], le(c.value)) << c.name;
      EXPECT_EQ(m[1], le(-c.value)) << c.name;
      EXPECT_TRUE(isValidMatrix(m.data(), 3)) << c.name;
    } else {
      EXPECT_EQ(m[0], -1) << c.name;
      EXPECT_EQ(m[4], -1) << c.name; // (k, k)
    }
  }
}

// ---- Property tests against the Floyd-Warshall model

using oracle::Generator;
using oracle::Zone;

TEST(RawClosureProperty, CloseMatrixAgreesWithFloydWarshall) {
  const std::uint64_t seed = oracle::testSeed(0x2b1d0001);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Generator g(seed);
  for (int round = 0; round < 4000; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(1, 10));
    const oracle::Point base = g.basePoint(n);
    Zone expected = g.constraints(n, base, static_cast<std::uint32_t>(g.uniform(0, 3 * n)));
    // The raw copy must be taken before the model is closed, because oracle::close() changes its
    // argument.
    Matrix m = oracle::toRaw(expected);
    const bool nonEmpty = oracle::close(expected);
    ASSERT_EQ(closeMatrix(m.data(), n), nonEmpty) << "round " << round;
    if (nonEmpty) {
      ASSERT_EQ(m, oracle::toRaw(expected)) << "round " << round;
      ASSERT_TRUE(isValidMatrix(m.data(), n)) << "round " << round;
    } else {
      ASSERT_EQ(m[0], -1) << "round " << round;
    }
  }
}

/// Random constraints near the zone's base point, some of them contradicting it.
std::vector<diffconstraint_t> randomConstraints(Generator &g, std::uint32_t n,
                                                const oracle::Point &base, std::uint32_t count) {
  std::vector<diffconstraint_t> out;
  const Zone z = g.constraints(n, base, count);
  // Each entry yields at most one constraint. Diagonal and infinite entries say nothing, and a
  // weak zero in row 0 is just x >= 0, which each zone has already. The list can therefore be
  // empty.
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (i != j && z.at(i, j) != oracle::kInf && !(i == 0 && z.at(i, j) == RAW_WEAK_ZERO))
        out.push_back({i, j, static_cast<rawbound_t>(z.at(i, j))});
  // The entries come out row by row; shuffling keeps the incremental routes from seeing only that
  // order.
  std::shuffle(out.begin(), out.end(), g.engine());
  return out;
}

/// Applies constraints to the model: entry-wise minimum, then closure.
bool modelConstrain(Zone &z, const std::vector<diffconstraint_t> &cs) {
  // The model is changed in place and ends up closed if the result is true.
  for (const diffconstraint_t &c : cs)
    z.at(c.i, c.j) = std::min(z.at(c.i, c.j), oracle::Key{c.value});
  return oracle::close(z);
}

TEST(RawClosureProperty, IncrementalConstrainingAgreesWithFullClosure) {
  const std::uint64_t seed = oracle::testSeed(0x2b1d0002);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Generator g(seed);
  for (int round = 0; round < 4000; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(1, 10));
    const oracle::Point base = g.basePoint(n);
    const Zone zone = g.closedZone(n, base);
    // The constraints are drawn around a point near the base, not the base itself, so they may cut
    // the zone or empty it.
    const std::vector<diffconstraint_t> cs =
        randomConstraints(g, n, g.nearPoint(base), static_cast<std::uint32_t>(g.uniform(1, 4)));
    Zone expected = zone;
    const bool nonEmpty = modelConstrain(expected, cs);
    // Left empty for an empty zone, whose entries are not compared.
    const Matrix want = nonEmpty ? oracle::toRaw(expected) : Matrix{};

    // constrainMany, and the same through an index table that reverses the clock numbers.
    Matrix many = oracle::toRaw(zone);
    ASSERT_EQ(constrainMany(many.data(), n, cs.data(), cs.size()), nonEmpty) << round;
    if (nonEmpty) {
      ASSERT_EQ(many, want) << round;
    }
    std::vector<std::uint32_t> table(n);
    std::vector<diffconstraint_t> renamed = cs;
    // The table maps k to n - 1 - k and is its own inverse, so renaming the constraints and
    // looking them up again gives the original clocks. With n = 4, constraint (1, 0) is passed as
    // (2, 3) and read back as (1, 0); even the reference clock 0 is renamed.
    for (std::uint32_t k = 0; k < n; ++k)
      table[k] = n - 1 - k;
    for (diffconstraint_t &c : renamed)
      c = {n - 1 - c.i, n - 1 - c.j, c.value};
    Matrix indexed = oracle::toRaw(zone);
    ASSERT_EQ(constrainManyIndexed(indexed.data(), n, table.data(), renamed.data(), renamed.size()),
              nonEmpty)
        << round;
    if (nonEmpty) {
      ASSERT_EQ(indexed, want) << round;
    }

    // One constraint at a time: constrainOne (closeOneEntry for n >= 3).
    Matrix one = oracle::toRaw(zone);
    // Starts true because the constraint list may be empty, in which case the zone is unchanged
    // and non-empty.
    bool oneResult = true;
    for (const diffconstraint_t &c : cs) {
      oneResult = constrainOne(one.data(), n, c.i, c.j, c.value);
      // An emptied matrix is no longer a closed zone, so no further constraint may be applied to
      // it.
      if (!oneResult)
        break;
    }
    ASSERT_EQ(oneResult, nonEmpty) << round;
    if (nonEmpty) {
      ASSERT_EQ(one, want) << round;
    }

    // tightenAndMark with a closure through the marked clocks only.
    Matrix marked = oracle::toRaw(zone);
    // One word holds a bit for each clock, which is enough since n is at most 10.
    std::uint32_t clocks[1] = {0};
    bool markedResult = true;
    // The short circuit stops tightening after the first contradiction.
    for (const diffconstraint_t &c : cs)
      markedResult = markedResult && tightenAndMark(marked.data(), n, c.i, c.j, c.value, clocks);
    // Tightening leaves the matrix unclosed, so a contradiction that needs a path through several
    // entries shows up only here. Both steps together must agree with the model on emptiness.
    if (markedResult)
      markedResult = closeMatrixPivots(marked.data(), n, clocks);
    ASSERT_EQ(markedResult, nonEmpty) << round;
    if (nonEmpty) {
      ASSERT_EQ(marked, want) << round;
    }
  }
}

// x1 <= x2 && x3 <= 1 against x2 <= x3 && x1 >= 2: every pair of opposite entries is
// compatible, yet x1 <= x2 <= x3 <= 1 < 2 <= x1 is a negative cycle through both zones.
TEST(RawIntersection, CycleThroughBothZonesIsSeenOnlyByTheExactTest) {
  const std::uint32_t n = 4;
  Matrix a(n * n), b(n * n);
  initUnconstrained(a.data(), n);
  initUnconstrained(b.data(), n);
  const diffconstraint_t ca[] = {{1, 2, makeRaw(0, true)}, {3, 0, makeRaw(1, true)}};
  const diffconstraint_t cb[] = {{2, 3, makeRaw(0, true)}, {0, 1, makeRaw(-2, true)}};
  ASSERT_TRUE(constrainMany(a.data(), n, ca, 2));
  ASSERT_TRUE(constrainMany(b.data(), n, cb, 2));
  EXPECT_TRUE(matricesIntersect(a.data(), b.data(), n)); // the quick test cannot tell
  EXPECT_FALSE(matricesShareValuation(a.data(), b.data(), n));
  EXPECT_FALSE(matricesShareValuation(b.data(), a.data(), n));
  // Guards against a test that simply answers false: a non-empty zone shares its valuations with
  // itself.
  EXPECT_TRUE(matricesShareValuation(a.data(), a.data(), n));
}

TEST(RawClosureProperty, IntersectionsAgreeWithTheModel) {
  const std::uint64_t seed = oracle::testSeed(0x2b1d0003);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Generator g(seed);
  for (int round = 0; round < 3000; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(1, 10));
    const oracle::Point base = g.basePoint(n);
    const Zone a = g.closedZone(n, base);
    const Zone b = g.closedZone(n, g.nearPoint(base));
    Zone both{n, std::vector<oracle::Key>(a.e.size())};
    Zone relaxed = both;
    for (std::size_t k = 0; k < a.e.size(); ++k) {
      both.e[k] = std::min(a.e[k], b.e[k]);
      // Setting the lowest bit turns a strict bound into the weak one with the same constant:
      // lt(3), 6, becomes 7 and lt(-3), -6, becomes -5. Infinity is left out, as it is a marker
      // and not a bound.
      const auto weak = [](oracle::Key key) { return key == oracle::kInf ? key : key | 1; };
      relaxed.e[k] = std::min(weak(a.e[k]), weak(b.e[k]));
    }
    // Both models are closed in place here, so from now on they hold the expected matrices. The
    // two answers can differ: x1 < 3 and x1 >= 3 do not meet, but relaxed they share x1 = 3.
    const bool meet = oracle::close(both);
    const bool meetRelaxed = oracle::close(relaxed);
    const Matrix ma = oracle::toRaw(a), mb = oracle::toRaw(b);

    // The pairwise test is necessary only: a shared valuation always passes it, and a failed
    // test always means disjoint zones.
    if (meet || !matricesIntersect(ma.data(), mb.data(), n)) {
      ASSERT_EQ(matricesIntersect(ma.data(), mb.data(), n), meet) << round;
    }
    ASSERT_EQ(matricesShareValuation(ma.data(), mb.data(), n), meet) << round;
    // The intersection is written into its first operand, so it gets a copy and ma stays usable
    // for the checks below.
    Matrix dst = ma;
    ASSERT_EQ(intersectMatrix(dst.data(), mb.data(), n), meet) << round;
    if (meet) {
      ASSERT_EQ(dst, oracle::toRaw(both)) << round;
    }

    Matrix out(ma.size());
    ASSERT_EQ(intersectRelaxed(out.data(), ma.data(), mb.data(), n), meetRelaxed) << round;
    if (meetRelaxed) {
      ASSERT_EQ(out, oracle::toRaw(relaxed)) << round;
    }
    Matrix inPlace = ma; // out may be the first operand
    ASSERT_EQ(intersectRelaxed(inPlace.data(), inPlace.data(), mb.data(), n), meetRelaxed);
    if (meetRelaxed) {
      ASSERT_EQ(inPlace, out) << round;
    }

    // Fixing a clock needs one besides the reference, and for n = 1 the range from 1 to n - 1
    // would be empty.
    if (n >= 2) {
      const auto k = static_cast<std::uint32_t>(g.uniform(1, n - 1));
      const auto v = static_cast<std::int32_t>(g.uniform(0, 45));
      Zone fixed = a;
      // The raw forms of xk <= v and xk >= v: v = 3 gives 7 and -5. The minimum keeps a bound that
      // is already tighter, which may make the zone empty.
      fixed.at(k, 0) = std::min<oracle::Key>(fixed.at(k, 0), 2 * v + 1);
      fixed.at(0, k) = std::min<oracle::Key>(fixed.at(0, k), 1 - 2 * v);
      const bool hit = oracle::close(fixed);
      Matrix m = ma;
      ASSERT_EQ(constrainClockToValue(m.data(), n, k, v), hit) << round;
      if (hit) {
        ASSERT_EQ(m, oracle::toRaw(fixed)) << round;
      }
    }
  }
}

TEST(RawClosureProperty, PartialClosureThroughTouchedPivots) {
  // Tightening entries between a set of clocks and closing through those clocks alone gives
  // the full closure.
  const std::uint64_t seed = oracle::testSeed(0x2b1d0004);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Generator g(seed);
  for (int round = 0; round < 3000; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(2, 10));
    const oracle::Point base = g.basePoint(n);
    Zone z = g.closedZone(n, base);
    std::uint32_t pivots[1] = {0};
    const int changes = static_cast<int>(g.uniform(1, 4));
    for (int c = 0; c < changes; ++c) {
      const auto i = static_cast<std::uint32_t>(g.uniform(0, n - 1));
      const auto j = static_cast<std::uint32_t>(g.uniform(0, n - 1));
      if (i == j)
        continue;
      // An infinite entry has nothing to subtract from, so it starts from raw 100, meaning less
      // than 50, and ends between 94 and 99. A finite entry drops by 1 to 6, and an odd step also
      // switches between strict and weak.
      const oracle::Key cur = z.at(i, j) == oracle::kInf ? 100 : z.at(i, j);
      z.at(i, j) = std::min(z.at(i, j), cur - g.uniform(1, 6));
      // Both ends must be marked. A path that uses the new bound enters at i and leaves at j, so
      // the closure needs these two as pivots to join it to the old bounds.
      pivots[0] |= (1u << i) | (1u << j);
    }
    // Taken after the tightening but before the model is closed, so both sides start from the same
    // unclosed matrix.
    Matrix m = oracle::toRaw(z);
    const bool nonEmpty = oracle::close(z);
    ASSERT_EQ(closeMatrixPivots(m.data(), n, pivots), nonEmpty) << round;
    if (nonEmpty) {
      ASSERT_EQ(m, oracle::toRaw(z)) << round;
    }
  }
}

// ---- Extreme bounds: sums are exact and saturate instead of wrapping

TEST(RawExtremes, SumsOfExtremeBoundsSaturate) {
  constexpr std::int32_t kMax = BOUND_INFINITY - 1; // largest finite bound value
  // A sum beyond the largest finite bound becomes unbounded, and one below the smallest becomes
  // minus infinity. Opposite bounds cancel exactly, and a single strict operand makes the sum
  // strict.
  EXPECT_EQ(addRaw(le(kMax), le(kMax)), RAW_UNBOUNDED);
  EXPECT_EQ(addRaw(lt(-kMax), lt(-kMax)), RAW_MINUS_INFINITY);
  EXPECT_EQ(addRaw(le(-kMax), le(kMax)), le(0));
  EXPECT_EQ(addRaw(lt(kMax), le(-kMax)), lt(0));
  EXPECT_TRUE(contradicts(RAW_MINUS_INFINITY, le(kMax)));
  // Minus infinity conflicts with a finite opposite bound but not with an absent one.
  EXPECT_FALSE(contradicts(RAW_MINUS_INFINITY, RAW_UNBOUNDED));
}

TEST(RawExtremes, ClosureNeitherWrapsNorLosesEmptiness) {
  constexpr std::int32_t kMax = BOUND_INFINITY - 1;
  // x1 - x2 <= kMax and x2 <= kMax: x1 <= 2*kMax is beyond the range, so x1 stays unbounded
  // (a wrapped sum would have made the zone empty).
  Matrix m = unconstrained(3);
  const diffconstraint_t far[] = {{1, 2, le(kMax)}, {2, 0, le(kMax)}};
  ASSERT_TRUE(constrainMany(m.data(), 3, far, 2));
  EXPECT_EQ(m[3], RAW_UNBOUNDED);
  EXPECT_TRUE(isValidMatrix(m.data(), 3));

  // x2 >= kMax and x1 - x2 >= kMax: x1 >= 2*kMax saturates at "x1 > -INF" and any finite upper
  // bound of x1 then empties the zone.
  m = unconstrained(3);
  const diffconstraint_t high[] = {{0, 2, le(-kMax)}, {2, 1, le(-kMax)}};
  ASSERT_TRUE(constrainMany(m.data(), 3, high, 2));
  EXPECT_EQ(m[1], RAW_MINUS_INFINITY);
  EXPECT_FALSE(constrainOne(m.data(), 3, 1, 0, le(kMax)));
}

TEST(RawExtremes, RandomExtremeMatricesStaySound) {
  // Bounds near the ends of the range: the closure must never claim emptiness that the exact
  // model does not see, never tighten below the exact closure, and agree exactly whenever no
  // derived bound leaves the range.
  const std::uint64_t seed = oracle::testSeed(0x2b1d0005);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Generator g(seed);
  constexpr std::int64_t kMax = BOUND_INFINITY - 1;
  for (int round = 0; round < 3000; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(2, 6));
    Zone z = oracle::unconstrained(n);
    for (int c = 0, count = static_cast<int>(g.uniform(1, 3 * n)); c < count; ++c) {
      const auto i = static_cast<std::uint32_t>(g.uniform(0, n - 1));
      const auto j = static_cast<std::uint32_t>(g.uniform(0, n - 1));
      if (i == j)
        continue;
      // Most bounds lie within 3 of either end of the range, so that sums leave it often; a few
      // small ones are mixed in. The arithmetic is 64-bit, so doubling a bound cannot overflow.
      std::int64_t bound = g.coin() ? g.uniform(kMax - 3, kMax) : g.uniform(-kMax, -kMax + 3);
      if (g.coin(20))
        bound = g.uniform(-5, 5);
      // A positive bound in row 0 would admit negative clock values.
      if (i == 0)
        bound = std::min<std::int64_t>(bound, 0);
      // Builds the raw key directly: twice the bound, plus one for weak.
      z.at(i, j) = std::min(z.at(i, j), 2 * bound + (g.coin() ? 1 : 0));
    }
    Matrix m = oracle::toRaw(z);
    Zone exact = z;
    const bool exactNonEmpty = oracle::close(exact);
    const bool nonEmpty = closeMatrix(m.data(), n);
    // Only one direction is required: if the raw closure reports an empty zone, the exact model
    // must agree. Saturation can lose a contradiction, so the opposite disagreement is allowed.
    if (!nonEmpty) {
      ASSERT_FALSE(exactNonEmpty) << round;
      continue;
    }
    bool inRange = true;
    // Exact equality can be expected only if each finite bound of the exact closure fits the raw
    // range.
    for (oracle::Key key : exact.e)
      inRange = inRange && (key == oracle::kInf || (key >= RAW_MINUS_INFINITY && key < U));
    if (exactNonEmpty && inRange) {
      ASSERT_EQ(m, oracle::toRaw(exact)) << round;
    }
    // Raw entries may be looser than the exact ones but not tighter, with exact bounds below the
    // range counted as minus infinity. The loop is skipped for an empty model, whose entries
    // describe no zone.
    for (std::size_t k = 0; exactNonEmpty && k < m.size(); ++k)
      ASSERT_GE(oracle::keyOf(m[k]), std::max<oracle::Key>(exact.e[k], RAW_MINUS_INFINITY))
          << round << " entry " << k;
  }
}

} // namespace
} // namespace dbm
