// The server's two longest texts: the diagnostic trace of a check (replayed into states and
// written), and the transition list of "getTransitions" for a state with many enabled
// transitions, also held back whole before it is sent. All write to a stream that keeps nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/property_builder.h"
#include "model/symbolic_state.h"
#include "null_stream.h"
#include "server/result_writer.h"
#include "server/symbolic_simulation.h"
#include "server/wire.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

/// One process that counts to `steps`, one unit of time per step.
std::string counterModel(std::int64_t steps) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0," +
         std::to_string(steps) +
         "] n;</declaration><template><name>P</name><declaration>clock x;</declaration>"
         "<location id=\"l\"><name>L</name><label kind=\"invariant\">x &lt;= 1</label>"
         "</location><init ref=\"l\"/><transition><source ref=\"l\"/><target ref=\"l\"/>"
         "<label kind=\"guard\">x == 1 &amp;&amp; n &lt; " +
         std::to_string(steps) +
         "</label><label kind=\"assignment\">n++, x = 0</label></transition></template>"
         "<system>system P;</system></nta>";
}

/// One process with `count` edges from its initial location, as one edge with a select.
std::string fanModel(std::int64_t count) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int v;</declaration>"
         "<template><name>P</name><declaration>clock x;</declaration><location id=\"a\"><name>"
         "A</name></location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"select\">i : int[0," +
         std::to_string(count - 1) +
         "]</label><label kind=\"guard\">x &gt;= 1</label><label kind=\"assignment\">v = i"
         "</label></transition></template><system>system P;</system></nta>";
}

class BenchJob : public AbstractJob {
public:
  explicit BenchJob(const property_t &p) : AbstractJob(p) {}
  void reset() override {}
  void tick() override {}
  void error(const char *) override {}
};

/// A loaded model with its checker; nothing when the model does not load.
struct Checked {
  std::unique_ptr<VEXA::TimedAutomataSystem> model;
  base::ObjectRef<ModelChecker> checker;

  bool load(benchmark::State &st, const std::string &text, const Options &options) {
    installCheckerStages();
    model = std::make_unique<VEXA::TimedAutomataSystem>();
    if (VEXA::parseXMLBuffer(text.c_str(), model.get(), true) != 0 || model->hasErrors()) {
      st.SkipWithError("the model does not load");
      return false;
    }
    checker = base::ObjectRef<ModelChecker>(new ModelChecker(model.get(), options));
    checker->initialise();
    if (!checker->getSystem()) {
      st.SkipWithError("the model does not compile");
      return false;
    }
    return true;
  }
};

using bench::NullStream;

/// BM_TraceText/N: the trace of a check that reaches its goal after N transitions, rebuilt
/// from the initial state and written as the reply's trace text.
void BM_TraceText(benchmark::State &st) {
  const std::int64_t steps = st.range(0);
  Options options;
  options.traceKind = 1;
  Checked checked;
  if (!checked.load(st, counterModel(steps), options))
    return;
  auto builder = checked.checker->createPropertyBuilder();
  builder->parse(("E<> n == " + std::to_string(steps) + "\n").c_str());
  base::ObjectRef<BenchJob> job(new BenchJob(builder->getProperties().front()));
  checked.checker->check(job.get());
  if (!job->prefixTrace || job->prefixTrace->length() != steps) {
    st.SkipWithError("no trace of the expected length");
    return;
  }
  NullStream sink;
  server::Wire wire(nullptr, sink.file);
  for (auto _ : st) {
    server::writeTrace(wire, *checked.checker, *job, false);
    std::fflush(sink.file);
  }
  st.SetBytesProcessed(sink.bytes);
  st.counters["transitions"] = static_cast<double>(steps);
}
BENCHMARK(BM_TraceText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// BM_TransitionList/N/H: the "getTransitions" items of a state with N enabled transitions,
/// written as they are made (H = 0) or held back whole and then sent, as the server sends every
/// reply (H = 1).
void BM_TransitionList(benchmark::State &st) {
  Checked checked;
  if (!checked.load(st, fanModel(st.range(0)), Options()))
    return;
  System &system = *checked.checker->getSystem();
  SymbolicState *state = server::initialSymbolicState(system);
  NullStream sink;
  server::Wire wire(nullptr, sink.file);
  const bool held = st.range(1) != 0;
  auto list = [&] {
    server::writeTransitions(server::StateOutput{wire, 1},
                             checked.checker->getFilterConfiguration(), system, *state,
                             *checked.model, "");
  };
  for (auto _ : st) {
    if (held) {
      server::Wire::Staging reply(wire);
      list();
      reply.commit();
    } else {
      list();
    }
    std::fflush(sink.file);
  }
  state->recycle();
  st.SetBytesProcessed(sink.bytes);
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_TransitionList)
    ->ArgsProduct({{10, 1000}, {0, 1}})
    ->ArgNames({"", "held"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
