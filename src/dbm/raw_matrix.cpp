/*
 * Works on difference-bound matrices in one array of n * n raw entries, where entry (i, j) bounds
 * x_i - x_j and index 0 is the reference clock. Tightening is built on one row update, which
 * lowers a row to the paths that run through a pivot row. The closures repeat it over all pivots,
 * selected ones or a single changed entry, and the constraining functions write tighter entries
 * and then pick the cheapest closure that suffices. The partial closures rely on the matrix having
 * been closed before those writes. Emptiness is reported as false, and only some paths also set
 * (0, 0) to -1.
 */
#include "dbm/raw_matrix.h"

#include <algorithm>
#include <limits>

#include "dbm/raw_detail.h"
#include "dbm/scratch.h"

namespace dbm {
namespace {

using detail::testBit;

/// Range of pivot-column entries a for which every sum a + b with a finite entry b of the
/// pivot row is exact in 32 bits and not below RAW_MINUS_INFINITY, so that the row update can
/// run without widening.
struct PivotRow {
  const rawbound_t *row;
  std::int64_t safeMin;
  std::int64_t safeMax;
};

// Unbounded entries count towards neither extreme, because both row updates ignore them. Finite
// raws -6 and 11 give safeMin = RAW_MINUS_INFINITY + 7 and safeMax = INT32_MAX - 11. The
// subtractions are 64-bit since the starting extremes themselves may remain when the row has no
// finite entry.
PivotRow pivotRow(const rawbound_t *row, std::uint32_t n) {
  rawbound_t lo = std::numeric_limits<rawbound_t>::max();
  rawbound_t hi = std::numeric_limits<rawbound_t>::min();
  for (std::uint32_t j = 0; j < n; ++j) {
    const rawbound_t b = row[j];
    lo = std::min(lo, b == RAW_UNBOUNDED ? std::numeric_limits<rawbound_t>::max() : b);
    hi = std::max(hi, b == RAW_UNBOUNDED ? std::numeric_limits<rawbound_t>::min() : b);
  }
  // a + b - 1 >= RAW_MINUS_INFINITY for b = lo, and a + b <= INT32_MAX for b = hi.
  return {row, std::int64_t{RAW_MINUS_INFINITY} + 1 - lo,
          std::int64_t{std::numeric_limits<rawbound_t>::max()} - hi};
}

/// dst[j] := min(dst[j], a + src[j]) for every finite src[j]; the fast form of the update,
/// valid when no sum leaves the 32-bit range. Branch-free so that it vectorises.
void tightenRowFast(rawbound_t *__restrict dst, const rawbound_t *__restrict src, rawbound_t a,
                    std::uint32_t n) {
  // Unsigned arithmetic, because the sum is also formed for unbounded b, where it may wrap; the
  // select below then discards it.
  const std::uint32_t ua = static_cast<std::uint32_t>(a);
  for (std::uint32_t j = 0; j < n; ++j) {
    const rawbound_t b = src[j];
    // Inline raw addition: the 1 is taken off when either operand is weak, so the sum is weak only
    // if both are. For a = 7 (<= 3) and b = -4 (< -2) it gives 7 - 4 - 1 = 2, which is < 1.
    const rawbound_t sum = static_cast<rawbound_t>(ua + static_cast<std::uint32_t>(b) -
                                                   static_cast<std::uint32_t>((a | b) & 1));
    const rawbound_t cur = dst[j];
    dst[j] = (b != RAW_UNBOUNDED && sum < cur) ? sum : cur;
  }
}

/// The same update with 64-bit sums that saturate at RAW_MINUS_INFINITY (extreme bounds only).
void tightenRowWide(rawbound_t *__restrict dst, const rawbound_t *__restrict src, rawbound_t a,
                    std::uint32_t n) {
  for (std::uint32_t j = 0; j < n; ++j) {
    const rawbound_t b = src[j];
    if (b == RAW_UNBOUNDED)
      continue;
    const rawbound_t sum = addRaw(a, b);
    if (sum < dst[j])
      dst[j] = sum;
  }
}

/// Row update of dst through the pivot row with dst's pivot-column entry a (finite).
inline void tightenRow(rawbound_t *dst, const PivotRow &pivot, rawbound_t a, std::uint32_t n) {
  if (a >= pivot.safeMin && a <= pivot.safeMax)
    tightenRowFast(dst, pivot.row, a, n);
  else
    tightenRowWide(dst, pivot.row, a, n);
}

/// Steps 2 and 3 of the closure for pivot k: false as soon as a row's diagonal entry drops to
/// raw 0 or below. Writes nothing else on failure.
bool closeThrough(rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  const PivotRow pivot = pivotRow(m + std::size_t{k} * n, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Row k must be skipped: the row updates require that source and destination do not overlap,
    // and the safe range was computed from the row as it stands.
    if (i == k)
      continue;
    rawbound_t *row = m + std::size_t{i} * n;
    const rawbound_t a = row[k];
    if (a != RAW_UNBOUNDED)
      tightenRow(row, pivot, a, n);
    // Raw 0 on the diagonal reads x_i - x_i < 0, which no valuation meets. Rows before this one
    // have already been updated, so a failed closure leaves the matrix partly changed.
    if (row[i] <= 0)
      return false;
  }
  return true;
}

// Offers entry(index) for all positions in row-major order and closes once at the end. The matrix
// must come in closed, since the final closure only goes through touched clocks. A contradiction
// stops the scan with the earlier offers already stored.
template <class Entry> bool applyEntries(rawbound_t *m, std::uint32_t n, Entry entry) {
  detail::Tightener tightener(m, n);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (!tightener.offer(i, j, entry(std::size_t{i} * n + j)))
        return false;
  return tightener.finish();
}

} // namespace

// ---- Creation and tests

void initUnconstrained(rawbound_t *m, std::uint32_t n) {
  // Row 0 at weak zero says 0 - x_j <= 0, so clocks are non-negative. The result is closed as
  // built.
  std::fill(m, m + n, RAW_WEAK_ZERO);
  for (std::uint32_t i = 1; i < n; ++i) {
    rawbound_t *row = m + std::size_t{i} * n;
    std::fill(row, row + n, RAW_UNBOUNDED);
    row[i] = RAW_WEAK_ZERO;
  }
}

bool isUnconstrained(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t j = 0; j < n; ++j)
    if (m[j] != RAW_WEAK_ZERO)
      return false;
  for (std::uint32_t i = 1; i < n; ++i) {
    const rawbound_t *row = m + std::size_t{i} * n;
    for (std::uint32_t j = 0; j < n; ++j)
      if (row[j] != (i == j ? RAW_WEAK_ZERO : RAW_UNBOUNDED))
        return false;
  }
  return true;
}

bool isClosed(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) {
    const rawbound_t *rowK = m + std::size_t{k} * n;
    for (std::uint32_t i = 0; i < n; ++i) {
      const rawbound_t *row = m + std::size_t{i} * n;
      const rawbound_t a = row[k];
      if (a == RAW_UNBOUNDED)
        continue;
      for (std::uint32_t j = 0; j < n; ++j)
        if (rowK[j] != RAW_UNBOUNDED && addRaw(a, rowK[j]) < row[j])
          return false;
    }
  }
  return true;
}

bool isValidMatrix(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (m[std::size_t{i} * n + i] <= 0)
      return false;
  // Together with the diagonal test this pins (0, 0) to weak zero, and no lower bound may admit a
  // negative clock.
  for (std::uint32_t j = 0; j < n; ++j)
    if (m[j] > RAW_WEAK_ZERO)
      return false;
  return isClosed(m, n);
}

bool hasNonPositiveDiagonal(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (m[std::size_t{i} * n + i] <= 0)
      return true;
  return false;
}

bool diagonalAtMostWeakZero(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (m[std::size_t{i} * n + i] > RAW_WEAK_ZERO)
      return false;
  return true;
}

bool allUpperBoundsFree(const rawbound_t *m, std::uint32_t n) {
  // Of row 0 only the diagonal is looked at, so lower bounds on single clocks do not matter here,
  // unlike in isUnconstrained.
  if (m[0] != RAW_WEAK_ZERO)
    return false;
  for (std::uint32_t i = 1; i < n; ++i) {
    const rawbound_t *row = m + std::size_t{i} * n;
    for (std::uint32_t j = 0; j < n; ++j)
      if (row[j] != (i == j ? RAW_WEAK_ZERO : RAW_UNBOUNDED))
        return false;
  }
  return true;
}

std::uint32_t firstLowerBoundedEntry(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const rawbound_t *row = m + std::size_t{i} * n;
    // Column 0 is the bound that x_j >= 0 alone implies, so a differing entry carries a real
    // constraint from below on x_j. Since j starts at 1, a result of 0 can only mean none was
    // found; i = 2, j = 3 gives 2 + 3 * 65536 = 196610. The packing needs i below 65536.
    for (std::uint32_t j = 1; j < n; ++j)
      if (j != i && row[j] != row[0])
        return i | (j << 16);
  }
  return 0;
}

// ---- Closure

bool closeMatrix(rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) {
    if (!closeThrough(m, n, k)) {
      m[0] = -1;
      return false;
    }
  }
  return true;
}

bool closeMatrixPivots(rawbound_t *m, std::uint32_t n, const std::uint32_t *pivots) {
  // Enough only if the matrix was closed before the changes and both indices of each changed entry
  // are marked. Unlike closeMatrix, failure does not set (0, 0) to -1, so the return value must be
  // used.
  for (std::uint32_t k = 0; k < n; ++k)
    if (testBit(pivots, k) && !closeThrough(m, n, k))
      return false;
  return true;
}

bool closeThroughClock(rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  if (closeThrough(m, n, k))
    return true;
  m[0] = -1;
  return false;
}

void closeOneEntry(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j) {
  // Needs i != j, a finite (i, j), and a matrix that was closed before that entry was tightened.
  // Row j is never written below, so one pivot range serves all rows.
  const PivotRow pivot = pivotRow(m + std::size_t{j} * n, n);
  const rawbound_t c = m[std::size_t{i} * n + j];
  // Row i through j: x_i - x_m <= c + (x_j - x_m).
  tightenRow(m + std::size_t{i} * n, pivot, c, n);
  // Every row r whose path r -> i -> j got shorter, then r -> j -> m. Row i cannot improve any
  // further, and row j could only through a contradiction, which callers exclude.
  for (std::uint32_t r = 0; r < n; ++r) {
    if (r == i || r == j)
      continue;
    rawbound_t *row = m + std::size_t{r} * n;
    const rawbound_t ri = row[i];
    if (ri == RAW_UNBOUNDED)
      continue;
    const rawbound_t d = addRaw(ri, c);
    // If the new path does not beat (r, j), the row's other entries already account for going
    // through j and nothing changes. With (r, i) = 7 and c = 5, d is 11, that is 3 + 2 = 5 weak;
    // an old (r, j) of 21 drops to 11 and the row is updated through j.
    if (d < row[j]) {
      row[j] = d;
      tightenRow(row, pivot, d, n);
    }
  }
}

void closeOneEntryChecked(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j) {
  // With two indices there is no third one whose paths could get shorter.
  if (n >= 3)
    closeOneEntry(m, n, i, j);
}

void closeSkippingFreeClocks(rawbound_t *m, std::uint32_t n, const std::int32_t *lower,
                             const std::int32_t *upper) {
  // No diagonal test: the extrapolations call this after widening a non-empty zone, which cannot
  // become empty. Skipping a clock relies on its row being unbounded off the diagonal, so that no
  // path leads on from it. The reference clock has constant 0 and is therefore not skipped.
  for (std::uint32_t k = 0; k < n; ++k) {
    if (lower[k] == BOUND_MINUS_INFINITY && upper[k] == BOUND_MINUS_INFINITY)
      continue;
    const PivotRow pivot = pivotRow(m + std::size_t{k} * n, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i == k)
        continue;
      rawbound_t *row = m + std::size_t{i} * n;
      const rawbound_t a = row[k];
      if (a != RAW_UNBOUNDED)
        tightenRow(row, pivot, a, n);
    }
  }
}

// ---- Constraining

bool constrainOne(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j,
                  rawbound_t raw) {
  const std::size_t ij = std::size_t{i} * n + j;
  if (raw >= m[ij])
    return true;
  m[ij] = raw;
  // In a closed matrix (j, i) is already the shortest way back, so this single test finds every
  // contradiction the new entry can cause.
  if (contradicts(raw, m[std::size_t{j} * n + i])) {
    m[0] = -1;
    return false;
  }
  closeOneEntryChecked(m, n, i, j);
  return true;
}

bool tightenAndMark(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j,
                    rawbound_t raw, std::uint32_t *clocks) {
  // Neither closes the matrix nor sets (0, 0) on a contradiction. Bits are added to those already
  // in clocks, so several calls can share one later closeMatrixPivots.
  const std::size_t ij = std::size_t{i} * n + j;
  if (raw >= m[ij])
    return true;
  m[ij] = raw;
  detail::setBit(clocks, i);
  detail::setBit(clocks, j);
  return !contradicts(raw, m[std::size_t{j} * n + i]);
}

bool constrainMany(rawbound_t *m, std::uint32_t n, const diffconstraint_t *constraints,
                   std::size_t count) {
  // Offers are compared with entries not yet re-closed, so a contradiction spread over several
  // constraints only shows up in finish, which may leave (0, 0) unmarked.
  detail::Tightener tightener(m, n);
  for (std::size_t c = 0; c < count; ++c)
    if (!tightener.offer(constraints[c].i, constraints[c].j, constraints[c].value))
      return false;
  return tightener.finish();
}

bool constrainManyIndexed(rawbound_t *m, std::uint32_t n, const std::uint32_t *table,
                          const diffconstraint_t *constraints, std::size_t count) {
  // The table translates both indices of a constraint, so it must also have an entry for the
  // reference clock wherever constraints use it.
  detail::Tightener tightener(m, n);
  for (std::size_t c = 0; c < count; ++c)
    if (!tightener.offer(table[constraints[c].i], table[constraints[c].j], constraints[c].value))
      return false;
  return tightener.finish();
}

bool constrainClockToValue(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v) {
  const std::size_t k0 = std::size_t{k} * n;
  // x_k <= v and -x_k <= -v; computed wide so that any int value is handled.
  const std::int64_t up = 2 * std::int64_t{v} + 1;
  const std::int64_t low = 1 - 2 * std::int64_t{v};
  bool empty = false;
  if (up < m[k0]) {
    m[k0] = detail::saturateRaw(up);
    // For v = 5, up is 11 and low is -9. A strict lower bound x_k > 5 is raw -10 and contradicts,
    // while x_k >= 5 is -9 and is compatible.
    if (m[k] <= -2 * std::int64_t{v}) {
      empty = true;
    } else if (m[k] > low) {
      m[k] = detail::saturateRaw(low);
    }
  } else {
    // The upper bound is already at most v here, so a lower bound of at least v means that x_k
    // equals v and the closed matrix needs no change.
    if (m[k] <= low)
      return true;
    m[k] = detail::saturateRaw(low);
    // Mirror case: for v = 5, an upper bound x_k < 5 is raw 10 and excludes the value.
    if (m[k0] <= 2 * std::int64_t{v})
      empty = true;
  }
  if (!empty) {
    // Only (k, 0) and (0, k) can have changed, so pivots 0 and k restore closure.
    if (closeThroughClock(m, n, 0) && closeThroughClock(m, n, k))
      return true;
  }
  m[0] = -1;
  m[k0 + k] = -1;
  return false;
}

bool intersectMatrix(rawbound_t *dst, const rawbound_t *src, std::uint32_t n) {
  return applyEntries(dst, n, [src](std::size_t ij) { return src[ij]; });
}

bool intersectRelaxed(rawbound_t *out, const rawbound_t *src1, const rawbound_t *src2,
                      std::uint32_t n) {
  // Weakening a closed matrix keeps it closed, as applyEntries needs. The result may be non-empty
  // for disjoint inputs: x < 5 and x > 5 meet at 5. Since out is filled before src2 is read, out
  // must not be src2.
  const std::size_t size = std::size_t{n} * n;
  for (std::size_t ij = 0; ij < size; ++ij)
    out[ij] = weakOf(src1[ij]);
  return applyEntries(out, n, [src2](std::size_t ij) { return weakOf(src2[ij]); });
}

bool matricesIntersect(const rawbound_t *a, const rawbound_t *b, std::uint32_t n) {
  for (std::uint32_t i = 1; i < n; ++i) {
    for (std::uint32_t j = 0; j < i; ++j) {
      const std::size_t ij = std::size_t{i} * n + j, ji = std::size_t{j} * n + i;
      // Only cycles with one entry from each matrix are tested. False proves the zones disjoint;
      // true does not prove that they meet once longer cycles are possible.
      if (contradicts(a[ij], b[ji]) || contradicts(b[ij], a[ji]))
        return false;
    }
  }
  return true;
}

bool matricesShareValuation(const rawbound_t *a, const rawbound_t *b, std::uint32_t n) {
  // The pairwise test costs O(n^2) and spares the copy and closure for many disjoint pairs. What
  // remains is decided exactly on a scratch copy, so a and b stay unchanged.
  if (!matricesIntersect(a, b, n))
    return false;
  if (n <= 2)
    return true; // with at most one clock the pairwise test is exact
  ScratchWords<32 * 32> scratch(std::size_t(n) * n);
  rawbound_t *m = scratch.ints();
  std::copy(a, a + std::size_t(n) * n, m);
  return intersectMatrix(m, b, n);
}

} // namespace dbm
