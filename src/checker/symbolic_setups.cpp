// The set-ups of the symbolic checks: each connects a stop sink to the stage that decides the
// property, sends the settings of this run, pushes the initial item through and turns what the
// sink received into a check result. The dispatch by property type is here too.
#include <memory>
#include <string>

#include "checker/job.h"
#include "checker/leads_to_checker.h"
#include "checker/liveness_checker.h"
#include "checker/model_checker.h"
#include "checker/property.h"
#include "checker/reachability_filter.h"
#include "checker/state_transfer.h"
#include "checker/stop_sinks.h"
#include "checker/trace_store.h"
#include "checker/user_fault.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

/// Gives the initial item's state back unless a stage took it over.
struct InitialItem {
  Successor item;
  ~InitialItem() {
    if (item.state != nullptr) {
      item.state->recycle();
    }
  }
  /// Hands the item to `stage`, which owns its state from then on.
  template <typename Stage> void putInto(Stage &stage) {
    Successor handed = item;
    item.state = nullptr;
    stage.put(&handed);
  }
};

} // namespace

CheckResult ModelChecker::runCheck() {
  const std::int32_t type = job_ != nullptr ? static_cast<std::int32_t>(job_->type) : -1;
  switch (type) {
  case PROP_AG:
  case PROP_EF:
    return reachabilitySetup(false);
  case PROP_SUP:
  case PROP_INF:
    return reachabilitySetup(true);
  case PROP_EG:
  case PROP_AF:
    return livenessSetup();
  case PROP_LEADSTO:
    return leadsToSetup();
  case PROP_SCENARIO:
    return isExistentialScenario(job_->type, job_->expression) ? reachabilitySetup(false)
                                                               : leadsToSetup();
  case PROP_PR_BOX_TEST:
  case PROP_PR_DIAMOND_TEST:
  case PROP_PR_BOX:
  case PROP_PR_DIAMOND:
    return probabilitySetup();
  case PROP_PR_COMPARE:
    return comparisonSetup();
  case PROP_EXPECTED:
    return expectedValueSetup();
  case PROP_SIMULATE:
  case PROP_SIMULATE_PRED:
    return simulationSetup();
  case PROP_MITL:
    return mitlSetup();
  default:
    // The parser accepts forms (such as "A[]*" and "E<>*") that no checker decides: the user's
    // property is refused, the program is sound.
    throw UserFault(std::string("Unsupported property type."));
  }
}

SymbolicState *ModelChecker::initialSearchState(const AbstractJob &job) {
  if (!system_) {
    // After a scenario run the copy it checked is gone with its compiled model.
    throw Bug("No compiled model to start a search in");
  }
  SymbolicState *start = job.getStartState();
  if (start != nullptr && scenarioCopy_ && start->getSystem() != system_.get()) {
    // A scenario check runs on a copy of the model with an observer: the user's state is
    // carried into the copy, where the observer starts watching from its initial location.
    return carryState(*start, *system_, scenarioProcessOrigins());
  }
  SymbolicState *state = system_->getInitialState(nullptr);
  if (start == nullptr) {
    return state;
  }
  // The whole start state: its locations and variables as well as its zone, so that the check
  // is about the state the user chose. Locations are objects of one compiled model, and a zone
  // of another clock count means another model.
  if (start->getSystem() != system_.get() ||
      start->getZone().dimension() != state->getZone().dimension()) {
    state->recycle();
    throw UserFault(std::string("The start state does not belong to the model being checked"));
  }
  state->copyLocationsAndVariables(*start);
  state->getZone() = start->getZone();
  return state;
}

Successor ModelChecker::initialItem() {
  // The trace of this search is replayed from the values it starts with.
  system_->saveSharedValues();
  Successor item;
  item.state = initialSearchState(*job_);
  try {
    item.state->setTraceIndex(traceStore_ ? traceStore_->add(Transition(), -1) : -1);
  } catch (...) {
    item.state->recycle();
    throw;
  }
  return item;
}

CheckResult ModelChecker::reachabilitySetup(bool supInf) {
  AbstractJob &job = *job_;
  pipeline::Filter<Successor, Successor> *pipeline = reachabilityPipeline_.get();
  if (pipeline == nullptr) {
    throw Bug("No reachability pipeline to check with");
  }
  std::unique_ptr<StopSink> sink;
  switch (options_.traceKind) {
  case 0:
  case 1:
    sink = std::make_unique<StopSink>(pipeline, infCost_.function);
    break;
  case 2:
    // Announces the cost bound to the pipeline as it is built.
    sink = std::make_unique<MinCostSink>(pipeline, infCost_.function);
    break;
  default:
    throw Bug("Cannot handle the requested trace type.");
  }
  ActiveStageScope active(*this, pipeline);

  bool polyhedraFailed = false;
  if (job.statistics) {
    pipeline->setProperty(verifier::STATISTICS, job.statistics.get());
  }
  pipeline->connect(sink.get());
  pipeline->setProperty(verifier::JOB, &job);
  pipeline->setProperty(verifier::SUP_FEEDBACK, supInf ? boundArray_.data() : nullptr);
  {
    ExpressionRef goal = job.getExpression(0);
    pipeline->setProperty(verifier::EXPRESSION, goal.get());
  }
  pipeline->setProperty(verifier::DBM_OK_POL_NOK, &polyhedraFailed);
  bool unconfirmed = false;
  if (options_.traceKind != 0 && options_.representation == 3 && replayDecides_) {
    pipeline->setProperty(verifier::CHECKTRACE, &unconfirmed);
  }

  pipeline->prepare();
  {
    FinishScope finish(*pipeline);
    InitialItem initial{initialItem()};
    initial.putInto(*pipeline);
  }

  if (sink->state() != nullptr) {
    return CheckResult{true, sink->state()->getTraceIndex(), -1};
  }
  if (unconfirmed) {
    return CheckResult{true, -1, -1, true};
  }
  if (polyhedraFailed) {
    job.reachabilityFlag = false;
    return CheckResult{true, -1, -1};
  }
  // A sup or inf query is answered by the bound array whatever the search met.
  return CheckResult{supInf, -1, -1};
}

CheckResult ModelChecker::livenessSetup() {
  AbstractJob &job = *job_;
  std::unique_ptr<LivenessChecker> checker = createLivenessChecker(configuration_);
  TraceStopSink sink(checker.get());

  if (job.statistics) {
    checker->setProperty(verifier::STATISTICS, job.statistics.get());
  }
  configure(*checker);
  checker->connect(&sink);
  checker->setProperty(verifier::JOB, &job);
  {
    ExpressionRef p = job.getExpression(0);
    checker->setProperty(verifier::EXPRESSION, p.get());
  }

  ActiveStageScope active(*this, checker.get());
  checker->prepare();
  {
    FinishScope finish(*checker);
    InitialItem initial{initialItem()};
    initial.putInto(*checker);
  }
  return CheckResult{sink.found, sink.first, sink.second};
}

CheckResult ModelChecker::leadsToSetup() {
  AbstractJob &job = *job_;
  auto *reachability = dynamic_cast<ReachabilityFilter *>(reachabilityPipeline_.get());
  if (reachability == nullptr) {
    throw Bug("A leads-to check needs the reachability search");
  }
  // The checker drives the kept reachability pipeline without owning it, and takes both
  // formulas from the job.
  std::unique_ptr<LeadsToChecker> checker = createLeadsToChecker(reachability, configuration_);
  TraceStopSink sink(checker.get());

  if (job.statistics) {
    checker->setProperty(verifier::STATISTICS, job.statistics.get());
  }
  configure(*checker);
  checker->connect(&sink);
  checker->setProperty(verifier::JOB, &job);

  ActiveStageScope active(*this, checker.get());
  checker->prepare();
  {
    FinishScope finish(*checker);
    InitialItem initial{initialItem()};
    initial.putInto(*checker);
  }
  return CheckResult{sink.found, sink.first, sink.second};
}
