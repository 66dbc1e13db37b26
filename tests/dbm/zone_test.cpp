/*
 * Checks zone_t first against small matrices worked out by hand, then against the raw matrix
 * functions on random operations. zoneOf() and matrixOf() carry values between the two forms. Zone
 * handles may share one block, so many tests compare word() and shareCount() as well as the
 * bounds: a change must leave the other holders alone, and an operation without effect must not
 * copy the block. The random test keeps a plain matrix beside each zone, applies the same step to
 * both and compares the whole population afterwards.
 */
#include "dbm/zone.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <vector>

#include "dbm/raw.h"
#include "dbm/zone_test_util.h"

namespace dbm {
namespace {

using Matrix = std::vector<rawbound_t>;

Matrix unconstrained(std::uint32_t n) {
  Matrix m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  return m;
}

// For an empty zone copyToMatrix() writes entry 0 alone, so the other entries keep the 0 the
// vector starts with.
Matrix matrixOf(const zone_t &z) {
  const std::uint32_t n = z.dimension();
  Matrix m(std::size_t{n} * n);
  z.copyToMatrix(m.data(), n);
  return m;
}

// The zone gets a block of its own even if an equal zone exists; sharing equal blocks takes a call
// of intern().
zone_t zoneOf(const Matrix &m, std::uint32_t n) {
  zone_t z(n);
  z.assignMatrix(m.data(), n);
  return z;
}

/// x1 in [2, 5], x2 <= 4 (dimension 3).
Matrix sample() {
  // Entry i * 3 + j bounds x_i - x_j, so upper bounds sit in column 0 and lower bounds, negated,
  // in row 0. Closure adds the differences that later tests count on: x1 - x2 <= 5 - 0 = 5 and x2
  // - x1 <= 4 - 2 = 2.
  Matrix m = unconstrained(3);
  constrainOne(m.data(), 3, 1, 0, makeRaw(5, true));
  constrainOne(m.data(), 3, 0, 1, makeRaw(-2, true));
  constrainOne(m.data(), 3, 2, 0, makeRaw(4, true));
  return m;
}

TEST(Zone, EmptyZonesAreOddWords) {
  // An empty zone has no block and keeps its dimension in the word: 3 gives 7, 32767 gives 65535.
  // Block addresses are even through alignment, so the low bit tells the two apart.
  for (std::uint32_t n : {1u, 3u, 32767u}) {
    const zone_t z(n);
    EXPECT_EQ(z.word(), 2 * std::uintptr_t{n} + 1);
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.dimension(), n);
    const zone_t copy = z;
    EXPECT_EQ(copy.word(), z.word());
  }
  zone_t a(3), b(3);
  EXPECT_TRUE(a.isSubsetOf(b));
  EXPECT_TRUE(a.equals(b));
  EXPECT_EQ(a.relationTo(b), Equal);
  EXPECT_TRUE(a.isStrictSubsetOfMatrix(sample().data()));
  EXPECT_FALSE(a.isStrictSupersetOfMatrix(sample().data()));
  EXPECT_EQ(a.relationToMatrix(sample().data(), 3), Subset);
  // The dimensions must settle this before a matrix entry is read, for sample() has 9 entries and
  // dimension 4 would need 16.
  EXPECT_EQ(a.relationToMatrix(sample().data(), 4), Different);
  EXPECT_FALSE(a.intersects(zoneOf(sample(), 3)));
  EXPECT_FALSE(a.containsOrigin());
  EXPECT_EQ(a.upperGapTo(1), BOUND_MINUS_INFINITY);

  // The filler 42 shows which entries are written: the first becomes -1, the mark of an empty
  // matrix, and the other 8 stay.
  Matrix out(9, 42);
  a.copyToMatrix(out.data(), 3);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(std::count(out.begin(), out.end(), 42), 8);
}

TEST(Zone, CopiesShareTheBlockUntilOneChanges) {
  zone_t a = zoneOf(sample(), 3);
  zone_t b = a;
  EXPECT_EQ(a.word(), b.word());
  EXPECT_EQ(a.shareCount(), 2u);

  // A bound equal to the current one changes nothing, and copies nothing.
  EXPECT_TRUE(b.addConstraint(1, 0, makeRaw(5, true)));
  EXPECT_EQ(b.word(), a.word());

  // This bound is tighter, so b has to move to a copy before writing; a is then the sole holder of
  // the old block.
  EXPECT_TRUE(b.addConstraint(1, 0, makeRaw(4, true)));
  EXPECT_NE(b.word(), a.word());
  EXPECT_EQ(a.shareCount(), 1u);
  EXPECT_EQ(matrixOf(a), sample());
  EXPECT_EQ(b.relationTo(a), Subset);
  EXPECT_TRUE(b.isSubsetOf(a));
  EXPECT_FALSE(a.isSubsetOf(b));
  EXPECT_TRUE(a.isStrictSupersetOfMatrix(b.matrix()));
  EXPECT_TRUE(b.isStrictSubsetOfMatrix(a.matrix()));
}

// x1 := x2 + v with offsets and bounds at the ends of the range: the moved bounds saturate as the
// raw operation's do, and a zone that already holds the result is left as it is (its block still
// shared), however far the offset.
TEST(Zone, ClockSumsWithFarOffsets) {
  constexpr std::int32_t kMax = BOUND_INFINITY - 1;
  struct Case {
    const char *name;
    std::int32_t upper2; ///< upper bound of x2 (lower bound 0)
    std::int32_t v;
  };
  // In the first case x1 could reach kMax + kMax and in the second 3 + kMax, both past the largest
  // finite bound, so the upper bound has to saturate instead of wrapping.
  const Case cases[] = {
      {"far offset, far bound", kMax, kMax},
      {"far offset, small bound", 3, kMax},
      {"far negative offset", kMax, -kMax},
      {"small offset, far bound", kMax, 1},
  };
  for (const Case &c : cases) {
    Matrix m = unconstrained(3);
    ASSERT_TRUE(constrainOne(m.data(), 3, 2, 0, makeRaw(c.upper2, true))) << c.name;
    zone_t z = zoneOf(m, 3);
    // A second handle forces updateClock() to write to a copy; the last check of the loop confirms
    // that this one kept m.
    const zone_t shared = z;
    z.updateClock(1, 2, c.v);
    Matrix expected = m;
    assignClockSum(expected.data(), 3, 1, 2, c.v);
    EXPECT_EQ(matrixOf(z), expected) << c.name;

    // Applied once more to a shared block that already holds the result: nothing to write.
    const zone_t before = z;
    z.updateClock(1, 2, c.v);
    EXPECT_EQ(z.word(), before.word()) << c.name;
    EXPECT_EQ(matrixOf(shared), m) << c.name;
  }
}

TEST(Zone, ContradictionEmptiesOnlyTheChangedZone) {
  zone_t a = zoneOf(sample(), 3);
  zone_t b = a;
  EXPECT_FALSE(b.addConstraint(0, 1, makeRaw(-6, true))); // x1 >= 6 against x1 <= 5
  EXPECT_TRUE(b.isEmpty());
  EXPECT_EQ(b.dimension(), 3u);
  EXPECT_EQ(a.shareCount(), 1u);
  EXPECT_EQ(matrixOf(a), sample());

  zone_t c = a;
  // The first constraint, x2 <= 1, can be met and tightens the zone; the second, x1 > 6,
  // contradicts x1 <= 5. The zone thus dies with part of the work done, and must still end empty
  // without holding on to a's block.
  const diffconstraint_t cs[] = {{2, 0, makeRaw(1, true)}, {0, 1, makeRaw(-6, false)}};
  EXPECT_FALSE(c.addConstraints(cs, 2));
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(a.shareCount(), 1u);
}

TEST(Zone, SharedBlockChecksKeepTheBlock) {
  zone_t a = zoneOf(sample(), 3);
  // Without this first call "future again" would have upper bounds to remove. The zone is now x1
  // >= 2, x2 >= 0 with weak differences.
  a.future();
  const zone_t keep = a;
  struct Case {
    const char *name;
    void (*op)(zone_t &);
  };
  const Case cases[] = {
      {"future again", [](zone_t &z) { z.future(); }},
      {"equal clocks swap", [](zone_t &z) { z.swapClocks(2, 2); }},
      {"copy onto itself", [](zone_t &z) { z.copyClock(1, 1); }},
      {"update by 0", [](zone_t &z) { z.updateClock(2, 2, 0); }},
      {"relax weak zone", [](zone_t &z) { z.relaxAll(); }},
      {"looser constraints",
       [](zone_t &z) {
         // x1 >= 1 is looser than the x1 >= 2 in place, and x2 >= 0 holds already, so neither
         // constraint may cause a write.
         const diffconstraint_t cs[] = {{0, 1, makeRaw(-1, true)}, {0, 2, RAW_WEAK_ZERO}};
         EXPECT_TRUE(z.addConstraints(cs, 2));
       }},
      {"union with itself", [](zone_t &z) { z.convexUnionWith(Matrix(matrixOf(z)).data()); }},
      {"intersect with superset",
       [](zone_t &z) { EXPECT_TRUE(z.intersectWithMatrix(unconstrained(3).data())); }},
  };
  for (const Case &c : cases) {
    // With a, keep and z on one block, a write by the operation would need a copy and so change
    // z's word.
    zone_t z = a;
    c.op(z);
    EXPECT_EQ(z.word(), keep.word()) << c.name;
  }
}

TEST(Zone, InterningMakesEqualZonesOneWord) {
  zone_t a = zoneOf(sample(), 3);
  zone_t b = zoneOf(sample(), 3);
  ASSERT_NE(a.word(), b.word());
  a.intern();
  b.intern();
  EXPECT_EQ(a.word(), b.word());
  EXPECT_EQ(a.shareCount(), 2u);
  EXPECT_TRUE(a.isInterned());
  zone_t empty(3);
  // There is no block to look up or enter here, so the odd word must come through unharmed.
  empty.intern();
  EXPECT_TRUE(empty.isEmpty());
}

TEST(Zone, SwapOfEqualClocksChangesNothing) {
  Matrix m = sample();
  // Two weak zero differences make x1 = x2, both in [2, 4]. Their rows and columns are then alike,
  // and exchanging them gives the same matrix.
  constrainOne(m.data(), 3, 1, 2, RAW_WEAK_ZERO);
  constrainOne(m.data(), 3, 2, 1, RAW_WEAK_ZERO);
  zone_t z = zoneOf(m, 3);
  const std::uintptr_t word = z.word();
  z.swapClocks(1, 2);
  EXPECT_EQ(z.word(), word);
  EXPECT_EQ(matrixOf(z), m);
}

TEST(Zone, CreationAndQueries) {
  // Each entry is a strict lower bound for the clock of its index, entry 0 belonging to the
  // reference clock. Minus infinity asks for nothing, which leaves the clock at >= 0.
  const std::int32_t bounds[] = {0, 3, BOUND_MINUS_INFINITY, -4};
  const zone_t above = zone_t::aboveBounds(bounds, 4);
  const Matrix m = matrixOf(above);
  EXPECT_EQ(m[1], makeRaw(-3, false)); // x1 > 3
  EXPECT_EQ(m[2], RAW_WEAK_ZERO);      // x2 >= 0
  EXPECT_EQ(m[3], RAW_WEAK_ZERO);      // x3 > -4 says no more than x3 >= 0
  EXPECT_TRUE(isClosed(m.data(), 4));
  EXPECT_FALSE(above.containsOrigin());
  EXPECT_TRUE(above.noClockFixed());
  EXPECT_EQ(above.upperGapTo(1), BOUND_INFINITY);

  zone_t origin(3);
  origin.makeOrigin();
  EXPECT_EQ(matrixOf(origin), Matrix(9, RAW_WEAK_ZERO));
  EXPECT_TRUE(origin.containsOrigin());
  EXPECT_FALSE(origin.noClockFixed());
  EXPECT_EQ(origin.upperGapTo(2), 0);

  const zone_t s = zoneOf(sample(), 3);
  EXPECT_EQ(s.upperGapTo(0), 0);
  EXPECT_EQ(s.upperGapTo(2), 4); // x2 <= 4 while x2 - x2 = 0; x1 gives 5 - 5
  // x2 - x1 goes up to 2, beyond 1. In the next line the asked bound equals the zone's own, and
  // equal does not count as exceeding.
  EXPECT_TRUE(s.exceedsBound(2, 1, makeRaw(1, true)));
  EXPECT_FALSE(s.exceedsBound(1, 0, makeRaw(5, true)));
  // With x1 in [2, 5], x1 <= 3 cuts the zone and comes back as it is, while x1 <= 1 misses it, so
  // the negation x1 > 1 comes back, written as 0 - x1 < -1.
  const diffconstraint_t meets{1, 0, makeRaw(3, true)}, misses{1, 0, makeRaw(1, true)};
  EXPECT_EQ(s.constraintOrNegation(meets).value, meets.value);
  const diffconstraint_t negation = s.constraintOrNegation(misses);
  EXPECT_EQ(negation.i, 0u);
  EXPECT_EQ(negation.j, 1u);
  EXPECT_EQ(negation.value, makeRaw(-1, false)); // x1 > 1
}

TEST(Zone, ClockSetChanges) {
  const zone_t s = zoneOf(sample(), 3);
  {
    zone_t z = s;
    // Bit k stands for clock k. Keeping clock 0 alone leaves dimension 1, where the result is the
    // shared unit block.
    const std::uint32_t oldBits = 0b111, newBits = 0b1;
    std::uint32_t table[32];
    z.changeClockSet(&oldBits, &newBits, 1, table);
    EXPECT_EQ(z.word(), zone_t::unit().word());
    EXPECT_EQ(table[0], 0u);
  }
  {
    // Keep clocks 0 and 2, add clock 3: x2 <= 4 survives as the new x1; x2 (new) is free.
    zone_t z = s;
    const std::uint32_t oldBits = 0b0111, newBits = 0b1101;
    std::uint32_t table[32];
    z.changeClockSet(&oldBits, &newBits, 1, table);
    ASSERT_EQ(z.dimension(), 3u);
    // The table maps a clock number to its index in the new matrix. The set bits 0, 2 and 3 are
    // numbered in order as 0, 1 and 2; clock 1 is gone, so its entry is not looked at.
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[3], 2u);
    const Matrix m = matrixOf(z);
    EXPECT_EQ(m[3], makeRaw(4, true));
    EXPECT_EQ(m[6], RAW_UNBOUNDED);
    EXPECT_EQ(m[2], RAW_WEAK_ZERO);
    EXPECT_EQ(matrixOf(s), sample()); // the shared original is untouched
  }
  {
    // An empty zone has no bounds to move, yet its dimension must follow the new set and the table
    // must still be filled for the caller.
    zone_t z(3);
    const std::uint32_t oldBits = 0b0111, newBits = 0b1011;
    std::uint32_t table[32];
    z.changeClockSet(&oldBits, &newBits, 1, table);
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.dimension(), 3u);
    EXPECT_EQ(table[3], 2u);
  }
  {
    zone_t z = s;
    // This table runs the other way: index k names the old clock that becomes new clock k, and -1
    // stands for a clock without a past. Its length is the new dimension.
    const std::int32_t table[] = {0, 2, -1, 1};
    z.changeClockSetByTable(table, 4);
    ASSERT_EQ(z.dimension(), 4u);
    const Matrix m = matrixOf(z);
    EXPECT_EQ(m[1 * 4], makeRaw(4, true)); // old x2 is the new x1
    EXPECT_EQ(m[3 * 4], makeRaw(5, true)); // old x1 is the new x3
    EXPECT_EQ(m[2 * 4], RAW_UNBOUNDED);    // new x2 is free
  }
}

TEST(Zone, MakeBoundsStrictUpward) {
  zone_t z = zoneOf(sample(), 3);
  // Lower bounds keep their number and lose equality; upper bounds and differences grow by 1 and
  // become strict, so [2, 5] turns into (2, 6). The diagonal must stay weak, since x - x < 0 would
  // make the zone empty.
  z.makeBoundsStrictUpward();
  const Matrix m = matrixOf(z);
  EXPECT_EQ(m[1], makeRaw(-2, false)); // x1 >= 2 becomes x1 > 2
  EXPECT_EQ(m[3], makeRaw(6, false));  // x1 <= 5 becomes x1 < 6
  EXPECT_EQ(m[2], RAW_WEAK_ZERO - 1);  // x2 >= 0 becomes x2 > 0
  EXPECT_EQ(m[5], makeRaw(6, false));  // x1 - x2 <= 5 becomes < 6
  EXPECT_EQ(m[7], makeRaw(3, false));  // x2 - x1 <= 2 becomes < 3
  EXPECT_EQ(m[4], RAW_WEAK_ZERO);
}

// ---- Differential test: zone operations against the raw matrix operations, with blocks
// ---- shared between the zones of a small population.

using Oracle = std::optional<Matrix>; // nullopt: empty

// Pairs zones[k] with oracles[k], which must describe the same set after a step. The zones may
// share blocks while the matrices are separate copies, so a write that leaks through a shared
// block shows up as a mismatch in another zone.
struct Population {
  std::uint32_t n;
  std::vector<zone_t> zones;
  std::vector<Oracle> oracles;

  // The first pass compares values and counts the handles per block; share counts wait for a
  // second pass because the tally is complete only then. They match as long as no handle outside
  // the population holds one of these blocks.
  void check(int step) const {
    std::map<std::uintptr_t, std::uint32_t> holders;
    for (std::size_t z = 0; z < zones.size(); ++z) {
      ASSERT_EQ(zones[z].dimension(), n) << "step " << step << " zone " << z;
      ASSERT_EQ(zones[z].isEmpty(), !oracles[z].has_value()) << "step " << step << " zone " << z;
      if (zones[z].isEmpty())
        continue;
      ASSERT_EQ(matrixOf(zones[z]), *oracles[z]) << "step " << step << " zone " << z;
      ++holders[zones[z].word()];
    }
    for (std::size_t z = 0; z < zones.size(); ++z)
      if (!zones[z].isEmpty()) {
        ASSERT_EQ(zones[z].shareCount(), holders[zones[z].word()]) << "step " << step;
      }
  }
};

TEST(Zone, RandomOperationsMatchRawOperations) {
  // The fixed seed makes a failing step come up again on the next run.
  const std::uint32_t seed = 4242;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (std::uint32_t n : {2u, 3u, 5u, 8u}) {
    Population pop{n, {}, {}};
    for (int z = 0; z < 6; ++z) {
      const Matrix m = testing::randomClosedMatrix(rng, n, 12);
      pop.zones.push_back(zoneOf(m, n));
      pop.oracles.push_back(m);
    }
    std::uniform_int_distribution<int> pick(0, 5), opDist(0, 30), clock(0, n - 1), value(-4, 14);
    for (int step = 0; step < 2500; ++step) {
      // Both may pick the same zone, which also exercises copying, intersecting and uniting a zone
      // with itself.
      const int target = pick(rng), other = pick(rng);
      zone_t &z = pop.zones[target];
      Oracle &o = pop.oracles[target];
      const int op = opDist(rng);
      if (op == 0) { // share another zone's block
        z = pop.zones[other];
        o = pop.oracles[other];
      } else if (op == 1) { // refill
        const Matrix m = testing::randomClosedMatrix(rng, n, 12);
        // Other zones may hold the old block, so the new matrix must not be written into it while
        // it is shared.
        z.assignMatrix(m.data(), n);
        o = m;
      } else if (op == 2) {
        // Interning may change the word but not the bounds, so the oracle stays as it is.
        z.intern();
      } else if (!o) {
        // Even operations bring an empty zone back to life so that the population does not die
        // out; odd ones check that a call on it leaves it empty.
        if (op % 2 == 0) {
          z.makeUnconstrained();
          o = unconstrained(n);
        } else {
          z.updateClock(1, 1, 3); // tolerated on the empty zone
        }
      } else {
        Matrix &m = *o;
        // k is a real clock, from 1 to n - 1; the modulus needs n >= 2, which the list of
        // dimensions ensures. i and j may be the reference clock 0.
        const std::uint32_t i = clock(rng), j = clock(rng), k = 1 + clock(rng) % (n - 1);
        const std::int32_t v = value(rng);
        const rawbound_t raw = makeRaw(v, v % 2 == 0);
        // Both stay true for operations that report no result, so the comparison after the switch
        // holds for those as well.
        bool alive = true, zoneAlive = true;
        switch (op) {
        case 3:
          z.future();
          delayMatrix(m.data(), n);
          break;
        case 4:
          z.past();
          pastMatrix(m.data(), n, 1);
          break;
        case 5:
          if (i == j)
            break;
          zoneAlive = z.addConstraint(i, j, raw);
          alive = constrainOne(m.data(), n, i, j, raw);
          break;
        case 6:
          zoneAlive = z.constrainClockTo(k, v < 0 ? -v : v);
          alive = constrainClockToValue(m.data(), n, k, v < 0 ? -v : v);
          break;
        case 7: {
          std::vector<diffconstraint_t> cs;
          for (int c = 0; c < 3; ++c) {
            const std::uint32_t a = clock(rng), b = clock(rng);
            const std::int32_t w = value(rng);
            // For a = 0 the sign is turned so that w reads as a lower bound: w = 5 gives x_b >= 5.
            // Pairs on the diagonal are dropped, so the list can hold fewer than 3 constraints or
            // none.
            if (a != b)
              cs.push_back({a, b, makeRaw(a == 0 ? -w : w, w % 3 != 0)});
          }
          zoneAlive = z.addConstraints(cs.data(), static_cast<std::uint32_t>(cs.size()));
          alive = constrainMany(m.data(), n, cs.data(), cs.size());
          break;
        }
        case 8:
          // An empty zone has no matrix to hand to the raw operation, so such a step changes
          // nothing on either side.
          if (!pop.oracles[other])
            break;
          zoneAlive = z.intersectWith(pop.zones[other]);
          alive = intersectMatrix(m.data(), pop.oracles[other]->data(), n);
          break;
        case 9:
          if (v < 0)
            break;
          z.assignClock(k, v);
          assignClockValue(m.data(), n, k, v);
          break;
        case 10:
          z.copyClock(k, j);
          copyClock(m.data(), n, k, j);
          break;
        case 11: {
          const std::uint32_t b = 1 + clock(rng) % (n - 1);
          const std::int32_t d = v % 3;
          // d lies between -2 and 2. updateClock() covers what are three raw operations: a shift
          // of the clock itself, a plain copy, and a sum with another clock.
          z.updateClock(k, b, d);
          if (k == b)
            incrementClock(m.data(), n, k, d);
          else if (d == 0)
            copyClock(m.data(), n, k, b);
          else
            assignClockSum(m.data(), n, k, b, d);
          // A negative shift may leave clocks below 0: keep such zones out of the population.
          if (d < 0 || m[k] > RAW_WEAK_ZERO) {
            // An entry m[k] above weak zero lets x_k go below 0: x_b >= 0 with d = -2 gives x_k >=
            // -2. Zone and matrix are reset together to stay a pair.
            z.makeUnconstrained();
            initUnconstrained(m.data(), n);
          }
          break;
        }
        case 12:
          // Clock 0 is the fixed reference and may not trade places, so j = 0 becomes a swap of k
          // with itself.
          z.swapClocks(k, j == 0 ? k : j);
          swapClocks(m.data(), n, k, j == 0 ? k : j);
          break;
        case 13:
          z.unconstrainClock(k);
          freeClock(m.data(), n, k);
          break;
        case 14:
          z.releaseUpperBounds(k);
          freeUpperBounds(m.data(), n, k);
          break;
        case 15:
          z.releaseLowerBounds(k);
          freeLowerBounds(m.data(), n, k);
          break;
        case 16:
          z.releaseAllUpperBounds();
          freeAllUpperBounds(m.data(), n);
          break;
        case 17:
          z.releaseAllLowerBounds();
          freeAllLowerBounds(m.data(), n);
          break;
        case 18:
          z.relaxUpperBoundsOf(i);
          relaxRow(m.data(), n, i);
          break;
        case 19:
          z.relaxLowerBoundsOf(i);
          relaxColumn(m.data(), n, i);
          break;
        case 20:
          z.relaxAll();
          relaxAll(m.data(), n);
          break;
        case 21:
          zoneAlive = z.tightenLowerBounds();
          alive = strictLowerBounds(m.data(), n);
          break;
        case 22:
          zoneAlive = z.tightenUpperBounds();
          alive = strictUpperBounds(m.data(), n);
          break;
        case 23:
          if (!pop.oracles[other])
            break;
          z.convexUnionWith(pop.zones[other]);
          convexUnionMatrix(m.data(), pop.oracles[other]->data(), n);
          break;
        case 24: {
          zoneAlive = z.equalizeAllClocksExcept(i);
          // Two weak zero bounds per pair make the clocks equal. Clock 0 takes part unless i is 0,
          // so for n = 3 and i = 1 the result is x2 = 0; for n = 2 there is no pair and nothing
          // changes.
          std::vector<diffconstraint_t> cs;
          for (std::uint32_t a = 0; a < n; ++a)
            for (std::uint32_t b = 0; b < n; ++b)
              if (a != b && a != i && b != i)
                cs.push_back({a, b, RAW_WEAK_ZERO});
          alive = constrainMany(m.data(), n, cs.data(), cs.size());
          break;
        }
        case 25:
          if (!pop.oracles[other])
            break;
          zoneAlive = z.intersectWithMatrix(pop.oracles[other]->data());
          alive = intersectMatrix(m.data(), pop.oracles[other]->data(), n);
          break;
        case 26: {
          // This case reads and changes nothing. Against an empty zone a non-empty one is a
          // superset, and the two share no valuation.
          const Relation r = z.relationTo(pop.zones[other]);
          const Relation expected = pop.oracles[other]
                                        ? compareMatrices(m.data(), pop.oracles[other]->data(), n)
                                        : Superset;
          ASSERT_EQ(r, expected) << "step " << step;
          ASSERT_EQ(z.intersects(pop.zones[other]),
                    pop.oracles[other] &&
                        matricesShareValuation(m.data(), pop.oracles[other]->data(), n));
          break;
        }
        case 28: {
          // n is at most 8, so a single word has a bit for every clock. Clock k is stopped, and
          // for v > 5 clock i with it, which may be clock 0.
          const std::uint32_t stopped = (1u << k) | (v > 5 ? 1u << i : 0u);
          z.futureWithStopped(&stopped);
          delayMatrixWithStopped(m.data(), n, &stopped);
          break;
        }
        case 29: {
          const std::uint32_t stopped = 1u << k;
          z.pastWithStopped(&stopped);
          pastMatrixWithStopped(m.data(), n, &stopped);
          break;
        }
        case 30:
          if (!pop.oracles[other])
            break;
          z.convexUnionWith(pop.oracles[other]->data());
          convexUnionMatrix(m.data(), pop.oracles[other]->data(), n);
          // The union contains the other matrix, which is not empty, so the two must also
          // intersect.
          ASSERT_TRUE(z.equalsMatrix(m.data()));
          ASSERT_TRUE(z.intersectsMatrix(pop.oracles[other]->data(), n));
          break;
        // Reached by operation 27. The table turns the indices by one, so for n = 3 index 0 means
        // clock 1 and index 2 means clock 0. If a pair would fall on the diagonal, count is 0 and
        // neither side applies a constraint.
        default: {
          std::vector<std::uint32_t> table(n);
          for (std::uint32_t c = 0; c < n; ++c)
            table[c] = (c + 1) % n;
          const diffconstraint_t cs[] = {{i, j, raw}, {j, k, makeRaw(v + 2, true)}};
          const std::uint32_t count = i == j || j == k ? 0 : 2;
          zoneAlive = z.addConstraintsIndexed(table.data(), cs, count);
          alive = constrainManyIndexed(m.data(), n, table.data(), cs, count);
          break;
        }
        }
        // Zone and matrix must agree on whether anything is left. The matrix is dropped after
        // that, for an emptied one has no closed form to compare.
        ASSERT_EQ(zoneAlive, alive) << "step " << step << " op " << op;
        if (!alive)
          o.reset();
      }
      pop.check(step);
      // A failed ASSERT inside check() returns from check() alone, so the loop has to stop itself
      // here.
      if (::testing::Test::HasFatalFailure())
        return;
    }
  }
}

} // namespace
} // namespace dbm
