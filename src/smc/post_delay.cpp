#include "smc/post_delay.h"

#include <cmath>
#include <limits>
#include <memory>

#include "checker/job.h"
#include "checker/simulation_result.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "smc/cs_decorator.h"
#include "smc/run_instances.h"

namespace {

/// A step is recorded this far before and after the moment it happens.
constexpr double kStepOffset = 1e-8;

} // namespace

std::unique_ptr<ConcreteState> advancedCopy(const ConcreteState &state,
                                            const std::vector<double> &rates, double delay) {
  auto copy = std::make_unique<ConcreteState>(state);
  std::vector<double> &values = copy->getClockValuation().values;
  const std::size_t n = std::min(values.size(), rates.size());
  for (std::size_t c = 1; c < n; ++c) {
    values[c] = clockAfter(values[c], rates[c], delay);
  }
  return copy;
}

void computeClockRates(ConcreteState &state, std::vector<double> &rates) {
  const std::size_t clocks = state.getClockValuation().values.size();
  rates.assign(clocks, 1.0);
  // An idle location has no rates.
  for (const std::int32_t i : state.actingSlots()) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(i));
    if (location == nullptr) {
      continue;
    }
    for (const ClockRate &entry : location->getRates()) {
      const std::int32_t clock = entry.clock->evaluate(&state);
      if (clock < 0 || static_cast<std::size_t>(clock) >= clocks) {
        throw Bug("A clock rate names a clock beyond the state");
      }
      entry.rate->evaluate(&state);
      rates[static_cast<std::size_t>(clock)] = state.doubleResult;
    }
  }
}

PCSDecorator::PCSDecorator(ConcreteState *state, const double *rates)
    : StateDecorator(state), inner_(state, rates) {}

void PCSDecorator::endSubEvaluation() {
  // The moment the answer differs, not the bound itself: a weak bound still holds on it, and a
  // clock that sits on its bound as the delay starts (x <= 2 entered at x = 2) changes just after.
  double change = inner_.change;
  if (change == std::numeric_limits<double>::infinity()) {
    change = -1.0;
  }
  if (crossing <= 0) {
    crossing = change;
  } else if (change > 0 && change < crossing) {
    crossing = change;
  }
}

void DelayRecorder::setProperty(const char *key, const void *value) {
  if (key != verifier::JOB) {
    return;
  }
  AbstractJob *job = verifier::objectValue<AbstractJob>(value);
  simulation_ = &job->simulation;
  timeBounded_ = job->boundKind != 0;
  boundClock_ = job->boundKind >= 2 ? job->getLastExpression() : ExpressionRef();
}

double DelayRecorder::timeOf(ConcreteState &state) const {
  if (!timeBounded_) {
    return stepCounter != nullptr ? static_cast<double>(*stepCounter) : 0.0;
  }
  return boundClockValue(boundClock_.get(), state);
}

bool DelayRecorder::sampled(const SimulationSeries &series) {
  return !series.expression->isForeach() || (series.instance != -1 && !series.ended);
}

double DelayRecorder::sample(SimulationSeries &series, PublicState &state) {
  if (series.expression->isForeach()) {
    series.expression->setVal(series.instance);
  }
  series.expression->evaluate(&state);
  return state.doubleResult;
}

void DelayRecorder::record(std::size_t k, double t, double v) {
  SimulationSeries &series = simulation_->series[k];
  TrajectoryWork &w = (*work)[k];
  w.stored = appendTrajectoryPoint(series.runs.at(static_cast<std::size_t>(runSlot)), t, v,
                                   tolerance, w, series.name);
  w.time = t;
  w.value = v;
}

namespace {

bool withoutEnd(const ConcreteSuccessor &item) {
  return !item.immediate && !(item.delay <= std::numeric_limits<double>::max());
}

} // namespace

bool PostDelay::put(ConcreteSuccessor *item) {
  if (withoutEnd(*item)) {
    return next->put(item);
  }
  ConcreteState &state = *item->state;
  const double t = timeOf(state);
  for (std::size_t k = 0; k < simulation_->series.size(); ++k) {
    SimulationSeries &series = simulation_->series[k];
    if (!sampled(series)) {
      continue;
    }
    record(k, t, sample(series, state));
  }
  return next->put(item);
}

bool PrePostDelay::put(ConcreteSuccessor *item) {
  if (withoutEnd(*item)) {
    return next->put(item);
  }
  ConcreteState &state = *item->state;
  computeClockRates(state, rates_);
  const double end = timeOf(state);
  for (std::size_t k = 0; k < simulation_->series.size(); ++k) {
    SimulationSeries &series = simulation_->series[k];
    if (!series.expression->changesWithTime || !sampled(series) || item->before() == nullptr) {
      continue;
    }
    double value = (*work)[k].value;
    double time = (*work)[k].time;
    ConcreteState *current = item->before();
    std::unique_ptr<ConcreteState> advanced;
    for (;;) {
      PCSDecorator decorator(current, rates_.data());
      sample(series, decorator);
      const double change = decorator.crossing;
      if (change <= 0 || time + change > end) {
        break;
      }
      // The value holds up to just before the step, and the new one from just after it. The
      // points stay in time order: the start of the delay is recorded already, and its end is
      // recorded next, with the value the step leaves there.
      if (change > kStepOffset) {
        record(k, time + change - kStepOffset, value);
      }
      if (time + change + kStepOffset >= end) {
        break;
      }
      advanced = advancedCopy(*current, rates_, change + kStepOffset);
      current = advanced.get();
      value = sample(series, *current);
      time = timeOf(*current);
      record(k, time, value);
    }
  }
  return next->put(item);
}
