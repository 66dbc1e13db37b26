#include "smc/proba_mitl.h"

#include <cmath>
#include <limits>

#include "checker/job.h"
#include "checker/job_progress_filter.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "smc/checker_frame.h"
#include "smc/concrete_delay.h"
#include "smc/concrete_trans.h"
#include "smc/run_instances.h"

// --- ConcreteMitlQuery ---------------------------------------------------------------------------

void ConcreteMitlQuery::setProperty(const char *key, const void *value) {
  if (key == verifier::EXPRESSION) {
    formula_ = dynamic_cast<MitlExpr *>(verifier::objectValue<Expression>(value));
  }
}

void ConcreteMitlQuery::remember(const ConcreteState &state) {
  auto copy = std::make_unique<ConcreteState>(state);
  // The run goes on spawning and ending processes in the shared table; the rewrite of this state
  // at the next step must see the instances that were live here.
  copy->setDynamicInstances(snapshotInstances(state));
  previous_ = std::move(copy);
  previousOpen_ = openStay != nullptr && *openStay;
  transitionsBefore_ = transitions != nullptr ? *transitions : 0;
}

void ConcreteMitlQuery::startRun(MitlExprRef formula, const ConcreteState &first) {
  formula_ = std::move(formula);
  remember(first);
  previousOpen_ = false;
  previousStartsStay_ = true;
}

bool ConcreteMitlQuery::put(ConcreteState *state) {
  MitlStretch stretch;
  stretch.endsWithTransition = transitions == nullptr || *transitions != transitionsBefore_;
  stretch.openStart = previousOpen_;
  stretch.startsStay = previousStartsStay_;
  formula_ = alterator_.alter(formula_, previous_.get(), *lastDelay, stretch);
  ++rewrites_;
  previousStartsStay_ = stretch.endsWithTransition;
  if (formula_->isTrue()) {
    *decided = true;
    *satisfied = true;
  } else if (formula_->isFalse()) {
    *decided = true;
    *satisfied = false;
  }
  remember(*state);
  return *satisfied;
}

// --- ProbaMitl -----------------------------------------------------------------------------------

ProbaMitl::ProbaMitl() {
  delay_ = members.add(std::make_unique<ConcreteDelay>());
  trans_ = members.add(std::make_unique<ConcreteTrans>());
  progress_ = members.add(std::make_unique<JobProgressFilter<ConcreteState>>());
  query_ = members.add(std::make_unique<ConcreteMitlQuery>());
  members.add(std::make_unique<SMCDummySink>());

  delay_->abort = &abort_;
  delay_->infiniteDelay = &infiniteDelay_;
  delay_->stopConditionFlag = &stopCondition_;
  trans_->abort = &abort_;
  trans_->stepCounter = &stepCount_;
}

void ProbaMitl::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    system_ = verifier::objectValue<System>(value);
  } else if (key == verifier::SILENT) {
    silent_ = *static_cast<const bool *>(value);
  } else if (key == verifier::JOB) {
    job_ = verifier::objectValue<AbstractJob>(value);
    boundNotInSteps_ = true;
    delay_->setProperty(verifier::SMCDELAYVARIABLE, &lastDelay_);
    const ExpressionRef compiled = job_->getExpression(0);
    formula_ = dynamic_cast<MitlExpr *>(compiled.get());
    if (!formula_) {
      throw Bug("The job of an MITL check carries no MITL formula");
    }
    // An atom over clocks may change inside a delay: the run is cut there, so that the formula
    // is rewritten on each stretch in which its atoms keep their answers.
    std::vector<MitlAtomSite> atoms;
    formula_->collectAtoms(atoms);
    delay_->watch(std::move(atoms), reachWithoutTransition(*formula_));
  } else if (key == verifier::FEEDBACK) {
    feedback_ = static_cast<std::string *>(const_cast<void *>(value));
  } else if (key == verifier::EPSILON) {
    epsilon_ = *static_cast<const double *>(value);
  } else if (key == verifier::ALPHA) {
    alpha_ = *static_cast<const double *>(value);
  } else if (key == verifier::HISTOWIDTH) {
    bucketWidth_ = *static_cast<const double *>(value);
  } else if (key == verifier::HISTOBARS) {
    bucketCount_ = *static_cast<const std::int32_t *>(value);
  }
  members.setProperty(key, value);
}

void ProbaMitl::prepare() {
  entry_ = silent_ ? static_cast<pipeline::Sink<ConcreteState> *>(delay_) : progress_;
  progress_->connect(delay_);
  delay_->connect(trans_);
  trans_->connect(query_);
  if (system_ != nullptr) {
    system_->addTimeClock();
    system_->resetStatistics();
  }
  delay_->runBound = 0;
  delay_->stopSink = query_;
  trans_->pendingDelays = delay_->pendingDelays();
  query_->decided = &decided_;
  query_->satisfied = &satisfied_;
  query_->lastDelay = &lastDelay_;
  query_->transitions = &stepCount_;
  query_->openStay = delay_->openStay();
  members.prepare();
}

void ProbaMitl::finish() {
  if (system_ != nullptr) {
    system_->removeTimeClock();
  }
  members.finish();
}

std::int32_t ProbaMitl::getStatistic(std::int32_t id) {
  return id == 3 ? runsWanted_ - runsDone_ : 0;
}

std::int32_t ProbaMitl::runCount(double alpha, double epsilon) {
  const double n = std::ceil(std::log(2.0 / alpha) / ((epsilon + epsilon) * epsilon));
  const double most = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (std::isnan(n) || n <= 0) {
    return 0;
  }
  return n >= most ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(n);
}

double ProbaMitl::modelTime(const ConcreteState &state) const {
  // This checker has no bound clock: the time is the model's.
  return ::modelTime(state);
}

bool ProbaMitl::put(ConcreteState *initial) {
  runsWanted_ = runCount(alpha_, epsilon_);
  runsDone_ = 0;
  std::size_t processes = dynamicProcessCount(*system_);
  instances_ = buildDynamicInstances(*system_);
  std::int32_t successes = 0;
  std::vector<double> decisionTimes;

  auto emit = [this](bool verdict) {
    job_->runsAborted = abort_;
    if (next != nullptr) {
      next->put(&verdict);
    }
    return verdict;
  };

  while (runsDone_ < runsWanted_) {
    satisfied_ = false;
    decided_ = false;
    infiniteDelay_ = false;
    stepCount_ = 0;
    delay_->resetRun();
    double decisionTime = 0.0;
    std::unique_ptr<ConcreteState> run = newRunState(*initial, instances_);
    query_->startRun(formula_, *run);

    // Time must grow by more than 1 over every stretch of the guard's steps.
    RunGuard guard(true, 1.0);
    for (;;) {
      // A failed step has reported itself; nothing more is simulated on its state.
      if (abort_) {
        break;
      }
      if (infiniteDelay_) {
        // The last state lasts for ever: one more rewrite with the infinite delay closes every
        // window that is still open.
        query_->put(run.get());
        break;
      }
      if (decided_) {
        break;
      }
      lastDelay_ = 0.0;
      decisionTime = modelTime(*run);
      const std::uint64_t rewrites = query_->rewrites();
      entry_->put(run.get());
      if (query_->rewrites() == rewrites && !abort_ && !infiniteDelay_) {
        // A step that let time pass and chose no process to move: the run stays in its state,
        // and the stretch it has just spent there is rewritten as at a cut.
        query_->put(run.get());
      }
      if (guard.stalled(*run, nullptr, stepCount_)) {
        reportZenoRun(feedback_);
        abort_ = true;
        return emit(false);
      }
      if (dynamicProcessCount(*system_) != processes) {
        trans_->prepare();
        processes = dynamicProcessCount(*system_);
      }
    }
    if (abort_) {
      // The step's report stays the feedback; the runs made so far decide nothing.
      return emit(false);
    }
    if (satisfied_) {
      ++successes;
      // A decision at an infinite time is a run without a value for the histogram.
      if (std::isfinite(decisionTime)) {
        decisionTimes.push_back(decisionTime);
      }
    }
    ++runsDone_;
  }

  const double estimate =
      runsWanted_ > 0 ? static_cast<double>(successes) / static_cast<double>(runsWanted_) : 0.0;
  job_->estimate = estimate;
  job_->lowerBound = estimate - epsilon_ > 0 ? estimate - epsilon_ : 0.0;
  job_->upperBound = estimate + epsilon_ < 1 ? estimate + epsilon_ : 1.0;
  job_->histogram.build(true, static_cast<std::uint32_t>(bucketCount_ > 0 ? bucketCount_ : 0),
                        bucketWidth_, decisionTimes, static_cast<std::uint32_t>(runsWanted_),
                        "run duration in time");
  if (feedback_ != nullptr) {
    *feedback_ = runsText(runsDone_);
  }
  return emit(true);
}

std::unique_ptr<StatisticalChecker> createProbaMitl(FilterConfiguration &, const char *) {
  return std::make_unique<ProbaMitl>();
}
