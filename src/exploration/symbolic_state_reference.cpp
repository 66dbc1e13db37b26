/*
 * Unpacks a stored state into a fresh pooled one, which the caller receives only if nothing
 * throws.
 */
#include "exploration/symbolic_state_reference.h"

#include "model/symbolic_state.h"
#include "model/system.h"

SymbolicState *takeReferencedState(System &system, SymbolicStateReference &reference, bool flag) {
  SymbolicState *state = system.newSymbolicState();
  try {
    reference.getState(state);
    reference.release(flag);
  } catch (...) {
    state->recycle();
    throw;
  }
  return state;
}
