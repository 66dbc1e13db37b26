#pragma once
// Runs the reachability stage the way the model checker will: a registry reset and filled for the
// options and the model, the stage taken from it under "reachability-filter", the base settings
// of a run broadcast once, and then for each property a job, a stop sink, the settings of the
// check, `prepare`, one `put` of the initial state and `finish`. It stands in for the driver's
// own configuration until that exists, and compiles only the properties a reachability run takes
// ("E<> p", "sup{c}: list", "inf{c}: list").

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../exploration/explorer.h"
#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/property.h"
#include "checker/reachability_filter.h"
#include "checker/stop_sinks.h"
#include "checker/trace_store.h"
#include "compiler/expression_analyser.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "exploration/sorting_filter.h"
#include "model/constraint_expression.h"
#include "model/symbolic_state.h"
#include "model/variable.h"
#include "vexa/kind.h"
#include "vexa/parser/parser.h"
#include "vexa/typechecker/type_checker.h"

namespace checker_test {

using exploration_test::LoadedModel;

/// A job whose server-side operations count or do nothing.
class TestJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  /// Throws `StateLimit` past `limit` explored states (0: no limit).
  void tick() override {
    if (++ticks > limit && limit != 0) {
      throw StateLimit("the search passed its state limit");
    }
  }
  void error(const char *) override {}
  std::uint64_t ticks = 0;
  std::uint64_t limit = 0;

  class StateLimit : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };
};

/// The progress stage of a run that reports progress: ticks the job, passes the state on.
class TickingStage : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
  void setProperty(const char *key, const void *value) override {
    if (key == verifier::JOB) {
      job_ = verifier::objectValue<AbstractJob>(value);
    }
  }
  bool put(SymbolicState *state) override {
    try {
      job_->tick();
    } catch (...) {
      state->recycle();
      throw;
    }
    return next->put(state);
  }

private:
  AbstractJob *job_ = nullptr;
};

struct RunOptions {
  /// 0 breadth-first, 1 depth-first, 2 random depth-first, 5 target distance.
  int order = 0;
  /// 0 DBM, 1 compact, 2 bit-state hashing, 3 convex hull.
  int representation = 0;
  /// 0 no trace, 1 some trace, 2 an optimal trace (the cheapest goal by `cost`, which also
  /// prunes the lists); with a trace the run records into a trace store of its own.
  int traceKind = 0;
  StateCostFunction cost = nullptr;
  /// Reports progress: the progress stage stands in front of the transition stage.
  bool progress = false;
  bool reuse = false;
  std::int32_t reduction = 0;
  /// The extrapolation that keeps every clock's own largest constant, as sup and inf take,
  /// also for "E<>" (which otherwise gets lower/upper extrapolation).
  bool local = false;
  /// Explored states after which a check throws `TestJob::StateLimit`; needs `progress`.
  std::uint64_t stateLimit = 0;
};

/// What one check left behind.
struct Outcome {
  /// The check's verdict: a goal was kept, or the query is a sup or inf.
  bool found = false;
  /// The stop sink keeps a goal.
  bool reached = false;
  std::int32_t traceIndex = -1;
  std::vector<BoundEntry> bounds;
  std::uint64_t explored = 0;
  /// The stop sink's cost of the kept goal.
  std::int32_t cost = 0;
  /// Behind the trace check: the search met goals it could neither confirm nor rule out.
  bool undecided = false;
};

namespace driverdetail {

inline int gStateOrder = 0;
inline int gRepresentation = 0;
inline bool gSweepLine = false;

inline std::unique_ptr<pipeline::Connectable> createList(FilterConfiguration &registry,
                                                         const char *name) {
  std::unique_ptr<pipeline::Connectable> list =
      exploration_test::explorerdetail::listFactory(gRepresentation, gSweepLine)(registry, name);
  list->setProperty(verifier::STATE_ORDER, &gStateOrder);
  return list;
}

inline std::unique_ptr<pipeline::Connectable> createTicking(FilterConfiguration &, const char *) {
  return std::make_unique<TickingStage>();
}

inline Variable *gDistance = nullptr;
inline std::int32_t distanceCost(const SymbolicState *state) {
  return gDistance->getValue(const_cast<SymbolicState *>(state));
}

} // namespace driverdetail

/// One configured reachability stage over a loaded model; each `check` is one run.
class ReachabilityRun {
public:
  ReachabilityRun(LoadedModel &model, const RunOptions &options)
      : model_(model), options_(options), registry_(freshRegistry()) {
    System &system = *model.system;
    exploration_test::refuseUnsupported(system);
    if (options.order == 5 && system.findVariable("#dist") == nullptr) {
      system.addDistanceVariable();
      system.clearStatePool();
    }
    driverdetail::gDistance = system.findVariable("#dist");
  }
  ~ReachabilityRun() {
    filter_.reset();
    job_ = JobRef();
    store_ = TraceStoreRef();
  }
  ReachabilityRun(const ReachabilityRun &) = delete;
  ReachabilityRun &operator=(const ReachabilityRun &) = delete;

  /// Compiles `property` into a new job and runs it. `before` runs after `prepare`, just before
  /// the initial state goes in.
  template <typename Before> Outcome check(const std::string &property, Before &&before) {
    compile(property);
    const bool supInf = job_->type == PROP_SUP || job_->type == PROP_INF;
    if (!filter_) {
      // The first check builds the stage; later ones reuse it with its list, as the model
      // checker reuses a kept pipeline.
      configureRegistry(*model_.system, supInf);
      filter_ = registry_.getFilterAs<ReachabilityFilter>(stagenames::REACHABILITY_FILTER);
      if (!filter_) {
        throw std::runtime_error("the registry has no reachability stage");
      }
      configure(*model_.system, supInf);
      if (configured_) {
        configured_(*filter_);
      }
    }
    std::unique_ptr<StopSink> sink =
        options_.traceKind == 2 ? std::make_unique<MinCostSink>(filter_.get(), options_.cost)
                                : std::make_unique<StopSink>(filter_.get(), options_.cost);
    bool polyhedraFailed = false;
    filter_->setProperty(verifier::STATISTICS, job_->statistics.get());
    filter_->connect(sink.get());
    filter_->setProperty(verifier::JOB, job_.get());
    filter_->setProperty(verifier::SUP_FEEDBACK, supInf ? bounds_.data() : nullptr);
    ExpressionRef goal = job_->getExpression(0);
    filter_->setProperty(verifier::EXPRESSION, goal.get());
    filter_->setProperty(verifier::DBM_OK_POL_NOK, &polyhedraFailed);
    bool undecided = false;
    if (options_.traceKind != 0 && options_.representation == 3) {
      filter_->setProperty(verifier::CHECKTRACE, &undecided);
    }
    filter_->prepare();
    before(*filter_);
    Successor initial;
    initial.state = model_.system->getInitialState(nullptr);
    initial.state->setTraceIndex(store_ ? store_->add(Transition(), -1) : -1);
    try {
      filter_->put(&initial);
    } catch (...) {
      filter_->finish();
      throw;
    }
    filter_->finish();
    Outcome outcome;
    outcome.reached = sink->state() != nullptr;
    outcome.found = outcome.reached || supInf;
    outcome.traceIndex = sink->state() != nullptr ? sink->state()->getTraceIndex() : -1;
    outcome.bounds = bounds_;
    outcome.explored = filter_->exploredStates();
    outcome.cost = sink->cost();
    outcome.undecided = undecided;
    return outcome;
  }
  Outcome check(const std::string &property) {
    return check(property, [](ReachabilityFilter &) {});
  }

  /// The last check once more over its own job and an emptied list; `measure` is handed the
  /// search itself (the `put` of the initial state) to run.
  template <typename Measure> Outcome again(Measure &&measure) {
    const bool supInf = job_->type == PROP_SUP || job_->type == PROP_INF;
    filter_->list()->clear();
    StopSink sink(filter_.get(), options_.cost);
    bool polyhedraFailed = false;
    filter_->connect(&sink);
    filter_->setProperty(verifier::JOB, job_.get());
    filter_->setProperty(verifier::SUP_FEEDBACK, supInf ? bounds_.data() : nullptr);
    filter_->setProperty(verifier::DBM_OK_POL_NOK, &polyhedraFailed);
    filter_->prepare();
    Successor initial;
    initial.state = model_.system->getInitialState(nullptr);
    initial.state->setTraceIndex(store_ ? store_->add(Transition(), -1) : -1);
    measure([&] { filter_->put(&initial); });
    filter_->finish();
    Outcome outcome;
    outcome.reached = sink.state() != nullptr;
    outcome.found = outcome.reached || supInf;
    outcome.explored = filter_->exploredStates();
    return outcome;
  }

  ReachabilityFilter &filter() { return *filter_; }
  /// Runs once on the stage when the first check has built it and sent the base settings.
  void onConfigured(void (*configured)(ReachabilityFilter &)) { configured_ = configured; }
  FilterConfiguration &registry() { return registry_; }
  AbstractJob &job() { return *job_; }
  /// The run's trace store; null without a trace.
  MemoryTraceStore *store() const { return static_cast<MemoryTraceStore *>(store_.get()); }
  TestJob &testJob() { return static_cast<TestJob &>(*job_); }

private:
  static FilterConfiguration freshRegistry() {
    installCheckerStages();
    return FilterConfiguration();
  }

  void configureRegistry(System &system, bool supInf) {
    driverdetail::gStateOrder = options_.order == 0 ? 0 : options_.order == 5 ? 2 : 1;
    driverdetail::gRepresentation = options_.representation;
    driverdetail::gSweepLine =
        !system.getProgressMeasures().empty() && std::getenv("KARVEL_DISABLE_SWEEPLINE") == nullptr;
    registry_.replace(stagenames::PROGRESS_FILTER, driverdetail::createTicking);
    if (options_.order == 2) {
      registry_.replace(stagenames::SORTING_FILTER, createRandomSortingFilter);
    }
    if (system.hasPriorities()) {
      registry_.alias(stagenames::COPY_FILTER, stagenames::PRIORITY_FILTER);
    }
    if (system.hasGuardedBroadcastReceivers()) {
      registry_.replace(stagenames::SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
    }
    // Sup and inf need every bound of their clocks kept: no lower/upper extrapolation.
    exploration_test::registerExtrapolation(
        registry_, exploration_test::chooseExtrapolation(
                       system,
                       supInf || options_.local ? exploration_test::Extrapolation::Local
                                                : exploration_test::Extrapolation::Automatic,
                       bounds0_));
    registry_.alias(stagenames::VORN_EXTRAPOLATION_FILTER, stagenames::EXTRAPOLATION_FILTER);
    registry_.replace(stagenames::PASSED_WAITING_LIST, driverdetail::createList);
  }

  /// The base settings of a run, once per stage.
  void configure(System &system, bool supInf) {
    base::ObjectRef<CSS> store(new CSS(&system, options_.representation == 1));
    const bool reduce = options_.representation == 1;
    const bool silent = !options_.progress;
    const bool reuseKeys = options_.order == 0;
    const int passedSize = 20;
    const bool lowerUpper = !supInf && !options_.local;
    static const bool noPolyhedra = false;
    static const CostFunction distance{driverdetail::distanceCost};
    ReachabilityFilter &f = *filter_;
    f.setProperty(verifier::REDUCE, &reduce);
    f.setProperty(verifier::COLOR_STATE_SET, store.get());
    f.setProperty(verifier::REUSE, &options_.reuse);
    f.setProperty(verifier::SYSTEM, &system);
    if (options_.traceKind != 0) {
      store_ = TraceStoreRef(new MemoryTraceStore());
    }
    f.setProperty(verifier::TRACESTORE, store_.get());
    f.setProperty(verifier::EXPRESSION_INFO, &bounds0_);
    f.setProperty(verifier::SILENT, &silent);
    f.setProperty(verifier::REUSE_KEYS, &reuseKeys);
    pruning_.function = options_.traceKind == 2 ? options_.cost : nullptr;
    f.setProperty(verifier::PRUNING, pruning_.function != nullptr ? &pruning_ : nullptr);
    // The cost the sinks give a goal, as the model checker sends it.
    goalCost_.function = options_.cost;
    f.setProperty(verifier::INFCOST, goalCost_.function != nullptr ? &goalCost_ : nullptr);
    f.setProperty(verifier::SUPCOST, nullptr);
    f.setProperty(verifier::PASSEDSIZE, &passedSize);
    f.setProperty(verifier::SPACEOPT, &options_.reduction);
    f.setProperty(verifier::SCALARSET_INFO, &model_.compiler->getScalarsetInfo());
    f.setProperty(verifier::EXTRAPOLATE_LU, &lowerUpper);
    f.setProperty(verifier::USE_POLYHEDRA, &noPolyhedra);
    if (options_.order == 5) {
      f.setProperty(verifier::TARGET_ORDER, nullptr);
      f.setProperty(verifier::PRIORITYFUNCTION, &distance);
    }
  }

  /// Parses, checks and compiles one property into a new job, and the bound array of a sup or
  /// inf query.
  void compile(const std::string &text) {
    VEXA::TimedAutomataSystem &parsed = *model_.parsed;
    const std::size_t errors = parsed.getErrors().size();
    exploration_test::explorerdetail::QueryBuilder builder(&parsed);
    VEXA::parsePropertyBuffer(text.c_str(), &builder);
    if (builder.queries.empty() || parsed.getErrors().size() != errors) {
      throw std::runtime_error("the property does not parse: " + text);
    }
    const VEXA::expression_t e = builder.queries.back();
    VEXA::TypeChecker(&parsed).checkProperty(e);
    if (parsed.getErrors().size() != errors) {
      throw std::runtime_error("the property does not check: " + text + ": " +
                               parsed.getErrors()[errors].message);
    }
    property_t property;
    property.expression = e;
    Compiler &compiler = *model_.compiler;
    bounds_.clear();
    switch (e.getKind()) {
    case VEXA::EF:
      property.type = PROP_EF;
      break;
    case VEXA::SUP_VAR:
      property.type = PROP_SUP;
      break;
    case VEXA::INF_VAR:
      property.type = PROP_INF;
      break;
    default:
      throw std::runtime_error("not a reachability property: " + text);
    }
    auto *job = new TestJob(property);
    job->limit = options_.stateLimit;
    job_ = JobRef(job);
    job_->addExpression(e[0], compiler.createStateFormula(e[0]));
    if (property.type != PROP_EF) {
      compileList(e[1], property.type);
    }
    // The clock bounds of the property, for a stage built after this compile.
    for (const AbstractJob::ExpressionEntry &entry : job_->expressions) {
      entry.second->accept(bounds0_);
    }
  }

  void compileList(const VEXA::expression_t &list, PropertyType type) {
    Compiler &compiler = *model_.compiler;
    for (std::uint32_t i = 0; i < list.getSize(); ++i) {
      const VEXA::expression_t element = list[i];
      if (element.getType().is(VEXA::CLOCK)) {
        bounds_.push_back({1, 0x7ffffffe, false, type == PROP_INF});
        job_->addExpression(
            element, type == PROP_SUP ? ExpressionRef(compiler.createClockSupExpression(element))
                                      : ExpressionRef(compiler.createClockInfExpression(element)));
      } else {
        const VEXA::range_t range = compiler.getAnalyser()->getRange(element);
        bounds_.push_back({range.lower, range.upper, false});
        job_->addExpression(element, compiler.createExpression(element, false));
      }
    }
  }

  LoadedModel &model_;
  RunOptions options_;
  ExtrapolationInfo bounds0_;
  FilterConfiguration registry_;
  std::unique_ptr<ReachabilityFilter> filter_;
  CostFunction pruning_{nullptr};
  CostFunction goalCost_{nullptr};
  TraceStoreRef store_;
  JobRef job_;
  std::vector<BoundEntry> bounds_;
  void (*configured_)(ReachabilityFilter &) = nullptr;
};

} // namespace checker_test
