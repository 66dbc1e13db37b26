// Code generation for large expressions: a balanced tree of arithmetic, comparisons and logic
// over frame variables, compiled with the optimiser off and on. Reports nodes per second and
// code words per node.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/compiler.h"
#include "vexa/kind.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

// A balanced expression of about `nodes` nodes over v0..v7, as model text.
std::string balanced(int nodes, int &counter) {
  if (nodes <= 1) {
    return "v" + std::to_string(counter++ % 8);
  }
  static const char *const ops[] = {" + ", " - ", " * ", " < ", " && ", " == ", " || ", " / "};
  const std::string op = ops[counter++ % 8];
  const int left = (nodes - 1) / 2;
  return "(" + balanced(left, counter) + op + balanced(nodes - 1 - left, counter) + ")";
}

struct Model {
  VEXA::TimedAutomataSystem system;
  VEXA::expression_t expression;

  explicit Model(int nodes) {
    int counter = 0;
    const std::string text = balanced(nodes, counter);
    std::string escaped;
    for (char c : "r = " + text) {
      escaped += c == '&'   ? std::string("&amp;")
                 : c == '<' ? std::string("&lt;")
                            : std::string(1, c);
    }
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int v0, v1, v2, v3, v4, v5, "
        "v6, v7, r;</declaration><template><name>P</name><location id=\"a\"><name>A</name>"
        "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"assignment\">" +
        escaped + "</label></transition></template><system>system P;</system></nta>";
    VEXA::parseXMLBuffer(doc.c_str(), &system, true);
    expression = system.getTemplates().front().edges.front().assign;
  }
};

// Compiles one expression of range(0) nodes, optimiser off (range(1) 0) or on (1), into a fresh
// program each round; frame variables are laid out once.
void BM_CompileExpression(benchmark::State &state) {
  const int nodes = static_cast<int>(state.range(0));
  Model model(nodes);
  if (!model.system.getErrors().empty() || model.expression.empty()) {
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
  std::int64_t words = 0;
  for (auto _ : state) {
    const std::int32_t start = program.getAddress();
    compiler->emitExpression(model.expression);
    words = program.getCodeSize() - start;
    state.PauseTiming();
    program.truncate(start);
    state.ResumeTiming();
  }
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["words/node"] = static_cast<double>(words) / nodes;
}
BENCHMARK(BM_CompileExpression)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
