// Simulate queries and MITL rewriting. BM_SimulateSeries: trajectory points kept per run and the
// memory of the point lists for N runs of 10 observed clocks on a generated train-gate model.
// BM_SimulateStep: time per simulated step with the trajectory recorders on (10 series) and off
// (no series). BM_MitlRewrite: formula nodes allocated per rewriting step and the peak size of
// the obligation for untils nested `depth` deep whose left operands keep holding.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "../tests/counting_allocator.h"
#include "../tests/exploration/model_loader.h"
#include "../tests/smc/train_gate.h"
#include "base/random_generator.h"
#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/property_builder.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/mitl.h"
#include "smc/checker_frame.h"
#include "smc/mitl_rewriting.h"
#include "smc/proba_simulator.h"

namespace {

class BenchJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override { ++ticks; }
  void error(const char *) override {}
  std::int64_t ticks = 0;
};

struct VerdictSink : pipeline::Sink<bool> {
  bool put(bool *verdict) override { return *verdict; }
};

/// One train-gate model with ten trains and a compiled simulate query over it.
struct Simulation {
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  base::ObjectRef<ModelChecker> checker;
  base::ObjectRef<BenchJob> job;

  Simulation(std::int32_t runs, bool observe) {
    installCheckerStages();
    const std::string text = smc_test::trainGate(10);
    if (VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true) != 0 || parsed->hasErrors()) {
      throw std::runtime_error("train-gate model does not load");
    }
    Options options;
    options.storeStatisticalDefaults();
    // Progress is reported, so the job's ticks count the steps.
    options.progress = true;
    checker = base::ObjectRef<ModelChecker>(new ModelChecker(parsed.get(), options));
    checker->initialise();
    std::string observed;
    for (int k = 0; observe && k < 10; ++k) {
      observed += (k > 0 ? ", T" : "T") + std::to_string(k) + ".x";
    }
    const std::string query = "simulate " + std::to_string(runs) + " [<=100] {" + observed + "}";
    base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(query.c_str());
    if (builder->getProperties().size() != 1) {
      throw std::runtime_error("query refused: " + query);
    }
    job = base::ObjectRef<BenchJob>(new BenchJob(builder->getProperties().front()));
    checker->compileProperty(job.get());
  }
  ~Simulation() { job->releaseCompiled(); }

  /// One whole simulation; the progress stage counts the steps in the job's ticks.
  void run() {
    ProbaSimulator simulator;
    VerdictSink sink;
    const bool silent = false;
    const std::int32_t resolution = 256;
    ExpressionRef never(new Constant(0));
    System &system = *checker->getSystem();
    simulator.connect(&sink);
    simulator.setProperty(verifier::SYSTEM, &system);
    simulator.setProperty(verifier::SILENT, &silent);
    simulator.setProperty(verifier::JOB, job.get());
    simulator.setProperty(verifier::EXPRESSION, never.get());
    simulator.setProperty(verifier::SMCSTOPCONDITION, never.get());
    simulator.setProperty(verifier::SMCRESOLUTION, &resolution);
    simulator.prepare();
    std::unique_ptr<ConcreteState> initial = system.getInitialConcreteState();
    simulator.put(initial.get());
    simulator.finish();
  }
};

void BM_SimulateSeries(benchmark::State &st) {
  const auto runs = static_cast<std::int32_t>(st.range(0));
  std::unique_ptr<Simulation> s;
  try {
    s = std::make_unique<Simulation>(runs, true);
  } catch (const std::exception &e) {
    st.SkipWithError(e.what());
    return;
  }
  base::RandomGenerator::setSeedBase(1);
  for (auto _ : st) {
    s->run();
  }
  double points = 0;
  double bytes = 0;
  for (const SimulationSeries &series : s->job->simulation.series) {
    bytes += static_cast<double>(series.runs.capacity() * sizeof(series.runs[0]));
    for (const auto &list : series.runs) {
      points += static_cast<double>(list.size());
      bytes += static_cast<double>(list.capacity() * sizeof(SimulationSeries::Point));
    }
  }
  st.counters["points/run"] = points / runs;
  st.counters["points/run/series"] = points / runs / 10;
  st.counters["list KiB"] = bytes / 1024;
}
BENCHMARK(BM_SimulateSeries)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SimulateStep(benchmark::State &st) {
  const bool recorders = st.range(0) != 0;
  std::unique_ptr<Simulation> s;
  try {
    s = std::make_unique<Simulation>(20, true);
  } catch (const std::exception &e) {
    st.SkipWithError(e.what());
    return;
  }
  base::RandomGenerator::setSeedBase(2);
  if (recorders) {
    for (auto _ : st) {
      s->run();
    }
  } else {
    // The same bounded runs without recorders: a probability estimate whose goal never holds
    // runs every one of its runs to the bound.
    installStatisticalCheckers();
    base::ObjectRef<PropertyBuilder> builder = s->checker->createPropertyBuilder();
    builder->parse("Pr[<=100](<> T0.x > 1000)");
    if (builder->getProperties().size() != 1) {
      st.SkipWithError("estimate refused");
      return;
    }
    base::ObjectRef<BenchJob> job(new BenchJob(builder->getProperties().front()));
    for (auto _ : st) {
      s->checker->check(job.get());
    }
    s->job->ticks = job->ticks;
    job->releaseCompiled();
  }
  // items/s is steps per second: its inverse is the time per step.
  st.SetItemsProcessed(s->job->ticks);
}
BENCHMARK(BM_SimulateStep)->ArgName("recorders")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// The distinct nodes of a formula.
void collect(const MitlExpr &f, std::set<const MitlExpr *> &seen) {
  if (!seen.insert(&f).second) {
    return;
  }
  if (const auto *b = dynamic_cast<const MitlBinary *>(&f)) {
    collect(*b->getLeft(), seen);
    collect(*b->getRight(), seen);
  } else if (const auto *n = dynamic_cast<const MitlNext *>(&f)) {
    collect(*n->getOperand(), seen);
  }
}

void BM_MitlRewrite(benchmark::State &st) {
  const auto depth = static_cast<int>(st.range(0));
  const int steps = 8;
  exploration_test::LoadedModel model;
  std::unique_ptr<ConcreteState> state;
  try {
    model = exploration_test::compileModelText(smc_test::trainGate(1), "train-gate");
    state = model.system->getInitialConcreteState();
  } catch (const std::exception &e) {
    st.SkipWithError(e.what());
    return;
  }
  // p U[0;1000] (p U[0;1000] (... q)) with p always true and q always false: never decided.
  auto atom = [](std::int32_t value) {
    return MitlExprRef(new MitlAtom(ExpressionRef(new Constant(value)), VEXA::expression_t()));
  };
  MitlExprRef formula = atom(0);
  for (int k = 0; k < depth; ++k) {
    formula = MitlExprRef(new MitlUntil(atom(1), formula, 0, 1000, 0));
  }
  Alterator alterator;
  long allocations = 0;
  std::size_t peak = 0;
  std::int64_t rewrites = 0;
  for (auto _ : st) {
    MitlExprRef current = formula;
    for (int s = 0; s < steps; ++s) {
      allocations += karvel::test::allocationsDuring(
          [&] { current = alterator.alter(current, state.get(), 1.0); });
      ++rewrites;
      st.PauseTiming();
      std::set<const MitlExpr *> seen;
      collect(*current, seen);
      peak = std::max(peak, seen.size());
      st.ResumeTiming();
    }
  }
  st.counters["allocs/step"] = static_cast<double>(allocations) / static_cast<double>(rewrites);
  st.counters["peak nodes"] = static_cast<double>(peak);
}
BENCHMARK(BM_MitlRewrite)->ArgName("depth")->Arg(1)->Arg(2)->Arg(4)->Arg(8);

} // namespace
