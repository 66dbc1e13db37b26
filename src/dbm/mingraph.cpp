/*
 * Finds which finite entries of a closed matrix must be kept for closure to rebuild the rest, and
 * marks them in a bit matrix. Clocks with fixed differences are first grouped into classes; the
 * graph then gets the needed edges between class representatives and one cycle through each larger
 * class. Lower bounds of plain zero can be dropped from that graph and put back later, and both
 * steps carry along the count of set bits. The bits can then be listed as index pairs.
 */
#include "dbm/mingraph.h"

#include <algorithm>
#include <cstring>

#include "dbm/scratch.h"

namespace dbm {
namespace {

// The arithmetic shift drops the strictness bit and rounds down, so a weak -3, stored as -5, gives
// -3.
inline std::int32_t boundOf(rawbound_t raw) { return raw >> 1; }

inline void setBit(std::uint32_t *bits, std::uint32_t b) { bits[b >> 5] |= 1u << (b & 31); }
inline void clearBit(std::uint32_t *bits, std::uint32_t b) { bits[b >> 5] &= ~(1u << (b & 31)); }
inline bool testBit(const std::uint32_t *bits, std::uint32_t b) {
  return (bits[b >> 5] >> (b & 31)) & 1u;
}

// Zero can mark an unplaced clock because clock 0 is never a successor: links always run to a
// higher index.
constexpr std::int32_t kUnplaced = 0;
constexpr std::int32_t kLastMember = -1;

/// Splits the clocks into zero-cycle classes (clocks whose difference is fixed). Writes the
/// representatives in increasing order into `reps` and returns their number; next[i] is the
/// following member of i's class or kLastMember.
std::uint32_t zeroCycleClasses(const rawbound_t *m, std::uint32_t n, std::int32_t *next,
                               std::uint32_t *reps) {
  std::fill(next, next + n, kUnplaced);
  std::uint32_t repCount = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (next[i] != kUnplaced)
      continue;
    reps[repCount++] = i;
    std::uint32_t last = i;
    // Comparing with the representative alone is enough, since in a closed matrix two clocks fixed
    // against i are fixed against each other.
    for (std::uint32_t j = i + 1; j < n; ++j) {
      if (next[j] != kUnplaced)
        continue;
      rawbound_t ij = m[i * n + j], ji = m[j * n + i];
      if (ij == RAW_UNBOUNDED || ji == RAW_UNBOUNDED)
        continue;
      // x_i - x_j <= 3 and x_j - x_i <= -3 add up to 0, which fixes the difference at 3.
      // Strictness can be ignored: a non-empty zone allows a zero sum only from two weak bounds.
      if (boundOf(ij) + boundOf(ji) == 0) {
        next[last] = static_cast<std::int32_t>(j);
        last = j;
        next[j] = kLastMember;
      }
    }
    next[last] = kLastMember;
  }
  return repCount;
}

} // namespace

std::uint32_t analyzeMinimalGraph(const rawbound_t *m, std::uint32_t n, std::uint32_t *bits) {
  std::memset(bits, 0, graphWords(n) * sizeof(std::uint32_t));
  if (n < 2)
    return 0;
  if (n == 2) {
    setBit(bits, 1);
    if (m[2] == RAW_UNBOUNDED)
      return 1;
    setBit(bits, 2);
    return 2;
  }
  ScratchWords<128> scratch(2 * std::size_t{n});
  std::int32_t *next = scratch.ints();
  std::uint32_t *reps = scratch.data() + n;
  const std::uint32_t repCount = zeroCycleClasses(m, n, next, reps);
  std::uint32_t count = 0;

  // Edges between representatives that no path through a third representative implies.
  for (std::uint32_t a = 0; a < repCount; ++a) {
    const std::uint32_t i = reps[a];
    const rawbound_t *row = m + i * n;
    for (std::uint32_t b = 0; b < repCount; ++b) {
      const std::uint32_t j = reps[b];
      if (i == j)
        continue;
      const rawbound_t ij = row[j];
      if (ij == RAW_UNBOUNDED)
        continue;
      bool redundant = false;
      // The test reads the full matrix, not the edges kept so far. That is sound only between
      // representatives: inside a class, entries could imply each other in a circle and all be
      // dropped. With raw 5 (<= 2) and 7 (<= 3) the path gives 11 (<= 5), so an entry of 11 goes
      // and one of 10 (< 5) stays.
      for (std::uint32_t c = 0; c < repCount && !redundant; ++c) {
        const std::uint32_t k = reps[c];
        if (k == i || k == j)
          continue;
        const rawbound_t ik = row[k], kj = m[k * n + j];
        redundant = ik != RAW_UNBOUNDED && kj != RAW_UNBOUNDED && addRaw(ik, kj) <= ij;
      }
      if (!redundant) {
        setBit(bits, i * n + j);
        ++count;
      }
    }
  }

  // A class of fixed differences is kept as one cycle r -> m1 -> ... -> mt -> r.
  for (std::uint32_t a = 0; a < repCount; ++a) {
    const std::uint32_t r = reps[a];
    std::uint32_t prev = r;
    // Class {1, 3, 4} yields (1, 3), (3, 4) and (4, 1). Both ends lie in one class, so no bit set
    // above is counted twice.
    while (next[prev] != kLastMember) {
      const std::uint32_t member = static_cast<std::uint32_t>(next[prev]);
      setBit(bits, prev * n + member);
      ++count;
      prev = member;
    }
    if (prev != r) {
      setBit(bits, prev * n + r);
      ++count;
    }
  }
  return count;
}

std::uint32_t removeImpliedLowerBounds(const rawbound_t *m, std::uint32_t n, std::uint32_t *bits,
                                       std::uint32_t count) {
  for (std::uint32_t i = 1; i < n; ++i) {
    // Raw 1 is x >= 0 and is dropped; x > 0 is raw 0 and stays, as does x >= 3, raw -5.
    if (m[i] > 0 && testBit(bits, i)) {
      clearBit(bits, i);
      --count;
    }
  }
  return count;
}

std::uint32_t pruneNonNegativeBounds(const rawbound_t *m, std::uint32_t n, std::uint32_t *bits,
                                     std::uint32_t count) {
  return removeImpliedLowerBounds(m, n, bits, count);
}

std::uint32_t restoreImpliedLowerBounds(std::uint32_t *bits, const rawbound_t *m, std::uint32_t n,
                                        std::uint32_t count) {
  if (n < 2)
    return count;
  ScratchWords<128> scratch(2 * std::size_t{n});
  std::int32_t *next = scratch.ints();
  std::uint32_t *reps = scratch.data() + n;
  const std::uint32_t repCount = zeroCycleClasses(m, n, next, reps);

  // The matrix must already be closed again here, because the test for a path through a third
  // representative mirrors the one in analyzeMinimalGraph.
  for (std::uint32_t a = 1; a < repCount; ++a) { // reps[0] is clock 0
    const std::uint32_t r = reps[a];
    if (m[r] != RAW_WEAK_ZERO || testBit(bits, r))
      continue;
    bool implied = false;
    for (std::uint32_t c = 1; c < repCount && !implied; ++c) {
      const std::uint32_t d = reps[c];
      if (d == r)
        continue;
      const rawbound_t zd = m[d], dr = m[d * n + r];
      implied = zd != RAW_UNBOUNDED && dr != RAW_UNBOUNDED && addRaw(zd, dr) <= RAW_WEAK_ZERO;
    }
    if (!implied) {
      setBit(bits, r);
      ++count;
    }
  }
  // Clocks fixed at 0 form clock 0's class; its cycle starts with the lower bound (0, m1).
  if (next[0] != kLastMember) {
    const std::uint32_t first = static_cast<std::uint32_t>(next[0]);
    // If the class is fixed at 5, its lower bound is raw -9, which the removal leaves set, so
    // nothing is added twice.
    if (!testBit(bits, first)) {
      setBit(bits, first);
      ++count;
    }
  }
  return count;
}

void graphToIndexPairs(const std::uint32_t *bits, std::uint32_t count, std::uint32_t *out,
                       std::uint32_t n) {
  std::uint32_t written = 0;
  // `count` must not exceed the number of set bits, as nothing else ends this loop.
  for (std::uint32_t w = 0; written < count; ++w) {
    std::uint32_t word = bits[w];
    while (word != 0 && written < count) {
      const std::uint32_t b = (w << 5) + static_cast<std::uint32_t>(__builtin_ctz(word));
      word &= word - 1;
      // For n = 3, bit 5 is entry (1, 2) and is written as 1 | (2 << 16). Indices must fit 16
      // bits.
      out[written++] = (b / n) | ((b % n) << 16);
    }
  }
}

std::uint32_t boundMagnitudeMask(const rawbound_t *m, std::uint32_t n) {
  const std::uint32_t even = (n * n) & ~1u;
  std::uint32_t mask = 0;
  // The XOR folds a negative v to -v - 1, so -5 counts as 4. The OR is at least as large as each
  // folded value, which is enough to judge the width.
  for (std::uint32_t k = 0; k < even; ++k) {
    const rawbound_t v = m[k];
    if (v != RAW_UNBOUNDED)
      mask |= static_cast<std::uint32_t>(v ^ (v >> 31));
  }
  return mask;
}

} // namespace dbm
