/*
 * Two stateless forwarding stages; only the first lets null items through.
 */
#include "exploration/canonize_zone_filter.h"

#include "model/symbolic_state.h"

bool CanonizeZoneFilter::put(Successor *item) {
  if (item != nullptr) {
    // Comes before the hand-over, since a later stage may recycle the state.
    item->state->canonize();
  }
  return next->put(item);
}

bool SuccessorToSymbolicStateFilter::put(Successor *item) {
  if (item == nullptr) {
    return true;
  }
  return next->put(item->state);
}
