// The reachability stage on Fischer's protocol (N = 4-8), run as the model checker runs it:
// - BM_ReachabilitySearch/n/dfs/repr/trace: an exhaustive search (mutual exclusion holds, so
//   the query is never met): states explored per second and the peak resident size, by search
//   order, representation (0 DBM, 1 compact, 3 convex hull) and with the trace store on or off;
// - BM_ReachabilityReuse/n/reuse: a second "E<>" check on a pipeline whose list an exhaustive
//   check filled, served from the kept list, against the same check from scratch;
// - BM_ReachabilitySup/n/sup: the time per explored state of a sup over three expressions whose
//   bounds are never all met, against the exhaustive "E<>" search of the same space (the same
//   local extrapolation, which a sup needs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../tests/checker/reachability_driver.h"
#include "generated_bench_model.h"
#include "peak_resident.h"

namespace {

using namespace checker_test;

const char kNeverMet[] = "E<> P(1).cs && P(2).cs";

void reportRate(benchmark::State &st, std::uint64_t explored) {
  st.counters["explored/s"] =
      benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kIsRate);
  st.counters["ns/state"] =
      benchmark::Counter(static_cast<double>(explored) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReachabilitySearch(benchmark::State &st) {
  LoadedModel model;
  if (!bench::loadGenerated(st, "fischer " + std::to_string(st.range(0)), model)) {
    return;
  }
  RunOptions options;
  options.order = static_cast<int>(st.range(1));
  options.representation = static_cast<int>(st.range(2));
  options.traceKind = static_cast<int>(st.range(3));
  std::uint64_t explored = 0;
  double peak = 0;
  for (auto _ : st) {
    st.PauseTiming();
    bench::restartPeakResident();
    st.ResumeTiming();
    ReachabilityRun run(model, options);
    const Outcome outcome = run.check(kNeverMet);
    explored += outcome.explored;
    st.PauseTiming();
    peak = bench::peakKiB() * 1024.0;
    if (outcome.reached && options.representation != 3) {
      st.SkipWithError("mutual exclusion was violated");
    }
    st.ResumeTiming();
  }
  reportRate(st, explored);
  st.counters["peakRSS"] =
      benchmark::Counter(peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_ReachabilitySearch)
    ->ArgNames({"n", "dfs", "repr", "trace"})
    // Breadth-first over DBMs without and with a trace, by size.
    ->ArgsProduct({{4, 5, 6, 7, 8}, {0}, {0}, {0, 1}})
    // Every order, representation and trace setting on the middle size.
    ->ArgsProduct({{6}, {0, 1}, {0, 1, 3}, {0, 1}})
    // The compact and the hull representations on the largest size.
    ->ArgsProduct({{8}, {0}, {1, 3}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ReachabilityReuse(benchmark::State &st) {
  LoadedModel model;
  const int n = static_cast<int>(st.range(0));
  if (!bench::loadGenerated(st, "fischer " + std::to_string(n), model)) {
    return;
  }
  RunOptions options;
  options.reuse = st.range(1) == 1;
  const std::string second = "E<> P(" + std::to_string(n) + ").cs && id == " + std::to_string(n);
  std::uint64_t explored = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto run = std::make_unique<ReachabilityRun>(model, options);
    if (options.reuse) {
      run->check(kNeverMet); // fills the list the second check reuses
    }
    st.ResumeTiming();
    const Outcome outcome = run->check(second);
    explored += outcome.explored;
    st.PauseTiming();
    if (!outcome.reached) {
      st.SkipWithError("the second query was not met");
    }
    run.reset(); // the run and its list go outside the timing
    st.ResumeTiming();
  }
  st.counters["explored"] =
      benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReachabilityReuse)
    ->ArgNames({"n", "reuse"})
    ->ArgsProduct({{6, 8}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ReachabilitySup(benchmark::State &st) {
  LoadedModel model;
  if (!bench::loadGenerated(st, "fischer " + std::to_string(st.range(0)), model)) {
    return;
  }
  // N - id reaches its largest value only at id == 0, which the condition excludes: the sup
  // search runs over the whole space, as the "E<>" search does.
  const char *query = st.range(1) == 1 ? "sup{id > 0}: id, N - id, id + N" : kNeverMet;
  RunOptions options;
  options.local = true;
  std::uint64_t explored = 0;
  for (auto _ : st) {
    ReachabilityRun run(model, options);
    explored += run.check(query).explored;
  }
  reportRate(st, explored);
  st.counters["explored"] =
      benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReachabilitySup)
    ->ArgNames({"n", "sup"})
    ->ArgsProduct({{5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
