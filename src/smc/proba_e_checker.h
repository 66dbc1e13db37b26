#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "smc/checker_frame.h"

/// Estimates the expected maximum or minimum of an expression (or a clock) over a fixed number
/// of bounded runs: the mean of the per-run extremes and their histogram. The extreme of a run
/// covers every value the expression takes up to the bound, read where it can change: the
/// initial value, the value at the end of every delay and after every step, and, with a bound
/// in time or on a clock, the value at the bound (the run is cut there); with a bound in steps
/// the value after the last step counts.
class ProbaEChecker : public StatisticalFrame, public BoundClock {
public:
  ProbaEChecker();

  /// The frame's keys and "verifier:NBRUNS" (the number of runs, copied); every key then goes
  /// to the members.
  void setProperty(const char *key, const void *value) override;
  /// The frame's chain with a look at the end of each delay before the transition step, and
  /// whether the observed value is a clock (from the job).
  void prepare() override;
  /// The whole check from `initial` (only copied): the verdict (false only after an abort or a
  /// Zeno run), also emitted to the connected sink.
  bool put(ConcreteState *initial) override;

protected:
  void setJob(AbstractJob *job) override;

private:
  class DelayEnd;
  class StopAtCrossing;

  /// The run's state at the end of a delay of `delay` time units, before any transition: folds
  /// its value into the run's extreme (with a value that curves with time, also the value
  /// every time step inside the delay) and answers true, or, when the delay passes the time
  /// bound, folds the values up to the bound, marks the run as ended and answers false.
  /// `step` gives the state at the start of the delay, asked for only where the value is followed
  /// along the delay; null when unknown (the delay is then followed back from `state`). A delay
  /// without end has no value at its end; one that no time bound ends goes to `checkEndlessStay`.
  bool delayEnded(ConcreteState &state, ConcreteSuccessor *step, double delay);
  /// A stay without end, from `start`, that no time bound ends: its extreme is its start value,
  /// or there is none: a value that curves with time, or one that moves towards the extreme
  /// along it, ends the check (`refuseEndlessStay`).
  void checkEndlessStay(ConcreteState &start);
  /// Folds the value every time step strictly inside (0, `until`) of a delay, read from
  /// `origin`, which lies `originAt` time units into the delay. Needs `rates_` of the delay.
  void foldSamples(ConcreteState &origin, double originAt, double until);
  void fold(double value);

  ConcreteValue *value_ = nullptr;
  DelayEnd *delayEnd_ = nullptr;
  std::int32_t runsWanted_ = 0;
  double current_ = 0.0;
  bool maximum_ = true;
  double extreme_ = 0.0;
  /// The run reached its time bound within a delay.
  bool atBound_ = false;
  /// The value curves with time: it is sampled every time step inside delays.
  bool curved_ = false;
  /// The length of the last delay the delay step applied.
  double lastDelay_ = 0.0;
  std::vector<double> rates_;
};

/// A `ProbaEChecker` (the registry and the name are not used).
std::unique_ptr<pipeline::Filter<ConcreteState, bool>> createProbaEChecker(FilterConfiguration &,
                                                                           const char *);
