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

#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "generated_bench_model.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

const char *const kProperties[] = {
    "A<> P(1).x > 5",
    "P(1).cs && P(2).cs --> P(3).cs",
    "P(1).req --> P(1).wait",
};

class BenchJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override {}
  void error(const char *) override {}
};

/// BM_LeadsToAgainstEventually/n/prop: one whole check of the property on Fischer n.
void BM_LeadsToAgainstEventually(benchmark::State &st) {
  const std::string text =
      exploration_test::generatedModel("fischer " + std::to_string(st.range(0)));
  if (text.empty()) {
    st.SkipWithError("the model generator did not run");
    return;
  }
  installCheckerStages();
  auto parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true);
  Options options;
  options.storeStatisticalDefaults();
  base::ObjectRef<ModelChecker> checker(new ModelChecker(parsed.get(), options));
  checker->initialise();
  if (parsed->hasErrors()) {
    st.SkipWithError("the model does not load");
    return;
  }
  bool held = true;
  for (auto _ : st) {
    st.PauseTiming();
    base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(kProperties[st.range(1)]);
    if (parsed->hasErrors() || builder->getProperties().size() != 1) {
      st.SkipWithError("the property does not read");
      break;
    }
    base::ObjectRef<BenchJob> job(new BenchJob(builder->getProperties().front()));
    st.ResumeTiming();
    checker->check(job.get());
    st.PauseTiming();
    held = held && job->status == AbstractJob::SATISFIED;
    job = base::ObjectRef<BenchJob>();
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
