#include "model/state_decorator.h"

#include <algorithm>

#include "model/exceptions.h"
#include "model/system.h"

std::int32_t *ConstStateDecorator::getVariables() {
  throw Bug("An integer variable cannot be assigned in an evaluation without effect");
}

double *ConstStateDecorator::getDoubles() {
  throw Bug("A double variable cannot be assigned in an evaluation without effect");
}

std::int32_t *ConstStateDecorator::getMetaVariables() {
  throw Bug("A meta variable cannot be assigned in an evaluation without effect");
}

SimulatingStateDecorator::SimulatingStateDecorator(PublicState *state, std::int32_t *ints,
                                                   std::int32_t *metas)
    : ConstStateDecorator(state), ints_(ints), metas_(metas) {
  const System &system = *state->getSystem();
  std::copy_n(state->getVariables(), system.getIntSlots(), ints_);
  std::copy_n(state->getMetaVariables(), system.getMetaSlots(), metas_);
}

StepBackRecorder::StepBackRecorder(PublicState *state, std::int32_t *ints, std::int32_t *metas)
    : SimulatingStateDecorator(state, ints, metas), log_(&ownLog_) {}

StepBackRecorder::StepBackRecorder(PublicState *state, std::int32_t *ints, std::int32_t *metas,
                                   StepBackLog &log)
    : SimulatingStateDecorator(state, ints, metas), log_(&log) {
  log.clear();
}

bool StepBackRecorder::constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) {
  log_->constraints.insert(log_->constraints.end(), constraints, constraints + n);
  return true;
}

void StepBackRecorder::resetClock(std::uint32_t clock, std::int32_t value) {
  log_->assignments.emplace_back(static_cast<std::int32_t>(clock), value);
}

void StepBackRecorder::copyClock(std::uint32_t clock, std::uint32_t other) {
  log_->assignments.emplace_back(static_cast<std::int32_t>(clock),
                                 -static_cast<std::int32_t>(other));
}

ModestState::ModestState(PublicState *state, std::int32_t *buffer, std::int32_t length)
    : StateDecorator(state), length_(length), buffer_(buffer) {
  std::copy_n(state->getVariables(), length_, buffer_);
}

void ModestState::commit() { std::copy_n(buffer_, length_, state_->getVariables()); }
