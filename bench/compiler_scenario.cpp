// Scenario translation: observer construction for charts of k concurrent messages on disjoint
// pairs of lines, whose unfolding makes one location per subset of observed messages (2^k cuts),
// and the whole translation of a model of many processes with many observed sends.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/compiler.h"
#include "compiler/scenario_translator.h"
#include "model/channel_table.h"
#include "model/process.h"
#include "model/transition.h"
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

/// `processes` processes P0, P1, ... of one template S(id) that sends `sends` times on c[id]
/// around a ring of locations and receives on c[id] at each of them; the chart observes c[1]
/// from P0 to P1, so every send is observed.
std::string sendersModel(int processes, int sends) {
  std::string locations;
  std::string transitions;
  for (int i = 0; i < sends; ++i) {
    const std::string n = std::to_string(i);
    const std::string next = std::to_string((i + 1) % sends);
    locations += "<location id=\"l" + n + "\"><name>L" + n + "</name></location>";
    transitions += "<transition><source ref=\"l" + n + "\"/><target ref=\"l" + next +
                   "\"/><label kind=\"synchronisation\">c[id]!</label></transition>"
                   "<transition><source ref=\"l" +
                   n + "\"/><target ref=\"l" + n +
                   "\"/><label kind=\"synchronisation\">c[id]?</label></transition>";
  }
  std::string declarations;
  std::string system = "system ";
  for (int i = 0; i < processes; ++i) {
    const std::string n = std::to_string(i);
    declarations += "P" + n + " = S(" + n + ");\n";
    system += (i == 0 ? "P" : ", P") + n;
  }
  const std::string last = std::to_string(processes - 1);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan c[" +
         std::to_string(processes) +
         "];</declaration><template><name>S</name><parameter>const int[0," + last +
         "] id</parameter>" + locations + "<init ref=\"l0\"/>" + transitions +
         "</template><lsc><name>Chart</name><type>Universal</type><instance id=\"a\"><name>P0"
         "</name></instance><instance id=\"b\"><name>P1</name></instance><message><source "
         "ref=\"a\"/><target ref=\"b\"/><lsclocation>0</lsclocation><label "
         "kind=\"message\">c[1]</label></message></lsc><system>" +
         declarations + system + ";</system></nta>";
}

/// Edges of the templates of the model's processes.
std::size_t processEdges(VEXA::TimedAutomataSystem &model) {
  std::size_t edges = 0;
  for (const VEXA::instance_t &p : model.getProcesses()) {
    edges += p.templ->edges.size();
  }
  return edges;
}

// The whole translation of 100 processes with 10 observed sends each (1,000 observed send
// edges, beside 1,000 receives): per-process template copies, the split sends, the observer and
// the instrumentation. Counters: process edges before and after (the observer included).
void BM_Translation(benchmark::State &state) {
  const std::string text = sendersModel(100, 10);
  std::size_t before = 0;
  std::size_t after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clearChannels();
    Transition::clearTable();
    {
      VEXA::TimedAutomataSystem model;
      VEXA::parseXMLBuffer(text.c_str(), &model, true);
      CompilerRef compiler(new Compiler(&model));
      SystemRef system = compiler->compile();
      VEXA::template_t *chart = nullptr;
      for (VEXA::template_t &t : model.getTemplates()) {
        if (!t.isTA) {
          chart = &t;
        }
      }
      before = processEdges(model);
      state.ResumeTiming();
      {
        Composer composer(&model, compiler.get(), chart, system.get());
        composer.translate();
      }
      state.PauseTiming();
      after = processEdges(model);
    }
    state.ResumeTiming();
  }
  state.counters["edges_before"] = static_cast<double>(before);
  state.counters["edges_after"] = static_cast<double>(after);
}
BENCHMARK(BM_Translation)->Unit(benchmark::kMillisecond);

} // namespace
