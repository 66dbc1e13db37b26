#include "smc/run_instances.h"

#include <vector>

#include "model/system.h"

double modelTime(const ConcreteState &state) {
  const std::vector<double> &values = state.getClockValuation().values;
  const System *system = state.getSystem();
  if (system != nullptr && system->hasTimeClock()) {
    return values.at(static_cast<std::size_t>(system->getTimeClock()));
  }
  return values.back();
}

std::size_t dynamicProcessCount(const System &system) {
  return system.getDynamicTemplates().size();
}

DynamicInstancesRef snapshotInstances(const ConcreteState &state) {
  const DynamicInstances *table = state.getDynamicInstances();
  return table != nullptr ? DynamicInstancesRef(new DynamicInstances(*table))
                          : DynamicInstancesRef();
}
