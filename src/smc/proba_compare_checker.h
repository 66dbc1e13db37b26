#pragma once
#include <cstdint>
#include <memory>

#include "smc/checker_frame.h"

/// Compares the probabilities of two bounded path formulas from pairs of runs, one run per
/// formula: an indifference test on the concordant pairs decides whether the two can be told
/// apart, and a sequential test on the discordant pairs decides whether the odds ratio lies at
/// or above u1 (the first is greater) or at or below u0 (it is smaller). With equal bounds of
/// one kind and the curve asked for, the tests run for a row of points along the bound and the
/// decisions go into the job's comparison curve.
class ProbaCompareChecker : public StatisticalFrame {
public:
  ProbaCompareChecker();

  /// The frame's keys, "verifier:DELTAMINUS", "verifier:DELTAPLUS", "verifier:ALPHA",
  /// "verifier:BETA", "verifier:RATIO_U0", "verifier:RATIO_U1" (doubles) and
  /// "verifier:CMPPARAM" (bool), all copied; every key then goes to the members.
  void setProperty(const char *key, const void *value) override;
  /// The whole check from `initial` (only copied). Parameters outside their ranges are a
  /// `UserFault` before any run.
  bool put(ConcreteState *initial) override;

private:
  /// One run of one formula: false when the check must end (abort or Zeno run); else `outcome`
  /// and the bound clock's value at the end, `endValue`.
  bool runOnce(const ConcreteState &initial, const DynamicInstancesRef &instances,
               std::int32_t kind, std::int32_t bound, const ExpressionRef &clock,
               const ExpressionRef &formula, bool box, bool &outcome, double &endValue);

  ConcreteQuery *query_ = nullptr;
  bool curve_ = false;
  SequentialTest test_;
  double u0_ = 0.9;
  double u1_ = 1.1;
};

/// A `ProbaCompareChecker` (the registry and the name are not used).
std::unique_ptr<pipeline::Filter<ConcreteState, bool>>
createProbaCompareChecker(FilterConfiguration &, const char *);
