#include "smc/run_instances.h"

#include "model/process.h"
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

void RunInstances::build(System &system) {
  system_ = &system;
  table_ = DynamicInstancesRef();
  const std::size_t templates = system.getDynamicTemplateList().size();
  if (templates == 0) {
    return;
  }
  table_ = DynamicInstancesRef(new DynamicInstances(templates));
  for (const ProcessRef &process : system.getDynamicTemplates()) {
    SpawnRecord &record = table_->record(process->getDynamicTemplateIndex());
    process->setInstanceNumber(static_cast<std::int32_t>(record.processes.size()));
    record.processes.push_back(process);
  }
}

std::unique_ptr<ConcreteState> RunInstances::startRun(const ConcreteState &initial) {
  auto state = std::make_unique<ConcreteState>(initial);
  if (!table_) {
    return state;
  }
  const auto wanted = static_cast<std::int32_t>(dynamicProcessCount(*system_));
  if (state->getDynamicSlotCount() < wanted) {
    state->addDynamicSlots(static_cast<std::uint32_t>(wanted - state->getDynamicSlotCount()));
  }
  for (std::int32_t slot = state->getStaticProcessCount(); slot < state->getSlotCount(); ++slot) {
    state->setLocation(static_cast<std::uint32_t>(slot), nullptr);
  }
  for (std::size_t t = 0; t < table_->size(); ++t) {
    SpawnRecord &record = table_->record(static_cast<std::int32_t>(t));
    record.live = 0;
    record.slots.clear();
  }
  state->setDynamicInstances(table_);
  return state;
}

DynamicInstancesRef RunInstances::snapshot(const ConcreteState &state) {
  const DynamicInstances *table = state.getDynamicInstances();
  return table != nullptr ? DynamicInstancesRef(new DynamicInstances(*table))
                          : DynamicInstancesRef();
}
