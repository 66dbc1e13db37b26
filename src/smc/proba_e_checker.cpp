#include "smc/proba_e_checker.h"

#include <vector>

#include "exploration/property_keys.h"

ProbaEChecker::ProbaEChecker() : StatisticalFrame(std::make_unique<ConcreteValue>(), false) {
  value_ = static_cast<ConcreteValue *>(terminal_);
  value_->output = &current_;
}

void ProbaEChecker::setProperty(const char *key, const void *value) {
  if (key == verifier::NBRUNS) {
    // A temporary of the set-up: copied now.
    runsWanted_ = value != nullptr ? *static_cast<const std::int32_t *>(value) : 0;
  }
  StatisticalFrame::setProperty(key, value);
}

void ProbaEChecker::setJob(AbstractJob *job) {
  StatisticalFrame::setJob(job);
  if (job != nullptr) {
    decodeBound(*job, boundClock_);
  }
}

void ProbaEChecker::prepare() {
  StatisticalFrame::prepare();
  value_->clock = job_ != nullptr && job_->valueIsClock;
}

bool ProbaEChecker::put(ConcreteState *initial) {
  const bool maximum = job_->takeMaximum != 0;
  const bool inTime = boundNotInSteps_;
  DynamicInstancesRef instances = buildDynamicInstances(*system_);
  std::vector<double> extremes;
  double sum = 0.0;
  std::int32_t made = 0;
  bool verdict = true;

  while (runsWanted_ > 0 && !stop_) {
    startRun();
    std::unique_ptr<ConcreteState> run = newRunState(*initial, instances);
    value_->put(run.get());
    double extreme = current_;
    std::int32_t guard = 0;
    double mark = 0.0;
    std::size_t dynamics = system_->getDynamicTemplates().size();
    for (;;) {
      if (infiniteDelay_) {
        break;
      }
      if (!inTime) {
        if (stepCount_ >= bound_) {
          break;
        }
      } else {
        if (boundClockValue(*run) > bound_) {
          break;
        }
        if (zenoRun(guard, mark, *run, boundClock_.get())) {
          break;
        }
      }
      if (maximum ? current_ > extreme : current_ < extreme) {
        extreme = current_;
      }
      if (system_->getDynamicTemplates().size() != dynamics) {
        dynamics = system_->getDynamicTemplates().size();
        trans_->prepare();
      }
      entry_->put(run.get());
      if (abort_) {
        break;
      }
    }
    if (abort_) {
      verdict = false;
      break;
    }
    extremes.push_back(extreme);
    sum += extreme;
    ++made;
    if (made == runsWanted_) {
      job_->estimate = sum / runsWanted_;
      const VEXA::expression_t observed = job_->expression[3];
      const std::string title = std::string(maximum ? "max: " : "min: ") + observed.toString();
      job_->histogram.build(!observed.getType().isIntegral(),
                            static_cast<std::uint32_t>(bucketCount_), bucketWidth_, extremes,
                            static_cast<std::uint32_t>(runsWanted_), title);
      break;
    }
  }
  writeRunsText(made);
  return emit(verdict);
}

std::unique_ptr<pipeline::Filter<ConcreteState, bool>> createProbaEChecker(FilterConfiguration &,
                                                                           const char *) {
  return std::make_unique<ProbaEChecker>();
}
