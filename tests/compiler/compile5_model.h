#pragma once
// Whole models read from XML text (or a file), type-checked and compiled through the compile
// driver, for the tests of processes, locations, edges and the driver. The process-wide channel
// and transition tables are emptied when the model goes, as the model checker does.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/xml_text.h"
#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/transition.h"
#include "model/variable.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace compile5 {

/// A document with global declarations `globals`, the template elements `templates` (each a
/// whole <template> element) and the system line `system`.
inline std::string document(const std::string &globals, const std::string &templates,
                            const std::string &system) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" + globals +
         "</declaration>" + templates + "<system>" + system + "</system></nta>";
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Model {
public:
  /// Parses and checks `xml`; compiles it unless the check found errors (then `errors` lists
  /// them and nothing is compiled). A compile failure propagates from `compile`.
  explicit Model(const std::string &xml, bool compileNow = true) {
    clearChannels();
    Transition::clearTable();
    if (VEXA::parseXMLBuffer(xml.c_str(), &model, true) != 0) {
      errors = "not a document";
      return;
    }
    for (const auto &e : model.getErrors()) {
      errors += e.message + ";";
    }
    compiler = CompilerRef(new Compiler(&model));
    if (errors.empty() && compileNow) {
      compile();
    }
  }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;
  ~Model() {
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }

  void compile() { system = compiler->compile(); }

  Process &process(std::size_t i) { return *system->getProcesses().at(i); }
  Edge &edge(std::size_t p, std::size_t e) { return *process(p).getEdges().at(e); }
  Variable &variable(const std::string &name) {
    Variable *v = system->findVariable(name);
    if (v == nullptr) {
      throw std::runtime_error("no variable " + name);
    }
    return *v;
  }
  /// A concrete state of the initial discrete part with every clock at `clocks` (index 1 on).
  std::unique_ptr<ConcreteState> concrete(const std::vector<double> &clocks = {}) {
    std::unique_ptr<ConcreteState> s = system->getInitialConcreteState();
    for (std::size_t i = 0; i < clocks.size(); ++i) {
      s->setClockValue(static_cast<std::uint32_t>(i + 1), clocks[i]);
    }
    return s;
  }
  std::vector<std::string> processNames() {
    std::vector<std::string> names;
    for (const ProcessRef &p : system->getProcesses()) {
      names.push_back(p->getName());
    }
    return names;
  }

  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  SystemRef system;
  std::string errors;
};

} // namespace compile5
