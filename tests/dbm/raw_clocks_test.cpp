/*
 * Checks the raw matrix operations that move, free, relax, copy and resize clocks, and the point
 * membership tests. The first tests compare entries with values worked out by hand. The property
 * tests draw a random zone, run one operation on a copy of its raw matrix and compare the result,
 * mostly through checkPoints, with what an independent model says about sampled points. Entry (i,
 * j) of a matrix bounds clock i minus clock j, with index 0 as the reference clock, and a smaller
 * entry is a tighter bound.
 */
#include "dbm/raw_clocks.h"

#include "dbm/raw_inclusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <vector>

#include "dbm/raw_oracle.h"

namespace dbm {
namespace {

using Matrix = std::vector<rawbound_t>;
using oracle::Generator;
using oracle::kScale;
using oracle::Point;
using oracle::Zone;
constexpr rawbound_t U = RAW_UNBOUNDED;

// The raw form of a bound c is 2c + 1 when weak and 2c when strict: le(3) is 7 and lt(3) is 6. The
// plain 1 in the tables below is therefore "<= 0".
rawbound_t le(std::int32_t c) { return makeRaw(c, true); }
rawbound_t lt(std::int32_t c) { return makeRaw(c, false); }

// Returns the closed matrix of the constraints, so derived bounds are present too. The check is
// EXPECT_TRUE because the ASSERT macros of GoogleTest return without a value and cannot be used in
// a function that returns one.
Matrix zoneOf(std::uint32_t n, std::vector<diffconstraint_t> constraints) {
  Matrix m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  EXPECT_TRUE(constrainMany(m.data(), n, constraints.data(), constraints.size()));
  return m;
}

// ---- Edge cases

TEST(RawClockOps, AssignValueWritesBothBoundsOnAnyZone) {
  for (std::int32_t v : {0, 1, 7, 40}) {
    Matrix m = zoneOf(4, {{1, 0, le(9)}, {2, 1, lt(3)}, {0, 3, le(-2)}});
    assignClockValue(m.data(), 4, 2, v);
    // For v = 7 the upper bound is 15 and the lower bound, in row 0, is -13: both weak, so
    // together they say x2 = 7. The old bounds of x2 must have no influence.
    EXPECT_EQ(m[2 * 4 + 0], 2 * v + 1) << v;
    EXPECT_EQ(m[2], 1 - 2 * v) << v;
    EXPECT_EQ(m[2 * 4 + 2], RAW_WEAK_ZERO) << v;
    EXPECT_TRUE(isValidMatrix(m.data(), 4)) << v;
  }
}

TEST(RawClockOps, RealPointToleranceFavoursWeakBounds) {
  const Matrix weak = zoneOf(2, {{1, 0, le(3)}});
  const Matrix strict = zoneOf(2, {{1, 0, lt(3)}});
  struct Case {
    const Matrix *m;
    double x;
    bool inside;
  };
  // The tolerance lies between 5e-15 and 2e-14. A weak bound admits a value that exceeds it by
  // less than this, and a strict bound rejects a value that is below it by less than this.
  const Case cases[] = {
      {&weak, 3 + 5e-15, true},    {&weak, 3 + 2e-14, false}, {&weak, 3.0, true},
      {&strict, 3 - 5e-15, false}, {&strict, 3.0, false},     {&strict, 3 - 2e-14, true},
  };
  for (const Case &c : cases) {
    const double point[] = {0.0, c.x};
    EXPECT_EQ(containsRealPoint(point, c.m->data(), 2), c.inside) << c.x;
  }
}

TEST(RawClockOps, IntPointUsesTheReferenceValue) {
  const Matrix m = zoneOf(3, {{1, 0, le(5)}, {2, 1, lt(0)}});
  struct Case {
    std::int32_t v[3];
    bool inside;
  };
  // Only differences count. {0, 5, 5} fails since x2 - x1 = 0 is not below 0, and {10, 15, 14}
  // passes since 15 - 10 = 5. In {10, 5, 4} the clocks lie below the reference, which breaks their
  // lower bound 0.
  const Case cases[] = {
      {{0, 5, 4}, true},   {{0, 5, 5}, false},
      {{0, 6, 0}, false},  {{10, 15, 14}, true}, // every clock shifted with the reference clock
      {{10, 5, 4}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(containsIntPoint(c.v, m.data(), 3), c.inside)
        << c.v[0] << "," << c.v[1] << "," << c.v[2];
}

TEST(RawClockOps, FreeingAndRelaxingTables) {
  // x1 in (2, 5], x2 - x1 <= 1, x2 >= 3.
  const Matrix base = zoneOf(3, {{0, 1, lt(-2)}, {1, 0, le(5)}, {2, 1, le(1)}, {0, 2, le(-3)}});
  struct Case {
    const char *name;
    std::function<void(rawbound_t *)> op;
    Matrix expected;
  };
  // Closing the base zone adds x2 <= 5 + 1 = 6 and x1 - x2 <= 5 - 3 = 2. When a clock loses its
  // lower bound it may still not go below 0, so a difference to it falls back to the other clock's
  // upper bound: freeing x1 turns x2 - x1 <= 1 into x2 - x1 <= 6.
  const Case cases[] = {
      {"freeAllUpperBounds",
       [](rawbound_t *m) { freeAllUpperBounds(m, 3); },
       {1, lt(-2), le(-3), U, 1, U, U, U, 1}},
      {"freeAllLowerBounds",
       [](rawbound_t *m) { freeAllLowerBounds(m, 3); },
       {1, 1, 1, le(5), 1, le(5), le(6), le(6), 1}},
      {"freeUpperBounds x2",
       [](rawbound_t *m) { freeUpperBounds(m, 3, 2); },
       {1, lt(-2), le(-3), le(5), 1, le(2), U, U, 1}},
      {"freeLowerBounds x1",
       [](rawbound_t *m) { freeLowerBounds(m, 3, 1); },
       {1, 1, le(-3), le(5), 1, le(2), le(6), le(6), 1}},
      {"freeClock x1",
       [](rawbound_t *m) { freeClock(m, 3, 1); },
       {1, 1, le(-3), U, 1, U, le(6), le(6), 1}},
      {"relaxAll",
       [](rawbound_t *m) { relaxAll(m, 3); },
       {1, le(-2), le(-3), le(5), 1, le(2), le(6), le(1), 1}},
      {"relaxColumn x1",
       [](rawbound_t *m) { relaxColumn(m, 3, 1); },
       {1, le(-2), le(-3), le(5), 1, le(2), le(6), le(1), 1}},
      {"relaxRow x1",
       [](rawbound_t *m) { relaxRow(m, 3, 1); },
       {1, lt(-2), le(-3), le(5), 1, le(2), le(6), le(1), 1}},
      {"swapClocks",
       [](rawbound_t *m) { swapClocks(m, 3, 1, 2); },
       {1, le(-3), lt(-2), le(6), 1, le(1), le(5), le(2), 1}},
  };
  for (const Case &c : cases) {
    // Each operation works in place and therefore gets its own copy of the base.
    Matrix m = base;
    c.op(m.data());
    EXPECT_EQ(m, c.expected) << c.name;
  }
}

TEST(RawClockOps, RelaxTakesATighterPathWhenOneExists) {
  // Not closed on purpose: x1 - x2 < 4 with x1 - x0 <= 1 and x0 - x2 <= 1 gives the tighter
  // weak path x1 - x2 <= 2 that relaxing the column takes instead of <= 4.
  Matrix m = {1, 1, le(1), le(1), 1, lt(4), U, U, 1};
  // Relaxing < 4 alone would give le(4), raw 9. The path through the reference clock sums to 1 + 1
  // = 2, raw 5, which is smaller and wins.
  relaxColumn(m.data(), 3, 2);
  EXPECT_EQ(m[1 * 3 + 2], le(2));
  // A fresh matrix is needed because the column call has already changed the same entry in m.
  Matrix r = {1, 1, le(1), le(1), 1, lt(4), U, U, 1};
  relaxRow(r.data(), 3, 1);
  EXPECT_EQ(r[1 * 3 + 2], le(2));
}

TEST(RawClockOps, StoppedDelayWithoutStoppedClocksIsPlainDelay) {
  Matrix a = zoneOf(4, {{1, 0, le(5)}, {2, 3, lt(1)}, {3, 0, le(9)}, {0, 2, le(-1)}});
  Matrix b = a;
  const std::uint32_t none[1] = {0};
  delayMatrix(a.data(), 4);
  delayMatrixWithStopped(b.data(), 4, none);
  EXPECT_EQ(a, b);
  // Delay removes every upper bound, so the result must count as unbounded above.
  EXPECT_TRUE(matrixUnboundedAbove(a.data(), 4));
}

TEST(RawClockOps, ResizeKeepsSharedClocksAndFreesNewOnes) {
  // Source clocks at positions {0, 1, 3, 4}; target {0, 3, 5, 1}: x4 dropped, x5 new.
  const Matrix src = zoneOf(4, {{1, 0, le(5)}, {2, 1, lt(2)}, {3, 2, le(1)}, {0, 2, le(-1)}});
  // Bit p marks a clock at position p, and matrix indices number the set bits in order. Position 3
  // is thus index 2 in both sets, while index 3 is position 4 in the source and 5 in the target.
  const std::uint32_t sourceBits[1] = {0b11011}, targetBits[1] = {0b101011};
  std::uint32_t position[32];
  Matrix dst(16);
  ASSERT_EQ(resizeMatrix(src.data(), dst.data(), 4, sourceBits, targetBits, 1, position), 4u);
  EXPECT_EQ(position[0], 0u);
  EXPECT_EQ(position[1], 1u);
  EXPECT_EQ(position[3], 2u);
  EXPECT_EQ(position[5], 3u);
  // Target clocks 0, 1, 2 are source clocks 0, 1, 2; target clock 3 is new.
  for (std::uint32_t i = 0; i < 3; ++i)
    for (std::uint32_t j = 0; j < 3; ++j)
      EXPECT_EQ(dst[i * 4 + j], src[i * 4 + j]) << i << "," << j;
  // The new clock is only known to be at least 0, so x_i minus it is bounded by the upper bound of
  // x_i. This is what keeps the matrix closed without another closure.
  for (std::uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(dst[i * 4 + 3], i == 3 ? 1 : dst[i * 4]) << i;
  EXPECT_EQ(dst[3 * 4 + 0], U);
  EXPECT_TRUE(isValidMatrix(dst.data(), 4));

  std::int32_t source[4];
  // The two sets swap roles here: the old set is {0, 1, 3, 5} and the new one {0, 1, 3, 4}. The
  // source array gives the old index for each new one, or -1 for a clock without one.
  EXPECT_EQ(buildClockMaps(targetBits, sourceBits, 1, position, source), 4u);
  EXPECT_EQ(source[3], -1); // x4 is not among the source clocks {0, 1, 3, 5}
}

// ---- Property tests: each operation keeps exactly the points it should

struct Round {
  // The dimension, including the reference clock.
  std::uint32_t n;
  // The zone is generated around this point and the samples are drawn near it, so that they fall
  // on both sides of the bounds often enough.
  Point base;
  // The zone and m are the same set in the model's form and in raw form. Operations run on copies
  // of m, while the zone stays unchanged to give the expected answer.
  Zone zone;
  Matrix m;
};

enum class Check { Exact, ExactNotClosed, Superset };

/// Checks `result` point by point against `expected`, over points near the zone and shifted
/// along the diagonal: the same points and a closed matrix (Exact), the same points
/// (ExactNotClosed), or at least the expected points (Superset: with stopped clocks the exact
/// set is not always a zone, and the matrix over-approximates it).
void checkPoints(Generator &g, const Round &r, const Matrix &result,
                 const std::function<bool(const Point &)> &expected, const char *what, int round,
                 Check check = Check::Exact) {
  const bool closed = check == Check::Exact;
  const Zone got = oracle::fromRaw(result.data(), r.n);
  // Closing a closed matrix changes nothing, so the result is closed exactly when it equals its
  // own closure. A false return from close would mean that the result is empty.
  if (closed) {
    Zone reclosed = got;
    ASSERT_TRUE(oracle::close(reclosed)) << what << " round " << round;
    ASSERT_EQ(oracle::toRaw(reclosed), result) << what << " not closed, round " << round;
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on with its next
  // operation.
  for (int s = 0; s < 40; ++s) {
    Point p = g.nearPoint(r.base);
    if (g.coin(30)) {
      // All clocks move by the same amount, which reaches points far along the delay direction
      // that sampling near the base would miss. Clocks that would become negative are held at 0.
      const std::int64_t shift = g.uniform(-20 * kScale, 20 * kScale);
      for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = std::max<std::int64_t>(0, p[i] + shift);
    }
    if (check == Check::Superset) {
      // Only expected points are checked. Extra points in the result are allowed in this mode.
      if (expected(p)) {
        ASSERT_TRUE(oracle::contains(got, p)) << what << " round " << round;
      }
    } else {
      ASSERT_EQ(oracle::contains(got, p), expected(p)) << what << " round " << round;
    }
  }
}

// Direction in which time moves a point: every clock by 1, the reference clock not at all.
std::vector<int> ones(std::uint32_t n) {
  std::vector<int> d(n, 1);
  d[0] = 0;
  return d;
}
// Direction that changes clock k alone, for operations that forget or replace one clock's value.
std::vector<int> unit(std::uint32_t n, std::uint32_t k) {
  std::vector<int> d(n, 0);
  d[k] = 1;
  return d;
}

TEST(RawClockOpsProperty, OperationsKeepExactlyTheRightPoints) {
  const std::uint64_t seed = oracle::testSeed(0x2b1d0101);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Generator g(seed);
  for (int round = 0; round < 1500; ++round) {
    Round r;
    // With at most 10 clocks, one 32-bit word is enough for the stopped set. The lower limit 2
    // leaves at least one real clock to pick.
    r.n = static_cast<std::uint32_t>(g.uniform(2, 10));
    r.base = g.basePoint(r.n);
    r.zone = g.closedZone(r.n, r.base);
    r.m = oracle::toRaw(r.zone);
    const std::uint32_t n = r.n;
    const Zone &z = r.zone;
    const auto k = static_cast<std::uint32_t>(g.uniform(1, n - 1));
    // May be equal to k, and always is when n is 2. The expectations below treat that case
    // separately where the operation needs it.
    const auto other = static_cast<std::uint32_t>(g.uniform(1, n - 1));
    std::uint32_t stopped[1] = {0};
    std::vector<int> running = ones(n);
    for (std::uint32_t i = 1; i < n; ++i)
      if (g.coin(30)) {
        // The bit set for the operation and the direction for the model must describe the same
        // clocks: a stopped clock has its bit set and direction 0.
        stopped[0] |= 1u << i;
        running[i] = 0;
      }

    Matrix m = r.m;
    // A point is in the delayed zone when going back in time from it, a step of at most 0 along
    // all clocks, reaches the original zone.
    delayMatrix(m.data(), n);
    checkPoints(
        g, r, m,
        [&](const Point &p) { return oracle::lineMeets(z, p, ones(n), false, 0, true, 0); },
        "delay", round);

    m = r.m;
    delayMatrixWithStopped(m.data(), n, stopped);
    checkPoints(
        g, r, m,
        [&](const Point &p) { return oracle::lineMeets(z, p, running, false, 0, true, 0); },
        "delay with stopped clocks", round, Check::Superset);

    m = r.m;
    // The reverse of delay: a point belongs to the past when some step of at least 0 leads into
    // the zone.
    pastMatrix(m.data(), n, 1);
    checkPoints(
        g, r, m,
        [&](const Point &p) { return oracle::lineMeets(z, p, ones(n), true, 0, false, 0); }, "past",
        round);

    m = r.m;
    pastMatrixWithStopped(m.data(), n, stopped);
    checkPoints(
        g, r, m,
        [&](const Point &p) { return oracle::lineMeets(z, p, running, true, 0, false, 0); },
        "past with stopped clocks", round, Check::Superset);

    // With every clock running the stopped-clock forms are the plain ones.
    const std::uint32_t none[1] = {0};
    // Whole matrices are compared here, which is stronger than sampling points.
    Matrix plain = r.m, withNone = r.m;
    pastMatrix(plain.data(), n, 1);
    pastMatrixWithStopped(withNone.data(), n, none);
    ASSERT_EQ(withNone, plain) << "past without stopped clocks, round " << round;

    const auto v = static_cast<std::int32_t>(g.uniform(0, 45));
    m = r.m;
    assignClockValue(m.data(), n, k, v);
    checkPoints(
        g, r, m,
        [&](const Point &p) {
          // Sample coordinates are integers in units of 1 / kScale, hence the factor. The old
          // value of clock k is lost, so the other clocks are allowed whenever some value of k, in
          // either direction, puts the point into the zone.
          return p[k] == v * kScale && oracle::lineMeets(z, p, unit(n, k), false, 0, false, 0);
        },
        "reset", round);
    // Points on the reset value itself, which random points rarely hit.
    for (int s = 0; s < 10; ++s) {
      Point p = g.nearPoint(r.base);
      p[k] = v * kScale;
      ASSERT_EQ(oracle::contains(oracle::fromRaw(m.data(), n), p),
                oracle::lineMeets(z, p, unit(n, k), false, 0, false, 0))
          << "reset round " << round;
    }

    m = r.m;
    freeClock(m.data(), n, k);
    checkPoints(
        g, r, m,
        [&](const Point &p) { return oracle::lineMeets(z, p, unit(n, k), false, 0, false, 0); },
        "free", round);

    m = r.m;
    copyClock(m.data(), n, k, other);
    checkPoints(
        g, r, m,
        [&](const Point &p) {
          // Copying a clock onto itself must keep its old bounds. The general condition below
          // would wrongly accept every value of k.
          if (k == other)
            return oracle::contains(z, p);
          return p[k] == p[other] && oracle::lineMeets(z, p, unit(n, k), false, 0, false, 0);
        },
        "copy", round);
    // Random points seldom have two equal clocks, so these are placed on the plane where the copy
    // lives; otherwise nearly all samples would just test rejection.
    for (int s = 0; s < 10; ++s) {
      Point p = g.nearPoint(r.base);
      p[k] = p[other];
      ASSERT_EQ(oracle::contains(oracle::fromRaw(m.data(), n), p),
                k == other ? oracle::contains(z, p)
                           : oracle::lineMeets(z, p, unit(n, k), false, 0, false, 0))
          << "copy round " << round;
    }

    // The added constant can be negative, so the sum may push a clock below 0.
    const auto w = static_cast<std::int32_t>(g.uniform(-3, 10));
    m = r.m;
    assignClockSum(m.data(), n, k, other, w);
    for (int s = 0; s < 20; ++s) {
      Point p = g.nearPoint(r.base);
      if (g.coin(70))
        p[k] = p[other] + w * kScale;
      // Clock values are not negative, so no claim is made about such points.
      if (p[k] < 0)
        continue;
      // With k equal to other the old value is shifted, not lost, so the step can be undone: the
      // point belongs to the result when subtracting w from clock k gives a point of the zone. For
      // two different clocks the old value of k is free, as in a copy.
      const bool want = k == other ? oracle::contains(z,
                                                      [&] {
                                                        Point q = p;
                                                        q[k] -= w * kScale;
                                                        return q;
                                                      }())
                                   : p[k] == p[other] + w * kScale &&
                                         oracle::lineMeets(z, p, unit(n, k), false, 0, false, 0);
      ASSERT_EQ(oracle::contains(oracle::fromRaw(m.data(), n), p), want) << "sum round " << round;
    }

    m = r.m;
    swapClocks(m.data(), n, k, other);
    checkPoints(
        g, r, m,
        [&](const Point &p) {
          // A swap is its own inverse, so swapping the point back tells whether it came from the
          // zone.
          Point q = p;
          std::swap(q[k], q[other]);
          return oracle::contains(z, q);
        },
        "swap", round);

    m = r.m;
    // Clock k may now be arbitrarily larger, so a point belongs when lowering k alone reaches the
    // zone. Closedness is not required of this result.
    freeUpperBounds(m.data(), n, k);
    checkPoints(
        g, r, m,
        [&](const Point &p) { return oracle::lineMeets(z, p, unit(n, k), false, 0, true, 0); },
        "free upper bounds", round, Check::ExactNotClosed);

    m = r.m;
    // The mirror case: raising clock k alone must reach the zone.
    freeLowerBounds(m.data(), n, k);
    checkPoints(
        g, r, m,
        [&](const Point &p) { return oracle::lineMeets(z, p, unit(n, k), true, 0, false, 0); },
        "free lower bounds", round, Check::ExactNotClosed);

    // Strict bounds: the model makes them strict and closes.
    for (bool lower : {true, false}) {
      Zone strict = z;
      for (std::uint32_t i = 1; i < n; ++i) {
        // Lower bounds are in row 0 and upper bounds in column 0.
        oracle::Key &key = lower ? strict.at(0, i) : strict.at(i, 0);
        // Clearing the lowest bit turns a weak bound into a strict one. Infinity has to be
        // skipped, since the same step would change it into some other value.
        if (key != oracle::kInf)
          key &= ~oracle::Key{1};
      }
      // Strict bounds can empty a zone: x <= 3 with x >= 3 has one point, but x <= 3 with x > 3
      // has none. The operation must report this by its return value, and the matrix is compared
      // only when points remain.
      const bool nonEmpty = oracle::close(strict);
      m = r.m;
      ASSERT_EQ(lower ? strictLowerBounds(m.data(), n) : strictUpperBounds(m.data(), n), nonEmpty)
          << "strict bounds round " << round;
      if (nonEmpty) {
        ASSERT_EQ(m, oracle::toRaw(strict)) << "strict bounds round " << round;
      }
    }

    // Point membership against the model on the grid.
    for (int s = 0; s < 20; ++s) {
      const Point p = g.nearPoint(r.base);
      std::vector<double> real(n);
      for (std::uint32_t i = 0; i < n; ++i)
        real[i] = static_cast<double>(p[i]) / kScale;
      ASSERT_EQ(containsRealPoint(real.data(), r.m.data(), n), oracle::contains(z, p))
          << "real point round " << round;
      Point whole = p;
      std::vector<std::int32_t> ints(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        // Integer division drops the fraction, so the model is asked about the very point that the
        // integer test receives.
        whole[i] = p[i] / kScale * kScale;
        ints[i] = static_cast<std::int32_t>(p[i] / kScale);
      }
      ASSERT_EQ(containsIntPoint(ints.data(), r.m.data(), n), oracle::contains(z, whole))
          << "int point round " << round;
    }
  }
}

TEST(RawClockOpsProperty, ResizeCarriesPointsOver) {
  const std::uint64_t seed = oracle::testSeed(0x2b1d0102);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Generator g(seed);
  for (int round = 0; round < 1000; ++round) {
    // Bit 0 is set in both sets because the reference clock is always present.
    std::uint32_t sourceBits[2] = {1, 0}, targetBits[2] = {1, 0};
    // Positions up to 39 make the sets cross from the first 32-bit word into the second.
    for (std::uint32_t p = 1; p < 40; ++p) {
      if (g.coin(15))
        sourceBits[p / 32] |= 1u << (p % 32);
      if (g.coin(15))
        targetBits[p / 32] |= 1u << (p % 32);
    }
    const auto sourceN =
        static_cast<std::uint32_t>(std::popcount(sourceBits[0]) + std::popcount(sourceBits[1]));
    const Point base = g.basePoint(sourceN);
    const Zone z = g.closedZone(sourceN, base);
    const Matrix src = oracle::toRaw(z);
    // The target dimension is known only after the call, so the buffer is sized for every position
    // of two words.
    Matrix dst(64 * 64);
    std::uint32_t position[64];
    const std::uint32_t targetN =
        resizeMatrix(src.data(), dst.data(), sourceN, sourceBits, targetBits, 2, position);
    // The result is stored densely with targetN entries per row, so cutting off the tail loses
    // nothing.
    dst.resize(std::size_t{targetN} * targetN);
    Zone closed = oracle::fromRaw(dst.data(), targetN);
    ASSERT_TRUE(oracle::close(closed)) << round;
    ASSERT_EQ(oracle::toRaw(closed), dst) << "not closed, round " << round;
    // A point of the source zone, with any non-negative values for new clocks, is in the
    // target zone; and a target point whose kept clocks come from outside the source is not.
    for (int s = 0; s < 20; ++s) {
      const Point p = g.nearPoint(base);
      Point q(targetN, 0);
      // sp is the source index of the current position. It starts at 0 for the reference clock and
      // is raised before it is used, so p[sp] is the value of the clock at this bit.
      for (std::uint32_t bit = 1, sp = 0; bit < 64; ++bit) {
        const bool inSource = (sourceBits[bit / 32] >> (bit % 32)) & 1;
        const bool inTarget = (targetBits[bit / 32] >> (bit % 32)) & 1;
        if (inSource)
          ++sp;
        if (inTarget)
          q[position[bit]] = inSource ? p[sp] : g.uniform(0, 60 * kScale);
      }
      // Points outside the source zone are not tested, because the clock that puts them outside
      // may be one that was dropped, and the target could then rightly contain them.
      if (oracle::contains(z, p)) {
        ASSERT_TRUE(oracle::contains(closed, q)) << round;
      }
    }
  }
}

} // namespace
} // namespace dbm
