// The state store on the exploration hot path: inserts and checkCovered (hit and miss) per
// second, chain lengths, bytes per stored state (discrete part, zone, node, table) and the pause
// of each table doubling, for the compact and the plain store.
//
// The states are generated here, shaped like the reachable states of two classic protocol
// models (the successor stages that would compute the real ones come later): "mutex" has N
// processes of 4 locations, N clocks and one integer (the turn variable); "bus" has N stations
// and a bus process, N + 1 clocks and two integers. Each discrete part carries several random
// zones with bounds on every clock and a few clock differences.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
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

namespace {

constexpr int kStates = 20000;
constexpr std::int32_t kMaxBound = 40;

struct Shape {
  int processes;
  int locations;
  int clocks;
  int ints;
};

Shape shapeOf(int family, int n) {
  return family == 0 ? Shape{n, 4, n, 1} : Shape{n + 1, 3, n + 1, 2};
}

/// A generated workload: the system, the states to store (distinct entries) and probes that
/// share their discrete parts but whose zones lie beyond every stored zone.
struct Workload {
  SystemRef system{new System()};
  std::vector<SymbolicState *> states;
  std::vector<SymbolicState *> misses;

  Workload(int family, int n) {
    const Shape shape = shapeOf(family, n);
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    for (int c = 0; c < shape.clocks; ++c) {
      s.addClock("x" + std::to_string(c), 0.0, false);
    }
    for (int v = 0; v < shape.ints; ++v) {
      s.addStateVariable("v" + std::to_string(v), -1, 2 * n, 0, false);
    }
    s.addDepthCounter();
    s.reserveLocations(static_cast<std::size_t>(shape.processes * shape.locations));
    for (int p = 0; p < shape.processes; ++p) {
      ProcessRef process(new Process(shape.locations, "P" + std::to_string(p)));
      s.addProcess(process, false);
      for (int l = 0; l < shape.locations; ++l) {
        process->setLocation(l, s.getLocationTable().addLocation(process->getIndex(), l,
                                                                 "L" + std::to_string(l), false,
                                                                 false, false));
      }
      process->setInitialLocation(process->getLocation(0));
    }

    std::mt19937 random(static_cast<std::uint32_t>(1000 * family + n));
    const std::uint32_t dim = static_cast<std::uint32_t>(shape.clocks) + 1;
    // About five zones per discrete part.
    const int parts = kStates / 5;
    std::vector<std::vector<int>> discrete(static_cast<std::size_t>(parts));
    for (auto &d : discrete) {
      for (int p = 0; p < shape.processes; ++p) {
        d.push_back(static_cast<int>(random() % static_cast<unsigned>(shape.locations)));
      }
      for (int v = 0; v < shape.ints; ++v) {
        d.push_back(static_cast<int>(random() % static_cast<unsigned>(n + 1)));
      }
    }
    for (int k = 0; k < kStates; ++k) {
      const std::vector<int> &d = discrete[static_cast<std::size_t>(k % parts)];
      states.push_back(makeState(shape, d, k, zone(random, dim, 0)));
      misses.push_back(makeState(shape, d, k, zone(random, dim, kMaxBound + 1)));
    }
  }
  ~Workload() {
    for (auto *list : {&states, &misses}) {
      for (SymbolicState *s : *list) {
        s->recycle();
      }
    }
  }

  SymbolicState *makeState(const Shape &shape, const std::vector<int> &d, int depth,
                           const dbm::zone_t &z) {
    SymbolicState *s = system->newSymbolicState();
    for (int p = 0; p < shape.processes; ++p) {
      s->setLocation(static_cast<std::uint32_t>(p),
                     system->getProcesses()[static_cast<std::size_t>(p)]->getLocation(
                         d[static_cast<std::size_t>(p)]));
    }
    for (int v = 0; v < shape.ints; ++v) {
      s->getVariables()[v] = d[static_cast<std::size_t>(shape.processes + v)];
    }
    s->getMetaVariables()[0] = depth; // "#depth": never part of the key
    s->getZone().assignZone(z);
    return s;
  }

  /// A zone with every clock in [low + a, low + b] (0 <= a < b <= kMaxBound) and a few clock
  /// differences.
  static dbm::zone_t zone(std::mt19937 &random, std::uint32_t dim, std::int32_t low) {
    dbm::zone_t z(dim);
    z.makeUnconstrained();
    for (std::uint32_t i = 1; i < dim; ++i) {
      const auto a = static_cast<std::int32_t>(random() % (kMaxBound / 2));
      const auto b = a + 1 + static_cast<std::int32_t>(random() % (kMaxBound / 2));
      z.addConstraint(0, i, dbm::makeRaw(-(low + a), random() % 4 != 0));
      z.addConstraint(i, 0, dbm::makeRaw(low + b, random() % 4 != 0));
      if (i > 1 && random() % 3 == 0) {
        dbm::zone_t trial = z;
        if (trial.addConstraint(i, i - 1,
                                dbm::makeRaw(static_cast<std::int32_t>(random() % 10), true))) {
          z = trial;
        }
      }
    }
    return z;
  }
};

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
  const base::HashTable &table = css.table();
  std::uint32_t used = 0, longest = 0;
  for (std::uint32_t b = 0; b < table.bucketCount(); ++b) {
    std::uint32_t length = 0;
    for (const base::HashTable::Node *n = table.bucket(b); n != nullptr; n = n->next) {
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

/// Words carved from a fresh allocator so far (nothing is freed while the storages fill).
std::uint64_t carvedWords(base::DataAllocator &allocator) {
  std::uint32_t *probe = allocator.allocate(1);
  const std::uint64_t words = allocator.wordNumber(probe);
  allocator.deallocate(probe, 1);
  return words;
}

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

} // namespace
