#pragma once
// A parsed, type-checked model for the scenario translation tests, with a compiler prepared over
// it, and a translator whose building blocks the tests may call directly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "compiler/scenario_translator.h"
#include "model/channel_table.h"
#include "model/transition.h"
#include "vexa/records.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace scenario_test {

/// The whole text of a file.
inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The whole text of a fixture file of this test folder.
inline std::string readFixture(const std::string &name) {
  return readFile(std::string(KARVEL_TEST_DIR) + "/fixtures/" + name);
}

/// A model document from global declarations and the XML of further elements (templates).
inline std::string document(const std::string &globals, const std::string &elements = "",
                            const std::string &system = "system P;") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" + globals +
         "</declaration>" + elements +
         "<template><name>P</name><location id=\"a\"><name>A</name></location>"
         "<init ref=\"a\"/></template><system>" +
         system + "</system></nta>";
}

/// A model read and type-checked from a document, and a compiler prepared over it.
struct Model {
  explicit Model(const std::string &text) {
    VEXA::parseXMLBuffer(text.c_str(), &model, true);
    errors = reports();
    compiler = CompilerRef(new Compiler(&model));
    compiler->prepare();
  }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;
  /// The process-wide channel and transition tables go with the model, as the model checker
  /// empties them.
  ~Model() {
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }

  /// Compiles the model whole (the tables emptied first): the compiled processes are what the
  /// translation checks the chart's lines against.
  void compile() {
    clearChannels();
    Transition::clearTable();
    compiler->compile();
  }

  /// The model's error list as one text, each report followed by ";".
  std::string reports() const {
    std::string out;
    for (const auto &e : model.getErrors()) {
      out += e.toString() + ";";
    }
    return out;
  }

  VEXA::template_t &templ(const std::string &name) {
    for (VEXA::template_t &t : model.getTemplates()) {
      if (t.uid.getName() == name) {
        return t;
      }
    }
    throw std::runtime_error("no template " + name);
  }
  VEXA::instance_t &process(const std::string &name) {
    for (VEXA::instance_t &p : model.getProcesses()) {
      if (p.uid.getName() == name) {
        return p;
      }
    }
    throw std::runtime_error("no process " + name);
  }
  /// The first scenario template: with no parameters it is its own scenario instance.
  VEXA::template_t &chart() {
    for (VEXA::template_t &t : model.getTemplates()) {
      if (!t.isTA) {
        return t;
      }
    }
    throw std::runtime_error("no chart");
  }
  const VEXA::variable_t *global(const std::string &name) {
    for (const VEXA::variable_t &v : model.getGlobals().variables) {
      if (v.uid.getName() == name) {
        return &v;
      }
    }
    return nullptr;
  }

  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  std::string errors;
};

/// A translator whose building blocks and members the tests reach.
class Probe : public Composer {
public:
  Probe(Model &m, VEXA::instance_t *scenario)
      : Composer(&m.model, m.compiler.get(), scenario, m.compiler->getSystem()) {}
  explicit Probe(Model &m) : Probe(m, &m.chart()) {}

  using Translator::addColdConditionExits;
  using Translator::addCommittedFlag;
  using Translator::addErrorEdges;
  using Translator::addForeignMessageLoops;
  using Translator::addInvariantLoops;
  using Translator::addMessageLabels;
  using Translator::addObserverProcess;
  using Translator::addPrechartResets;
  using Translator::addSenderReceiverUpdates;
  using Translator::andFlagTest;
  using Translator::andIdTest;
  using Translator::appendFlagAssignment;
  using Translator::appendIdAssignment;
  using Translator::appendUpdate;
  using Translator::beginTemplateCopy;
  using Translator::buildObserver;
  using Translator::checkInstanceLines;
  using Translator::chooseSuffix;
  using Translator::collectSynchronisations;
  using Translator::conjoin;
  using Translator::copyTemplate;
  using Translator::cuts;
  using Translator::declareFlag;
  using Translator::declareIdVariable;
  using Translator::declareInstance;
  using Translator::declareObserverChannel;
  using Translator::disjuncts;
  using Translator::dstName;
  using Translator::enabledRegions;
  using Translator::errLocation;
  using Translator::expandProcessSets;
  using Translator::getMapping;
  using Translator::hasEdge;
  using Translator::instantiate;
  using Translator::isObservedChannel;
  using Translator::isTemplateShared;
  using Translator::makeFlagAssignment;
  using Translator::makeFlagTest;
  using Translator::makeIdAssignment;
  using Translator::makeIdReset;
  using Translator::makeIdTest;
  using Translator::makeMessageGuard;
  using Translator::maxLocation;
  using Translator::mayFireName;
  using Translator::minLocation;
  using Translator::negateIntoDisjuncts;
  using Translator::nxtCmtName;
  using Translator::observer;
  using Translator::observerTemplateName;
  using Translator::prepareModel;
  using Translator::processIds;
  using Translator::regions;
  using Translator::removeEdge;
  using Translator::removeGuardedEdges;
  using Translator::renameObserverChannels;
  using Translator::splitObservedSends;
  using Translator::srcName;
  using Translator::suffix;
  using Translator::suffixInUse;
  using Translator::unfoldChart;

  /// Opens an edge between two locations of a new template "Scratch", for labelling tests.
  VEXA::edge_t &scratchEdge() {
    procBegin("Scratch", true, "", "");
    procState("S", false, false);
    procEdgeBegin("S", "S", false, "SKIP");
    return *currentEdge;
  }
  void closeScratch() {
    procEdgeEnd(nullptr, nullptr);
    procEnd();
  }
  /// Opens the observer template as buildObserver does, after the given preparation.
  void openObserver() { beginTemplateCopy(*scenarioInstance->templ, observerTemplateName); }
  void closeObserver() { procEnd(); }
  /// Sets the process ids and regions as the model preparation does, without changing the model.
  void number() {
    std::int32_t counter = 1;
    for (const VEXA::instance_t &p : model().getProcesses()) {
      processIds[p.uid.getName()] = counter++;
    }
    regions = scenarioInstance->templ->getRegions();
  }
  /// Declares a global int (an id variable's stand-in).
  void declareInt(const std::string &name) {
    model().addVariable(&model().getGlobals(), VEXA::type_t::createPrimitive(VEXA::INT), name,
                        VEXA::expression_t());
  }
};

/// Location names of a template in order, with "*" for committed and "^" for the initial one.
inline std::string locations(const VEXA::template_t &t) {
  std::string out;
  for (const VEXA::location_t &l : t.locations) {
    out += l.uid.getName();
    out += l.uid.getType().is(VEXA::COMMITTED) ? "*" : "";
    out += l.uid == t.init ? "^" : "";
    out += " ";
  }
  return out;
}

/// One line per edge: "source->target [guard] [sync] [update]".
inline std::string edges(const VEXA::template_t &t) {
  std::string out;
  for (const VEXA::edge_t &e : t.edges) {
    out += e.src->uid.getName() + "->" + e.dst->uid.getName() + " [" + e.guard.toString() + "] [" +
           e.sync.toString() + "] [" + e.assign.toString() + "]\n";
  }
  return out;
}

/// The template as the model dump prints it, with the kind of each location and its position in
/// the location list.
inline std::string dump(const VEXA::template_t &t) {
  std::string out = "template " + t.uid.getName() + "(" + t.writeParameters() + ")\n";
  for (const VEXA::location_t &l : t.locations) {
    out += l.toString();
    if (l.uid.getType().is(VEXA::COMMITTED)) {
      out += " committed";
    } else if (l.uid.getType().is(VEXA::URGENT)) {
      out += " urgent";
    }
    out += l.uid == t.init ? " initial\n" : "\n";
  }
  for (const VEXA::edge_t &e : t.edges) {
    out += e.toString() + (e.control ? "" : " (uncontrollable)") + "\n";
  }
  return out;
}

} // namespace scenario_test
