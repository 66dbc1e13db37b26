// Random runs through the model checker, progress stage off, where the per-step scans over the
// process slots dominate. BM_EveryProcessActs/N: N processes, each firing at exponential rate 1,
// one run of 2,000 steps (`E[#<=2000; 1] (max: c)`), so that every step visits N acting
// processes. BM_FewActAmongIdle/N: four such processes among N that sit in a location nothing
// leaves. BM_SpawnIdleProcesses/N: a committed process spawns one that never moves at every step,
// N steps, so the slots grow to N mostly idle ones. BM_IdleBesideOneMover/N: N processes that
// never move beside one that moves every time unit: the processor time of 5,000 steps, told
// apart from what a check costs before its first step. BM_SpawnWithLocalInts/N: as
// BM_SpawnIdleProcesses, each spawned process with an array of ten ints. Both should keep their
// steps per second as N doubles: a step costs the processes that act. Reports the steps per
// second; the mean counter is the check's answer, which depends on the seeds alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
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

/// `idle` processes without edges beside one that moves every time unit.
std::string moverModel(std::int64_t idle) {
  std::string text = kHead;
  text += "<declaration>int n;</declaration>"
          "<template><name>I</name><parameter>const int i</parameter>"
          "<location id=\"b\"><name>B</name></location><init ref=\"b\"/></template>"
          "<template><name>M</name><declaration>clock z;</declaration>"
          "<location id=\"a\"><name>A</name><label kind=\"invariant\">z &lt;= 1</label></location>"
          "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
          "<label kind=\"guard\">z &gt;= 1</label>"
          "<label kind=\"assignment\">z = 0, n = n + 1</label></transition></template>";
  text += "<system>Idle(const int[0," + std::to_string(idle - 1) +
          "] i) = I(i);\nMover = M();\nsystem Mover, Idle;</system></nta>";
  return text;
}

/// A committed maker spawning a process that never moves at every step; with `locals`, each
/// spawned process has an array of that many ints.
std::string spawningModel(std::int64_t locals = 0) {
  std::string text = kHead;
  text += "<declaration>dynamic T(); clock c; int n;</declaration><template><name>T</name>";
  if (locals > 0) {
    text += "<declaration>int a[" + std::to_string(locals) + "];</declaration>";
  }
  text += "<location id=\"t\"><name>A</name></location><init ref=\"t\"/></template>"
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

/// The processor time of one check of `property` under `seed`, in seconds.
double timedCheck(ModelChecker &checker, const property_t &property, std::uint32_t seed,
                  double &mean) {
  base::ObjectRef<BenchJob> job(new BenchJob(property));
  base::RandomGenerator::setSeedBase(seed);
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  checker.check(job.get());
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  mean = meanOf(checker.getFeedback());
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
}

/// The processor time of `steps` steps alone: each iteration checks a run of `steps` steps and
/// one of twice as many under the same seed, and counts the difference, so that what a check
/// costs before its first step (as much as the model) drops out.
void timeSteps(benchmark::State &state, const std::string &model, std::int64_t steps) {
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
  base::ObjectRef<PropertyBuilder> first = checker->createPropertyBuilder();
  first->parse(("E[#<=" + std::to_string(steps) + "; 1] (max: n)").c_str());
  base::ObjectRef<PropertyBuilder> second = checker->createPropertyBuilder();
  second->parse(("E[#<=" + std::to_string(2 * steps) + "; 1] (max: n)").c_str());
  if (first->getProperties().size() != 1 || second->getProperties().size() != 1) {
    state.SkipWithError("the queries are refused");
    return;
  }
  const property_t &shorter = first->getProperties().front();
  const property_t &longer = second->getProperties().front();
  double total = 0;
  double means = 0;
  std::int64_t checks = 0;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    double mean = 0;
    const double before = timedCheck(*checker, shorter, seed, mean);
    const double both = timedCheck(*checker, longer, seed++, mean);
    const double spent = std::max(both - before, 0.0);
    state.SetIterationTime(spent);
    total += spent;
    means += mean;
    ++checks;
  }
  if (checks > 0) {
    state.counters["ns/step"] = 1e9 * total / static_cast<double>(checks * steps);
    state.counters["mean"] = means / static_cast<double>(checks);
  }
}

void BM_IdleBesideOneMover(benchmark::State &state) {
  timeSteps(state, moverModel(state.range(0)), 5000);
}
BENCHMARK(BM_IdleBesideOneMover)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SpawnWithLocalInts(benchmark::State &state) {
  const std::string property = "E[#<=" + std::to_string(state.range(0)) + "; 1] (max: n)";
  checkRuns(state, spawningModel(10), property.c_str(), state.range(0));
}
BENCHMARK(BM_SpawnWithLocalInts)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

} // namespace
