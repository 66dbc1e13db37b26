#pragma once
// Test aids for the deadlock predicate and the path reconstruction: fixtures compiled end to end,
// states placed by location names, a trace over a vector of transitions, the transitions the
// registry's transition stage lists, and a small exact search that records the trace of every
// state it finds. Header only, so that the benchmarks can use it too.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../exploration/model_loader.h"
#include "dbm/bound.h"
#include "dbm/federation.h"
#include "dbm/zone.h"
#include "exploration/filter_configuration.h"
#include "exploration/function_to_sink_adapter.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "exploration/trace_source.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"

namespace checker_test {

using exploration_test::LoadedModel;

/// A fixture of tests/checker/fixtures, compiled; throws when the compiler left out a process.
inline LoadedModel loadFixture(const std::string &name) {
  LoadedModel model = exploration_test::loadModel(std::string(KARVEL_SOURCE_DIR) +
                                                  "/tests/checker/fixtures/" + name);
  if (!model.complete()) {
    throw std::runtime_error(name + ": the compiler left out a process");
  }
  return model;
}

/// A trace over a fixed list of transitions.
class VectorTrace : public Trace {
public:
  explicit VectorTrace(std::vector<Transition> values) : values_(std::move(values)) {}
  void rewind() override { cursor_ = 0; }
  bool atEnd() const override { return cursor_ >= values_.size(); }
  Transition current() const override { return values_[cursor_]; }
  void next() override {
    if (cursor_ < values_.size()) {
      ++cursor_;
    }
  }
  std::int32_t length() const override { return static_cast<std::int32_t>(values_.size()); }

private:
  std::vector<Transition> values_;
  std::size_t cursor_ = 0;
};

inline TraceRef traceOf(std::vector<Transition> values) {
  return TraceRef(new VectorTrace(std::move(values)));
}

inline Process &process(System &system, const std::string &name) {
  for (const ProcessRef &p : system.getProcesses()) {
    if (p->getName() == name) {
      return *p;
    }
  }
  throw std::runtime_error("no process " + name);
}

inline Location *location(System &system, const std::string &processName, const std::string &name) {
  for (Location *l : process(system, processName).getLocations()) {
    if (l->getName() == name) {
      return l;
    }
  }
  throw std::runtime_error("no location " + processName + "." + name);
}

/// The `index`-th edge of the process from `source` to `target`, in edge order.
inline Edge *edge(System &system, const std::string &processName, const std::string &source,
                  const std::string &target, int index = 0) {
  for (const EdgeRef &e : process(system, processName).getEdges()) {
    if (e->getSource()->getName() == source && e->getTarget()->getName() == target &&
        index-- == 0) {
      return e.get();
    }
  }
  throw std::runtime_error("no edge " + processName + "." + source + "->" + target);
}

/// The transition of one edge alone.
inline Transition single(Edge *e) {
  Edge *const edges[2] = {e, nullptr};
  return Transition::intern(edges);
}

/// The zone of the given dimension with every clock non-negative and the constraints added
/// (empty when they contradict).
inline dbm::fed_t zoneOf(std::uint32_t n, const std::vector<dbm::diffconstraint_t> &constraints) {
  dbm::zone_t zone(n);
  zone.makeUnconstrained();
  for (const dbm::diffconstraint_t &c : constraints) {
    if (!zone.addConstraint(c.i, c.j, c.value)) {
      return dbm::fed_t(n);
    }
  }
  return dbm::fed_t(zone);
}

/// x_i - x_j <= c, or < c when strict.
inline dbm::diffconstraint_t le(std::uint32_t i, std::uint32_t j, std::int32_t c,
                                bool strict = false) {
  return {i, j, dbm::makeRaw(c, !strict)};
}

/// A state from the pool with the processes in the named locations (in process order), the
/// initial variable values and the given zone.
inline SymbolicState *stateAt(System &system, const std::vector<std::string> &locations,
                              const dbm::fed_t &zone) {
  SymbolicState *s = system.getInitialState(nullptr);
  for (std::size_t p = 0; p < locations.size(); ++p) {
    const std::string &processName = system.getProcesses()[p]->getName();
    s->setLocation(static_cast<std::uint32_t>(p), location(system, processName, locations[p]));
  }
  s->getZone() = zone;
  return s;
}

/// Gives a state back to its pool at the end of a scope.
struct Recycler {
  void operator()(SymbolicState *s) const { s->recycle(); }
};
using StatePtr = std::unique_ptr<SymbolicState, Recycler>;

/// States handed out by the pool and not given back.
inline std::int64_t statesInUse(const System &system) {
  return static_cast<std::int64_t>(system.statesHandedOut()) -
         static_cast<std::int64_t>(system.statesReturned());
}

/// The transitions the registry's transition stage lists for the state, in its order.
inline std::vector<Transition> enabledTransitions(FilterConfiguration &registry, System &system,
                                                  const SymbolicState &state) {
  std::vector<Transition> found;
  auto collect = [&found](Successor *item) {
    if (item->transition.edges()[0] != nullptr) {
      found.push_back(item->transition);
    } else {
      item->state->recycle(); // the end marker hands the listed state on
    }
    return true;
  };
  pipeline::FunctionToSinkAdapter<decltype(collect), Successor> sink(collect);
  auto stage =
      registry.getFilterAs<pipeline::Filter<SymbolicState, Successor>>("transition-filter");
  stage->connect(&sink);
  stage->setProperty(verifier::SYSTEM, &system);
  stage->prepare();
  stage->put(state.clone());
  return found;
}

/// The first listed transition with the given edge among its edges.
inline Transition transitionWith(const std::vector<Transition> &transitions, const Edge *e) {
  for (Transition t : transitions) {
    for (Edge *const *p = t.edges(); *p != nullptr; ++p) {
      if (*p == e) {
        return t;
      }
    }
  }
  throw std::runtime_error("no listed transition takes that edge");
}

/// A state found by `exactSearch` and the transitions that led to it from the initial state.
struct Found {
  StatePtr state;
  std::vector<Transition> trace;
};

/// One step of a symbolic search: the transition, copy, successor and delay stages of
/// `registry`, chained in that order into `sink` and prepared over `system`. A state put into
/// `transition` comes out of `delay` as its delayed successors.
struct SuccessorStages {
  using Stage = pipeline::Filter<Successor, Successor>;

  SuccessorStages(FilterConfiguration &registry, System &system, pipeline::Sink<Successor> &sink)
      : transition(registry.getFilterAs<pipeline::Filter<SymbolicState, Successor>>(
            "transition-filter")),
        copy(registry.getFilterAs<Stage>("copy-filter")),
        successor(registry.getFilterAs<Stage>("successor-filter")),
        delay(registry.getFilterAs<Stage>("delay-filter")) {
    transition->connect(copy.get());
    copy->connect(successor.get());
    successor->connect(delay.get());
    delay->connect(&sink);
    for (pipeline::Connectable *stage : std::initializer_list<pipeline::Connectable *>{
             transition.get(), copy.get(), successor.get(), delay.get()}) {
      stage->setProperty(verifier::SYSTEM, &system);
      stage->prepare();
    }
  }

  std::unique_ptr<pipeline::Filter<SymbolicState, Successor>> transition;
  std::unique_ptr<Stage> copy;
  std::unique_ptr<Stage> successor;
  std::unique_ptr<Stage> delay;
};

/// Breadth-first search without extrapolation or a passed list, `depth` levels deep or until
/// `limit` states were found: transition, copy, successor and delay stages of the registry, the
/// start delayed first. Every state found, start included, with its trace.
inline std::vector<Found> exactSearch(FilterConfiguration &registry, System &system,
                                      const SymbolicState &start, int depth, std::size_t limit) {
  std::vector<Found> found;
  std::vector<Transition> parentTrace;
  std::vector<std::pair<SymbolicState *, Transition>> level;
  auto collect = [&level](Successor *item) {
    if (item != nullptr) {
      level.emplace_back(item->state, item->transition);
    }
    return true;
  };
  pipeline::FunctionToSinkAdapter<decltype(collect), Successor> sink(collect);
  SuccessorStages stages(registry, system, sink);
  auto &transition = stages.transition;
  auto &delay = stages.delay;
  Successor first;
  first.state = start.clone();
  Edge *const none[1] = {nullptr};
  first.transition = Transition::intern(none);
  delay->put(&first);
  if (level.empty()) {
    return found;
  }
  found.push_back({StatePtr(level.front().first), {}});
  level.clear();
  std::size_t frontier = 0;
  for (int d = 0; d < depth && found.size() < limit; ++d) {
    const std::size_t end = found.size();
    for (std::size_t i = frontier; i < end && found.size() < limit; ++i) {
      transition->put(found[i].state->clone());
      for (auto &[state, t] : level) {
        std::vector<Transition> trace = found[i].trace;
        trace.push_back(t);
        if (found.size() < limit) {
          found.push_back({StatePtr(state), std::move(trace)});
        } else {
          state->recycle();
        }
      }
      level.clear();
    }
    frontier = end;
  }
  return found;
}

} // namespace checker_test
