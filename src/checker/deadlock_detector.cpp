/*
 * Finds the deadlocked part of a state's zone by elimination. The helper emits the enabled parts
 * of a delayed copy, its sink has subtract cut them from remaining_, and isDeadlocked then cuts
 * what time leads out. The helper needs its system before the first put, or it throws Bug. Tests
 * share remaining_, so they must not overlap.
 */
#include "checker/deadlock_detector.h"

#include <chrono>
#include <memory>

#include "checker/deadlock_expr.h"
#include "checker/liveness_time.h"
#include "exploration/function_to_sink_adapter.h"
#include "model/symbolic_state.h"
#include "model/system.h"

DeadlockDetector::DeadlockDetector(FilterConfiguration &registry) : remaining_(1) {
  auto subtractFrom = [this](dbm::fed_t *enabled) { return subtract(enabled); };
  auto *sink = members.add(
      std::make_unique<pipeline::FunctionToSinkAdapter<decltype(subtractFrom), dbm::fed_t>>(
          subtractFrom));
  helper_ = members.add(std::make_unique<DeadlockHelper>(registry, true));
  helper_->connect(sink);
}

DeadlockDetector::~DeadlockDetector() = default;

bool DeadlockDetector::put(Successor *item) {
  SymbolicState &state = *item->state;
  const auto start = std::chrono::steady_clock::now();
  const bool deadlocked = isDeadlocked(state);
  // A test that throws is counted in tested_ but adds no time here.
  nanoseconds_ +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  if (deadlocked) {
    std::pair<int, int> witness{state.getTraceIndex(), state.getTraceIndex()};
    next->put(&witness);
  }
  return true;
}

bool DeadlockDetector::subtract(dbm::fed_t *enabled) {
  remaining_.subtract(*enabled);
  return !remaining_.isEmpty();
}

bool DeadlockDetector::isDeadlocked(SymbolicState &state) {
  ++tested_;
  SymbolicState *delayed = state.clone();
  bool deadlocked = false;
  try {
    const bool delays = timeMayPass(*delayed);
    if (delays) {
      delayed->delay();
      // Only the constraint matters here: an empty result leaves nothing to subtract below.
      (void)state.getSystem()->checkInvariants(delayed, nullptr);
    }
    // Must be set before the helper runs, whose sink cuts from it during the call.
    remaining_ = state.getZone();
    helper_->put(delayed);
    if (!remaining_.isEmpty()) {
      // Valuations that time leads out of the state's zone are not stuck there.
      dbm::fed_t leaving = delayed->getZone();
      // Example without transitions: for zone x in [0, 3] and no invariant, (3, inf) leaves and
      // its past clears the rest; with invariant x <= 3 nothing leaves and [0, 3] stays
      // deadlocked.
      leaving.subtract(state.getZone());
      if (delays) {
        removePastInState(*delayed, remaining_, leaving, remainder_);
      } else {
        remaining_.subtract(leaving);
      }
      deadlocked = !remaining_.isEmpty();
    }
  } catch (...) {
    remaining_.setEmpty(1);
    delayed->recycle();
    throw;
  }
  remaining_.setEmpty(1);
  delayed->recycle();
  if (deadlocked) {
    ++found_;
  }
  return deadlocked;
}
