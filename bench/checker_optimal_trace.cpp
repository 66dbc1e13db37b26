// A shortest or a fastest trace asked in each search order, on Fischer's protocol (N = 6, 7),
// each check run whole through the model checker: "E<> P(1).cs && P(2).cs" never holds, so the
// search goes over the whole space.
// - BM_OptimalTraceByOrder/n/order/trace: one check with the server's `trace` option 2
//   (shortest), 3 (fastest) or 0 (none) in `order` 0 (breadth-first), 1 (depth-first) or 2
//   (random depth-first).
// - BM_ShortestTraceToGoal/n/trace: "E<> P(1).cs && P(2).wait && ... && P(n).wait", a goal some
//   fifteen steps deep, breadth-first with the server's `trace` option 2 (shortest) or 0 (none):
//   the search stops where the one without a trace stops, its goal's trace being a shallowest
//   one unless the list passed a waiting state over.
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

/// The options of a check asked with the server's trace option (2 a shortest trace, criterion 3;
/// 3 a fastest one, criterion 1) in `order`.
Options traceOptions(std::int64_t trace, std::int64_t order) {
  Options options;
  options.storeStatisticalDefaults();
  options.order = static_cast<std::int32_t>(order);
  options.traceKind = trace == 0 ? 0 : 2;
  options.traceCriterion = trace == 2 ? 3 : trace == 3 ? 1 : 0;
  options.progress = true; // the job counts the explored states
  return options;
}

/// Runs `property` on Fischer's protocol of `n` processes under `options` for every iteration,
/// skipping with an error unless the status is `expected`; counts the explored states.
void checkFischer(benchmark::State &st, std::int64_t n, const Options &options,
                  const std::string &property, AbstractJob::Status expected) {
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed;
  base::ObjectRef<ModelChecker> checker =
      bench::checkerOverGenerated(st, "fischer " + std::to_string(n), options, parsed);
  if (!checker) {
    return;
  }
  std::uint64_t explored = 0;
  for (auto _ : st) {
    base::ObjectRef<CountingJob> job = bench::timedCheck(st, *checker, *parsed, property.c_str());
    if (!job) {
      break;
    }
    if (job->status != expected) {
      st.SkipWithError("the check answered otherwise");
    }
    explored += job->explored;
    job = base::ObjectRef<CountingJob>();
    st.ResumeTiming();
  }
  st.counters["explored"] =
      benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kAvgIterations);
  checker = base::ObjectRef<ModelChecker>();
}

void BM_OptimalTraceByOrder(benchmark::State &st) {
  srand48(1);
  checkFischer(st, st.range(0), traceOptions(st.range(2), st.range(1)), "E<> P(1).cs && P(2).cs",
               AbstractJob::NOT_SATISFIED);
}
BENCHMARK(BM_OptimalTraceByOrder)
    ->ArgNames({"n", "order", "trace"})
    ->ArgsProduct({{6, 7}, {0, 1, 2}, {2, 3}})
    ->ArgsProduct({{6, 7}, {0, 1}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ShortestTraceToGoal(benchmark::State &st) {
  const std::int64_t n = st.range(0);
  std::string property = "E<> P(1).cs";
  for (std::int64_t p = 2; p <= n; ++p) {
    property += " && P(" + std::to_string(p) + ").wait";
  }
  checkFischer(st, n, traceOptions(st.range(1), 0), property, AbstractJob::SATISFIED);
}
BENCHMARK(BM_ShortestTraceToGoal)
    ->ArgNames({"n", "trace"})
    ->ArgsProduct({{7, 8}, {2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
