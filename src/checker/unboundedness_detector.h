#pragma once
#include <utility>

#include "exploration/pipeline.h"
#include "exploration/successor.h"

/// Reports a state in which time can pass for ever: time may pass there and some zone of its
/// federation has no upper bound on any clock that is not stopped there. Such a state ends a
/// witness run of the liveness search.
class UnboundednessDetector : public pipeline::AbstractFilter<Successor, std::pair<int, int>> {
public:
  /// Reports (trace index, trace index) of such a state to the connected sink; always answers
  /// true and leaves the state to its owner. Allocates nothing.
  bool put(Successor *item) override;
};
