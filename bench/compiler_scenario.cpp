// Scenario observer construction: charts of k concurrent messages on disjoint pairs of lines,
// whose unfolding makes one location per subset of observed messages (2^k cuts).
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/compiler.h"
#include "compiler/scenario_translator.h"
#include "model/process.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

/// A model of 2k processes of one sender template and a chart with k messages, message i from
/// line 2i to line 2i + 1.
std::string chartModel(int k) {
  std::string instances;
  std::string messages;
  std::string declarations;
  std::string system = "system ";
  for (int i = 0; i < 2 * k; ++i) {
    const std::string n = std::to_string(i);
    declarations += "P" + n + " = S();\n";
    system += (i == 0 ? "P" : ", P") + n;
    instances += "<instance id=\"i" + n + "\"><name>P" + n + "</name></instance>";
  }
  for (int i = 0; i < k; ++i) {
    messages += "<message><source ref=\"i" + std::to_string(2 * i) + "\"/><target ref=\"i" +
                std::to_string(2 * i + 1) + "\"/><lsclocation>" + std::to_string(i) +
                "</lsclocation><label kind=\"message\">m</label></message>";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan m;</declaration>"
         "<template><name>S</name><location id=\"s\"><name>L</name></location><init ref=\"s\"/>"
         "<transition><source ref=\"s\"/><target ref=\"s\"/><label kind=\"synchronisation\">m!"
         "</label></transition></template><lsc><name>Chart</name><type>Universal</type>" +
         instances + messages + "</lsc><system>" + declarations + system + ";</system></nta>";
}

class Runner : public Composer {
public:
  using Composer::Composer;
  using Translator::buildObserver;
};

// Observer construction (model preparation, unfolding, completion edges) for k concurrent
// messages; counters give the observer's locations and edges.
void BM_ObserverConstruction(benchmark::State &state) {
  const std::string text = chartModel(static_cast<int>(state.range(0)));
  std::size_t locations = 0;
  std::size_t edges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VEXA::TimedAutomataSystem model;
    VEXA::parseXMLBuffer(text.c_str(), &model, true);
    CompilerRef compiler(new Compiler(&model));
    compiler->prepare();
    for (const VEXA::instance_t &p : model.getProcesses()) {
      ProcessRef process(new Process(0, p.uid.getName()));
      process->setTemplateName(p.templ->uid.getName());
      compiler->getSystem()->addProcess(process, false);
    }
    VEXA::template_t *chart = nullptr;
    for (VEXA::template_t &t : model.getTemplates()) {
      if (!t.isTA) {
        chart = &t;
      }
    }
    state.ResumeTiming();
    {
      Runner runner(&model, compiler.get(), chart, compiler->getSystem());
      runner.buildObserver();
    }
    state.PauseTiming();
    for (const VEXA::template_t &t : model.getTemplates()) {
      if (t.uid.getName() == "obsTATemplate") {
        locations = t.locations.size();
        edges = t.edges.size();
      }
    }
    state.ResumeTiming();
  }
  state.counters["locations"] = static_cast<double>(locations);
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_ObserverConstruction)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

} // namespace
