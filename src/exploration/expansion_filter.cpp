#include "exploration/expansion_filter.h"

#include <string>

#include "exploration/filter_configuration.h"
#include "exploration/function_to_sink_adapter.h"
#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/transition.h"

namespace {

/// The edge array of the empty transition, which the stored state goes on with.
Edge *const kNoEdges[] = {nullptr};

/// The location process `process` stands in once the transition has fired: the target of its
/// last edge in the transition, else its current location.
const Location *locationAfter(const SymbolicState &state, Edge *const *edges,
                              std::int32_t process) {
  const Location *location = state.getLocation(static_cast<std::uint32_t>(process));
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    const Process *owner = (*edge)->getProcess();
    if (owner != nullptr && owner->getIndex() == process) {
      location = (*edge)->getTarget();
    }
  }
  return location;
}

/// Some static process stands in a committed location once the transition has fired.
bool committedAfter(const SymbolicState &state, Edge *const *edges) {
  for (std::int32_t p = 0; p < state.getStaticProcessCount(); ++p) {
    const Location *location = locationAfter(state, edges, p);
    if (location != nullptr && location->isCommitted()) {
      return true;
    }
  }
  return false;
}

/// Some process of the transition ends in a location marked as a loop entry.
bool entersLoopEntry(const SymbolicState &state, Edge *const *edges) {
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    const Process *owner = (*edge)->getProcess();
    if (owner == nullptr || owner->getIndex() < 0 ||
        owner->getIndex() >= state.getStaticProcessCount()) {
      continue;
    }
    const Location *location = locationAfter(state, edges, owner->getIndex());
    if (location != nullptr && location->isLoopEntry()) {
      return true;
    }
  }
  return false;
}

} // namespace

ExpansionFilter::ExpansionFilter(FilterConfiguration &registry) {
  auto fetch = [&]<typename T>(const char *name, bool required, T *&field) {
    std::unique_ptr<T> stage = registry.getFilterAs<T>(name);
    if (!stage && required) {
      throw Bug(std::string("The expansion stage needs a \"") + name +
                "\" stage, and the registry gives none");
    }
    field = members.add(std::move(stage));
  };
  fetch(stagenames::TRANSITION_FILTER, true, transition_);
  fetch(stagenames::COPY_FILTER, false, copy_);
  fetch(stagenames::SUCCESSOR_FILTER, true, successor_);
  fetch(stagenames::DELAY_FILTER, false, delay_);
  fetch(stagenames::TRACESTORE_FILTER, false, trace_);
  fetch(stagenames::PASSED_WAITING_LIST, true, list_);
}

void ExpansionFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::STATISTICS) {
    return;
  }
  members.setProperty(key, value);
  if (key == verifier::SYSTEM) {
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
  } else if (key == verifier::TRACESTORE) {
    traceWanted_ = value != nullptr;
  } else if (key == verifier::SPACEOPT) {
    spaceReduction_ = *static_cast<const std::int32_t *>(value);
  }
}

void ExpansionFilter::prepare() {
  if (next == nullptr) {
    throw Bug("The expansion stage was prepared before it was connected");
  }
  members.prepare();

  pipeline::Generator<Successor> *front = transition_;
  if (copy_ != nullptr) {
    transition_->connect(copy_);
    front = copy_;
  }
  front->ownedSink = std::make_unique<pipeline::MemberSinkAdapter<ExpansionFilter, Successor>>(
      pipeline::BoundMember<ExpansionFilter, Successor>{this, &ExpansionFilter::continueExpansion});
  front->connect(front->ownedSink.get());

  pipeline::Generator<Successor> *back = successor_;
  auto chain = [&back](SuccessorStage *stage) {
    if (stage != nullptr) {
      back->connect(stage);
      back = stage;
    }
  };
  if (traceWanted_) {
    chain(trace_);
  }
  chain(delay_);
  back->connect(list_);
  list_->connect(next);
}

void ExpansionFilter::expand(SymbolicState *state) { transition_->put(state); }

bool ExpansionFilter::put(SymbolicState *state) {
  Successor item;
  item.state = state;
  try {
    if (spaceReduction_ != 0) {
      if (!system_) {
        throw Bug("The expansion stage runs under a reduction without a system");
      }
      expand(state->clone());
      SymbolicStateReference *reference = nullptr;
      while (list_->get(reference)) {
        expand(takeReferencedState(*system_, *reference, true));
      }
    }
    item.transition = Transition::intern(kNoEdges);
  } catch (...) {
    // A later put must not go on with what this one left waiting.
    list_->clear();
    state->recycle();
    throw;
  }
  return next->put(&item);
}

bool ExpansionFilter::continueExpansion(Successor *item) {
  if (item == nullptr) {
    return false;
  }
  SymbolicState *state = item->state;
  Edge *const *edges = item->transition.edges();
  if (edges == nullptr || edges[0] == nullptr) {
    // The transition stage's end marker, which hands its state over: no successor.
    state->recycle();
    return false;
  }
  const bool ownState = copy_ != nullptr;
  const bool committed = committedAfter(*state, edges);
  const bool loopEntry = entersLoopEntry(*state, edges);
  const bool dropped = (spaceReduction_ == 2 || committed) && (!loopEntry || spaceReduction_ == 3);
  if (!dropped) {
    if (ownState) {
      state->recycle();
    }
    return false;
  }
  if (ownState) {
    return successor_->put(item);
  }
  Successor own;
  own.state = state->clone();
  own.transition = item->transition;
  return successor_->put(&own);
}

std::unique_ptr<pipeline::Connectable> createExpansionFilter(FilterConfiguration &registry,
                                                             const char *) {
  return std::make_unique<ExpansionFilter>(registry);
}
