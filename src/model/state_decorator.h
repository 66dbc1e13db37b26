#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "dbm/bound.h"
#include "model/public_state.h"

class ConcreteState;

/// State decorators: a `PublicState` wrapping another one, so that the same compiled guards,
/// invariants and updates can run with writes going elsewhere, with clock operations recorded
/// instead of applied, or with every update of a transition reading the values from before it.
/// A decorator never owns the wrapped state and lives shorter than it; buffers are the caller's.
/// Each decorator has its own `doubleResult`.

/// Forwards every operation to the wrapped state; the base of decorators that change a few.
class StateDecorator : public PublicState {
public:
  explicit StateDecorator(PublicState *state) : state_(state) {}

  std::int32_t *getVariables() override { return state_->getVariables(); }
  /// The wrapped state's writable array, so a subclass that redirects writes still reads here.
  const std::int32_t *getVariables() const override { return state_->getVariables(); }
  double *getDoubles() override { return state_->getDoubles(); }
  const double *getDoubles() const override { return state_->getDoubles(); }
  std::int32_t *getMetaVariables() override { return state_->getMetaVariables(); }
  const std::int32_t *getMetaVariables() const override { return state_->getMetaVariables(); }
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override {
    return state_->constrain(constraints, n);
  }
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override {
    return state_->tightenDouble(i, j, bound, strict);
  }
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const override {
    return state_->satisfies(i, j, rawBound);
  }
  void resetClock(std::uint32_t clock, std::int32_t value) override {
    state_->resetClock(clock, value);
  }
  void copyClock(std::uint32_t clock, std::uint32_t other) override {
    state_->copyClock(clock, other);
  }
  Location *getLocation(std::uint32_t slot) const override { return state_->getLocation(slot); }
  System *getSystem() const override { return state_->getSystem(); }
  void setClockValue(std::uint32_t clock, double value) override {
    state_->setClockValue(clock, value);
  }
  void getClockValue(std::uint32_t clock, double &value) const override {
    state_->getClockValue(clock, value);
  }
  SymbolicState *asSymbolic() override { return state_->asSymbolic(); }
  ConcreteState *asConcrete() override { return state_->asConcrete(); }
  std::int32_t getDynamicProcessCount() const override { return state_->getDynamicProcessCount(); }
  void processStarted(std::uint32_t slot) override { state_->processStarted(slot); }
  std::int32_t visibleInstances(std::int32_t dynamicIndex, std::int32_t live) const override {
    return state_->visibleInstances(dynamicIndex, live);
  }
  ExitTaking takeExit(std::uint32_t slot) override { return state_->takeExit(slot); }
  void beginSubEvaluation() override {}
  void endSubEvaluation() override {}
  void comparedUnknownDoubles() override { state_->comparedUnknownDoubles(); }

  PublicState *getWrapped() const { return state_; }

protected:
  PublicState *state_;
};

/// Evaluation without effect: reads see the wrapped state, clock constraints always hold, clock
/// operations do nothing. A write of a variable throws Bug, because there is nowhere to put it.
class ConstStateDecorator : public PublicState {
public:
  explicit ConstStateDecorator(PublicState *state) : state_(state) {}

  /// Bug: a guard or invariant evaluated without effect must not assign.
  std::int32_t *getVariables() override;
  const std::int32_t *getVariables() const override {
    return static_cast<const PublicState *>(state_)->getVariables();
  }
  /// Bug, as for integers.
  double *getDoubles() override;
  const double *getDoubles() const override {
    return static_cast<const PublicState *>(state_)->getDoubles();
  }
  /// Bug, as for integers.
  std::int32_t *getMetaVariables() override;
  const std::int32_t *getMetaVariables() const override {
    return static_cast<const PublicState *>(state_)->getMetaVariables();
  }
  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return true; }
  bool tightenDouble(std::uint32_t, std::uint32_t, double, bool) override { return true; }
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  Location *getLocation(std::uint32_t slot) const override { return state_->getLocation(slot); }
  System *getSystem() const override { return state_->getSystem(); }
  void setClockValue(std::uint32_t, double) override {}
  void getClockValue(std::uint32_t clock, double &value) const override {
    state_->getClockValue(clock, value);
  }
  SymbolicState *asSymbolic() override { return nullptr; }
  ConcreteState *asConcrete() override { return nullptr; }
  std::int32_t getDynamicProcessCount() const override { return state_->getDynamicProcessCount(); }
  void beginSubEvaluation() override {}
  void endSubEvaluation() override {}
  void comparedUnknownDoubles() override { state_->comparedUnknownDoubles(); }

  PublicState *getWrapped() const { return state_; }

protected:
  PublicState *state_;
};

/// Runs updates on copies: integer, meta and double writes go to the caller's buffers, clock
/// operations do nothing, clock constraints hold.
class SimulatingStateDecorator : public ConstStateDecorator {
public:
  /// Copies the fixed parts of the state's integer, meta and double arrays (the system's static
  /// int, meta and double slot counts) into the buffers, which must hold that many entries.
  SimulatingStateDecorator(PublicState *state, std::int32_t *ints, std::int32_t *metas,
                           double *doubles);

  std::int32_t *getVariables() override { return ints_; }
  const std::int32_t *getVariables() const override { return ints_; }
  std::int32_t *getMetaVariables() override { return metas_; }
  const std::int32_t *getMetaVariables() const override { return metas_; }
  double *getDoubles() override { return doubles_; }
  const double *getDoubles() const override { return doubles_; }

protected:
  std::int32_t *ints_;
  std::int32_t *metas_;
  double *doubles_;
};

/// The clock constraints and clock assignments seen by a `StepBackRecorder`, in call order. A
/// caller that steps back often keeps one log and hands it to every recorder, so the lists keep
/// their capacity and nothing is allocated per step.
struct StepBackLog {
  std::vector<dbm::diffconstraint_t> constraints;
  /// (clock, value) for clock := value; (clock, -other) for clock := other clock.
  std::vector<std::pair<std::int32_t, std::int32_t>> assignments;

  void clear() {
    constraints.clear();
    assignments.clear();
  }
};

/// A simulating decorator that records every clock constraint and clock assignment, for
/// computing the valuations before a transition.
class StepBackRecorder : public SimulatingStateDecorator {
public:
  /// As the simulating decorator, recording into a log of its own.
  StepBackRecorder(PublicState *state, std::int32_t *ints, std::int32_t *metas, double *doubles);
  /// As the simulating decorator, recording into the caller's log, which is emptied first.
  StepBackRecorder(PublicState *state, std::int32_t *ints, std::int32_t *metas, double *doubles,
                   StepBackLog &log);
  StepBackRecorder(const StepBackRecorder &) = delete;
  StepBackRecorder &operator=(const StepBackRecorder &) = delete;

  /// Appends the constraints; true.
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  /// Appends (clock, value).
  void resetClock(std::uint32_t clock, std::int32_t value) override;
  /// Appends (clock, -other).
  void copyClock(std::uint32_t clock, std::uint32_t other) override;

  const std::vector<dbm::diffconstraint_t> &getConstraints() const { return log_->constraints; }
  const std::vector<std::pair<std::int32_t, std::int32_t>> &getAssignments() const {
    return log_->assignments;
  }

private:
  StepBackLog ownLog_;
  StepBackLog *log_;
};

/// The scratch arrays of a `ModestState`, kept by their owner from one transition to the next,
/// so that a transition allocates nothing once they have grown.
struct ModestScratch {
  /// The integers as the updates write them, and as they were before the transition.
  std::vector<std::int32_t> values;
  std::vector<std::int32_t> before;
  /// The live instance count of each dynamic template's record before the transition.
  std::vector<std::int32_t> liveBefore;
  /// The processes whose exits wait for the end of the updates.
  std::vector<std::uint32_t> exits;
};

/// Integer writes go to the caller's buffer while reads see the wrapped state's values, so all
/// updates of one transition read the values from before it; `commit` writes the buffer back.
/// The processes alive are values too: a sum, count or quantifier over the instances of a
/// dynamic template sees those that lived before the transition, and an exit ends its process
/// only at `commit`. Everything else forwards.
///
/// The buffer covers every integer of the wrapped state, a concrete state's dynamic processes
/// included, and follows the state when a spawn among the updates grows it. A spawn writes the
/// new process's starting values into the wrapped state at once, and they stand; since an ended
/// process stays live until `commit`, no spawn of the transition takes its place.
class ModestState : public StateDecorator {
public:
  /// Copies the wrapped state's writable integers into the scratch (sized here, and reused from
  /// one transition to the next): `fixedLength` of them, or all of a concrete state's, whose live
  /// instance counts it notes too.
  ModestState(PublicState *state, ModestScratch &scratch, std::int32_t fixedLength);

  std::int32_t *getVariables() override;
  /// Takes the started process's integers as the spawn set them, dropping writes to them
  /// buffered before.
  void processStarted(std::uint32_t slot) override;
  /// The instances that lived before the transition.
  std::int32_t visibleInstances(std::int32_t dynamicIndex, std::int32_t live) const override;
  /// Holds the exit until `commit`; a second exit of the process is refused.
  ExitTaking takeExit(std::uint32_t slot) override;

  /// Writes back every integer that an update changed, then ends the processes whose exits it
  /// holds, in the order of the exits.
  void commit();

private:
  /// The number of integers the wrapped state has now.
  std::int32_t wrappedLength() const;
  /// Takes the integers the wrapped state has gained since the buffer was filled.
  void follow(std::int32_t length);

  std::vector<std::int32_t> &buffer_;
  std::vector<std::int32_t> &before_;
  ModestScratch &scratch_;
  std::int32_t fixedLength_;
  ConcreteState *grows_;
};
