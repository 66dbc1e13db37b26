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
    : system_(system), entries_(static_cast<std::size_t>(system.getValuationSize()), -1) {
  // A clock's number is where the zone and the valuation hold it; the dynamic clocks come behind
  // the place kept for "#time", so their numbers are not their positions in the lists.
  const std::size_t positions = system.getClocks().size() + system.getDynamicClocks().size();
  for (std::size_t i = 0; i < positions; ++i) {
    const std::int32_t number = clockVariableNumber(system, static_cast<std::int32_t>(i));
    const Variable *clock = system.getVariable(number);
    const std::int32_t value = clock != nullptr ? clock->getValue(state) : -1;
    if (value >= 0 && static_cast<std::size_t>(value) < entries_.size()) {
      entries_[static_cast<std::size_t>(value)] = number;
    }
  }
}

std::string SystemClockAccessor::getClockName(std::uint32_t clock) const {
  if (clock < entries_.size() && entries_[clock] >= 0) {
    if (const Variable *variable = system_.getVariable(entries_[clock])) {
      return variable->getName();
    }
  }
  return "#absent" + std::to_string(clock);
}
