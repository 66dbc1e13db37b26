#pragma once
#include <cstdint>
#include <memory>

#include "smc/checker_frame.h"

/// Estimates the expected maximum or minimum of an expression (or a clock) over a fixed number
/// of bounded runs: the mean of the per-run extremes and their histogram. The extreme of a run
/// is taken over the initial value and the value after every step that did not end the run.
class ProbaEChecker : public StatisticalFrame, public BoundClock {
public:
  ProbaEChecker();

  /// The frame's keys and "verifier:NBRUNS" (the number of runs, copied); every key then goes
  /// to the members.
  void setProperty(const char *key, const void *value) override;
  /// The frame's, and whether the observed value is a clock (from the job).
  void prepare() override;
  /// The whole check from `initial` (only copied): the verdict (false only after an abort or a
  /// Zeno run), also emitted to the connected sink.
  bool put(ConcreteState *initial) override;

protected:
  void setJob(AbstractJob *job) override;

private:
  ConcreteValue *value_ = nullptr;
  std::int32_t runsWanted_ = 0;
  double current_ = 0.0;
};

/// A `ProbaEChecker` (the registry and the name are not used).
std::unique_ptr<pipeline::Filter<ConcreteState, bool>> createProbaEChecker(FilterConfiguration &,
                                                                           const char *);
