#pragma once
#include <memory>

#include "exploration/pipeline.h"
#include "exploration/successor.h"

/// Tells each state that its zone is final before it is stored (`SymbolicState::canonize`, which
/// has nothing to do for the zones of this system) and passes the item on unchanged.
class CanonizeZoneFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// The next stage's answer; a null item is passed on as it is.
  bool put(Successor *item) override;
};

/// Turns a stream of successors into the stream of their states: the state object itself is
/// passed on, the transition and the extra object are not looked at. The liveness search builds
/// it directly (it is not in the registry).
class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState> {
public:
  /// The next stage's answer for the item's state; a null item (a group end) passes nothing on
  /// and answers true.
  bool put(Successor *item) override;
};

/// The successor-to-state stage of the liveness search, owned by the caller.
std::unique_ptr<SuccessorToSymbolicStateFilter> createSuccessorToSymbolicStateFilter();
