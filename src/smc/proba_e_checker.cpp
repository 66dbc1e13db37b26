#include "smc/proba_e_checker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "exploration/property_keys.h"
#include "smc/post_delay.h"
#include "smc/trajectory.h"

/// Between the delay step and the transition step: lets the checker see the end of each delay,
/// and holds back the transition of a delay that passed the time bound.
class ProbaEChecker::DelayEnd
    : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteSuccessor> {
public:
  explicit DelayEnd(ProbaEChecker &checker) : checker_(checker) {}
  bool put(ConcreteSuccessor *item) override {
    // No time passed before a process that had to move: the value is the one after the last
    // step, already taken.
    if (!item->immediate && !checker_.delayEnded(*item->state, item, item->delay)) {
      return true;
    }
    return next->put(item);
  }

private:
  ProbaEChecker &checker_;
};

/// The delay step's stop sink: it cuts a delay where the observed expression's clock
/// constraints change truth, so that moment counts as the end of a delay.
class ProbaEChecker::StopAtCrossing : public pipeline::Sink<ConcreteState> {
public:
  explicit StopAtCrossing(ProbaEChecker &checker) : checker_(checker) {}
  bool put(ConcreteState *state) override {
    checker_.delayEnded(*state, nullptr, checker_.lastDelay_);
    return true;
  }

private:
  ProbaEChecker &checker_;
};

ProbaEChecker::ProbaEChecker() : StatisticalFrame(std::make_unique<ConcreteValue>(), false) {
  value_ = static_cast<ConcreteValue *>(terminal_);
  value_->output = &current_;
  delayEnd_ = members.add(std::make_unique<DelayEnd>(*this));
  delay_->stopSink = members.add(std::make_unique<StopAtCrossing>(*this));
  delay_->setProperty(verifier::SMCDELAYVARIABLE, &lastDelay_);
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
  delay_->connect(delayEnd_);
  delayEnd_->connect(trans_);
  value_->clock = job_ != nullptr && job_->valueIsClock;
  curved_ = job_ != nullptr && job_->valueCurves;
}

void ProbaEChecker::fold(double value) {
  if (!std::isfinite(value)) {
    // The record a simulation of the same expression answers: a value past the double range has
    // no place in a mean.
    throwObservedOverflow(job_->expression[3].toString());
  }
  if (maximum_ ? value > extreme_ : value < extreme_) {
    extreme_ = value;
  }
}

void ProbaEChecker::foldSamples(ConcreteState &origin, double originAt, double until) {
  // Every time step from the start of the delay, as a goal that curves with time is looked at;
  // a value that reads no moving clock at the start keeps that value all along.
  bool moves = false;
  value_->valueAt(origin, rates_.data(), -originAt, &moves);
  if (!moves) {
    return;
  }
  const double dt = delay_->getDeltaTime();
  for (double t = dt; t < until; t += dt) {
    fold(value_->valueAt(origin, rates_.data(), t - originAt));
  }
}

void ProbaEChecker::checkEndlessStay(ConcreteState &start) {
  const std::string stay = "for ever before its bound, and the value observed ";
  const std::string extreme = maximum_ ? "largest" : "smallest";
  computeClockRates(start, rates_);
  bool moves = false;
  const double first = value_->valueAt(start, rates_.data(), 0.0, &moves);
  if (curved_) {
    // A value that reads no moving clock here keeps its start value along the stay.
    if (moves) {
      refuseEndlessStay(stay + "curves with time there: its " + extreme + " value cannot be told");
    }
    return;
  }
  // Along a straight line the value keeps to its start or moves for ever towards one side.
  const double later = value_->valueAt(start, rates_.data(), 1.0);
  const double slack = 1e-9 * std::max(1.0, std::fabs(first));
  if (maximum_ ? later > first + slack : later < first - slack) {
    refuseEndlessStay(stay + (maximum_ ? "grows" : "falls") + " without end there: it has no " +
                      extreme + " value");
  }
}

bool ProbaEChecker::delayEnded(ConcreteState &state, ConcreteSuccessor *step, double delay) {
  // The state before the delay is made only where the value is followed along the delay: most
  // steps take the value at the end alone.
  const auto startOf = [&state, step]() -> ConcreteState & {
    ConcreteState *before = step != nullptr ? step->before() : nullptr;
    return before != nullptr ? *before : state;
  };
  const bool fromStart =
      step != nullptr && (step->preState != nullptr || step->startClocks != nullptr);
  const bool forEver = !(delay <= std::numeric_limits<double>::max());
  if (forEver && delay_->endlessStayEntered()) {
    // No time bound ends this stay: the start of it, taken already, is its extreme unless the
    // value moves on along it.
    checkEndlessStay(startOf());
    return true;
  }
  // The delay starts in the state before it, or, at a cut, `state` lies `originAt` time units
  // into it.
  const double originAt = fromStart ? 0.0 : delay;
  if (boundNotInSteps_ && !(boundClockValue(state) <= bound_)) {
    ConcreteState &origin = startOf();
    // The delay passes the bound (or never ends): the run ends at the bound, and the value there
    // is the last one it takes. Clocks change linearly within a delay, so the state at the bound
    // lies on the way from the start of the delay, or back from its end.
    computeClockRates(origin, rates_);
    const std::size_t clock = boundClockIndex(boundClock_.get(), origin);
    const double rate = rates_[clock];
    if (rate > 0) {
      const double lag = (bound_ - origin.getClockValuation().values[clock]) / rate;
      if (curved_) {
        foldSamples(origin, originAt, originAt + lag);
      }
      fold(value_->valueOf(*advancedCopy(origin, rates_, lag)));
    }
    atBound_ = true;
    return false;
  }
  if (curved_) {
    ConcreteState &origin = startOf();
    computeClockRates(origin, rates_);
    foldSamples(origin, originAt, delay);
  }
  fold(value_->valueOf(state));
  return true;
}

bool ProbaEChecker::put(ConcreteState *initial) {
  maximum_ = job_->takeMaximum != 0;
  const bool inTime = boundNotInSteps_;
  DynamicInstancesRef instances = buildDynamicInstances(*system_);
  std::vector<double> extremes;
  std::int32_t made = 0;
  bool verdict = true;

  while (runsWanted_ > 0 && !stop_) {
    startRun();
    atBound_ = false;
    std::unique_ptr<ConcreteState> run = newRunState(*initial, instances);
    value_->put(run.get());
    extreme_ = current_;
    fold(current_); // only to refuse an initial value that overflows
    RunGuard guard(inTime);
    std::size_t dynamics = system_->getDynamicTemplates().size();
    for (;;) {
      if (infiniteDelay_ || atBound_) {
        break;
      }
      if (inTime ? boundClockValue(*run) > bound_ : stepCount_ >= bound_) {
        break;
      }
      if (zenoRun(guard, *run, boundClock_.get())) {
        break;
      }
      if (system_->getDynamicTemplates().size() != dynamics) {
        dynamics = system_->getDynamicTemplates().size();
        trans_->prepare();
      }
      entry_->put(run.get());
      if (abort_) {
        break;
      }
      // The value after the step. A state that waits for ever has no value after it; a step
      // that ended at a cut or fired nothing leaves the value already taken.
      if (!infiniteDelay_ && !atBound_) {
        fold(current_);
      }
    }
    if (abort_) {
      verdict = false;
      break;
    }
    extremes.push_back(extreme_);
    ++made;
    if (made == runsWanted_) {
      const VEXA::expression_t observed = job_->expression[3];
      const std::string title = std::string(maximum_ ? "max: " : "min: ") + observed.toString();
      job_->histogram.build(!observed.getType().isIntegral(),
                            static_cast<std::uint32_t>(bucketCount_), bucketWidth_, extremes,
                            static_cast<std::uint32_t>(runsWanted_), title);
      // The histogram's mean stays finite where a plain sum of extremes near the double range
      // would overflow.
      job_->estimate = job_->histogram.mean;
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
