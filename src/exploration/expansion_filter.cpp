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

/// Some static process may stand in a committed location once some of `edges` have fired: one
/// stands in one now, or an edge leads into one.
bool mayBeCommittedAfter(const SymbolicState &state, Edge *const *edges) {
  for (std::int32_t p = 0; p < state.getStaticProcessCount(); ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location != nullptr && location->isCommitted()) {
      return true;
    }
  }
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    if ((*edge)->getTarget() != nullptr && (*edge)->getTarget()->isCommitted()) {
      return true;
    }
  }
  return false;
}

/// Whether the reduction may have dropped a successor that `edges` lead to from `state`, read on
/// the target locations. Exact for a transition of one edge. The successor of a broadcast may
/// leave out any of its receivers (only the first edge, the sender's, always takes part), so for
/// several edges only what holds whichever of them take part rules the successor out; the
/// retain flag the successor stage gives decides the rest.
bool mayBeDropped(const SymbolicState &state, Edge *const *edges, std::int32_t reduction) {
  if (reduction == 3) {
    // Nothing is retained.
    return true;
  }
  if (edges[1] == nullptr) {
    return (reduction == 2 || committedAfter(state, edges)) && !entersLoopEntry(state, edges);
  }
  Edge *const sender[] = {edges[0], nullptr};
  if (entersLoopEntry(state, sender)) {
    return false;
  }
  return reduction == 2 || mayBeCommittedAfter(state, edges);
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

  successor_->ownedSink = std::make_unique<pipeline::MemberSinkAdapter<ExpansionFilter, Successor>>(
      pipeline::BoundMember<ExpansionFilter, Successor>{this, &ExpansionFilter::passDropped});
  successor_->connect(successor_->ownedSink.get());

  // Behind the retain test: [trace] -> [delay] -> inner list.
  pipeline::Sink<Successor> *first = list_;
  pipeline::Generator<Successor> *back = nullptr;
  auto chain = [&first, &back](SuccessorStage *stage) {
    if (stage == nullptr) {
      return;
    }
    if (back != nullptr) {
      back->connect(stage);
    } else {
      first = stage;
    }
    back = stage;
  };
  if (traceWanted_) {
    chain(trace_);
  }
  chain(delay_);
  if (back != nullptr) {
    back->connect(list_);
  }
  dropped_ = first;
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
    // The end of a source state's group: the broadcast successor stage holds the broadcasts of
    // the group until it comes, and only then computes their successors.
    return successor_->put(nullptr);
  }
  SymbolicState *state = item->state;
  Edge *const *edges = item->transition.edges();
  if (edges == nullptr || edges[0] == nullptr) {
    // The transition stage's end marker, which hands its state over: no successor, but the end
    // of the group all the same.
    state->recycle();
    return successor_->put(nullptr);
  }
  const bool ownState = copy_ != nullptr;
  if (!mayBeDropped(*state, edges, spaceReduction_)) {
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

bool ExpansionFilter::passDropped(Successor *item) {
  if (item == nullptr) {
    return false;
  }
  if (item->state->getLoopMark() != 0) {
    // Retained: the kept list holds it (or a state that covers it) and hands it on itself.
    item->state->recycle();
    return false;
  }
  return dropped_->put(item);
}

std::unique_ptr<pipeline::Connectable> createExpansionFilter(FilterConfiguration &registry,
                                                             const char *) {
  return std::make_unique<ExpansionFilter>(registry);
}
