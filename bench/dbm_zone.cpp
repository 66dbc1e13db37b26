// Zones and their compact stored form on the exploration hot path.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/data_allocator.h"
#include "dbm/compact.h"
#include "dbm/raw.h"
#include "dbm/zone.h"

namespace {

using dbm::rawbound_t;

/// A closed zone of dimension n with bounds on every clock and some clock differences, as
/// exploration produces them.
std::vector<rawbound_t> typicalZone(std::mt19937 &rng, std::uint32_t n) {
  std::vector<rawbound_t> m(std::size_t{n} * n);
  dbm::initUnconstrained(m.data(), n);
  std::uniform_int_distribution<std::int32_t> value(0, 60);
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::int32_t low = value(rng);
    dbm::constrainOne(m.data(), n, 0, i, dbm::makeRaw(-low, true));
    dbm::constrainOne(m.data(), n, i, 0, dbm::makeRaw(low + 1 + value(rng), i % 3 != 0));
    if (i > 1 && i % 2 == 0)
      dbm::constrainOne(m.data(), n, i, i - 1, dbm::makeRaw(value(rng) / 4, true));
  }
  return m;
}

// Successor-like chains per second: copy a stored zone, delay, constrain, reset a clock,
// extrapolate by maximal bounds and intern the result.
void BM_SuccessorChain(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::mt19937 rng(11);
  dbm::zone_t stored[16];
  for (dbm::zone_t &z : stored) {
    const auto m = typicalZone(rng, n);
    z.assignMatrix(m.data(), n);
    z.intern();
  }
  std::vector<std::int32_t> maxBounds(n, 40);
  maxBounds[0] = 0;
  std::uint32_t it = 0;
  for (auto _ : state) {
    dbm::zone_t z = stored[it % 16];
    z.future();
    if (z.addConstraint(1, 0, dbm::makeRaw(45 + static_cast<std::int32_t>(it % 7), true))) {
      z.assignClock(1 + it % (n - 1), 0);
      dbm::extrapolateMaxBounds(z.writableMatrix(), n, maxBounds.data());
      z.intern();
      stored[(it + 5) % 16] = z;
    }
    benchmark::DoNotOptimize(z.word());
    ++it;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SuccessorChain)->Arg(3)->Arg(11)->Arg(31);

/// Forms of the compact writer: {minimal, allow16}.
const bool kModes[4][2] = {{false, false}, {false, true}, {true, false}, {true, true}};

// Words per stored zone in each compact format (counters), and the time of one writeCompact.
void BM_WriteCompact(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto mode = static_cast<std::size_t>(state.range(1));
  std::mt19937 rng(5);
  std::vector<std::vector<rawbound_t>> zones;
  for (int k = 0; k < 64; ++k)
    zones.push_back(typicalZone(rng, n));
  base::DataAllocator allocator;
  std::uint64_t words = 0, forms = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const auto &m = zones[k++ % zones.size()];
    std::uint32_t *form =
        dbm::writeCompact(m.data(), n, kModes[mode][0], kModes[mode][1], &allocator,
                          base::allocateFromPool, base::releaseToPool, 0);
    const std::uint32_t size = dbm::compactSizeWords(form);
    words += size;
    ++forms;
    allocator.deallocate(form, size);
  }
  state.counters["words"] = static_cast<double>(words) / static_cast<double>(forms);
  state.SetLabel(kModes[mode][0] ? (kModes[mode][1] ? "minimal16" : "minimal32")
                                 : (kModes[mode][1] ? "full16" : "full32"));
}
BENCHMARK(BM_WriteCompact)->ArgsProduct({{3, 5, 10, 15, 20, 25, 30}, {0, 1, 2, 3}});

/// Stored forms of a set of zones (minimal, 16-bit allowed) and the matrices themselves.
struct StoredSet {
  std::uint32_t n;
  std::vector<std::vector<rawbound_t>> zones;
  std::vector<std::uint32_t *> forms;
  base::DataAllocator allocator;

  explicit StoredSet(std::uint32_t dim) : n(dim) {
    std::mt19937 rng(9);
    for (int k = 0; k < 64; ++k) {
      zones.push_back(typicalZone(rng, n));
      forms.push_back(dbm::writeCompact(zones.back().data(), n, true, true, &allocator,
                                        base::allocateFromPool, base::releaseToPool, 0));
    }
  }
};

// Equality of a matrix with a stored zone (half the probes equal).
void BM_EqualsCompact(benchmark::State &state) {
  StoredSet set(static_cast<std::uint32_t>(state.range(0)));
  std::size_t k = 0;
  for (auto _ : state) {
    const std::size_t z = k % set.zones.size();
    const std::size_t f = (k % 2 == 0) ? z : (z + 1) % set.zones.size();
    benchmark::DoNotOptimize(dbm::equalsCompact(set.zones[z].data(), set.n, set.forms[f]));
    ++k;
  }
}
BENCHMARK(BM_EqualsCompact)->Arg(3)->Arg(11)->Arg(31);

// Exact relation of a matrix to a stored zone, with a scratch matrix for undecided cases.
void BM_CompareWithCompact(benchmark::State &state) {
  StoredSet set(static_cast<std::uint32_t>(state.range(0)));
  std::vector<rawbound_t> scratch(std::size_t{set.n} * set.n);
  std::size_t k = 0;
  for (auto _ : state) {
    const std::size_t z = k % set.zones.size();
    const std::size_t f = (k % 2 == 0) ? z : (z + 1) % set.zones.size();
    benchmark::DoNotOptimize(
        dbm::compareWithCompact(set.zones[z].data(), set.n, set.forms[f], scratch.data()));
    ++k;
  }
}
BENCHMARK(BM_CompareWithCompact)->Arg(3)->Arg(11)->Arg(31);

} // namespace
