#pragma once
// What the benchmarks that run whole checks through the model checker share: a generated model
// parsed and a checker built over it, and a job that counts the states a check explores.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/property_builder.h"
#include "generated_bench_model.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace bench {

/// A job that answers the server's calls by doing nothing; with progress on, `explored` counts
/// the states the check explored.
class CountingJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override { ++explored; }
  void error(const char *) override {}
  std::uint64_t explored = 0;
};

/// The generated model for `arguments` ("fischer 7") parsed into `parsed`, and a checker over it
/// with `options`, initialised; a null checker, with the benchmark skipped for the reason, when
/// the generator does not run or the model does not load.
inline base::ObjectRef<ModelChecker>
checkerOverGenerated(benchmark::State &st, const std::string &arguments, const Options &options,
                     std::unique_ptr<VEXA::TimedAutomataSystem> &parsed) {
  const std::string text = exploration_test::generatedModel(arguments);
  if (text.empty()) {
    st.SkipWithError("the model generator did not run");
    return base::ObjectRef<ModelChecker>();
  }
  installCheckerStages();
  parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true);
  base::ObjectRef<ModelChecker> checker(new ModelChecker(parsed.get(), options));
  checker->initialise();
  if (parsed->hasErrors()) {
    st.SkipWithError("the model does not load");
    return base::ObjectRef<ModelChecker>();
  }
  return checker;
}

/// One timed check inside a benchmark loop: `property` is read into a new job with the timing
/// paused, checked with it running, and the job is returned with the timing paused again. Null,
/// with the benchmark skipped, when the property does not read. The job is a `JobT` made from
/// the property and `jobArguments` (a `CountingJob` by default).
template <typename JobT = CountingJob, typename... JobArguments>
base::ObjectRef<JobT> timedCheck(benchmark::State &st, ModelChecker &checker,
                                 const VEXA::TimedAutomataSystem &parsed, const char *property,
                                 JobArguments &&...jobArguments) {
  st.PauseTiming();
  base::ObjectRef<PropertyBuilder> builder = checker.createPropertyBuilder();
  builder->parse(property);
  if (parsed.hasErrors() || builder->getProperties().size() != 1) {
    st.SkipWithError("the property does not read");
    return base::ObjectRef<JobT>();
  }
  base::ObjectRef<JobT> job(
      new JobT(builder->getProperties().front(), std::forward<JobArguments>(jobArguments)...));
  st.ResumeTiming();
  checker.check(job.get());
  st.PauseTiming();
  return job;
}

} // namespace bench
