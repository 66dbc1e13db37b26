/*
 * Rebuilds a state inside another compilation by starting from the target's own initial state and
 * overwriting what has a counterpart in the source. Locations come first, paired by process origin
 * and local index; then variables and the zone, both paired by name through one shared renaming.
 */
#include "checker/state_transfer.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbm/federation.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"

namespace {

/// The checker's own names ("#tau", "#depth") stand for nothing the user's state says.
bool isCheckersOwn(const std::string &name) { return !name.empty() && name[0] == '#'; }

/// Names of the target in the source's terms: a process's own names begin with its name and a
/// ".", so the target's process name is exchanged for the name of the process it is.
class Renaming {
public:
  Renaming(const System &source, const System &target, std::span<const std::int32_t> origin) {
    const std::vector<ProcessRef> &from = source.getProcesses();
    const std::vector<ProcessRef> &to = target.getProcesses();
    // Processes of the target alone, or past the end of `origin`, add no prefix, so their names
    // pass through unchanged.
    for (std::size_t q = 0; q < to.size() && q < origin.size(); ++q) {
      const std::int32_t p = origin[q];
      if (p >= 0 && static_cast<std::size_t>(p) < from.size()) {
        // The "." belongs to the prefix, so "P1" cannot match "P10.x". With target process "Copy"
        // originating from "P", "Copy.x" is looked up as "P.x".
        prefixes_.emplace_back(to[q]->getName() + ".",
                               from[static_cast<std::size_t>(p)]->getName() + ".");
      }
    }
  }

  std::string operator()(const std::string &name) const {
    for (const auto &[target, source] : prefixes_) {
      if (name.compare(0, target.size(), target) == 0) {
        return source + name.substr(target.size());
      }
    }
    return name;
  }

private:
  std::vector<std::pair<std::string, std::string>> prefixes_;
};

/// The variables a state text carries (the model's integers and its visible meta variables).
std::vector<Variable *> stateVariables(const System &system) {
  // Integers go before meta variables; a lookup that keeps the first entry of a name therefore
  // prefers the integer.
  std::vector<Variable *> variables;
  for (std::int32_t number : system.getModelIntVariables()) {
    variables.push_back(system.getVariable(number));
  }
  for (std::int32_t number : system.getMetaVariables()) {
    variables.push_back(system.getVariable(number));
  }
  return variables;
}

void carryLocations(SymbolicState &source, SymbolicState &state,
                    std::span<const std::int32_t> origin) {
  const std::vector<ProcessRef> &processes = state.getSystem()->getProcesses();
  for (std::int32_t q = 0; q < state.getStaticProcessCount(); ++q) {
    const auto slot = static_cast<std::size_t>(q);
    // A process without an entry in `origin` counts as -1 and is skipped like one of the target
    // alone.
    const std::int32_t p = slot < origin.size() ? origin[slot] : -1;
    if (p < 0 || p >= source.getStaticProcessCount()) {
      continue;
    }
    const Location *from = source.getLocation(static_cast<std::uint32_t>(p));
    const std::vector<Location *> &locations = processes[slot]->getLocations();
    const auto index = static_cast<std::size_t>(from->getLocalIndex());
    // The index alone could silently select another location if the templates differ, so the names
    // must agree too.
    if (index >= locations.size() || locations[index]->getName() != from->getName()) {
      throw Bug("A location of the model is not in its other compilation");
    }
    // Takes the target's own Location object, since `from` belongs to the source's System.
    state.setLocation(static_cast<std::uint32_t>(q), locations[index]);
  }
}

void carryVariables(SymbolicState &source, SymbolicState &state, const Renaming &renamed) {
  std::unordered_map<std::string, Variable *> byName;
  for (Variable *variable : stateVariables(*source.getSystem())) {
    byName.emplace(variable->getName(), variable);
  }
  for (Variable *variable : stateVariables(*state.getSystem())) {
    const std::string name = variable->getName();
    if (isCheckersOwn(name)) {
      continue;
    }
    const auto found = byName.find(renamed(name));
    if (found != byName.end()) {
      // Both compilations declare it with the same range, so the value fits.
      variable->setValue(&state, found->second->getValue(&source));
    }
  }
}

/// The zone of `source` over the target's clocks: a clock of both keeps its constraints, any
/// other clock stands at 0 with the reference clock.
void carryZone(const SymbolicState &source, SymbolicState &state, const Renaming &renamed) {
  // Works in two steps: a table pairs each target clock with a source clock, then the copied zone
  // is rearranged by it.
  const System &from = *source.getSystem();
  const System &to = *state.getSystem();
  std::unordered_map<std::string, std::int32_t> clockOf;
  const auto sourceClocks = static_cast<std::uint32_t>(source.getZone().dimension());
  for (std::uint32_t k = 1; k < sourceClocks; ++k) {
    if (const Variable *clock = from.getClockVariable(k)) {
      if (!isCheckersOwn(clock->getName())) {
        clockOf.emplace(clock->getName(), static_cast<std::int32_t>(k));
      }
    }
  }
  const auto clocks = static_cast<std::uint32_t>(to.getClockCount());
  // Entry k is the source clock that target clock k takes, or -1 for none. With source clocks
  // (reference, P.x) and target clocks (reference, Obs.z, P.x), the table is {0, -1, 1}.
  std::vector<std::int32_t> table(clocks, -1);
  table[0] = 0;
  for (std::uint32_t k = 1; k < clocks; ++k) {
    const std::string name = to.getClockVariable(k)->getName();
    if (isCheckersOwn(name)) {
      continue;
    }
    const auto found = clockOf.find(renamed(name));
    if (found != clockOf.end()) {
      table[k] = found->second;
    }
  }
  dbm::fed_t &zone = state.getZone();
  // The copy still has the source's clocks at this point; the table call that follows turns it
  // into a zone over the target's.
  zone = source.getZone();
  zone.changeClockSetByTable(table.data(), clocks);
  // Runs after the change because k numbers the target's clocks. The checker's own clocks were
  // left at -1 above, so they are set to 0 here as well.
  for (std::uint32_t k = 1; k < clocks; ++k) {
    if (table[k] < 0) {
      zone.constrainClockTo(k, 0);
    }
  }
}

} // namespace

SymbolicState *carryState(SymbolicState &source, System &target,
                          std::span<const std::int32_t> origin) {
  // Gives every location and variable a value before the carrying steps, which can then skip
  // whatever has no match.
  SymbolicState *state = target.getInitialState(nullptr);
  try {
    const Renaming renamed(*source.getSystem(), target, origin);
    carryLocations(source, *state, origin);
    carryVariables(source, *state, renamed);
    carryZone(source, *state, renamed);
  } catch (...) {
    // The caller never receives the pointer when a step throws, so the state has to go back to the
    // pool here.
    state->recycle();
    throw;
  }
  return state;
}
