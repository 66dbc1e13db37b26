/*
 * Filters successors by the query. Each state is given up exactly once: recycled here after a zero
 * result or an exception, otherwise handed on with its item.
 */
#include "exploration/query_filter.h"

#include "exploration/property_keys.h"
#include "model/symbolic_state.h"

void QueryFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::EXPRESSION) {
    query_ = ExpressionRef(static_cast<Expression *>(const_cast<void *>(value)));
  }
}

bool QueryFilter::put(Successor *item) {
  if (item == nullptr || !query_) {
    return next->put(item);
  }
  SymbolicState *state = item->state;
  std::int32_t holds = 0;
  try {
    holds = query_->evaluate(state);
  } catch (...) {
    state->recycle();
    throw;
  }
  // Any non-zero result counts as true.
  if (holds == 0) {
    state->recycle();
    return false;
  }
  return next->put(item);
}
