// Simulated runs per second of the probability checker through the model checker, progress
// stage off, on the closed-form example: the sequential test of the worked figures (theta 0.5,
// delta 0.01, alpha = beta = 0.05; 74 runs that reach the goal within a few steps), an
// estimation at epsilon 0.01 (two inverse incomplete beta computations per run, some 9000 runs),
// a timed formula over clock atoms, one window nested in another (738 runs, each cut where
// the atoms change), and the expected largest value of a clock and of a curve in it over 1000
// runs of 20 time units (the curve read every time step inside each delay as well).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/random_generator.h"
#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/property_builder.h"
#include "smc/checker_frame.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

class BenchJob : public AbstractJob {
public:
  explicit BenchJob(const property_t &property) : AbstractJob(property) {}
  void reset() override {}
  void tick() override {}
  void error(const char *) override {}
};

std::string example(const char *name) {
  std::ifstream in(std::string(KARVEL_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The runs of the last check, read from its result text "(n runs) ...".
std::int64_t runsOf(const std::string &feedback) {
  return feedback.size() > 1 ? std::stoll(feedback.substr(1)) : 0;
}

void checkRuns(benchmark::State &state, const char *property, double epsilon) {
  installCheckerStages();
  installStatisticalCheckers();
  const std::string text = example("closed-form.xml");
  VEXA::TimedAutomataSystem model;
  if (VEXA::parseXMLBuffer(text.c_str(), &model, true) != 0) {
    state.SkipWithError("the example does not parse");
    return;
  }
  Options options;
  options.storeStatisticalDefaults();
  options.epsilon = epsilon;
  options.progress = false;
  base::ObjectRef<ModelChecker> checker(new ModelChecker(&model, options));
  checker->initialise();
  base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
  builder->parse(property);
  std::int64_t runs = 0;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    base::ObjectRef<BenchJob> job(new BenchJob(builder->getProperties().front()));
    base::RandomGenerator::setSeedBase(seed++);
    checker->check(job.get());
    runs += runsOf(checker->getFeedback());
    benchmark::DoNotOptimize(job->status);
  }
  state.counters["runs/s"] =
      benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

void BM_HypothesisTestWorkedFigure(benchmark::State &state) {
  checkRuns(state, "Pr[<=20] (<> Walker.Goal) >= 0.5", 0.05);
}
BENCHMARK(BM_HypothesisTestWorkedFigure)->Unit(benchmark::kMicrosecond);

void BM_EstimationEpsilon001(benchmark::State &state) {
  checkRuns(state, "Pr[<=4] (<> Walker.Goal)", 0.01);
}
BENCHMARK(BM_EstimationEpsilon001)->Unit(benchmark::kMillisecond);

void BM_TimedFormulaClockAtoms(benchmark::State &state) {
  checkRuns(state,
            "Pr ((Walker.x < 3 || Coin.y > 0.5) U[0,8] (<>[1,2] (Walker.Goal && Walker.x >= 4)))",
            0.05);
}
BENCHMARK(BM_TimedFormulaClockAtoms)->Unit(benchmark::kMillisecond);

void BM_ExpectedLargestClock(benchmark::State &state) {
  checkRuns(state, "E[<=20; 1000] (max: Walker.x)", 0.05);
}
BENCHMARK(BM_ExpectedLargestClock)->Unit(benchmark::kMillisecond);

void BM_ExpectedLargestLinearValue(benchmark::State &state) {
  checkRuns(state, "E[<=20; 1000] (max: 2 * Walker.x - Coin.y)", 0.05);
}
BENCHMARK(BM_ExpectedLargestLinearValue)->Unit(benchmark::kMillisecond);

void BM_ExpectedLargestCurve(benchmark::State &state) {
  checkRuns(state, "E[<=20; 1000] (max: Walker.x * (20 - Walker.x))", 0.05);
}
BENCHMARK(BM_ExpectedLargestCurve)->Unit(benchmark::kMillisecond);

} // namespace
