/*
 * Carries a symbolic state across one transition in place and hands it to the next stage. `put`
 * applies the guards, then `computeSuccessor` moves the locations, runs the updates and sets the
 * loop mark. The blocking variant tests an attached predicate before that; the transition filter
 * only compares and passes on. States come from a pool, and a stage that rejects one gives it back
 * with `recycle`.
 */
#include "exploration/successor_filter.h"

#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

void SuccessorFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::SPACEOPT) {
    reductionMode_ = *static_cast<const std::int32_t *>(value);
  } else if (key == verifier::RECORD_SOURCE) {
    recordSource_ = static_cast<SymbolicState *>(const_cast<void *>(value));
  }
}

bool SuccessorFilter::applyGuards(Successor *item) {
  SymbolicState *state = item->state;
  try {
    for (Edge *const *edge = item->transition.edges(); *edge != nullptr; ++edge) {
      if (!(*edge)->applyGuard(state)) {
        state->recycle();
        return false;
      }
    }
  } catch (...) {
    state->recycle();
    throw;
  }
  return true;
}

bool SuccessorFilter::put(Successor *item) {
  if (item == nullptr) {
    return true;
  }
  if (!applyGuards(item)) {
    return false;
  }
  return computeSuccessor(item);
}

bool SuccessorFilter::computeSuccessor(Successor *item) {
  SymbolicState *state = item->state;
  Edge *const *edges = item->transition.edges();
  try {
    // Recording comes after the guards but before the locations move, so the record holds the
    // source's own locations with the narrowed zone.
    if (recordSource_ != nullptr) {
      state->copyDiscreteTo(*recordSource_);
      recordSource_->getZone() = state->getZone();
    }
    for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
      state->setLocation(static_cast<std::uint32_t>((*edge)->getProcess()->getIndex()),
                         (*edge)->getTarget());
    }
    state->forgetUnknownDoubles();
    state->getSystem()->applyUpdates(state, edges);
    state->setLoopMark(retainFlag(*state, item->transition));
  } catch (const CannotEvaluateExpression &) {
    // The state is back in the pool before the listener is asked, which is why it gets only the
    // transition.
    state->recycle();
    if (updateFailures_ != nullptr && updateFailures_->updatesFailed(item->transition)) {
      return false;
    }
    throw;
  } catch (...) {
    state->recycle();
    throw;
  }
  // Kept outside the try block: the next stage now answers for the state, and recycling it here on
  // an exception could return it twice.
  return next->put(item);
}

std::int32_t SuccessorFilter::retainFlag(const SymbolicState &state, Transition transition) const {
  // Only states at a loop entry are needed to see every cycle again; the others may be dropped
  // after exploration when the mode allows it.
  const bool entersLoop = !state.avoidsLoopEntries(transition.edges());
  // In mode 1 a state gets 0 only when `isCommitted(-1)` holds and it enters no loop; mode 2 falls
  // to the default and looks at the loop entry alone.
  switch (reductionMode_) {
  case 0:
    return 1;
  case 1:
    return !state.isCommitted(-1) || entersLoop ? 1 : 0;
  case 3:
    return 0;
  default:
    return entersLoop ? 1 : 0;
  }
}

bool BlockingSuccessorFilter::put(Successor *item) {
  if (item == nullptr) {
    return true;
  }
  if (item->extra) {
    SymbolicState *state = item->state;
    std::int32_t left = 0;
    try {
      auto *predicate = dynamic_cast<Expression *>(item->extra.get());
      if (predicate == nullptr) {
        throw Bug("The extra object of a successor is not an expression");
      }
      left = predicate->evaluate(state);
    } catch (...) {
      state->recycle();
      throw;
    }
    if (left == 0) {
      state->recycle();
      return false;
    }
  }
  return SuccessorFilter::put(item);
}

bool FilterSuccessorByTransition::put(Successor *item) {
  if (item == nullptr) {
    return false;
  }
  Edge *const *edges = item->transition.edges();
  // A null edge array and an array whose first entry is null both count as the empty transition.
  const bool itemEmpty = edges == nullptr || edges[0] == nullptr;
  const bool match = transition_.isNull()
                         ? itemEmpty
                         : (!item->transition.isNull() && Transition::equals(transition_, edges));
  if (match) {
    return next->put(item);
  }
  item->state->recycle();
  return false;
}
