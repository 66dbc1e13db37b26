// The distance heuristic of the target-distance search: building the analysis and writing the
// distances for one query (once per search), and the distance stage's work per successor. Runs
// on generated networks of 10^3 to 10^5 edges: many processes that share variables and channels
// in a ring, and one long chain whose propagation runs as deep as it is long.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/exploration/distance_models.h"
#include "exploration/distance_analysis.h"
#include "exploration/distance_filter.h"

namespace {

using namespace exploration_test;

/// The query "the last location of W0" over a network of buildNetwork.
ExpressionRef lastOfFirst(NetKit &kit, std::int32_t length) {
  Process &first = *kit.system->getProcesses()[0];
  return uses(
      {kit.system->addLocationVariable(first.getIndex(), first.getLocation(length - 1), false)
           ->getNumber()});
}

std::size_t edgeCount(const System &system) {
  std::size_t edges = 0;
  for (const ProcessRef &p : system.getProcesses()) {
    edges += p->getEdges().size();
  }
  return edges;
}

// Analysis time per search: construction (switches, graph, reachability) and setTarget, on
// networks of processes of 100 locations each (range 0: edges; range 1: 0 ring, 1 star); peak
// propagation stack depth and the number of edges as counters. In a ring every improvement
// travels on around it, so the time grows with the square of the process count: the
// propagation is a depth-first relaxation whose results depend on its order.
void BM_DistanceAnalysisNetwork(benchmark::State &st) {
  constexpr std::int32_t kLength = 100;
  NetKit kit;
  buildNetwork(kit, static_cast<std::int32_t>(st.range(0)) / kLength, kLength,
               st.range(1) == 0 ? Shape::Ring : Shape::Star);
  const ExpressionRef query = lastOfFirst(kit, kLength);
  std::size_t depth = 0;
  for (auto _ : st) {
    DistanceAnalysis analysis(*kit.system);
    benchmark::DoNotOptimize(analysis.setTarget(query.get()));
    depth = analysis.peakStackDepth();
  }
  const auto edges = static_cast<double>(edgeCount(*kit.system));
  st.counters["edges"] = edges;
  st.counters["peak depth"] = static_cast<double>(depth);
  st.counters["edges/s"] =
      benchmark::Counter(edges * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DistanceAnalysisNetwork)
    ->Args({1000, 0})
    ->Args({3000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Analysis time per search on one chain of n edges towards its last location: the propagation
// stack grows to n frames (a recursion this deep would need tens of MiB of call stack).
void BM_DistanceAnalysisChain(benchmark::State &st) {
  NetKit kit;
  const auto n = static_cast<std::int32_t>(st.range(0));
  Process *chain = buildChain(kit, n);
  const ExpressionRef query =
      uses({kit.system->addLocationVariable(chain->getIndex(), chain->getLocation(n), false)
                ->getNumber()});
  std::size_t depth = 0;
  for (auto _ : st) {
    DistanceAnalysis analysis(*kit.system);
    benchmark::DoNotOptimize(analysis.setTarget(query.get()));
    depth = analysis.peakStackDepth();
  }
  st.counters["peak depth"] = static_cast<double>(depth);
  st.counters["edges/s"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DistanceAnalysisChain)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

/// Keeps every successor's state (the benchmark reuses it) and accepts.
struct AcceptingSink : pipeline::Sink<Successor> {
  bool put(Successor *) override { return true; }
};

// Time per successor in the distance stage of an active target-distance run: the smallest
// distances over the transition's edges, the parent's "#dist" read and the new one written.
// The transition is one edge of W0 or a synchronisation of W1 and W2 (range 1).
void BM_DistanceStagePerSuccessor(benchmark::State &st) {
  constexpr std::int32_t kLength = 100;
  NetKit kit;
  buildNetwork(kit, 100, kLength);
  kit.system->addDistanceVariable();
  const ExpressionRef query = lastOfFirst(kit, kLength);
  DistanceFilter stage;
  AcceptingSink sink;
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, kit.system.get());
  stage.setProperty(verifier::EXPRESSION, query.get());
  stage.setProperty(verifier::TARGET_ORDER, nullptr);
  stage.prepare();
  std::vector<Edge *> edges;
  if (st.range(0) == 1) {
    // W1 sends on c1 from L0, W2 receives it from L10: a finite pair.
    edges = {kit.system->getProcesses()[1]->getEdges()[0].get(),
             kit.system->getProcesses()[2]->getEdges()[10].get()};
  } else {
    edges = {kit.system->getProcesses()[0]->getEdges()[1].get()};
  }
  edges.push_back(nullptr);
  SymbolicState *state = kit.initial();
  Variable *dist = kit.system->findVariable("#dist");
  Successor item{state, Transition::intern(edges.data()), {}};
  for (auto _ : st) {
    dist->setValue(state, 0);
    benchmark::DoNotOptimize(stage.put(&item));
  }
  st.counters["#dist"] = dist->getValue(state);
  state->recycle();
}
BENCHMARK(BM_DistanceStagePerSuccessor)->Arg(0)->Arg(1);

} // namespace
