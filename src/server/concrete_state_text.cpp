#include "server/concrete_state_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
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
#include "smc/carried_values.h"
#include "smc/delay_line.h"
#include "smc/delay_window.h"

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
/// variable, not a constant, nor a loop counter of the compiler's (whose value means nothing
/// between two steps).
bool carried(const Variable &variable) {
  return dynamic_cast<const StateVariable *>(&variable) != nullptr &&
         dynamic_cast<const ScratchVariable *>(&variable) == nullptr;
}

/// The integer state variables of a dynamic process that a text carries after its parameters.
std::vector<Variable *> ownIntegers(Process &process) {
  std::vector<Variable *> variables;
  for (Variable *variable : process.getVariables())
    if (carried(*variable))
      variables.push_back(variable);
  return variables;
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

/// How many meta variables a written state text carries: those not named with a leading "#".
std::size_t visibleMetaCount(const System &system) {
  const std::vector<std::int32_t> &metas = system.getMetaVariables();
  return static_cast<std::size_t>(
      std::count_if(metas.begin(), metas.end(), [&system](std::int32_t number) {
        return visibleMeta(*system.getVariable(number));
      }));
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

/// Reads the numbers of a concrete request. A token that is no number ends the request: the
/// rest of it up to its "." line is dropped and the reply is an error, so that the server
/// neither waits for a line that cannot come nor reads the request's rest as commands.
class NumberReader {
public:
  explicit NumberReader(Wire &wire) : wire_(wire) {}

  double next() {
    double value = 0;
    if (!nextOrEnd(value))
      throw ProtocolError("Bad number value");
    return value;
  }

  /// The next number, or false at the request's closing "." line (read); a token that is no
  /// number is "Bad number value".
  bool nextOrEnd(double &value) {
    if (!wire_.readToken(token_, kTokenLimit)) {
      ended_ = true;
      throw ProtocolError("Bad number value");
    }
    const char *begin = token_.c_str();
    char *end = nullptr;
    value = std::strtod(begin, &end);
    if (end != begin && *end == '\0')
      return true;
    ended_ = true;
    // A lone "." is the request's closing line already.
    if (token_ == ".")
      return false;
    wire_.skipToDotLine();
    throw ProtocolError("Bad number value");
  }

  /// Reads the request away up to and including its "." line, unless that line has been read.
  void skipRest() {
    if (!ended_)
      wire_.skipToDotLine();
    ended_ = true;
  }

  /// A number that must be a whole number in [lower, upper]; else the state does not fit.
  std::int64_t whole(std::int64_t lower, std::int64_t upper) {
    const double value = next();
    if (!(value >= static_cast<double>(lower) && value <= static_cast<double>(upper)) ||
        value != std::trunc(value))
      inconsistent();
    return static_cast<std::int64_t>(value);
  }

  /// An integer of the transition text (no fractions).
  std::int64_t integer(std::int64_t lower, std::int64_t upper) {
    const double value = next();
    if (!(value >= static_cast<double>(lower) && value <= static_cast<double>(upper)) ||
        value != std::trunc(value))
      throw ProtocolError("Bad number value");
    return static_cast<std::int64_t>(value);
  }

private:
  Wire &wire_;
  std::string token_;
  bool ended_ = false;
};

/// A value of the text as the state stores it: truncated toward zero, in the 32-bit range.
std::int32_t truncated(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0))
    inconsistent();
  return static_cast<std::int32_t>(std::trunc(value));
}

/// A model-level instance of an edge: its edge number and select values.
using Instance = std::pair<std::int32_t, std::vector<std::int32_t>>;

/// The components of a transition text for one process, in the order they came.
struct Group {
  std::int64_t process;
  std::vector<Instance> instances;
};

/// A request as it was sent, read whole before anything of the model is made for it: the
/// location of every slot (-1 for an empty dynamic one), the values, and the transition's
/// components grouped by process in the order of their first appearance.
struct RequestText {
  std::vector<std::int32_t> locations;
  std::vector<double> values;
  std::vector<Group> groups;
  /// The position among the groups of the first whose process number names no live slot of
  /// the text, -1 for none; the groups after it are not kept.
  std::int64_t invalidGroup = -1;
};

/// Whether process number `p` of a transition names a slot of the text with a process in it.
bool namesLiveSlot(const RequestText &text, std::int64_t p) {
  return p >= 0 && p < static_cast<std::int64_t>(text.locations.size()) &&
         text.locations[static_cast<std::size_t>(p)] >= 0;
}

/// Reads the transition text into `text`: the components, grouped by process through a table,
/// so that a text of many components takes time in proportion to its length.
void readTransitionText(NumberReader &in, RequestText &text) {
  constexpr std::int64_t kLeast = std::numeric_limits<std::int32_t>::min();
  const std::int64_t components = in.integer(0, kMaxInt);
  std::unordered_map<std::int64_t, std::size_t> groupOf;
  for (std::int64_t k = 0; k < components; ++k) {
    const std::int64_t process = in.integer(kLeast, kMaxInt);
    const auto edge = static_cast<std::int32_t>(in.integer(kLeast, kMaxInt));
    const std::int64_t selects = in.integer(0, kMaxInt);
    Instance instance{edge, {}};
    for (std::int64_t s = 0; s < selects; ++s)
      instance.second.push_back(static_cast<std::int32_t>(in.integer(kLeast, kMaxInt)));
    // A request with a process number that names nothing is refused at that group; nothing
    // of it, or of the groups after it, is needed.
    if (text.invalidGroup >= 0)
      continue;
    const auto [at, added] = groupOf.try_emplace(process, text.groups.size());
    if (!added) {
      text.groups[at->second].instances.push_back(std::move(instance));
    } else if (!namesLiveSlot(text, process)) {
      text.invalidGroup = static_cast<std::int64_t>(text.groups.size());
    } else {
      text.groups.push_back({process, {}});
      text.groups.back().instances.push_back(std::move(instance));
    }
  }
}

/// Reads a whole request up to its "." line: the state text (numbers, the locations in the
/// ranges of their processes or templates) and the transition text.
RequestText readRequestText(NumberReader &in, const System &system) {
  RequestText text;
  in.next(); // a number the front end sends and nothing uses

  const std::int32_t statics = system.getProcessCount();
  const std::vector<const VEXA::template_t *> &templates = system.getDynamicTemplateList();
  const auto kinds = static_cast<std::int64_t>(templates.size());
  const std::int64_t slots = in.whole(statics, kinds == 0 ? statics : kMaxInt);
  for (std::int32_t p = 0; p < statics; ++p) {
    const Process &process = *processOfSlot(system, p);
    text.locations.push_back(
        static_cast<std::int32_t>(in.whole(0, process.getLocationCount() - 1)));
  }
  // An empty dynamic slot (-1) where a template has fewer live instances than another.
  for (std::int64_t k = 0; k < slots - statics; ++k) {
    const VEXA::template_t &templ = *templates[static_cast<std::size_t>(k % kinds)];
    text.locations.push_back(static_cast<std::int32_t>(
        in.whole(-1, static_cast<std::int64_t>(templ.locations.size()) - 1)));
  }

  // The values as sent; what each stands for is known once the processes they belong to are.
  // What the count must be is known at once without spawned processes; with them, at least
  // the static values and the parameters of each process are counted.
  const std::int64_t count = in.whole(0, kMaxInt);
  const auto fixed =
      static_cast<std::int64_t>(system.getModelIntVariables().size() + staticClocks(system).size());
  const auto metas = static_cast<std::int64_t>(system.getMetaVariables().size());
  std::int64_t least = fixed + static_cast<std::int64_t>(visibleMetaCount(system));
  bool spawned = false;
  for (std::size_t k = static_cast<std::size_t>(statics); k < text.locations.size(); ++k) {
    if (text.locations[k] < 0)
      continue;
    spawned = true;
    least +=
        templates[(k - static_cast<std::size_t>(statics)) % templates.size()]->parameters.getSize();
  }
  if (count < least || (!spawned && count != least && count != fixed + metas))
    inconsistent();
  for (std::int64_t k = 0; k < count; ++k) {
    double value = 0;
    // Fewer values than counted.
    if (!in.nextOrEnd(value))
      inconsistent();
    text.values.push_back(value);
  }
  readTransitionText(in, text);
  in.skipRest();
  return text;
}

/// Stores a value read from a text: only a value its variable's declaration allows, except for
/// the checker's own meta counters, which a text may carry as they stood.
void storeValue(ConcreteState &state, Variable &variable, std::int32_t value) {
  if (const auto *meta = dynamic_cast<const StateMetaVariable *>(&variable)) {
    if (meta->getSlot() < 0 || meta->getSlot() >= state.getMetaArray().size())
      inconsistent();
    state.getMetaVariables()[meta->getSlot()] = value;
    return;
  }
  if (const auto *plain = dynamic_cast<const StateVariable *>(&variable))
    if (plain->getSlot() < 0 || plain->getSlot() >= state.getVariableArray().size())
      inconsistent();
  if (value < variable.getLower() || value > variable.getUpper() ||
      !variable.setValue(&state, value))
    inconsistent();
}

/// Whether the arguments of a text's process fit its template before anything is compiled for
/// them: a reference names storage of the model of the parameter's kind, a bounded value lies
/// in its bounds (a boolean is 0 or 1).
bool argumentsFit(Compiler &compiler, std::int32_t t, const VEXA::template_t &templ,
                  const std::vector<std::int32_t> &arguments) {
  for (std::uint32_t i = 0; i < templ.parameters.getSize(); ++i) {
    const VEXA::type_t type = templ.parameters[i].getType();
    if (type.is(VEXA::REF)) {
      if (!compiler.referenceFits(t, arguments, i))
        return false;
    } else if (type.is(VEXA::BOOL) && (arguments[i] < 0 || arguments[i] > 1)) {
      return false;
    }
  }
  try {
    compiler.checkSpawnArguments(templ, arguments);
  } catch (const CompileError &) {
    return false;
  }
  return true;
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

/// A concrete state made from a text, and the process slot of the state that each slot of the
/// text stands for (-1 for an empty one).
struct ReadState {
  std::unique_ptr<ConcreteState> state;
  std::vector<std::int32_t> slots;
};

/// Makes the state of a text read whole. The values are taken in order: the model's integers,
/// each dynamic process's parameters and integers, the meta variables and the clocks. The
/// dynamic processes are started afresh, reusing the idle processes `compiler` made before or
/// compiling new ones, so that every server with the model reads a text alike; each only once
/// its arguments fit the model and the values left can hold what it needs, so that a text the
/// model refuses costs no compile of a size the text does not pay for.
ReadState makeState(const RequestText &text, System &system, Compiler &compiler) {
  ReadState read{std::make_unique<ConcreteState>(system), {}};
  ConcreteState &state = *read.state;
  const std::int32_t statics = system.getProcessCount();
  const std::vector<const VEXA::template_t *> &templates = system.getDynamicTemplateList();
  const auto kinds = static_cast<std::int32_t>(templates.size());
  const std::vector<double> &values = text.values;
  std::size_t at = 0;
  auto take = [&values, &at]() -> double {
    if (at >= values.size())
      inconsistent();
    return values[at++];
  };

  for (std::int32_t p = 0; p < state.getSlotCount(); ++p)
    state.setLocation(static_cast<std::uint32_t>(p), nullptr);
  // The text carries no doubles: each starts from its initial value, as the processes the text
  // starts give theirs.
  system.assignInitialDoubles(&state);
  for (std::int32_t p = 0; p < statics; ++p) {
    const Process &process = *processOfSlot(system, p);
    state.setLocation(static_cast<std::uint32_t>(p),
                      process.getLocations()[static_cast<std::size_t>(text.locations[p])]);
    read.slots.push_back(p);
  }
  for (const std::int32_t number : system.getModelIntVariables())
    storeValue(state, *system.getVariable(number), truncated(take()));

  const std::vector<std::int32_t> &metas = system.getMetaVariables();
  const std::size_t visible = visibleMetaCount(system);
  std::vector<std::int32_t> clocks = staticClocks(system);
  attachIdleProcesses(system, state);
  for (std::size_t k = statics; k < text.locations.size(); ++k) {
    read.slots.push_back(-1);
    if (text.locations[k] < 0)
      continue;
    const auto t = static_cast<std::int32_t>((k - statics) % static_cast<std::size_t>(kinds));
    const VEXA::template_t &templ = *templates[static_cast<std::size_t>(t)];
    // The values the instance was compiled with: a value parameter's value, a constant's, and
    // for a reference the number of the variable it refers to.
    std::vector<std::int32_t> arguments;
    for (std::uint32_t i = 0; i < templ.parameters.getSize(); ++i)
      arguments.push_back(truncated(take()));
    if (!argumentsFit(compiler, t, templ, arguments))
      inconsistent();
    // What is left after this process's parameters must hold its values, the visible meta
    // variables and the static clocks at least; arguments that make a declaration of its
    // template fail are refused before anything is compiled.
    const std::size_t left = values.size() - at;
    const std::size_t after = visible + clocks.size();
    const std::optional<std::int64_t> floor = compiler.instanceValueFloor(t, arguments);
    if (!floor || left < after || *floor > static_cast<std::int64_t>(left - after))
      inconsistent();

    const std::int32_t slot = startTextProcess(compiler, state, t, arguments);
    Process &process = *system.getDynamicTemplates()[static_cast<std::size_t>(slot - statics)];
    const std::vector<Variable *> &parameters = process.getParameters();
    if (parameters.size() != arguments.size())
      inconsistent();
    for (std::size_t i = 0; i < parameters.size(); ++i)
      if (carried(*parameters[i]))
        storeValue(state, *parameters[i], arguments[i]);
    state.setLocation(static_cast<std::uint32_t>(slot),
                      process.getLocations()[static_cast<std::size_t>(text.locations[k])]);
    for (Variable *variable : ownIntegers(process))
      storeValue(state, *variable, truncated(take()));
    for (const std::int32_t c : concrete::ownClocks(process))
      clocks.push_back(c);
    read.slots.back() = slot;
  }

  // The written form counts the meta variables it writes; the full form all of them.
  const std::size_t rest = values.size() - at;
  const bool allMetas = rest == metas.size() + clocks.size();
  if (!allMetas && rest != visible + clocks.size())
    inconsistent();
  for (std::int32_t number : metas) {
    Variable &variable = *system.getVariable(number);
    if (allMetas || visibleMeta(variable))
      storeValue(state, variable, truncated(take()));
  }

  const std::int32_t size = clockCount(system);
  ClockValuation &valuation = state.getClockValuation();
  if (valuation.total() < size)
    valuation.values.resize(static_cast<std::size_t>(size), 0.0);
  if (hiddenClock > 0 && hiddenClock < size)
    valuation.values[static_cast<std::size_t>(hiddenClock)] = 0.0;
  for (const std::int32_t c : clocks) {
    const double value = take();
    // A clock value is a finite, non-negative real; the reference clock stays 0.
    if (!std::isfinite(value) || value < 0.0)
      inconsistent();
    valuation.values[static_cast<std::size_t>(c)] = c == 0 ? 0.0 : value;
  }
  return read;
}

/// The edge of `process` whose model-level instances are `wanted` as a set; null when none.
Edge *edgeWithInstances(const Process &process, std::vector<Instance> wanted) {
  std::sort(wanted.begin(), wanted.end());
  for (const EdgeRef &edge : process.getEdges()) {
    // An edge of as many instances as the group, whose instances are not copied beyond that.
    std::vector<Instance> own;
    bool longer = false;
    for (const Edge::Identity &identity : edge->getIdentities()) {
      longer = own.size() == wanted.size();
      if (longer)
        break;
      own.emplace_back(identity.edgeNumber, identity.selectValues);
    }
    if (longer || own.size() != wanted.size())
      continue;
    std::sort(own.begin(), own.end());
    if (own == wanted)
      return edge.get();
  }
  return nullptr;
}

/// The edges of the transition text, a group each, in the order of the groups, and a null.
std::vector<Edge *> transitionEdges(const RequestText &text, const System &system,
                                    const ReadState &read) {
  std::vector<Edge *> edges;
  for (std::size_t g = 0; g <= text.groups.size(); ++g) {
    if (static_cast<std::int64_t>(g) == text.invalidGroup)
      throw ProtocolError("Invalid process number");
    if (g == text.groups.size())
      break;
    const Group &group = text.groups[g];
    const Process *process =
        processOfSlot(system, read.slots[static_cast<std::size_t>(group.process)]);
    if (process == nullptr)
      throw ProtocolError("Invalid process number");
    Edge *edge = edgeWithInstances(*process, group.instances);
    if (edge == nullptr)
      throw ProtocolError("Invalid edge!!!");
    edges.push_back(edge);
  }
  edges.push_back(nullptr);
  return edges;
}

} // namespace

void requireWritableRates(System &system, PublicState &state) {
  const std::string reason = concrete::unwritableRate(system, state);
  if (!reason.empty())
    throw ProtocolError("%s", reason.c_str());
}

ConcreteRequest readConcreteRequest(Wire &wire, System &system, Compiler &compiler) {
  NumberReader in(wire);
  RequestText text;
  try {
    text = readRequestText(in, system);
  } catch (...) {
    // A refused request is read away to its "." line, so that none of its lines is taken for
    // a command.
    in.skipRest();
    throw;
  }
  // What the instances of a text cost is the text's, not the model's: reading one leaves the
  // model's budget for checks as it was, whether the text is taken or refused.
  const Compiler::ExpansionCounts budget = compiler.getExpansionCounts();
  struct GiveBack {
    Compiler &compiler;
    const Compiler::ExpansionCounts &counts;
    ~GiveBack() { compiler.restoreExpansionCounts(counts); }
  } giveBack{compiler, budget};
  ReadState read = makeState(text, system, compiler);
  std::vector<Edge *> edges = transitionEdges(text, system, read);
  return {std::move(read.state), std::move(edges)};
}

// --- writeConcreteState -----------------------------------------------------------------------

void writeConcreteState(Wire &wire, ConcreteState &state) {
  std::string text;
  writeConcreteState(text, state);
  wire.write(text);
}

void writeConcreteState(std::string &out, ConcreteState &state) {
  System &system = *state.getSystem();
  // The delay the state allows runs the model's code: its invariants, and the guards of the
  // urgent edges that decide whether time may pass at all.
  DelayWindow window;
  bool holds = true;
  modelCodeAsProtocolError([&] {
    GuardCollector invariants(state);
    holds = invariantsHold(invariants, state);
    window = invariants;
    if (holds && !concrete::timeMayPass(state)) {
      window.upper = 0.0;
      window.upperStrict = false;
    }
  });
  if (!holds)
    throw Bug("writeConcreteState: State does not satisfy the invariant");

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
    for (const std::int32_t c : concrete::ownClocks(*process))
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
