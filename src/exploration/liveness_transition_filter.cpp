/*
 * Runs a copy of each state through a chain of transition stages and puts the original state back
 * into every item that comes out, so the chain may use up its copy while the caller keeps its
 * state. Head and tail work together through the source pointer that the head stores. The
 * constructor only creates the stages; `prepare` must link them before the first `put`.
 */
#include "exploration/liveness_transition_filter.h"

#include "exploration/broadcast_successor_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/priority_filter.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

bool CopySource::put(SymbolicState *state) {
  // Stored before the call below, because the tail reads it while that call is still running.
  source_ = state;
  return next->put(state->clone());
}

bool RestoreSource::put(Successor *item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState *source = copySource_->getSource();
  // Given back before the check, so the chain's state is not lost when the `Bug` is thrown.
  item->state->recycle();
  if (source == nullptr) {
    throw Bug("The liveness transition stage has no source state to restore");
  }
  // The items of one `put` share this one object: three surviving transitions give three items
  // with the same state pointer.
  item->state = source;
  return next->put(item);
}

SpecialLivenessTransitionFilter::SpecialLivenessTransitionFilter(bool priorities, bool broadcast,
                                                                 FilterConfiguration &registry) {
  copySource_ = members.add(std::make_unique<CopySource>());
  transitionStage_ = members.add(registry.getFilterAs<pipeline::Filter<SymbolicState, Successor>>(
      stagenames::TRANSITION_FILTER));
  // Built with priorities too, although `prepare` then leaves it out of the chain.
  copyStage_ = members.add(std::make_unique<LazyCopyFilter>());
  if (priorities) {
    priorityStage_ = members.add(std::make_unique<PriorityFilter>());
  }
  if (broadcast) {
    broadcastStage_ = members.add(std::make_unique<SuccessorFilterBroadcast>());
    broadcastStage_->setExactExtras(true);
  }
  restoreSource_ = members.add(std::make_unique<RestoreSource>(*copySource_));
}

void SpecialLivenessTransitionFilter::prepare() {
  if (transitionStage_ == nullptr) {
    throw Bug("The liveness transition stage needs a stage for \"transition-filter\"");
  }
  copySource_->connect(transitionStage_);
  // Every transition needs a state of its own before a stage may narrow or consume it: the
  // priority stage gives one where it stands, else the copy stage does.
  pipeline::Filter<Successor, Successor> *spread =
      priorityStage_ != nullptr
          ? static_cast<pipeline::Filter<Successor, Successor> *>(priorityStage_)
          : copyStage_;
  transitionStage_->connect(spread);
  if (broadcastStage_ != nullptr) {
    spread->connect(broadcastStage_);
    broadcastStage_->connect(restoreSource_);
  } else {
    spread->connect(restoreSource_);
  }
  // `next` is read here, so this stage must itself be connected before it is prepared.
  restoreSource_->connect(next);
  CompoundFilter::prepare();
}

bool SpecialLivenessTransitionFilter::put(SymbolicState *state) { return copySource_->put(state); }

std::unique_ptr<pipeline::Connectable>
createPriorityBroadcastLivenessTransitionFilter(FilterConfiguration &registry, const char *) {
  // The flags are priorities, then broadcast.
  return std::make_unique<SpecialLivenessTransitionFilter>(true, true, registry);
}

std::unique_ptr<pipeline::Connectable>
createPriorityLivenessTransitionFilter(FilterConfiguration &registry, const char *) {
  return std::make_unique<SpecialLivenessTransitionFilter>(true, false, registry);
}

std::unique_ptr<pipeline::Connectable>
createBroadcastLivenessTransitionFilter(FilterConfiguration &registry, const char *) {
  return std::make_unique<SpecialLivenessTransitionFilter>(false, true, registry);
}
