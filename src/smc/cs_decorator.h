#pragma once
#include <cstdint>
#include <limits>
#include <string>

#include "model/state_decorator.h"

class ConcreteState;
class Edge;
class Process;
class System;

/// A clock at `value` running at `rate` after `delay`: a value within 1e-10 of an integer becomes
/// that integer, so that bounds are met exactly, unless that distance is more than a millionth of
/// the step itself, or the step began on that integer (small steps are kept, never snapped back
/// to where they began); a stopped clock keeps its value however long the delay. The one formula by
/// which a run advances its clocks, a decorator looks ahead and a plot or an expected value looks
/// inside a delay.
double clockAfter(double value, double rate, double delay);

/// A concrete state seen through its clock rates, `ahead` time units after its own time (0: as it
/// is): evaluating a guard, an invariant or a query on it answers whether the clock constraints
/// hold then and records when that changes if time passes further at the given rates. `upper` is
/// the earliest time at which a constraint that holds stops holding, `lower` the latest time from
/// which the constraints that do not hold yet will hold, `change` the earliest time at which any
/// constraint met changes its answer (a clock comparison with a double or a term linear in the
/// clocks included), and `mustLeave` says a constraint sits on its bound with the clock moving out
/// of it. Times count from the view's own moment. Lives on the caller's stack, shorter than the
/// state; allocates nothing.
class CSDecorator : public StateDecorator {
public:
  /// `rates` holds one rate per clock of the state (the reference clock included) and must
  /// outlive the decorator.
  CSDecorator(ConcreteState *state, const double *rates, double ahead = 0.0);

  /// Every constraint (i, j, raw) goes to `tightenDouble` with the bound raw >> 1, strict when
  /// the low bit is 0; false at the first one that does not hold (with `exactChanges`, after
  /// the last one: each is looked at).
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  /// x_i - x_j < bound (strict) or <= bound: whether it holds now, recording in `lower`, `upper`,
  /// `change` and `mustLeave` how that changes while time passes. Bug for a clock beyond the
  /// state.
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override;
  /// The term is evaluated at the view's time and one time unit later; their difference is its
  /// slope, from which `change`, `lower` and `upper` learn when the answer changes.
  bool compareLinear(Expression &difference, bool negated, bool strict) override;
  /// Always true unless `answersConstraints` is set: the edge windows learn clock constraints
  /// through `tightenDouble`. With it set, whether x_i - x_j is within the raw bound at the view's
  /// time, as the concrete state answers it now: a formula's bytecode compares clocks this way.
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const override;
  /// The clock's value at the view's time.
  void getClockValue(std::uint32_t clock, double &value) const override;

  /// Back to the start values: `lower` -1, `upper` and `change` +infinity, `mustLeave` false.
  void reset() {
    mustLeave = false;
    lower = -1.0;
    upper = std::numeric_limits<double>::infinity();
    change = std::numeric_limits<double>::infinity();
  }

  bool mustLeave = false;
  double lower = -1.0;
  double upper = std::numeric_limits<double>::infinity();
  double change = std::numeric_limits<double>::infinity();
  bool answersConstraints = false;
  /// With it set, `change` is the exact moment at which a constraint's answer changes, whether
  /// it changes at that moment or just after it, and a constraint that sits on its bound now
  /// sets `changesRightAfter` instead (it may answer otherwise from just after now on); a set of
  /// constraints is looked at whole. Without it, a change just after a moment is noted a little
  /// after it, so that a look there sees it.
  bool exactChanges = false;
  bool changesRightAfter = false;
  /// Set when an evaluation read the value of a clock that moves, or compared two clocks that
  /// move apart, other than in a comparison whose change the view works out (`compareLinear`,
  /// `tightenDouble`): what it answered may change at any moment of the delay, and only a look
  /// at another moment tells. Clear: its answer stays until `change`.
  mutable bool readsMovingClock = false;
  const double *rates;

private:
  bool upperBound(double v, double r, double b, bool strict);
  bool lowerBound(double v, double r, double b, bool strict);
  /// Folds into `change` when d < 0 (or d <= 0) as `withinBound` tests it, with d moving at
  /// `slope`, changes its answer.
  void noteChange(double d, double slope, bool strict);
  void noteExactChange(double d, double slope);
  double value(std::uint32_t clock) const;
  double rate(std::uint32_t clock) const { return clock == 0 ? 0.0 : rates[clock]; }

  const double *values_;
  std::uint32_t count_;
  double ahead_;
  /// Off while a term is read one unit later for its slope: snapping would bend the slope.
  bool snap_ = true;
  /// While a term is read along its line: each clock reads as its rate times `ahead_`, as if it
  /// had started at 0.
  bool alongLine_ = false;
  /// The largest rate of a moving clock a term read.
  mutable double fastestRead_ = 0.0;
};

/// The process that runs in a slot of the state: a static process, or the dynamic process that
/// the run created in that slot. Null when the slot holds none.
Process *slotProcess(const System &system, const ConcreteState &state, std::int32_t slot);

/// The sanity reports of the concrete steps. A model that cannot be simulated (a time-lock, an
/// invariant violated after a transition, two receiving edges of one process, a general hybrid
/// guard without an urgent channel) stops the run: every report sets the abort flag and, when a
/// feedback text is connected, replaces it with a text naming the state and the problem. Reports
/// throw nothing; the reporting step returns false.
class SimuError {
public:
  /// The run's abort flag (owned by the checker; may be null only in tests that ignore it).
  bool *abort = nullptr;
  /// The model the states belong to.
  System *system = nullptr;
  /// The checker's feedback text; null: reports only stop the run.
  std::string *feedback = nullptr;

  /// An invariant failed after `transition` (null-terminated edges): the edges follow the
  /// state, one a line.
  void reportSanityViolation(ConcreteState &state, Edge *const *transition, std::int32_t process);
  /// A process has a second enabled receiving edge on the channel of a transition.
  void reportInputNondeterminism(ConcreteState &state, std::int32_t process);
  /// An enabled general hybrid guard that does not synchronise on an urgent channel.
  void reportGeneralHybridGuard(ConcreteState &state, std::int32_t process);
  /// Time cannot pass and nothing can move; `process` -1 names the whole state.
  void reportTimeLock(ConcreteState &state, std::int32_t process);
  /// An edge synchronises on a channel number outside the channel table.
  void reportUnknownChannel(ConcreteState &state, std::int32_t process, std::int32_t channel);

private:
  void report(ConcreteState &state, std::int32_t process, const std::string &closing);
};
