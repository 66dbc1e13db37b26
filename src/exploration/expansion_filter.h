#pragma once
#include <cstdint>
#include <memory>

#include "exploration/compound_filter.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/system.h"

class FilterConfiguration;
class SymbolicState;

/// Feeds the states that a kept passed/waiting list stored in an earlier search into a new one.
/// Under a space reduction that search did not retain every state it explored; for each stored
/// state this stage regenerates the states behind it that were dropped, with a small search of
/// its own (transition, copy, successor, trace and delay stages and an inner passed/waiting
/// list, all from the registry), and emits them before the stored state itself, so that the new
/// query sees every state of the earlier exploration. Without a reduction it emits the stored
/// state alone.
///
/// The inner list shares the run's state store under colours of its own and takes its search
/// order from the registry's list factory.
class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
  /// Fetches, in this order, "transition-filter", "copy-filter", "successor-filter",
  /// "delay-filter", "tracestore-filter" and "passed-waiting-list" from `registry` and owns them.
  /// The copy, delay and trace stages may be absent; `Bug` naming the stage when the transition
  /// stage, the successor stage or the list is, or when a stage has another interface.
  explicit ExpansionFilter(FilterConfiguration &registry);

  /// Every key but "verifier:STATISTICS" (which the inner list must not register under) reaches
  /// the member stages; then "verifier:SYSTEM" is retained, "verifier:TRACESTORE" switches the
  /// trace stage in when it is not null, and "verifier:SPACEOPT" sets the reduction.
  void setProperty(const char *key, const void *value) override;
  /// Prepares the members and wires them: transition [-> copy] -> `continueExpansion` (an
  /// adapter owned by the last of these two, replacing the one of an earlier `prepare`) ->
  /// successor -> `passDropped` (an adapter owned by the successor stage) [-> trace] [-> delay]
  /// -> inner list -> this stage's next stage. `connect` must come first.
  void prepare() override;
  /// Takes over `state`. Under a reduction, explores a copy of it through the inner chain until
  /// the inner list is empty (the new states go on to the next stage as the list takes them in);
  /// then hands `state` on with the empty transition and answers the next stage's answer. An
  /// exception gives `state` back to the pool and empties the inner list first. Bug without a
  /// system under a reduction.
  bool put(SymbolicState *state) override;

  /// Lets a successor on to the successor stage unless the reduction certainly retained the
  /// state it leads to: under reduction 1 it may drop a state in which a location is committed
  /// and into which no process enters a loop entry, under 2 one into which none enters a loop
  /// entry, under 3 every state. Read on the target locations; for a transition of several
  /// edges (a broadcast may leave receivers out) only what holds for every choice of them
  /// stops it. The state itself is not changed before the successor stage applies the guards to
  /// it. A stopped successor's state goes back to the pool and the answer is false. A null item
  /// (the copy stage's end of a group) goes on to the successor stage, which emits a group of
  /// broadcasts only then. Without a copy stage the items come straight from the transition
  /// stage and share its state: a successor that goes on gets a copy of its own, and the state
  /// goes back to the pool at the end marker, which ends the group as a null item does.
  bool continueExpansion(Successor *item);
  /// Behind the successor stage: a successor goes on only when its retain flag is 0, that is
  /// when the reduction dropped it; a retained one is in the kept list itself, and its state goes
  /// back to the pool (false).
  bool passDropped(Successor *item);

  /// The reduction last received (0 until "verifier:SPACEOPT").
  std::int32_t spaceReduction() const { return spaceReduction_; }
  /// The inner list, for inspection.
  PassedWaitingList &innerList() { return *list_; }

private:
  using StateStage = pipeline::Filter<SymbolicState, Successor>;
  using SuccessorStage = pipeline::Filter<Successor, Successor>;

  /// Puts one state into the transition stage (which takes it over).
  void expand(SymbolicState *state);

  StateStage *transition_ = nullptr;
  SuccessorStage *copy_ = nullptr;
  SuccessorStage *successor_ = nullptr;
  SuccessorStage *delay_ = nullptr;
  SuccessorStage *trace_ = nullptr;
  PassedWaitingList *list_ = nullptr;
  /// The first stage behind the retain test.
  pipeline::Sink<Successor> *dropped_ = nullptr;
  SystemRef system_;
  std::int32_t spaceReduction_ = 0;
  bool traceWanted_ = false;
};

/// The registry factory of "expansion-filter": a new stage whose members come from `registry`.
std::unique_ptr<pipeline::Connectable> createExpansionFilter(FilterConfiguration &registry,
                                                             const char *name);
