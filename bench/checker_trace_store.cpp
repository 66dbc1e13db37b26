// The trace store on the search's hot path: appends per second and bytes per entry up to 10^7
// entries (allocations counted per entry: one block per many thousand entries), and taking the
// trace of an entry at depth 10^5 (the walk a found goal's trace costs).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "checker/trace_store.h"
#include "model/edge.h"
#include "model/transition.h"

namespace {

/// Sixteen interned transitions of single edges to store.
struct Transitions {
  Transitions() {
    for (int k = 0; k < 16; ++k) {
      edges.emplace_back(new Edge());
      Edge *array[] = {edges.back().get(), nullptr};
      values.push_back(Transition::intern(array));
    }
  }
  ~Transitions() { Transition::clearTable(); }
  std::vector<EdgeRef> edges;
  std::vector<Transition> values;
};

/// Appends range(0) entries to a new store, each a child of an entry a few places back, as a
/// breadth-first search adds them.
void BM_TraceStoreAppend(benchmark::State &state) {
  const Transitions transitions;
  const auto n = static_cast<std::int32_t>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    base::ObjectRef<MemoryTraceStore> store(new MemoryTraceStore());
    store->add(Transition(), -1);
    for (std::int32_t i = 1; i < n; ++i) {
      store->add(transitions.values[i & 15], (i - 1) >> 1);
    }
    bytes = store->bytesAllocated();
    benchmark::DoNotOptimize(store->size());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes_per_entry"] = static_cast<double>(bytes) / n;
}
BENCHMARK(BM_TraceStoreAppend)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Arg(10000000);

/// Append and take back again, as the recording stage does for every refused successor: no
/// allocation once the first block exists.
void BM_TraceStoreAppendRemove(benchmark::State &state) {
  const Transitions transitions;
  base::ObjectRef<MemoryTraceStore> store(new MemoryTraceStore());
  store->add(Transition(), -1);
  for (auto _ : state) {
    store->add(transitions.values[3], 0);
    store->removeLast();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceStoreAppendRemove);

/// The trace of the deepest entry of a chain of range(0) entries among as many side branches.
void BM_TraceStoreGetTrace(benchmark::State &state) {
  const Transitions transitions;
  const auto depth = static_cast<std::int32_t>(state.range(0));
  base::ObjectRef<MemoryTraceStore> store(new MemoryTraceStore());
  std::int32_t last = store->add(Transition(), -1);
  for (std::int32_t i = 1; i < depth; ++i) {
    store->add(transitions.values[(i + 7) & 15], last); // a side branch
    last = store->add(transitions.values[i & 15], last);
  }
  for (auto _ : state) {
    TraceRef trace = store->getTrace(last);
    benchmark::DoNotOptimize(trace->length());
  }
  state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_TraceStoreGetTrace)->Arg(1000)->Arg(100000);

} // namespace
