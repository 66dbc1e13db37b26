#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "vexa/expression.h"
#include "vexa/position.h"
#include "vexa/records.h"
#include "vexa/statement.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

namespace VEXA {

class SystemVisitor;

/// One whole parsed model: global declarations, templates, instances, processes, priorities,
/// feature flags, source positions, errors and warnings. The builders fill it, the type checker
/// annotates it, the compiler and the server read it. It owns every record it holds; records
/// never move once added, since symbols and edges point to them. Not copyable.
class TimedAutomataSystem {
public:
  /// An empty model whose only global variable is the clock "t(0)".
  TimedAutomataSystem();
  TimedAutomataSystem(const TimedAutomataSystem &) = delete;
  TimedAutomataSystem &operator=(const TimedAutomataSystem &) = delete;
  virtual ~TimedAutomataSystem();

  declarations_t &getGlobals() { return global; }

  /// Appends a variable to `decl` and declares it in its frame; then sets the initialiser.
  /// Throws TypeException "$Duplicate_definition_of <name>" when the frame already declared the
  /// name: the variable and the second declaration stay, the initialiser is not set.
  variable_t *addVariable(declarations_t *decl, const type_t &type, const std::string &name,
                          const expression_t &initial);
  /// The same for a local variable of a function, declared in `frame` (the block's scope).
  variable_t *addFunctionVariable(function_t *function, const frame_t &frame, const type_t &type,
                                  const std::string &name, const expression_t &initial);
  void addProgressMeasure(declarations_t *decl, const expression_t &guard,
                          const expression_t &measure);
  void addGantt(declarations_t *decl, const gantt_t &gantt);
  iodecl_t *addIODecl();

  /// Appends a template declared globally under `name`; its frame is a child of the global
  /// frame holding the parameters first. Names are not checked for duplicates.
  template_t &addTemplate(const std::string &name, const frame_t &params, bool isTA = true,
                          const std::string &type = std::string(),
                          const std::string &mode = std::string());
  /// Declares a dynamic template ahead of its definition.
  template_t &addDynamicTemplate(const std::string &name, const frame_t &params);
  std::list<template_t> &getTemplates() { return templates; }
  /// The dynamic template named `name`, or null.
  template_t *getDynamicTemplate(const std::string &name);
  /// Every dynamic template in declaration order.
  const std::vector<template_t *> &getDynamicTemplates();

  /// Instantiation: the new parameters come first, then the source's; source parameter i is
  /// bound to argument i.
  instance_t &addInstance(const std::string &name, instance_t &source, const frame_t &params,
                          const std::vector<expression_t> &arguments);
  instance_t &addLscInstance(const std::string &name, instance_t &source, const frame_t &params,
                             const std::vector<expression_t> &arguments);
  /// Appends a copy of the instance as a process declared globally (PROCESS type when fully
  /// bound, PROCESS_SET otherwise); the new symbol becomes the process's uid.
  void addProcess(instance_t &instance);
  std::list<instance_t> &getProcesses() { return processes; }
  /// Removes the symbol from the global frame and the first process named by it.
  void removeProcess(const symbol_t &uid);
  /// Appends every variable of `from` (shared symbol and initialiser) to `to`.
  void copyVariablesFromTo(const template_t *from, template_t *to) const;

  /// Starts a channel priority line; an empty head stands for "default".
  void beginChanPriority(const expression_t &chan);
  /// Adds to the last priority line; `separator` is ',' (same level) or '<' (higher).
  void addChanPriority(char separator, const expression_t &chan);
  std::list<chan_priority_t> &getChanPriorities() { return chanPriorities; }
  const std::list<chan_priority_t> &getChanPriorities() const { return chanPriorities; }
  void setProcPriority(const std::string &name, std::int32_t priority);
  std::int32_t getProcPriority(const std::string &name) const;
  bool hasPriorityDeclaration() const { return hasPriorities; }

  void setBeforeUpdate(const expression_t &e) { beforeUpdate = e; }
  expression_t getBeforeUpdate() const { return beforeUpdate; }
  void setAfterUpdate(const expression_t &e) { afterUpdate = e; }
  expression_t getAfterUpdate() const { return afterUpdate; }

  // Feature flags set by the type checker.
  void recordStrictInvariant() { hasStrictInv = true; }
  bool hasStrictInvariants() const { return hasStrictInv; }
  void recordStopWatch() { stopsClock = true; }
  bool hasStopWatch() const { return stopsClock; }
  void recordStrictLowerBoundOnControllableEdges() { hasStrictLowerControlledGuards = true; }
  bool hasStrictLowerBoundOnControllableEdges() const { return hasStrictLowerControlledGuards; }
  void recordClockGuardOnUrgentEdge() { hasUrgentTransition = true; }
  bool hasClockGuardOnUrgentEdge() const { return hasUrgentTransition; }
  void recordClockGuardOnBroadcastReceiver() { hasGuardOnRecvBroadcast = true; }
  bool hasClockGuardOnBroadcastReceiver() const { return hasGuardOnRecvBroadcast; }
  /// Synchronisation kind the model uses: 0 none seen, 1 input/output, 2 CSP, -1 mixed.
  void setSyncMode(std::int32_t mode) { syncMode = mode; }
  std::int32_t getSyncMode() const { return syncMode; }
  void setScenarioTranslated(bool translated) { scenarioTranslated = translated; }
  bool isScenarioTranslated() const { return scenarioTranslated; }

  /// Records where a line of a parsed text begins (increasing positions).
  void addPosition(std::uint32_t position, std::uint32_t offset, std::uint32_t line,
                   const std::string &path);
  const PositionIndex::line_t &findPosition(std::uint32_t position) const;
  /// The number of positions recorded so far.
  std::size_t getPositionCount() const { return positions.size(); }
  /// Forgets the positions recorded after the first `count`: a text parsed for one request (a
  /// property) keeps its positions only while its errors can still be reported.
  void forgetPositionsAfter(std::size_t count) { positions.truncate(count); }
  /// Resolves both ends of the range and appends an error. Throws std::logic_error when no
  /// position was recorded yet.
  void addError(std::uint32_t start, std::uint32_t end, const std::string &message,
                const std::string &context = std::string());
  void addWarning(std::uint32_t start, std::uint32_t end, const std::string &message);
  const std::vector<error_t> &getErrors() const { return errors; }
  const std::vector<error_t> &getWarnings() const { return warnings; }
  bool hasErrors() const { return !errors.empty(); }
  bool hasWarnings() const { return !warnings.empty(); }
  void clearErrors() { errors.clear(); }
  void clearWarnings() { warnings.clear(); }

  /// Walks the model in a fixed order, one visitor call per element.
  void accept(SystemVisitor &visitor);

  /// Name of the scenario observer process (set by the scenario translator).
  std::string observerName;

protected:
  bool hasUrgentTransition = false;
  bool hasPriorities = false;
  bool hasStrictInv = false;
  bool stopsClock = false;
  bool hasStrictLowerControlledGuards = false;
  bool hasGuardOnRecvBroadcast = false;
  std::int32_t syncMode = 0;
  std::list<chan_priority_t> chanPriorities;
  std::map<std::string, std::int32_t> procPriority;
  std::list<template_t> templates;
  std::list<template_t> dynamicTemplates;
  std::vector<template_t *> dynamicTemplateIndex;
  std::list<instance_t> instances;
  std::list<instance_t> lscInstances;
  bool scenarioTranslated = false;
  std::list<instance_t> processes;
  declarations_t global;
  expression_t beforeUpdate;
  expression_t afterUpdate;
  std::vector<error_t> errors;
  std::vector<error_t> warnings;
  PositionIndex positions;

private:
  template_t &initTemplate(template_t &templ, const std::string &name, const frame_t &params,
                           const type_t &type);
  instance_t &initInstance(std::list<instance_t> &list, kind_t kind, const std::string &name,
                           instance_t &source, const frame_t &params,
                           const std::vector<expression_t> &arguments);
  error_t makeError(std::uint32_t start, std::uint32_t end, const std::string &message,
                    const std::string &context) const;
};

} // namespace VEXA
