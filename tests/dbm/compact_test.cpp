/*
 * Checks the packed word form of zone matrices by writing a matrix, reading it back and comparing
 * each answer with the one the plain matrix gives. Store supplies the writers with memory and must
 * outlive the form it returned, because the readers work straight on those words. The first tests
 * pin exact header bits and sizes for known zones, the middle ones check the minimal graph that
 * some stored forms rest on, and the last runs the readers and relations over seeded random zones.
 * Raw bounds hold twice the bound, plus one when it is weak: x <= 3 is 7 and a strict -2 is -4.
 */
#include "dbm/compact.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dbm/mingraph.h"
#include "dbm/raw.h"
#include "dbm/zone_test_util.h"

namespace dbm {
namespace {

/// Allocator for the writers that keeps every block and remembers the size asked for.
struct Store {
  // Owns each block until the Store is destroyed, so forms from earlier writes stay readable;
  // growth of the vector moves the pointers, not the words they point to.
  std::vector<std::unique_ptr<std::uint32_t[]>> blocks;
  // Size of the latest request in words, including any reserved ones; the tests compare it with
  // the size the form reports about itself.
  std::uint32_t lastWords = 0;

  // Static so that it can be passed as a plain function pointer; `self` is the Store that the
  // caller hands to the writer next to it.
  static std::uint32_t *allocate(std::uint32_t words, void *self) {
    Store *s = static_cast<Store *>(self);
    s->lastWords = words;
    s->blocks.emplace_back(new std::uint32_t[words]);
    std::memset(s->blocks.back().get(), 0xa5, words * sizeof(std::uint32_t)); // no free zeros
    return s->blocks.back().get();
  }
  // Fails the test if a writer gives memory back: the size a writer asks for is expected to be
  // final. FAIL() returns from the function, so this works only with a void result.
  static void release(std::uint32_t *, std::uint32_t, void *) { FAIL() << "release used"; }

  /// Writes m and returns the form (after `reserved` words).
  const compact_t *write(const std::vector<rawbound_t> &m, std::uint32_t n, bool minimal,
                         bool allow16, std::uint32_t reserved = 0) {
    // The writer returns the start of the block it was given, so the header lies `reserved` words
    // further on.
    return writeCompact(m.data(), n, minimal, allow16, this, allocate, release, reserved) +
           reserved;
  }
};

// Unconstrained still means x >= 0 for every clock: row 0 holds RAW_WEAK_ZERO, not RAW_UNBOUNDED.
// The size is widened before the multiplication so that n * n is not computed in 32 bits.
std::vector<rawbound_t> unconstrained(std::uint32_t n) {
  std::vector<rawbound_t> m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  return m;
}

// Every cell starts as -7, so one the decoder skips shows up in the comparison with the source
// matrix. At least one cell is allocated even if the header gives dimension 0.
std::vector<rawbound_t> decoded(const compact_t *form) {
  const std::uint32_t n = std::max<std::uint32_t>(compactDimension(form), 1);
  std::vector<rawbound_t> m(std::size_t{n} * n, -7);
  EXPECT_EQ(decodeCompact(m.data(), form), compactDimension(form));
  return m;
}

// ---- Stored forms of known zones

TEST(CompactForm, UnconstrainedZoneIsOneWord) {
  Store store;
  const auto m = unconstrained(5);
  const compact_t *form = store.write(m, 5, true, true);
  // The low bits give dimension 5 and bits 17 and 18 are set. No bound differs from the
  // unconstrained zone, so the count in the upper bits is 0 and no value words follow.
  EXPECT_EQ(form[0], 0x60005u);
  EXPECT_EQ(store.lastWords, 1u);
  EXPECT_EQ(compactSizeWords(form), 1u);
  EXPECT_EQ(decoded(form), m);
  EXPECT_TRUE(compactHasOrigin(form));
  EXPECT_TRUE(equalsCompact(m.data(), 5, form));
}

// In dimension 2 the stored words do not depend on `minimal`, and 16-bit values are used though
// allow16 is false. For x1 <= 3 the header 0x10002 is dimension 2 with bit 16 set, and the next
// word packs the lower bound 1 below the upper bound 7. A missing upper bound becomes 32766. For
// x1 <= 40000 the raw value 80001 is too large, so bit 16 is clear and each bound takes a whole
// word.
TEST(CompactForm, SmallDimensions) {
  struct Case {
    const char *name;
    rawbound_t upper; // (1, 0)
    rawbound_t lower; // (0, 1)
    std::vector<compact_t> words;
  };
  const Case cases[] = {
      {"x1 <= 3", 7, RAW_WEAK_ZERO, {0x10002, 1u | (7u << 16)}},
      {"unconstrained", RAW_UNBOUNDED, RAW_WEAK_ZERO, {0x60002}},
      {"x1 > 2 no upper", RAW_UNBOUNDED, -4, {0x10002, 0xfffcu | (32766u << 16)}},
      {"x1 <= 40000", makeRaw(40000, true), RAW_WEAK_ZERO, {2, 1, 80001}},
  };
  for (const Case &c : cases) {
    for (bool minimal : {false, true}) {
      Store store;
      // Cells go row by row: (0, 1) holds the lower bound as a bound on 0 - x1, and (1, 0) holds
      // the upper bound.
      const std::vector<rawbound_t> m = {RAW_WEAK_ZERO, c.lower, c.upper, RAW_WEAK_ZERO};
      const compact_t *form = store.write(m, 2, minimal, false);
      ASSERT_EQ(store.lastWords, c.words.size()) << c.name;
      EXPECT_EQ(std::vector<compact_t>(form, form + c.words.size()), c.words) << c.name;
      EXPECT_EQ(compactSizeWords(form), c.words.size()) << c.name;
      EXPECT_EQ(decoded(form), m) << c.name;
      EXPECT_TRUE(equalsCompact(m.data(), 2, form)) << c.name;
    }
  }
  Store store;
  const std::vector<rawbound_t> one = {RAW_WEAK_ZERO};
  const compact_t *form = store.write(one, 1, true, true);
  EXPECT_EQ(form[0], 1u);
  EXPECT_EQ(compactKind(form), 0u);
  EXPECT_FALSE(compactHasOrigin(form));
  EXPECT_TRUE(equalsCompact(one.data(), 1, form));
  std::vector<rawbound_t> scratch(1);
  EXPECT_EQ(compareWithCompact(one.data(), 1, form, scratch.data()), Equal);
  // Without a scratch matrix the comparison tells only whether the first zone is included, so
  // equal zones give Subset here and Equal just above.
  EXPECT_EQ(compareWithCompact(one.data(), 1, form, nullptr), Subset);
}

TEST(CompactForm, ReservedWordsComeFirst) {
  Store store;
  auto m = unconstrained(3);
  ASSERT_TRUE(constrainOne(m.data(), 3, 1, 0, makeRaw(4, true)));
  const compact_t *form = store.write(m, 3, true, true, 3);
  // compactSizeWords counts from the header on, so the three reserved words have to be added to
  // match the request.
  EXPECT_EQ(store.lastWords, 3 + compactSizeWords(form));
  EXPECT_EQ(decoded(form), m);
}

// The limit comes from the 16-bit code for no bound, 32766. x1 <= 16382 is raw 2 * 16382 + 1 =
// 32765 and fits, while x1 < 16383 is raw 32766 and would read back as unbounded, so it must be
// stored in 32 bits.
TEST(CompactForm, SixteenBitValuesOnlyWhenEveryBoundFits) {
  struct Case {
    std::int32_t bound;
    bool weak;
    bool fits;
  };
  // raw 32765 (x1 <= 16382) is the largest magnitude that fits; 40000 never does.
  const Case cases[] = {{16382, true, true}, {16383, false, false}, {40000, true, false}};
  for (const Case &c : cases) {
    auto m = unconstrained(4);
    ASSERT_TRUE(constrainOne(m.data(), 4, 1, 0, makeRaw(c.bound, c.weak)));
    for (bool minimal : {false, true}) {
      Store store;
      const compact_t *form = store.write(m, 4, minimal, true);
      EXPECT_EQ((form[0] >> 16) & 1, c.fits ? 1u : 0u) << c.bound << " minimal " << minimal;
      EXPECT_EQ(decoded(form), m) << c.bound;
    }
  }
}

/// A zone in which only the given clocks have a lower bound (x > 1): its minimal graph holds
/// exactly those lower bounds, and pairs are the smallest form for few of them.
std::vector<rawbound_t> lowerBoundsOnly(std::uint32_t n, std::uint32_t clocks) {
  auto m = unconstrained(n);
  // Needs clocks < n, since m[i] is cell (0, i) only within the first row. -2 is the strict bound
  // 0 - x < -1. Without upper bounds no path through another clock can tighten a cell, so the
  // matrix needs no closing.
  for (std::uint32_t i = 1; i <= clocks; ++i)
    m[i] = -2; // closed: rows >= 1 stay free
  return m;
}

TEST(CompactForm, PairIndexWidthFollowsDimension) {
  // The dimensions sit on both sides of each limit: indices up to 15 fit in 4 bits and up to 255
  // in 8, so 16 and 256 are the last dimensions of their width. k is the width code expected in
  // bits 19 and 20.
  const struct {
    std::uint32_t n;
    std::uint32_t k;
  } cases[] = {{16, 0}, {17, 1}, {256, 1}, {257, 2}};
  for (const auto &c : cases) {
    Store store;
    const auto m = lowerBoundsOnly(c.n, 3);
    const compact_t *form = store.write(m, c.n, true, true);
    // Bits 16 to 18 all set mean 16-bit values stored with index pairs; the count of pairs starts
    // at bit 22.
    EXPECT_EQ((form[0] >> 16) & 7, 7u) << c.n;
    EXPECT_EQ((form[0] >> 19) & 3, c.k) << c.n;
    EXPECT_EQ(form[0] >> 22, 3u) << c.n;
    EXPECT_EQ(store.lastWords, compactSizeWords(form)) << c.n;
    EXPECT_EQ(decoded(form), m) << c.n;
    EXPECT_TRUE(equalsCompact(m.data(), c.n, form)) << c.n;
  }
}

TEST(CompactForm, LargeCountMovesToSecondWord) {
  // The count field has ten bits and so ends at 1023. Dimension 1024 gives 1023 lower bounds,
  // which fit; 1025 gives 1024, which sets bit 21 and moves the count to the word after the
  // header.
  for (std::uint32_t n : {1024u, 1025u}) {
    Store store;
    const auto m = lowerBoundsOnly(n, n - 1);
    const compact_t *form = store.write(m, n, true, true);
    const std::uint32_t count = n - 1;
    if (count < 1024) {
      EXPECT_EQ(form[0] >> 21, count << 1) << n; // bit 21 clear, count in bits 22-31
    } else {
      EXPECT_EQ((form[0] >> 21) & 1, 1u) << n;
      EXPECT_EQ(form[1], count) << n;
    }
    EXPECT_EQ(store.lastWords, compactSizeWords(form)) << n;
    EXPECT_EQ(decoded(form), m) << n;
    EXPECT_TRUE(equalsCompact(m.data(), n, form)) << n;
  }
}

// The form is a single heap word, so a read beyond the header leaves the allocation and a memory
// checker can catch it. The header says dimension 4 and the matrix has 3, which is enough to
// answer.
TEST(CompactForm, OtherDimensionRejectedWithoutReadingValues) {
  // A header claiming five stored values that are not there: only the header may be read.
  const std::unique_ptr<compact_t[]> form(new compact_t[1]{4u | (1u << 18) | (5u << 22)});
  const auto m = unconstrained(3);
  std::vector<rawbound_t> scratch(9);
  EXPECT_FALSE(equalsCompact(m.data(), 3, form.get()));
  EXPECT_EQ(compareWithCompact(m.data(), 3, form.get(), scratch.data()), Different);
  EXPECT_EQ(compareWithCompactLoose(m.data(), 3, form.get(), nullptr), Different);
}

// The two headers carry 3 and 2 in bits 16 to 18, codes the readers refuse by ending the process
// with status 2. compactKind is the exception: it reports 7 for both and returns, which is why it
// can be called in the test process itself.
TEST(CompactFormDeathTest, CorruptFormatEndsProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const compact_t code3[] = {3u | (3u << 16), 0, 0, 0, 0, 0, 0};
  const compact_t code2[] = {3u | (2u << 16), 0, 0, 0, 0, 0, 0};
  const auto m = unconstrained(3);
  std::vector<rawbound_t> out(9);
  std::vector<std::uint32_t> bits(1);
  EXPECT_EXIT(decodeCompact(out.data(), code3), ::testing::ExitedWithCode(2),
              "\\[1;31mKARVEL 4\\.1\\.19 fatal error: invalid encoded DBM to read");
  EXPECT_EXIT(decodeCompactWithGraph(bits.data(), code2, false, out.data()),
              ::testing::ExitedWithCode(2), "invalid encoded DBM to read");
  EXPECT_EXIT(equalsCompact(m.data(), 3, code3), ::testing::ExitedWithCode(2),
              "invalid encoded DBM to compare with");
  EXPECT_EXIT(compareWithCompact(m.data(), 3, code2, out.data()), ::testing::ExitedWithCode(2),
              "invalid encoded DBM to compute relation with");
  EXPECT_EXIT(compactHasOrigin(code3), ::testing::ExitedWithCode(2), "invalid encoded DBM to test");
  EXPECT_EQ(compactKind(code2), 7u);
  EXPECT_EQ(compactKind(code3), 7u);
}

// ---- Minimal graph

/// Rebuilds a matrix from the graph entries alone by closure; `nonNegative` adds x >= 0 for
/// every clock (what a pruned graph leaves out).
std::vector<rawbound_t> closureOfGraph(const std::vector<rawbound_t> &m, std::uint32_t n,
                                       const std::vector<std::uint32_t> &bits,
                                       bool nonNegative = false) {
  auto g = unconstrained(n);
  // The unconstrained start already holds x >= 0, which would hide a lower bound missing from the
  // graph. Unless the caller asks for those bounds, row 0 is cleared so that the graph has to
  // supply them.
  if (!nonNegative)
    for (std::uint32_t j = 1; j < n; ++j)
      g[j] = RAW_UNBOUNDED;
  // Bit b stands for cell (b / n, b % n). With n = 9, bit 37 is bit 5 of word 1 and cell (4, 1).
  for (std::uint32_t b = 0; b < n * n; ++b)
    if ((bits[b >> 5] >> (b & 31)) & 1)
      g[b] = m[b];
  closeMatrix(g.data(), n);
  return g;
}

TEST(MinimalGraph, RebuildsZoneAndIsMinimal) {
  const std::uint32_t seed = 20261212;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t n = 1 + round % 9;
    const auto m = testing::randomClosedMatrix(rng, n, 20);
    // The extra word starts at zero and is included in the bit count below, so a bit set beyond
    // the graph makes the totals differ.
    std::vector<std::uint32_t> bits(graphWords(n) + 1);
    const std::uint32_t count = analyzeMinimalGraph(m.data(), n, bits.data());
    std::uint32_t set = 0;
    for (std::uint32_t w : bits)
      set += static_cast<std::uint32_t>(__builtin_popcount(w));
    ASSERT_EQ(count, set) << "round " << round;
    ASSERT_EQ(closureOfGraph(m, n, bits), m) << "round " << round;
    if (n >= 3) {
      for (std::uint32_t b = 0; b < n * n; ++b) { // no single edge can go
        if (((bits[b >> 5] >> (b & 31)) & 1) == 0)
          continue;
        auto fewer = bits;
        fewer[b >> 5] &= ~(1u << (b & 31));
        ASSERT_NE(closureOfGraph(m, n, fewer), m) << "round " << round << " edge " << b;
      }
    }
    // Pruning drops exactly the lower bounds x >= 0, and the zone still rebuilds.
    auto pruned = bits;
    // Pruning changes the bits in place and returns how many remain. Restoring takes that number
    // and must give back both the old count and the same bits, so the two calls are inverses.
    const std::uint32_t kept = pruneNonNegativeBounds(m.data(), n, pruned.data(), count);
    ASSERT_EQ(closureOfGraph(m, n, pruned, true), m) << "round " << round;
    ASSERT_EQ(restoreImpliedLowerBounds(pruned.data(), m.data(), n, kept), count);
    ASSERT_EQ(pruned, bits) << "round " << round;
  }
}

// Bounds near the end of the range: deciding whether an edge is implied adds two bounds whose sum
// 32 bits cannot hold. Scaling every bound keeps every comparison, so the graph must be the one
// of the unscaled zone, the form must rebuild the scaled zone, and both stored forms must give
// it back.
TEST(MinimalGraph, FarBoundsGiveTheGraphOfTheUnscaledZone) {
  const std::uint32_t seed = 20261213;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t n = 2 + round % 8;
    const auto m = testing::randomClosedMatrix(rng, n, 2);
    // The factor is worked out from this zone's own largest bound, so each round gets close to the
    // end of the range whatever bounds were drawn.
    const auto far =
        testing::scaledMatrix(m.data(), n, testing::farScale(testing::largestBound(m.data(), n)));
    std::vector<std::uint32_t> bits(graphWords(n) + 1), farBits(graphWords(n) + 1);
    const std::uint32_t count = analyzeMinimalGraph(m.data(), n, bits.data());
    ASSERT_EQ(analyzeMinimalGraph(far.data(), n, farBits.data()), count) << "round " << round;
    ASSERT_EQ(farBits, bits) << "round " << round;
    ASSERT_EQ(closureOfGraph(far, n, farBits), far) << "round " << round;
    auto pruned = farBits;
    const std::uint32_t kept = pruneNonNegativeBounds(far.data(), n, pruned.data(), count);
    ASSERT_EQ(restoreImpliedLowerBounds(pruned.data(), far.data(), n, kept), count);
    ASSERT_EQ(pruned, farBits) << "round " << round;
    for (const bool minimal : {false, true}) {
      Store store;
      const compact_t *form = store.write(far, n, minimal, false);
      ASSERT_EQ(decoded(form), far) << "round " << round << " minimal " << minimal;
      EXPECT_TRUE(equalsCompact(far.data(), n, form));
    }
  }
}

TEST(MinimalGraph, ZeroCycleBecomesOneCycle) {
  // x1 = x2 = x3 + 2, x1 <= 5: one class {1, 2, 3} with representative 1.
  const std::uint32_t n = 4;
  // The bounds 2 and -2 between x1 and x3 add up to 0, as do the two between x1 and x2, which ties
  // the three clocks together. x3 >= 0 then implies x1 >= 2. The graph needs two edges between the
  // class and the reference clock and three for the cycle, 5 in all, instead of an edge for each
  // pair.
  auto m = unconstrained(n);
  ASSERT_TRUE(constrainOne(m.data(), n, 1, 2, RAW_WEAK_ZERO));
  ASSERT_TRUE(constrainOne(m.data(), n, 2, 1, RAW_WEAK_ZERO));
  ASSERT_TRUE(constrainOne(m.data(), n, 1, 3, makeRaw(2, true)));
  ASSERT_TRUE(constrainOne(m.data(), n, 3, 1, makeRaw(-2, true)));
  ASSERT_TRUE(constrainOne(m.data(), n, 1, 0, makeRaw(5, true)));
  std::vector<std::uint32_t> bits(1);
  EXPECT_EQ(analyzeMinimalGraph(m.data(), n, bits.data()), 5u);
  std::vector<std::uint32_t> pairs(5);
  // Pairs come out in bit order, row by row, with the row in the low half of the word and the
  // column in the high half.
  graphToIndexPairs(bits.data(), 5, pairs.data(), n);
  // (0,1) x1 >= 2, (1,0) x1 <= 5, then the cycle 1 -> 2 -> 3 -> 1.
  const std::vector<std::uint32_t> expected = {0 | 1 << 16, 1 | 0 << 16, 1 | 2 << 16, 2 | 3 << 16,
                                               3 | 1 << 16};
  EXPECT_EQ(pairs, expected);
}

TEST(MinimalGraph, BoundMagnitudeMask) {
  const std::vector<rawbound_t> m = {RAW_WEAK_ZERO, -3, RAW_UNBOUNDED, 40};
  // The unbounded cell must add nothing. The finite cells give 43, and counting RAW_UNBOUNDED
  // would set higher bits.
  EXPECT_EQ(boundMagnitudeMask(m.data(), 2), 1u | 2u | 40u);
}

// ---- Round trip and operations on stored forms, on random zones

TEST(CompactForm, RandomRoundTripAndRelations) {
  const std::uint32_t seed = 777;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 400; ++round) {
    // Dimensions run from 1 to 20 and so cross from 16 to 17, where the pair index gets wider.
    const std::uint32_t n = 1 + round % 20;
    // Every third round allows bounds up to 100000, whose raw values exceed 16 bits, so both value
    // widths are exercised.
    const std::int32_t maxBound = round % 3 == 0 ? 100000 : 30;
    auto a = testing::randomClosedMatrix(rng, n, maxBound);
    auto b = testing::randomClosedMatrix(rng, n, maxBound);
    // The later cases may override this one: round 35 is divisible by 5 and by 7, so b is copied
    // and then delayed. Delaying drops upper bounds, so the delayed zone contains the original.
    if (round % 5 == 0)
      b = a;                       // equal zones
    if (round % 7 == 0 && n > 1) { // a strictly inside b
      b = a;
      delayMatrix(b.data(), n);
    }
    if (round % 7 == 3 && n > 1) { // b inside a
      a = b;
      delayMatrix(a.data(), n);
    }
    // Modes 0-3: writeCompact (minimal, allow16); 4-5: writeCompactWithGraph.
    for (int mode = 0; mode < 6; ++mode) {
      // Bit 0 of the mode is `minimal` and bit 1 is allow16, so mode 2 is a full matrix with
      // 16-bit values permitted. Both are unused for modes 4 and 5.
      const bool minimal = mode & 1, allow16 = mode & 2;
      SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n << " mode " << mode);
      Store store;
      const compact_t *form;
      if (mode < 4) {
        form = store.write(b, n, minimal, allow16);
      } else {
        std::vector<std::uint32_t> graph(graphWords(n) + 1);
        const std::uint32_t count = analyzeMinimalGraph(b.data(), n, graph.data());
        form = writeCompactWithGraph(b.data(), n, graph.data(), count, mode == 5, &store,
                                     Store::allocate, Store::release, 0);
      }
      ASSERT_EQ(store.lastWords, compactSizeWords(form));
      ASSERT_NE(compactKind(form), 7u);
      ASSERT_EQ(compactDimension(form), n);
      const auto back = decoded(form);
      ASSERT_EQ(back, b);

      // Shared by the calls below, so each finds the leftovers of the one before and cannot depend
      // on its initial contents.
      std::vector<rawbound_t> scratch(std::size_t{n} * n);
      EXPECT_TRUE(equalsCompact(b.data(), n, form));
      EXPECT_TRUE(equalsCompactDecoded(b.data(), n, form, scratch.data()));
      const bool same = a == b;
      EXPECT_EQ(equalsCompact(a.data(), n, form), same);
      EXPECT_EQ(equalsCompactDecoded(a.data(), n, form, scratch.data()), same);

      // The expected relation comes from the plain matrices, so it holds however the zones above
      // were built. The loose comparison does not report equality: it answers Subset for equal
      // zones and otherwise agrees with the exact one.
      const Relation exact = compareMatrices(a.data(), b.data(), n);
      EXPECT_EQ(compareWithCompact(a.data(), n, form, scratch.data()), exact);
      EXPECT_EQ(compareWithCompactLoose(a.data(), n, form, scratch.data()),
                exact == Equal ? Subset : exact);
      // With no scratch matrix there are just two answers, and a zone that strictly contains the
      // stored one counts as Different.
      const Relation cheap = matrixIsSubset(a.data(), b.data(), n) ? Subset : Different;
      EXPECT_EQ(compareWithCompact(a.data(), n, form, nullptr), cheap);
      EXPECT_EQ(compareWithCompactLoose(a.data(), n, form, nullptr), cheap);

      std::vector<std::uint32_t> bits(graphWords(n) + 1), expectedBits(graphWords(n) + 1);
      std::vector<rawbound_t> matrix(std::size_t{n} * n);
      // The graph must be the one analysis of the matrix gives, whether the form stored a graph or
      // the full matrix.
      const std::uint32_t count = decodeCompactWithGraph(bits.data(), form, false, matrix.data());
      if (n > 1) {
        EXPECT_EQ(matrix, b);
        EXPECT_EQ(count, analyzeMinimalGraph(b.data(), n, expectedBits.data()));
        EXPECT_EQ(bits, expectedBits);
        std::uint32_t graphCount = count;
        EXPECT_TRUE(equalsCompactWithGraph(b.data(), n, bits.data(), graphCount, form));

        EXPECT_EQ(compactHasOrigin(form), matrixHasOrigin(b.data(), n));
        // Two copies of a, because each union overwrites its first operand; joining with the
        // packed form must give the same matrix as joining with b itself.
        auto unionCompact = a, unionRaw = a;
        convexUnionCompact(unionCompact.data(), n, form, scratch.data());
        convexUnionMatrix(unionRaw.data(), b.data(), n);
        EXPECT_EQ(unionCompact, unionRaw);
      }
    }
  }
}

} // namespace
} // namespace dbm
