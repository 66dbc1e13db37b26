#pragma once
// An independent model of federations for the property tests: the set a federation denotes is
// read off a grid of clock valuations. With integer constants, every region of up to three
// clocks (fractional parts ordered and compared with 0) holds a point whose clock values are
// multiples of 1/4, so two federations of such small dimensions with small constants denote the
// same set exactly when they agree on that grid. Membership is the raw point test, independent of
// the federation algorithms under test.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/dbm_print.h"
#include "dbm/federation.h"
#include "dbm/raw.h"
#include "dbm/zone_test_util.h"

namespace dbm::testing {

/// Largest bound constant of the random zones. Grid values run from 0 to 2 * kMaxBound + 1, so
/// that bounds derived by closure (sums of two constants) are also passed on both sides.
inline constexpr std::int32_t kMaxBound = 2;
inline constexpr double kGridTop = 2 * kMaxBound + 1;
inline constexpr double kGridStep = 0.25;

/// Every grid valuation of dimension n (entry 0 the reference clock, 0).
inline const std::vector<std::vector<double>> &gridPoints(std::uint32_t n) {
  static std::vector<std::vector<std::vector<double>>> cache(8);
  std::vector<std::vector<double>> &points = cache[n];
  if (!points.empty() || n == 0)
    return points;
  const int steps = static_cast<int>(kGridTop / kGridStep) + 1;
  std::vector<double> v(n, 0.0);
  std::function<void(std::uint32_t)> fill = [&](std::uint32_t i) {
    if (i == n) {
      points.push_back(v);
      return;
    }
    for (int s = 0; s < steps; ++s) {
      v[i] = s * kGridStep;
      fill(i + 1);
    }
  };
  fill(1);
  return points;
}

/// Membership of one valuation in a zone or federation, by the raw point test.
inline bool inZone(const zone_t &z, const double *v) {
  return !z.isEmpty() && containsRealPoint(v, z.matrix(), z.dimension());
}
inline bool inFed(const fed_t &f, const double *v) {
  for (const ZoneNode *p = f.head(); p != nullptr; p = p->next)
    if (containsRealPoint(v, p->zone.matrix(), f.dimension()))
      return true;
  return false;
}

/// The grid membership of a federation as a bit string (one char per grid point).
inline std::string gridSet(const fed_t &f) {
  const auto &points = gridPoints(f.dimension());
  std::string bits(points.size(), '0');
  for (std::size_t k = 0; k < points.size(); ++k)
    bits[k] = inFed(f, points[k].data()) ? '1' : '0';
  return bits;
}

/// Text of a federation for failure messages.
inline std::string describe(const fed_t &f) {
  std::ostringstream os;
  printFederation(os, f);
  return os.str();
}

/// A random closed, non-empty zone of dimension n with constants up to kMaxBound.
inline zone_t randomZone(std::mt19937 &rng, std::uint32_t n) {
  const std::vector<rawbound_t> m = randomClosedMatrix(rng, n, kMaxBound);
  zone_t z(n);
  z.assignMatrix(m.data(), n);
  return z;
}

/// A federation of minMembers to maxMembers random members (joined without pruning, so members
/// may overlap and include one another).
inline fed_t randomFed(std::mt19937 &rng, std::uint32_t n, std::uint32_t maxMembers,
                       std::uint32_t minMembers = 0) {
  fed_t f(n);
  const std::uint32_t members =
      std::uniform_int_distribution<std::uint32_t>(minMembers, maxMembers)(rng);
  for (std::uint32_t k = 0; k < members; ++k) {
    fed_t one(randomZone(rng, n));
    f.stealToFront(one);
  }
  return f;
}

/// A seed for a property test: fixed, so that a failure repeats; printed on failure.
inline std::uint32_t propertySeed(std::uint32_t base) { return base; }

/// The one-clock zone lo ~ x ~ hi, each end weak or strict (hi < 0 for no upper bound).
inline zone_t interval(std::int32_t lo, bool loWeak, std::int32_t hi, bool hiWeak) {
  std::vector<rawbound_t> m(4);
  initUnconstrained(m.data(), 2);
  m[1] = makeRaw(-lo, loWeak);
  if (hi >= 0)
    m[2] = makeRaw(hi, hiWeak);
  zone_t z(2);
  z.assignMatrix(m.data(), 2);
  return z;
}
inline zone_t closed(std::int32_t lo, std::int32_t hi) { return interval(lo, true, hi, true); }

/// The one-clock federation of the given members, in that order.
inline fed_t fedOf(std::initializer_list<zone_t> zones) {
  fed_t f(2);
  for (const zone_t &z : zones) {
    fed_t one(z);
    f.stealToBack(one);
  }
  return f;
}

} // namespace dbm::testing
