#include "checker/unboundedness_detector.h"

#include "checker/liveness_time.h"
#include "model/symbolic_state.h"

bool UnboundednessDetector::put(Successor *item) {
  SymbolicState &state = *item->state;
  if (timeMayPass(state) && state.getZone().isUnboundedAbove()) {
    std::pair<int, int> witness{state.getTraceIndex(), state.getTraceIndex()};
    next->put(&witness);
  }
  return true;
}
