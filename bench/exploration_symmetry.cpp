// The symmetry stage on the scalarset Fischer example (examples/fischer-scalarset.xml) compiled
// at sizes 3 to 10: the time to put one state into canonical order, and what the stage saves in
// a whole search, on the stage's own small search and through the registry's chain and the
// passed/waiting list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#if KARVEL_EXPLORATION_LOADS_MODELS
#include "../tests/exploration/explorer.h"
#include "../tests/exploration/symmetry_explorer.h"
#include "generated_bench_model.h"

namespace {

using exploration_test::LoadedModel;
using exploration_test::SymmetryExplorer;

std::string examples() {
  const std::string file(__FILE__);
  return file.substr(0, file.rfind('/')) + "/../examples";
}

/// The example with as many processes as the benchmark's first argument, as loadModel loads it.
bool load(benchmark::State &st, LoadedModel &model) {
  return bench::loadModel(st, model, [&st] {
    return exploration_test::loadScalarsetFischer(static_cast<int>(st.range(0)), examples());
  });
}

// Canonicalisation of one state: copy a sample state met by a search without the stage (so in
// any renaming) into a work state, then sort and rename its elements. The copy shares the zone;
// the first clock exchange copies its matrix, as in a search.
void BM_Canonicalise(benchmark::State &st) {
  LoadedModel model;
  if (!load(st, model)) {
    return;
  }
  System &system = *model.system;
  const ScalarsetInfo &table = model.compiler->getScalarsetInfo();
  SymmetryExplorer explorer(system, nullptr);
  explorer.keepSamples(1024);
  explorer.run(4096);
  const std::vector<SymbolicState *> &samples = explorer.samples();
  SymmetryFilter stage;
  stage.setProperty(verifier::SYSTEM, &system);
  stage.setProperty(verifier::SCALARSET_INFO, &table);
  stage.prepare();
  SymbolicState *work = system.getInitialState(nullptr);
  std::size_t k = 0;
  for (auto _ : st) {
    work->assign(*samples[k]);
    stage.canonicalise(*work);
    benchmark::DoNotOptimize(work);
    k = k + 1 == samples.size() ? 0 : k + 1;
  }
  work->recycle();
  st.counters["states"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["samples"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_Canonicalise)->ArgName("n")->DenseRange(3, 10);

// The copy alone, to subtract from BM_Canonicalise.
void BM_CopyOnly(benchmark::State &st) {
  LoadedModel model;
  if (!load(st, model)) {
    return;
  }
  System &system = *model.system;
  SymmetryExplorer explorer(system, nullptr);
  explorer.keepSamples(1024);
  explorer.run(4096);
  const std::vector<SymbolicState *> &samples = explorer.samples();
  SymbolicState *work = system.getInitialState(nullptr);
  std::size_t k = 0;
  for (auto _ : st) {
    work->assign(*samples[k]);
    benchmark::DoNotOptimize(work);
    k = k + 1 == samples.size() ? 0 : k + 1;
  }
  work->recycle();
}
BENCHMARK(BM_CopyOnly)->ArgName("n")->Arg(3)->Arg(10);

// A whole breadth-first search of the example through the successor chain, with (sym 1) and
// without (sym 0) the stage: the time, and the zones and discrete parts stored.
void BM_Search(benchmark::State &st) {
  LoadedModel model;
  if (!load(st, model)) {
    return;
  }
  System &system = *model.system;
  const ScalarsetInfo *table = st.range(1) != 0 ? &model.compiler->getScalarsetInfo() : nullptr;
  std::size_t stored = 0;
  std::size_t discrete = 0;
  for (auto _ : st) {
    SymmetryExplorer explorer(system, table);
    explorer.run();
    stored = explorer.stored();
    discrete = explorer.store().size();
  }
  st.counters["stored"] = static_cast<double>(stored);
  st.counters["discrete"] = static_cast<double>(discrete);
}
BENCHMARK(BM_Search)
    ->ArgNames({"n", "sym"})
    ->ArgsProduct({{3, 4, 5}, {0, 1}})
    ->Args({6, 1})
    ->Args({7, 1})
    ->Unit(benchmark::kMillisecond);

// A whole breadth-first search of the example as the model checker runs it (the registry's
// chain, lower/upper extrapolation, the passed/waiting list over the state store), with (sym 1)
// and without (sym 0) the symmetry stage: the time, and the states explored and stored.
void BM_ListSearch(benchmark::State &st) {
  LoadedModel model;
  if (!load(st, model)) {
    return;
  }
  exploration_test::ExploreOptions options;
  options.symmetry = st.range(1) != 0;
  exploration_test::ExploreResult result;
  for (auto _ : st) {
    exploration_test::Explorer explorer(model, options);
    result = explorer.run();
  }
  st.counters["explored"] = static_cast<double>(result.explored);
  st.counters["stored"] = result.stored;
}
BENCHMARK(BM_ListSearch)
    ->ArgNames({"n", "sym"})
    ->ArgsProduct({{3, 4, 5, 6}, {0, 1}})
    ->Args({7, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
#endif
