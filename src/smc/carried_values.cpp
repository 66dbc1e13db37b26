/*
 * Bridges the gap between full simulator states and carried ones, which know a clock only as
 * running or stopped and hold no doubles. Nothing is kept between calls: `readBackDoubles`
 * overwrites values in the state it is given, `unwritableRate` returns a message instead of
 * throwing, and `ownClocks` looks at a process alone.
 */
#include "smc/carried_values.h"

#include <cstdio>

#include "model/concrete_state.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"
#include "vexa/records.h"

namespace concrete {

void readBackDoubles(System &system, ConcreteState &state) {
  system.assignInitialDoubles(&state);
  const DynamicInstances *instances = state.getDynamicInstances();
  if (instances == nullptr)
    return;
  for (const VEXA::template_t *templ : system.getDynamicTemplateList()) {
    const SpawnRecord *record = instances->find(templ->dynamicIndex);
    // Only the first `live` processes of a record take part: with five processes and `live` at 2,
    // entries 0 and 1 are reset. Without a record the loop does not start.
    for (std::int32_t r = 0; record != nullptr && r < record->live; ++r)
      for (Variable *variable : record->processes[static_cast<std::size_t>(r)]->getDoubles())
        if (auto *fp = dynamic_cast<FPVariable *>(variable))
          fp->setDouble(&state, fp->getInitialDouble());
  }
}

std::string unwritableRate(System &system, PublicState &state) {
  for (std::int32_t p = 0; p < system.getProcessCount(); ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location == nullptr)
      continue;
    for (const ClockRate &record : location->getRates()) {
      const std::int32_t clock = record.clock->evaluate(&state);
      const Variable *variable = system.getClockVariable(static_cast<std::uint32_t>(clock));
      if (variable == nullptr || variable->isHybrid())
        continue;
      // A rate is double code: its value is the double result the evaluation leaves.
      record.rate->evaluate(&state);
      const double rate = state.doubleResult;
      // Exact comparison, so 0.5 or 2 is reported; the first such clock ends the search.
      if (rate == 0.0 || rate == 1.0)
        continue;
      // Long names cut the message at 511 characters instead of overrunning the buffer.
      char text[512];
      std::snprintf(text, sizeof text,
                    "The clock %s runs at rate %g in %s.%s: a concrete state holds a clock as "
                    "running or stopped only",
                    variable->getName().c_str(), rate,
                    system.getProcesses()[static_cast<std::size_t>(p)]->getName().c_str(),
                    location->getName().c_str());
      return text;
    }
  }
  return {};
}

std::vector<std::int32_t> ownClocks(Process &process) {
  std::vector<std::int32_t> numbers;
  for (const Variable *clock : process.getClocks())
    if (const auto *c = dynamic_cast<const ClockVariable *>(clock))
      numbers.push_back(c->getClockNumber());
  return numbers;
}

} // namespace concrete
