#include "dbm/raw_extrapolation.h"

#include <cstddef>

namespace dbm {
namespace {

/// Bounds at or above this count as real constants; BOUND_MINUS_INFINITY marks an unused clock.
inline bool isRealBound(std::int32_t bound) { return bound > BOUND_MINUS_INFINITY; }

/// Raw lower bound "x > K" that reopens a lower bound beyond the constant K, or x >= 0 when
/// K is negative.
inline rawbound_t reopenedLower(std::int32_t k) {
  return k >= 0 ? makeRaw(-k, false) : RAW_WEAK_ZERO;
}

/// The rules shared by the max-bounds and lower/upper forms: `rowMax` bounds the entries of a
/// clock's row, `colMax` its column and its lower bound.
void extrapolateClassic(rawbound_t *m, std::uint32_t n, const std::int32_t *rowMax,
                        const std::int32_t *colMax) {
  if (n < 2)
    return;
  bool changed = false;
  for (std::uint32_t i = 1; i < n; ++i) {
    if (boundOf(m[i]) < -std::int64_t{colMax[i]}) {
      m[i] = reopenedLower(colMax[i]);
      changed |= isRealBound(colMax[i]);
    }
  }
  for (std::uint32_t i = 1; i < n; ++i) {
    rawbound_t *row = m + std::size_t{i} * n;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i)
        continue;
      const rawbound_t ij = row[j];
      if (colMax[j] == BOUND_MINUS_INFINITY) {
        row[j] = row[0]; // clock j free from below
      } else if (ij != RAW_UNBOUNDED && rowMax[i] < boundOf(ij)) {
        row[j] = RAW_UNBOUNDED;
        changed |= isRealBound(rowMax[i]);
      } else if (boundOf(ij) < -std::int64_t{colMax[j]}) {
        row[j] = makeRaw(-colMax[j], false);
        changed = true;
      }
    }
  }
  if (changed)
    closeSkippingFreeClocks(m, n, rowMax, colMax);
}

} // namespace

void extrapolateMaxBounds(rawbound_t *m, std::uint32_t n, const std::int32_t *max) {
  extrapolateClassic(m, n, max, max);
}

void extrapolateLowerUpper(rawbound_t *m, std::uint32_t n, const std::int32_t *lower,
                           const std::int32_t *upper) {
  extrapolateClassic(m, n, lower, upper);
}

void extrapolateMaxBoundsPlus(rawbound_t *m, std::uint32_t n, const std::int32_t *max) {
  if (n < 2)
    return;
  bool changed = false;
  for (std::uint32_t i = 1; i < n; ++i) {
    rawbound_t *row = m + std::size_t{i} * n;
    if (boundOf(m[i]) < -std::int64_t{max[i]}) {
      // x_i is certainly above its maximum: only its lower bound beyond M_i still matters.
      row[0] = RAW_UNBOUNDED;
      m[i] = reopenedLower(max[i]);
      for (std::uint32_t j = 1; j < n; ++j) {
        if (j == i)
          continue;
        row[j] = RAW_UNBOUNDED;
        rawbound_t &ji = m[std::size_t{j} * n + i];
        if (ji != RAW_UNBOUNDED) {
          ji = RAW_UNBOUNDED;
          changed = true;
        }
      }
    } else {
      for (std::uint32_t j = 0; j < n; ++j) {
        if (j != i && row[j] != RAW_UNBOUNDED && max[i] < boundOf(row[j])) {
          row[j] = RAW_UNBOUNDED;
          changed = true;
        }
      }
    }
  }
  if (changed)
    closeSkippingFreeClocks(m, n, max, max);
}

void extrapolateLowerUpperPlus(rawbound_t *m, std::uint32_t n, const std::int32_t *lower,
                               const std::int32_t *upper) {
  if (n < 2)
    return;
  bool changed = false;
  for (std::uint32_t i = 1; i < n; ++i) {
    rawbound_t *row = m + std::size_t{i} * n;
    const bool aboveLower = boundOf(m[i]) < -std::int64_t{lower[i]};
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i)
        continue;
      if (aboveLower) {
        row[j] = RAW_UNBOUNDED;
      } else if (boundOf(row[j]) > lower[i] || boundOf(m[j]) < -std::int64_t{upper[j]}) {
        changed |= row[j] != RAW_UNBOUNDED;
        row[j] = RAW_UNBOUNDED;
      }
    }
  }
  for (std::uint32_t i = 1; i < n; ++i)
    if (boundOf(m[i]) < -std::int64_t{upper[i]})
      m[i] = reopenedLower(upper[i]);
  if (changed)
    closeSkippingFreeClocks(m, n, lower, upper);
}

} // namespace dbm
