// The set-ups of the statistical checks: each creates its checker from the installed factory,
// connects a sink for the verdict, sends the settings of the run, pushes the initial concrete
// state into the checker (which runs every simulation inside that one push) and turns the
// verdict into a check result. Whatever way a set-up ends, the checker is finished (so that the
// "#time" clock it added leaves the System) and deleted.
#include <memory>
#include <string>
#include <vector>

#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/statistical_checkers.h"
#include "checker/user_fault.h"
#include "dbm/federation.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

StatisticalCheckerFactories &installed() {
  static StatisticalCheckerFactories factories;
  return factories;
}

} // namespace

void installStatisticalCheckerFactories(const StatisticalCheckerFactories &factories) {
  StatisticalCheckerFactories &current = installed();
  for (auto field : {&StatisticalCheckerFactories::proba, &StatisticalCheckerFactories::expected,
                     &StatisticalCheckerFactories::comparison,
                     &StatisticalCheckerFactories::simulator, &StatisticalCheckerFactories::mitl}) {
    if (factories.*field != nullptr) {
      current.*field = factories.*field;
    }
  }
}

const StatisticalCheckerFactories &statisticalCheckerFactories() { return installed(); }

std::unique_ptr<StatisticalChecker>
ModelChecker::createStatisticalChecker(StatisticalCheckerFactories::Factory factory,
                                       const char *name) {
  if (factory == nullptr) {
    throw Bug("No statistical checker installed for this property type");
  }
  std::unique_ptr<StatisticalChecker> checker = factory(configuration_, name);
  if (!checker) {
    throw Bug("The statistical checker factory built nothing");
  }
  return checker;
}

void ModelChecker::sendCommonKeys(StatisticalChecker &checker) {
  checker.setProperty(verifier::SYSTEM, system_.get());
  const bool silent = !options_.progress;
  checker.setProperty(verifier::SILENT, &silent);
  checker.setProperty(verifier::JOB, job_);
}

CheckResult ModelChecker::runStatisticalChecker(StatisticalChecker &checker, SimpleStop &sink,
                                                bool countVisits) {
  if (job_->statistics) {
    checker.setProperty(verifier::STATISTICS, job_->statistics.get());
  }
  ActiveStageScope active(*this, &checker);
  {
    // Also when preparing or a run throws: "#time" never stays in the System.
    FinishScope finish(checker);
    checker.prepare();
    std::unique_ptr<ConcreteState> initial = initialConcreteState();
    if (countVisits && options_.smcCover) {
      initial->countVisits();
    }
    checker.put(initial.get());
  }
  return CheckResult{sink.result, -1, -1};
}

std::unique_ptr<ConcreteState> ModelChecker::initialConcreteState() {
  // Made after the checker's preparation, so that it has the "#time" clock the runs measure
  // their bound with.
  std::unique_ptr<ConcreteState> initial;
  try {
    initial = system_->getInitialConcreteState();
  } catch (const InitialStateUndefinedException &e) {
    // The upload tests the initial state over zones, which cannot weigh an invariant over
    // doubles; the runs can, and a start they cannot take is the model's fault, not the
    // program's: the check is refused and the model stays.
    throw UserFault(std::string(e.what()));
  }
  if (const SymbolicState *start = job_->getStartState()) {
    seedFromStartState(*initial, *start);
  }
  return initial;
}

void ModelChecker::sendProbabilityKeys(StatisticalChecker &c) {
  {
    ExpressionRef query = job_->getExpression(0);
    c.setProperty(verifier::EXPRESSION, query.get());
  }
  c.setProperty(verifier::PROBABILITY, &job_->estimate);
  c.setProperty(verifier::DELTAMINUS, &options_.deltaMinus);
  c.setProperty(verifier::DELTAPLUS, &options_.deltaPlus);
  c.setProperty(verifier::DELTATIME, &options_.dt);
  c.setProperty(verifier::ALPHA, &options_.alpha);
  c.setProperty(verifier::BETA, &options_.beta);
  c.setProperty(verifier::EPSILON, &options_.epsilon);
  c.setProperty(verifier::HISTOWIDTH, &options_.bucketWidth);
  c.setProperty(verifier::HISTOBARS, &options_.bucketCount);
  c.setProperty(verifier::SMCCOVER, &options_.smcCover);
  c.setProperty(verifier::FEEDBACK, &feedback_);
  c.setProperty(verifier::SMCLOG, &options_.smcLog);
  c.setProperty(verifier::SMCLOGFILENAME, &options_.smcLogFileName);
  c.setProperty(verifier::SMCSTRATEGY, getStrategy());
}

CheckResult ModelChecker::probabilitySetup() {
  SimpleStop sink;
  std::unique_ptr<StatisticalChecker> checker =
      createStatisticalChecker(statisticalCheckerFactories().proba, "proba-checker");
  StatisticalChecker &c = *checker;
  c.connect(&sink);
  sendCommonKeys(c);
  sendProbabilityKeys(c);
  c.setProperty(verifier::OPTIONTRACE, &options_.traceKind);
  return runStatisticalChecker(c, sink);
}

CheckResult ModelChecker::expectedValueSetup() {
  SimpleStop sink;
  std::unique_ptr<StatisticalChecker> checker =
      createStatisticalChecker(statisticalCheckerFactories().expected, "proba-e-checker");
  StatisticalChecker &c = *checker;
  c.connect(&sink);
  sendCommonKeys(c);
  {
    ExpressionRef value = job_->getExpression(0);
    c.setProperty(verifier::EXPRESSION, value.get());
  }
  {
    // A temporary: the checker copies the number while the call runs.
    const std::int32_t runs = job_->runCount;
    c.setProperty(verifier::NBRUNS, &runs);
  }
  c.setProperty(verifier::HISTOWIDTH, &options_.bucketWidth);
  c.setProperty(verifier::HISTOBARS, &options_.bucketCount);
  c.setProperty(verifier::FEEDBACK, &feedback_);
  c.setProperty(verifier::SMCCOVER, &options_.smcCover);
  c.setProperty(verifier::SMCSTRATEGY, getStrategy());
  c.setProperty(verifier::DELTATIME, &options_.dt);
  return runStatisticalChecker(c, sink);
}

CheckResult ModelChecker::comparisonSetup() {
  SimpleStop sink;
  std::unique_ptr<StatisticalChecker> checker =
      createStatisticalChecker(statisticalCheckerFactories().comparison, "proba-compare-checker");
  StatisticalChecker &c = *checker;
  c.connect(&sink);
  sendCommonKeys(c);
  c.setProperty(verifier::RATIO_U0, &options_.u0);
  c.setProperty(verifier::RATIO_U1, &options_.u1);
  c.setProperty(verifier::DELTAMINUS, &options_.deltaMinus);
  c.setProperty(verifier::DELTAPLUS, &options_.deltaPlus);
  c.setProperty(verifier::DELTATIME, &options_.dt);
  c.setProperty(verifier::ALPHA, &options_.alpha);
  c.setProperty(verifier::BETA, &options_.beta);
  c.setProperty(verifier::HISTOWIDTH, &options_.bucketWidth);
  c.setProperty(verifier::HISTOBARS, &options_.bucketCount);
  c.setProperty(verifier::FEEDBACK, &feedback_);
  c.setProperty(verifier::CMPPARAM, &options_.smcParametric);
  c.setProperty(verifier::SMCCOVER, &options_.smcCover);
  c.setProperty(verifier::SMCSTRATEGY, getStrategy());
  return runStatisticalChecker(c, sink);
}

// --- Simulation and MITL set-ups. --------------------------------------------------------------

CheckResult ModelChecker::mitlSetup() {
  SimpleStop sink;
  std::unique_ptr<StatisticalChecker> checker =
      createStatisticalChecker(statisticalCheckerFactories().mitl, "proba-mitl");
  StatisticalChecker &c = *checker;
  c.connect(&sink);
  sendCommonKeys(c);
  sendProbabilityKeys(c);
  c.setProperty(verifier::MEASUREMITLDEPTH, &options_.measureMitlDepth);
  return runStatisticalChecker(c, sink);
}

CheckResult ModelChecker::simulationSetup() {
  SimpleStop sink;
  std::unique_ptr<StatisticalChecker> checker =
      createStatisticalChecker(statisticalCheckerFactories().simulator, "proba-simulator");
  // The always-false expression: the delay step cuts no delay for it, and it never stops a run.
  const ExpressionRef never(new Constant(0));
  StatisticalChecker &c = *checker;
  c.connect(&sink);
  sendCommonKeys(c);
  c.setProperty(verifier::EXPRESSION, never.get());
  c.setProperty(verifier::SMCSTOPCONDITION, never.get());
  c.setProperty(verifier::FEEDBACK, &feedback_);
  c.setProperty(verifier::SMCRESOLUTION, &options_.resolution);
  c.setProperty(verifier::DELTATIME, &options_.dt);
  c.setProperty(verifier::SMCSAMPLINGTIME, &options_.samplingTime);
  c.setProperty(verifier::SMCSTRATEGY, getStrategy());
  return runStatisticalChecker(c, sink, false);
}

void ModelChecker::seedFromStartState(ConcreteState &concrete, const SymbolicState &start) {
  if (start.getSystem() != system_.get()) {
    throw UserFault(std::string("The start state does not belong to the compiled model"));
  }
  concrete.copyLocationsAndVariables(start);
  // A valuation inside the start state's zone, one double per clock of the zone (which has no
  // "#time": the state was made before the check added it).
  const dbm::fed_t &zone = start.getZone();
  std::vector<double> valuation(zone.dimension(), 0.0);
  zone.pickValuation(valuation.data());
  std::vector<double> &clocks = concrete.getClockValuation().values;
  for (std::size_t i = 1; i < valuation.size() && i < clocks.size(); ++i) {
    clocks[i] = valuation[i];
  }
  // The model time starts where the reference clock was picked.
  const std::size_t time = system_->hasTimeClock()
                               ? static_cast<std::size_t>(system_->getTimeClock())
                               : clocks.size() - 1;
  if (time < clocks.size() && !valuation.empty()) {
    clocks[time] = valuation[0];
  }
}
