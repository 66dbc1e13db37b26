/*
 * Edits difference-bound matrices in place for time elapse, clock resets, freed clocks and changes
 * of strictness, and also tests points and copies a matrix to another set of clocks. Entry (i, j)
 * bounds x_i - x_j, so row 0, often read as m[k], holds lower bounds and column 0 upper bounds.
 * Many of the edits read the old entries as the tightest ones and derive the new entries from them
 * directly, without a closure pass. Making bounds strict goes through a Tightener instead, and can
 * fail.
 */
#include "dbm/raw_clocks.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

#include "dbm/raw_detail.h"

namespace dbm {
namespace {

using detail::saturateRaw;
using detail::shiftedRaw;
using detail::testBit;

inline std::size_t at(std::uint32_t i, std::uint32_t j, std::uint32_t n) {
  return std::size_t{i} * n + j;
}

} // namespace

// ---- Time elapse

void delayMatrix(rawbound_t *m, std::uint32_t n) {
  // All clocks advance together, so their differences and lower bounds stay valid and only the
  // upper bounds in column 0 go.
  for (std::uint32_t i = 1; i < n; ++i)
    m[at(i, 0, n)] = RAW_UNBOUNDED;
}

void delayMatrixWithStopped(rawbound_t *m, std::uint32_t n, const std::uint32_t *stopped) {
  for (std::uint32_t i = 1; i < n; ++i) {
    if (!testBit(stopped, i)) {
      m[at(i, 0, n)] = RAW_UNBOUNDED;
    } else {
      // A running clock j can get ahead of the stopped clock i without limit, so x_j - x_i loses
      // its bound. The stopped clock keeps its own upper bound.
      for (std::uint32_t j = 1; j < n; ++j)
        if (!testBit(stopped, j))
          m[at(j, i, n)] = RAW_UNBOUNDED;
    }
  }
}

void pastMatrix(rawbound_t *m, std::uint32_t n, std::uint32_t first) {
  for (std::uint32_t k = first; k < n; ++k) {
    if (m[k] >= RAW_WEAK_ZERO)
      continue;
    rawbound_t low = RAW_WEAK_ZERO;
    // Going back ends when some clock reaches 0. From x_i - x_k <= -3 and x_i >= 0 follows x_k >=
    // 3, so the new lower bound of k is the tightest entry of its column, or 0 if none is below
    // that.
    for (std::uint32_t i = 1; i < n; ++i) {
      const rawbound_t ik = m[at(i, k, n)];
      if (ik < low && m[i] != RAW_UNBOUNDED)
        low = ik;
    }
    m[k] = low;
  }
}

void pastMatrixWithStopped(rawbound_t *m, std::uint32_t n, const std::uint32_t *stopped) {
  // Every running clock's lower bound is first loosened to 0; the next loop tightens it again by
  // what the other running clocks demand. Stopped clocks keep theirs.
  for (std::uint32_t i = 1; i < n; ++i)
    if (!testBit(stopped, i) && m[i] <= 0)
      m[i] = RAW_WEAK_ZERO;
  for (std::uint32_t i = 1; i < n; ++i) {
    if (testBit(stopped, i))
      continue;
    for (std::uint32_t j = 1; j < n; ++j) {
      // Only pairs of running clocks keep their difference while time runs back, so only those may
      // carry a lower bound over.
      if (testBit(stopped, j) || m[j] == RAW_UNBOUNDED)
        continue;
      const rawbound_t ji = m[at(j, i, n)];
      const rawbound_t candidate = ji == RAW_UNBOUNDED ? ji : addRaw(m[j], ji);
      if (candidate < m[i])
        m[i] = candidate;
    }
    if (m[i] == RAW_UNBOUNDED)
      continue;
    for (std::uint32_t s = 1; s < n; ++s) {
      if (!testBit(stopped, s))
        continue;
      const rawbound_t s0 = m[at(s, 0, n)];
      // x_s - x_i grows as the running clock i falls, so the old bound no longer holds. It is
      // rebuilt from the upper bound of s and the new lower bound of i: x_s <= 5 and x_i >= 2 give
      // x_s - x_i <= 3, in raw terms 11 and -3 give 7.
      m[at(s, i, n)] = s0 == RAW_UNBOUNDED ? s0 : addRaw(s0, m[i]);
    }
  }
}

bool pastWithStoppedIsExact(const rawbound_t *zone, const rawbound_t *past, std::uint32_t n,
                            const std::uint32_t *stopped) {
  // Waiting backwards for t moves the running clocks by -t and leaves the stopped ones and the
  // reference where they are. Of a bound x_a - x_b <= c, t drops out when a and b move alike; a
  // running a and a still b bound t from above (t <= c - u_a + u_b), a still a and a running b
  // from below. Eliminating t pairs every upper bound (i running, j still) with every lower one
  // (k still, l running): u_i - u_l + u_k - u_j <= c_ij + c_kl. For i = l or j = k that follows
  // from the closed zone itself; for the others it must follow from the past zone, in which the
  // largest value of the sum is the cheaper of its two pairings of differences.
  auto still = [stopped](std::uint32_t c) { return c == 0 || testBit(stopped, c); };
  // An unbounded part makes the whole sum unbounded, so it has to be caught before addRaw does
  // arithmetic on the marker.
  auto sum = [](rawbound_t a, rawbound_t b) {
    return a == RAW_UNBOUNDED || b == RAW_UNBOUNDED ? RAW_UNBOUNDED : addRaw(a, b);
  };
  for (std::uint32_t i = 1; i < n; ++i) {
    if (still(i))
      continue;
    for (std::uint32_t j = 0; j < n; ++j) {
      const rawbound_t ij = zone[at(i, j, n)];
      if (!still(j) || ij == RAW_UNBOUNDED)
        continue;
      for (std::uint32_t k = 0; k < n; ++k) {
        if (k == j || !still(k))
          continue;
        for (std::uint32_t l = 1; l < n; ++l) {
          const rawbound_t kl = zone[at(k, l, n)];
          if (l == i || still(l) || kl == RAW_UNBOUNDED)
            continue;
          const rawbound_t bound = addRaw(ij, kl);
          const rawbound_t crossed = sum(past[at(i, l, n)], past[at(k, j, n)]);
          const rawbound_t kept = sum(past[at(i, j, n)], past[at(k, l, n)]);
          // One pairing within the bound is enough. If both are unbounded the minimum is too, and
          // the past zone is reported as not exact.
          if (std::min(crossed, kept) > bound)
            return false;
        }
      }
    }
  }
  return true;
}

// ---- Clock resets and copies

void assignClockValue(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v) {
  // Doubling in 64 bits keeps a large v from overflowing before it is saturated. For v = 5 the two
  // weak bounds are 11 (x_k <= 5) and -9 (x_k >= 5).
  const rawbound_t upper = saturateRaw(2 * std::int64_t{v} + 1);
  const rawbound_t lower = saturateRaw(1 - 2 * std::int64_t{v});
  m[at(k, 0, n)] = upper;
  m[k] = lower;
  // The new differences come only from v and the other clocks' own bounds, so nothing of the old
  // x_k survives. Row 0 and column 0 of k must be written first: at j = k the loop then combines
  // 11 and -9 into 1, the weak zero of the diagonal.
  for (std::uint32_t j = 1; j < n; ++j) {
    const rawbound_t zj = m[j];
    m[at(k, j, n)] = zj == RAW_UNBOUNDED ? zj : addRaw(upper, zj);
    const rawbound_t j0 = m[at(j, 0, n)];
    m[at(j, k, n)] = j0 == RAW_UNBOUNDED ? j0 : addRaw(j0, lower);
  }
}

void copyClock(rawbound_t *m, std::uint32_t n, std::uint32_t a, std::uint32_t b) {
  if (a == b)
    return;
  // At i = b the diagonal of b is copied into (a, b) and (b, a), which makes the two clocks equal.
  // Skipping i = a keeps the diagonal of a.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == a)
      continue;
    m[at(a, i, n)] = m[at(b, i, n)];
    m[at(i, a, n)] = m[at(i, b, n)];
  }
}

void shiftClock(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v) {
  // Twice v leaves the strictness bit alone: with v = 3, x_k < 5 goes from raw 10 to 16, which is
  // x_k < 8.
  const std::int64_t delta = 2 * std::int64_t{v};
  for (std::uint32_t j = 0; j < n; ++j) {
    if (j == k)
      continue;
    m[at(k, j, n)] = shiftedRaw(m[at(k, j, n)], delta);
    m[at(j, k, n)] = shiftedRaw(m[at(j, k, n)], -delta);
  }
}

void incrementClock(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v) {
  if (v != 0)
    shiftClock(m, n, k, v);
}

void assignClockSum(rawbound_t *m, std::uint32_t n, std::uint32_t a, std::uint32_t b,
                    std::int32_t v) {
  // The loop below reads b's row and column while it writes a's, so it needs two different clocks.
  if (a == b) {
    incrementClock(m, n, a, v);
    return;
  }
  if (v == 0) {
    copyClock(m, n, a, b);
    return;
  }
  const std::int64_t delta = 2 * std::int64_t{v};
  for (std::uint32_t i = 0; i < n; ++i) {
    // At i = b the weak zero becomes 9 and -7 for v = 4, which fixes x_a - x_b at 4.
    m[at(a, i, n)] = shiftedRaw(m[at(b, i, n)], delta);
    m[at(i, a, n)] = shiftedRaw(m[at(i, b, n)], -delta);
  }
  // The pass i = a has written a shifted difference onto the diagonal, so it is restored here.
  m[at(a, a, n)] = RAW_WEAK_ZERO;
}

void swapClocks(rawbound_t *m, std::uint32_t n, std::uint32_t a, std::uint32_t b) {
  if (a == b)
    return;
  // Swapping columns and then rows moves the diagonal and the entries between a and b to their
  // proper places as well.
  for (std::uint32_t i = 0; i < n; ++i)
    std::swap(m[at(i, a, n)], m[at(i, b, n)]);
  std::swap_ranges(m + at(a, 0, n), m + at(a, 0, n) + n, m + at(b, 0, n));
}

void freeClock(rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == k)
      continue;
    m[at(k, i, n)] = RAW_UNBOUNDED;
    // With x_k only known to be at least 0, x_i - x_k can reach the upper bound of x_i. For i = 0
    // this copies the diagonal (0, 0), giving x_k >= 0. k must not be 0.
    m[at(i, k, n)] = m[at(i, 0, n)];
  }
}

void freeUpperBounds(rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (i != k)
      m[at(k, i, n)] = RAW_UNBOUNDED;
}

void freeAllUpperBounds(rawbound_t *m, std::uint32_t n) {
  // Row 0 is left alone, so the lower bounds remain while all differences between clocks go with
  // the upper bounds.
  for (std::uint32_t i = 1; i < n; ++i) {
    rawbound_t *row = m + at(i, 0, n);
    std::fill(row, row + n, RAW_UNBOUNDED);
    row[i] = RAW_WEAK_ZERO;
  }
}

void freeLowerBounds(rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (i != k)
      m[at(i, k, n)] = m[at(i, 0, n)];
}

void freeAllLowerBounds(rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    rawbound_t *row = m + at(i, 0, n);
    // Starting at column 1 keeps row[0], the source of every copy. In row 0 it is the weak zero,
    // so each lower bound becomes x_j >= 0.
    for (std::uint32_t j = 1; j < n; ++j)
      if (j != i)
        row[j] = row[0];
  }
}

// ---- Relaxation and strictness

void relaxAll(rawbound_t *m, std::uint32_t n) {
  const std::size_t size = std::size_t{n} * n;
  for (std::size_t ij = 1; ij < size; ++ij)
    m[ij] = weakOf(m[ij]);
}

// Makes the strict entries of column k weak where the other constraints allow it. An entry stays
// strict if a path through a third clock still forces it, even with that path's own last step made
// weak.
void relaxColumn(rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const rawbound_t ik = m[at(i, k, n)];
    if (ik == RAW_UNBOUNDED || isWeak(ik))
      continue;
    rawbound_t relaxed = ik | 1;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == k)
        continue; // the entry itself, not a path
      const rawbound_t ij = m[at(i, j, n)], jk = m[at(j, k, n)];
      if (ij == RAW_UNBOUNDED || jk == RAW_UNBOUNDED)
        continue;
      // Weakening jk here makes the result independent of whether row j was already relaxed. For <
      // 5 (raw 10), a path of < 2 and <= 3 gives 10 again and the entry stays strict; <= 2 and < 3
      // give 11 and it becomes weak.
      const rawbound_t path = addRaw(ij, weakOf(jk));
      if (path < relaxed) {
        relaxed = path;
        // In a closed matrix no path is tighter than the old entry, so a path below the weak value
        // equals the old strict one and the search can stop.
        break;
      }
    }
    m[at(i, k, n)] = relaxed;
  }
}

// Mirrors relaxColumn for the bounds that start at k: here the first step of each path lies in the
// relaxed row and is taken as weak.
void relaxRow(rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  for (std::uint32_t c = 0; c < n; ++c) {
    const rawbound_t kc = m[at(k, c, n)];
    if (kc == RAW_UNBOUNDED || isWeak(kc))
      continue;
    rawbound_t relaxed = kc | 1;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == k)
        continue; // the entry itself, not a path
      const rawbound_t kj = m[at(k, j, n)], jc = m[at(j, c, n)];
      if (kj == RAW_UNBOUNDED || jc == RAW_UNBOUNDED)
        continue;
      const rawbound_t path = addRaw(weakOf(kj), jc);
      if (path < relaxed) {
        relaxed = path;
        break;
      }
    }
    m[at(k, c, n)] = relaxed;
  }
}

// Turns each x_i >= c into x_i > c, for example raw -5 into -6. It gives up at the first refused
// offer; otherwise the outcome is that of finish().
bool strictLowerBounds(rawbound_t *m, std::uint32_t n) {
  detail::Tightener tightener(m, n);
  for (std::uint32_t i = 1; i < n; ++i)
    if (isWeak(m[i]) && !tightener.offer(0, i, strictOf(m[i])))
      return false;
  return tightener.finish();
}

bool strictUpperBounds(rawbound_t *m, std::uint32_t n) {
  detail::Tightener tightener(m, n);
  for (std::uint32_t i = 1; i < n; ++i) {
    const rawbound_t upper = m[at(i, 0, n)];
    // A clock without an upper bound has no end to exclude, so the marker is tested before its
    // strictness.
    if (upper != RAW_UNBOUNDED && isWeak(upper) && !tightener.offer(i, 0, strictOf(upper)))
      return false;
  }
  return tightener.finish();
}

// ---- Valuations and resizing

bool containsIntPoint(const std::int32_t *valuation, const rawbound_t *m, std::uint32_t n) {
  // Differences are taken in 64 bits, since two 32-bit values of opposite sign can be farther
  // apart than 32 bits hold.
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (!holdsForDifference(m[at(i, j, n)], std::int64_t{valuation[i]} - valuation[j]))
        return false;
  return true;
}

bool containsRealPoint(const double *valuation, const rawbound_t *m, std::uint32_t n) {
  constexpr double kTolerance = 1e-14;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      const rawbound_t raw = m[at(i, j, n)];
      if (raw == RAW_UNBOUNDED)
        continue;
      const double limit = static_cast<double>(boundOf(raw)) + valuation[j];
      // The tolerance works against strict bounds and in favour of weak ones: a point within 1e-14
      // of the limit fails x < 5 but passes x <= 5.
      if (isStrict(raw) ? limit - valuation[i] <= kTolerance : valuation[i] - limit >= kTolerance)
        return false;
    }
  }
  return true;
}

// With source clocks {0, 2, 3} and target clocks {0, 3, 4}, position[3] = 1 and position[4] = 2,
// source becomes {0, 2, -1} and 3 is returned. Positions of clocks outside the target are not
// written.
std::uint32_t buildClockMaps(const std::uint32_t *sourceBits, const std::uint32_t *targetBits,
                             std::uint32_t words, std::uint32_t *position, std::int32_t *source) {
  std::uint32_t target = 0;
  std::int32_t sourceIndex = 0;
  for (std::uint32_t w = 0; w < words; ++w) {
    const std::uint32_t inSource = sourceBits[w], inTarget = targetBits[w];
    for (std::uint32_t b = 0; b < 32; ++b) {
      const std::uint32_t mask = 1u << b;
      if (inTarget & mask) {
        position[w * 32 + b] = target;
        source[target] = (inSource & mask) ? sourceIndex : -1;
        ++target;
      }
      // A source clock that is dropped still takes up a row in the old matrix, so the index
      // advances for it too.
      if (inSource & mask)
        ++sourceIndex;
    }
  }
  return target;
}

// Clocks with source -1 enter as free ones: at least 0 and without an upper bound. dst and src
// must not overlap, and index 0 must be the reference clock on both sides.
void copyResized(rawbound_t *dst, const rawbound_t *src, std::uint32_t targetN,
                 std::uint32_t sourceN, const std::int32_t *source) {
  dst[0] = RAW_WEAK_ZERO;
  for (std::uint32_t j = 1; j < targetN; ++j)
    dst[j] = source[j] < 0 ? RAW_WEAK_ZERO : src[static_cast<std::uint32_t>(source[j])];
  for (std::uint32_t i = 1; i < targetN; ++i) {
    rawbound_t *row = dst + at(i, 0, targetN);
    if (source[i] < 0) {
      std::fill(row, row + targetN, RAW_UNBOUNDED);
    } else {
      const rawbound_t *from = src + at(static_cast<std::uint32_t>(source[i]), 0, sourceN);
      row[0] = from[0];
      // A new clock may be 0, so x_i minus it is bounded by the upper bound of x_i alone.
      for (std::uint32_t j = 1; j < targetN; ++j)
        row[j] = source[j] < 0 ? row[0] : from[source[j]];
    }
    row[i] = RAW_WEAK_ZERO;
  }
}

std::uint32_t resizeMatrix(const rawbound_t *src, rawbound_t *dst, std::uint32_t sourceN,
                           const std::uint32_t *sourceBits, const std::uint32_t *targetBits,
                           std::uint32_t words, std::uint32_t *position) {
  std::uint32_t clocks = 0;
  for (std::uint32_t w = 0; w < words; ++w)
    clocks += std::popcount(targetBits[w]);
  // `source` below has room for MAX_DIMENSION clocks, and builds without assertions do not check
  // this, so callers must keep to that limit.
  assert(clocks <= MAX_DIMENSION);
  (void)clocks;
  std::int32_t source[MAX_DIMENSION];
  const std::uint32_t targetN = buildClockMaps(sourceBits, targetBits, words, position, source);
  copyResized(dst, src, targetN, sourceN, source);
  return targetN;
}

} // namespace dbm
