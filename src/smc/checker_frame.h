#pragma once
// What the statistical checkers share: the sinks at the end of a run, the run bound read from the
// job, the flags the concrete steps report through, the step loop with its guard against runs in
// which time stops, and the texts that replace the result text.

#include <cstdint>
#include <memory>
#include <string>

#include "base/object.h"
#include "checker/job.h"
#include "checker/job_progress_filter.h"
#include "exploration/compound_filter.h"
#include "exploration/pipeline.h"
#include "model/concrete_state.h"
#include "model/expression.h"
#include "model/system.h"
#include "smc/concrete_delay.h"
#include "smc/concrete_trans.h"
#include "smc/run_instances.h"

/// Steps after which a run whose bound clock has not grown by more than 0.3 is taken for one in
/// which time stops.
inline constexpr std::int32_t kZenoSteps = 100000;

/// The guard against runs that stop moving, one per run, asked once per step. A run bounded in
/// time has stopped when its time has not grown by more than `allowance` over more than
/// `kZenoSteps` steps. A run bounded in steps ends by its bound while it fires transitions, so
/// there only the steps that fire none count, every transition starts the count again, and the
/// run has stopped when time has not grown by more than `allowance` over more than `kZenoSteps`
/// such steps in a row.
class RunGuard {
public:
  explicit RunGuard(bool inTime, double allowance = 0.3) : inTime_(inTime), allowance_(allowance) {}
  /// Whether the run has stopped moving: `steps` is its count of fired transitions, its time
  /// the value of the bound clock `clock` (null: the model time) on `run`.
  bool stalled(ConcreteState &run, Expression *clock, std::int32_t steps);

private:
  bool inTime_;
  double allowance_;
  std::int32_t count_ = 0;
  double mark_ = 0.0;
  std::int32_t steps_ = 0;
};

/// Replaces `*feedback` with "Run exceeds 100000 steps: probably Zeno behavior.\n"; nothing
/// without a text.
void reportZenoRun(std::string *feedback);
/// "(" runs " runs) ": the result text of checkers whose runs ended normally.
std::string runsText(std::int32_t runs);

/// The dynamic-instance table of a check: one spawn record per dynamic template, holding every
/// dynamic process the System has compiled so far (instance number = position). Runs that share
/// it reuse those processes instead of compiling new ones, so the System stops growing once the
/// runs have met their largest population.
DynamicInstancesRef buildDynamicInstances(System &system);
/// A run's own copy of `initial` that uses `instances`: one empty slot per compiled dynamic
/// process and no live instance in any record.
std::unique_ptr<ConcreteState> newRunState(const ConcreteState &initial,
                                           const DynamicInstancesRef &instances);

/// The run's goal: the first state on which the query holds decides the run as reached.
class ConcreteQuery : public pipeline::Sink<ConcreteState> {
public:
  /// "verifier:EXPRESSION" replaces the query; other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Query true: sets decided and satisfied and answers true; else false, nothing changed.
  bool put(ConcreteState *state) override;

  bool *decided = nullptr;
  bool *satisfied = nullptr;
  ExpressionRef query;
};

/// Observes a value after every step: a double-valued expression, or with `clock` a clock index
/// whose value in the valuation is taken.
class ConcreteValue : public pipeline::Sink<ConcreteState> {
public:
  /// "verifier:EXPRESSION" replaces the value expression; other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Writes the value to `*output`; always true.
  bool put(ConcreteState *state) override;
  /// The value on `state`, written nowhere.
  double valueOf(ConcreteState &state) const;
  /// The value `ahead` time units after `state` (negative: before it), its clocks moving at
  /// `rates` (one per clock), written nowhere. `moves`, when given, tells whether the value read
  /// there depends on a clock that moves. Allocates nothing.
  double valueAt(ConcreteState &state, const double *rates, double ahead,
                 bool *moves = nullptr) const;

  ExpressionRef value;
  double *output = nullptr;
  bool clock = false;
};

/// The end of a run pipeline that only lets the run go on.
class SMCDummySink : public pipeline::Sink<ConcreteState> {
public:
  bool put(ConcreteState *) override { return true; }
};

/// The run bound of a checker that reads it from the job: kind (steps, time or a clock), value,
/// and for a clock bound the clock expression (the job's last compiled expression).
class BoundClock {
public:
  double boundClockValue(ConcreteState &state) const {
    return ::boundClockValue(boundClock_.get(), state);
  }

protected:
  ExpressionRef boundClock_;
};

/// A run that reaches its goal exactly at the time bound still counts: the clock may carry the
/// rounding of the delays that led there.
inline const double kBoundSlack = static_cast<double>(static_cast<float>(0x1p-52));

/// The parameters of a sequential probability ratio test: the indifference region below and
/// above the probability tested, and the bounds on the two kinds of error.
struct SequentialTest {
  double deltaMinus = 0.01;
  double deltaPlus = 0.01;
  double alpha = 0.001;
  double beta = 0.001;

  /// Takes "verifier:DELTAMINUS", "verifier:DELTAPLUS", "verifier:ALPHA" or "verifier:BETA" (a
  /// double; null keeps the value); false for any other key.
  bool take(const char *key, const void *value);
  /// The log-likelihood ratio at or below which the test decides: ln(beta / (1 - alpha)).
  double lowerLimit() const;
  /// The log-likelihood ratio at or above which the test decides: ln((1 - beta) / alpha).
  double upperLimit() const;
};

/// The frame of a statistical checker: a compound stage over concrete states that emits one
/// verdict. It owns the run pipeline (progress stage, delay step, transition step, terminal
/// sink), holds the flags the steps report through, handles the keys every checker shares and
/// then forwards each key to all members. Derived checkers implement `put`.
class StatisticalFrame : public pipeline::CompoundFilter<ConcreteState, bool> {
public:
  StatisticalFrame(const StatisticalFrame &) = delete;
  StatisticalFrame &operator=(const StatisticalFrame &) = delete;
  ~StatisticalFrame() override;

  /// "verifier:SYSTEM", "verifier:SILENT", "verifier:STOP", "verifier:FEEDBACK",
  /// "verifier:HISTOWIDTH", "verifier:HISTOBARS", "verifier:SMCSTRATEGY" and "verifier:JOB"
  /// (through `setJob`), then every key to every member.
  void setProperty(const char *key, const void *value) override;
  /// Chains progress stage, delay step, transition step and terminal sink, adds "#time" to the
  /// System, resets its visit figures, then prepares the members.
  void prepare() override;
  /// Removes "#time", then finishes the members.
  void finish() override;

protected:
  /// Members in the order: delay step, transition step, `terminal`, progress stage. With
  /// `stopConditionFlag` the delay step reports a stop condition.
  StatisticalFrame(std::unique_ptr<pipeline::Sink<ConcreteState>> terminal, bool stopConditionFlag);

  /// "verifier:JOB": keeps the job; the default also decodes the bound.
  virtual void setJob(AbstractJob *job);
  /// Bound from the job: value, kind, and for a clock bound the clock (also the delay step's).
  void decodeBound(AbstractJob &job, ExpressionRef &clock);

  /// How a run's step loop ended.
  enum class RunEnd { Over, Aborted };
  /// Clears the run flags and the step count and resets the delay step; called before each run.
  void startRun();
  /// Steps `run` until decided, a stop condition, an infinite delay, the bound, a run that stops
  /// moving (Zeno) or an abort. `inTime`: the bound is a duration or a clock value (`clock`, null
  /// for "#time"). `dynamicCheck`: the transition step is prepared again when processes appear.
  RunEnd stepLoop(ConcreteState &run, bool inTime, std::int32_t bound, Expression *clock,
                  bool dynamicCheck);
  /// Asks the run's guard once per step: true when the run has stopped moving; the run is then
  /// reported as Zeno and abort is set.
  bool zenoRun(RunGuard &guard, ConcreteState &run, Expression *clock);
  /// Gives the verdict to the connected sink and returns it.
  bool emit(bool verdict);
  /// The runs text, unless the runs ended by an abort or there is no result text.
  void writeRunsText(std::int32_t runs);

  SystemRef system_;
  bool silent_ = true;
  bool boundNotInSteps_ = true;
  bool stop_ = false;
  bool abort_ = false;
  bool infiniteDelay_ = false;
  bool stopCondition_ = false;
  bool decided_ = false;
  bool satisfied_ = false;
  std::int32_t bound_ = 0;
  AbstractJob *job_ = nullptr;
  std::int32_t stepCount_ = 0;
  std::string *feedback_ = nullptr;
  double bucketWidth_ = 0.0;
  std::int32_t bucketCount_ = 0;
  base::ObjectRef<base::Object> strategy_;

  ConcreteDelay *delay_ = nullptr;
  ConcreteTrans *trans_ = nullptr;
  pipeline::Sink<ConcreteState> *terminal_ = nullptr;
  JobProgressFilter<ConcreteState> *progress_ = nullptr;
  /// The stage each step enters: the delay step when silent, else the progress stage.
  pipeline::Sink<ConcreteState> *entry_ = nullptr;
};

/// Gives the model checker the factories of the statistical checkers of this library. Runs once
/// at start-up, before the first statistical check; calling it again changes nothing.
void installStatisticalCheckers();
