// Unrolled quantifiers: compile time and code size of a forall and a sum over 10 to 10^4 values,
// optimiser off and on. Reports values per second and code words per value.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/compiler.h"
#include "vexa/kind.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

struct Model {
  VEXA::TimedAutomataSystem system;
  VEXA::expression_t forall;
  VEXA::expression_t sum;

  explicit Model(int values) {
    const std::string n = std::to_string(values);
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int a[" + n +
        "]; int r;</declaration><template><name>P</name><location id=\"a\"><name>A</name>"
        "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">forall (i : int[0," +
        std::to_string(values - 1) +
        "]) a[i] &gt;= 0</label><label kind=\"assignment\">r = sum (i : int[0," +
        std::to_string(values - 1) +
        "]) a[i]</label></transition></template><system>system P;</system></nta>";
    VEXA::parseXMLBuffer(doc.c_str(), &system, true);
    const auto &edge = system.getTemplates().front().edges.front();
    forall = edge.guard;
    sum = edge.assign;
  }
};

// Compiles the quantifier (range(2) 0 forall, 1 sum) over range(0) values, optimiser off
// (range(1) 0) or on (1), truncating the program after each round.
void BM_CompileQuantifier(benchmark::State &state) {
  const int values = static_cast<int>(state.range(0));
  Model model(values);
  if (!model.system.getErrors().empty() || model.forall.empty()) {
    state.SkipWithError("model did not check");
    return;
  }
  CompilerRef compiler(new Compiler(&model.system));
  compiler->prepare();
  for (Symbol *s = compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
    if (holdsValues(s->type) && !s->type.is(VEXA::CLOCK)) {
      compiler->addFrameVariables("", *s, false);
    }
  }
  Program &program = *compiler->getProgram();
  program.setOptimising(state.range(1) != 0);
  const VEXA::expression_t &e = state.range(2) == 0 ? model.forall : model.sum;
  std::int64_t words = 0;
  for (auto _ : state) {
    const std::int32_t start = program.getAddress();
    compiler->emitExpression(e);
    words = program.getCodeSize() - start;
    state.PauseTiming();
    program.truncate(start);
    state.ResumeTiming();
  }
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(values),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["words/value"] = static_cast<double>(words) / values;
}
BENCHMARK(BM_CompileQuantifier)
    ->ArgsProduct({{10, 100, 1000, 10000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
