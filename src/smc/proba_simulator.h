#pragma once
// The checker of simulate queries: bounded runs whose observed values are recorded as
// compressed trajectories, optionally kept only when a predicate became true.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checker/statistical_checkers.h"
#include "exploration/compound_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/statistics.h"
#include "model/concrete_state.h"
#include "model/expression.h"
#include "smc/trajectory.h"

class AbstractJob;
class ConcreteDelay;
class ConcreteTrans;
class PostDelay;
class PrePostDelay;
class System;
struct SimulationSeries;

/// Simulates the job's requested number of runs, each bounded by steps, model time or a clock,
/// and records every observed expression of the job's `simulation` record along each run.
/// Observed expressions over the instances of a dynamic template get one series per instance
/// that comes alive. A filtered simulation keeps only the runs in which its predicate became
/// true within the bound and may stop once it has the wanted number of them. The verdict is
/// true when at least one run was kept.
///
/// One `put` runs the whole simulation; the run pipeline is progress stage, delay step, the two
/// recorders, transition step, and the filter's query (filtered) or a sink that takes anything.
class ProbaSimulator : public pipeline::CompoundFilter<ConcreteState, bool>,
                       public AbstractStatisticsProvider {
public:
  ProbaSimulator();
  ~ProbaSimulator() override;

  /// "verifier:SYSTEM", "verifier:SILENT", "verifier:JOB" (bound, bound clock, filter),
  /// "verifier:FEEDBACK", "verifier:SMCRESOLUTION"; every key then goes to all members.
  void setProperty(const char *key, const void *value) override;
  /// Chains the members, adds the "#time" clock, resets the visit figures, prepares the members.
  void prepare() override;
  /// Removes the "#time" clock and finishes the members.
  void finish() override;
  /// The whole simulation from `initial` (copied, never changed); the verdict is emitted to the
  /// connected sink and returned. An observed value that is not finite throws
  /// CannotEvaluateExpression "Overflow on observed variable: " + name.
  bool put(ConcreteState *initial) override;
  /// 3: the runs still to make; 0 otherwise.
  std::int32_t getStatistic(std::int32_t id) override;

private:
  /// The time axis value of the run's state: the bound clock's value (or "#time").
  double boundClockValue(ConcreteState &state) const;
  /// Notes the instances that came alive since the last turn and takes the live set of this
  /// turn.
  void findNewInstances(ConcreteState &state);
  /// Records one turn's point of every series that is observed now.
  void recordTurn(ConcreteState &state, double time);
  /// Appends a series for each instance noted by `findNewInstances`, with its first point.
  void addInstanceSeries(ConcreteState &state, double time, std::int32_t runs);
  /// After a run: the work records' unstored corners, and the tail log line.
  void closeRun();

  // Frame fields.
  ExpressionRef boundClock_;
  System *system_ = nullptr;
  bool silent_ = true;
  bool boundNotInSteps_ = true;
  bool stop_ = false;
  bool abort_ = false;
  bool infiniteDelay_ = false;
  bool stopCondition_ = false;
  std::int32_t bound_ = 0;
  AbstractJob *job_ = nullptr;
  std::string *feedback_ = nullptr;
  std::int32_t stepCount_ = 0;

  // Own fields.
  std::int32_t runsWanted_ = 0;
  std::int32_t runsTried_ = 0;
  std::int32_t resolution_ = 256;
  bool satisfied_ = false;
  bool decided_ = false;
  bool filtered_ = false;
  ExpressionRef filter_;

  pipeline::Sink<ConcreteState> *entry_ = nullptr;
  ConcreteDelay *delay_ = nullptr;
  PrePostDelay *prePost_ = nullptr;
  PostDelay *post_ = nullptr;
  ConcreteTrans *trans_ = nullptr;
  pipeline::AbstractFilter<ConcreteState, ConcreteState> *progress_ = nullptr;
  pipeline::Sink<ConcreteState> *idle_ = nullptr;
  pipeline::Sink<ConcreteState> *query_ = nullptr;

  // Per `put`.
  std::vector<TrajectoryWork> work_;
  DynamicInstancesRef instances_;
  std::set<std::int32_t> live_;
  /// (series index of the foreach expression, instance) noted in the first half of a turn.
  std::vector<std::pair<std::size_t, std::int32_t>> born_;
  std::FILE *tail_ = nullptr;
};

/// The registry's factory for simulate queries; the arguments are not used.
std::unique_ptr<StatisticalChecker> createProbaSimulator(FilterConfiguration &, const char *);
