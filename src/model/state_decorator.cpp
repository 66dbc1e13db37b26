/*
 * Lets guards and updates run against a wrapped state while their writes are refused, diverted
 * into buffers, logged or held back. ModestState has the longest path: its constructor takes two
 * equal snapshots of the integers, writers get one through getVariables, and commit copies back
 * the entries where the two differ. A spawn writes straight into the wrapped state, so
 * processStarted and getVariables bring both snapshots up to date with it. Until commit is called,
 * neither buffered integers nor held exits reach the wrapped state.
 */
#include "model/state_decorator.h"

#include <algorithm>

#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"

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
                                                   std::int32_t *metas, double *doubles)
    : ConstStateDecorator(state), ints_(ints), metas_(metas), doubles_(doubles) {
  const System &system = *state->getSystem();
  // The const reference selects the reading overloads; the writable ones would throw if the
  // wrapped state were itself a ConstStateDecorator.
  const PublicState &read = *state;
  std::copy_n(read.getVariables(), system.getIntSlots(), ints_);
  std::copy_n(read.getMetaVariables(), system.getMetaSlots(), metas_);
  std::copy_n(read.getDoubles(), system.getDoubleSlots(), doubles_);
}

StepBackRecorder::StepBackRecorder(PublicState *state, std::int32_t *ints, std::int32_t *metas,
                                   double *doubles)
    : SimulatingStateDecorator(state, ints, metas, doubles), log_(&ownLog_) {}

StepBackRecorder::StepBackRecorder(PublicState *state, std::int32_t *ints, std::int32_t *metas,
                                   double *doubles, StepBackLog &log)
    : SimulatingStateDecorator(state, ints, metas, doubles), log_(&log) {
  log.clear();
}

bool StepBackRecorder::constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) {
  log_->constraints.insert(log_->constraints.end(), constraints, constraints + n);
  return true;
}

void StepBackRecorder::resetClock(std::uint32_t clock, std::int32_t value) {
  log_->assignments.emplace_back(static_cast<std::int32_t>(clock), value);
}

// The sign tells copies from resets: clock 3 := 2 is logged as (3, 2), clock 3 := clock 2 as (3,
// -2). This works only while reset values are not negative. Copying clock 0 gives (3, 0), the same
// as a reset to zero, which agrees because clock 0 is the zero reference.
void StepBackRecorder::copyClock(std::uint32_t clock, std::uint32_t other) {
  log_->assignments.emplace_back(static_cast<std::int32_t>(clock),
                                 -static_cast<std::int32_t>(other));
}

ModestState::ModestState(PublicState *state, ModestScratch &scratch, std::int32_t fixedLength)
    : StateDecorator(state), buffer_(scratch.values), before_(scratch.before), scratch_(scratch),
      fixedLength_(fixedLength), grows_(state->asConcrete()) {
  const std::int32_t length = wrappedLength();
  const std::int32_t *values = static_cast<const PublicState *>(state_)->getVariables();
  buffer_.assign(values, values + length);
  before_.assign(values, values + length);
  // The scratch outlives this object, so exits left by a transition that never committed would
  // otherwise be carried out by this one.
  scratch_.exits.clear();
  scratch_.liveBefore.clear();
  const DynamicInstances *instances = grows_ != nullptr ? grows_->getDynamicInstances() : nullptr;
  if (instances != nullptr) {
    for (std::size_t d = 0; d < instances->size(); ++d) {
      scratch_.liveBefore.push_back(instances->find(static_cast<std::int32_t>(d))->live);
    }
  }
}

std::int32_t ModestState::wrappedLength() const {
  return grows_ != nullptr ? grows_->getVariableArray().size() : fixedLength_;
}

// Needs a length no smaller than the buffered size. With 10 integers buffered and 14 wrapped,
// entries 10 to 13 go to both arrays, so commit takes them as unwritten; earlier entries keep
// their buffered writes.
void ModestState::follow(std::int32_t length) {
  const std::int32_t *values = static_cast<const PublicState *>(state_)->getVariables();
  const auto had = static_cast<std::int32_t>(buffer_.size());
  buffer_.insert(buffer_.end(), values + had, values + length);
  before_.insert(before_.end(), values + had, values + length);
}

std::int32_t *ModestState::getVariables() {
  // A spawn among the updates may have grown the wrapped state since the last write.
  const std::int32_t length = wrappedLength();
  if (length > static_cast<std::int32_t>(buffer_.size()))
    follow(length);
  // Growth may move the buffer, so a pointer returned earlier must not be used after a spawn.
  return buffer_.data();
}

void ModestState::processStarted(std::uint32_t slot) {
  StateDecorator::processStarted(slot);
  const System &system = *getSystem();
  const auto statics = static_cast<std::uint32_t>(system.getProcessCount());
  const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
  // Slots after the static processes stand for templates: with 3 static processes and 2 templates,
  // slots 3 and 4 pick dynamics[0] and dynamics[1], while 2 and 5 return here.
  if (slot < statics || slot - statics >= dynamics.size())
    return;
  const std::int32_t length = wrappedLength();
  if (length > static_cast<std::int32_t>(buffer_.size()))
    follow(length);
  const std::int32_t *values = static_cast<const PublicState *>(state_)->getVariables();
  auto takeStarting = [&](std::int32_t k) {
    if (k >= 0 && k < static_cast<std::int32_t>(buffer_.size())) {
      const auto at = static_cast<std::size_t>(k);
      // Setting both copies cancels an earlier write: with 4 before, 7 buffered and 0 set by the
      // spawn, both become 0, and commit leaves the 0 alone instead of putting 7 over it.
      buffer_[at] = before_[at] = values[at];
    }
  };
  Process &process = *dynamics[slot - statics];
  for (const std::vector<Variable *> *list : {&process.getVariables(), &process.getParameters()})
    for (const Variable *variable : *list) {
      if (const auto *plain = dynamic_cast<const StateVariable *>(variable))
        takeStarting(plain->getSlot());
      else if (const auto *bit = dynamic_cast<const StateBitVariable *>(variable))
        takeStarting(bit->getWord());
    }
}

std::int32_t ModestState::visibleInstances(std::int32_t dynamicIndex, std::int32_t live) const {
  const std::int32_t wrapped = state_->visibleInstances(dynamicIndex, live);
  if (grows_ == nullptr) {
    return wrapped;
  }
  // A record made by a spawn of this transition held nobody before it.
  const std::vector<std::int32_t> &before = scratch_.liveBefore;
  const std::int32_t lived =
      dynamicIndex >= 0 && static_cast<std::size_t>(dynamicIndex) < before.size()
          ? before[static_cast<std::size_t>(dynamicIndex)]
          : 0;
  // With 2 alive before the transition and 3 after a spawn, the evaluation sees 2.
  return std::min(wrapped, lived);
}

PublicState::ExitTaking ModestState::takeExit(std::uint32_t slot) {
  if (grows_ == nullptr) {
    return state_->takeExit(slot);
  }
  std::vector<std::uint32_t> &exits = scratch_.exits;
  if (std::find(exits.begin(), exits.end(), slot) != exits.end()) {
    return ExitTaking::Repeated;
  }
  exits.push_back(slot);
  return ExitTaking::Held;
}

void ModestState::commit() {
  std::int32_t *values = state_->getVariables();
  // The wrapped state may have grown with no later getVariables call; the extra integers already
  // hold their values there and need no copy.
  const auto length = std::min(static_cast<std::int32_t>(buffer_.size()), wrappedLength());
  for (std::int32_t i = 0; i < length; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (buffer_[k] != before_[k])
      values[k] = buffer_[k];
  }
  for (const std::uint32_t slot : scratch_.exits) {
    // The queue is filled only when grows_ is set, so the pointer is not null here.
    grows_->exitProcess(slot);
  }
  scratch_.exits.clear();
}
