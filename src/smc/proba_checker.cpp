/*
 * Simulates runs one after another, each from a copy of the initial state, and judges each a
 * success or a failure until the interval is narrow enough or a sequential test reaches a limit.
 * The job and the properties must be set before put, since they choose the mode, the bound and the
 * box reading. The counts are members because lowerBound and upperBound read them while put is
 * still running.
 */
#include "smc/proba_checker.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "checker/user_fault.h"
#include "exploration/property_keys.h"
#include "smc/plots.h"
#include "vexa/kind.h"

namespace {

double copied(const void *value, double fallback) {
  return value != nullptr ? *static_cast<const double *>(value) : fallback;
}

// The histogram's abscissa: what the run bound was written in.
std::string histogramTitle(const VEXA::expression_t &kind) {
  // Only a non-double literal 0 or 1 stands for steps or time; any other expression is shown as
  // its own text.
  if (kind.getKind() == VEXA::CONSTANT && !kind.getType().is(VEXA::DOUBLE)) {
    if (kind.getValue() == 0) {
      return "run length in steps";
    }
    if (kind.getValue() == 1) {
      return "run duration in time";
    }
  }
  return kind.toString();
}

} // namespace

ProbaChecker::ProbaChecker() : StatisticalFrame(std::make_unique<ConcreteQuery>(), true) {
  query_ = static_cast<ConcreteQuery *>(terminal_);
  query_->decided = &decided_;
  query_->satisfied = &satisfied_;
}

void ProbaChecker::setProperty(const char *key, const void *value) {
  if (test_.take(key, value)) {
    // The test's own parameters; the members get every key below as well.
  } else if (key == verifier::PROBABILITY) {
    theta_ = copied(value, theta_);
    estimation_ = theta_ <= 0;
  } else if (key == verifier::EPSILON) {
    epsilon_ = copied(value, epsilon_);
  }
  StatisticalFrame::setProperty(key, value);
}

void ProbaChecker::setJob(AbstractJob *job) {
  StatisticalFrame::setJob(job);
  if (job == nullptr) {
    return;
  }
  decodeBound(*job, boundClock_);
  box_ = job->type == PROP_PR_BOX_TEST || job->type == PROP_PR_BOX;
  if (job->type == PROP_PR_DIAMOND) {
    ExpressionRef stop = job->getExpression(1);
    delay_->setProperty(verifier::SMCSTOPCONDITION, stop.get());
  }
}

std::int32_t ProbaChecker::getStatistic(std::int32_t) { return 0; }

double ProbaChecker::lowerBound() const {
  return clopperPearsonLower(successes_, runs_, test_.alpha);
}

double ProbaChecker::upperBound() const {
  return clopperPearsonUpper(successes_, runs_, test_.alpha);
}

bool ProbaChecker::put(ConcreteState *initial) {
  DynamicInstancesRef instances = buildDynamicInstances(*system_);
  successes_ = values_ = runs_ = 0;
  std::vector<double> values;
  bool verdict = false;

  double lnS = 0, lnF = 0, lowerLimit = 0, upperLimit = 0, sum = 0;
  if (!estimation_) {
    const double p0 = theta_ + test_.deltaPlus;
    const double p1 = theta_ - test_.deltaMinus;
    if (p0 <= 0 || p0 >= 1) {
      throw UserFault("Invalid theta+delta = %g", p0);
    }
    if (p1 <= 0 || p1 >= 1) {
      throw UserFault("Invalid theta-delta = %g", p1);
    }
    // With p1 < p0 a success lowers the sum and a failure raises it. For theta 0.5 and both deltas
    // 0.1, p0 is 0.6 and p1 0.4, so the steps are ln(0.4/0.6) = -0.405 and ln(0.6/0.4) = 0.405.
    lnS = std::log(p1 / p0);
    lnF = std::log((1 - p1) / (1 - p0));
    lowerLimit = test_.lowerLimit();
    upperLimit = test_.upperLimit();
  }
  const bool inTime = boundNotInSteps_;

  while (!stop_) {
    startRun();
    std::unique_ptr<ConcreteState> run = newRunState(*initial, instances);
    query_->put(run.get());
    if (stepLoop(*run, inTime, bound_, boundClock_.get(), true) == RunEnd::Aborted) {
      break;
    }
    const bool reached = decided_ && satisfied_ && !infiniteDelay_ && !stopCondition_ &&
                         (!inTime || boundClockValue(*run) <= bound_ + kBoundSlack);
    // For a box query reaching the goal is the failure: reached and box_ both true give false, and
    // a run that does not reach it gives true.
    const bool success = reached != box_;
    if (std::getenv("KARVEL_DUMP_STATE") != nullptr) {
      std::cerr << (success ? "1" : "0") << ' ';
      run->printDiscrete(std::cerr, nullptr);
    }
    ++runs_;
    if (estimation_) {
      successes_ += success ? 1 : 0;
      // Only runs that reached the goal have a value, so for a box query these are the failing
      // runs; build also gets runs_, the total.
      if (reached) {
        values.push_back(inTime ? boundClockValue(*run) : static_cast<double>(stepCount_));
        ++values_;
      }
      const double up = upperBound();
      const double lo = lowerBound();
      // The interval is recomputed after each run. With alpha 0.05 and epsilon 0.1, 17 successes
      // in a row are enough: the lower end is 0.025^(1/17) = 0.805, so the width is 0.195, below
      // 0.2.
      if (2 * epsilon_ >= up - lo) {
        job_->estimate = static_cast<double>(successes_) / runs_;
        job_->lowerBound = lo;
        job_->upperBound = up;
        job_->histogram.build(inTime, static_cast<std::uint32_t>(bucketCount_), bucketWidth_,
                              values, static_cast<std::uint32_t>(runs_),
                              histogramTitle(job_->expression[0]));
        verdict = true;
        break;
      }
    } else {
      sum += success ? lnS : lnF;
      if (lowerLimit >= sum) {
        verdict = true;
        break;
      }
      if (sum >= upperLimit) {
        break;
      }
    }
  }
  // A stopped or aborted check also gets here, with a false verdict and the job's estimate not
  // written.
  writeRunsText(runs_);
  return emit(verdict);
}

std::unique_ptr<pipeline::Filter<ConcreteState, bool>> createProbaChecker(FilterConfiguration &,
                                                                          const char *) {
  return std::make_unique<ProbaChecker>();
}
