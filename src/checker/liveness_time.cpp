#include "checker/liveness_time.h"

#include "model/polyhedral_remainder.h"
#include "model/symbolic_state.h"
#include "model/system.h"

bool timeMayPass(SymbolicState &state) {
  return !state.isUrgentOrCommitted(-1) && !state.hasUrgentSynchronisation(-1, nullptr);
}

void pastInState(SymbolicState &state, dbm::fed_t &fed) {
  System &system = *state.getSystem();
  if (system.hasStopWatches()) {
    std::uint32_t *stopped = system.stoppedClockBuffer();
    if (system.computeStoppedClocks(&state, stopped)) {
      fed.pastWithStopped(stopped);
      return;
    }
  }
  fed.past();
}

void removePastInState(SymbolicState &state, dbm::fed_t &from, dbm::fed_t fed,
                       PolyhedralRemainder &scratch) {
  System &system = *state.getSystem();
  if (system.hasStopWatches()) {
    std::uint32_t *stopped = system.stoppedClockBuffer();
    if (system.computeStoppedClocks(&state, stopped)) {
      if (fed.pastWithStoppedIfExact(stopped)) {
        from.subtract(fed);
        return;
      }
      scratch.reset(from);
      scratch.removePast(fed, stopped);
      from = scratch.widened(nullptr);
      return;
    }
  }
  fed.past();
  from.subtract(fed);
}
