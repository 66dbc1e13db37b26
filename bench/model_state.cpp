// Discrete-state operations that every successor of a search pays for: copy, comparison and the
// urgency tests, over systems of 4-256 int slots and 2-64 processes.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "model/channel_table.h"
#include "model/discrete_state.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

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

/// A system of `processes` processes in plain locations, every one with an urgent edge on channel
/// 1 (half sending, half receiving, every guard false), and `ints` int slots; two equal states.
struct Fixture {
  SystemRef system{new System()};
  std::unique_ptr<BenchState> a, b;

  Fixture(int ints, int processes) {
    clearChannels();
    registerChannel(true, false, "u");
    System &s = *system;
    for (int k = 0; k < ints; ++k) {
      s.addStateVariable("v" + std::to_string(k), -1000, 1000, k, false);
    }
    s.reserveLocations(static_cast<std::size_t>(processes));
    for (int p = 0; p < processes; ++p) {
      ProcessRef process(new Process(1, "P" + std::to_string(p)));
      s.addProcess(process, false);
      Location *location =
          s.getLocationTable().addLocation(process->getIndex(), 0, "L", false, false, false);
      process->setLocation(0, location);
      process->setInitialLocation(location);
      EdgeRef edge(new Edge());
      edge->setGuard(new Constant(0), new Constant(0), "0");
      const int channel = p % 2 == 0 ? 1 : -1;
      edge->setSync(new Constant(channel), {channel}, "u");
      location->addUrgentEdge(edge.get());
      location->getUrgentChannels() = ChannelBitPair(1);
      (channel > 0 ? location->getUrgentChannels().setSend(0)
                   : location->getUrgentChannels().setReceive(0));
    }
    a.reset(static_cast<BenchState *>(s.initialiseState(new BenchState(s), nullptr)));
    b.reset(static_cast<BenchState *>(s.initialiseState(new BenchState(s), nullptr)));
  }
  ~Fixture() {
    a.reset();
    b.reset();
    clearChannels();
  }
};

void stateArgs(benchmark::internal::Benchmark *bench) {
  bench->ArgsProduct({{4, 16, 64, 256}, {2, 8, 64}})->ArgNames({"ints", "processes"});
}

// ns per copy of the static locations and the int and meta variables of one state into another.
void BM_DiscreteCopy(benchmark::State &run) {
  Fixture f(static_cast<int>(run.range(0)), static_cast<int>(run.range(1)));
  for (auto _ : run) {
    f.b->copyLocationsAndVariables(*f.a);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DiscreteCopy)->Apply(stateArgs);

// ns per comparison of two equal discrete parts (the worst case: every word is read).
void BM_EqualsDiscrete(benchmark::State &run) {
  Fixture f(static_cast<int>(run.range(0)), static_cast<int>(run.range(1)));
  for (auto _ : run) {
    benchmark::DoNotOptimize(f.a->equalsDiscrete(*f.b));
  }
}
BENCHMARK(BM_EqualsDiscrete)->Apply(stateArgs);

// ns per urgency check of a state: the flag test, then the urgent-synchronisation test over
// every pair of processes that could meet on the urgent channel (guards evaluated, all false).
void BM_UrgencyTest(benchmark::State &run) {
  Fixture f(static_cast<int>(run.range(0)), static_cast<int>(run.range(1)));
  for (auto _ : run) {
    benchmark::DoNotOptimize(f.a->isUrgentOrCommittedMasked(nullptr));
    benchmark::DoNotOptimize(f.a->hasUrgentSynchronisation(-1, nullptr));
  }
}
BENCHMARK(BM_UrgencyTest)->Apply(stateArgs);

} // namespace
