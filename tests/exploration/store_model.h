#pragma once
// A small System for the tests and benchmarks of the state store and the lists over it: clocks,
// integer and meta variables and processes of plain locations, with no edges; states are made
// directly from location indices, values and zones, or drawn at random.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "dbm/zone.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace exploration_test {

/// A compiled model for the store: `clocks` clocks besides the reference clock, `ints` integer
/// variables, `metas` meta variables (all of them ranging over [-range, range]) and `processes`
/// processes of `locations` locations each.
struct StoreModel {
  SystemRef system{new System()};

  StoreModel(int clocks, int ints, int metas, int processes, int locations, int range = 100) {
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    for (int c = 0; c < clocks; ++c) {
      s.addClock("x" + std::to_string(c), 0.0, false);
    }
    for (int v = 0; v < ints; ++v) {
      s.addStateVariable("i" + std::to_string(v), -range, range, 0, false);
    }
    for (int v = 0; v < metas; ++v) {
      s.addStateMeta("m" + std::to_string(v), -range, range, 0);
    }
    s.reserveLocations(static_cast<std::size_t>(processes * locations));
    for (int p = 0; p < processes; ++p) {
      ProcessRef process(new Process(locations, "P" + std::to_string(p)));
      s.addProcess(process, false);
      for (int l = 0; l < locations; ++l) {
        Location *location = s.getLocationTable().addLocation(
            process->getIndex(), l, "L" + std::to_string(l), false, false, false);
        process->setLocation(l, location);
      }
      process->setInitialLocation(process->getLocation(0));
    }
  }

  std::uint32_t dimension() const { return static_cast<std::uint32_t>(system->getClockCount()); }

  /// A pooled state with these location indices, integers and metas and the zones as its
  /// federation (absent values are 0). Give it back with recycle().
  SymbolicState *state(const std::vector<int> &locations, const std::vector<int> &ints,
                       const std::vector<int> &metas, const std::vector<dbm::zone_t> &zones) {
    SymbolicState *s = system->newSymbolicState();
    for (std::size_t p = 0; p < system->getProcesses().size(); ++p) {
      const int index = p < locations.size() ? locations[p] : 0;
      s->setLocation(static_cast<std::uint32_t>(p), system->getProcesses()[p]->getLocation(index));
    }
    for (int v = 0; v < system->getIntSlots(); ++v) {
      s->getVariables()[v] = static_cast<std::size_t>(v) < ints.size() ? ints[v] : 0;
    }
    for (int v = 0; v < system->getMetaSlots(); ++v) {
      s->getMetaVariables()[v] = static_cast<std::size_t>(v) < metas.size() ? metas[v] : 0;
    }
    s->getZone().setEmpty(dimension());
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
      dbm::fed_t one(*it);
      s->getZone().stealToFront(one);
    }
    s->setTraceIndex(-1);
    return s;
  }
};

/// Random locations for the three processes of four locations of a model like the one below.
inline void drawLocations(SymbolicState *s, std::mt19937 &random) {
  for (std::uint32_t p = 0; p < 3; ++p) {
    s->setLocation(p,
                   s->getSystem()->getProcesses()[p]->getLocation(static_cast<int>(random() % 4)));
  }
}

/// A random non-empty zone x0 <= a, x1 <= b, x0 - x1 <= c (a, b < 50, c < 20) over two clocks.
inline void drawZone(SymbolicState *s, std::mt19937 &random) {
  dbm::zone_t z(3);
  z.makeUnconstrained();
  z.addConstraint(1, 0, dbm::makeRaw(static_cast<std::int32_t>(random() % 50), true));
  z.addConstraint(2, 0, dbm::makeRaw(static_cast<std::int32_t>(random() % 50), true));
  z.addConstraint(1, 2, dbm::makeRaw(static_cast<std::int32_t>(random() % 20), true));
  s->getZone().assignZone(z);
}

/// A pooled state of a model of three processes of four locations and two clocks: random
/// locations and a random zone (`drawZone`); the variables are the caller's. Give it back with
/// recycle().
inline SymbolicState *randomState(System &system, std::mt19937 &random) {
  SymbolicState *s = system.newSymbolicState();
  drawLocations(s, random);
  drawZone(s, random);
  s->setLoopMark(0);
  s->setTraceIndex(-1);
  return s;
}

/// The model of `randomState`: two clocks, two integers and one meta variable ranging over
/// [-1000, 1000], three processes of four locations.
inline SystemRef makeStoreSystem() { return StoreModel(2, 2, 1, 3, 4, 1000).system; }

/// `count` random states of the model of `makeStoreSystem` over a few discrete parts: random
/// locations and zones as `randomState` draws them, the first integer below 5, the second 300,
/// the meta variable the state's number modulo 100.
inline std::vector<SymbolicState *> makeStoreStates(System &system, std::mt19937 &random,
                                                    int count) {
  std::vector<SymbolicState *> states;
  for (int k = 0; k < count; ++k) {
    SymbolicState *s = system.newSymbolicState();
    drawLocations(s, random);
    s->getVariables()[0] = static_cast<std::int32_t>(random() % 5);
    s->getVariables()[1] = 300;
    s->getMetaVariables()[0] = k % 100;
    drawZone(s, random);
    states.push_back(s);
  }
  return states;
}

/// The zone x_k <= upper[k - 1] for every clock (all lower bounds 0).
inline dbm::zone_t box(std::uint32_t n, const std::vector<int> &upper) {
  dbm::zone_t z(n);
  z.makeUnconstrained();
  for (std::uint32_t k = 1; k < n; ++k) {
    z.addConstraint(k, 0, dbm::makeRaw(upper[k - 1], true));
  }
  return z;
}

} // namespace exploration_test
