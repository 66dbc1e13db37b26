#pragma once
// Path reconstruction: a trace says which transition was taken at each step, not which symbolic
// states were passed. Replaying it from a start state through exact stages (successor, then
// delay, with no extrapolation or other abstraction) rebuilds those states as a chain of `Path`
// elements that can be printed as a diagnostic trace.

#include <list>

#include "base/object.h"
#include "exploration/trace_source.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/transition.h"

class FilterConfiguration;
class SymbolicState;
class System;

class Path;
/// A path is held by a counted reference to its last element.
using PathRef = base::ObjectRef<Path>;
/// A list of path ends; an element may hold no path (a marker while a replay runs).
using PathList = std::list<PathRef>;

/// One element of a rebuilt path: the state reached and the transition that led to it. Every
/// element that reconstruction builds holds a state of exactly one zone; the first element has
/// no `previous` and the empty transition.
class Path : public base::Object {
public:
  /// Takes over `state` (from its system's pool).
  Path(PathRef previous, Transition transition, SymbolicState *state);
  /// Gives the state back to its pool, then lets go of the elements before it that nobody else
  /// holds, one at a time, so that a long chain does not unwind recursively.
  ~Path() override;

  /// Sets `next` along the chain that ends in `last` (null for `last` itself) and returns the
  /// first element. Cost: one walk of the chain.
  static Path *linkForward(Path *last);

  /// The element before this one; empty for the first element.
  PathRef previous;
  /// The element after this one; null until `linkForward` sets it. Not counted.
  Path *next = nullptr;
  /// The transition by which `state` was reached; the empty transition for the first element.
  Transition transition;
  /// Owned by the element.
  SymbolicState *state;
};

/// A trace that no path of the model follows from the start state. Correct exact searches never
/// store one; whoever prints a trace reports it to the user rather than ending.
class TraceNotReplayable : public Bug {
public:
  using Bug::Bug;
};

/// Replays `trace` from `start` into `ends`, which it empties first. On return `ends` holds the
/// last elements of every rebuilt path that survived pruning by inclusion, in list order.
/// Stages come from `registry` ("delay-filter", "successor-filter", and with channel priorities or
/// clock-guarded broadcast receivers also "copy-filter" and "transition-filter"), are built for
/// this call and deleted before it returns. `start` is copied, never changed.
///
/// Without result lists (`stuckPaths` null), a step that no path can take raises
/// `TraceNotReplayable` "Cannot generate the trace". With them (both given), nothing is raised:
/// `stuckPaths` holds the exact paths expanded at the last step tried, and when that step failed
/// `ends` is empty and `relaxedEnds` holds the ends reached by following the rest of the trace from
/// the discrete parts of the stuck paths with unconstrained clocks (empty when even that fails).
void replayTrace(FilterConfiguration &registry, const SymbolicState &start, Trace &trace,
                 PathList &ends, PathList *stuckPaths = nullptr, PathList *relaxedEnds = nullptr);

/// Replays the trace (`replayTrace`) and chooses one end: without a goal the first end, with a
/// goal the first end whose state satisfies it (evaluated on a copy). Empty when no end was
/// rebuilt or none satisfies the goal. Bug when `trace` is null or only one result list is given.
PathRef reconstructPath(FilterConfiguration &registry, const SymbolicState &start,
                        const TraceRef &trace, const ExpressionRef &goal,
                        PathList *stuckPaths = nullptr, PathList *relaxedEnds = nullptr);

/// The path of a finished check for the result writer: `reconstructPath` without result lists,
/// over a registry configured for a run of `system`. For a trace of n transitions the chain has
/// n + 1 elements. `TraceNotReplayable` when no path follows the trace; Bug when `start` is not a
/// state of `system`.
PathRef generatePath(FilterConfiguration &registry, const System &system,
                     const SymbolicState &start, const TraceRef &trace, const ExpressionRef &goal);
