// Concrete-state operations that every step of a simulated run pays for (copy,
// clock constraint tests, the delay test), and the analysis of one generated
// process after compilation.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

namespace {

/// `processes` processes in plain locations, each with an urgent edge on
/// channel 1 (half sending, half receiving, every guard false), `clocks` clocks
/// besides the reference clock and 16 int slots; the initial concrete state
/// with clock k at k / 2.
struct Fixture {
  SystemRef system{new System()};
  std::unique_ptr<ConcreteState> state;

  Fixture(int clocks, int processes) {
    clearChannels();
    registerChannel(true, false, "u");
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    for (int k = 1; k <= clocks; ++k) {
      s.addClock("x" + std::to_string(k), k / 2.0, false);
    }
    for (int k = 0; k < 16; ++k) {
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
      edge->setSource(location);
      edge->setTarget(location);
      edge->setGuard(new Constant(0), new Constant(0), "0");
      const int channel = p % 2 == 0 ? 1 : -1;
      edge->setSync(new Constant(channel), {channel}, "u");
      edge->setUpdate(new Constant(0), "");
      edge->setProbability(new Constant(1), "1");
      process->setEdges({edge});
    }
    s.analyseProcesses();
    state = s.getInitialConcreteState();
  }
  ~Fixture() { clearChannels(); }
};

// ns per copy of a concrete state with n clocks (discrete part of 16 ints and 8
// processes).
void BM_ConcreteCopy(benchmark::State &bench) {
  Fixture fixture(static_cast<int>(bench.range(0)), 8);
  for (auto _ : bench) {
    ConcreteState copy(*fixture.state);
    benchmark::DoNotOptimize(copy.getClockValuation().values.data());
  }
}
BENCHMARK(BM_ConcreteCopy)->Arg(2)->Arg(16)->Arg(64);

// ns per test of a guard of n clock constraints that all hold.
void BM_ConcreteConstrain(benchmark::State &bench) {
  const auto n = static_cast<std::uint32_t>(bench.range(0));
  Fixture fixture(static_cast<int>(n), 2);
  std::vector<dbm::diffconstraint_t> guard;
  for (std::uint32_t k = 1; k <= n; ++k) {
    guard.push_back({k, 0, dbm::makeRaw(static_cast<std::int32_t>(k), true)});
  }
  for (auto _ : bench) {
    benchmark::DoNotOptimize(fixture.state->constrain(guard.data(), n));
  }
}
BENCHMARK(BM_ConcreteConstrain)->Arg(1)->Arg(8)->Arg(32);

// ns per delay test over n processes whose urgent edges pair up but are all
// disabled (the slowest answer: every pair's guards are evaluated).
void BM_ConcreteCanDelay(benchmark::State &bench) {
  Fixture fixture(2, static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    benchmark::DoNotOptimize(fixture.state->canDelay(nullptr));
  }
}
BENCHMARK(BM_ConcreteCanDelay)->Arg(2)->Arg(8)->Arg(32);

/// Writes and reads the variables it is given, as a compiled update does; does nothing.
class Update : public TrivialExpression {
public:
  Update(std::int32_t read, std::int32_t written) {
    reads.insert(read);
    writes.insert(written);
  }
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *) override { return 0; }
};

/// One process of n locations in a chain with a back edge every 10 locations to 25 earlier and a
/// guard x_k <= bound on every edge over 4 clocks; every 7th edge resets a clock, copying another
/// into it on every 14th; every edge reads an int.
SystemRef generatedProcess(std::int32_t n) {
  SystemRef system(new System());
  System &s = *system;
  std::vector<Variable *> clocks{s.addClock("t(0)", 0.0, false)};
  for (int k = 1; k <= 4; ++k) {
    clocks.push_back(s.addClock("x" + std::to_string(k), 0.0, false));
  }
  std::vector<Variable *> ints;
  for (int k = 0; k < 8; ++k) {
    ints.push_back(s.addStateVariable("v" + std::to_string(k), 0, 100, 0, false));
  }
  s.setClockCopies(true);
  s.reserveLocations(static_cast<std::size_t>(n));
  ProcessRef process(new Process(n, "P"));
  s.addProcess(process, false);
  for (std::int32_t l = 0; l < n; ++l) {
    process->setLocation(l, s.getLocationTable().addLocation(process->getIndex(), l,
                                                             "L" + std::to_string(l), false, false,
                                                             false));
  }
  process->setInitialLocation(process->getLocation(0));
  std::vector<EdgeRef> edges;
  auto addEdge = [&](std::int32_t from, std::int32_t to) {
    const auto k = static_cast<std::uint32_t>(edges.size());
    EdgeRef edge(new Edge());
    edge->setSource(process->getLocation(from));
    edge->setTarget(process->getLocation(to));
    const std::uint32_t clock = 1 + k % 4;
    edge->setGuard(
        new Constant(1),
        new SimpleConstraintExpr(clock, 0, dbm::makeRaw(static_cast<std::int32_t>(k % 97), true)),
        "g");
    edge->setSync(new Constant(0), {}, "tau");
    const std::int32_t read =
        k % 14 == 0 ? clocks[1 + (k + 1) % 4]->getNumber() : ints[k % 8]->getNumber();
    const std::int32_t written =
        k % 7 == 0 ? clocks[clock]->getNumber() : ints[(k + 3) % 8]->getNumber();
    edge->setUpdate(new Update(read, written), "u");
    edge->setProbability(new Constant(1), "1");
    edges.push_back(edge);
  };
  for (std::int32_t l = 0; l + 1 < n; ++l) {
    addEdge(l, l + 1);
    if (l % 10 == 9 && l >= 25) {
      addEdge(l, l - 25);
    }
  }
  addEdge(n - 1, 0);
  process->setEdges(std::move(edges));
  return system;
}

// ms per analysis (tables, loop entries, bound and live-variable fixpoints) of a fresh
// generated process of n locations.
void BM_AnalyseProcess(benchmark::State &bench) {
  for (auto _ : bench) {
    bench.PauseTiming();
    SystemRef system = generatedProcess(static_cast<std::int32_t>(bench.range(0)));
    bench.ResumeTiming();
    system->analyseProcesses();
    bench.PauseTiming();
    system = SystemRef();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_AnalyseProcess)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
