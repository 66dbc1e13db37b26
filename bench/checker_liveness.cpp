// The liveness checker on generated Fischer models (N = 4-8), for "E[] P(1).x <= 100" and
// "A<> (P(1).x >= 50 || P(1).cs)": time of the whole check, peak search-stack depth, refinement
// steps per cycle check, the share of the time spent in deadlock detection, and how often the
// search stack compares a successor with a stacked state (equal hash, then equal discrete part,
// then the zone test).

// The liveness test kit finds its fixtures beside the checker tests, not beside this benchmark.
#undef KARVEL_TEST_DIR
#define KARVEL_TEST_DIR KARVEL_SOURCE_DIR "/tests/checker"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "checker/deadlock_detector.h"
#include "checker/liveness_checker.h"

#include "../tests/checker/liveness_kit.h"
#include "generated_bench_model.h"

namespace {

const char *const kPredicates[] = {
    "P(1).x <= 100",              // E[] P(1).x <= 100
    "!(P(1).x >= 50 || P(1).cs)", // A<> (P(1).x >= 50 || P(1).cs), searched as E[] not q
};

/// Arguments: property (0 "E[]", 1 "A<>"), n.
void BM_LivenessCheck(benchmark::State &st) {
  exploration_test::LoadedModel loaded;
  if (!bench::loadGenerated(st, "fischer " + std::to_string(st.range(1)), loaded)) {
    return;
  }
  const char *predicate = kPredicates[st.range(0)];
  DFSStackFigures figures;
  double deadlockShare = 0;
  std::size_t witnesses = 0;
  for (auto _ : st) {
    st.PauseTiming();
    liveness_test::RunOptions options;
    auto run = std::make_unique<liveness_test::LivenessRun>(loaded, predicate, options);
    const auto start = std::chrono::steady_clock::now();
    st.ResumeTiming();
    run->run();
    st.PauseTiming();
    const double total = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
    figures = run->figures();
    deadlockShare =
        total > 0 ? static_cast<double>(run->checker().deadlockDetector().nanoseconds()) / total
                  : 0;
    witnesses = run->pairs().size();
    run.reset();
    st.ResumeTiming();
  }
  const auto per = [](std::uint64_t a, std::uint64_t b) {
    return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b);
  };
  st.counters["pushed"] = static_cast<double>(figures.pushes);
  st.counters["peakDepth"] = static_cast<double>(figures.peakDepth);
  st.counters["cycleChecks"] = static_cast<double>(figures.cycleChecks);
  st.counters["steps/check"] = per(figures.passes, figures.cycleChecks);
  st.counters["deadlockShare"] = deadlockShare;
  st.counters["hashEq/push"] = per(figures.hashMatches, figures.pushes);
  st.counters["discreteEq/push"] = per(figures.discreteMatches, figures.pushes);
  st.counters["zoneCmp/push"] = per(figures.zoneComparisons, figures.pushes);
  st.counters["witness"] = static_cast<double>(witnesses);
}
BENCHMARK(BM_LivenessCheck)
    ->ArgNames({"AF", "n"})
    ->ArgsProduct({{0, 1}, {4, 5, 6, 7, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
