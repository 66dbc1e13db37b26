#pragma once
// The checker of MITL queries: the probability that a random run satisfies a formula, estimated
// over a number of runs fixed in advance by the Chernoff-Hoeffding bound.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checker/statistical_checkers.h"
#include "exploration/compound_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/statistics.h"
#include "model/concrete_state.h"
#include "model/mitl.h"
#include "smc/mitl_rewriting.h"

class AbstractJob;
class ConcreteDelay;
class ConcreteTrans;
class System;

/// Follows one run stretch by stretch: each time the run enters a state, and each time the delay
/// step cuts a stay to show a watched atom changing, the formula is rewritten on the stretch the
/// run has just left (its state, the time it lasted, whether a transition ended it and whether
/// it began just after a moment shown alone), until the formula is true or false. Keeps its own
/// copy of the state that began the stretch (with its own copy of the live instances, since the
/// run goes on changing them).
class ConcreteMitlQuery : public pipeline::Sink<ConcreteState> {
public:
  /// "verifier:EXPRESSION" sets the formula; other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// One rewrite: on the previous stretch with the last delay; sets decided (and satisfied) when
  /// the formula became true or false; `state` begins the next stretch. Answers satisfied.
  bool put(ConcreteState *state) override;

  /// Starts a run: the formula to follow and the run's first state (copied).
  void startRun(MitlExprRef formula, const ConcreteState &first);
  const MitlExprRef &formula() const { return formula_; }
  /// The number of rewrites so far.
  std::uint64_t rewrites() const { return rewrites_; }

  bool *decided = nullptr;
  bool *satisfied = nullptr;
  const double *lastDelay = nullptr;
  /// The run's count of transitions: a stretch that ends without one is part of a stay. Null:
  /// every stretch ends with a transition.
  const std::int32_t *transitions = nullptr;
  /// The delay step's mark of a stretch that begins just after a moment shown alone. Null: none
  /// does.
  const bool *openStay = nullptr;

private:
  void remember(const ConcreteState &state);

  MitlExprRef formula_;
  Alterator alterator_;
  std::unique_ptr<ConcreteState> previous_;
  bool previousOpen_ = false;
  bool previousStartsStay_ = true;
  std::int32_t transitionsBefore_ = 0;
  std::uint64_t rewrites_ = 0;
};

/// Estimates the probability of the job's MITL formula (its first compiled expression): N =
/// ceil(ln(2/alpha) / (2 epsilon^2)) runs, each simulated until the formula is decided or time
/// can pass for ever; the estimate is the share of satisfying runs, the interval that share plus
/// and minus epsilon within [0, 1], and the histogram shows the model times at which satisfying
/// runs were decided. A run in which time stops advancing ends the check with verdict false; so
/// does a step that fails (its report stays the feedback).
class ProbaMitl : public pipeline::CompoundFilter<ConcreteState, bool>,
                  public AbstractStatisticsProvider {
public:
  ProbaMitl();

  /// "verifier:SYSTEM", "verifier:SILENT", "verifier:JOB", "verifier:FEEDBACK",
  /// "verifier:EPSILON", "verifier:ALPHA", "verifier:HISTOWIDTH", "verifier:HISTOBARS"; every key
  /// then goes to all members.
  void setProperty(const char *key, const void *value) override;
  void prepare() override;
  void finish() override;
  /// The whole check from `initial` (copied, never changed); the verdict is emitted and returned.
  bool put(ConcreteState *initial) override;
  /// 3: the runs still to make; 0 otherwise.
  std::int32_t getStatistic(std::int32_t id) override;

  /// The number of runs for the given precision and error bound, clamped to [0, 2^31 - 1] before
  /// it becomes an int, so that a tiny epsilon never wraps to a negative count.
  static std::int32_t runCount(double alpha, double epsilon);

private:
  double modelTime(const ConcreteState &state) const;

  System *system_ = nullptr;
  bool silent_ = true;
  bool boundNotInSteps_ = true;
  bool abort_ = false;
  bool infiniteDelay_ = false;
  bool stopCondition_ = false;
  AbstractJob *job_ = nullptr;
  std::int32_t stepCount_ = 0;
  double bucketWidth_ = 0.0;
  std::int32_t bucketCount_ = 0;
  std::string *feedback_ = nullptr;

  pipeline::Sink<ConcreteState> *entry_ = nullptr;
  ConcreteDelay *delay_ = nullptr;
  ConcreteTrans *trans_ = nullptr;
  pipeline::AbstractFilter<ConcreteState, ConcreteState> *progress_ = nullptr;
  ConcreteMitlQuery *query_ = nullptr;

  std::int32_t runsWanted_ = 0;
  std::int32_t runsDone_ = 0;
  MitlExprRef formula_;
  double epsilon_ = 0.0;
  double alpha_ = 0.0;
  bool decided_ = false;
  bool satisfied_ = false;
  double lastDelay_ = 0.0;
  DynamicInstancesRef instances_;
};

/// The registry's factory for MITL queries; the arguments are not used.
std::unique_ptr<StatisticalChecker> createProbaMitl(FilterConfiguration &, const char *);
