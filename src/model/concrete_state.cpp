/*
 * Keeps one double per clock beside the discrete state and answers clock constraints by testing
 * those doubles, so a test leaves the state as it was. Clock tests and writes check the clock
 * number before touching the values. Dynamic processes sit in spawn records that a state shares
 * with its copies; ending one swaps it out of the live prefix, and liveness is judged against that
 * prefix. The initial state is built in a fixed order that ends with the invariants, because they
 * depend on everything set before.
 */
#include "model/concrete_state.h"

#include <algorithm>
#include <ostream>

#include "dbm/bound.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/system_clock_accessor.h"

namespace {

// Sets every clock to 0 and derives the dynamic count as the remainder: with 6 places in total and
// 4 static clocks, 2 are dynamic.
void sizeValuation(ClockValuation &valuation, const System &system) {
  valuation.staticCount = system.getClockCount();
  valuation.dynamicCount = system.getValuationSize() - valuation.staticCount;
  valuation.values.assign(static_cast<std::size_t>(system.getValuationSize()), 0.0);
}

} // namespace

SpawnRecord &DynamicInstances::record(std::int32_t dynamicIndex) {
  // The sign is tested first, since a negative index cast to size_t would become a huge number.
  if (dynamicIndex < 0 || static_cast<std::size_t>(dynamicIndex) >= records_.size()) {
    throw Bug("No spawn record for this dynamic template");
  }
  return records_[static_cast<std::size_t>(dynamicIndex)];
}

const SpawnRecord *DynamicInstances::find(std::int32_t dynamicIndex) const {
  if (dynamicIndex < 0 || static_cast<std::size_t>(dynamicIndex) >= records_.size()) {
    return nullptr;
  }
  return &records_[static_cast<std::size_t>(dynamicIndex)];
}

ConcreteState::ConcreteState(System &system) : DiscreteState(system) {
  sizeValuation(valuation_, system);
}

ConcreteState::ConcreteState(const ConcreteState &source)
    : DiscreteState(source), instances_(source.instances_) {
  // The size comes from the system as it is now, which can differ from the source's. If the source
  // has 5 values and the system needs 7, five are copied and the last two stay 0; the minimum also
  // covers a longer source.
  sizeValuation(valuation_, *getSystem());
  std::copy_n(source.valuation_.values.begin(),
              std::min(source.valuation_.values.size(), valuation_.values.size()),
              valuation_.values.begin());
}

ConcreteState::~ConcreteState() = default;

void ConcreteState::throwClockOutOfRange() {
  throw Bug("ConcreteState: clock beyond the valuation");
}

bool ConcreteState::constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) {
  const double *v = valuation_.values.data();
  for (std::uint32_t k = 0; k < n; ++k) {
    const dbm::diffconstraint_t &constraint = constraints[k];
    checkClock(constraint.i);
    checkClock(constraint.j);
    // A raw bound holds c in the upper bits and weakness in bit 0: 7 means at most 3, 6 means
    // below 3, and -5 means at most -3, as the shift rounds down.
    if (!withinBound(v[constraint.i] - v[constraint.j], constraint.value >> 1,
                     (constraint.value & 1) == 0)) {
      return false;
    }
  }
  return true;
}

// Takes the bound as a plain double, not in raw form, and despite the name only tests the current
// difference.
bool ConcreteState::tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) {
  checkClock(i);
  checkClock(j);
  return withinBound(valuation_.values[i] - valuation_.values[j], bound, strict);
}

bool ConcreteState::satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const {
  checkClock(i);
  checkClock(j);
  return withinBound(valuation_.values[i] - valuation_.values[j], rawBound >> 1,
                     (rawBound & 1) == 0);
}

void ConcreteState::resetClock(std::uint32_t clock, std::int32_t value) {
  checkClock(clock);
  valuation_.values[clock] = value;
}

void ConcreteState::copyClock(std::uint32_t clock, std::uint32_t other) {
  checkClock(clock);
  // Both numbers are checked before the write, so a throw leaves the valuation unchanged.
  checkClock(other);
  valuation_.values[clock] = valuation_.values[other];
}

void ConcreteState::setClockValue(std::uint32_t clock, double value) {
  checkClock(clock);
  valuation_.values[clock] = value;
}

void ConcreteState::getClockValue(std::uint32_t clock, double &value) const {
  checkClock(clock);
  value = valuation_.values[clock];
}

void ConcreteState::print(std::ostream &out) {
  DiscreteState::print(out);
  const SystemClockAccessor names(*getSystem(), this);
  for (std::int32_t clock = 1; clock < valuation_.total(); ++clock) {
    if (clock > 1) {
      out << ' ';
    }
    out << names.getClockName(static_cast<std::uint32_t>(clock)) << '='
        << valuation_.values[static_cast<std::size_t>(clock)];
  }
  out << '\n';
}

void ConcreteState::copyToSymbolic(SymbolicState &target) const {
  target.copyLocationsAndVariables(*this);
  // A pooled target keeps the doubles of whatever it held last: guards and updates over doubles
  // must see this state's.
  target.getDoubleArray().assign(getDoubleArray());
  target.getZone().makeUnconstrained();
}

bool ConcreteState::canDelay(const std::uint8_t *mask) {
  const bool blocked =
      mask != nullptr ? isUrgentOrCommittedMasked(mask) != 0 : isUrgentOrCommitted(-1);
  if (blocked) {
    return false;
  }
  // Without urgent channels no urgent synchronisation can block the delay, so the search below is
  // skipped.
  if (urgentChannelCount() == 0) {
    return true;
  }
  return !hasUrgentSynchronisation(-1, mask);
}

bool ConcreteState::isLiveInstance(std::uint32_t slot) const {
  const System &system = *getSystem();
  const auto statics = static_cast<std::uint32_t>(system.getProcessCount());
  const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
  // The first test must precede the subtraction, which would wrap around for a static slot.
  if (slot < statics || slot - statics >= dynamics.size() || !instances_) {
    return false;
  }
  const Process *process = dynamics[slot - statics].get();
  const SpawnRecord *record = instances_->find(process->getDynamicTemplateIndex());
  const std::int32_t pos = process->getInstanceNumber();
  // The instance number alone is not proof: the process must also be the one stored at that
  // position of the live prefix.
  return record != nullptr && pos >= 0 && pos < record->live &&
         record->processes[static_cast<std::size_t>(pos)].get() == process;
}

void ConcreteState::exitProcess(std::uint32_t slot) {
  System &system = *getSystem();
  const auto statics = static_cast<std::uint32_t>(system.getProcessCount());
  const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
  if (slot < statics || slot - statics >= dynamics.size() || !instances_) {
    throw Bug("exit: the slot holds no dynamic process");
  }
  // Exiting twice would move another instance out of the live part.
  if (!isLiveInstance(slot)) {
    throw Bug("exit: the process is not a live instance");
  }
  Process *process = dynamics[slot - statics].get();
  SpawnRecord &record = instances_->record(process->getDynamicTemplateIndex());
  const std::int32_t pos = process->getInstanceNumber();
  setLocation(slot, nullptr);
  // The liveness check above guarantees at least one live process, so this index cannot underflow.
  const auto last = static_cast<std::size_t>(record.live - 1);
  const auto at = static_cast<std::size_t>(pos);
  // With live processes A, B, C and A exiting, the order becomes C, B, A and C gets number 0. The
  // slot list follows the same move, so both stay parallel. If the last one exits, the swap
  // changes nothing.
  std::swap(record.processes[at], record.processes[last]);
  record.processes[at]->setInstanceNumber(pos);
  record.slots[at] = record.slots[last];
  record.slots.pop_back();
  --record.live;
}

std::unique_ptr<ConcreteState> System::getInitialConcreteState() {
  auto state = std::make_unique<ConcreteState>(*this);
  ValueArray<std::int32_t> &ints = state->getVariableArray();
  // Cells that no initial value below writes start at 0.
  std::fill_n(ints.data(), ints.fixedCount(), 0);
  ValueArray<std::int32_t> &metas = state->getMetaArray();
  std::fill_n(metas.data(), metas.fixedCount(), 0);
  for (const std::int32_t number : stateVariables_) {
    Variable *variable = getVariable(number);
    variable->setValue(state.get(), variable->getInitialValue());
  }
  assignInitialDoubles(state.get());
  for (const std::int32_t number : clocks_) {
    // Entries that are not a ClockVariable are skipped and keep the 0 from construction.
    if (auto *clock = dynamic_cast<ClockVariable *>(getVariable(number))) {
      clock->setDouble(state.get(), clock->getInitialDouble());
    }
  }
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    state->setLocation(static_cast<std::uint32_t>(i), processes_[i]->getInitialLocation());
  }
  // Runs last because invariants depend on the locations, variables and clocks set above.
  if (!checkInvariants(state.get(), nullptr)) {
    throw InitialStateUndefinedException();
  }
  return state;
}
