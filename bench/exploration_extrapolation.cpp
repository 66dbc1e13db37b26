// The clock stages on the path of every successor: nanoseconds per successor through the
// active-clock reduction alone and through each extrapolation stage, and how many zones the
// difference stage's splitting leaves per successor.
//
// Families: 0 Fischer's protocol (delay 10) and 1 CSMA/CD, both the hand-built networks of the
// successor benchmark, whose successors are collected breadth-first through the successor chain
// (transitions, copy, successor, delay); 2 a generated mutex-shaped model of N processes with a
// guard x_i - x_{i+1} < 2 each, with random zones, which the difference stage splits along (the
// local stages refuse it).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "dbm/zone.h"
#include "exploration/active_clock_reduction_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/property_keys.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include "../tests/exploration/hand_models.h"
#include "exploration/delay_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"

namespace {

constexpr std::size_t kSuccessors = 4096;

ExpressionRef bound(std::uint32_t i, std::uint32_t j, std::int32_t c, bool weak = true) {
  return ExpressionRef(new SimpleConstraintExpr(i, j, dbm::makeRaw(c, weak)));
}

/// Keeps every successor the chain hands it.
class CollectingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    if (item != nullptr) {
      states.push_back(item->state);
    }
    return true;
  }
  std::vector<SymbolicState *> states;
};

/// One workload: the model and the successors' discrete parts and zones.
struct Workload {
  std::unique_ptr<exploration_test::NetKit> kit;
  SystemRef system{new System()};
  std::vector<SymbolicState *> sources;
  std::vector<dbm::fed_t> zones;

  ~Workload() {
    for (SymbolicState *state : sources) {
      state->recycle();
    }
  }

  void edge(Process &process, Location *from, Location *to, ExpressionRef guard) {
    EdgeRef e(new Edge());
    e->setSource(from);
    e->setTarget(to);
    e->setProcess(&process);
    e->setGuard(ExpressionRef(new Constant(1)), std::move(guard), "g");
    e->setSync(ExpressionRef(new Constant(0)), {}, "tau");
    e->setProbability(ExpressionRef(new Constant(1)), "1");
    std::vector<EdgeRef> edges = process.getEdges();
    edges.push_back(e);
    process.setEdges(std::move(edges));
  }

  Workload(int family, int n) {
    if (family == 2) {
      generate(n);
    } else {
      collect(family, n);
    }
  }

  /// The first successors of the network's tree, breadth-first.
  void collect(int family, int n) {
    kit = std::make_unique<exploration_test::NetKit>();
    if (family == 0) {
      exploration_test::buildFischer(*kit, n, 10);
    } else {
      exploration_test::buildCsmaCd(*kit, n);
    }
    system = kit->system;
    system->analyseProcesses();
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    DelayFilter delay;
    CollectingSink sink;
    transitions.setProperty(verifier::SYSTEM, system.get());
    transitions.connect(&copy);
    copy.connect(&successor);
    successor.connect(&delay);
    delay.connect(&sink);
    transitions.prepare();
    copy.prepare();
    SymbolicState *root = system->getInitialState(nullptr);
    root->delay();
    std::vector<SymbolicState *> level{root};
    while (!level.empty() && sources.size() < kSuccessors) {
      sink.states.clear();
      for (SymbolicState *state : level) {
        transitions.put(state);
      }
      level.clear();
      for (SymbolicState *state : sink.states) {
        if (sources.size() < kSuccessors) {
          sources.push_back(state->clone());
          zones.push_back(state->getZone());
          level.push_back(state);
        } else {
          state->recycle();
        }
      }
    }
    for (SymbolicState *state : level) {
      state->recycle();
    }
  }

  /// The mutex shape with a diagonal guard per process, and random zones.
  void generate(int n) {
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    for (int k = 1; k <= n; ++k) {
      s.addClock("x" + std::to_string(k), 0.0, false);
    }
    const int processes = n;
    const int locations = 4;
    s.reserveLocations(static_cast<std::size_t>(processes * locations));
    for (int p = 0; p < processes; ++p) {
      ProcessRef process(new Process(locations, "P" + std::to_string(p)));
      s.addProcess(process, false);
      std::vector<Location *> at;
      for (int l = 0; l < locations; ++l) {
        at.push_back(s.getLocationTable().addLocation(
            process->getIndex(), l, "L" + std::to_string(l), false, false, false));
        process->setLocation(l, at.back());
      }
      process->setInitialLocation(at[0]);
      const auto x = static_cast<std::uint32_t>(p + 1);
      const auto y = static_cast<std::uint32_t>((p + 1) % n + 1);
      at[1]->setInvariant(bound(x, 0, 2), "x <= 2");
      edge(*process, at[0], at[1], bound(0, x, 0));
      edge(*process, at[1], at[2], bound(x, 0, 2));
      edge(*process, at[2], at[3], bound(0, x, -3, false));
      edge(*process, at[3], at[0], bound(x, y, 2, false));
    }
    s.analyseProcesses();

    std::mt19937 random(37);
    const auto dim = static_cast<std::uint32_t>(s.getClockCount());
    for (std::size_t k = 0; k < kSuccessors; ++k) {
      SymbolicState *state = s.getInitialState(nullptr);
      for (int p = 0; p < processes; ++p) {
        Process &process = *s.getProcesses()[static_cast<std::size_t>(p)];
        state->setLocation(static_cast<std::uint32_t>(p),
                           process.getLocation(static_cast<std::int32_t>(random() % locations)));
      }
      sources.push_back(state);
      dbm::zone_t zone(dim);
      do {
        zone.makeUnconstrained();
        for (std::uint32_t c = 1; c < dim; ++c) {
          const auto lo = static_cast<std::int32_t>(random() % 60);
          zone.addConstraint(0, c, dbm::makeRaw(-lo, true));
          if (random() % 4 != 0) {
            zone.addConstraint(c, 0,
                               dbm::makeRaw(lo + static_cast<std::int32_t>(random() % 20), true));
          }
        }
        for (int d = 0; d < 3 && !zone.isEmpty(); ++d) {
          const std::uint32_t i = 1 + random() % (dim - 1);
          const std::uint32_t j = 1 + random() % (dim - 1);
          if (i != j) {
            zone.addConstraint(i, j, dbm::makeRaw(static_cast<std::int32_t>(random() % 30), true));
          }
        }
      } while (zone.isEmpty());
      zones.emplace_back(zone);
    }
  }
};

/// Gives every successor back to the pool and counts the zones it carries.
class CountingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    members += item->state->getZone().size();
    item->state->recycle();
    return true;
  }
  std::uint64_t members = 0;
};

template <typename Stage> void runStage(benchmark::State &bench) {
  Workload work(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)));
  Stage stage;
  CountingSink sink;
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, work.system.get());
  stage.prepare();
  std::size_t k = 0;
  for (auto _ : bench) {
    SymbolicState *state = work.system->newSymbolicState();
    work.sources[k]->copyDiscreteTo(*state);
    state->getZone() = work.zones[k];
    Successor item;
    item.state = state;
    stage.put(&item);
    k = k + 1 == work.zones.size() ? 0 : k + 1;
  }
  bench.counters["zones/successor"] =
      static_cast<double>(sink.members) / static_cast<double>(bench.iterations());
}

/// The two networks, which the local stages accept too.
void networks(benchmark::internal::Benchmark *b) {
  b->ArgNames({"family", "n"});
  for (int n = 4; n <= 10; n += 2) {
    b->Args({0, n});
  }
  for (int n = 4; n <= 12; n += 4) {
    b->Args({1, n});
  }
}

/// The networks and the model with diagonal guards.
void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"family", "n"});
  for (int n = 4; n <= 10; n += 2) {
    b->Args({0, n});
  }
  for (int n = 4; n <= 12; n += 4) {
    b->Args({1, n});
  }
  for (int n = 4; n <= 10; n += 3) {
    b->Args({2, n});
  }
}

// The reduction alone: the active mask of the current locations and the freeing of the rest.
void BM_ActiveClockReduction(benchmark::State &bench) {
  runStage<ActiveClockReductionFilter>(bench);
}
BENCHMARK(BM_ActiveClockReduction)->Apply(args);

// Global bounds with differences kept by splitting, then the reduction; counts zones per result.
void BM_DifferenceExtrapolation(benchmark::State &bench) { runStage<ExtrapolationFilter>(bench); }
BENCHMARK(BM_DifferenceExtrapolation)->Apply(args);

// Per-location maximal bounds joined over the current locations (models without diagonals).
void BM_LocalExtrapolation(benchmark::State &bench) { runStage<LocalExtrapolationFilter>(bench); }
BENCHMARK(BM_LocalExtrapolation)->Apply(networks);

// Per-location lower and upper bounds joined over the current locations.
void BM_LowerUpperExtrapolation(benchmark::State &bench) {
  runStage<LULocalExtrapolationFilter>(bench);
}
BENCHMARK(BM_LowerUpperExtrapolation)->Apply(networks);

} // namespace
