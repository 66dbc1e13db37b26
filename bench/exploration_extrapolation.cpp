// The clock stages on the path of every successor: nanoseconds per successor through the
// active-clock reduction alone and through each extrapolation stage, and how many zones the
// difference stage's splitting leaves per successor.
//
// The successors are generated here, shaped like those of two classic protocol models (the
// compiled models and their successor trees are not available to this benchmark): "mutex" has
// N processes of 4 locations and N clocks, each process comparing its clock with 2 and 3 in
// some locations and nothing in others; "bus" has N stations of 3 locations and a bus process,
// N + 1 clocks, stations comparing their clock with 26 and 52, the bus its own with 0 and 26.
// The "diagonal" variant of mutex adds a guard x_i - x_{i+1} < 2 per process, which the
// difference stage splits along. Each successor is a random location vector with a random zone
// (bounds up to 60 on every clock and a few clock differences).

#include <benchmark/benchmark.h>

#include <cstdint>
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

namespace {

constexpr int kSuccessors = 4096;

ExpressionRef bound(std::uint32_t i, std::uint32_t j, std::int32_t c, bool weak = true) {
  return ExpressionRef(new SimpleConstraintExpr(i, j, dbm::makeRaw(c, weak)));
}

/// One generated workload: the model and the successors' discrete parts and zones.
struct Workload {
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

  /// family 0 mutex, 1 bus, 2 mutex with diagonal guards.
  Workload(int family, int n) {
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    const int clocks = family == 1 ? n + 1 : n;
    for (int k = 1; k <= clocks; ++k) {
      s.addClock("x" + std::to_string(k), 0.0, false);
    }
    const int processes = family == 1 ? n + 1 : n;
    const int locations = family == 1 ? 3 : 4;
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
      if (family == 1) {
        const bool bus = p == n;
        edge(*process, at[0], at[1], bound(x, 0, bus ? 0 : 52));
        edge(*process, at[1], at[2], bound(0, x, -26));
      } else {
        at[1]->setInvariant(bound(x, 0, 2), "x <= 2");
        edge(*process, at[0], at[1], bound(0, x, 0));
        edge(*process, at[1], at[2], bound(x, 0, 2));
        edge(*process, at[2], at[3], bound(0, x, -3, false));
        if (family == 2) {
          const auto y = static_cast<std::uint32_t>((p + 1) % n + 1);
          edge(*process, at[3], at[0], bound(x, y, 2, false));
        }
      }
    }
    s.analyseProcesses();

    std::mt19937 random(37);
    const auto dim = static_cast<std::uint32_t>(s.getClockCount());
    for (int k = 0; k < kSuccessors; ++k) {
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

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"family", "n"});
  for (int n = 4; n <= 10; n += 2) {
    b->Args({0, n});
    b->Args({2, n});
  }
  for (int n = 4; n <= 12; n += 4) {
    b->Args({1, n});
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
void BM_LocalExtrapolation(benchmark::State &bench) {
  if (bench.range(0) == 2) {
    bench.SkipWithError("refuses difference constraints");
    return;
  }
  runStage<LocalExtrapolationFilter>(bench);
}
BENCHMARK(BM_LocalExtrapolation)->Apply(args);

// Per-location lower and upper bounds joined over the current locations.
void BM_LowerUpperExtrapolation(benchmark::State &bench) {
  if (bench.range(0) == 2) {
    bench.SkipWithError("refuses difference constraints");
    return;
  }
  runStage<LULocalExtrapolationFilter>(bench);
}
BENCHMARK(BM_LowerUpperExtrapolation)->Apply(args);

} // namespace
