#include "checker/unboundedness_detector.h"

#include "checker/liveness_time.h"
#include "dbm/bound.h"
#include "model/symbolic_state.h"

namespace {

/// Whether some zone leaves every clock that is not stopped without an upper bound. A clock that
/// stands still keeps its bound while time passes for ever, and with every clock stopped time
/// passes for ever from any valuation. Slow path: models with stop-watches only.
bool unboundedWithStopped(const dbm::fed_t &fed, const std::uint32_t *stopped) {
  const std::uint32_t n = fed.dimension();
  for (const dbm::ZoneNode *p = fed.head(); p != nullptr; p = p->next) {
    const dbm::rawbound_t *m = p->zone.matrix();
    bool unbounded = true;
    for (std::uint32_t i = 1; i < n && unbounded; ++i) {
      const bool still = ((stopped[i >> 5] >> (i & 31)) & 1U) != 0;
      unbounded = still || m[std::size_t{i} * n] == dbm::RAW_UNBOUNDED;
    }
    if (unbounded) {
      return true;
    }
  }
  return false;
}

bool timeDiverges(SymbolicState &state) {
  const std::uint32_t *stopped = stoppedClocksIn(state);
  return stopped != nullptr ? unboundedWithStopped(state.getZone(), stopped)
                            : state.getZone().isUnboundedAbove();
}

} // namespace

bool UnboundednessDetector::put(Successor *item) {
  SymbolicState &state = *item->state;
  if (timeMayPass(state) && timeDiverges(state)) {
    std::pair<int, int> witness{state.getTraceIndex(), state.getTraceIndex()};
    next->put(&witness);
  }
  return true;
}
