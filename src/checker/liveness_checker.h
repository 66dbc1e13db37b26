#pragma once
// The depth-first search behind "E[]" and "A<>" and the second half of leads-to: it looks for a
// run along which a predicate p holds at every moment and which never ends (a cycle of symbolic
// states), cannot be extended (a deadlocked state), or lets time pass for ever (an unbounded
// state). A witness leaves the checker as one pair of trace indices: the state where the final
// part of the run begins and the state that ends it (both the same for a deadlocked or
// unbounded state; -1 without a trace store).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "base/hash_table.h"
#include "base/object.h"
#include "dbm/federation.h"
#include "exploration/compound_filter.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/transition.h"

class ConvexDelayFilter;
class DeadlockDetector;
class Expression;
class Extrapolator;
class FilterConfiguration;
class PassedList;
class RestrictedDelayFilter;
class SuccessorToSymbolicStateFilter;
class SymbolicState;
class UnboundednessDetector;
class WaitingStack;
template <typename T> class JobProgressFilter;
namespace pipeline {
template <typename T> class While;
}

/// Counts of the search stack's work, for the figures of a run.
struct DFSStackFigures {
  std::uint64_t pushes = 0;          ///< entries pushed
  std::uint64_t hashMatches = 0;     ///< stacked entries met with the successor's hash
  std::uint64_t discreteMatches = 0; ///< of those, with the successor's discrete part
  std::uint64_t zoneComparisons = 0; ///< zone tests (intersection) run on those
  std::uint64_t cycleChecks = 0;     ///< cycle checks run (the zones intersected)
  std::uint64_t passes = 0;          ///< refinement steps, one per node pair, over all checks
  std::uint64_t cycles = 0;          ///< cycles reported
  std::size_t peakDepth = 0;         ///< most entries at once
};

/// The states of the current search path, newest on top, each owned by its entry, found by
/// discrete part through a hash table of location numbers and integer variables. A successor
/// whose discrete part and zone meet a stacked state's may close a cycle back to it; the cycle
/// check refines the zones around the cycle until they are stable (a witness) or one is empty.
/// Entries are kept for reuse, so a warm stack allocates nothing per push or pop.
class DFSStack : public pipeline::AbstractFilter<Successor, std::pair<int, int>> {
public:
  /// `passed` (not owned, may be null) receives the state of every popped entry.
  explicit DFSStack(PassedList *passed);
  ~DFSStack() override;

  /// The run's extrapolation (not owned, may be null), through which each refinement step is
  /// put so that the steps range over finitely many zones and the refinement ends.
  void setExtrapolator(Extrapolator *extrapolator) noexcept { extrapolator_ = extrapolator; }

  /// Reports (stacked entry's trace index, successor's trace index) to the connected sink when
  /// the successor closes a cycle back to a stacked entry; pushes the successor's state (taken
  /// over) in any case, so that its waiting transitions find it. Always answers true.
  bool put(Successor *item) override;

  /// Pops entries into the passed list until the top entry holds `state` (the same object).
  /// `Bug`, with the stack unchanged, when no entry holds it.
  void popUntil(const SymbolicState *state);
  /// Pops every entry into the passed list.
  void popAll();
  /// Gives every stacked state back to its pool without adding it to the passed list.
  void clear() noexcept;

  /// Whether entry E (holding `stacked`) and the successor close a real cycle: E's zone comes
  /// back into itself along the stack path above E and the successor's transition.
  bool closesCycle(const SymbolicState *stacked, const Successor &successor);

  std::size_t depth() const noexcept { return depth_; }
  bool empty() const noexcept { return top_ == nullptr; }
  SymbolicState *topState() const noexcept;
  const DFSStackFigures &figures() const noexcept { return figures_; }
  void resetFigures() noexcept { figures_ = DFSStackFigures{}; }

  /// The stack's hash of a state's discrete part: over the location numbers of the static
  /// processes, then the integer variables. Independent of where anything lies in memory.
  std::uint32_t hashOf(const SymbolicState &state);

private:
  struct Entry : base::HashTable::Node {
    SymbolicState *state = nullptr;
    Transition transition;
    base::ObjectRef<base::Object> extra;
    Entry *below = nullptr;
  };
  /// One state of a cycle under refinement; the references stay with the entries and the item.
  struct CycleNode {
    Transition transition;
    Expression *extra;
    SymbolicState *state;
    dbm::fed_t fed;
  };

  Entry *find(const SymbolicState *state, std::uint32_t hash) const noexcept;
  void push(Successor *item, std::uint32_t hash);
  /// Unlinks the top entry and hands back its state.
  SymbolicState *unlinkTop() noexcept;
  bool refine();
  /// Z := the valuations of `to`'s state from which `from`'s transition leads into `from`'s
  /// federation, letting time pass in `from`'s state first where it may.
  void stepBack(const CycleNode &from, SymbolicState *to, dbm::fed_t &z);

  base::HashTable table_;
  Entry *top_ = nullptr;
  Entry *free_ = nullptr;
  std::deque<Entry> storage_;
  std::size_t depth_ = 0;
  PassedList *passed_;
  Extrapolator *extrapolator_ = nullptr;
  std::vector<std::int32_t> locations_;
  std::vector<CycleNode> nodes_;
  DFSStackFigures figures_;
};

/// The liveness checker: one compound stage that receives the initial state in one `put`, runs
/// the whole depth-first search inside that call and reports each witness to its sink.
class LivenessChecker : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
public:
  /// Creates every member; the registry stages that are absent are left out of the chain.
  explicit LivenessChecker(FilterConfiguration &registry);
  ~LivenessChecker() override;

  /// Every key goes to the members first; then "verifier:STOP" (sets the stop flag),
  /// "verifier:EXPRESSION" (p: the convex delay when p is convex, else the restricted delay),
  /// "verifier:TRACESTORE" (a trace store is in use when non-null), "verifier:SILENT" (bool*).
  void setProperty(const char *key, const void *value) override;
  /// Chains and prepares the members. The sink must be connected first. `Bug` when silent and
  /// the registry gave no successor stage.
  void prepare() override;
  /// Searches from the initial item (its state owned by this call) until a witness stops the
  /// search or nothing is left; always answers true. The stacks are empty afterwards; the
  /// passed list keeps its states until `finish`. Exceptions propagate with both stacks emptied. A
  /// null item (the end of a batch) is answered true.
  bool put(Successor *item) override;
  /// Empties both stacks and clears the passed list (members are not finished).
  void finish() override;

  const DFSStack &searchStack() const noexcept { return *stack_; }
  DFSStack &searchStack() noexcept { return *stack_; }
  const DeadlockDetector &deadlockDetector() const noexcept { return *deadlock_; }

private:
  void emptyStacks() noexcept;

  PassedList *passed_ = nullptr;
  pipeline::Filter<Successor, Successor> *successor_ = nullptr;
  pipeline::Filter<Successor, Successor> *trace_ = nullptr;
  pipeline::Filter<Successor, Successor> *extrapolation_ = nullptr;
  pipeline::Filter<SymbolicState, Successor> *transition_ = nullptr;
  SuccessorToSymbolicStateFilter *adapter_ = nullptr;
  WaitingStack *waiting_ = nullptr;
  RestrictedDelayFilter *restricted_ = nullptr;
  ConvexDelayFilter *convex_ = nullptr;
  DFSStack *stack_ = nullptr;
  DeadlockDetector *deadlock_ = nullptr;
  UnboundednessDetector *unbounded_ = nullptr;
  std::unique_ptr<pipeline::While<Successor>> fanOut_;
  JobProgressFilter<Successor> *progress_ = nullptr;

  bool silent_ = false;
  bool stop_ = false;
  bool traceStore_ = false;
  pipeline::Filter<Successor, Successor> *delay_ = nullptr;
  pipeline::Sink<Successor> *head_ = nullptr;
};

/// A new liveness checker over the registry, owned by the caller.
std::unique_ptr<LivenessChecker> createLivenessChecker(FilterConfiguration &registry);
