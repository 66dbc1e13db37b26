// The state store on the exploration hot path: inserts and checkCovered (hit and miss) per
// second, chain lengths, bytes per stored state (discrete part, zone, node, table) and the pause
// of each table doubling, for the compact and the plain store, on generated states
// (store_workload.h); and one lookup against a discrete part that holds 10 to 1,000 zones.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/data_allocator.h"
#include "base/hash.h"
#include "dbm/bound.h"
#include "dbm/zone.h"
#include "exploration/css.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "storage/discrete_storage.h"
#include "storage/zone_storage.h"

#include "../tests/exploration/store_model.h"
#include "store_workload.h"

namespace {

using namespace exploration_bench;

/// A list's record: the node and two ints (trace index and loop mark).
constexpr std::size_t kRecordBytes = sizeof(CSS::Node) + 2 * sizeof(std::int32_t);

void insertAll(CSS &css, std::uint32_t colour, const std::vector<SymbolicState *> &states) {
  for (SymbolicState *s : states) {
    const CSS::StateKey key = css.makeKey(s);
    CSS::Node *node = css.allocateNode(kRecordBytes);
    css.insert(key, s->getZone().head()->zone, colour, node);
    node->colorWord &= ~CSS::kQueuedBit;
  }
}

void chainCounters(benchmark::State &state, const CSS &css) {
  const auto &table = css.table();
  std::uint32_t used = 0, longest = 0;
  for (std::uint32_t b = 0; b < table.bucketCount(); ++b) {
    std::uint32_t length = 0;
    for (const CSS::Node *n = table.bucket(b); n != nullptr; n = n->next) {
      ++length;
    }
    used += length > 0 ? 1 : 0;
    longest = std::max(longest, length);
  }
  state.counters["chain_avg"] = used == 0 ? 0.0 : static_cast<double>(table.count()) / used;
  state.counters["chain_max"] = longest;
  state.counters["buckets"] = table.bucketCount();
}

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"bus", "n", "compact"});
  for (int compact : {0, 1}) {
    for (int n : {4, 7, 10}) {
      b->Args({0, n, compact});
    }
    for (int n : {4, 8, 12}) {
      b->Args({1, n, compact});
    }
  }
}

// Inserts per second into a fresh store: key, hash-consed discrete parts and zone, node from the
// pool, linking; the table doublings on the way included.
void BM_StoreInsert(benchmark::State &state) {
  const Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bool compact = state.range(2) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    base::ObjectRef<CSS> css(new CSS(w.system.get(), compact));
    const std::uint32_t colour = css->newColor();
    state.ResumeTiming();
    insertAll(*css, colour, w.states);
    state.PauseTiming();
    chainCounters(state, *css);
    css = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(BM_StoreInsert)->Apply(args)->Unit(benchmark::kMillisecond);

/// A filled store for the lookup benchmarks.
struct Filled {
  base::ObjectRef<CSS> css;
  std::uint32_t colour;
  CSS::ColorSet colours;
  Filled(const Workload &w, bool compact) : css(new CSS(w.system.get(), compact)) {
    colour = css->newColor();
    colours.insert(colour);
    insertAll(*css, colour, w.states);
  }
};

// checkCovered per second for states already stored (each is covered by its own entry, found
// on the walk over its discrete part); the federation is a fresh copy per lookup, as a put
// has, and nothing is removed from the store.
void BM_StoreCheckCoveredHit(benchmark::State &state) {
  const Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Filled f(w, state.range(2) != 0);
  std::size_t k = 0;
  std::int64_t covered = 0;
  for (auto _ : state) {
    SymbolicState *s = w.states[k];
    k = k + 1 == w.states.size() ? 0 : k + 1;
    dbm::fed_t fed = s->getZone();
    covered += f.css->checkCovered(f.css->makeKey(s), &fed, CSS::ColorSet(), f.colours) ? 1 : 0;
  }
  state.counters["covered"] =
      static_cast<double>(covered) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreCheckCoveredHit)->Apply(args);

// checkCovered per second for states whose discrete part is stored but whose zone lies beyond
// every stored zone: the whole walk over the part, every zone compared, nothing covered.
void BM_StoreCheckCoveredMiss(benchmark::State &state) {
  const Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Filled f(w, state.range(2) != 0);
  std::size_t k = 0;
  std::int64_t covered = 0;
  for (auto _ : state) {
    SymbolicState *s = w.misses[k];
    k = k + 1 == w.misses.size() ? 0 : k + 1;
    dbm::fed_t fed = s->getZone();
    covered += f.css->checkCovered(f.css->makeKey(s), &fed, CSS::ColorSet(), f.colours) ? 1 : 0;
  }
  state.counters["covered"] =
      static_cast<double>(covered) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreCheckCoveredMiss)->Apply(args);

// Bytes per stored state, split: the discrete part (locations, integers, metas) and the zone in
// storages of their own fed exactly as the store feeds them, the node record of a list, and the
// bucket arrays of the store's table and of both storages.
void BM_StoreBytesPerState(benchmark::State &state) {
  const Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bool compact = state.range(2) != 0;
  for (auto _ : state) {
    base::ObjectRef<base::DataAllocator> discreteWords(new base::DataAllocator());
    base::ObjectRef<base::DataAllocator> zoneWords(new base::DataAllocator());
    auto discrete = storage::createDiscreteStorage(discreteWords.get(), 0, compact ? 1 : 0);
    auto zones = storage::createZoneStorage(zoneWords.get(), 0, compact ? 3 : 1);
    base::ObjectRef<CSS> css(new CSS(w.system.get(), compact));
    const std::uint32_t before[2] = {static_cast<std::uint32_t>(carvedWords(*discreteWords)),
                                     static_cast<std::uint32_t>(carvedWords(*zoneWords))};
    std::vector<std::int32_t> locations;
    const auto processes = static_cast<std::uint32_t>(w.system->getProcessCount());
    const auto ints = static_cast<std::uint32_t>(w.system->getIntSlots());
    const auto metas = static_cast<std::uint32_t>(w.system->getMetaSlots());
    for (SymbolicState *s : w.states) {
      const CSS::StateKey key = css->makeKey(s);
      locations.clear();
      for (std::uint32_t p = 0; p < processes; ++p) {
        locations.push_back(s->getLocation(p)->getLocalIndex());
      }
      discrete->store(s->getVariables(), ints, key.variableHash);
      discrete->store(s->getMetaVariables(), metas,
                      base::murmurHash2(s->getMetaVariables(), metas * 4, 0));
      discrete->store(locations.data(), processes, key.locationHash);
      const dbm::zone_t &z = s->getZone().head()->zone;
      zones->store(z, CSS::zoneHash(z));
    }
    insertAll(*css, css->newColor(), w.states);
    const double n = kStates;
    state.counters["discrete_B"] =
        static_cast<double>(carvedWords(*discreteWords) - before[0]) * 4 / n;
    state.counters["zone_B"] = static_cast<double>(carvedWords(*zoneWords) - before[1]) * 4 / n;
    CSS::Node *probe = css->allocateNode(kRecordBytes);
    state.counters["node_B"] = static_cast<double>(probe->blockWords & 0x7fffffffu) * 4;
    css->freeNode(probe);
    const auto *discreteTable =
        dynamic_cast<const storage::CopyIntStorage *>(&css->discreteStorage());
    const auto *zoneTable = dynamic_cast<const storage::AbstractZoneStorage *>(&css->zoneStorage());
    const double buckets =
        css->table().bucketCount() + discreteTable->bucketCount() + zoneTable->bucketCount();
    state.counters["table_B"] = buckets * sizeof(void *) / n;
  }
}
BENCHMARK(BM_StoreBytesPerState)->Apply(args)->Iterations(1);

// The pause of each doubling of the store's table while a fresh store fills: the time of the
// insert that doubled it, by the bucket count it doubled to (microseconds).
void BM_StoreDoublingPause(benchmark::State &state) {
  const Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bool compact = state.range(2) != 0;
  for (auto _ : state) {
    base::ObjectRef<CSS> css(new CSS(w.system.get(), compact));
    const std::uint32_t colour = css->newColor();
    double slowestOther = 0;
    for (SymbolicState *s : w.states) {
      const std::uint32_t buckets = css->table().bucketCount();
      const auto start = std::chrono::steady_clock::now();
      const CSS::StateKey key = css->makeKey(s);
      CSS::Node *node = css->allocateNode(kRecordBytes);
      css->insert(key, s->getZone().head()->zone, colour, node);
      const std::chrono::duration<double, std::micro> took =
          std::chrono::steady_clock::now() - start;
      node->colorWord &= ~CSS::kQueuedBit;
      if (css->table().bucketCount() != buckets) {
        state.counters["pause_us_to_" + std::to_string(css->table().bucketCount())] = took.count();
      } else {
        slowestOther = std::max(slowestOther, took.count());
      }
    }
    state.counters["slowest_other_us"] = slowestOther;
  }
}
BENCHMARK(BM_StoreDoublingPause)->Apply(args)->Iterations(1);

/// One discrete part of `count` zones over 8 clocks, each zone a strict order of the clocks below
/// 10 (no two comparable, as the clock orders that Fischer's protocol keeps per discrete part
/// under maximal-bounds extrapolation), stored in a compact store; probes of the same part: the
/// stored zones again (each covered by its own entry), and zones of orders not stored (new).
struct OrderedPart {
  static constexpr int kClocks = 8;
  exploration_test::StoreModel model{kClocks, 1, 1, 2, 2};
  base::ObjectRef<CSS> css{new CSS(model.system.get(), true)};
  CSS::ColorSet colours;
  std::vector<SymbolicState *> stored;
  std::vector<SymbolicState *> fresh;

  explicit OrderedPart(int count) {
    colours.insert(css->newColor());
    std::mt19937 random(static_cast<std::uint32_t>(count));
    std::vector<std::uint32_t> order(kClocks);
    for (std::uint32_t k = 0; k < order.size(); ++k) {
      order[k] = k + 1;
    }
    std::set<std::vector<std::uint32_t>> seen;
    while (stored.size() + fresh.size() < static_cast<std::size_t>(2 * count)) {
      std::shuffle(order.begin(), order.end(), random);
      if (!seen.insert(order).second) {
        continue;
      }
      SymbolicState *s = model.state({1, 0}, {3}, {0}, {zoneOf(order)});
      (stored.size() < static_cast<std::size_t>(count) ? stored : fresh).push_back(s);
    }
    insertAll(*css, *colours.colours().begin(), stored);
  }
  ~OrderedPart() {
    for (auto *list : {&stored, &fresh}) {
      for (SymbolicState *s : *list) {
        s->recycle();
      }
    }
  }
  /// x_order[0] < x_order[1] < ... < x_order[7] <= 10.
  dbm::zone_t zoneOf(const std::vector<std::uint32_t> &order) const {
    dbm::zone_t z(kClocks + 1);
    z.makeUnconstrained();
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
      z.addConstraint(order[k], order[k + 1], dbm::makeRaw(0, false));
    }
    z.addConstraint(order.back(), 0, dbm::makeRaw(10, true));
    return z;
  }
};

// One lookup (checkCovered as a passed list's put makes it: key, a fresh federation, nothing
// replaceable) against a discrete part of 10, 100 or 1,000 zones; hit: the zone is stored (found
// covered), miss: it is new (every entry of the part ruled out). The time per lookup should not
// follow the part's size.
void BM_StoreLookupInPart(benchmark::State &state) {
  OrderedPart part(static_cast<int>(state.range(0)));
  const std::vector<SymbolicState *> &probes = state.range(1) != 0 ? part.stored : part.fresh;
  std::size_t k = 0;
  std::int64_t covered = 0;
  for (auto _ : state) {
    SymbolicState *s = probes[k];
    k = k + 1 == probes.size() ? 0 : k + 1;
    dbm::fed_t fed = s->getZone();
    covered +=
        part.css->checkCovered(part.css->makeKey(s), &fed, CSS::ColorSet(), part.colours) ? 1 : 0;
  }
  state.counters["covered"] =
      static_cast<double>(covered) / static_cast<double>(state.iterations());
  state.counters["indexed"] = part.css->indexedEntries(part.css->makeKey(part.stored[0]));
}
BENCHMARK(BM_StoreLookupInPart)->ArgNames({"zones", "hit"})->ArgsProduct({{10, 100, 1000}, {1, 0}});

} // namespace
