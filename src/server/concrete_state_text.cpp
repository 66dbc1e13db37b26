#include "server/concrete_state_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "server/concrete_simulation.h"
#include "server/protocol_error.h"
#include "server/wire.h"

namespace server {
namespace {

/// Longest token of a concrete request that is looked at; longer ones are no number anyway.
constexpr std::size_t kTokenLimit = 64;
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void inconsistent() { throw ProtocolError("$State_inconsistent_with_current_system"); }

/// The process of a slot: static, or the dynamic process of that index; null when none.
const Process *processOfSlot(const System &system, std::int64_t slot) {
  const auto statics = static_cast<std::int64_t>(system.getProcessCount());
  if (slot < 0)
    return nullptr;
  if (slot < statics)
    return system.getProcesses()[static_cast<std::size_t>(slot)].get();
  const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
  if (slot - statics < static_cast<std::int64_t>(dynamics.size()))
    return dynamics[static_cast<std::size_t>(slot - statics)].get();
  return nullptr;
}

bool visibleMeta(const Variable &variable) {
  const std::string name = variable.getName();
  return name.empty() || name[0] != '#';
}

std::int32_t clockCount(const System &system) { return system.getValuationSize(); }

/// Whether clock `c` is the clock that fastest traces add: it is the checker's own, and the
/// state texts leave it out, so that a front end's state reads the same whatever the trace
/// option.
bool isHiddenClock(std::size_t c) {
  return hiddenClock > 0 && c == static_cast<std::size_t>(hiddenClock);
}

/// Whether a state text carries `variable` among a process's integers: an integer state
/// variable, not a constant.
bool carried(const Variable &variable) {
  return dynamic_cast<const StateVariable *>(&variable) != nullptr;
}

/// The integer state variables of a dynamic process that a text carries after its parameters.
std::vector<Variable *> ownIntegers(Process &process) {
  std::vector<Variable *> variables;
  for (Variable *variable : process.getVariables())
    if (carried(*variable))
      variables.push_back(variable);
  return variables;
}

/// The clock numbers of a dynamic process.
std::vector<std::int32_t> ownClocks(Process &process) {
  std::vector<std::int32_t> numbers;
  for (const Variable *clock : process.getClocks())
    if (const auto *c = dynamic_cast<const ClockVariable *>(clock))
      numbers.push_back(c->getClockNumber());
  return numbers;
}

/// The static clocks a state text carries: the reference clock first, the clock of fastest
/// traces left out.
std::vector<std::int32_t> staticClocks(const System &system) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t c = 0; c < system.getClockCount(); ++c)
    if (!isHiddenClock(static_cast<std::size_t>(c)))
      numbers.push_back(c);
  return numbers;
}

/// The dynamic processes of `state` in the order of its text: entry k holds live instance k / T
/// of dynamic template k % T (T templates, in the model's order), null where that template has
/// fewer live instances; nothing follows the last live one. So the text depends on what the
/// state holds alone, never on which processes were compiled before (for other states, or for
/// statistical runs), and tells every reader the template of each of its slots.
std::vector<Process *> dynamicTextSlots(const System &system, const ConcreteState &state) {
  const std::vector<const VEXA::template_t *> &templates = system.getDynamicTemplateList();
  const DynamicInstances *instances = state.getDynamicInstances();
  std::vector<Process *> slots;
  if (instances == nullptr || templates.empty())
    return slots;
  const std::size_t kinds = templates.size();
  for (std::size_t t = 0; t < kinds; ++t) {
    const SpawnRecord *record = instances->find(templates[t]->dynamicIndex);
    for (std::int32_t r = 0; record != nullptr && r < record->live; ++r) {
      const std::size_t k = t + kinds * static_cast<std::size_t>(r);
      if (slots.size() <= k)
        slots.resize(k + 1, nullptr);
      slots[k] = record->processes[static_cast<std::size_t>(r)].get();
    }
  }
  return slots;
}

/// Whether `number` names a variable of the model's own declarations, the same in every server
/// that has the model: what a reference parameter of a process in a state text may refer to.
bool namesStaticVariable(const System &system, std::int32_t number) {
  return number >= 0 && number < System::kDynamicVariableBase &&
         system.getVariable(number) != nullptr;
}

/// Gives `state` a record of its dynamic processes in which every process the System has
/// compiled is idle, in the System's order: the processes of a text start from it.
void attachIdleProcesses(System &system, ConcreteState &state) {
  const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
  if (dynamics.empty())
    return;
  DynamicInstancesRef instances(new DynamicInstances(system.getDynamicTemplateList().size()));
  for (const ProcessRef &process : dynamics) {
    SpawnRecord &record = instances->record(process->getDynamicTemplateIndex());
    process->setInstanceNumber(static_cast<std::int32_t>(record.processes.size()));
    record.processes.push_back(process);
  }
  state.setDynamicInstances(std::move(instances));
}

/// Stores a value as it was sent: the text carries what the state held, which for the model's
/// own bookkeeping variables may lie outside their declared range.
void storeValue(ConcreteState &state, Variable &variable, std::int32_t value) {
  if (const auto *plain = dynamic_cast<const StateVariable *>(&variable)) {
    if (plain->getSlot() < 0 || plain->getSlot() >= state.getVariableArray().size())
      inconsistent();
    state.getVariables()[plain->getSlot()] = value;
  } else if (const auto *meta = dynamic_cast<const StateMetaVariable *>(&variable)) {
    if (meta->getSlot() < 0 || meta->getSlot() >= state.getMetaArray().size())
      inconsistent();
    state.getMetaVariables()[meta->getSlot()] = value;
  } else if (!variable.setValue(&state, value)) {
    inconsistent();
  }
}

/// Starts the process of a dynamic slot of a text: an instance of template `t` compiled with
/// `arguments`, in `state`. Arguments its template refuses, or that its instance cannot be
/// compiled with, do not fit the model. Answers the process's slot.
std::int32_t startTextProcess(Compiler &compiler, ConcreteState &state, std::int32_t t,
                              const std::vector<std::int32_t> &arguments) {
  try {
    return compiler.installProcess(t, arguments, state);
  } catch (const CompileError &) {
    inconsistent();
  } catch (const CannotEvaluateExpression &) {
    inconsistent();
  }
}

/// A model-level instance of an edge: its edge number and select values.
using Instance = std::pair<std::int32_t, std::vector<std::int32_t>>;

} // namespace

NumberReader::NumberReader(Wire &wire) : wire_(wire) {}

double NumberReader::next() {
  if (!wire_.readToken(token_, kTokenLimit)) {
    ended_ = true;
    throw ProtocolError("Bad number value");
  }
  const char *begin = token_.c_str();
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (end == begin || *end != '\0') {
    // A lone "." is the request's closing line already.
    if (token_ != ".")
      wire_.skipToDotLine();
    ended_ = true;
    throw ProtocolError("Bad number value");
  }
  return value;
}

void NumberReader::skipRest() {
  if (!ended_)
    wire_.skipToDotLine();
  ended_ = true;
}

std::int64_t NumberReader::whole(std::int64_t lower, std::int64_t upper) {
  const double value = next();
  if (!(value >= static_cast<double>(lower) && value <= static_cast<double>(upper)) ||
      value != std::trunc(value))
    inconsistent();
  return static_cast<std::int64_t>(value);
}

std::int32_t NumberReader::truncated() {
  const double value = next();
  if (!(value > -2147483649.0 && value < 2147483648.0))
    inconsistent();
  return static_cast<std::int32_t>(std::trunc(value));
}

std::int64_t NumberReader::integer(std::int64_t lower, std::int64_t upper) {
  const double value = next();
  if (!(value >= static_cast<double>(lower) && value <= static_cast<double>(upper)) ||
      value != std::trunc(value))
    throw ProtocolError("Bad number value");
  return static_cast<std::int64_t>(value);
}

ReadState readConcreteState(NumberReader &in, System &system, Compiler &compiler) {
  ReadState read{std::make_unique<ConcreteState>(system), {}};
  ConcreteState &state = *read.state;
  in.next(); // a number the front end sends and nothing uses

  const std::int32_t statics = system.getProcessCount();
  const std::vector<const VEXA::template_t *> &templates = system.getDynamicTemplateList();
  const auto kinds = static_cast<std::int64_t>(templates.size());
  const std::int64_t slots = in.whole(statics, kinds == 0 ? statics : kMaxInt);
  for (std::int32_t p = 0; p < state.getSlotCount(); ++p)
    state.setLocation(static_cast<std::uint32_t>(p), nullptr);
  for (std::int32_t p = 0; p < statics; ++p) {
    const Process &process = *processOfSlot(system, p);
    const std::int64_t location = in.whole(0, process.getLocationCount() - 1);
    state.setLocation(static_cast<std::uint32_t>(p),
                      process.getLocations()[static_cast<std::size_t>(location)]);
  }
  // An empty dynamic slot (-1) where a template has fewer live instances than another.
  std::vector<std::int32_t> locations;
  for (std::int64_t k = 0; k < slots - statics; ++k) {
    const VEXA::template_t &templ = *templates[static_cast<std::size_t>(k % kinds)];
    locations.push_back(static_cast<std::int32_t>(
        in.whole(-1, static_cast<std::int64_t>(templ.locations.size()) - 1)));
  }

  // The value count is read before the values, but what it must be is known once the dynamic
  // processes, whose parameters come first among their values, are started.
  const std::int64_t count = in.whole(0, kMaxInt);
  std::int64_t values = 0;
  for (const std::int32_t number : system.getModelIntVariables()) {
    storeValue(state, *system.getVariable(number), in.truncated());
    ++values;
  }
  attachIdleProcesses(system, state);
  std::vector<Process *> started;
  read.dynamicSlots.assign(locations.size(), -1);
  for (std::size_t k = 0; k < locations.size(); ++k) {
    if (locations[k] < 0)
      continue;
    const auto t = static_cast<std::int32_t>(static_cast<std::int64_t>(k) % kinds);
    const VEXA::template_t &templ = *templates[static_cast<std::size_t>(t)];
    // The values the instance was compiled with: a value parameter's value, a constant's, and
    // for a reference the number of the variable it refers to.
    std::vector<std::int32_t> arguments;
    for (std::uint32_t i = 0; i < templ.parameters.getSize(); ++i) {
      arguments.push_back(in.truncated());
      ++values;
      if (templ.parameters[i].getType().is(VEXA::REF) &&
          !namesStaticVariable(system, arguments.back()))
        inconsistent();
    }
    const std::int32_t slot = startTextProcess(compiler, state, t, arguments);
    Process &process = *system.getDynamicTemplates()[static_cast<std::size_t>(slot - statics)];
    const std::vector<Variable *> &parameters = process.getParameters();
    if (parameters.size() != arguments.size())
      inconsistent();
    for (std::size_t i = 0; i < parameters.size(); ++i)
      if (carried(*parameters[i]))
        storeValue(state, *parameters[i], arguments[i]);
    state.setLocation(static_cast<std::uint32_t>(slot),
                      process.getLocations()[static_cast<std::size_t>(locations[k])]);
    for (Variable *variable : ownIntegers(process)) {
      storeValue(state, *variable, in.truncated());
      ++values;
    }
    read.dynamicSlots[k] = slot;
    started.push_back(&process);
  }

  std::vector<std::int32_t> clocks = staticClocks(system);
  for (Process *process : started)
    for (const std::int32_t c : ownClocks(*process))
      clocks.push_back(c);
  const std::vector<std::int32_t> &metas = system.getMetaVariables();
  const auto visible = static_cast<std::int64_t>(
      std::count_if(metas.begin(), metas.end(), [&system](std::int32_t number) {
        return visibleMeta(*system.getVariable(number));
      }));
  // The written form counts the meta variables it writes; the full form all of them.
  const std::int64_t base = values + static_cast<std::int64_t>(clocks.size());
  const bool allMetas = count == base + static_cast<std::int64_t>(metas.size());
  if (!allMetas && count != base + visible)
    inconsistent();
  for (std::int32_t number : metas) {
    Variable &variable = *system.getVariable(number);
    if (allMetas || visibleMeta(variable))
      storeValue(state, variable, in.truncated());
  }

  const std::int32_t size = clockCount(system);
  ClockValuation &valuation = state.getClockValuation();
  if (valuation.total() < size)
    valuation.values.resize(static_cast<std::size_t>(size), 0.0);
  if (hiddenClock > 0 && hiddenClock < size)
    valuation.values[static_cast<std::size_t>(hiddenClock)] = 0.0;
  for (const std::int32_t c : clocks) {
    const double value = in.next();
    // A clock value is a finite, non-negative real; the reference clock stays 0.
    if (!std::isfinite(value) || value < 0.0)
      inconsistent();
    valuation.values[static_cast<std::size_t>(c)] = c == 0 ? 0.0 : value;
  }
  return read;
}

std::vector<Edge *> readTransition(NumberReader &in, const System &system, const ReadState &read) {
  const ConcreteState &state = *read.state;
  const std::int64_t components = in.integer(0, std::numeric_limits<std::int32_t>::max());
  std::vector<std::pair<std::int64_t, std::vector<Instance>>> groups;
  for (std::int64_t k = 0; k < components; ++k) {
    const std::int64_t process = in.integer(std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max());
    const auto edge = static_cast<std::int32_t>(in.integer(
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const std::int64_t selects = in.integer(0, std::numeric_limits<std::int32_t>::max());
    Instance instance{edge, {}};
    for (std::int64_t s = 0; s < selects; ++s)
      instance.second.push_back(static_cast<std::int32_t>(in.integer(
          std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
    auto group = std::find_if(groups.begin(), groups.end(),
                              [process](const auto &g) { return g.first == process; });
    if (group == groups.end()) {
      groups.emplace_back(process, std::vector<Instance>{});
      group = groups.end() - 1;
    }
    group->second.push_back(std::move(instance));
  }

  std::vector<Edge *> edges;
  const std::int64_t statics = system.getProcessCount();
  for (auto &[p, wanted] : groups) {
    // Static processes, and the dynamic processes that live in the state.
    std::int64_t slot = p >= 0 && p < statics ? p : -1;
    if (p >= statics && p - statics < static_cast<std::int64_t>(read.dynamicSlots.size()))
      slot = read.dynamicSlots[static_cast<std::size_t>(p - statics)];
    const Process *process = processOfSlot(system, slot);
    if (process == nullptr || slot >= state.getSlotCount() ||
        state.getLocation(static_cast<std::uint32_t>(slot)) == nullptr)
      throw ProtocolError("Invalid process number");
    std::sort(wanted.begin(), wanted.end());
    Edge *found = nullptr;
    for (const EdgeRef &edge : process->getEdges()) {
      std::vector<Instance> own;
      for (const Edge::Identity &identity : edge->getIdentities())
        own.emplace_back(identity.edgeNumber, identity.selectValues);
      std::sort(own.begin(), own.end());
      if (own == wanted) {
        found = edge.get();
        break;
      }
    }
    if (found == nullptr)
      throw ProtocolError("Invalid edge!!!");
    edges.push_back(found);
  }
  edges.push_back(nullptr);
  in.skipRest();
  return edges;
}

// --- writeConcreteState -----------------------------------------------------------------------

void writeConcreteState(Wire &wire, ConcreteState &state) {
  std::string text;
  writeConcreteState(text, state);
  wire.write(text);
}

void writeConcreteState(std::string &out, ConcreteState &state) {
  System &system = *state.getSystem();
  GuardCollector window(state);
  if (!invariantsHold(window, state))
    throw Bug("writeConcreteState: State does not satisfy the invariant");
  if (!timeMayPass(state)) {
    window.upper = 0.0;
    window.upperStrict = false;
  }

  const std::int32_t statics = system.getProcessCount();
  const std::vector<Process *> dynamics = dynamicTextSlots(system, state);
  // The integers: the static ones, then per process its parameters (a value parameter's value,
  // a constant's, the variable a reference refers to) and its own.
  std::vector<std::int32_t> integers;
  for (const std::int32_t number : system.getModelIntVariables())
    integers.push_back(system.getVariable(number)->getValue(&state));
  std::vector<std::int32_t> clocks = staticClocks(system);
  for (Process *process : dynamics) {
    if (process == nullptr)
      continue;
    for (const Variable *parameter : process->getParameters())
      integers.push_back(parameter->getValue(&state));
    for (const Variable *variable : ownIntegers(*process))
      integers.push_back(variable->getValue(&state));
    for (const std::int32_t c : ownClocks(*process))
      clocks.push_back(c);
  }
  std::vector<std::int32_t> metas;
  for (std::int32_t number : system.getMetaVariables())
    if (visibleMeta(*system.getVariable(number)))
      metas.push_back(system.getVariable(number)->getValue(&state));

  std::ostringstream text;
  text << statics + static_cast<std::int64_t>(dynamics.size()) << ' ';
  for (std::int32_t p = 0; p < statics; ++p)
    text << state.getLocation(static_cast<std::uint32_t>(p))->getLocalIndex() << ' ';
  for (const Process *process : dynamics) {
    const Location *location =
        process != nullptr ? state.getLocation(static_cast<std::uint32_t>(process->getIndex()))
                           : nullptr;
    text << (location != nullptr ? location->getLocalIndex() : -1) << ' ';
  }
  text << integers.size() + metas.size() + clocks.size() << ' ';
  for (const std::int32_t value : integers)
    text << value << " 0 ";
  for (const std::int32_t value : metas)
    text << value << " 0 ";

  std::vector<std::uint32_t> stopped(system.stoppedClockWords(), 0);
  const bool anyStopped = system.computeStoppedClocks(&state, stopped.data());
  const auto staticCount = static_cast<std::size_t>(system.getClockCount());
  const std::vector<double> &values = state.getClockValuation().values;
  requireWhole(text);
  std::string tokens = text.str();
  char number[400];
  for (const std::int32_t clock : clocks) {
    const auto c = static_cast<std::size_t>(clock);
    if (c == 0) {
      tokens += "0 0 ";
      continue;
    }
    const bool stops = anyStopped && c < staticCount && ((stopped[c / 32] >> (c % 32)) & 1U) != 0;
    std::snprintf(number, sizeof number, "%.6f %d ", c < values.size() ? values[c] : 0.0,
                  stops ? 0 : 1);
    tokens += number;
  }
  writeBound(tokens, window.upper, window.upperStrict);
  out += tokens;
}

} // namespace server
