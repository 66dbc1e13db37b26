#include "checker/path.h"

#include <iterator>
#include <memory>
#include <utility>

#include "dbm/federation.h"
#include "exploration/connectable_collection.h"
#include "exploration/filter_configuration.h"
#include "exploration/function_to_sink_adapter.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "exploration/successor_filter.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"

// ---- Path -------------------------------------------------------------------------------------

Path::Path(PathRef previous, Transition transition, SymbolicState *state)
    : previous(std::move(previous)), transition(transition), state(state) {}

Path::~Path() {
  if (state != nullptr) {
    state->recycle();
  }
  // Each element let go here has its own `previous` taken first, so its destructor goes no
  // deeper than this loop.
  PathRef before = std::move(previous);
  while (before && before->referenceCount() == 1) {
    PathRef further = std::move(before->previous);
    before = std::move(further);
  }
}

Path *Path::linkForward(Path *last) {
  Path *after = nullptr;
  Path *element = last;
  for (;;) {
    element->next = after;
    if (!element->previous) {
      return element;
    }
    after = element;
    element = element->previous.get();
  }
}

namespace {

Transition emptyTransition() {
  Edge *const empty[1] = {nullptr};
  return Transition::intern(empty);
}

/// The end of the replay chain: splits each successor into one path element per zone, all with
/// the current parent, and appends them to the current level.
class Append {
public:
  explicit Append(PathList &ends) : ends_(&ends) {}

  /// The element whose state is being expanded; null for the start.
  void setParent(Path *parent) { parent_ = parent; }

  bool operator()(Successor *item) const {
    if (item == nullptr) {
      return true;
    }
    SymbolicState *state = item->state;
    const dbm::ZoneNode *first = state->getZone().head();
    if (first == nullptr) {
      state->recycle();
      return true;
    }
    // The zones after the first go first, each with its own copy of the discrete part; the
    // item's own state, cut down to the first zone, comes last.
    for (const dbm::ZoneNode *node = first->next; node != nullptr; node = node->next) {
      SymbolicState *copy = state->cloneDiscrete();
      copy->getZone() = dbm::fed_t(node->zone);
      push(copy, item->transition);
    }
    if (first->next != nullptr) {
      state->getZone() = dbm::fed_t(first->zone);
    }
    push(state, item->transition);
    return true;
  }

private:
  void push(SymbolicState *state, Transition transition) const {
    PathRef element;
    try {
      element = PathRef(new Path(PathRef(parent_), transition, state));
    } catch (...) {
      state->recycle();
      throw;
    }
    ends_->push_back(std::move(element));
  }

  PathList *ends_;
  Path *parent_ = nullptr;
};

/// The private stages of one replay, built from the registry and deleted with this object.
class ReplayChain {
public:
  ReplayChain(FilterConfiguration &registry, System &system, PathList &ends) : append_(ends) {
    const bool full = system.hasPriorities() || system.hasGuardedBroadcastReceivers();
    using SuccessorFilterStage = pipeline::Filter<Successor, Successor>;
    auto *delay = members_.add(registry.getOptionalFilterAs<SuccessorFilterStage>("delay-filter"));
    auto *successor =
        members_.add(registry.getOptionalFilterAs<SuccessorFilterStage>("successor-filter"));
    auto *sink =
        members_.add(std::make_unique<pipeline::FunctionToSinkAdapter<AppendRef, Successor>>(
            AppendRef{&append_}));
    pipeline::Sink<Successor> *tail = sink;
    if (delay != nullptr) {
      delay->connect(tail);
      tail = delay;
    }
    start_ = tail;
    if (full) {
      auto *copy = members_.add(registry.getOptionalFilterAs<SuccessorFilterStage>("copy-filter"));
      transition_ =
          members_.add(registry.getOptionalFilterAs<pipeline::Filter<SymbolicState, Successor>>(
              "transition-filter"));
      byTransition_ = members_.add(std::make_unique<FilterSuccessorByTransition>());
      byTransition_->connect(tail);
      tail = byTransition_;
      if (successor != nullptr) {
        successor->connect(tail);
        tail = successor;
        successor_ = successor;
      }
      step_ = tail;
      if (copy != nullptr) {
        copy->connect(tail);
        tail = copy;
      }
      if (transition_ != nullptr) {
        transition_->connect(tail);
      }
    } else {
      if (successor != nullptr) {
        successor->connect(tail);
        tail = successor;
        successor_ = successor;
      }
      step_ = tail;
    }
    members_.setProperty(verifier::SYSTEM, &system);
    members_.prepare();
  }

  void setParent(Path *parent) { append_.setParent(parent); }

  /// Delays a copy of the start state into the level, with the empty transition.
  void delayStart(const SymbolicState &start) {
    setParent(nullptr);
    Successor item;
    item.state = start.clone();
    item.transition = emptyTransition();
    start_->put(&item);
  }

  /// Expands `state` (taken over) by the transition `value`, the new elements getting `parent`.
  void expand(SymbolicState *state, Path *parent, Transition value) {
    setParent(parent);
    if (byTransition_ != nullptr) {
      byTransition_->setTransition(value);
    }
    if (transition_ != nullptr) {
      transition_->put(state);
      return;
    }
    Successor item;
    item.state = state;
    item.transition = value;
    step_->put(&item);
    if (successor_ != nullptr) {
      successor_->put(nullptr);
    }
    item.extra = nullptr;
  }

private:
  /// Binds the sink to the `Append` that lives in this object.
  struct AppendRef {
    Append *append;
    bool operator()(Successor *item) const { return (*append)(item); }
  };

  Append append_;
  pipeline::ConnectableCollection members_;
  pipeline::Sink<Successor> *start_ = nullptr;
  pipeline::Sink<Successor> *step_ = nullptr;
  pipeline::Sink<Successor> *successor_ = nullptr;
  pipeline::Filter<SymbolicState, Successor> *transition_ = nullptr;
  FilterSuccessorByTransition *byTransition_ = nullptr;
};

/// Removes every end whose state another end includes; of equal ends the first stays.
void pruneIncluded(PathList &ends) {
  for (auto c = ends.begin(); c != ends.end();) {
    bool removed = false;
    for (auto d = std::next(c); d != ends.end();) {
      const dbm::Relation relation = (*c)->state->relation(*(*d)->state);
      if (relation == dbm::Superset || relation == dbm::Equal) {
        d = ends.erase(d);
      } else if (relation == dbm::Subset) {
        c = ends.erase(c);
        removed = true;
        break;
      } else {
        ++d;
      }
    }
    if (!removed) {
      ++c;
    }
  }
}

} // namespace

void replayTrace(FilterConfiguration &registry, const SymbolicState &start, Trace &trace,
                 PathList &ends, PathList *stuckPaths, PathList *relaxedEnds) {
  ends.clear();
  ReplayChain chain(registry, *start.getSystem(), ends);
  chain.delayStart(start);
  if (relaxedEnds != nullptr) {
    relaxedEnds->clear();
  }
  trace.rewind();
  bool relaxed = false;
  for (;;) {
    if (trace.atEnd()) {
      if (relaxed) {
        relaxedEnds->splice(relaxedEnds->begin(), ends);
      }
      return;
    }
    if (!relaxed && stuckPaths != nullptr) {
      stuckPaths->clear();
    }
    // Elements made while this level is expanded go behind the marker, so exactly the paths of
    // the previous level are expanded.
    const Transition value = trace.current();
    const auto marker = ends.insert(ends.end(), PathRef());
    while (ends.front()) {
      const PathRef path = ends.front();
      chain.expand(path->state->clone(), path.get(), value);
      if (!relaxed && stuckPaths != nullptr) {
        stuckPaths->push_back(path);
      }
      ends.pop_front();
    }
    ends.erase(marker);
    pruneIncluded(ends);
    if (ends.empty()) {
      if (stuckPaths == nullptr) {
        throw TraceNotReplayable("Cannot generate the trace");
      }
      if (relaxed) {
        return;
      }
      // Follow the failed step from the discrete parts alone, to tell where the clocks went
      // wrong from where the discrete trace itself breaks.
      for (const PathRef &stuck : *stuckPaths) {
        SymbolicState *loose = stuck->state->cloneDiscrete();
        loose->getZone().setEmpty(stuck->state->getZone().dimension());
        loose->getZone().makeUnconstrained();
        chain.expand(loose, stuck.get(), value);
      }
      relaxed = true;
      pruneIncluded(ends);
      if (ends.empty()) {
        return;
      }
    }
    trace.next();
  }
}

PathRef reconstructPath(FilterConfiguration &registry, const SymbolicState &start,
                        const TraceRef &trace, const ExpressionRef &goal, PathList *stuckPaths,
                        PathList *relaxedEnds) {
  if (!trace) {
    throw Bug("No trace to reconstruct");
  }
  if ((stuckPaths == nullptr) != (relaxedEnds == nullptr)) {
    throw Bug("Path reconstruction takes both result lists or neither");
  }
  PathList ends;
  replayTrace(registry, start, *trace, ends, stuckPaths, relaxedEnds);
  if (ends.empty()) {
    return PathRef();
  }
  if (!goal) {
    return ends.front();
  }
  constexpr std::int32_t kUnsatisfied = 0x3fffffff;
  std::int32_t best = kUnsatisfied;
  PathRef chosen;
  for (const PathRef &end : ends) {
    SymbolicState *copy = end->state->clone();
    std::int32_t value = 0;
    try {
      value = goal->evaluate(copy);
    } catch (...) {
      copy->recycle();
      throw;
    }
    copy->recycle();
    const std::int32_t score = value != 0 ? 0 : kUnsatisfied;
    if (score < best) {
      best = score;
      chosen = end;
    }
  }
  return chosen;
}

PathRef generatePath(FilterConfiguration &registry, const System &system,
                     const SymbolicState &start, const TraceRef &trace, const ExpressionRef &goal) {
  if (start.getSystem() != &system) {
    throw Bug("The start state of a path belongs to another system");
  }
  return reconstructPath(registry, start, trace, goal);
}
