/*
 * Both stages narrow a state's zone in place, since evaluating p cuts the zone down to p, and a
 * result of 0 drops it. They test p before the delay and again after it, and apply the invariants
 * last, just before the next stage gets the item. A refusal, or an exception while p is evaluated,
 * gives the state back to its pool.
 */
#include "checker/liveness_delay_filters.h"

#include "checker/liveness_time.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

/// Gives the item's state back to its pool and refuses the item.
bool refuse(SymbolicState *state) {
  state->recycle();
  return false;
}

/// Constrains the state by its locations' invariants and passes it on, or refuses it.
bool passWithinInvariants(Successor *item, pipeline::Sink<Successor> *next) {
  SymbolicState *state = item->state;
  if (!state->getSystem()->checkInvariants(state, nullptr)) {
    return refuse(state);
  }
  return next->put(item);
}

} // namespace

void ConvexDelayFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::EXPRESSION) {
    predicate_ = ExpressionRef(static_cast<Expression *>(const_cast<void *>(value)));
  }
}

bool ConvexDelayFilter::put(Successor *item) {
  SymbolicState *state = item->state;
  try {
    if (!predicate_) {
      throw Bug("The liveness delay stage has no predicate");
    }
    if (predicate_->evaluate(state) == 0) {
      return refuse(state);
    }
    if (timeMayPass(*state)) {
      state->delay();
      if (predicate_->evaluate(state) == 0) {
        return refuse(state);
      }
    }
  } catch (...) {
    // No later stage has seen the state yet, so it is recycled here before rethrowing; the
    // hand-over stays outside the try, so a later stage's exception does not recycle it here.
    state->recycle();
    throw;
  }
  return passWithinInvariants(item, next);
}

void RestrictedDelayFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::EXPRESSION) {
    predicate_ = ExpressionRef(static_cast<Expression *>(const_cast<void *>(value)));
    negation_ = predicate_ ? predicate_->negate() : ExpressionRef();
  }
}

bool RestrictedDelayFilter::put(Successor *item) {
  SymbolicState *state = item->state;
  try {
    if (!predicate_) {
      throw Bug("The liveness delay stage has no predicate");
    }
    if (predicate_->evaluate(state) == 0) {
      return refuse(state);
    }
    if (timeMayPass(*state)) {
      state->delay();
      // A copy is needed because the loop loads each zone into the state, overwriting the delayed
      // federation.
      const dbm::fed_t delayed = state->getZone();
      dbm::fed_t kept(delayed.dimension());
      for (const dbm::ZoneNode *z = delayed.head(); z != nullptr; z = z->next) {
        state->getZone().assignZone(z->zone);
        if (predicate_->evaluate(state) == 0) {
          continue;
        }
        dbm::fed_t satisfying = state->getZone();
        // The first evaluation cut the zone down to p, so the whole zone is loaded again for the
        // negation.
        state->getZone().assignZone(z->zone);
        if (negation_->evaluate(state) != 0) {
          // What a violating valuation of this zone reaches by delay is not a run within p.
          dbm::fed_t reachedFromViolation = state->getZone();
          reachedFromViolation.future();
          // With p as x <= 2 or x >= 5 and a delayed zone x >= 0, the violation 2 < x < 5 reaches
          // every x > 2, which leaves 0 <= x <= 2.
          satisfying.subtract(reachedFromViolation);
        }
        kept.unionWith(satisfying);
      }
      if (kept.isEmpty()) {
        return refuse(state);
      }
      state->getZone() = kept;
    }
  } catch (...) {
    state->recycle();
    throw;
  }
  return passWithinInvariants(item, next);
}
