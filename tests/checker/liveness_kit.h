#pragma once
// A liveness checker over a loaded model, configured the way the model checker configures one
// for "E[] p": the registry's liveness stages, the run's extrapolation, the base settings, a
// sink that keeps every witness pair (and stops the search when asked to), and, in place of the
// trace store, a stage that numbers the states in the order the search records them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "checker/job.h"
#include "checker/liveness_checker.h"
#include "exploration/csp_transition_filter.h"
#include "exploration/css.h"
#include "exploration/filter_configuration.h"
#include "exploration/liveness_transition_filter.h"
#include "exploration/passed_list.h"
#include "exploration/property_keys.h"
#include "exploration/statistics.h"
#include "exploration/successor_filter.h"
#include "exploration/trace_source.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include "../exploration/explorer.h"
#include "../exploration/model_loader.h"
#include "../exploration/query_kit.h"

namespace liveness_test {

using exploration_test::Extrapolation;
using exploration_test::LoadedModel;

/// The path of a fixture of the checker tests.
inline std::string checkerFixture(const std::string &name) {
  return std::string(KARVEL_TEST_DIR) + "/fixtures/" + name;
}

/// Gives each state that passes the next number as its trace index, from 1 (the run gives the
/// initial state 0).
class NumberingStage : public pipeline::AbstractFilter<Successor, Successor> {
public:
  bool put(Successor *item) override {
    item->state->setTraceIndex(counter()++);
    return next->put(item);
  }
  static std::int32_t &counter() {
    static std::int32_t next = 1;
    return next;
  }
};

inline std::unique_ptr<pipeline::Connectable> createNumberingStage(FilterConfiguration &,
                                                                   const char *) {
  return std::make_unique<NumberingStage>();
}

/// A trace store that has no traces: the setting only says that one is in use.
class NoTraces : public TraceSource {
public:
  TraceRef getTrace(std::int32_t) override { return TraceRef(); }
  std::int32_t ancestor(std::int32_t, std::int32_t) override { return -1; }
};

/// Keeps every pair; with `stopping`, tells the checker to stop, as the stop sink does.
class WitnessSink : public pipeline::Sink<std::pair<int, int>> {
public:
  bool put(std::pair<int, int> *pair) override {
    pairs.push_back(*pair);
    if (stopping && target != nullptr) {
      const bool stop = true;
      target->setProperty(verifier::STOP, &stop);
    }
    return true;
  }
  std::vector<std::pair<int, int>> pairs;
  bool stopping = true;
  pipeline::Connectable *target = nullptr;
};

/// A job that counts its ticks.
class CountingJob : public AbstractJob {
public:
  CountingJob() : AbstractJob(property_t{}) {}
  void reset() override {}
  void tick() override { ++ticks; }
  void error(const char *) override {}
  std::int64_t ticks = 0;
};

struct RunOptions {
  bool stopping = true;
  bool silent = true;
  Extrapolation extrapolation = Extrapolation::Automatic;
};

/// One configured liveness checker for one predicate over one model.
class LivenessRun {
public:
  LivenessRun(LoadedModel &model, const std::string &predicate, const RunOptions &options = {})
      : model_(model) {
    System &system = *model.system;
    predicate_ = exploration_test::compileQuery(model, predicate);
    predicate_->accept(bounds_);
    configureRegistry(system, options.extrapolation);
    checker_ = createLivenessChecker(registry_);
    sink_.stopping = options.stopping;
    sink_.target = checker_.get();
    store_ = base::ObjectRef<CSS>(new CSS(&system, false));
    collector_ = new DefaultStatisticsCollector();
    job_ = new CountingJob();
    const bool reduce = false;
    // Liveness keeps every bound of both sides: lower/upper extrapolation would drop the upper
    // bounds that tell a bounded state from a time-divergent one.
    const bool lowerUpper = false;
    const std::int32_t passedBits = 27;
    const std::int32_t reduction = 1;
    silent_ = options.silent;
    checker_->setProperty(verifier::STATISTICS, collector_.get());
    const std::pair<const char *, const void *> settings[] = {
        {verifier::REDUCE, &reduce},
        {verifier::COLOR_STATE_SET, store_.get()},
        {verifier::SYSTEM, &system},
        {verifier::TRACESTORE, traces_.get()},
        {verifier::EXPRESSION_INFO, &bounds_},
        {verifier::SILENT, &silent_},
        {verifier::PASSEDSIZE, &passedBits},
        {verifier::SPACEOPT, &reduction},
        {verifier::EXTRAPOLATE_LU, &lowerUpper},
    };
    for (const auto &[key, value] : settings) {
      checker_->setProperty(key, value);
    }
    checker_->connect(&sink_);
    checker_->setProperty(verifier::JOB, job_.get());
    checker_->setProperty(verifier::EXPRESSION, predicate_.get());
    checker_->prepare();
  }
  ~LivenessRun() {
    checker_->finish();
    checker_.reset();
  }

  /// Searches from the initial state (numbered 0); the pairs found so far are returned.
  const std::vector<std::pair<int, int>> &run() {
    NumberingStage::counter() = 1;
    Successor start;
    start.state = model_.system->getInitialState(nullptr);
    start.state->setTraceIndex(0);
    checker_->put(&start);
    return sink_.pairs;
  }
  /// Searches from a given state (taken over), numbered 0.
  const std::vector<std::pair<int, int>> &runFrom(SymbolicState *state) {
    NumberingStage::counter() = 1;
    Successor start;
    start.state = state;
    start.state->setTraceIndex(0);
    checker_->put(&start);
    return sink_.pairs;
  }

  LivenessChecker &checker() { return *checker_; }
  const DFSStackFigures &figures() const { return checker_->searchStack().figures(); }
  std::int64_t ticks() const { return job_->ticks; }
  const std::vector<std::pair<int, int>> &pairs() const { return sink_.pairs; }
  FilterConfiguration &registry() { return registry_; }

private:
  void configureRegistry(System &system, Extrapolation asked) {
    using namespace exploration_test;
    const Extrapolation chosen = chooseExtrapolation(system, asked, bounds_);
    registerExtrapolation(registry_, chosen);
    if (system.getSyncMode() == 2) {
      registry_.replace(stagenames::TRANSITION_FILTER, createCSPTransitionFilter);
      registry_.replace(stagenames::TRANSITION_FILTER_LIVENESS, createCSPTransitionFilter);
    }
    const bool broadcast = system.hasGuardedBroadcastReceivers();
    if (system.hasPriorities() || broadcast) {
      registry_.replace(stagenames::TRANSITION_FILTER_LIVENESS,
                        !system.hasPriorities() ? createBroadcastLivenessTransitionFilter
                        : broadcast             ? createPriorityBroadcastLivenessTransitionFilter
                                                : createPriorityLivenessTransitionFilter);
      registry_.replace(stagenames::SUCCESSOR_FILTER_LIVENESS, createBlockingSuccessorFilter);
    }
    registry_.replace(stagenames::TRACESTORE_FILTER, createNumberingStage);
    registry_.replace(stagenames::PASSED_LIST, createCSSPassedList);
  }

  LoadedModel &model_;
  ExpressionRef predicate_;
  FilterConfiguration registry_;
  std::unique_ptr<LivenessChecker> checker_;
  WitnessSink sink_;
  base::ObjectRef<CSS> store_;
  base::ObjectRef<DefaultStatisticsCollector> collector_;
  base::ObjectRef<CountingJob> job_;
  base::ObjectRef<NoTraces> traces_{new NoTraces()};
  ExtrapolationInfo bounds_;
  bool silent_ = true;
};

} // namespace liveness_test
