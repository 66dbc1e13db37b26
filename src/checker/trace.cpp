/*
 * Chains two traces into one walk without copying their steps: a current reference moves from the
 * first to the second, then becomes empty.
 */
#include "checker/trace.h"

#include "model/exceptions.h"

Transition NullTrace::current() const { return Transition::fromIndex(0); }

ConcatTrace::ConcatTrace(TraceRef first, TraceRef second)
    : first_(std::move(first)), second_(std::move(second)), current_(first_) {
  if (!first_ || !second_ || first_->length() == 0 || second_->length() == 0) {
    throw Bug("ConcatTrace needs two non-empty traces");
  }
}

void ConcatTrace::rewind() {
  first_->rewind();
  second_->rewind();
  current_ = first_;
}

void ConcatTrace::next() {
  if (!current_) {
    return;
  }
  current_->next();
  if (current_->atEnd()) {
    // With lengths 2 and 1, the second call moves to `second_` and the third empties `current_`,
    // making further calls do nothing.
    current_ = current_ == first_ ? second_ : TraceRef();
  }
}

TraceRef concatTraces(TraceRef first, TraceRef second) {
  const bool firstHasValues = first && first->length() != 0;
  const bool secondHasValues = second && second->length() != 0;
  if (firstHasValues && secondHasValues) {
    return TraceRef(new ConcatTrace(std::move(first), std::move(second)));
  }
  // Avoids the constructor's `Bug` for empty parts; when neither has steps, `second` is returned,
  // possibly null.
  return firstHasValues ? first : second;
}
