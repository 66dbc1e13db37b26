// The set-ups of the statistical checks: each creates its checker from the installed factory,
// connects a sink for the verdict, sends the settings of the run, pushes the initial concrete
// state into the checker (which runs every simulation inside that one push) and turns the
// verdict into a check result. Whatever way a set-up ends, the checker is finished (so that the
// "#time" clock it added leaves the System) and deleted.
#include <memory>
#include <string>

#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/statistical_checkers.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"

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

CheckResult ModelChecker::runStatisticalChecker(StatisticalChecker &checker, SimpleStop &sink) {
  if (job_->statistics) {
    checker.setProperty(verifier::STATISTICS, job_->statistics.get());
  }
  ActiveStageScope active(*this, &checker);
  {
    // Also when preparing or a run throws: "#time" never stays in the System.
    FinishScope finish(checker);
    checker.prepare();
    std::unique_ptr<ConcreteState> initial = system_->getInitialConcreteState();
    if (options_.smcCover) {
      initial->countVisits();
    }
    checker.put(initial.get());
  }
  return CheckResult{sink.result, -1, -1};
}

CheckResult ModelChecker::probabilitySetup() {
  SimpleStop sink;
  std::unique_ptr<StatisticalChecker> checker =
      createStatisticalChecker(statisticalCheckerFactories().proba, "proba-checker");
  StatisticalChecker &c = *checker;
  c.connect(&sink);
  sendCommonKeys(c);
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
