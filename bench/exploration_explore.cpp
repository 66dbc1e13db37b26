// Full reachability of Fischer's protocol (N = 4-10) and CSMA/CD (N = 4-12) through the
// registry's stages and the passed/waiting list: states explored per second, states stored, the
// most entries stored at once, bytes the store holds per stored state and the peak resident size
// of the search. The main rows use lower/upper extrapolation and breadth-first search, with exact
// zones and with the over-approximation; the others vary the order, the representation and the
// extrapolation on the middle sizes. A second check over a kept list (its stored states through
// the expansion stage, then the search) against a fresh search, by reduction.
// - BM_ExploreBitState/<bits>: the under-approximation on Fischer 8: its table, the states and
//   discrete parts it misses against the exact list, and what its stale entries (already passed
//   when handed out, kept as waiting until the list is cleared) hold at the end;
// - BM_ExploreSweepLine: Fischer's protocol with a round count as progress measure, with and
//   without the sweep line: the store's peak;
// - BM_SweepLineDeletion: the same searches, timing each `get` that deletes a layer against the
//   entries the store held (a deletion walks the table).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/exploration/explorer.h"
#include "generated_bench_model.h"
#include "model/location.h"
#include "peak_resident.h"

namespace {

using namespace exploration_test;
using bench::loadFischerOrCsmaCd;
using bench::loadGenerated;

/// Bytes the store holds: its records, vectors and zones, and its table.
double storeBytes(const CSS &store) {
  return static_cast<double>(store.allocator().allocatedBytes()) +
         static_cast<double>(store.table().bucketCount()) * sizeof(void *);
}

/// What the timed searches of a benchmark give: the last one's result and peak resident size,
/// and the states all of them explored.
struct Searches {
  ExploreResult result;
  std::uint64_t explored = 0;
  double peak = 0;
};

/// One whole search per iteration, each from its own peak resident size, `visit` seeing every
/// explored state; after each, untimed, `look` (the explorer) reads what else the benchmark
/// reports.
template <typename Look, typename Visit = void (*)(SymbolicState &)>
Searches timedSearches(
    benchmark::State &st, LoadedModel &loaded, const ExploreOptions &options, Look &&look,
    Visit &&visit = [](SymbolicState &) {}) {
  Searches out;
  for (auto _ : st) {
    st.PauseTiming();
    bench::restartPeakResident();
    st.ResumeTiming();
    Explorer explorer(loaded, options);
    out.result = explorer.run(visit);
    out.explored += out.result.explored;
    st.PauseTiming();
    look(explorer);
    out.peak = bench::peakKiB() * 1024.0;
    st.ResumeTiming();
  }
  return out;
}

/// The figures of every search: states explored per second, the most entries stored at once,
/// the peak resident size.
void reportSearches(benchmark::State &st, const Searches &searches) {
  st.counters["explored/s"] =
      benchmark::Counter(static_cast<double>(searches.explored), benchmark::Counter::kIsRate);
  st.counters["peak entries"] = searches.result.peakStored;
  st.counters["peakRSS"] =
      benchmark::Counter(searches.peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

/// Arguments: model (0 Fischer, 1 CSMA/CD), n, order (0 breadth-first, 1 depth-first),
/// representation (0 DBM, 1 compact, 3 over-approximation), extrapolation (2 difference, 3 local,
/// 4 lower/upper).
void BM_Explore(benchmark::State &st) {
  LoadedModel loaded;
  if (!loadFischerOrCsmaCd(st, loaded)) {
    return;
  }
  ExploreOptions options;
  options.order = st.range(2) == 0 ? SearchOrder::BreadthFirst : SearchOrder::DepthFirst;
  options.compact = st.range(3) == 1;
  options.approximation = st.range(3) == 3 ? Approximation::Over : Approximation::None;
  options.extrapolation = static_cast<Extrapolation>(st.range(4));

  double bytes = 0;
  const Searches searches = timedSearches(
      st, loaded, options, [&](Explorer &explorer) { bytes = storeBytes(explorer.store()); });
  reportSearches(st, searches);
  const ExploreResult &result = searches.result;
  st.counters["stored"] = result.stored;
  st.counters["B/stored"] = result.stored > 0 ? bytes / result.stored : 0.0;
}
BENCHMARK(BM_Explore)
    ->ArgNames({"csma", "n", "dfs", "repr", "extra"})
    // Lower/upper extrapolation, breadth-first, DBMs: the figures to compare with other tools;
    // then the over-approximation on the same models.
    ->ArgsProduct({{0}, {4, 5, 6, 7, 8, 9, 10}, {0}, {0}, {4}})
    ->ArgsProduct({{1}, {4, 6, 8, 10, 11, 12}, {0}, {0}, {4}})
    ->ArgsProduct({{0}, {4, 5, 6, 7, 8, 9}, {0}, {3}, {4}})
    ->ArgsProduct({{1}, {4, 6, 8, 10, 11, 12}, {0}, {3}, {4}})
    // Depth-first, compact, and both.
    ->Args({0, 8, 1, 0, 4})
    ->Args({0, 8, 0, 1, 4})
    ->Args({0, 8, 1, 1, 4})
    ->Args({1, 10, 1, 0, 4})
    ->Args({1, 10, 0, 1, 4})
    ->Args({1, 10, 1, 1, 4})
    // The other extrapolations.
    ->ArgsProduct({{0}, {5}, {0}, {0}, {2, 3}})
    ->ArgsProduct({{1}, {6}, {0}, {0}, {2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

/// A 64-bit hash (FNV-1a) of a state's discrete part: location indices, then integer variables.
/// Cheap enough to note for every explored state without changing the timing much.
std::uint64_t partHash(const System &system, const SymbolicState &state) {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](std::int32_t word) {
    hash = (hash ^ static_cast<std::uint32_t>(word)) * 1099511628211ull;
  };
  for (std::int32_t p = 0; p < system.getProcessCount(); ++p) {
    mix(state.getLocation(static_cast<std::uint32_t>(p))->getLocalIndex());
  }
  for (std::int32_t v = 0; v < system.getIntSlots(); ++v) {
    mix(state.getVariables()[v]);
  }
  return hash;
}

/// The number of distinct hashes.
std::size_t distinct(std::vector<std::uint64_t> &hashes) {
  std::sort(hashes.begin(), hashes.end());
  return static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
}

// The under-approximation of Fischer 8 with 2^bits bits: the table's size, the states explored
// against the exact list's count ("missed": the exact count less this one; the bit-state list
// also explores states that a passed zone includes, so it can be negative) and the discrete parts
// it misses. "stale" counts the entries left at the end: each was queued for a state whose bit was
// already set, was skipped when its turn came, and stays stored as waiting until the list is
// cleared; "stale B" is what the store holds for them then, and they cover (refuse at once) later
// arrivals of their state.
void BM_ExploreBitState(benchmark::State &st) {
  LoadedModel loaded;
  if (!loadGenerated(st, "fischer 8", loaded)) {
    return;
  }
  ExploreOptions under;
  under.approximation = Approximation::Under;
  under.hashBits = static_cast<std::int32_t>(st.range(0));
  // The exact list's figures, the same for every row.
  static std::uint64_t exactExplored = 0;
  static std::size_t exactParts = 0;
  std::vector<std::uint64_t> parts;
  auto note = [&](SymbolicState &state) { parts.push_back(partHash(*loaded.system, state)); };
  if (exactParts == 0) {
    Explorer explorer(loaded, ExploreOptions());
    exactExplored = explorer.run(note).explored;
    exactParts = distinct(parts);
  }
  parts.reserve(exactExplored * 2);

  double stale = 0;
  double staleBytes = 0;
  double tableBytes = 0;
  std::size_t reached = 0;
  const Searches searches = timedSearches(
      st, loaded, under,
      [&](Explorer &explorer) {
        const auto &list =
            dynamic_cast<const CSSBitStateHashingPassedWaitingList &>(explorer.list());
        stale = static_cast<double>(list.size());
        staleBytes = storeBytes(explorer.store());
        tableBytes = static_cast<double>(list.tableWords()) * sizeof(std::uint32_t);
        reached = distinct(parts);
        parts.clear();
      },
      note);
  reportSearches(st, searches);
  const ExploreResult &result = searches.result;
  st.counters["explored"] = static_cast<double>(result.explored);
  st.counters["missed"] = static_cast<double>(exactExplored) - static_cast<double>(result.explored);
  st.counters["parts missed"] = static_cast<double>(exactParts) - static_cast<double>(reached);
  st.counters["table B"] =
      benchmark::Counter(tableBytes, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  st.counters["stale"] = stale;
  st.counters["stale B"] =
      benchmark::Counter(staleBytes, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  st.SetLabel("exact: " + std::to_string(exactExplored) + " explored, " +
              std::to_string(exactParts) + " parts");
}
BENCHMARK(BM_ExploreBitState)
    ->ArgName("bits")
    ->DenseRange(16, 32, 2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Fischer's protocol of n processes counting its rounds modulo 4 as its progress measure, with
// (sweep 1) and without (sweep 0) the sweep line: the most entries stored at once, and the price
// in states explored again after their layer was deleted.
void BM_ExploreSweepLine(benchmark::State &st) {
  LoadedModel loaded;
  if (!loadGenerated(st, "fischer-rounds " + std::to_string(st.range(0)) + " 4", loaded)) {
    return;
  }
  ExploreOptions options;
  options.sweepLine = st.range(1) != 0;
  const Searches searches = timedSearches(st, loaded, options, [](Explorer &) {});
  reportSearches(st, searches);
  st.counters["explored"] = static_cast<double>(searches.result.explored);
}
BENCHMARK(BM_ExploreSweepLine)
    ->ArgNames({"n", "sweep"})
    ->ArgsProduct({{5, 6, 7, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

/// The sweep-line list, timing every `get` that deletes layers against the entries the store held
/// before it.
class TimedSweepLine : public CSSSweepLinePassedWaitingList {
public:
  struct Deletion {
    double entries;
    double nanoseconds; ///< of the `get`, shared out among the layers it deleted
  };

  bool get(SymbolicStateReference *&reference) override {
    const std::uint64_t before = deletedLayers();
    const double entries = store()->size();
    const auto start = std::chrono::steady_clock::now();
    const bool found = CSSSweepLinePassedWaitingList::get(reference);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (const std::uint64_t deleted = deletedLayers() - before; deleted > 0) {
      deletions.push_back({entries, took.count() / static_cast<double>(deleted)});
    }
    return found;
  }

  std::vector<Deletion> deletions;
};

std::unique_ptr<pipeline::Connectable> createTimedSweepLine(FilterConfiguration &, const char *) {
  return std::make_unique<TimedSweepLine>();
}

// Fischer's protocol of n processes counting rounds modulo 8, searched through the registry's
// stages and a sweep-line list that times each layer deletion against the entries the store held
// when it began. A deletion recolours through the whole table (whose buckets grow with the store
// and do not shrink), so "us/deletion" grows with "mean entries" from row to row; "ns/entry" is
// their ratio.
void BM_SweepLineDeletion(benchmark::State &st) {
  LoadedModel loaded;
  if (!loadGenerated(st, "fischer-rounds " + std::to_string(st.range(0)) + " 8", loaded)) {
    return;
  }
  ExploreOptions options;
  options.list = createTimedSweepLine;
  std::vector<TimedSweepLine::Deletion> deletions;
  double buckets = 0;
  const Searches searches = timedSearches(st, loaded, options, [&](Explorer &explorer) {
    deletions = std::move(dynamic_cast<TimedSweepLine &>(explorer.list()).deletions);
    buckets = explorer.store().table().bucketCount();
  });
  reportSearches(st, searches);
  double entries = 0;
  double nanoseconds = 0;
  for (const TimedSweepLine::Deletion &d : deletions) {
    entries += d.entries;
    nanoseconds += d.nanoseconds;
  }
  const double n = static_cast<double>(deletions.size());
  st.counters["deletions"] = n;
  st.counters["mean entries"] = n > 0 ? entries / n : 0;
  st.counters["us/deletion"] = n > 0 ? nanoseconds / n / 1000 : 0;
  st.counters["ns/entry"] = entries > 0 ? nanoseconds / entries : 0;
  st.counters["buckets"] = buckets;
}
BENCHMARK(BM_SweepLineDeletion)
    ->ArgName("n")
    ->DenseRange(5, 8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

/// Arguments: model (0 Fischer, 1 CSMA/CD), n, reduction (0-2), reused (0: a fresh search,
/// 1: a second check over the list a first search kept). The reused rows time only the second
/// check: the kept list's states through the expansion stage, which regenerates what the
/// reduction dropped, then the search, which finds the initial state stored.
void BM_Reuse(benchmark::State &st) {
  LoadedModel loaded;
  if (!loadFischerOrCsmaCd(st, loaded)) {
    return;
  }
  ExploreOptions options;
  options.reduction = static_cast<std::int32_t>(st.range(2));
  options.reuse = st.range(3) != 0;
  ExploreResult result;
  std::uint64_t handed = 0;
  if (options.reuse) {
    Explorer explorer(loaded, options);
    result = explorer.run();
    std::uint64_t reached = 0;
    explorer.watchQueryStage([&reached](SymbolicState &) { ++reached; });
    for (auto _ : st) {
      reached = 0;
      explorer.rerun();
    }
    handed = reached;
  } else {
    for (auto _ : st) {
      Explorer explorer(loaded, options);
      result = explorer.run();
    }
    handed = result.satisfying;
  }
  st.counters["stored"] = result.stored;
  st.counters["queried"] = static_cast<double>(handed);
}
BENCHMARK(BM_Reuse)
    ->ArgNames({"csma", "n", "reduction", "reused"})
    ->ArgsProduct({{0}, {6, 7}, {0, 1, 2}, {0, 1}})
    ->ArgsProduct({{1}, {6, 8}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
