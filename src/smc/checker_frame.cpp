/*
 * Drives single simulation runs for the statistical checkers and holds the parts they share. A
 * `StatisticalFrame` links its sinks into a pipeline, and `stepLoop` pushes the same run state
 * into it again and again; the stages answer through flags that the frame owns and the loop reads
 * before each step. Properties and `decodeBound` come first, then `prepare`, then `startRun` and
 * `stepLoop` for each run, and `finish` last. The run sinks turn an expression into a verdict or
 * an observed number.
 */
#include "smc/checker_frame.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "smc/cs_decorator.h"

void reportZenoRun(std::string *feedback) {
  if (feedback == nullptr) {
    return;
  }
  std::ostringstream text;
  text << "Run exceeds " << kZenoSteps << " steps: probably Zeno behavior.\n";
  *feedback = text.str();
}

// Counts calls without progress. In a run bounded by steps, a new step count is progress and
// restarts the count; in a run bounded by time, steps alone prove nothing and only the clock
// counts.
bool RunGuard::stalled(ConcreteState &run, Expression *clock, std::int32_t steps) {
  if (!inTime_ && steps != steps_) {
    steps_ = steps;
    count_ = 0;
    mark_ = boundClockValue(clock, run);
    return false;
  }
  if (++count_ <= kZenoSteps) {
    return false;
  }
  // The clock is read only once the count has passed `kZenoSteps`. It must have gained more than
  // `allowance_` since `mark_`; then a new window starts from here, otherwise the run is stalled.
  const double now = boundClockValue(clock, run);
  if (now > mark_ + allowance_) {
    mark_ = now;
    count_ = 0;
    return false;
  }
  return true;
}

std::string runsText(std::int32_t runs) { return "(" + std::to_string(runs) + " runs) "; }

DynamicInstancesRef buildDynamicInstances(System &system) {
  DynamicInstancesRef table(new DynamicInstances(system.getDynamicTemplateList().size()));
  for (const ProcessRef &process : system.getDynamicTemplates()) {
    SpawnRecord &record = table->record(process->getDynamicTemplateIndex());
    // The number is taken before the process is added, so the first process of a template index
    // gets 0 and the next one 1.
    process->setInstanceNumber(static_cast<std::int32_t>(record.processes.size()));
    record.processes.push_back(process);
  }
  return table;
}

std::unique_ptr<ConcreteState> newRunState(const ConcreteState &initial,
                                           const DynamicInstancesRef &instances) {
  auto run = std::make_unique<ConcreteState>(initial);
  run->setDynamicInstances(instances);
  System &system = *run->getSystem();
  const auto statics = system.getProcessCount();
  // One slot per static process and one per dynamic template: with 3 and 2, a state of 3 slots
  // gets 2 more. A state that already has more slots keeps them.
  const auto wanted = statics + static_cast<std::int32_t>(system.getDynamicTemplates().size());
  if (wanted > run->getSlotCount()) {
    run->addDynamicSlots(static_cast<std::uint32_t>(wanted - run->getSlotCount()));
  }
  for (std::int32_t slot = statics; slot < run->getSlotCount(); ++slot) {
    run->setLocation(static_cast<std::uint32_t>(slot), nullptr);
  }
  if (instances) {
    for (std::size_t t = 0; t < instances->size(); ++t) {
      // The records are reset in the table passed in, not in a copy, so preparing a new run ends
      // the instances of an earlier run on the same table. `processes` stays, ready for reuse.
      SpawnRecord &record = instances->record(static_cast<std::int32_t>(t));
      record.live = 0;
      record.slots.clear();
    }
  }
  return run;
}

// --- Run sinks. -------------------------------------------------------------------------------

void ConcreteQuery::setProperty(const char *key, const void *value) {
  if (key == verifier::EXPRESSION) {
    query = ExpressionRef(verifier::objectValue<Expression>(value));
  }
}

// False leaves both flags as they were, so the run stays undecided and can go on.
bool ConcreteQuery::put(ConcreteState *state) {
  if (query->evaluate(state) == 0) {
    return false;
  }
  *decided = true;
  *satisfied = true;
  return true;
}

void ConcreteValue::setProperty(const char *key, const void *v) {
  if (key == verifier::EXPRESSION) {
    value = ExpressionRef(verifier::objectValue<Expression>(v));
  }
}

// The expression yields either a double, left in the state by the evaluation, or with `clock` set
// the index of a clock: a result of 2 reads `values[2]`.
double ConcreteValue::valueOf(ConcreteState &state) const {
  const std::int32_t result = value->evaluate(&state);
  if (!clock) {
    return state.doubleResult;
  }
  const std::vector<double> &values = state.getClockValuation().values;
  if (result < 0 || static_cast<std::size_t>(result) >= values.size()) {
    throw Bug("The observed clock is beyond the state");
  }
  return values[static_cast<std::size_t>(result)];
}

double ConcreteValue::valueAt(ConcreteState &state, const double *rates, double ahead,
                              bool *moves) const {
  CSDecorator view(&state, rates, ahead);
  view.answersConstraints = true;
  const std::int32_t result = value->evaluate(&view);
  if (moves != nullptr) {
    *moves = view.readsMovingClock;
  }
  if (!clock) {
    return view.doubleResult;
  }
  // The index is checked against the underlying state, but the value is then read through the
  // view, which accounts for the time `ahead`.
  if (result < 0 || static_cast<std::size_t>(result) >= state.getClockValuation().values.size()) {
    throw Bug("The observed clock is beyond the state");
  }
  double v = 0.0;
  view.getClockValue(static_cast<std::uint32_t>(result), v);
  return v;
}

bool ConcreteValue::put(ConcreteState *state) {
  *output = valueOf(*state);
  return true;
}

// --- The frame. -------------------------------------------------------------------------------

StatisticalFrame::StatisticalFrame(std::unique_ptr<pipeline::Sink<ConcreteState>> terminal,
                                   bool stopConditionFlag) {
  delay_ = members.add(std::make_unique<ConcreteDelay>());
  trans_ = members.add(std::make_unique<ConcreteTrans>());
  terminal_ = members.add(std::move(terminal));
  progress_ = members.add(std::make_unique<JobProgressFilter<ConcreteState>>());

  // The stages keep addresses of the frame's own fields, so the frame has to stay in place as long
  // as they are used.
  delay_->abort = &abort_;
  delay_->infiniteDelay = &infiniteDelay_;
  delay_->stopConditionFlag = stopConditionFlag ? &stopCondition_ : nullptr;
  delay_->stopSink = terminal_;
  trans_->abort = &abort_;
  trans_->stepCounter = &stepCount_;
}

StatisticalFrame::~StatisticalFrame() = default;

void StatisticalFrame::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    system_ = SystemRef(verifier::objectValue<System>(value));
  } else if (key == verifier::SILENT) {
    // Silent when the property comes without a value.
    silent_ = value == nullptr || *static_cast<const bool *>(value);
  } else if (key == verifier::JOB) {
    setJob(verifier::objectValue<AbstractJob>(value));
  } else if (key == verifier::STOP) {
    stop_ = true;
  } else if (key == verifier::FEEDBACK) {
    feedback_ = static_cast<std::string *>(const_cast<void *>(value));
  } else if (key == verifier::HISTOWIDTH) {
    bucketWidth_ = value != nullptr ? *static_cast<const double *>(value) : 0.0;
  } else if (key == verifier::HISTOBARS) {
    bucketCount_ = value != nullptr ? *static_cast<const std::int32_t *>(value) : 0;
  } else if (key == verifier::SMCSTRATEGY) {
    strategy_ = base::ObjectRef<base::Object>(verifier::objectValue<base::Object>(value));
  }
  // The members get every property too, including those the frame has taken for itself.
  members.setProperty(key, value);
}

void StatisticalFrame::setJob(AbstractJob *job) { job_ = job; }

// Kind 0 bounds the run in steps, any other kind by a clock value. Only kind 2 brings its own
// clock expression; otherwise `clock` comes back empty.
void StatisticalFrame::decodeBound(AbstractJob &job, ExpressionRef &clock) {
  bound_ = job.boundValue;
  boundNotInSteps_ = job.boundKind != 0;
  if (job.boundKind == 2) {
    clock = job.getLastExpression();
    delay_->setBoundClock(clock);
  } else {
    clock = ExpressionRef();
  }
}

void StatisticalFrame::prepare() {
  if (!system_) {
    throw Bug("A statistical checker without its System");
  }
  progress_->connect(delay_);
  delay_->connect(trans_);
  trans_->connect(terminal_);
  // `progress_` is linked in either case; a silent frame just enters the pipeline one stage later.
  entry_ = silent_ ? static_cast<pipeline::Sink<ConcreteState> *>(delay_)
                   : static_cast<pipeline::Sink<ConcreteState> *>(progress_);
  // Paired with `removeTimeClock` in `finish`.
  system_->addTimeClock();
  system_->resetStatistics();
  trans_->pendingDelays = delay_->pendingDelays();
  // Reads what `decodeBound` stored; a bound in steps reaches the delay stage as 0.
  delay_->timeBound = boundNotInSteps_ ? bound_ : 0;
  members.prepare();
}

void StatisticalFrame::finish() {
  if (system_) {
    system_->removeTimeClock();
  }
  members.finish();
}

// `abort_` is not cleared here: once set, it makes `stepLoop` return `Aborted` for later runs as
// well.
void StatisticalFrame::startRun() {
  decided_ = false;
  satisfied_ = false;
  infiniteDelay_ = false;
  stopCondition_ = false;
  stepCount_ = 0;
  delay_->resetRun();
}

StatisticalFrame::RunEnd StatisticalFrame::stepLoop(ConcreteState &run, bool inTime,
                                                    std::int32_t bound, Expression *clock,
                                                    bool dynamicCheck) {
  RunGuard guard(inTime);
  std::size_t dynamics = system_->getDynamicTemplates().size();
  for (;;) {
    if (abort_) {
      return RunEnd::Aborted;
    }
    if (decided_ || stopCondition_ || infiniteDelay_) {
      return RunEnd::Over;
    }
    // With a bound of 10, a run in steps ends when the count reaches 10, while a run in time still
    // takes a step at exactly 10 and ends beyond it. `satisfied_` is left alone, so reaching the
    // bound does not satisfy the run.
    if (inTime ? boundClockValue(clock, run) > bound : stepCount_ >= bound) {
      decided_ = true;
      return RunEnd::Over;
    }
    if (zenoRun(guard, run, clock)) {
      return RunEnd::Aborted;
    }
    // Templates can be added while a run is going; `trans_` is then prepared again before the next
    // step.
    if (dynamicCheck && system_->getDynamicTemplates().size() != dynamics) {
      dynamics = system_->getDynamicTemplates().size();
      trans_->prepare();
    }
    entry_->put(&run);
    if (abort_) {
      return RunEnd::Aborted;
    }
  }
}

bool StatisticalFrame::zenoRun(RunGuard &guard, ConcreteState &run, Expression *clock) {
  if (!guard.stalled(run, clock, stepCount_)) {
    return false;
  }
  reportZenoRun(feedback_);
  abort_ = true;
  return true;
}

// Returns the verdict itself, whatever the next sink answers. The job learns of an abort before
// that sink is called.
bool StatisticalFrame::emit(bool verdict) {
  if (job_ != nullptr) {
    job_->runsAborted = abort_;
  }
  bool value = verdict;
  if (next != nullptr) {
    next->put(&value);
  }
  return verdict;
}

void StatisticalFrame::writeRunsText(std::int32_t runs) {
  // After an abort the feedback is left alone, so the text of `reportZenoRun` is not overwritten.
  if (!abort_ && feedback_ != nullptr) {
    *feedback_ = runsText(runs);
  }
}

bool SequentialTest::take(const char *key, const void *value) {
  double *field = key == verifier::DELTAMINUS  ? &deltaMinus
                  : key == verifier::DELTAPLUS ? &deltaPlus
                  : key == verifier::ALPHA     ? &alpha
                  : key == verifier::BETA      ? &beta
                                               : nullptr;
  if (field == nullptr) {
    return false;
  }
  // A known key without a value keeps the field's current number and still counts as taken.
  if (value != nullptr) {
    *field = *static_cast<const double *>(value);
  }
  return true;
}

// Finite only for `beta` above 0 and `alpha` below 1. With `alpha` 0.05 and `beta` 0.1 it is
// log(0.1 / 0.95), about -2.25.
double SequentialTest::lowerLimit() const { return std::log(beta / (1 - alpha)); }

// The same numbers give log(0.9 / 0.05), about 2.89; needs `alpha` above 0 and `beta` below 1.
double SequentialTest::upperLimit() const { return std::log((1 - beta) / alpha); }
