#pragma once
// A hand-built runtime System for the tests of the runtime model, until the compiler builds them:
// three processes, the reference clock and one clock, a bounded int, a 3-element bit array and
// edges with constant guards. Also a state class with the discrete part only (clock operations
// are accepted and ignored), and an expression that records when it runs.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/channel_table.h"
#include "model/discrete_state.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

namespace model_test {

/// The discrete part of a state with a clock part that accepts everything.
class KitState : public DiscreteState {
public:
  explicit KitState(System &system) : DiscreteState(system) {}
  KitState(const KitState &other) = default;

  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return true; }
  bool tightenDouble(std::uint32_t, std::uint32_t, double, bool) override { return true; }
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  void setClockValue(std::uint32_t, double) override {}
  void getClockValue(std::uint32_t, double &value) const override { value = 0.0; }
};

/// Appends its tag to a log each time it runs; returns 1.
class Recorder : public TrivialExpression {
public:
  Recorder(std::vector<std::string> &log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *) override {
    log_.push_back(tag_);
    return 1;
  }

private:
  std::vector<std::string> &log_;
  std::string tag_;
};

inline ExpressionRef constant(std::int32_t value) { return ExpressionRef(new Constant(value)); }

/// The system:
///   clocks t(0), x; int i in [0, 10] starting at 3; bits b[0..2] = 1, 0, 1;
///   P: A (initial) -> B (urgent), guard 1, tau;
///   Q: C (initial) -> D (committed), guard 1, tau;
///   R: E (initial), no edges.
struct SystemKit {
  SystemRef system{new System()};
  Process *p = nullptr;
  Process *q = nullptr;
  Process *r = nullptr;
  Location *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
  Edge *pEdge = nullptr;
  Edge *qEdge = nullptr;
  Variable *x = nullptr;
  Variable *i = nullptr;
  std::vector<Variable *> bits;

  SystemKit() {
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    x = s.addClock("x", 0.0, false);
    i = s.addStateVariable("i", 0, 10, 3, false);
    bits = s.addBitArray("b", 0, {true, false, true}, false);
    s.reserveLocations(5);
    p = addProcess("P", {{"A", 0}, {"B", 1}}, &a, &b);
    q = addProcess("Q", {{"C", 0}, {"D", 2}}, &c, &d);
    r = addProcess("R", {{"E", 0}}, &e, nullptr);
    pEdge = addEdge(*p, a, b);
    qEdge = addEdge(*q, c, d);
  }

  /// A new state of the kit in its initial configuration, owned by the caller. Deleted when an
  /// exception leaves the initialisation.
  KitState *initialState(const std::uint8_t *mask = nullptr) {
    auto state = std::make_unique<KitState>(*system);
    system->initialiseState(state.get(), mask);
    return state.release();
  }

  /// A process with locations of (name, kind: 0 plain, 1 urgent, 2 committed); the first is
  /// initial.
  Process *addProcess(const std::string &name,
                      const std::vector<std::pair<std::string, int>> &locations, Location **first,
                      Location **second) {
    System &s = *system;
    ProcessRef process(new Process(static_cast<std::int32_t>(locations.size()), name));
    process->setTemplateName(name);
    s.addProcess(process, false);
    for (std::size_t k = 0; k < locations.size(); ++k) {
      Location *location = s.getLocationTable().addLocation(
          process->getIndex(), static_cast<std::int32_t>(k), locations[k].first,
          locations[k].second == 2, locations[k].second == 1, false);
      process->setLocation(static_cast<std::int32_t>(k), location);
      s.addLocationVariable(process->getIndex(), location, false);
      (k == 0 ? *first : *second) = location;
    }
    process->setInitialLocation(*first);
    return process.get();
  }

  /// A tau edge with guard 1 and no update, appended to the process's edges.
  Edge *addEdge(Process &process, Location *source, Location *target) {
    EdgeRef edge(new Edge());
    edge->setSource(source);
    edge->setTarget(target);
    edge->setProcess(&process);
    edge->setGuard(constant(1), constant(1), "1");
    edge->setSync(constant(0), {}, "tau");
    edge->setProbability(constant(1), "1");
    std::vector<EdgeRef> edges = process.getEdges();
    edges.push_back(edge);
    process.setEdges(std::move(edges));
    return edge.get();
  }
};

} // namespace model_test
