/*
 * Decides whether time may pass in a state and steps federations back in time there; both backward
 * steps first ask which clocks stand still, null meaning that all of them run.
 */
#include "checker/liveness_time.h"

#include "model/polyhedral_remainder.h"
#include "model/symbolic_state.h"
#include "model/system.h"

bool timeMayPass(SymbolicState &state) {
  return !state.isUrgentOrCommitted(-1) && !state.hasUrgentSynchronisation(-1, nullptr);
}

std::uint32_t *stoppedClocksIn(SymbolicState &state) {
  System &system = *state.getSystem();
  if (!system.hasStopWatches()) {
    return nullptr;
  }
  std::uint32_t *stopped = system.stoppedClockBuffer();
  return system.computeStoppedClocks(&state, stopped) ? stopped : nullptr;
}

void pastInState(SymbolicState &state, dbm::fed_t &fed) {
  fed.pastWithStopped(stoppedClocksIn(state));
}

void removePastInState(SymbolicState &state, dbm::fed_t &from, dbm::fed_t fed,
                       PolyhedralRemainder &scratch) {
  const std::uint32_t *stopped = stoppedClocksIn(state);
  if (stopped == nullptr) {
    fed.past();
  } else if (!fed.pastWithStoppedIfExact(stopped)) {
    scratch.reset(from);
    scratch.removePast(fed, stopped);
    from = scratch.widened(nullptr);
    // `from` already holds the remainder, so the subtraction below, which needs the exact past in
    // `fed`, must not run.
    return;
  }
  from.subtract(fed);
}
