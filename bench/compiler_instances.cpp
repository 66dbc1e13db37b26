// Upload of a model of many processes: read, type-check and compile, as the server does when a
// model arrives. The processes are declared one by one (`P0 = P(0); ... system P0, P1, ...;`) or
// as one template over a parameter range (`system P;`); both must cost a constant per process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/transition.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

std::string instancesModel(std::int64_t n, bool oneByOne) {
  const std::string parameter =
      oneByOne ? "const int i" : "const int[0," + std::to_string(n - 1) + "] i";
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>"
                    "</declaration><template><name>P</name><parameter>" +
                    parameter +
                    "</parameter><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
                    "</template><system>";
  if (!oneByOne) {
    return doc + "system P;</system></nta>";
  }
  std::string line = "system ";
  for (std::int64_t k = 0; k < n; ++k) {
    const std::string name = "P" + std::to_string(k);
    doc += name + " = P(" + std::to_string(k % 100) + ");\n";
    line += (k == 0 ? "" : ", ") + name;
  }
  return doc + line + ";</system></nta>";
}

void uploadRounds(benchmark::State &st, bool oneByOne) {
  const std::int64_t n = st.range(0);
  const std::string text = instancesModel(n, oneByOne);
  for (auto _ : st) {
    auto parsed = std::make_unique<VEXA::TimedAutomataSystem>();
    VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true);
    // A template over a parameter range is one process set.
    const std::size_t processes = oneByOne ? static_cast<std::size_t>(n) : 1;
    if (parsed->hasErrors() || parsed->getProcesses().size() != processes) {
      st.SkipWithError("the model does not load");
      return;
    }
    CompilerRef compiler(new Compiler(parsed.get()));
    SystemRef system = compiler->compile();
    benchmark::DoNotOptimize(system.get());
    st.PauseTiming();
    system = SystemRef();
    compiler = CompilerRef();
    parsed.reset();
    clearChannels();
    Transition::clearTable();
    st.ResumeTiming();
  }
  st.counters["processes/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UploadInstancesOneByOne(benchmark::State &st) { uploadRounds(st, true); }
BENCHMARK(BM_UploadInstancesOneByOne)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

void BM_UploadProcessSet(benchmark::State &st) { uploadRounds(st, false); }
BENCHMARK(BM_UploadProcessSet)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
