#pragma once
#include <cstdint>
#include <memory>

#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/transition.h"

class FilterConfiguration;
class SymbolicState;

/// Told of a transition whose updates a symbolic state cannot run (they read a clock's value,
/// start a process), in place of the failure: for a listing that measures such transitions on a
/// concrete state instead.
class UpdateFailures {
public:
  virtual ~UpdateFailures() = default;
  /// The updates of `transition` failed on the guard-restricted source just recorded
  /// ("verifier:RECORD_SOURCE"); the item's state is back in the pool. True takes the failure:
  /// the stage goes on as if the transition led nowhere. False lets it leave the stage.
  virtual bool updatesFailed(Transition transition) = 0;
};

/// Turns an enabled transition of a state into its symbolic successor, in place on the item's
/// state (which is the stage's own copy): applies the guards of all edges to the source, moves
/// the processes to their targets, runs the updates (clock resets included) and sets the retain
/// flag by the reduction mode. Time elapse and invariants are left to the delay stage. A null
/// item ends a group and answers true.
class SuccessorFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:SPACEOPT": the reduction mode (the int pointed to). "verifier:RECORD_SOURCE": the
  /// state (borrowed, null for none) that receives each guard-restricted source. Other keys are
  /// ignored.
  void setProperty(const char *key, const void *value) override;
  /// Guards in array order on the source, stopping at the first false one (the state then goes
  /// back to the pool and the answer is false), then `computeSuccessor`.
  bool put(Successor *item) override;

  /// The steps after the guards: record the source, set the target locations, run the updates,
  /// set the retain flag, hand the item on and answer what the next stage answers. The item's
  /// state then tells whether the updates made integers from doubles they did not compute
  /// (`SymbolicState::usedUnknownDoubles`). An exception
  /// before the hand-on gives the state back to the pool; one from the next stage leaves the
  /// state with it. Updates that cannot be evaluated on the state go to the `UpdateFailures`
  /// when one is set.
  bool computeSuccessor(Successor *item);

  /// Who is told of updates that cannot run on a symbolic state (borrowed); null, the default,
  /// lets such a failure leave the stage.
  void setUpdateFailures(UpdateFailures *failures) { updateFailures_ = failures; }

protected:
  /// Applies the guards of the item's transition; false (state recycled) at the first false one.
  /// Exceptions give the state back first.
  bool applyGuards(Successor *item);

private:
  std::int32_t retainFlag(const SymbolicState &state, Transition transition) const;

  SymbolicState *recordSource_ = nullptr;
  UpdateFailures *updateFailures_ = nullptr;
  std::int32_t reductionMode_ = 1;
};

/// A successor stage that first applies the predicate attached to the item as its extra object
/// (by the priority or broadcast stages inside the liveness search): an empty result rejects the
/// item before any guard.
class BlockingSuccessorFilter : public SuccessorFilter {
public:
  /// `Bug` when the extra object is not an expression.
  bool put(Successor *item) override;
};

/// Lets through only the item with one given transition, so that one step of a trace can be
/// replayed; every other item's state goes back to the pool.
class FilterSuccessorByTransition : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// The transition to let through (a null handle stands for the empty transition).
  void setTransition(Transition transition) { transition_ = transition; }
  Transition getTransition() const { return transition_; }
  /// A null item answers false; a match answers what the next stage answers.
  bool put(Successor *item) override;

private:
  Transition transition_;
};

/// The registry factory of the blocking stage, which the model checker registers for the
/// liveness successors when the model has priorities or broadcast channels.
std::unique_ptr<pipeline::Connectable> createBlockingSuccessorFilter(FilterConfiguration &,
                                                                     const char *name);
