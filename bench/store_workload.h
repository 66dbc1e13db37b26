#pragma once
// The workload of the benchmarks of the state store and the lists over it: generated symbolic
// states, shaped like the reachable states of two classic protocol models (the successor stages
// that would compute the real ones are benchmarked elsewhere): "mutex" has N processes of 4
// locations, N clocks and one integer (the turn variable); "bus" has N stations and a bus
// process, N + 1 clocks and two integers. Each discrete part carries several random zones with
// bounds on every clock and a few clock differences.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/data_allocator.h"
#include "dbm/bound.h"
#include "dbm/zone.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace exploration_bench {

inline constexpr int kStates = 20000;
inline constexpr std::int32_t kMaxBound = 40;

struct Shape {
  int processes;
  int locations;
  int clocks;
  int ints;
};

inline Shape shapeOf(int family, int n) {
  return family == 0 ? Shape{n, 4, n, 1} : Shape{n + 1, 3, n + 1, 2};
}

/// A generated workload: the system, the states to store (distinct entries) and probes that
/// share their discrete parts but whose zones lie beyond every stored zone.
struct Workload {
  SystemRef system{new System()};
  std::vector<SymbolicState *> states;
  std::vector<SymbolicState *> misses;

  Workload(int family, int n) {
    const Shape shape = shapeOf(family, n);
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    for (int c = 0; c < shape.clocks; ++c) {
      s.addClock("x" + std::to_string(c), 0.0, false);
    }
    for (int v = 0; v < shape.ints; ++v) {
      s.addStateVariable("v" + std::to_string(v), -1, 2 * n, 0, false);
    }
    s.addDepthCounter();
    s.reserveLocations(static_cast<std::size_t>(shape.processes * shape.locations));
    for (int p = 0; p < shape.processes; ++p) {
      ProcessRef process(new Process(shape.locations, "P" + std::to_string(p)));
      s.addProcess(process, false);
      for (int l = 0; l < shape.locations; ++l) {
        process->setLocation(l, s.getLocationTable().addLocation(process->getIndex(), l,
                                                                 "L" + std::to_string(l), false,
                                                                 false, false));
      }
      process->setInitialLocation(process->getLocation(0));
    }

    std::mt19937 random(static_cast<std::uint32_t>(1000 * family + n));
    const std::uint32_t dim = static_cast<std::uint32_t>(shape.clocks) + 1;
    // About five zones per discrete part.
    const int parts = kStates / 5;
    std::vector<std::vector<int>> discrete(static_cast<std::size_t>(parts));
    for (auto &d : discrete) {
      for (int p = 0; p < shape.processes; ++p) {
        d.push_back(static_cast<int>(random() % static_cast<unsigned>(shape.locations)));
      }
      for (int v = 0; v < shape.ints; ++v) {
        d.push_back(static_cast<int>(random() % static_cast<unsigned>(n + 1)));
      }
    }
    for (int k = 0; k < kStates; ++k) {
      const std::vector<int> &d = discrete[static_cast<std::size_t>(k % parts)];
      states.push_back(makeState(shape, d, k, zone(random, dim, 0)));
      misses.push_back(makeState(shape, d, k, zone(random, dim, kMaxBound + 1)));
    }
  }
  ~Workload() {
    for (auto *list : {&states, &misses}) {
      for (SymbolicState *s : *list) {
        s->recycle();
      }
    }
  }

  SymbolicState *makeState(const Shape &shape, const std::vector<int> &d, int depth,
                           const dbm::zone_t &z) {
    SymbolicState *s = system->newSymbolicState();
    for (int p = 0; p < shape.processes; ++p) {
      s->setLocation(static_cast<std::uint32_t>(p),
                     system->getProcesses()[static_cast<std::size_t>(p)]->getLocation(
                         d[static_cast<std::size_t>(p)]));
    }
    for (int v = 0; v < shape.ints; ++v) {
      s->getVariables()[v] = d[static_cast<std::size_t>(shape.processes + v)];
    }
    s->getMetaVariables()[0] = depth; // "#depth": never part of the key
    s->getZone().assignZone(z);
    return s;
  }

  /// A zone with every clock in [low + a, low + b] (0 <= a < b <= kMaxBound) and a few clock
  /// differences.
  static dbm::zone_t zone(std::mt19937 &random, std::uint32_t dim, std::int32_t low) {
    dbm::zone_t z(dim);
    z.makeUnconstrained();
    for (std::uint32_t i = 1; i < dim; ++i) {
      const auto a = static_cast<std::int32_t>(random() % (kMaxBound / 2));
      const auto b = a + 1 + static_cast<std::int32_t>(random() % (kMaxBound / 2));
      z.addConstraint(0, i, dbm::makeRaw(-(low + a), random() % 4 != 0));
      z.addConstraint(i, 0, dbm::makeRaw(low + b, random() % 4 != 0));
      if (i > 1 && random() % 3 == 0) {
        dbm::zone_t trial = z;
        if (trial.addConstraint(i, i - 1,
                                dbm::makeRaw(static_cast<std::int32_t>(random() % 10), true))) {
          z = trial;
        }
      }
    }
    return z;
  }
};

/// Words carved from a fresh allocator so far (nothing is freed while the storages fill).
inline std::uint64_t carvedWords(base::DataAllocator &allocator) {
  std::uint32_t *probe = allocator.allocate(1);
  const std::uint64_t words = allocator.wordNumber(probe);
  allocator.deallocate(probe, 1);
  return words;
}

} // namespace exploration_bench
