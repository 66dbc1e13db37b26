/*
 * Reads the time, the dynamic instances and the leaving edges of a run for the code that steps and
 * bounds it. The clock functions build on each other: a value is looked up only at an index
 * already checked against the state's valuation, and a bad index throws Bug instead of being read.
 */
#include "smc/run_instances.h"

#include <vector>

#include "model/exceptions.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

std::size_t modelTimeClock(const ConcreteState &state) {
  const std::size_t clocks = state.getClockValuation().values.size();
  if (clocks == 0) {
    throw Bug("A concrete state without clocks");
  }
  const System *system = state.getSystem();
  if (system != nullptr && system->hasTimeClock()) {
    const auto clock = static_cast<std::size_t>(system->getTimeClock());
    if (clock >= clocks) {
      throw Bug("The model time clock is beyond the state");
    }
    return clock;
  }
  // Cannot wrap below zero, because an empty valuation has already thrown.
  return clocks - 1;
}

double modelTime(const ConcreteState &state) {
  return state.getClockValuation().values[modelTimeClock(state)];
}

std::size_t boundClockIndex(Expression *clock, ConcreteState &state) {
  if (clock == nullptr) {
    return modelTimeClock(state);
  }
  const std::int32_t index = clock->evaluate(&state);
  // The expression yields a clock index, not a time: with 4 clocks, 3 is the last index accepted,
  // while -1 and 4 throw.
  if (index < 0 || static_cast<std::size_t>(index) >= state.getClockValuation().values.size()) {
    throw Bug("The bound clock is beyond the state");
  }
  return static_cast<std::size_t>(index);
}

double boundClockValue(Expression *clock, ConcreteState &state) {
  return state.getClockValuation().values[boundClockIndex(clock, state)];
}

std::size_t dynamicProcessCount(const System &system) {
  return system.getDynamicTemplates().size();
}

DynamicInstancesRef snapshotInstances(const ConcreteState &state) {
  const DynamicInstances *table = state.getDynamicInstances();
  return table != nullptr ? DynamicInstancesRef(new DynamicInstances(*table))
                          : DynamicInstancesRef();
}

const std::vector<EdgeRef> &outgoingOf(const Process *process, const Location &location) {
  // Static, so that the reference returned for an empty answer stays valid after the call.
  static const std::vector<EdgeRef> kNone;
  if (process == nullptr) {
    return kNone;
  }
  const auto local = static_cast<std::size_t>(location.getLocalIndex());
  const std::vector<std::vector<EdgeRef>> &outgoing = process->getOutgoing();
  return local < outgoing.size() ? outgoing[local] : kNone;
}
