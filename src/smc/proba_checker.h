#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "exploration/statistics.h"
#include "smc/checker_frame.h"

/// Decides the bounded probability queries "Pr[bound](<> p)" and "Pr[bound]([] p)": estimation
/// runs until the exact (Clopper-Pearson) interval of the success ratio is at most 2 epsilon
/// wide; a test against a threshold runs the sequential probability ratio test with the
/// indifference region [theta - delta-, theta + delta+] and the error bounds alpha and beta.
/// Processes of dynamic templates that earlier runs compiled are reused by later runs.
class ProbaChecker : public StatisticalFrame, public AbstractStatisticsProvider, public BoundClock {
public:
  ProbaChecker();

  /// The frame's keys, "verifier:PROBABILITY" (theta; estimation when not above 0),
  /// "verifier:EPSILON", "verifier:DELTAMINUS", "verifier:DELTAPLUS", "verifier:ALPHA" and
  /// "verifier:BETA"; every key then goes to the members.
  void setProperty(const char *key, const void *value) override;
  /// The whole check from `initial` (only copied): the verdict, also emitted to the connected
  /// sink. A threshold whose indifference region leaves (0, 1) is a `UserFault`.
  bool put(ConcreteState *initial) override;
  /// 0 for every id: the runs still to do (id 3) are not known in advance of a sequential rule.
  std::int32_t getStatistic(std::int32_t id) override;

  /// The Clopper-Pearson bounds of the current counts, alpha/2 in each tail.
  double lowerBound() const;
  double upperBound() const;

protected:
  void setJob(AbstractJob *job) override;

private:
  ConcreteQuery *query_ = nullptr;
  bool box_ = false;
  bool estimation_ = true;
  double theta_ = 0.5;
  double epsilon_ = 0.1;
  SequentialTest test_;
  std::int32_t successes_ = 0;
  std::int32_t values_ = 0;
  std::int32_t runs_ = 0;
};

/// A `ProbaChecker` (the registry and the name are not used).
std::unique_ptr<pipeline::Filter<ConcreteState, bool>> createProbaChecker(FilterConfiguration &,
                                                                          const char *);
