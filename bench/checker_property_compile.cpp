// Property compilation through the model checker (a sup over many listed expressions, a state
// predicate of many conjuncts), and the per-state cost of the job's progress stage: on its own
// against a chain without it, and in a whole search with the progress option off and on. Each
// compilation appends its code to the compiled program, so a long run grows the program; the
// figures are per compilation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/job_progress_filter.h"
#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "generated_bench_model.h"
#include "model/symbolic_state.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

class BenchJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override { ++ticks; }
  void error(const char *) override {}
  std::uint64_t ticks = 0;
};

/// 100 integers and 20 clocks, one process that touches a few of them.
std::string model() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0,10] a[100]; clock "
         "x[20];</declaration><template><name>P</name><location id=\"l\"><name>L</name>"
         "<label kind=\"invariant\">x[0] &lt;= 5</label></location><init ref=\"l\"/><transition>"
         "<source ref=\"l\"/><target ref=\"l\"/><label kind=\"guard\">x[0] &gt;= 1 &amp;&amp; a[0] "
         "&lt; 10</label><label kind=\"assignment\">a[0]++, x[0] = 0</label></transition>"
         "</template><system>system P;</system></nta>";
}

Options defaultOptions() {
  Options options;
  options.storeStatisticalDefaults();
  return options;
}

/// A loaded model (`text`, the benchmark model by default), its checker and one job of `property`.
struct Compiled {
  explicit Compiled(const std::string &property, const std::string &text = model(),
                    const Options &options = defaultOptions())
      : parsed(new VEXA::TimedAutomataSystem()) {
    installCheckerStages();
    VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true);
    checker = base::ObjectRef<ModelChecker>(new ModelChecker(parsed.get(), options));
    checker->initialise();
    base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(property.c_str());
    if (parsed->hasErrors() || builder->getProperties().size() != 1) {
      return;
    }
    job = base::ObjectRef<BenchJob>(new BenchJob(builder->getProperties().front()));
  }
  ~Compiled() {
    job = base::ObjectRef<BenchJob>();
    checker = base::ObjectRef<ModelChecker>();
  }
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed;
  base::ObjectRef<ModelChecker> checker;
  base::ObjectRef<BenchJob> job;
};

void compileLoop(benchmark::State &st, const std::string &property) {
  Compiled c(property);
  if (!c.job) {
    st.SkipWithError("the property does not read");
    return;
  }
  for (auto _ : st) {
    c.checker->compileProperty(c.job.get());
    benchmark::DoNotOptimize(c.job->getExpressionCount());
  }
  st.SetItemsProcessed(st.iterations());
}

/// BM_CompileSup/N: "sup{true}: ..." over N listed expressions, every fifth a clock.
void BM_CompileSup(benchmark::State &st) {
  std::string property = "sup{true}: ";
  for (std::int64_t i = 0; i < st.range(0); ++i) {
    property += (i > 0 ? ", " : "") + (i % 5 == 0 ? "x[" + std::to_string(i / 5 % 20) + "]"
                                                  : "a[" + std::to_string(i % 100) + "]");
  }
  compileLoop(st, property);
}
BENCHMARK(BM_CompileSup)->Arg(10)->Arg(100);

/// BM_CompileConjunction/N: "E<> c1 && ... && cN", integer comparisons and clock bounds mixed.
void BM_CompileConjunction(benchmark::State &st) {
  std::string property = "E<> ";
  for (std::int64_t i = 0; i < st.range(0); ++i) {
    property += (i > 0 ? " && " : "") +
                (i % 3 == 0 ? "x[" + std::to_string(i % 20) + "] <= " + std::to_string(i % 50 + 1)
                            : "a[" + std::to_string(i % 100) + "] <= " + std::to_string(i % 11));
  }
  compileLoop(st, property);
}
BENCHMARK(BM_CompileConjunction)->Arg(10)->Arg(1000);

/// The end of the measured chain: counts the states it receives.
class CountingSink : public pipeline::Sink<SymbolicState> {
public:
  bool put(SymbolicState *) override {
    ++count;
    return true;
  }
  std::uint64_t count = 0;
};

/// BM_ProgressStage/0: states put straight into the next stage; /1: through the progress stage
/// with no job to tick; /2: through it ticking a job. (With the progress option off a search does
/// not wire the stage at all; BM_ProgressSearch measures that.)
void BM_ProgressStage(benchmark::State &st) {
  Compiled c("E<> a[0] == 1");
  if (!c.job) {
    st.SkipWithError("the property does not read");
    return;
  }
  SymbolicState *state = c.checker->getSystem()->getInitialState(nullptr);
  CountingSink sink;
  JobProgressFilter<SymbolicState> stage;
  stage.connect(&sink);
  if (st.range(0) == 2) {
    stage.setProperty(verifier::JOB, c.job.get());
  }
  pipeline::Sink<SymbolicState> *head =
      st.range(0) == 0 ? static_cast<pipeline::Sink<SymbolicState> *>(&sink) : &stage;
  for (auto _ : st) {
    for (int i = 0; i < 1000; ++i) {
      benchmark::DoNotOptimize(head->put(state));
    }
  }
  state->recycle();
  st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_ProgressStage)->DenseRange(0, 2, 1);

/// BM_ProgressSearch/progress: an exhaustive "E<>" check of Fischer's protocol (N = 6) through the
/// model checker, with the progress option off (the search wires no progress stage) and on (every
/// explored state passes the stage and ticks the job). ns/state is per state the job counted.
void BM_ProgressSearch(benchmark::State &st) {
  const std::string text = exploration_test::generatedModel("fischer 6");
  if (text.empty()) {
    st.SkipWithError("the model generator did not run");
    return;
  }
  const char *property = "E<> P(1).cs && P(2).cs";
  std::uint64_t states = 0;
  {
    Options counting = defaultOptions();
    counting.progress = true;
    Compiled c(property, text, counting);
    if (!c.job) {
      st.SkipWithError("the property does not read");
      return;
    }
    c.checker->check(c.job.get());
    states = c.job->ticks;
  }
  Options options = defaultOptions();
  options.progress = st.range(0) == 1;
  Compiled c(property, text, options);
  for (auto _ : st) {
    c.checker->check(c.job.get());
    if (c.job->status != AbstractJob::NOT_SATISFIED) {
      st.SkipWithError("mutual exclusion was violated");
      break;
    }
  }
  st.counters["states"] = static_cast<double>(states);
  st.counters["ns/state"] =
      benchmark::Counter(static_cast<double>(states) * static_cast<double>(st.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgressSearch)
    ->ArgName("progress")
    ->DenseRange(0, 1, 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
