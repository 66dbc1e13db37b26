#pragma once
// The sinks at the end of a symbolic check. They decide when a search may stop and keep what the
// run reports: the goal state of a reachability search, the cheapest goal of an optimal-trace
// search, or the pair of trace indices of a liveness witness.

#include <cstdint>
#include <utility>

#include "exploration/pipeline.h"
#include "exploration/successor.h"

class SymbolicState;

/// The cost of a state for the optimal traces (smaller is better).
using StateCostFunction = std::int32_t (*)(const SymbolicState *state);

/// Keeps the goal state of a reachability search and stops it: every goal replaces the one kept
/// before, and "verifier:STOP" and then "verifier:REACHEDSTATE" (with the kept state) go to the
/// target. The kept state belongs to the sink: it goes back to its pool when it is replaced,
/// dropped by a null item, or when the sink dies.
class StopSink : public pipeline::Sink<Successor> {
public:
  /// `target` (borrowed) is the stage the sink stops; `costFunction` may be null.
  StopSink(pipeline::Connectable *target, StateCostFunction costFunction);
  ~StopSink() override;
  StopSink(const StopSink &) = delete;
  StopSink &operator=(const StopSink &) = delete;

  /// A null item gives the kept state back and answers false (the search's trace check found the
  /// goal spurious). Otherwise takes the item's state over, records its cost when a cost function
  /// is set, stops the target and answers true.
  bool put(Successor *item) override;

  /// The kept goal, owned by the sink; null when none.
  SymbolicState *state() const { return state_; }
  /// The cost of the kept goal (0 without a cost function).
  std::int32_t cost() const { return cost_; }

protected:
  /// Gives the kept state back to its pool.
  void dropState();

  SymbolicState *state_ = nullptr;
  std::int32_t cost_ = 0;
  pipeline::Connectable *target_;
  StateCostFunction costFunction_;
};

/// Keeps the cheapest goal and lets the search run to the end: the stages that store states read
/// the bound through the pointer that "verifier:MINCOST" carries (sent at construction and at
/// every better cost) and drop what cannot beat it.
class MinCostSink : public StopSink {
public:
  /// The bound starts at 1073741823 and is broadcast at once. Without a cost function every goal
  /// costs 0, so the first one is kept.
  MinCostSink(pipeline::Connectable *target, StateCostFunction costFunction);

  /// Keeps the item's state when it is cheaper than the kept one (the kept one goes back to the
  /// pool), else gives it back. A null item changes nothing: a search that never stops has no
  /// spurious goal to drop. Answers true.
  bool put(Successor *item) override;

  /// The value the bound starts at: no goal yet.
  static constexpr std::int32_t kNoCost = 1073741823;
};

/// Keeps the witness pair of trace indices of a liveness or leads-to check and stops the search.
class TraceStopSink : public pipeline::Sink<std::pair<int, int>> {
public:
  explicit TraceStopSink(pipeline::Connectable *target) : target_(target) {}

  /// Records the pair, sets `found` and sends "verifier:STOP" to the target. Answers true. A
  /// null item is ignored.
  bool put(std::pair<int, int> *item) override;

  int first = -1;
  int second = -1;
  bool found = false;

private:
  pipeline::Connectable *target_;
};
