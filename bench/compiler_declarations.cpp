// Compiling global declarations into runtime variables: 10^4 declarations of bounded ints with
// initialisers, bool arrays, records and a few arrays of 1,000 cells, each compile with a fresh
// compiler over the one checked model. Reports declarations and variables per second.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

// Declaration i of the generated model: mostly small ones, every 100th an int array of 1,000.
std::string declaration(int i) {
  const std::string n = std::to_string(i);
  if (i % 100 == 99) {
    return "int[0,9] a" + n + "[1000];";
  }
  switch (i % 4) {
  case 0:
    return "int[0,100] v" + n + " = " + std::to_string(i % 100) + ";";
  case 1:
    return "bool b" + n + "[64];";
  case 2:
    return "Rec r" + n + " = {" + std::to_string(i % 10) + ", true, {1, 2, 3}};";
  default:
    return "const int c" + n + " = " + std::to_string(i) + ";";
  }
}

struct Model {
  VEXA::TimedAutomataSystem system;

  explicit Model(int count) {
    std::string text = "typedef struct { int[0,9] x; bool f; int[0,5] t[3]; } Rec;\n";
    for (int i = 0; i < count; ++i) {
      text += declaration(i) + "\n";
    }
    const std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                            text +
                            "</declaration><template><name>P</name><location id=\"a\"><name>A"
                            "</name></location><init ref=\"a\"/></template><system>system P;"
                            "</system></nta>";
    VEXA::parseXMLBuffer(doc.c_str(), &system, true);
  }
};

// Compiles the global declarations of a model of range(0) declarations from scratch each round.
void BM_CompileDeclarations(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  Model model(count);
  if (model.system.hasErrors()) {
    state.SkipWithError("model did not check");
    return;
  }
  std::size_t variables = 0;
  for (auto _ : state) {
    CompilerRef compiler(new Compiler(&model.system));
    SystemRef system = compiler->compile();
    variables = system->getVariables().size();
    benchmark::DoNotOptimize(system.get());
    clearChannels();
  }
  state.counters["declarations"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["variables"] =
      benchmark::Counter(static_cast<double>(variables) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileDeclarations)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
