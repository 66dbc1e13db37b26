// Expression analysis: read sets of calls whose bodies call further functions, and value ranges of
// sums over many values.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/tools/xml_text.h"
#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "vexa/kind.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

// A checked model with the given globals and one update, compiled up to the frame variables of
// its globals and functions, and an analyser over its global scope.
struct Model {
  VEXA::TimedAutomataSystem system;
  CompilerRef compiler;
  ExpressionAnalyserRef analyser;
  VEXA::expression_t update;

  Model(const std::string &globals, const std::string &assignment) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
        test_tools::xmlEscaped(globals) +
        "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
        "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"assignment\">" +
        test_tools::xmlEscaped(assignment) +
        "</label></transition></template><system>system P;</system></nta>";
    VEXA::parseXMLBuffer(doc.c_str(), &system, true);
    if (!system.getErrors().empty()) {
      return;
    }
    update = system.getTemplates().front().edges.front().assign;
    compiler = CompilerRef(new Compiler(&system));
    compiler->prepare();
    for (Symbol *s = compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (s->type.is(VEXA::FUNCTION)) {
        for (Symbol *local = s->getFirstChild(); local; local = local->getNext()) {
          if (local->isReference || holdsValues(local->type)) {
            compiler->addFrameVariables(s->name + ".", *local, false);
          }
        }
      } else if (holdsValues(s->type) && !s->type.is(VEXA::CLOCK)) {
        compiler->addFrameVariables("", *s, false);
      }
    }
    analyser = ExpressionAnalyserRef(new ExpressionAnalyser(compiler.get()));
    analyser->setScope(compiler->getRootScope());
  }
};

// Read set of a call of f<depth>, where every f<k> calls f<k-1> twice and reads g<k>: each body
// must be walked once per call, not once per path (2^depth).
void BM_CallChainReads(benchmark::State &state) {
  const int depth = static_cast<int>(state.range(0));
  std::string globals = "int r; int g0; int f0() { return g0; }";
  for (int k = 1; k <= depth; ++k) {
    const std::string k1 = std::to_string(k - 1), ks = std::to_string(k);
    globals += "int g" + ks + "; int f" + ks + "() { return f" + k1 + "() + f" + k1 + "() + g" +
               ks + "; }";
  }
  Model model(globals, "r = f" + std::to_string(depth) + "()");
  if (!model.analyser) {
    state.SkipWithError("model did not check");
    return;
  }
  std::size_t reads = 0;
  for (auto _ : state) {
    VariableSet set;
    model.analyser->collectReads(model.update, set);
    reads = set.size();
    benchmark::DoNotOptimize(reads);
  }
  state.counters["reads"] = static_cast<double>(reads);
}
BENCHMARK(BM_CallChainReads)->DenseRange(1, 5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// Range of a sum over range(0) values of an array element: one substituted body per value.
void BM_SumRange(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  Model model("int r; int[0,3] a[" + n + "];", "r = sum (i : int[0," + n + "-1]) a[i]");
  if (!model.analyser) {
    state.SkipWithError("model did not check");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.analyser->getRange(model.update[1]));
  }
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SumRange)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
