// The passed lists and the waiting stack of the liveness search on its hot path: passed-list
// `put` (a successor already passed, and one that is new) and `add` per second, bytes per passed
// state, and waiting-stack push and pop per second, on generated states (store_workload.h).
// Every `put` takes over a copy of a generated state, as the search hands the list a successor
// of its own; BM_CloneAndRecycle gives the cost of that copy alone. BM_LivenessExplore runs the
// whole depth-first liveness exploration of Fischer's protocol and CSMA/CD (N = 4-8) with them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/data_allocator.h"
#include "exploration/css.h"
#include "exploration/passed_list.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "exploration/waiting_stack.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include "../tests/exploration/liveness_explorer.h"
#include "generated_bench_model.h"
#include "peak_resident.h"
#include "store_workload.h"

namespace {

using namespace exploration_bench;

enum Kind : int { Dbm = 0, Compact = 1, Hull = 2, BitState = 3 };

/// The workload of a family and size, generated once for all the benchmarks that use it.
const Workload &workloadOf(benchmark::State &state) {
  static std::map<std::pair<int, int>, std::unique_ptr<Workload>> workloads;
  const std::pair<int, int> key(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::unique_ptr<Workload> &w = workloads[key];
  if (!w) {
    w = std::make_unique<Workload>(key.first, key.second);
  }
  return *w;
}

/// Gives every state it receives back to the pool.
struct RecyclingSink : pipeline::Sink<Successor> {
  bool put(Successor *item) override {
    item->state->recycle();
    return true;
  }
};

/// A prepared passed list of one kind over a fresh store.
struct List {
  base::ObjectRef<CSS> store;
  std::unique_ptr<PassedList> list;
  RecyclingSink sink;

  List(const Workload &w, int kind) : store(new CSS(w.system.get(), kind == Compact)) {
    switch (kind) {
    case Hull:
      list = std::make_unique<CHPassedList>();
      break;
    case BitState:
      list = std::make_unique<BitStatePassedList>();
      break;
    default:
      list = std::make_unique<CSSPassedList>();
      break;
    }
    list->connect(&sink);
    list->setProperty(verifier::COLOR_STATE_SET, store.get());
    const std::int32_t bits = 27;
    list->setProperty(verifier::PASSEDSIZE, &bits);
    list->prepare();
  }

  /// Records every state (a copy, since `add` may drop covered zones from the state it gets).
  void addAll(const std::vector<SymbolicState *> &states) {
    for (SymbolicState *s : states) {
      SymbolicState *copy = s->clone();
      list->add(copy);
      copy->recycle();
    }
  }
};

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"bus", "n", "kind"});
  for (int kind : {Dbm, Compact, Hull, BitState}) {
    for (int n : {4, 10}) {
      b->Args({0, n, kind});
    }
    for (int n : {4, 12}) {
      b->Args({1, n, kind});
    }
  }
}

/// One `put` per iteration into a list of the row's kind that has passed every state of the
/// workload: of a copy of the next of the workload's `probes`, round robin; counts the refusals.
void putRoundRobin(benchmark::State &state, std::vector<SymbolicState *> Workload::*probes) {
  const Workload &w = workloadOf(state);
  List l(w, static_cast<int>(state.range(2)));
  l.addAll(w.states);
  const std::vector<SymbolicState *> &states = w.*probes;
  std::size_t k = 0;
  std::int64_t refused = 0;
  for (auto _ : state) {
    Successor item{states[k]->clone(), Transition(), {}};
    k = k + 1 == states.size() ? 0 : k + 1;
    refused += l.list->put(&item) ? 0 : 1;
  }
  state.counters["refused"] =
      static_cast<double>(refused) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

// `put` per second of successors already passed: each is refused and goes back to the pool.
void BM_PassedListPutPassed(benchmark::State &state) { putRoundRobin(state, &Workload::states); }
BENCHMARK(BM_PassedListPutPassed)->Apply(args);

// `put` per second of new successors: same discrete parts, zones beyond every passed one; each
// is compared with its part's entries and passed on.
void BM_PassedListPutNew(benchmark::State &state) { putRoundRobin(state, &Workload::misses); }
BENCHMARK(BM_PassedListPutNew)->Apply(args);

// `add` per second into a fresh list (the copy of each state included), and the memory the list
// holds per passed state afterwards: the store's pool and table, or the bit table.
void BM_PassedListAdd(benchmark::State &state) {
  const Workload &w = workloadOf(state);
  const int kind = static_cast<int>(state.range(2));
  for (auto _ : state) {
    state.PauseTiming();
    auto l = std::make_unique<List>(w, kind);
    state.ResumeTiming();
    l->addAll(w.states);
    state.PauseTiming();
    double bytes = 0;
    if (kind == BitState) {
      bytes =
          static_cast<double>(dynamic_cast<BitStatePassedList &>(*l->list).table().wordCount() * 4);
      state.counters["entries"] = kStates;
    } else {
      bytes = static_cast<double>(carvedWords(l->store->allocator())) * 4 +
              static_cast<double>(l->store->table().bucketCount()) * sizeof(void *);
      state.counters["entries"] = l->store->size();
    }
    state.counters["bytes_per_state"] = bytes / kStates;
    l.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(BM_PassedListAdd)->Apply(args)->Unit(benchmark::kMillisecond);

// The copy that every `put` above includes: clone a generated state, give it back.
void BM_CloneAndRecycle(benchmark::State &state) {
  const Workload &w = workloadOf(state);
  std::size_t k = 0;
  for (auto _ : state) {
    w.states[k]->clone()->recycle();
    k = k + 1 == w.states.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloneAndRecycle)->Args({0, 4})->Args({0, 10})->Args({1, 4})->Args({1, 12});

// Waiting-stack pushes and pops per second (one item is one push and one pop): a depth-first
// search's pattern of pushing a state's transitions and taking them off again, the stack
// growing to `depth` items, each carrying a predicate as the liveness stages attach one.
void BM_WaitingStackPushPop(benchmark::State &state) {
  const Workload w(0, 4);
  const auto depth = static_cast<std::size_t>(state.range(0));
  WaitingStack stack;
  const EdgeRef edge(new Edge());
  Edge *edges[] = {edge.get(), nullptr};
  const Transition transition = Transition::intern(edges);
  const ExpressionRef predicate(new Constant(1));
  Successor out;
  for (auto _ : state) {
    for (std::size_t k = 0; k < depth; ++k) {
      Successor item{w.states[k % w.states.size()], transition, predicate};
      stack.put(&item);
    }
    while (stack.get(out)) {
      benchmark::DoNotOptimize(out.state);
    }
  }
  out.extra = nullptr;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(depth));
}
BENCHMARK(BM_WaitingStackPushPop)->Arg(64)->Arg(4096)->Arg(1 << 20);

/// Arguments: model (0 Fischer, 1 CSMA/CD), n, passed list (0 DBM, 1 compact, 2 under with the
/// default 2^27 bits, 3 over). The search's own figures, per second of the whole search: states
/// pushed and finished, passed-list `put` (successors filtered) and `add` (states recorded),
/// waiting-stack pushes and pops (each pair is pushed and popped once); the bytes the passed list
/// holds per passed entry (per added state for the bit table) and the peak resident size.
void BM_LivenessExplore(benchmark::State &st) {
  // Compiled for each benchmark: the channel table of a compiled model is process-wide, so two
  // compiled models cannot live side by side.
  exploration_test::LoadedModel loaded;
  if (!bench::loadFischerOrCsmaCd(st, loaded)) {
    return;
  }
  exploration_test::LivenessOptions options;
  options.representation = static_cast<exploration_test::PassedRepresentation>(st.range(2));

  exploration_test::LivenessResult result;
  exploration_test::LivenessResult total;
  double bytes = 0;
  double entries = 0;
  double peak = 0;
  for (auto _ : st) {
    st.PauseTiming();
    bench::restartPeakResident();
    st.ResumeTiming();
    exploration_test::LivenessExplorer explorer(loaded, options);
    result = explorer.run();
    st.PauseTiming();
    total.pushed += result.pushed;
    total.successors += result.successors;
    total.added += result.added;
    total.pairs += result.pairs;
    entries = static_cast<double>(explorer.passedEntries(result));
    bytes = explorer.passedBytes();
    peak = bench::peakKiB() * 1024.0;
    st.ResumeTiming();
  }
  auto rate = [](std::uint64_t count) {
    return benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  };
  st.counters["states/s"] = rate(total.pushed);
  st.counters["put/s"] = rate(total.successors);
  st.counters["add/s"] = rate(total.added);
  st.counters["push+pop/s"] = rate(2 * total.pairs);
  st.counters["added"] = static_cast<double>(result.added);
  st.counters["B/passed"] = entries > 0 ? bytes / entries : 0.0;
  st.counters["peakRSS"] =
      benchmark::Counter(peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_LivenessExplore)
    ->ArgNames({"csma", "n", "list"})
    // DBMs with inclusion: the figures to compare with other tools.
    ->ArgsProduct({{0, 1}, {4, 5, 6, 7, 8}, {0}})
    // The other passed lists on the largest sizes; under keeps every distinct zone once, as a
    // search without inclusion does.
    ->ArgsProduct({{0, 1}, {8}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
