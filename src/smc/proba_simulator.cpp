/*
 * Simulates the model run after run inside one `put` and stores the course of the job's observed
 * expressions along the way. Properties must arrive before `prepare`, since the job's filter
 * decides how the stages are chained; `put` then drives a fresh state through that chain until a
 * bound, a filter hit or a fault ends the run. The stages report through pointers to this object's
 * flags and step counter, not through the answer of their `put`. The job's series and `work_` run
 * in parallel by index, and the number of runs accepted so far is the slot that the current run
 * writes to.
 */
#include "smc/proba_simulator.h"

#include <cstdlib>

#include "checker/job.h"
#include "checker/job_progress_filter.h"
#include "checker/simulation_result.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "smc/checker_frame.h"
#include "smc/concrete_delay.h"
#include "smc/concrete_trans.h"
#include "smc/post_delay.h"
#include "smc/run_instances.h"

ProbaSimulator::ProbaSimulator() {
  delay_ = members.add(std::make_unique<ConcreteDelay>());
  prePost_ = members.add(std::make_unique<PrePostDelay>());
  post_ = members.add(std::make_unique<PostDelay>());
  trans_ = members.add(std::make_unique<ConcreteTrans>());
  progress_ = members.add(std::make_unique<JobProgressFilter<ConcreteState>>());
  idle_ = members.add(std::make_unique<SMCDummySink>());
  auto *query = members.add(std::make_unique<ConcreteQuery>());
  // The stages get the addresses of this object's own fields, so what they set during a step is
  // seen by the loop in `put` at its next check.
  query->decided = &decided_;
  query->satisfied = &satisfied_;
  query_ = query;

  delay_->abort = &abort_;
  delay_->infiniteDelay = &infiniteDelay_;
  delay_->stopConditionFlag = &stopCondition_;
  trans_->abort = &abort_;
  trans_->stepCounter = &stepCount_;
  prePost_->stepCounter = &stepCount_;
  post_->stepCounter = &stepCount_;
}

ProbaSimulator::~ProbaSimulator() {
  // Still open here only when an exception left `put`, whose normal end closes the log and nulls
  // the pointer.
  if (tail_ != nullptr) {
    std::fclose(tail_);
  }
}

void ProbaSimulator::setProperty(const char *key, const void *value) {
  // Keys are compared by address, not by text, so a caller has to pass the `verifier` constants
  // themselves.
  if (key == verifier::SYSTEM) {
    system_ = verifier::objectValue<System>(value);
  } else if (key == verifier::SILENT) {
    silent_ = *static_cast<const bool *>(value);
  } else if (key == verifier::JOB) {
    job_ = verifier::objectValue<AbstractJob>(value);
    bound_ = job_->boundValue;
    // Kind 0 counts steps; the other kinds compare a clock with the bound. Only kind 2 brings a
    // clock expression, and while `boundClock_` is null the model time clock is read instead.
    boundNotInSteps_ = job_->boundKind != 0;
    if (job_->boundKind == 2) {
      boundClock_ = job_->getLastExpression();
      delay_->setBoundClock(boundClock_);
    }
    filtered_ = job_->simulation.filtered;
    filter_ = job_->simulation.filter;
  } else if (key == verifier::FEEDBACK) {
    feedback_ = static_cast<std::string *>(const_cast<void *>(value));
  } else if (key == verifier::SMCRESOLUTION) {
    resolution_ = *static_cast<const std::int32_t *>(value);
  }
  // "verifier:STOP" is only passed on, and the statistics switch keeps "verifier:STATISTICS"
  // from registering anything.
  members.setProperty(key, value);
}

void ProbaSimulator::prepare() {
  progress_->connect(delay_);
  delay_->connect(prePost_);
  prePost_->connect(post_);
  post_->connect(trans_);
  if (filtered_) {
    trans_->connect(query_);
    query_->setProperty(verifier::EXPRESSION, filter_.get());
    delay_->setProperty(verifier::EXPRESSION, filter_.get());
    delay_->stopSink = query_;
  } else {
    trans_->connect(idle_);
    delay_->stopSink = nullptr;
  }
  // A silent simulation enters at the delay stage and so bypasses the progress stage.
  entry_ = silent_ ? static_cast<pipeline::Sink<ConcreteState> *>(delay_) : progress_;
  if (system_ != nullptr) {
    // Added before the members are prepared and taken out again by `finish`, so the two calls have
    // to be paired.
    system_->addTimeClock();
    system_->resetStatistics();
  }
  delay_->runBound = boundNotInSteps_ ? bound_ : 0;
  trans_->pendingDelays = delay_->pendingDelays();
  members.prepare();
}

void ProbaSimulator::finish() {
  if (system_ != nullptr) {
    system_->removeTimeClock();
  }
  members.finish();
}

std::int32_t ProbaSimulator::getStatistic(std::int32_t id) {
  // With 10 runs wanted and 4 tried, statistic 3 is 6.
  return id == 3 ? runsWanted_ - runsTried_ : 0;
}

double ProbaSimulator::boundClockValue(ConcreteState &state) const {
  return ::boundClockValue(boundClock_.get(), state);
}

void ProbaSimulator::findNewInstances(ConcreteState &state) {
  born_.clear();
  const DynamicInstances *table = state.getDynamicInstances();
  std::vector<SimulationSeries> &series = job_->simulation.series;
  std::set<std::int32_t> now;
  for (std::size_t k = 0; k < series.size(); ++k) {
    const Expression &e = *series[k].expression;
    // Only the job's own foreach series, marked by instance -1, bring forth others; without this
    // test a series made for one instance would do so too.
    if (!e.isForeach() || series[k].instance != -1 || table == nullptr) {
      continue;
    }
    const SpawnRecord *record = table->find(e.getTemplate());
    if (record == nullptr) {
      continue;
    }
    for (const std::int32_t id : record->slots) {
      // Tested against the former turn's set while `now` fills up, so two foreach series over one
      // template both note the same new id. With `live_` at {1, 2} and slots {2, 3}, only 3 is
      // noted, and the swap leaves {2, 3}.
      if (live_.count(id) == 0) {
        born_.emplace_back(k, id);
      }
      now.insert(id);
    }
  }
  live_.swap(now);
}

void ProbaSimulator::recordTurn(ConcreteState &state, double time) {
  std::vector<SimulationSeries> &series = job_->simulation.series;
  // A bound of 100 with the default resolution of 256 gives a tolerance of 0.390625.
  const double tolerance = static_cast<double>(bound_) / static_cast<double>(resolution_);
  const auto slot = static_cast<std::size_t>(job_->simulation.acceptingRuns);
  for (std::size_t k = 0; k < series.size(); ++k) {
    SimulationSeries &s = series[k];
    if (s.expression->isForeach()) {
      if (s.instance == -1 || s.ended) {
        continue;
      }
      // Relies on `findNewInstances` having run on this same state, as `live_` must already be
      // this turn's set.
      if (live_.count(s.instance) == 0) {
        s.ended = true;
        continue;
      }
      // The series of one foreach expression share it, so the instance has to be set anew before
      // each evaluation.
      s.expression->setVal(s.instance);
    } else if (s.ended) {
      continue;
    }
    s.expression->evaluate(&state);
    const double value = state.doubleResult;
    TrajectoryWork &w = work_[k];
    // The call still sees the former point in `w`, which is overwritten only afterwards. A point
    // that was not stored waits there for a later turn or for `closeRun`.
    w.stored = appendTrajectoryPoint(s.runs.at(slot), time, value, tolerance, w, s.name);
    w.time = time;
    w.value = value;
  }
}

void ProbaSimulator::addInstanceSeries(ConcreteState &state, double time, std::int32_t runs) {
  std::vector<SimulationSeries> &series = job_->simulation.series;
  const auto slot = static_cast<std::size_t>(job_->simulation.acceptingRuns);
  for (const auto &[parent, id] : born_) {
    SimulationSeries fresh;
    // The parent is looked up by index each time, because the `push_back` below may move the
    // vector's elements.
    fresh.expression = series[parent].expression;
    fresh.name = fresh.expression->getText();
    fresh.isClock = false;
    fresh.instance = id;
    fresh.ended = false;
    // One list per requested run, as in the job's own series, so that the same slot number fits
    // all of them.
    fresh.runs.assign(static_cast<std::size_t>(runs), {});
    fresh.expression->setVal(id);
    fresh.expression->evaluate(&state);
    const double value = state.doubleResult;
    // Not through the compression: the first point of a list is always kept, but a value that
    // is not finite is refused the same way.
    appendTrajectoryPoint(fresh.runs[slot], time, value, 0.0, TrajectoryWork{true, time, value},
                          fresh.name);
    series.push_back(std::move(fresh));
    // Must go with the `push_back` on the series, or `work_[k]` would no longer belong to
    // `series[k]`.
    work_.push_back(TrajectoryWork{true, time, value});
  }
  born_.clear();
}

void ProbaSimulator::closeRun() {
  std::vector<SimulationSeries> &series = job_->simulation.series;
  const auto slot = static_cast<std::size_t>(job_->simulation.acceptingRuns);
  for (std::size_t k = 0; k < series.size(); ++k) {
    const TrajectoryWork &w = work_[k];
    // The last point may have been held back by the compression; without this the trajectory would
    // stop short of the run's end.
    if (!w.stored) {
      series[k].runs.at(slot).push_back({w.time, w.value});
    }
    if (tail_ != nullptr) {
      std::fprintf(tail_, " %g %g", w.time, w.value);
    }
  }
  if (tail_ != nullptr) {
    std::fprintf(tail_, "\n");
  }
}

bool ProbaSimulator::put(ConcreteState *initial) {
  SimulationResult &simulation = job_->simulation;
  runsWanted_ = simulation.requestedRuns;
  runsTried_ = 0;
  simulation.runsTried = 0;
  simulation.acceptingRuns = 0;
  work_.assign(simulation.series.size(), TrajectoryWork{});
  const double tolerance = static_cast<double>(bound_) / static_cast<double>(resolution_);
  for (DelayRecorder *recorder :
       {static_cast<DelayRecorder *>(prePost_), static_cast<DelayRecorder *>(post_)}) {
    recorder->work = &work_;
    recorder->tolerance = tolerance;
  }
  std::size_t processes = dynamicProcessCount(*system_);
  if (std::getenv("KARVEL_DUMP_STATE") != nullptr) {
    tail_ = std::fopen("simulation_tail.log", "w");
  }
  for (SimulationSeries &s : simulation.series) {
    s.runs.assign(static_cast<std::size_t>(runsWanted_), {});
    s.instance = -1;
  }
  instances_ = buildDynamicInstances(*system_);

  std::unique_ptr<ConcreteState> run;
  // With no runs requested the loop is skipped and the verdict is false.
  bool done = stop_ || runsWanted_ <= 0;
  while (!done) {
    for (TrajectoryWork &w : work_) {
      // Marks nothing as pending, so that `closeRun` cannot write a former run's point into this
      // run for a series that gets no turn.
      w.stored = true;
    }
    prePost_->runSlot = static_cast<std::int32_t>(simulation.acceptingRuns);
    post_->runSlot = static_cast<std::int32_t>(simulation.acceptingRuns);
    infiniteDelay_ = false;
    stepCount_ = 0;
    delay_->resetRun();
    run = newRunState(*initial, instances_);
    // Makes each instance that is alive in the start state count as new again in this run.
    live_.clear();
    if (filtered_) {
      satisfied_ = false;
      decided_ = false;
      // A filter that holds from the start keeps the run: the steps show the filter only the
      // states they reach, and a delay only where the filter becomes true inside it.
      query_->put(run.get());
    }

    RunGuard guard(boundNotInSteps_);
    bool ended = false; // the simulation ends inside this run
    for (;;) {
      if (infiniteDelay_) {
        break;
      }
      if (abort_) {
        ended = true;
        break;
      }
      double now = 0.0;
      bool lastTurn = false;
      if (!boundNotInSteps_) {
        now = static_cast<double>(stepCount_);
        lastTurn = stepCount_ >= bound_;
      } else {
        now = boundClockValue(*run);
        // A time equal to the bound is still recorded. Beyond it the run is marked like one with
        // an infinite delay, so a filtered simulation rejects it even if the predicate became true
        // in that last step.
        if (now > static_cast<double>(bound_)) {
          infiniteDelay_ = true;
          break;
        }
      }
      findNewInstances(*run);
      // Existing series come first: the other way round, a new series would be handed its first
      // point a second time in the same turn.
      recordTurn(*run, now);
      addInstanceSeries(*run, now, runsWanted_);
      // Left only after recording, so under a bound of 5 the state at step 5 still gets its point.
      if (lastTurn) {
        break;
      }
      if (guard.stalled(*run, boundClock_.get(), stepCount_)) {
        reportZenoRun(feedback_);
        abort_ = true;
        ended = true;
        break;
      }
      // Tested after recording, so the state reached when the filter became true is part of the
      // trajectory.
      if (filtered_ && satisfied_) {
        break;
      }
      // The step just made may have compiled a dynamic process, so the transition stage is
      // prepared again before it is used with the larger set.
      if (dynamicProcessCount(*system_) != processes) {
        trans_->prepare();
        processes = dynamicProcessCount(*system_);
      }
      entry_->put(run.get());
      if (infiniteDelay_) {
        break;
      }
    }
    if (ended) {
      // An aborted run is not counted and its lists stay as they are.
      break;
    }
    closeRun();
    const bool kept = !filtered_ || (satisfied_ && !infiniteDelay_);
    // The job's counts follow each run as it is counted, the tried ones first: a later run that
    // fails part-way leaves a share of kept runs over the runs tried, never more kept than tried.
    ++runsTried_;
    simulation.runsTried = static_cast<std::uint32_t>(runsTried_);
    if (kept) {
      ++simulation.acceptingRuns;
    } else {
      for (SimulationSeries &s : simulation.series) {
        // A rejected run does not advance `acceptingRuns`, so the next run writes to this same
        // slot and has to find it empty.
        s.runs.at(simulation.acceptingRuns).clear();
      }
    }
    // With 100 runs requested and 5 accepting runs wanted, the simulation stops at the fifth
    // accepted run or after 100 tries; a wanted number of 0 turns the early stop off.
    if (runsTried_ == runsWanted_ ||
        (simulation.acceptingRunsWanted != 0 &&
         static_cast<std::uint32_t>(simulation.acceptingRunsWanted) == simulation.acceptingRuns)) {
      for (SimulationSeries &s : simulation.series) {
        // Drops the slots that no accepted run filled.
        s.runs.resize(simulation.acceptingRuns);
      }
      done = true;
    }
    run.reset();
  }

  run.reset();
  simulation.runsTried = static_cast<std::uint32_t>(runsTried_);
  bool verdict = simulation.acceptingRuns != 0;
  if (next != nullptr) {
    // The verdict is a local variable, so the receiver must not keep the pointer after the call.
    next->put(&verdict);
  }
  if (tail_ != nullptr) {
    std::fclose(tail_);
    tail_ = nullptr;
  }
  // Runs that stopped on a fault of the model leave its report, as an unfiltered simulation does.
  if (filtered_ && !abort_ && feedback_ != nullptr) {
    *feedback_ = "Tried " + std::to_string(runsTried_) + " runs in total and found " +
                 std::to_string(simulation.acceptingRuns) + " accepting runs.";
  }
  return verdict;
}

std::unique_ptr<StatisticalChecker> createProbaSimulator(FilterConfiguration &, const char *) {
  return std::make_unique<ProbaSimulator>();
}
