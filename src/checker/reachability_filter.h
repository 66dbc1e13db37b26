#pragma once
// The symbolic reachability search: one compound stage that assembles its chain from the stage
// registry, searches from the initial state until a stop sink stops it or the passed/waiting
// list runs dry, checks again the states a kept list stored in an earlier run, and, behind an
// over-approximating list, replays the trace of a goal before it lets the goal end the search.
// For sup and inf queries `ReachabilitySup` or `ReachabilityInf` stands where the query stage
// would, keeping the running extremes of the listed expressions.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "exploration/compound_filter.h"
#include "exploration/observable_filter.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "exploration/trace_source.h"
#include "model/expression.h"
#include "model/system.h"

class AbstractJob;
class FilterConfiguration;
class PassedWaitingList;
class SortingFilter;
class SymbolicState;
class SymbolicStateReference;

/// One entry of the bound array of a sup or inf query, one per listed expression. The model
/// checker owns the array, fills it before the run and reads it after. For a clock expression
/// the values are raw bounds: upper bounds for sup, which order as the bounds do, and lower
/// bounds for inf (see `clockInfimum`).
struct BoundEntry {
  /// sup: the largest value seen so far (starts at the smallest possible); inf: the smallest
  /// possible value.
  std::int32_t low;
  /// sup: the largest possible value; inf: the smallest value seen so far (starts at the
  /// largest possible).
  std::int32_t high;
  /// Some state satisfying the condition updated the entry.
  bool found;
  /// The values are a clock's infima as raw lower bounds (2c + 1 for x >= c, 2c for x > c). Of
  /// the two bounds of one constant the weak one is the smaller infimum (c itself is reached),
  /// against the integer order of the two raw values, so the inf stage compares them by infimum.
  bool clockInfimum = false;
};

/// Replays `trace` from `initial` exactly and reports whether it reaches a state satisfying
/// `goal` (true: the goal is real). When it does not, `stuck` receives the exact states of the
/// step at which the trace cannot be followed, `stuckSteps` the number of transitions of the
/// trace that lead to them, and `relaxedEnds` the ends of the replay that goes on from their
/// discrete parts with unconstrained clocks. The states in both lists belong to the caller;
/// `initial` stays the caller's.
using TraceReplay = bool (*)(FilterConfiguration &registry, SymbolicState *initial, Trace &trace,
                             Expression *goal, std::vector<SymbolicState *> &stuck,
                             std::int32_t &stuckSteps, std::vector<SymbolicState *> &relaxedEnds);

/// Keeps the largest value of each listed expression over the states that satisfy the
/// condition (the job's expression 0; entry i of the bound array belongs to expression i + 1).
/// A state passes on only when there is no list, or every entry has reached its largest
/// possible value, so that the search runs on until nothing can grow any more.
class ReachabilitySup : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:SUP_FEEDBACK" (the bound array; null: only the condition counts) and
  /// "verifier:JOB"; nothing is forwarded.
  void setProperty(const char *key, const void *value) override;
  /// Answers the next stage's answer for a state that passes; otherwise the state goes back to
  /// the pool and the answer is false. An evaluation error gives the state back before it
  /// propagates. A null item is passed on.
  bool put(Successor *item) override;

protected:
  /// The shared frame: the condition, then `update` for each entry, then the pass decision.
  bool putWith(Successor *item, bool (*update)(BoundEntry &entry, std::int32_t value));

  BoundEntry *feedback_ = nullptr;
  AbstractJob *job_ = nullptr;
};

/// The same for the smallest values: the search ends early only when every entry has reached
/// its smallest possible value.
class ReachabilityInf : public ReachabilitySup {
public:
  bool put(Successor *item) override;
};

/// The reachability search. Created by the registry (its "reachability-filter"), kept by the
/// model checker between runs: the settings arrive with `setProperty`, then `connect` (the stop
/// sink), `prepare`, one `put` with the initial successor, which runs the whole search, and
/// `finish`.
class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor> {
public:
  /// Fetches its member stages from `registry` (kept by reference for the trace replay); nothing
  /// is wired until `prepare`. `Bug` when a stage has the wrong interface for its name.
  explicit ReachabilityFilter(FilterConfiguration &registry);
  ~ReachabilityFilter() override;

  /// Handles the keys the search reads (stop, goal, reached state, system, trace store, silent,
  /// target order, job, polyhedra, trace check, the cost bound and the cost of a goal; with
  /// KARVEL_DUMP_STATE set, the reached state and every new cost bound are written to standard
  /// error), then forwards every key to all members; a cost bound that comes while a state is
  /// expanded reaches them once that state is expanded whole. The trace check's value is null
  /// or, for one run, a flag that the run sets when it cannot decide (see `put`).
  void setProperty(const char *key, const void *value) override;
  /// Decides the job's reachability flag, wires the main chain and the reuse chain, prepares
  /// the members. `Bug` when the output is not connected, or the transition stage, the list or
  /// the expansion stage is missing.
  void prepare() override;
  /// Runs the search from the item's state (taken over). Answers true. A search whose states
  /// carry a measure (the depth, for a shortest trace) over a list of exact zones compares zones
  /// alone, as without a measure, so that it meets the states, goals and errors of the same check
  /// without a trace; behind a cost sink it also stops as that one does, once the state in which
  /// it met a goal is expanded whole. Unless the list handed its states out by measure, a second
  /// search comparing measures, bounded by that goal, then looks for a cheaper one; an error of
  /// the model that it meets, or exhausted memory, ends it and leaves the answer and the goal as
  /// they were. Behind an
  /// over-approximating list with the trace check on, every goal waits until its trace, replayed
  /// exactly from the item's state, shows it real; only then does it reach the stop sink (with a
  /// cost sink, only a goal cheaper than the one kept is replayed). A goal that is not real
  /// refines the list and the search goes on, as long as each such goal brings the refinement a
  /// discrete part it has not touched yet: one that brings none shows the hulls that hide it
  /// beyond refining, and a goal search gives up the hulls there. A goal search that dropped a
  /// goal and confirmed none runs once more from the item's state over an emptied list that
  /// stores every discrete part exactly: refinement may have left reachable goals covered by a
  /// hull that is never looked at again, and "not found" must be sure. Should that search too
  /// meet a goal that it can neither confirm nor, finding none real, rule out, the run's flag is
  /// set: the answer is the over-approximation's.
  bool put(Successor *item) override;
  /// Finishes the members and lets go of the cost bound of the run's sink.
  void finish() override;

  /// The replay the trace check runs; the default is the path reconstruction. Null switches the
  /// check off (a goal then stands as found).
  void setTraceReplay(TraceReplay replay) { replay_ = replay; }

  /// States taken from the waiting list in the last run (64 bits: a long run does not wrap).
  std::uint64_t exploredStates() const { return explored_; }
  /// The entry of the main chain that `prepare` chose.
  pipeline::Sink<SymbolicState> *head() const { return head_; }
  /// The member stages, for inspection.
  pipeline::Filter<SymbolicState, Successor> *transitionStage() const { return transition_; }
  pipeline::Filter<SymbolicState, SymbolicState> *progressStage() const { return progress_; }
  pipeline::ObservableFilter<SymbolicState> *observableStage() const { return observable_; }
  PassedWaitingList *list() const { return list_; }

private:
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  using StateStage = pipeline::Filter<SymbolicState, Successor>;

  /// Writes the reached state to standard error.
  void dumpState(SymbolicState *state) const;
  /// Replays the goal's trace from the start state; true when it reaches the goal exactly.
  /// Otherwise sets `dropped_` and, unless the refinement has stalled, refines the list where
  /// the trace leaves the exact zones.
  bool confirm(SymbolicState *goal);
  /// Refines the list for a goal that did not replay: the goal's part and those of the relaxed
  /// ends are marked exact, the stuck states stored exactly. True when one of those parts was
  /// not touched before in this search (always true in the exact search).
  bool refineAlong(SymbolicState *goal, const std::vector<SymbolicState *> &stuck,
                   const std::vector<SymbolicState *> &relaxedEnds);
  /// Records the state's discrete part among those the refinement touched; true when it was
  /// not there yet.
  bool noteRefined(const SymbolicState *state);
  /// Whether the search over hulls has given up: the refinement stalled in a goal search.
  bool hullsGivenUp() const { return stalled_ && !isSup_ && !isInf_ && !storeExactly_; }
  /// Whether the cost sink of the run would keep the goal (always without a cost bound).
  bool couldImprove(const SymbolicState *goal) const;
  /// Hands the goals held at the gate to the stop sink once confirmed, in the order they came
  /// (the cheapest first behind a cost sink); the others go back to the pool.
  void settleGoals();
  /// Takes waiting states from the list and expands them until a goal stands or none is left.
  void exploreWaiting();
  /// Whether the search stops here: at the first goal, in the search over zones alone.
  bool stopsAtGoal() const;
  /// The second search of a measured one: over an emptied list that compares measures, from the
  /// start state again, for a goal cheaper than the one the cost sink holds.
  void searchCheaper();
  /// Records the trace-store entry of the goal the stop sink holds in the job, as the answer a
  /// check that runs out of memory from now on falls back on; nothing when it holds none.
  void noteKeptGoal();
  /// Gives back what a search holds: the goals at the gate and the start state.
  void endSearch();
  /// The new pooled state that `reference` refers to, released with the flag its mark gives
  /// (`useMark`) or false.
  SymbolicState *unpack(SymbolicStateReference &reference, bool useMark);

  FilterConfiguration &registry_;
  PassedWaitingList *list_ = nullptr;
  SystemRef system_;
  bool silent_ = true;
  bool isSup_ = false;
  bool isInf_ = false;
  pipeline::Sink<SymbolicState> *head_ = nullptr;
  /// The stage the initial state enters: the first of delay, canonise, symmetry, extrapolation
  /// and the list that exists.
  pipeline::Sink<Successor> *entry_ = nullptr;
  bool stop_ = false;
  pipeline::Filter<SymbolicState, SymbolicState> *progress_ = nullptr;
  SuccessorStage *successor_ = nullptr;
  SuccessorStage *traceStage_ = nullptr;
  SuccessorStage *delay_ = nullptr;
  SuccessorStage *query_ = nullptr;
  SuccessorStage *extrapolation_ = nullptr;
  SuccessorStage *copy_ = nullptr;
  SuccessorStage *canonize_ = nullptr;
  ReachabilitySup *sup_ = nullptr;
  ReachabilityInf *inf_ = nullptr;
  SuccessorStage *polyhedra_ = nullptr;
  StateStage *expansion_ = nullptr;
  StateStage *transition_ = nullptr;
  pipeline::ObservableFilter<SymbolicState> *observable_ = nullptr;
  SuccessorStage *symmetry_ = nullptr;
  SuccessorStage *distance_ = nullptr;
  bool hasTraceStore_ = false;
  bool targetOrder_ = false;
  bool usePolyhedra_ = false;
  AbstractJob *job_ = nullptr;
  SortingFilter *sorting_ = nullptr;
  bool checkTrace_ = false;
  /// A goal of this run was dropped by the trace check.
  bool dropped_ = false;
  /// A goal of this run was confirmed and handed to the stop sink.
  bool confirmed_ = false;
  /// A goal dropped over hulls touched no discrete part that the refinement had not touched
  /// before: refining goes round in circles, and the hulls refine no further.
  bool stalled_ = false;
  /// The exact search dropped a goal: its "not found" would not be sure.
  bool undecided_ = false;
  /// The run's flag for a search that cannot decide (from the trace check key; may be null).
  bool *undecidedFlag_ = nullptr;
  /// Copies of the discrete parts the refinement touched in this search (owned), by
  /// `hashDiscrete`; walked only to free them, so their order shows nowhere.
  std::unordered_multimap<std::uint32_t, SymbolicState *> refinedParts_;
  std::vector<std::int32_t> hashScratch_;
  /// Behind the output while `checkTrace_`: holds the goals in `heldGoals_` (owned).
  SuccessorStage *gate_ = nullptr;
  std::vector<SymbolicState *> heldGoals_;
  /// A copy of the state the running search started from, while `checkTrace_` or
  /// `firstGoalStops_`.
  SymbolicState *start_ = nullptr;
  /// The best cost the run's cost sink holds ("verifier:MINCOST"; null without a cost sink)
  /// and the cost it gives a goal ("verifier:INFCOST").
  const std::int32_t *costBound_ = nullptr;
  std::int32_t (*goalCost_)(const SymbolicState *) = nullptr;
  /// A state is being expanded; a cost bound that came meanwhile waits for the members.
  bool expanding_ = false;
  bool boundHeld_ = false;
  /// The list keeps every discrete part exactly.
  bool storeExactly_ = false;
  /// The running search compares zones alone though its states carry a measure, and stops at
  /// its first goal.
  bool zonesOnly_ = false;
  bool firstGoalStops_ = false;
  TraceSource *store_ = nullptr;
  ExpressionRef goal_;
  TraceReplay replay_;
  std::uint64_t explored_ = 0;
};

/// The registry's factory of "reachability-filter".
std::unique_ptr<pipeline::Connectable> createReachabilityFilter(FilterConfiguration &registry,
                                                                const char *name);
