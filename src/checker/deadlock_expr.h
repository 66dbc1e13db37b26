#pragma once
// The deadlock predicate of the query language. On a symbolic state it is not a plain truth
// value: it holds on the part of the zone from which no action transition can ever be taken,
// neither now nor after any delay. Evaluating `DeadlockExpr` narrows the state's zone to that
// part; `NotDeadlockExpr` narrows it to the rest. Both work through a `DeadlockHelper`, a small
// chain of registry stages that lists the state's transitions and steps back from each successor.

#include <cstdint>
#include <vector>

#include "dbm/federation.h"
#include "exploration/compound_filter.h"
#include "exploration/function_to_sink_adapter.h"
#include "exploration/successor.h"
#include "model/expression.h"
#include "model/polyhedral_remainder.h"
#include "model/system.h"
#include "model/transition.h"

class FilterConfiguration;
class SymbolicState;

/// Emits, for a symbolic state, one federation per enabled transition: the valuations of the
/// state's discrete part from which that transition can be taken, after waiting when time may
/// pass there. Transitions whose guards read no clock come first, so that a consumer looking for
/// any enabled transition usually stops early. Stops emitting once its output refuses a
/// federation. Stages come from the registry ("transition-filter", "successor-filter",
/// "copy-filter"); a name the registry does not provide is left out of the chain.
///
/// In models with priorities or clock-guarded broadcast receivers the stages take a transition
/// from part of its guards' zone only (where nothing of higher priority is enabled, where its
/// set of receivers is the one that takes part), a part that may be a union of zones. There the
/// helper has the successor stage record each transition's source and steps back into that
/// part; elsewhere the guards and the extra predicate describe it in full.
///
/// Where time passes with some clocks standing still, the valuations from which a transition
/// can be reached by waiting are in general no union of zones. A helper built to `widen` (for
/// consumers that take the enabled parts away to find the deadlocked part) then takes the pasts
/// that are zones as zones, works out the deadlocked part of the others exactly over polyhedra
/// and widens it to zones: it emits one
/// federation, the state's zone minus that widened part, which may be smaller than the enabled
/// part but never leaves a deadlocked valuation out of what remains. Otherwise each past is
/// taken over zones, which is never smaller than the enabled part (what the union of the
/// enabled parts needs). A widening helper marks the model's run as one where clocks stood
/// still, so that a deadlock found there is not given as sure.
class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t> {
public:
  /// Builds and wires the member stages. The registry is only read during the call.
  explicit DeadlockHelper(FilterConfiguration &registry, bool widen = false);
  ~DeadlockHelper() override;

  /// Forwards to every member, then keeps "verifier:SYSTEM" (retained); for a model whose
  /// stages narrow transitions beyond their guards, hands the successor stage a state of the
  /// model's pool to record sources into.
  void setProperty(const char *key, const void *value) override;
  /// The state is borrowed and left unchanged (the stages work on copies). Answers false when the
  /// output refused a federation. An exception leaves the state the caller's. Allocates nothing
  /// once its transition lists and the state pool have grown.
  bool put(SymbolicState *state) override;

private:
  bool collectTransition(Successor *item);
  bool stepBack(Successor *item);
  /// Whether the state is one where time passes with some clock standing still and the
  /// deadlocked part is to be worked out over polyhedra; then `stopped_` holds those clocks.
  bool takesStoppedPast(SymbolicState *state);

  /// Gives the recorded source back to the pool of the model it came from.
  void dropRecordedSource();

  FilterConfiguration *registry_;
  SystemRef system_;
  /// Where the successor stage records the source of each transition; null when the guards
  /// and extra predicates describe the sources exactly.
  SymbolicState *recorded_ = nullptr;
  pipeline::Filter<Successor, Successor> *copy_ = nullptr;
  pipeline::Filter<SymbolicState, Successor> *transition_ = nullptr;
  SymbolicState *current_ = nullptr;
  /// The transitions of `current_` in the order they are tried: the clock-free ones (latest found
  /// first), then the others in the order found. Two lists keep their capacity between states.
  std::vector<Transition> clockFree_;
  std::vector<Transition> clocked_;
  bool stop_ = false;
  bool widen_;
  /// Set during a `put` whose deadlocked part is worked out in `remainder_`.
  bool stoppedPast_ = false;
  std::vector<std::uint32_t> stopped_;
  /// The pasts of the transitions that are zones, and whether `remainder_` took any other.
  dbm::fed_t exactPasts_;
  bool remainderStarted_ = false;
  PolyhedralRemainder remainder_;
};

/// The deadlock predicate: evaluation replaces the zone of a symbolic state by its deadlocked
/// part and answers whether that part is non-empty. Neither trivial nor convex. Built once per
/// compiled property (or command) and reused; not for two evaluations at once.
class DeadlockExpr : public Expression {
public:
  /// `registry` must outlive the expression and provide the stages the model needs.
  DeadlockExpr(FilterConfiguration &registry, SystemRef system);
  ~DeadlockExpr() override;

  void accept(ExpressionVisitor &visitor) override;
  /// A new `NotDeadlockExpr` over the same registry and system.
  ExpressionRef negate() override;
  /// Bug "The deadlock predicate needs a symbolic state" for any other kind of state.
  std::int32_t evaluate(PublicState *state) override;
  /// The predicate has no normal form to rewrite it into: always Bug
  /// "DeadlockExpr::normalise() is not implemented".
  [[noreturn]] void normalise() const;

private:
  bool subtract(dbm::fed_t *enabled);

  FilterConfiguration *registry_;
  DeadlockHelper *helper_ = nullptr;
  pipeline::ConnectableCollection members_;
  SystemRef system_;
  /// The zone still deadlocked during an evaluation; an empty federation of dimension 1 between
  /// evaluations, so that it shares nothing with the states.
  dbm::fed_t work_{1};
};

/// The negation of the deadlock predicate: evaluation replaces the zone of a symbolic state by
/// its part from which some action can still be taken, and answers whether it is non-empty.
class NotDeadlockExpr : public Expression {
public:
  /// `registry` must outlive the expression and provide the stages the model needs.
  NotDeadlockExpr(FilterConfiguration &registry, SystemRef system);
  ~NotDeadlockExpr() override;

  void accept(ExpressionVisitor &visitor) override;
  /// A new `DeadlockExpr` over the same registry and system.
  ExpressionRef negate() override;
  /// Bug "The deadlock predicate needs a symbolic state" for any other kind of state.
  std::int32_t evaluate(PublicState *state) override;
  /// As for `DeadlockExpr`: always Bug "NotDeadlockExpr::normalise() is not implemented".
  [[noreturn]] void normalise() const;

private:
  bool unite(dbm::fed_t *enabled);

  FilterConfiguration *registry_;
  DeadlockHelper *helper_ = nullptr;
  SystemRef system_;
  pipeline::ConnectableCollection members_;
  /// The union of the enabled parts during an evaluation; empty between evaluations.
  dbm::fed_t work_;
};
