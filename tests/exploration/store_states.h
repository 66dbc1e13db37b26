#pragma once
// Random symbolic states over a few discrete parts, for the tests that show the state store and
// the lists over it take nothing from the heap once warm.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace exploration_test {

/// Two clocks, two integers, one meta variable, three processes of four locations.
inline SystemRef makeStoreSystem() {
  SystemRef system(new System());
  system->addClock("t(0)", 0.0, false);
  system->addClock("x", 0.0, false);
  system->addClock("y", 0.0, false);
  system->addStateVariable("i", -1000, 1000, 0, false);
  system->addStateVariable("j", -1000, 1000, 0, false);
  system->addStateMeta("m", 0, 100, 0);
  system->reserveLocations(12);
  for (int p = 0; p < 3; ++p) {
    ProcessRef process(new Process(4, "P" + std::to_string(p)));
    system->addProcess(process, false);
    for (int l = 0; l < 4; ++l) {
      process->setLocation(l, system->getLocationTable().addLocation(process->getIndex(), l,
                                                                     "L" + std::to_string(l), false,
                                                                     false, false));
    }
    process->setInitialLocation(process->getLocation(0));
  }
  return system;
}

/// States over a few discrete parts with random zones x <= a, y <= b, x - y <= c.
inline std::vector<SymbolicState *> makeStoreStates(System &system, std::mt19937 &random,
                                                    int count) {
  std::vector<SymbolicState *> states;
  for (int k = 0; k < count; ++k) {
    SymbolicState *s = system.newSymbolicState();
    for (std::uint32_t p = 0; p < 3; ++p) {
      s->setLocation(p, system.getProcesses()[p]->getLocation(static_cast<int>(random() % 4)));
    }
    s->getVariables()[0] = static_cast<std::int32_t>(random() % 5);
    s->getVariables()[1] = 300;
    s->getMetaVariables()[0] = k % 100;
    dbm::zone_t z(3);
    z.makeUnconstrained();
    z.addConstraint(1, 0, dbm::makeRaw(static_cast<std::int32_t>(random() % 50), true));
    z.addConstraint(2, 0, dbm::makeRaw(static_cast<std::int32_t>(random() % 50), true));
    z.addConstraint(1, 2, dbm::makeRaw(static_cast<std::int32_t>(random() % 20), true));
    s->getZone().assignZone(z);
    states.push_back(s);
  }
  return states;
}

} // namespace exploration_test
