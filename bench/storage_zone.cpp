// Zone storage on the exploration hot path: store, relation, decode and convex union for
// dimensions 3 to 30 in each storage type, with the cache's hit rate and the bytes per zone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/data_allocator.h"
#include "base/hash.h"
#include "dbm/raw.h"
#include "dbm/zone.h"
#include "storage/zone_storage.h"

namespace {

constexpr std::uint32_t kZones = 2048;

/// kZones distinct closed zones of dimension n (x1 <= 1000 + offset + k for the k-th) with bounds
/// on every clock and some clock differences, as exploration produces them.
std::vector<dbm::zone_t> typicalZones(std::uint32_t n, std::int32_t offset = 0) {
  std::mt19937 rng(17);
  std::vector<dbm::zone_t> zones;
  std::vector<dbm::rawbound_t> m(std::size_t{n} * n);
  for (std::uint32_t k = 0; k < kZones; ++k) {
    dbm::initUnconstrained(m.data(), n);
    for (std::uint32_t i = 1; i < n; ++i) {
      const auto low = static_cast<std::int32_t>(rng() % 60);
      dbm::constrainOne(m.data(), n, 0, i, dbm::makeRaw(-low, true));
      dbm::constrainOne(m.data(), n, i, 0,
                        dbm::makeRaw(low + 1 + static_cast<std::int32_t>(rng() % 60), i % 3 != 0));
      if (i > 1 && i % 2 == 0) {
        dbm::constrainOne(m.data(), n, i, i - 1,
                          dbm::makeRaw(static_cast<std::int32_t>(rng() % 15), true));
      }
    }
    dbm::constrainOne(m.data(), n, 1, 0,
                      dbm::makeRaw(static_cast<std::int32_t>(1000 + k) + offset, true));
    dbm::zone_t z(n);
    z.assignMatrix(m.data(), n);
    zones.push_back(z);
  }
  return zones;
}

std::uint32_t hashOf(const dbm::zone_t &z) {
  const std::uint32_t n = z.dimension();
  return base::murmurHash2(z.matrix(), std::size_t{n} * n * 4, n);
}

struct Setup {
  explicit Setup(const benchmark::State &state)
      : n(static_cast<std::uint32_t>(state.range(0))), zones(typicalZones(n)),
        storage(storage::createZoneStorage(allocator.get(), 0,
                                           static_cast<std::uint32_t>(state.range(1)))) {
    std::uint32_t *before = allocator->allocate(1);
    for (const auto &z : zones) {
      hashes.push_back(hashOf(z));
      handles.push_back(storage->store(z, hashes.back()));
    }
    std::uint32_t *after = allocator->allocate(1);
    bytesPerZone = static_cast<double>(after - before - sizeof(void *) / 4) * 4 / kZones;
  }
  std::uint32_t n;
  std::vector<dbm::zone_t> zones;
  base::ObjectRef<base::DataAllocator> allocator{new base::DataAllocator};
  base::ObjectRef<storage::ZoneStorage> storage;
  std::vector<std::uint32_t> hashes, handles;
  double bytesPerZone = 0;
};

void zoneArgs(benchmark::internal::Benchmark *b) {
  for (std::int64_t type = 0; type < 4; ++type) {
    for (std::int64_t n : {3, 10, 20, 30}) {
      b->Args({n, type});
    }
  }
  b->ArgNames({"n", "type"});
}

// ns per store of a zone already stored (lookup hit, count + 1), and bytes per stored zone.
void BM_ZoneStoreHit(benchmark::State &state) {
  Setup s(state);
  std::uint32_t i = 0;
  for (auto _ : state) {
    const std::uint32_t k = i++ % kZones;
    benchmark::DoNotOptimize(s.storage->store(s.zones[k], s.hashes[k]));
    s.storage->release(s.handles[k]);
  }
  state.counters["bytes_per_zone"] = s.bytesPerZone;
}
BENCHMARK(BM_ZoneStoreHit)->Apply(zoneArgs);

// ns per store of a new zone followed by its release (lookup miss, compact write, free).
void BM_ZoneStoreMiss(benchmark::State &state) {
  Setup s(state);
  const std::vector<dbm::zone_t> fresh = typicalZones(s.n, 5000); // none of them stored
  std::vector<std::uint32_t> hashes;
  for (const auto &z : fresh) {
    hashes.push_back(hashOf(z));
  }
  std::uint32_t i = 0;
  for (auto _ : state) {
    const std::uint32_t k = i++ % kZones;
    s.storage->release(s.storage->store(fresh[k], hashes[k]));
  }
}
BENCHMARK(BM_ZoneStoreMiss)->Apply(zoneArgs);

// ns per relation of a zone to a stored zone, walking all stored zones (most of them not in
// the cache), with the hit rate of the cache.
void BM_ZoneRelation(benchmark::State &state) {
  Setup s(state);
  auto &table = static_cast<storage::AbstractZoneStorage &>(*s.storage);
  std::uint32_t i = 0;
  std::uint64_t hits = 0;
  for (auto _ : state) {
    const std::uint32_t k = (i++ * 7) % kZones;
    hits += table.isCached(s.handles[k]);
    benchmark::DoNotOptimize(s.storage->relation(s.zones[(k + 1) % kZones], s.handles[k]));
  }
  state.counters["cache_hit_rate"] =
      state.iterations() == 0 ? 0.0 : static_cast<double>(hits) / state.iterations();
}
BENCHMARK(BM_ZoneRelation)->Apply(zoneArgs);

// ns per relation when the handle is in the cache (the common case right after a store).
void BM_ZoneRelationCached(benchmark::State &state) {
  Setup s(state);
  const std::uint32_t h = s.handles.back();
  const dbm::zone_t &z = s.zones.back();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.storage->relation(z, h));
  }
}
BENCHMARK(BM_ZoneRelationCached)->Apply(zoneArgs);

// ns per decode into a private zone, walking all stored zones, with the cache's hit rate.
void BM_ZoneDecode(benchmark::State &state) {
  Setup s(state);
  auto &table = static_cast<storage::AbstractZoneStorage &>(*s.storage);
  dbm::zone_t target(s.n);
  std::uint32_t i = 0;
  std::uint64_t hits = 0;
  for (auto _ : state) {
    const std::uint32_t k = (i++ * 13) % kZones;
    hits += table.isCached(s.handles[k]);
    benchmark::DoNotOptimize(s.storage->decode(target, s.handles[k]));
  }
  state.counters["cache_hit_rate"] =
      state.iterations() == 0 ? 0.0 : static_cast<double>(hits) / state.iterations();
}
BENCHMARK(BM_ZoneDecode)->Apply(zoneArgs);

// ns per convex union of a private zone with a stored zone.
void BM_ZoneConvexUnion(benchmark::State &state) {
  Setup s(state);
  dbm::zone_t target = s.zones[0];
  target.writableMatrix();
  std::uint32_t i = 0;
  for (auto _ : state) {
    const std::uint32_t k = (i++ * 7) % kZones;
    s.storage->convexUnion(target, s.handles[k]);
    if ((i & 63) == 0) {
      target.assignMatrix(s.zones[k].matrix(), s.n); // keep the union from saturating
    }
  }
}
BENCHMARK(BM_ZoneConvexUnion)->Apply(zoneArgs);

} // namespace
