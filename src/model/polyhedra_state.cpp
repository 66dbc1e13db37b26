/*
 * Adapts the clock operations of a discrete state to a polyhedron and builds the initial state of
 * a system in that form. Constraints, resets and copies go straight to the polyhedron, while a
 * delay first asks the system which clocks stand still in this state.
 */
#include "model/polyhedra_state.h"

#include "dbm/bound.h"
#include "model/exceptions.h"
#include "model/system.h"

PolyhedraState::PolyhedraState(System &system)
    : DiscreteState(system), polyhedron_(static_cast<std::uint32_t>(system.getClockCount())) {}

bool PolyhedraState::constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) {
  bool nonEmpty = true;
  for (std::uint32_t k = 0; k < n && nonEmpty; ++k) {
    nonEmpty = polyhedron_.meet(constraints[k].i, constraints[k].j, constraints[k].value);
  }
  return nonEmpty;
}

bool PolyhedraState::tightenDouble(std::uint32_t, std::uint32_t, double, bool) {
  throw Bug("PolyhedraState::tightenDouble may not be called.");
}

bool PolyhedraState::satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const {
  return polyhedron_.satisfies(i, j, rawBound);
}

void PolyhedraState::resetClock(std::uint32_t clock, std::int32_t value) {
  polyhedron_.assign(clock, value);
}

void PolyhedraState::copyClock(std::uint32_t clock, std::uint32_t other) {
  polyhedron_.assignClock(clock, other);
}

void PolyhedraState::setClockValue(std::uint32_t, double) {}

void PolyhedraState::getClockValue(std::uint32_t, double &) const {}

void PolyhedraState::delay() {
  System &system = *getSystem();
  std::uint32_t *stopped = system.stoppedClockBuffer();
  // A null mask means no clock is stopped, so the buffer is passed on only when the system reports
  // some; the polyhedron then advances every clock but clock 0.
  polyhedron_.delay(system.computeStoppedClocks(this, stopped) ? stopped : nullptr);
}

std::unique_ptr<PolyhedraState> System::getInitialPolyhedraState() {
  auto state = std::make_unique<PolyhedraState>(*this);
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    state->setLocation(static_cast<std::uint32_t>(i), processes_[i]->getInitialLocation());
  }
  for (const std::int32_t number : stateVariables_) {
    Variable *variable = getVariable(number);
    variable->setValue(state.get(), variable->getInitialValue());
  }
  // The constructor leaves the polyhedron empty, so it must become the single point with all
  // clocks 0 before the invariants are checked.
  state->getPolyhedron().setOrigin();
  if (!checkInvariants(state.get(), nullptr)) {
    throw InitialStateUndefinedException();
  }
  return state;
}
