// A shortest or a fastest trace asked in each search order, on Fischer's protocol (N = 6, 7),
// each check run whole through the model checker: "E<> P(1).cs && P(2).cs" never holds, so the
// search goes over the whole space.
// - BM_OptimalTraceByOrder/n/order/trace: one check with the server's `trace` option 2
//   (shortest), 3 (fastest) or 0 (none) in `order` 0 (breadth-first), 1 (depth-first) or 2
//   (random depth-first).
// An optimal trace should cost about the same in every order, and about what breadth-first costs
// without a trace. Counter: the states the check explored.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "checker_bench_kit.h"

namespace {

using bench::CountingJob;

void BM_OptimalTraceByOrder(benchmark::State &st) {
  srand48(1);
  Options options;
  options.storeStatisticalDefaults();
  options.order = static_cast<std::int32_t>(st.range(1));
  // The server's trace option: 2 asks for a shortest trace (criterion 3), 3 for a fastest one
  // (criterion 1).
  const std::int64_t trace = st.range(2);
  options.traceKind = trace == 0 ? 0 : 2;
  options.traceCriterion = trace == 2 ? 3 : trace == 3 ? 1 : 0;
  options.progress = true; // the job counts the explored states
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed;
  base::ObjectRef<ModelChecker> checker =
      bench::checkerOverGenerated(st, "fischer " + std::to_string(st.range(0)), options, parsed);
  if (!checker) {
    return;
  }
  std::uint64_t explored = 0;
  for (auto _ : st) {
    base::ObjectRef<CountingJob> job =
        bench::timedCheck(st, *checker, *parsed, "E<> P(1).cs && P(2).cs");
    if (!job) {
      break;
    }
    if (job->status != AbstractJob::NOT_SATISFIED) {
      st.SkipWithError("mutual exclusion was not shown");
    }
    explored += job->explored;
    job = base::ObjectRef<CountingJob>();
    st.ResumeTiming();
  }
  st.counters["explored"] =
      benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kAvgIterations);
  checker = base::ObjectRef<ModelChecker>();
}
BENCHMARK(BM_OptimalTraceByOrder)
    ->ArgNames({"n", "order", "trace"})
    ->ArgsProduct({{6, 7}, {0, 1, 2}, {2, 3}})
    ->ArgsProduct({{6, 7}, {0, 1}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
