#include "model/system_clock_accessor.h"

#include "model/system.h"

namespace {

std::int32_t clockVariableNumber(const System &system, std::int32_t position) {
  const auto index = static_cast<std::size_t>(position);
  if (index < system.getClocks().size()) {
    return system.getClocks()[index];
  }
  const std::size_t dynamic = index - system.getClocks().size();
  return dynamic < system.getDynamicClocks().size() ? system.getDynamicClocks()[dynamic] : -1;
}

} // namespace

SystemClockAccessor::SystemClockAccessor(const System &system, PublicState *state)
    : system_(system), entries_(system.getClocks().size() + system.getDynamicClocks().size(), -1) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Variable *clock =
        system.getVariable(clockVariableNumber(system, static_cast<std::int32_t>(i)));
    const std::int32_t value = clock != nullptr ? clock->getValue(state) : -1;
    if (value >= 0) {
      entries_[i] = value;
    }
  }
}

std::string SystemClockAccessor::getClockName(std::uint32_t clock) const {
  if (clock < entries_.size() && entries_[clock] >= 0) {
    const Variable *variable = system_.getVariable(clockVariableNumber(system_, entries_[clock]));
    if (variable != nullptr) {
      return variable->getName();
    }
  }
  return "#absent" + std::to_string(clock);
}
