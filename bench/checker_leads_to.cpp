// Leads-to against "A<>" on Fischer's protocol (N = 5-7), each property checked through the model
// checker with the server's default options, so both run under the same extrapolation:
// - prop 0, "A<> P(1).x > 5": the depth-first liveness search over the whole space;
// - prop 1, "P(1).cs && P(2).cs --> P(3).cs": no reachable state satisfies the left side, so no
//   liveness search starts and the time is that of the reachability search alone;
// - prop 2, "P(1).req --> P(1).wait": a liveness search from every reachable p-state.
// A leads-to check should cost a small multiple of "A<>" over the same space, not a multiple
// that grows with the model. Counter: whether the property held (every row's property does).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "checker_bench_kit.h"

namespace {

const char *const kProperties[] = {
    "A<> P(1).x > 5",
    "P(1).cs && P(2).cs --> P(3).cs",
    "P(1).req --> P(1).wait",
};

using bench::CountingJob;

/// BM_LeadsToAgainstEventually/n/prop: one whole check of the property on Fischer n.
void BM_LeadsToAgainstEventually(benchmark::State &st) {
  Options options;
  options.storeStatisticalDefaults();
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed;
  base::ObjectRef<ModelChecker> checker =
      bench::checkerOverGenerated(st, "fischer " + std::to_string(st.range(0)), options, parsed);
  if (!checker) {
    return;
  }
  bool held = true;
  for (auto _ : st) {
    base::ObjectRef<CountingJob> job =
        bench::timedCheck(st, *checker, *parsed, kProperties[st.range(1)]);
    if (!job) {
      break;
    }
    held = held && job->status == AbstractJob::SATISFIED;
    job = base::ObjectRef<CountingJob>();
    st.ResumeTiming();
  }
  if (!held) {
    st.SkipWithError("the property did not hold");
  }
  st.counters["holds"] = held ? 1 : 0;
  checker = base::ObjectRef<ModelChecker>();
}
BENCHMARK(BM_LeadsToAgainstEventually)
    ->ArgNames({"n", "prop"})
    ->ArgsProduct({{5, 6, 7}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
