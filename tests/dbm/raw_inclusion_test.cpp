/*
 * Checks the comparison of raw matrices as sets of clock values, together with the origin and
 * unboundedness tests, the convex union and the inclusion signature. Small zones pin down each
 * answer by hand. The randomized tests build pairs of zones that are often related, take the true
 * relation from the model's inclusion test in both directions, and hold the raw functions to it.
 * The signature is held to one direction only: it may fail to separate unrelated zones, but it
 * must not exclude a real inclusion.
 */
#include "dbm/raw_inclusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dbm/raw_extrapolation.h"
#include "dbm/raw_oracle.h"

namespace dbm {
namespace {

using Matrix = std::vector<rawbound_t>;

rawbound_t le(std::int32_t c) { return makeRaw(c, true); }

// A contradictory constraint list is reported with EXPECT because gtest's ASSERT macros need a
// function returning void.
Matrix zoneOf(std::uint32_t n, std::vector<diffconstraint_t> constraints) {
  Matrix m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  EXPECT_TRUE(constrainMany(m.data(), n, constraints.data(), constraints.size()));
  return m;
}

TEST(RawInclusion, RelationNames) {
  const std::pair<std::int32_t, const char *> cases[] = {
      {0, "Different"}, {1, "Superset"}, {2, "Subset"}, {3, "Equal"}, {4, "Error"}, {-1, "Error"},
  };
  for (const auto &[code, name] : cases)
    EXPECT_STREQ(relationName(code), name) << code;
  // The codes are two independent bits, 1 for superset and 2 for subset, so inclusion both ways
  // adds up to 3. The property test relies on this to build its expected value with a bitwise or.
  EXPECT_EQ(Subset | Superset, Equal);
}

TEST(RawInclusion, CompareSmallZones) {
  const Matrix x3 = zoneOf(2, {{1, 0, le(3)}});
  const Matrix x5 = zoneOf(2, {{1, 0, le(5)}});
  const Matrix a = zoneOf(3, {{1, 0, le(3)}, {2, 0, le(5)}});
  const Matrix b = zoneOf(3, {{1, 0, le(5)}, {2, 0, le(3)}});
  EXPECT_EQ(compareMatrices(x3.data(), x3.data(), 2), Equal);
  EXPECT_EQ(compareMatrices(x3.data(), x5.data(), 2), Subset);
  EXPECT_EQ(compareMatrices(x5.data(), x3.data(), 2), Superset);
  // x1 = 0, x2 = 5 lies only in a and x1 = 5, x2 = 0 only in b, so neither contains the other.
  EXPECT_EQ(compareMatrices(a.data(), b.data(), 3), Different);
  const Matrix copy = a;
  EXPECT_EQ(compareMatrices(a.data(), copy.data(), 3), Equal);
  // Dimension 1 has no clocks, only the diagonal entry 0 <= 0, so two such matrices are equal.
  const rawbound_t one[] = {1}, other[] = {1};
  EXPECT_EQ(compareMatrices(one, other, 1), Equal);
  EXPECT_TRUE(matrixIsSubset(one, other, 1));
}

TEST(RawInclusion, ShapeTests) {
  const Matrix free = zoneOf(3, {});
  const Matrix above = zoneOf(3, {{0, 1, le(-2)}});
  const Matrix bounded = zoneOf(3, {{2, 0, le(4)}});
  EXPECT_TRUE(matrixHasOrigin(free.data(), 3));
  // x1 >= 2 is stored as le(-2), raw -3, in row 0; the origin needs each entry of that row to
  // allow 0.
  EXPECT_FALSE(matrixHasOrigin(above.data(), 3));
  EXPECT_TRUE(matrixHasOrigin(bounded.data(), 3));
  EXPECT_TRUE(matrixUnboundedAbove(free.data(), 3));
  EXPECT_TRUE(matrixUnboundedAbove(above.data(), 3));
  // An upper bound on x2 alone is enough, even though x1 stays unbounded.
  EXPECT_FALSE(matrixUnboundedAbove(bounded.data(), 3));
  const rawbound_t unit[] = {RAW_WEAK_ZERO};
  EXPECT_TRUE(matrixHasOrigin(unit, 1));
}

TEST(RawInclusionProperty, AgreesWithExactInclusionAndSampling) {
  const std::uint64_t seed = oracle::testSeed(0x2b1d0301);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  oracle::Generator g(seed);
  for (int round = 0; round < 1500; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(1, 8));
    const oracle::Point base = g.basePoint(n);
    const oracle::Zone za = g.closedZone(n, base);
    // Pairs that are often related: a tighter copy, a widened copy, or another zone nearby.
    oracle::Zone zb = za;
    switch (g.uniform(0, 3)) {
    case 0:
      break;
    case 1:
      // Each step takes the entry-wise minimum with a few random bounds, so zb can only shrink and
      // stays inside za.
      for (int t = 0; t < 3; ++t) {
        oracle::Zone tighter = zb;
        const oracle::Zone extra = g.constraints(n, g.nearPoint(base), 1);
        for (std::size_t k = 0; k < extra.e.size(); ++k)
          tighter.e[k] = std::min(tighter.e[k], extra.e[k]);
        // A step that empties the zone is dropped, so zb keeps its last non-empty closed form.
        if (oracle::close(tighter))
          zb = tighter;
      }
      break;
    case 2: {
      Matrix wide = oracle::toRaw(zb);
      std::vector<std::int32_t> max(n, 0);
      for (std::uint32_t i = 1; i < n; ++i)
        max[i] = static_cast<std::int32_t>(g.uniform(0, 40));
      // Extrapolation only adds points, so this zb contains za.
      extrapolateMaxBounds(wide.data(), n, max.data());
      zb = oracle::fromRaw(wide.data(), n);
      break;
    }
    default:
      zb = g.closedZone(n, g.nearPoint(base));
    }
    // includes() takes the containing zone first.
    const bool aInB = oracle::includes(zb, za), bInA = oracle::includes(za, zb);
    const int expected = (aInB ? Subset : 0) | (bInA ? Superset : 0);
    const Matrix a = oracle::toRaw(za), b = oracle::toRaw(zb);
    ASSERT_EQ(compareMatrices(a.data(), b.data(), n), expected) << round;
    // Swapping the operands must swap the two bits; Equal and Different stay as they are.
    ASSERT_EQ(compareMatrices(b.data(), a.data(), n), (aInB ? Superset : 0) | (bInA ? Subset : 0))
        << round;
    ASSERT_EQ(matrixIsSubset(a.data(), b.data(), n), aInB) << round;
    // Sampling can only refute inclusion; it must never contradict the verdict.
    for (int s = 0; s < 20; ++s) {
      const oracle::Point p = g.nearPoint(base);
      if (oracle::contains(za, p) && !oracle::contains(zb, p)) {
        ASSERT_FALSE(expected & Subset) << round;
      }
      if (oracle::contains(zb, p) && !oracle::contains(za, p)) {
        ASSERT_FALSE(expected & Superset) << round;
      }
    }
    ASSERT_EQ(matrixHasOrigin(a.data(), n), oracle::contains(za, oracle::Point(n, 0))) << round;

    // The union is written over the first operand, so it works on a copy and a stays intact. The
    // entry-wise maximum of two closed matrices is closed again, so closing the hull in the model
    // must change nothing.
    Matrix hull = a;
    convexUnionMatrix(hull.data(), b.data(), n);
    oracle::Zone zh = oracle::fromRaw(hull.data(), n);
    ASSERT_TRUE(oracle::close(zh)) << round;
    ASSERT_EQ(oracle::toRaw(zh), hull) << "hull not closed, round " << round;
    ASSERT_TRUE(oracle::includes(zh, za) && oracle::includes(zh, zb)) << round;
  }
}

// The signature is a necessary condition of inclusion: whatever two zones it tells apart are
// Different. Dimensions up to 11 take in the clock counts whose facts share bits.
TEST(RawInclusionProperty, SignaturesNeverRuleOutAnInclusion) {
  const std::uint64_t seed = oracle::testSeed(0x51a7c0de);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  oracle::Generator g(seed);
  // These counters keep the test from passing emptily: without related pairs the assertions would
  // hold trivially, and a signature that allowed everything would satisfy them too.
  int related = 0, toldApart = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto n = static_cast<std::uint32_t>(g.uniform(1, 11));
    const oracle::Point base = g.basePoint(n);
    const oracle::Zone za = g.closedZone(n, base);
    oracle::Zone zb = g.coin() ? za : g.closedZone(n, g.nearPoint(base));
    if (g.coin(30)) {
      // A tighter copy: inside the first zone.
      const oracle::Zone extra = g.constraints(n, g.nearPoint(base), 2);
      oracle::Zone tighter = za;
      for (std::size_t k = 0; k < extra.e.size(); ++k)
        tighter.e[k] = std::min(tighter.e[k], extra.e[k]);
      // If the extra bounds contradict za, zb keeps the value drawn above.
      if (oracle::close(tighter))
        zb = tighter;
    }
    const Matrix a = oracle::toRaw(za), b = oracle::toRaw(zb);
    const std::uint64_t sa = inclusionSignature(a.data(), n), sb = inclusionSignature(b.data(), n);
    const bool aInB = oracle::includes(zb, za), bInA = oracle::includes(za, zb);
    // Inclusion implies that the signatures allow it. The converse is not asserted, since an
    // allowed pair may still be unrelated.
    ASSERT_TRUE(!aInB || signaturesAllowInclusion(sa, sb)) << round;
    ASSERT_TRUE(!bInA || signaturesAllowInclusion(sb, sa)) << round;
    related += aInB || bInA ? 1 : 0;
    // Counts a pair only when both directions are excluded, which the assertions above show to be
    // unrelated zones.
    toldApart += !signaturesAllowInclusion(sa, sb) && !signaturesAllowInclusion(sb, sa) ? 1 : 0;
  }
  EXPECT_GT(related, 300) << "the pairs must include related ones";
  EXPECT_GT(toldApart, 300) << "and the signature must tell many others apart";
}

// Zones that order the clocks differently are told apart by their signatures alone, up to 8
// clocks with a bit for every order; equal zones have equal signatures.
TEST(RawInclusion, SignaturesTellClockOrdersApart) {
  for (std::uint32_t clocks : {2u, 5u, 8u}) {
    const std::uint32_t n = clocks + 1;
    // Builds a chain of strict orders and bounds its largest clock by 10, which bounds the others
    // through the chain. For two clocks, rising gives x1 < x2 <= 10 and falling gives x2 < x1 <=
    // 10, so what chiefly separates the two zones is the order.
    auto ordered = [&](bool rising) {
      std::vector<diffconstraint_t> c;
      for (std::uint32_t k = 1; k < clocks; ++k) {
        const std::uint32_t i = rising ? k : k + 1, j = rising ? k + 1 : k;
        c.push_back({i, j, makeRaw(0, false)}); // x_i < x_j
      }
      c.push_back({rising ? clocks : 1u, 0, le(10)});
      return zoneOf(n, c);
    };
    const Matrix up = ordered(true), down = ordered(false);
    const std::uint64_t su = inclusionSignature(up.data(), n);
    const std::uint64_t sd = inclusionSignature(down.data(), n);
    EXPECT_FALSE(signaturesAllowInclusion(su, sd)) << clocks;
    EXPECT_FALSE(signaturesAllowInclusion(sd, su)) << clocks;
    // A fresh copy at another address must give the same signature, so it depends on the entries
    // alone.
    EXPECT_EQ(inclusionSignature(Matrix(up).data(), n), su);
  }
  const rawbound_t unit[] = {RAW_WEAK_ZERO};
  EXPECT_EQ(inclusionSignature(unit, 1), 0u);
}

} // namespace
} // namespace dbm
