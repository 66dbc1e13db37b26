#pragma once
// The two recorders of a simulate query's run pipeline: they sample the observed expressions
// around the delay of each step, between the delay step and the transition step.

#include <cstdint>
#include <memory>
#include <vector>

#include "exploration/pipeline.h"
#include "model/expression.h"
#include "model/state_decorator.h"
#include "smc/concrete_delay.h"
#include "smc/cs_decorator.h"
#include "smc/trajectory.h"

class ConcreteState;
struct SimulationResult;
struct SimulationSeries;

/// A concrete state seen through its clock rates that also finds when an observed formula or a
/// sum over dynamic processes changes value while time passes: every summand (the formula
/// itself) is evaluated on an embedded `CSDecorator`, and `crossing` keeps the earliest positive
/// time at which one of its clock comparisons answers differently (0 while none has been found).
/// A comparison that sits on its bound with the clock moving out of it changes at once, just
/// after the view's moment. Lives on the caller's stack.
class PCSDecorator : public StateDecorator {
public:
  /// `rates` holds one rate per clock of `state` and must outlive the decorator.
  PCSDecorator(ConcreteState *state, const double *rates);

  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override {
    return inner_.constrain(constraints, n);
  }
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override {
    return inner_.tightenDouble(i, j, bound, strict);
  }
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const override {
    return inner_.satisfies(i, j, rawBound);
  }
  bool compareLinear(Expression &difference, bool negated, bool strict) override {
    return inner_.compareLinear(difference, negated, strict);
  }
  /// Each summand starts with fresh windows.
  void beginSubEvaluation() override { inner_.reset(); }
  /// Folds the summand's change time into `crossing`.
  void endSubEvaluation() override;

  /// The earliest change found so far; 0 or less: none.
  double crossing = 0.0;

private:
  CSDecorator inner_;
};

/// What both recorders share: the job's series, the run slot they write, and the way they tell
/// the time of a state (the bound clock, or the step count when runs are bounded by steps).
class DelayRecorder : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteSuccessor> {
public:
  /// "verifier:JOB": the job's simulation record, whether runs are bounded by time or by a clock,
  /// and the bound clock (the job's last expression) for a clock bound. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;

  /// Set by the simulator: before each run the run slot to write, once per simulation the
  /// step counter, the work records (one per series, in series order; the vector may grow while
  /// the run goes on) and the point tolerance.
  std::int32_t runSlot = 0;
  const std::int32_t *stepCounter = nullptr;
  std::vector<TrajectoryWork> *work = nullptr;
  double tolerance = 0.0;

  bool isTimeBounded() const { return timeBounded_; }

protected:
  /// The time axis of the trajectories on `state`.
  double timeOf(ConcreteState &state) const;
  /// Whether `series` is observed now: a per-instance series needs a live instance.
  static bool sampled(const SimulationSeries &series);
  /// The series' value on `state` (instance selected first).
  static double sample(SimulationSeries &series, PublicState &state);
  /// Appends (t, v) to series k's current run slot and records it in work record k.
  void record(std::size_t k, double t, double v);

  SimulationResult *simulation_ = nullptr;
  ExpressionRef boundClock_;
  bool timeBounded_ = false;
};

/// Records every observed expression on the state at the end of the delay, before the
/// transition fires; a delay without end has no end to record (the run stays for ever where it
/// began, and its trajectories end there). Passes the item on unchanged.
class PostDelay : public DelayRecorder {
public:
  bool put(ConcreteSuccessor *item) override;
};

/// Looks inside the delay just applied: for every observed expression marked as changing with
/// time (formulas over clocks, sums over dynamic processes of clock-dependent terms), finds the
/// moments within the delay where its value steps and records a point just before and just after
/// each, in time order: a step at the very start has no point before it (the start is recorded
/// already), and a step at the very end none after it (`PostDelay` records the end); a delay
/// without end is not looked into. Passes the item on unchanged. Allocates one state copy per
/// step found.
class PrePostDelay : public DelayRecorder {
public:
  bool put(ConcreteSuccessor *item) override;

private:
  std::vector<double> rates_;
};

/// The clock rates of `state` as the delay step computes them: 1 by default, then the rate
/// entries of the current locations. Keeps the vector's room.
void computeClockRates(ConcreteState &state, std::vector<double> &rates);
/// A copy of `state` whose clocks have run for `delay` (negative: back) at `rates`, each by
/// `clockAfter` as in the delay step.
std::unique_ptr<ConcreteState> advancedCopy(const ConcreteState &state,
                                            const std::vector<double> &rates, double delay);
