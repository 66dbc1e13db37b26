// What progress lines cost a whole check: "A[] true" on Fischer's protocol (N = 7, 8) through the
// model checker with the server's own job, progress off (the search ticks no job) and on (every
// explored state ticks the job, which reads the clock now and then and writes a line about once
// a second to a stream that keeps nothing). The two rows of an N should lie within about 10%.
// Counter: the progress lines written per check.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "checker_bench_kit.h"
#include "null_stream.h"
#include "server/job.h"
#include "server/wire.h"

namespace {

/// BM_CheckProgress/n/progress: one whole check of "A[] true" on Fischer n.
void BM_CheckProgress(benchmark::State &st) {
  Options options;
  options.storeStatisticalDefaults();
  options.progress = st.range(1) != 0;
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed;
  base::ObjectRef<ModelChecker> checker =
      bench::checkerOverGenerated(st, "fischer " + std::to_string(st.range(0)), options, parsed);
  if (!checker) {
    return;
  }
  bench::NullStream sink;
  server::Wire wire(nullptr, sink.file);
  bool held = true;
  for (auto _ : st) {
    base::ObjectRef<server::Job> job =
        bench::timedCheck<server::Job>(st, *checker, *parsed, "A[] true", wire);
    if (!job) {
      break;
    }
    held = held && job->status == AbstractJob::SATISFIED;
    job = base::ObjectRef<server::Job>();
    st.ResumeTiming();
  }
  if (!held) {
    st.SkipWithError("the property did not hold");
  }
  std::fflush(sink.file);
  // A progress line is two lines of text: "progress" and the figures.
  st.counters["lines"] =
      benchmark::Counter(static_cast<double>(sink.lines) / 2, benchmark::Counter::kAvgIterations);
  checker = base::ObjectRef<ModelChecker>();
}
BENCHMARK(BM_CheckProgress)
    ->ArgNames({"n", "progress"})
    ->ArgsProduct({{7, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
