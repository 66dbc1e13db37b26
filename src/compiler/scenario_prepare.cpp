// The first phase of the translation: the model is prepared for observation (id variables,
// checked instance lines, process sets replaced by named processes, process ids, a template of
// its own for every process) and the observer template and instance are built.
#include <boost/format.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "compiler/compiler.h"
#include "compiler/scenario_translator.h"
#include "model/process.h"
#include "vexa/kind.h"
#include "vexa/system.h"

using VEXA::expression_t;
using VEXA::symbol_t;

namespace {

const char *const kUnresolved = "Unresolved symbol";

/// Looks `name` up from `frame` outwards, by the frame's names and by the current names of its
/// symbols: a renamed instance line is found under its new name.
bool resolveRenamed(const VEXA::frame_t &frame, const std::string &name) {
  symbol_t found;
  if (frame.resolve(name, found)) {
    return true;
  }
  for (VEXA::frame_t f = frame; !f.empty(); f = f.hasParent() ? f.getParent() : VEXA::frame_t()) {
    for (std::uint32_t i = 0; i < f.getSize(); ++i) {
      if (f[i].getName() == name) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

void Translator::buildObserver() {
  prepareModel();
  symbol_t existing;
  while (resolve(observerTemplateName, existing)) {
    observerTemplateName += "_o";
  }
  beginTemplateCopy(chart(), observerTemplateName);
  unfoldChart();
  addForeignMessageLoops();
  addColdConditionExits();
  if (chart().hasPrechart) {
    addPrechartResets();
    if (chart().isInvariant()) {
      addInvariantLoops();
    }
  }
  addErrorEdges();
  build([&] { procEnd(); });
  std::string name = "obsTA";
  while (resolve(name, existing)) {
    name += "_o";
  }
  model().observerName = name;
  observer = declareInstance(name, observerTemplateName, scenarioInstance->arguments,
                             scenarioInstance->mapping, scenarioInstance->unbound);
}

void Translator::prepareModel() {
  observerTemplateName = "obsTATemplate";
  srcName = "src";
  dstName = "dst";
  nxtCmtName = "nxtCmt";
  mayFireName = "mayFire";
  suffix = "_o";
  declareIdVariable(srcName);
  declareIdVariable(dstName);
  checkInstanceLines();
  model().setScenarioTranslated(true);
  expandProcessSets();
  std::int32_t counter = 1;
  for (const VEXA::instance_t &process : model().getProcesses()) {
    processIds[process.uid.getName()] = counter++;
  }
  regions = chart().getRegions();
  for (VEXA::instance_t &process : model().getProcesses()) {
    if (process.templ != nullptr && isTemplateShared(process.templ)) {
      process.templ = copyTemplate(*process.templ, process.uid.getName());
    }
  }
}

void Translator::declareIdVariable(std::string &name) {
  if (name == srcName || name == dstName) {
    symbol_t existing;
    while (resolve(name, existing)) {
      name += "_o";
    }
  }
  const VEXA::type_t type = VEXA::type_t::createRange(
      VEXA::type_t::createPrimitive(VEXA::INT), makeConstant(-32767), makeConstant(32767), range());
  model().addVariable(&model().getGlobals(), type, name, expression_t());
}

void Translator::checkInstanceLines() {
  std::vector<std::string> names;
  for (const ProcessRef &p : system->getProcesses()) {
    names.push_back(p->getName());
  }
  for (VEXA::instance_line_t &line : chart().instances) {
    std::string name;
    if (line.templ == nullptr) {
      name = line.uid.getName();
    } else if (line.mapping.empty()) {
      name = line.templ->uid.getName();
    } else {
      name = line.templ->uid.getName() + "(";
      bool first = true;
      for (const auto &[parameter, argument] : line.mapping) {
        if (!first && line.arguments > 1) {
          name += ",";
        }
        first = false;
        name += instantiate(argument, *scenarioInstance).toString();
      }
      name += ")";
      line.uid.setName(name);
    }
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      throw std::runtime_error((boost::format("$No_such_TA_process: %1%") % name).str());
    }
  }
}

void Translator::expandProcessSets() {
  std::list<VEXA::instance_t> &processes = model().getProcesses();
  for (bool removed = true; removed;) {
    removed = false;
    for (const VEXA::instance_t &p : processes) {
      if (p.uid.getType().getKind() == VEXA::PROCESS_SET) {
        // removeProcess erases the record: take the symbol first and scan again afterwards.
        const symbol_t uid = p.uid;
        model().removeProcess(uid);
        removed = true;
        break;
      }
    }
  }
  for (const ProcessRef &compiled : system->getProcesses()) {
    const std::string &processName = compiled->getName();
    symbol_t templSymbol;
    if (!resolve(compiled->getTemplateName(), templSymbol)) {
      throw std::runtime_error(kUnresolved);
    }
    auto *templ = static_cast<VEXA::template_t *>(templSymbol.getData());
    VEXA::instance_line_t *line = nullptr;
    for (VEXA::instance_line_t &l : chart().instances) {
      if (l.uid.getName() == processName) {
        line = &l;
        break;
      }
    }
    if (processName.find('(') == std::string::npos) {
      origins.processes[processName] = compiled->getIndex();
      continue;
    }
    if (!resolveRenamed(chart().frame, processName)) {
      throw std::runtime_error(kUnresolved);
    }
    std::string plain = processName;
    std::replace(plain.begin(), plain.end(), ',', '_');
    plain.erase(plain.find('('), 1);
    if (const std::size_t close = plain.find(')'); close != std::string::npos) {
      plain.erase(close, 1);
    }
    // The parameter names are the template's: they are looked up with its parameters in scope.
    std::map<symbol_t, expression_t> mapping;
    pushFrame(templ->parameters);
    try {
      mapping = getMapping(compiled->getParameterTexts());
    } catch (...) {
      popFrame();
      throw;
    }
    popFrame();
    origins.processes[plain] = compiled->getIndex();
    declareInstance(plain, compiled->getTemplateName(), templ->unbound, mapping, 0);
    build([&] { process(plain.c_str()); });
    if (line != nullptr) {
      line->uid.setName(plain);
    }
  }
}

std::map<symbol_t, expression_t>
Translator::getMapping(const std::vector<std::pair<std::string, std::string>> &bindings) {
  std::map<symbol_t, expression_t> mapping;
  for (const auto &[parameter, argument] : bindings) {
    const symbol_t symbol = require(parameter);
    std::istringstream in(argument);
    std::int32_t value = 0;
    if (!(in >> value)) {
      throw std::runtime_error("Error in Translator::getMapping().");
    }
    mapping.emplace(symbol, makeConstant(value));
  }
  return mapping;
}

VEXA::instance_t *Translator::declareInstance(std::string name, std::string templateName,
                                              std::uint32_t arguments,
                                              const std::map<symbol_t, expression_t> &mapping,
                                              std::uint32_t unbound) {
  const std::uint32_t depth = fragments.size();
  build([&] { instantiationBegin(name.c_str(), 0, templateName.c_str()); });
  // The map is ordered by symbol creation, which is the parameters' declaration order: the
  // order in which instantiationEnd binds the arguments.
  for (const auto &[parameter, argument] : mapping) {
    fragments.push(argument);
  }
  build([&] { instantiationEnd(name.c_str(), 0, templateName.c_str(), arguments); });
  // A count that disagrees with the mapping must not leave arguments behind for later callers.
  if (fragments.size() > depth) {
    fragments.pop(fragments.size() - depth);
  }
  symbol_t symbol;
  // A name taken by something else (reported as a duplicate) is no instance to hand back.
  if (!resolve(name, symbol) || symbol.getType().getKind() != VEXA::INSTANCE) {
    throw std::runtime_error(kUnresolved);
  }
  auto *instance = static_cast<VEXA::instance_t *>(symbol.getData());
  instance->unbound = unbound;
  return instance;
}

bool Translator::isTemplateShared(const VEXA::template_t *templ) const {
  std::int32_t count = 0;
  for (const VEXA::instance_t &p : model().getProcesses()) {
    if (p.templ == templ && ++count == 2) {
      return true;
    }
  }
  return false;
}
