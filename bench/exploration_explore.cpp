// Full reachability of Fischer's protocol (N = 4-10) and CSMA/CD (N = 4-12) through the
// registry's stages and the passed/waiting list: states explored per second, states stored,
// bytes the store holds per stored state and the peak resident size of the search. The main rows
// use lower/upper extrapolation and breadth-first search; the others vary the order, the
// representation and the extrapolation on the middle sizes. A second check over a kept list (its
// stored states through the expansion stage, then the search) against a fresh search, by
// reduction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/exploration/explorer.h"
#include "generated_bench_model.h"
#include "peak_resident.h"

namespace {

using namespace exploration_test;

/// Arguments: model (0 Fischer, 1 CSMA/CD), n, order (0 breadth-first, 1 depth-first),
/// representation (0 DBM, 1 compact), extrapolation (2 difference, 3 local, 4 lower/upper).
void BM_Explore(benchmark::State &st) {
  const std::string arguments =
      std::string(st.range(0) == 0 ? "fischer " : "csmacd ") + std::to_string(st.range(1));
  // Compiled for each benchmark: the channel table of a compiled model is process-wide, so two
  // compiled models cannot live side by side.
  LoadedModel loaded;
  if (!bench::loadGenerated(st, arguments, loaded)) {
    return;
  }
  ExploreOptions options;
  options.order = st.range(2) == 0 ? SearchOrder::BreadthFirst : SearchOrder::DepthFirst;
  options.compact = st.range(3) != 0;
  options.extrapolation = static_cast<Extrapolation>(st.range(4));

  std::uint64_t explored = 0;
  ExploreResult result;
  double storeBytes = 0;
  double peak = 0;
  for (auto _ : st) {
    st.PauseTiming();
    bench::restartPeakResident();
    st.ResumeTiming();
    Explorer explorer(loaded, options);
    result = explorer.run();
    explored += result.explored;
    st.PauseTiming();
    const CSS &store = explorer.store();
    storeBytes = static_cast<double>(store.allocator().allocatedBytes()) +
                 static_cast<double>(store.table().bucketCount()) * sizeof(void *);
    peak = bench::peakKiB() * 1024.0;
    st.ResumeTiming();
  }
  st.counters["explored/s"] =
      benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kIsRate);
  st.counters["stored"] = result.stored;
  st.counters["B/stored"] = result.stored > 0 ? storeBytes / result.stored : 0.0;
  st.counters["peakRSS"] =
      benchmark::Counter(peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_Explore)
    ->ArgNames({"csma", "n", "dfs", "compact", "extra"})
    // Lower/upper extrapolation, breadth-first, DBMs: the figures to compare with other tools.
    ->ArgsProduct({{0}, {4, 5, 6, 7, 8, 9, 10}, {0}, {0}, {4}})
    ->ArgsProduct({{1}, {4, 6, 8, 10, 11, 12}, {0}, {0}, {4}})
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

/// Arguments: model (0 Fischer, 1 CSMA/CD), n, reduction (0-2), reused (0: a fresh search,
/// 1: a second check over the list a first search kept). The reused rows time only the second
/// check: the kept list's states through the expansion stage, which regenerates what the
/// reduction dropped, then the search, which finds the initial state stored.
void BM_Reuse(benchmark::State &st) {
  const std::string arguments =
      std::string(st.range(0) == 0 ? "fischer " : "csmacd ") + std::to_string(st.range(1));
  const std::string text = generatedModel(arguments);
  if (text.empty()) {
    st.SkipWithError("the model generator did not run");
    return;
  }
  LoadedModel loaded;
  try {
    loaded = compileModelText(text, arguments);
  } catch (const std::exception &e) {
    st.SkipWithError(e.what());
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
