// Random runs through the model checker, progress stage off, where the per-step scans over the
// process slots dominate. BM_EveryProcessActs/N: N processes, each firing at exponential rate 1,
// one run of 2,000 steps (`E[#<=2000; 1] (max: c)`), so that every step visits N acting
// processes. BM_FewActAmongIdle/N: four such processes among N that sit in a location nothing
// leaves. BM_SpawnIdleProcesses/N: a committed process spawns one that never moves at every step,
// N steps, so the slots grow to N mostly idle ones. Reports the steps per second; the mean
// counter is the check's answer, which depends on the seeds alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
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

const char *kHead = R"(<?xml version="1.0" encoding="utf-8"?><nta>)";

/// `actors` processes at exponential rate 1 adding 1 to `n` at every move, and `idle` ones in a
/// location without edges.
std::string actingModel(std::int64_t actors, std::int64_t idle) {
  std::string text = kHead;
  text += "<declaration>int n; clock c;</declaration>"
          "<template><name>P</name><parameter>int i</parameter>"
          "<location id=\"a\"><name>A</name><label kind=\"exponentialrate\">1</label></location>"
          "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
          "<label kind=\"assignment\">n = n + 1</label></transition></template>"
          "<template><name>I</name><parameter>int i</parameter>"
          "<location id=\"b\"><name>B</name></location><init ref=\"b\"/></template>";
  text += "<system>Act(const int[0," + std::to_string(actors - 1) + "] i) = P(i);\n";
  if (idle > 0) {
    text += "Idle(const int[0," + std::to_string(idle - 1) + "] i) = I(i);\nsystem Act, Idle;";
  } else {
    text += "system Act;";
  }
  return text + "</system></nta>";
}

/// A committed maker spawning a process that never moves at every step.
std::string spawningModel() {
  std::string text = kHead;
  text += "<declaration>dynamic T(); clock c; int n;</declaration>"
          "<template><name>T</name><location id=\"t\"><name>A</name></location>"
          "<init ref=\"t\"/></template>"
          "<template><name>Maker</name><location id=\"m\"><name>L</name><committed/></location>"
          "<init ref=\"m\"/><transition><source ref=\"m\"/><target ref=\"m\"/>"
          "<label kind=\"assignment\">spawn T(), n = n + 1</label></transition></template>"
          "<system>system Maker;</system></nta>";
  return text;
}

/// The mean from the checker's answer text "... E(max) = M"; 0 when there is none.
double meanOf(const std::string &feedback) {
  const std::size_t at = feedback.find("= ");
  return at == std::string::npos ? 0.0 : std::stod(feedback.substr(at + 2));
}

void checkRuns(benchmark::State &state, const std::string &model, const char *property,
               std::int64_t stepsPerCheck) {
  installCheckerStages();
  installStatisticalCheckers();
  VEXA::TimedAutomataSystem parsed;
  if (VEXA::parseXMLBuffer(model.c_str(), &parsed, true) != 0 || parsed.hasErrors()) {
    state.SkipWithError("the model does not parse");
    return;
  }
  Options options;
  options.storeStatisticalDefaults();
  options.progress = false;
  base::ObjectRef<ModelChecker> checker(new ModelChecker(&parsed, options));
  checker->initialise();
  base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
  builder->parse(property);
  if (builder->getProperties().size() != 1) {
    state.SkipWithError("the query is refused");
    return;
  }
  std::int64_t checks = 0;
  double means = 0;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    base::ObjectRef<BenchJob> job(new BenchJob(builder->getProperties().front()));
    base::RandomGenerator::setSeedBase(seed++);
    checker->check(job.get());
    means += meanOf(checker->getFeedback());
    ++checks;
  }
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(checks * stepsPerCheck), benchmark::Counter::kIsRate);
  state.counters["mean"] = checks > 0 ? means / static_cast<double>(checks) : 0.0;
}

void BM_EveryProcessActs(benchmark::State &state) {
  checkRuns(state, actingModel(state.range(0), 0), "E[#<=2000; 1] (max: c)", 2000);
}
BENCHMARK(BM_EveryProcessActs)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FewActAmongIdle(benchmark::State &state) {
  checkRuns(state, actingModel(4, state.range(0)), "E[#<=2000; 1] (max: c)", 2000);
}
BENCHMARK(BM_FewActAmongIdle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SpawnIdleProcesses(benchmark::State &state) {
  const std::string property = "E[#<=" + std::to_string(state.range(0)) + "; 1] (max: n)";
  checkRuns(state, spawningModel(), property.c_str(), state.range(0));
}
BENCHMARK(BM_SpawnIdleProcesses)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
