// Transition interning, done for every successor and trace step, and the stopped-clock
// computation, done before every delay of a model with clock rates.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/discrete_state.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/transition.h"

namespace {

class BenchState : public DiscreteState {
public:
  explicit BenchState(System &system) : DiscreteState(system) {}
  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return true; }
  bool tightenDouble(std::uint32_t, std::uint32_t, double, bool) override { return true; }
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  void setClockValue(std::uint32_t, double) override {}
  void getClockValue(std::uint32_t, double &value) const override { value = 0.0; }
};

// `distinct` two-edge transitions over a pool of edges, all interned, plus as many never interned.
struct TransitionFixture {
  std::vector<EdgeRef> edges;
  std::vector<std::vector<Edge *>> known;
  std::vector<std::vector<Edge *>> unknown;

  explicit TransitionFixture(std::int64_t distinct) {
    Transition::clearTable();
    const std::int64_t side = 2 * static_cast<std::int64_t>(std::sqrt(distinct)) + 2;
    for (std::int64_t k = 0; k < side; ++k) {
      edges.emplace_back(new Edge());
    }
    std::mt19937 random(1);
    std::uniform_int_distribution<std::size_t> pick(0, edges.size() - 1);
    while (static_cast<std::int64_t>(known.size()) < distinct) {
      std::vector<Edge *> t = {edges[pick(random)].get(), edges[pick(random)].get(), nullptr};
      const std::uint32_t before = Transition::tableSize();
      Transition::intern(t.data());
      if (Transition::tableSize() != before) {
        known.push_back(std::move(t));
      }
    }
    // Three-edge arrays are never among the two-edge ones.
    for (std::int64_t k = 0; k < distinct; ++k) {
      unknown.push_back({edges[pick(random)].get(), edges[pick(random)].get(),
                         edges[pick(random)].get(), nullptr});
    }
  }
  ~TransitionFixture() { Transition::clearTable(); }
};

// Lookup of an already interned transition, against the number of distinct transitions stored.
void BM_InternHit(benchmark::State &state) {
  TransitionFixture fixture(state.range(0));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Transition::intern(fixture.known[k].data()));
    k = k + 1 == fixture.known.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["table"] = Transition::tableSize();
}
BENCHMARK(BM_InternHit)->RangeMultiplier(16)->Range(16, 65536);

// Interning new transitions (hash, bucket walk, copy), the table cleared when all were added.
void BM_InternMiss(benchmark::State &state) {
  TransitionFixture fixture(state.range(0));
  Transition::clearTable();
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Transition::intern(fixture.unknown[k].data()));
    if (++k == fixture.unknown.size()) {
      state.PauseTiming();
      Transition::clearTable();
      k = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternMiss)->RangeMultiplier(16)->Range(16, 65536);

// computeStoppedClocks per delay for 8 processes whose locations carry 0, 1 or 8 rate records
// in total (rates 1, so no clock is stopped and no exception is thrown).
void BM_ComputeStoppedClocks(benchmark::State &state) {
  SystemRef system(new System());
  System &s = *system;
  s.addClock("t(0)", 0.0, false);
  std::vector<Variable *> clocks;
  for (int k = 0; k < 8; ++k) {
    clocks.push_back(s.addClock("c" + std::to_string(k), 0.0, false));
  }
  s.reserveLocations(8);
  ExpressionRef one(new DoubleConstant(1.0));
  for (int p = 0; p < 8; ++p) {
    ProcessRef process(new Process(1, "P" + std::to_string(p)));
    s.addProcess(process, false);
    Location *location =
        s.getLocationTable().addLocation(process->getIndex(), 0, "L", false, false, false);
    process->setLocation(0, location);
    process->setInitialLocation(location);
    if (p < state.range(0)) {
      location->addRate(clocks[static_cast<std::size_t>(p)], one, true);
    }
  }
  BenchState bench(s);
  s.initialiseState(&bench, nullptr);
  std::vector<std::uint32_t> stopped(s.stoppedClockWords());
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.computeStoppedClocks(&bench, stopped.data()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeStoppedClocks)->Arg(0)->Arg(1)->Arg(8);

} // namespace
