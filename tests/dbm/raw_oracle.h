#pragma once
// Independent reference model for the raw-matrix tests: zones as 64-bit bound matrices closed
// by plain Floyd-Warshall, membership of points on a fine grid, and exact tests whether a
// line through a point meets a zone. Shares nothing with the library but the raw encoding.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dbm/bound.h"

namespace dbm::oracle {

/// Points are scaled by this factor, so coordinates are multiples of 1/kScale.
inline constexpr std::int64_t kScale = 8;
/// "No bound" in the 64-bit model; sums involving it stay at it.
inline constexpr std::int64_t kInf = INT64_MAX / 4;

/// A bound (c << 1) | weak in 64 bits: the same order as raw values, without any range limit.
using Key = std::int64_t;

inline Key keyOf(rawbound_t raw) { return raw == RAW_UNBOUNDED ? kInf : Key{raw}; }
inline Key keySum(Key a, Key b) {
  if (a == kInf || b == kInf)
    return kInf;
  return a + b - ((a | b) & 1);
}

/// A square matrix of 64-bit keys.
struct Zone {
  std::uint32_t n = 0;
  std::vector<Key> e;
  Key &at(std::uint32_t i, std::uint32_t j) { return e[std::size_t{i} * n + j]; }
  Key at(std::uint32_t i, std::uint32_t j) const { return e[std::size_t{i} * n + j]; }
};

inline Zone fromRaw(const rawbound_t *m, std::uint32_t n) {
  Zone z{n, std::vector<Key>(std::size_t{n} * n)};
  for (std::size_t k = 0; k < z.e.size(); ++k)
    z.e[k] = keyOf(m[k]);
  return z;
}

inline Zone unconstrained(std::uint32_t n) {
  Zone z{n, std::vector<Key>(std::size_t{n} * n, kInf)};
  for (std::uint32_t i = 0; i < n; ++i)
    z.at(0, i) = z.at(i, i) = RAW_WEAK_ZERO;
  return z;
}

/// Floyd-Warshall; returns false when some diagonal entry ends below weak zero (empty).
inline bool close(Zone &z) {
  for (std::uint32_t k = 0; k < z.n; ++k)
    for (std::uint32_t i = 0; i < z.n; ++i)
      for (std::uint32_t j = 0; j < z.n; ++j) {
        const Key s = keySum(z.at(i, k), z.at(k, j));
        if (s < z.at(i, j))
          z.at(i, j) = s;
      }
  for (std::uint32_t i = 0; i < z.n; ++i)
    if (z.at(i, i) < RAW_WEAK_ZERO)
      return false;
  return true;
}

/// The key matrix back as raw values; every key must be representable.
inline std::vector<rawbound_t> toRaw(const Zone &z) {
  std::vector<rawbound_t> m(z.e.size());
  for (std::size_t k = 0; k < z.e.size(); ++k)
    m[k] = z.e[k] == kInf ? RAW_UNBOUNDED : static_cast<rawbound_t>(z.e[k]);
  return m;
}

/// A point scaled by kScale; element 0 is the reference clock and is 0.
using Point = std::vector<std::int64_t>;

/// True when the scaled difference d satisfies the key (d <= c*kScale, strictly for "<").
inline bool holds(Key key, std::int64_t d) {
  if (key == kInf)
    return true;
  const std::int64_t limit = (key >> 1) * kScale;
  return (key & 1) ? d <= limit : d < limit;
}

inline bool contains(const Zone &z, const Point &p) {
  for (std::uint32_t i = 0; i < z.n; ++i)
    for (std::uint32_t j = 0; j < z.n; ++j)
      if (!holds(z.at(i, j), p[i] - p[j]))
        return false;
  return true;
}

/// True when some real t in [tMin, tMax] (each possibly unbounded) puts p + t*dir inside z;
/// dir has entries 0 or 1 with dir[0] = 0. Exact: every constraint bounds t by an interval
/// with scaled integer ends.
inline bool lineMeets(const Zone &z, const Point &p, const std::vector<int> &dir, bool hasMin,
                      std::int64_t tMin, bool hasMax, std::int64_t tMax) {
  // lo / hi ends with "open" flags; start from the requested closed range.
  std::int64_t lo = tMin, hi = tMax;
  bool loOpen = false, hiOpen = false;
  bool loSet = hasMin, hiSet = hasMax;
  for (std::uint32_t i = 0; i < z.n; ++i) {
    for (std::uint32_t j = 0; j < z.n; ++j) {
      const Key key = z.at(i, j);
      if (key == kInf)
        continue;
      const int a = dir[i] - dir[j];
      const std::int64_t base = p[i] - p[j];
      const std::int64_t limit = (key >> 1) * kScale;
      const bool strict = (key & 1) == 0;
      if (a == 0) {
        if (!holds(key, base))
          return false;
        continue;
      }
      if (a > 0) { // t <= (limit - base) / a
        const std::int64_t v = (limit - base) / a;
        if (!hiSet || v < hi) {
          hi = v;
          hiOpen = strict;
          hiSet = true;
        } else if (v == hi && strict) {
          hiOpen = true;
        }
      } else { // t >= (base - limit) / -a
        const std::int64_t v = (base - limit) / -a;
        if (!loSet || v > lo) {
          lo = v;
          loOpen = strict;
          loSet = true;
        } else if (v == lo && strict) {
          loOpen = true;
        }
      }
    }
  }
  if (!loSet || !hiSet)
    return true;
  return lo < hi || (lo == hi && !loOpen && !hiOpen);
}

/// Random source for zones and points around a base point, so that zones are mostly
/// non-empty and sampled points fall on both sides of their bounds.
class Generator {
public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }
  bool coin(int percent = 50) { return uniform(0, 99) < percent; }

  /// A scaled base point with clock values in [0, 40].
  Point basePoint(std::uint32_t n) {
    Point p(n, 0);
    for (std::uint32_t i = 1; i < n; ++i)
      p[i] = uniform(0, 40 * kScale);
    return p;
  }

  /// A random constraint set near `base` (bounds within +-50, strict or weak), not closed.
  Zone constraints(std::uint32_t n, const Point &base, std::uint32_t count) {
    Zone z = unconstrained(n);
    if (n < 2)
      return z;
    for (std::uint32_t c = 0; c < count; ++c) {
      const std::uint32_t i = static_cast<std::uint32_t>(uniform(0, n - 1));
      std::uint32_t j = static_cast<std::uint32_t>(uniform(0, n - 2));
      if (j >= i)
        ++j;
      std::int64_t bound = floorDiv(base[i] - base[j], kScale) + uniform(-2, 4);
      bound = std::max<std::int64_t>(-50, std::min<std::int64_t>(50, bound));
      const Key key = bound * 2 + (coin() ? 1 : 0);
      if (key < z.at(i, j))
        z.at(i, j) = key;
    }
    return z;
  }

  /// A closed, non-empty zone near `base`.
  Zone closedZone(std::uint32_t n, const Point &base) {
    for (;;) {
      Zone z = constraints(n, base, static_cast<std::uint32_t>(uniform(0, 2 * n)));
      if (close(z))
        return z;
    }
  }

  /// A point near `base` (each clock within +-4 of it, on the kScale grid, never negative).
  Point nearPoint(const Point &base) {
    Point p(base.size(), 0);
    for (std::size_t i = 1; i < base.size(); ++i)
      p[i] = std::max<std::int64_t>(0, base[i] + uniform(-4 * kScale, 4 * kScale));
    return p;
  }

  std::mt19937_64 &engine() { return rng_; }

private:
  static std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
  }
  std::mt19937_64 rng_;
};

/// Seed for property tests: KARVEL_TEST_SEED when set, else a fixed default.
inline std::uint64_t testSeed(std::uint64_t fallback) {
  if (const char *s = std::getenv("KARVEL_TEST_SEED"))
    return std::stoull(s);
  return fallback;
}

} // namespace dbm::oracle

namespace dbm::oracle {

/// Exact inclusion of closed, non-empty zones: a is inside b when, for every bound of b, a
/// intersected with the bound's negation is empty.
inline bool includes(const Zone &b, const Zone &a) {
  for (std::uint32_t i = 0; i < a.n; ++i)
    for (std::uint32_t j = 0; j < a.n; ++j) {
      if (i == j || b.at(i, j) == kInf)
        continue;
      Zone outside = a;
      outside.at(j, i) = std::min(outside.at(j, i), 1 - b.at(i, j));
      if (close(outside))
        return false;
    }
  return true;
}

} // namespace dbm::oracle
