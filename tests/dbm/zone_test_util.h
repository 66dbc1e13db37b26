#pragma once
// Random closed zones for the compact-form and zone tests.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "dbm/raw.h"

namespace dbm::testing {

/// A random closed, non-empty matrix of dimension n. `maxBound` caps the constants; some
/// clocks get fixed differences (zero cycles) and some exact values.
inline std::vector<rawbound_t> randomClosedMatrix(std::mt19937 &rng, std::uint32_t n,
                                                  std::int32_t maxBound) {
  std::vector<rawbound_t> m(std::size_t{n} * n);
  initUnconstrained(m.data(), n);
  if (n < 2)
    return m;
  std::uniform_int_distribution<std::uint32_t> clock(0, n - 1);
  std::uniform_int_distribution<std::int32_t> value(0, maxBound);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::uint32_t> countDist(0, 3 * n);
  const std::uint32_t count = countDist(rng);
  std::vector<rawbound_t> trial(m.size());
  for (std::uint32_t c = 0; c < count; ++c) {
    trial = m;
    const std::uint32_t i = clock(rng), j = clock(rng);
    if (i == j)
      continue;
    const int k = kind(rng);
    bool ok;
    if (k == 0) { // fixed difference x_i - x_j = d (or x_i = d when j is 0)
      const std::int32_t d = i == 0 ? -value(rng) : (j == 0 ? value(rng) : value(rng) / 2);
      ok = constrainOne(trial.data(), n, i, j, makeRaw(d, true)) &&
           constrainOne(trial.data(), n, j, i, makeRaw(-d, true));
    } else {
      std::int32_t c2 = value(rng);
      if (i == 0)
        c2 = -c2; // a lower bound
      ok = constrainOne(trial.data(), n, i, j, makeRaw(c2, k % 2 == 0));
    }
    if (ok)
      m = trial;
  }
  return m;
}

/// The matrix of the zone scaled by `scale`: every finite bound multiplied, strictness kept.
/// Scaling maps a zone onto the zone of the scaled valuations, so every operation whose rules
/// only compare and add bounds gives the scaled result; the caller keeps the products within
/// the bound range.
inline std::vector<rawbound_t> scaledMatrix(const rawbound_t *m, std::uint32_t n,
                                            std::int32_t scale) {
  std::vector<rawbound_t> out(m, m + std::size_t{n} * n);
  for (rawbound_t &v : out)
    if (v != RAW_UNBOUNDED)
      v = makeRaw(boundOf(v) * scale, isWeak(v));
  return out;
}

/// The largest magnitude of a finite bound of the matrix.
inline std::int32_t largestBound(const rawbound_t *m, std::uint32_t n) {
  std::int32_t largest = 0;
  for (std::size_t k = 0; k < std::size_t{n} * n; ++k)
    if (m[k] != RAW_UNBOUNDED)
      largest = std::max(largest, boundOf(m[k]) < 0 ? -boundOf(m[k]) : boundOf(m[k]));
  return largest;
}

/// The largest scale, a multiple of 4 (so that quarter points scale to integers), at which
/// bounds up to `largest` in magnitude stay within the bound range. The scaled bounds then come
/// close to the end of the range, and sums of two of them lie far beyond what 32 bits hold.
inline std::int32_t farScale(std::int32_t largest) {
  return (BOUND_INFINITY - 1) / std::max(largest, 1) / 4 * 4;
}

} // namespace dbm::testing
