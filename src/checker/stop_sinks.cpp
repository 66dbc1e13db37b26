/*
 * Receives the goals of a search and steers the target stage through properties, either stopping
 * it or lowering its cost bound. Each goal state handed in is kept or recycled.
 */
#include "checker/stop_sinks.h"

#include "exploration/property_keys.h"
#include "model/symbolic_state.h"

StopSink::StopSink(pipeline::Connectable *target, StateCostFunction costFunction)
    : target_(target), costFunction_(costFunction) {}

StopSink::~StopSink() { dropState(); }

void StopSink::dropState() {
  if (state_ != nullptr) {
    state_->recycle();
    state_ = nullptr;
  }
}

bool StopSink::put(Successor *item) {
  if (item == nullptr) {
    dropState();
    return false;
  }
  dropState();
  // Stored before the cost is computed, so that a throwing cost function leaves the state with an
  // owner.
  state_ = item->state;
  if (costFunction_ != nullptr) {
    cost_ = costFunction_(state_);
  }
  const bool stop = true;
  target_->setProperty(verifier::STOP, &stop);
  target_->setProperty(verifier::REACHEDSTATE, state_);
  return true;
}

MinCostSink::MinCostSink(pipeline::Connectable *target, StateCostFunction costFunction)
    : StopSink(target, costFunction) {
  // The base leaves 0, against which a goal of cost 0 would lose the strict comparison in `put`.
  cost_ = kNoCost;
  target_->setProperty(verifier::MINCOST, &cost_);
}

bool MinCostSink::put(Successor *item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState *state = item->state;
  std::int32_t c = 0;
  try {
    c = costFunction_ != nullptr ? costFunction_(state) : 0;
  } catch (...) {
    // Not yet in `state_`, so the destructor would not give it back.
    state->recycle();
    throw;
  }
  // Ties keep the earlier goal: of costs 7, 5, 5 the second is kept and the third recycled.
  if (c < cost_) {
    cost_ = c;
    target_->setProperty(verifier::MINCOST, &cost_);
    dropState();
    state_ = state;
  } else {
    state->recycle();
  }
  return true;
}

bool TraceStopSink::put(std::pair<int, int> *item) {
  if (item == nullptr) {
    return true;
  }
  first = item->first;
  second = item->second;
  found = true;
  const bool stop = true;
  target_->setProperty(verifier::STOP, &stop);
  return true;
}
