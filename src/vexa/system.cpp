/*
 * Fills the parsed model and answers lookups on it. A named declaration lives in two places that
 * lead to each other: the record is appended to its container, then a symbol carrying the record's
 * address goes into a frame, and the record keeps that symbol as its uid. Templates get a child
 * scope of the global frame, instances copy the bindings and template pointer of their source, and
 * processes are copies of instances under a symbol of their own. Source positions have to be
 * recorded before errors and warnings are added.
 */
#include "vexa/system.h"

#include <boost/format.hpp>

#include "vexa/exceptions.h"

namespace VEXA {

namespace {
TypeException duplicate(const std::string &name) {
  return TypeException(boost::format("$Duplicate_definition_of %1%") % name);
}
} // namespace

TimedAutomataSystem::TimedAutomataSystem() {
  // The frame comes first, since addVariable looks the name up in it and adds the clock's symbol
  // to it.
  global.frame = frame_t::createFrame();
  addVariable(&global, type_t::createPrimitive(CLOCK), "t(0)", expression_t());
}

TimedAutomataSystem::~TimedAutomataSystem() = default;

variable_t *TimedAutomataSystem::addVariable(declarations_t *decl, const type_t &type,
                                             const std::string &name, const expression_t &initial) {
  // Asked before addSymbol, after which a non-empty name would be found in any case. Parents are
  // not searched, so a local may reuse a global's name.
  bool declared = decl->frame.getIndexOf(name) != -1;
  decl->variables.emplace_back();
  variable_t *var = &decl->variables.back();
  var->uid = decl->frame.addSymbol(name, type, var);
  if (declared) {
    throw duplicate(name);
  }
  var->expr = initial;
  return var;
}

variable_t *TimedAutomataSystem::addFunctionVariable(function_t *function, const frame_t &frame,
                                                     const type_t &type, const std::string &name,
                                                     const expression_t &initial) {
  bool declared = frame.getIndexOf(name) != -1;
  function->variables.emplace_back();
  variable_t *var = &function->variables.back();
  // addSymbol changes the frame and needs a non-const handle; the copy counts the same scope, so
  // the caller's frame gets the symbol too.
  frame_t scope = frame;
  var->uid = scope.addSymbol(name, type, var);
  if (declared) {
    throw duplicate(name);
  }
  var->expr = initial;
  return var;
}

void TimedAutomataSystem::addProgressMeasure(declarations_t *decl, const expression_t &guard,
                                             const expression_t &measure) {
  decl->progress.push_back(progress_t{guard, measure});
}

void TimedAutomataSystem::addGantt(declarations_t *decl, const gantt_t &gantt) {
  decl->gantt.push_back(gantt);
}

iodecl_t *TimedAutomataSystem::addIODecl() {
  global.iodecl.emplace_back();
  return &global.iodecl.back();
}

template_t &TimedAutomataSystem::initTemplate(template_t &templ, const std::string &name,
                                              const frame_t &params, const type_t &type) {
  templ.parameters = params;
  templ.frame = frame_t::createFrame(global.frame);
  // An empty handle means no parameters. Otherwise the parameters take the first indices of the
  // scope, while their home stays the frame they came from.
  if (!params.empty()) {
    templ.frame.add(params);
  }
  // A template is its own template, so initInstance can take a template or an instance as source
  // and copy `templ` the same way.
  templ.templ = &templ;
  templ.arguments = 0;
  templ.unbound = params.empty() ? 0 : params.getSize();
  templ.uid = global.frame.addSymbol(name, type, &templ);
  return templ;
}

template_t &TimedAutomataSystem::addTemplate(const std::string &name, const frame_t &params,
                                             bool isTA, const std::string &type,
                                             const std::string &mode) {
  type_t t = isTA ? type_t::createInstance(params) : type_t::createLscInstance(params);
  templates.emplace_back();
  template_t &templ = initTemplate(templates.back(), name, params, t);
  templ.isTA = isTA;
  templ.type = type;
  templ.mode = mode;
  templ.dynamic = false;
  return templ;
}

template_t &TimedAutomataSystem::addDynamicTemplate(const std::string &name,
                                                    const frame_t &params) {
  std::int32_t index = static_cast<std::int32_t>(dynamicTemplates.size());
  dynamicTemplates.emplace_back();
  template_t &templ =
      initTemplate(dynamicTemplates.back(), name, params, type_t::createInstance(params));
  templ.isTA = true;
  templ.dynamic = true;
  templ.dynamicIndex = index;
  templ.isDefined = false;
  return templ;
}

template_t *TimedAutomataSystem::getDynamicTemplate(const std::string &name) {
  for (template_t &t : dynamicTemplates) {
    if (t.uid.getName() == name) {
      return &t;
    }
  }
  return nullptr;
}

const std::vector<template_t *> &TimedAutomataSystem::getDynamicTemplates() {
  // Comparing sizes notices appended templates, the one change this code makes to the list;
  // replacing a template by another would leave old pointers here.
  if (dynamicTemplateIndex.size() != dynamicTemplates.size()) {
    dynamicTemplateIndex.clear();
    for (template_t &t : dynamicTemplates) {
      dynamicTemplateIndex.push_back(&t);
    }
  }
  return dynamicTemplateIndex;
}

// With P(a, b) as source, Q(x) = P(x, 3) gets the parameters x, a, b, unbound 1, arguments 2, and
// a mapping of a to x and b to 3. For R = Q(5) the copied mapping still holds a and b, and x is
// bound to 5, so a chain of instances gathers its bindings in the last one.
instance_t &TimedAutomataSystem::initInstance(std::list<instance_t> &list, kind_t kind,
                                              const std::string &name, instance_t &source,
                                              const frame_t &params,
                                              const std::vector<expression_t> &arguments) {
  // Built before the source's parameters are appended below: `inst.parameters` may share the frame
  // of `params`, and the type lists the new parameters alone.
  type_t type =
      kind == LSC_INSTANCE ? type_t::createLscInstance(params) : type_t::createInstance(params);
  list.emplace_back();
  instance_t &inst = list.back();
  inst.uid = global.frame.addSymbol(name, type, &inst);
  // The source's parameters are added to this frame next, so one must exist. A given frame is
  // shared, and the caller sees it grow.
  inst.parameters = params.empty() ? frame_t::createFrame() : params;
  inst.unbound = inst.parameters.getSize();
  inst.parameters.add(source.parameters);
  inst.mapping = source.mapping;
  inst.arguments = static_cast<std::uint32_t>(arguments.size());
  inst.templ = source.templ;
  // Surplus arguments are not bound, and with too few the remaining source parameters get no new
  // binding; `arguments` holds the number given either way.
  for (std::uint32_t i = 0;
       !source.parameters.empty() && i < inst.arguments && i < source.parameters.getSize(); ++i) {
    inst.mapping[source.parameters[i]] = arguments[i];
  }
  return inst;
}

instance_t &TimedAutomataSystem::addInstance(const std::string &name, instance_t &source,
                                             const frame_t &params,
                                             const std::vector<expression_t> &arguments) {
  return initInstance(instances, INSTANCE, name, source, params, arguments);
}

instance_t &TimedAutomataSystem::addLscInstance(const std::string &name, instance_t &source,
                                                const frame_t &params,
                                                const std::vector<expression_t> &arguments) {
  return initInstance(lscInstances, LSC_INSTANCE, name, source, params, arguments);
}

void TimedAutomataSystem::addProcess(instance_t &instance) {
  processes.push_back(instance);
  instance_t &process = processes.back();
  type_t type;
  // Free parameters make a process set, typed by the instance's parameters. A fully bound process
  // is typed by its template's scope, so its locals can be found by name in the type.
  if (process.unbound != 0) {
    type = type_t::createProcessSet(instance.uid.getType());
  } else {
    type = type_t::createProcess(process.templ ? process.templ->frame : frame_t::createFrame());
  }
  process.uid = global.frame.addSymbol(instance.uid.getName(), type, &process);
}

void TimedAutomataSystem::removeProcess(const symbol_t &uid) {
  global.frame.remove(uid);
  for (auto it = processes.begin(); it != processes.end(); ++it) {
    if (it->uid == uid) {
      processes.erase(it);
      // Leaves at once: the iterator is invalid after the erase, and `uid` may refer to the erased
      // record's own field.
      return;
    }
  }
}

void TimedAutomataSystem::copyVariablesFromTo(const template_t *from, template_t *to) const {
  for (const variable_t &v : from->variables) {
    to->variables.push_back(v);
    // The symbol is shared, not redeclared, so its data still leads to the variable record in
    // `from`.
    to->frame.add(v.uid);
  }
}

void TimedAutomataSystem::beginChanPriority(const expression_t &chan) {
  hasPriorities = true;
  chanPriorities.emplace_back();
  chanPriorities.back().head = chan;
}

void TimedAutomataSystem::addChanPriority(char separator, const expression_t &chan) {
  if (chanPriorities.empty()) {
    // Callers always begin a line first; keep the entry rather than lose it.
    beginChanPriority(expression_t());
  }
  chanPriorities.back().tail.emplace_back(separator, chan);
}

void TimedAutomataSystem::setProcPriority(const std::string &name, std::int32_t priority) {
  procPriority[name] = priority;
  // Priority 0 is what getProcPriority gives for unknown names, so it does not count as a
  // declaration; it does not clear the flag either.
  if (priority != 0) {
    hasPriorities = true;
  }
}

std::int32_t TimedAutomataSystem::getProcPriority(const std::string &name) const {
  auto it = procPriority.find(name);
  return it == procPriority.end() ? 0 : it->second;
}

void TimedAutomataSystem::addPosition(std::uint32_t position, std::uint32_t offset,
                                      std::uint32_t line, const std::string &path) {
  positions.add(position, offset, line, path);
}

const PositionIndex::line_t &TimedAutomataSystem::findPosition(std::uint32_t position) const {
  return positions.find(position);
}

error_t TimedAutomataSystem::makeError(std::uint32_t start, std::uint32_t end,
                                       const std::string &message,
                                       const std::string &context) const {
  const PositionIndex::line_t &endLine = positions.find(end);
  const PositionIndex::line_t &startLine = positions.find(start);
  return error_t{startLine, endLine, start, end, message, context};
}

void TimedAutomataSystem::addError(std::uint32_t start, std::uint32_t end,
                                   const std::string &message, const std::string &context) {
  // With no position recorded, makeError throws before anything is appended.
  errors.push_back(makeError(start, end, message, context));
}

void TimedAutomataSystem::addWarning(std::uint32_t start, std::uint32_t end,
                                     const std::string &message) {
  warnings.push_back(makeError(start, end, message, std::string()));
}

} // namespace VEXA
