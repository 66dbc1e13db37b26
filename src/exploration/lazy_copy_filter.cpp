#include "exploration/lazy_copy_filter.h"

#include "model/symbolic_state.h"

bool LazyCopyFilter::put(Successor *item) {
  if (!isEmpty(item->transition)) {
    if (!isEmpty(pending_)) {
      // Whatever the copy or the stages behind throw, nothing stays pending for another state.
      Successor copy;
      copy.transition = pending_;
      pending_ = Transition();
      copy.state = item->state->clone();
      next->put(&copy);
    }
    pending_ = item->transition;
    return true;
  }
  if (isEmpty(pending_)) {
    item->state->recycle();
    return true;
  }
  Successor last;
  last.state = item->state;
  last.transition = pending_;
  pending_ = Transition();
  next->put(&last);
  next->put(nullptr);
  return true;
}
