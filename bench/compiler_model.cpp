// Compiling whole models: many different templates (each with its own locations, clocks and
// edges with guards, updates and synchronisations), and one template expanded over a free
// parameter. Each round compiles the one checked model with a fresh compiler. Reports edges per
// second, code words per edge and the peak resident memory of the process.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/transition.h"
#include "peak_resident.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

/// One template of `locations` locations in a ring and `edges` edges, each with a clock guard,
/// an integer guard, an update and (every other edge) a synchronisation.
std::string templateText(const std::string &name, const std::string &parameters, int locations,
                         int edges) {
  std::string t = "<template><name>" + name + "</name><parameter>" + parameters +
                  "</parameter><declaration>clock x; int[0,100] v;</declaration>";
  for (int l = 0; l < locations; ++l) {
    const std::string id = name + "l" + std::to_string(l);
    t += "<location id=\"" + id + "\"><name>L" + std::to_string(l) + "</name>" +
         (l % 2 == 0 ? "<label kind=\"invariant\">x &lt;= " + std::to_string(10 + l) + "</label>"
                     : "") +
         "</location>";
  }
  t += "<init ref=\"" + name + "l0\"/>";
  for (int e = 0; e < edges; ++e) {
    const int source = e % locations;
    const int target = (e + 1 + e / locations) % locations;
    t += "<transition><source ref=\"" + name + "l" + std::to_string(source) + "\"/><target ref=\"" +
         name + "l" + std::to_string(target) + "\"/>" +
         "<label kind=\"guard\">x &gt;= " + std::to_string(e % 7) + " &amp;&amp; v &lt; 100" +
         "</label><label kind=\"assignment\">v = v + 1, x = 0</label>" +
         (e % 2 == 0 ? std::string("<label kind=\"synchronisation\">c[") + std::to_string(e % 8) +
                           (e % 4 == 0 ? "]!" : "]?") + "</label>"
                     : std::string()) +
         "</transition>";
  }
  return t + "</template>";
}

/// `templates` templates, or one template with a free parameter expanded `expanded` times.
struct Model {
  VEXA::TimedAutomataSystem system;
  int edges = 0;

  Model(int templates, int expanded) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan c[8];"
                      "</declaration>";
    std::string line = "system ";
    if (expanded > 0) {
      doc += templateText("T", "int[0," + std::to_string(expanded - 1) + "] i", 20, 40);
      line += "T";
      edges = 40 * expanded;
    } else {
      for (int i = 0; i < templates; ++i) {
        const std::string name = "T" + std::to_string(i);
        doc += templateText(name, "", 20, 40);
        line += (i == 0 ? "" : ", ") + name;
      }
      edges = 40 * templates;
    }
    doc += "<system>" + line + ";</system></nta>";
    VEXA::parseXMLBuffer(doc.c_str(), &system, true);
  }
};

void compileRounds(benchmark::State &state, Model &model) {
  if (model.system.hasErrors()) {
    state.SkipWithError("model did not check");
    return;
  }
  double words = 0;
  for (auto _ : state) {
    CompilerRef compiler(new Compiler(&model.system));
    SystemRef system = compiler->compile();
    words = compiler->getProgram()->getCodeSize();
    benchmark::DoNotOptimize(system.get());
    state.PauseTiming();
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
    state.ResumeTiming();
  }
  state.counters["edges/s"] = benchmark::Counter(static_cast<double>(model.edges),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["words/edge"] = words / model.edges;
  state.counters["peak_KiB"] = bench::peakKiB();
}

// Compiles range(0) different templates of 20 locations and 40 edges each.
void BM_CompileTemplates(benchmark::State &state) {
  Model model(static_cast<int>(state.range(0)), 0);
  compileRounds(state, model);
}
BENCHMARK(BM_CompileTemplates)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// Compiles one template of 20 locations and 40 edges expanded over range(0) parameter values.
void BM_CompileExpandedTemplate(benchmark::State &state) {
  Model model(0, static_cast<int>(state.range(0)));
  compileRounds(state, model);
}
BENCHMARK(BM_CompileExpandedTemplate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
