#pragma once
// Hand-built models for the tests of the clock stages (active-clock reduction, extrapolation,
// sorting): processes of plain locations joined by tau edges whose guards and invariants are
// simple clock constraints, analysed like a compiled model so that every location has its local
// clock bounds. Also zone builders, a recording sink and the test of a freed clock.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "dbm/zone.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace clock_kit {

/// x_i - x_j <= c (weak) or < c (strict), as the compiler builds a simple clock constraint.
inline ExpressionRef bound(std::uint32_t i, std::uint32_t j, std::int32_t c, bool weak = true) {
  return ExpressionRef(new SimpleConstraintExpr(i, j, dbm::makeRaw(c, weak)));
}

/// A system of `clocks` clocks besides the reference clock (clock k is named "x<k>") and one
/// process per entry of `locations`, with that many plain locations; location 0 is initial.
struct ClockModel {
  SystemRef system{new System()};
  std::vector<Process *> processes;
  std::vector<std::vector<Location *>> at;

  ClockModel(std::int32_t clocks, const std::vector<std::int32_t> &locations) {
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    for (std::int32_t k = 1; k <= clocks; ++k) {
      s.addClock("x" + std::to_string(k), 0.0, false);
    }
    std::size_t total = 0;
    for (std::int32_t n : locations) {
      total += static_cast<std::size_t>(n);
    }
    s.reserveLocations(total);
    for (std::size_t p = 0; p < locations.size(); ++p) {
      ProcessRef process(new Process(locations[p], "P" + std::to_string(p)));
      process->setTemplateName(process->getName());
      s.addProcess(process, false);
      at.emplace_back();
      for (std::int32_t l = 0; l < locations[p]; ++l) {
        Location *location = s.getLocationTable().addLocation(
            process->getIndex(), l, "L" + std::to_string(l), false, false, false);
        process->setLocation(l, location);
        at.back().push_back(location);
      }
      process->setInitialLocation(at.back().front());
      processes.push_back(process.get());
    }
  }

  /// A tau edge of process p from..to guarded by the constraint (null: none).
  Edge *edge(std::size_t p, std::size_t from, std::size_t to, ExpressionRef guard = {}) {
    EdgeRef e(new Edge());
    e->setSource(at[p][from]);
    e->setTarget(at[p][to]);
    e->setProcess(processes[p]);
    e->setGuard(ExpressionRef(new Constant(1)), std::move(guard), "g");
    e->setSync(ExpressionRef(new Constant(0)), {}, "tau");
    e->setProbability(ExpressionRef(new Constant(1)), "1");
    std::vector<EdgeRef> edges = processes[p]->getEdges();
    edges.push_back(e);
    processes[p]->setEdges(std::move(edges));
    return e.get();
  }

  void invariant(std::size_t p, std::size_t l, ExpressionRef constraint) {
    at[p][l]->setInvariant(std::move(constraint), "inv");
  }

  /// The local clock bounds of every location, as the compiler computes them.
  void analyse() { system->analyseProcesses(); }

  /// A pooled state with process p in location locations[p] and the given zone.
  SymbolicState *state(const std::vector<std::size_t> &locations, const dbm::fed_t &zone) {
    SymbolicState *s = system->getInitialState(nullptr);
    for (std::size_t p = 0; p < locations.size(); ++p) {
      s->setLocation(static_cast<std::uint32_t>(p), at[p][locations[p]]);
    }
    s->getZone() = zone;
    return s;
  }

  std::uint32_t dimension() const { return static_cast<std::uint32_t>(system->getClockCount()); }
};

/// The zone of dimension n with every clock non-negative and the given constraints added; the
/// empty federation when they contradict.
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

/// x_i - x_j <= c as a constraint record.
inline dbm::diffconstraint_t le(std::uint32_t i, std::uint32_t j, std::int32_t c) {
  return {i, j, dbm::makeRaw(c, true)};
}

/// Clock k in [lo, hi].
inline std::vector<dbm::diffconstraint_t> within(std::uint32_t k, std::int32_t lo,
                                                 std::int32_t hi) {
  return {le(k, 0, hi), le(0, k, -lo)};
}

/// True when no member constrains clock k beyond x_k >= 0.
inline bool isFree(const dbm::fed_t &fed, std::uint32_t k) {
  const std::uint32_t n = fed.dimension();
  for (const dbm::ZoneNode *p = fed.head(); p != nullptr; p = p->next) {
    const dbm::rawbound_t *m = p->zone.matrix();
    if (m[k * n] != dbm::RAW_UNBOUNDED || m[k] != dbm::RAW_WEAK_ZERO) {
      return false;
    }
    for (std::uint32_t j = 1; j < n; ++j) {
      if (j != k && (m[k * n + j] != dbm::RAW_UNBOUNDED || m[j * n + k] != m[j * n])) {
        return false;
      }
    }
  }
  return true;
}

/// Keeps a copy of every zone it receives, gives the state back to the pool and answers
/// `answer`.
class RecordingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    zones.push_back(item->state->getZone());
    states.push_back(item->state);
    item->state->recycle();
    return answer;
  }
  std::vector<dbm::fed_t> zones;
  /// The states received, in order (already back in the pool: compare addresses only).
  std::vector<const SymbolicState *> states;
  bool answer = true;
};

} // namespace clock_kit
