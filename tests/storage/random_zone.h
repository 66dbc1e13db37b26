#pragma once
// Random closed zones and their hashes for the zone storage tests and benchmarks' checks.

#include <cstdint>
#include <random>
#include <vector>

#include "base/hash.h"
#include "dbm/raw.h"
#include "dbm/zone.h"

namespace storage::testing {

/// A random closed, non-empty zone of dimension n with constants up to `maxBound`: random
/// bounds and differences, some of them equalities (zero cycles).
inline dbm::zone_t randomZone(std::mt19937 &rng, std::uint32_t n, std::int32_t maxBound) {
  std::vector<dbm::rawbound_t> m(std::size_t{n} * n), trial;
  dbm::initUnconstrained(m.data(), n);
  for (std::uint32_t c = 0; n > 1 && c < 2 * n; ++c) {
    const std::uint32_t i = rng() % n, j = rng() % n;
    if (i == j) {
      continue;
    }
    trial = m;
    const auto value = static_cast<std::int32_t>(rng() % (std::uint32_t(maxBound) + 1));
    const std::int32_t bound = i == 0 ? -value / 2 : value;
    bool ok = dbm::constrainOne(trial.data(), n, i, j, dbm::makeRaw(bound, rng() % 2 == 0));
    if (ok && rng() % 6 == 0) { // equality
      ok = dbm::constrainOne(trial.data(), n, j, i, dbm::makeRaw(-bound, true));
    }
    if (ok) {
      m = trial;
    }
  }
  dbm::zone_t zone(n);
  dbm::rawbound_t *w = zone.writableMatrix();
  for (std::size_t k = 0; k < m.size(); ++k) {
    w[k] = m[k];
  }
  return zone;
}

inline std::uint32_t zoneHash(const dbm::zone_t &zone) {
  const std::uint32_t n = zone.dimension();
  return base::murmurHash2(zone.matrix(), std::size_t{n} * n * sizeof(dbm::rawbound_t), n);
}

/// The zone's matrix as a vector (for comparisons in tests).
inline std::vector<dbm::rawbound_t> entries(const dbm::zone_t &zone) {
  const std::uint32_t n = zone.dimension();
  return {zone.matrix(), zone.matrix() + std::size_t{n} * n};
}

} // namespace storage::testing
