/*
 * Lets time pass in a successor unless the selected processes forbid it, drops it when their
 * invariants fail, and hands the survivor to the next stage.
 */
#include "exploration/delay_filter.h"

#include "exploration/property_keys.h"
#include "model/symbolic_state.h"
#include "model/system.h"

void DelayFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::ACTIVEPROC) {
    activeProcesses_ = static_cast<const std::uint8_t *>(value);
  }
}

bool DelayFilter::put(Successor *item) {
  SymbolicState *state = item->state;
  bool holds = false;
  try {
    const bool frozen = state->isUrgentOrCommittedMasked(activeProcesses_) != 0 ||
                        state->hasUrgentSynchronisation(-1, activeProcesses_);
    if (!frozen) {
      state->delay();
    }
    holds = state->getSystem()->checkInvariants(state, activeProcesses_);
  } catch (...) {
    state->recycle();
    throw;
  }
  if (!holds) {
    state->recycle();
    return false;
  }
  // Kept outside the try block: the next stage now holds the state, and recycling here as well
  // would give it back twice.
  return next->put(item);
}
