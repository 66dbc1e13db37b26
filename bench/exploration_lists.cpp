// The convex-hull, bit-state and sweep-line passed/waiting lists on the exploration hot path,
// beside the plain list they vary:
// - BM_ListPutGet/<list>/<order>: one state put, handed out, unpacked and released, per state;
// - BM_SweepLayerDeletion/<background>: the time of one layer deletion while the store holds
//   <background> entries of another list: deletion recolours through the whole table;
// - BM_SweepAllAtOnce/<layers>: every layer stored before the sweep passes them (the store at its
//   peak for every deletion), total time and time per deleted layer;
// - BM_SweepAlongTheLine/<layers>: each layer filled as the sweep reaches the one before it, as a
//   search with a growing progress measure does.
// The states are generated here, over the store tests' model: 3 processes of 4 locations, 2
// clocks, 2 integers (the first is the progress measure) and random zones.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exploration/bit_state_passed_waiting_list.h"
#include "exploration/ch_passed_waiting_list.h"
#include "exploration/sweep_line_passed_waiting_list.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"

#include "../tests/exploration/store_model.h"

namespace {

constexpr int kStates = 4096;

System &benchSystem() {
  static SystemRef system = [] {
    exploration_test::StoreModel model(2, 2, 1, 3, 4);
    model.system->getProgressMeasures().emplace_back(
        ExpressionRef(), ExpressionRef(model.system->findVariable("i0")));
    return model.system;
  }();
  return *system;
}

/// A pooled state with i0 = progress, i1 random, random locations and a random zone.
SymbolicState *randomState(System &system, std::mt19937 &random, std::int32_t progress) {
  SymbolicState *s = exploration_test::randomState(system, random);
  s->getVariables()[0] = progress;
  s->getVariables()[1] = static_cast<std::int32_t>(random() % 8);
  s->setLoopMark(1);
  return s;
}

struct Drop : pipeline::Sink<Successor> {
  bool put(Successor *item) override {
    item->state->recycle();
    return true;
  }
};

std::unique_ptr<PassedWaitingList> makeList(std::int64_t kind) {
  switch (kind) {
  case 0:
    return std::make_unique<CSSPassedWaitingList>();
  case 1:
    return std::make_unique<CHPassedWaitingList>();
  case 2:
    return std::make_unique<CSSBitStateHashingPassedWaitingList>();
  case 3:
    return std::make_unique<CSSSweepLinePassedWaitingList>();
  default:
    return std::make_unique<CHSweepLinePassedWaitingList>();
  }
}

const char *const kListNames[] = {"exact", "convex hull", "bit-state", "sweep line",
                                  "convex-hull sweep line"};

/// A list configured over a fresh store, connected to a sink that drops what it passes on.
struct Rig {
  base::ObjectRef<CSS> css;
  std::unique_ptr<PassedWaitingList> list;
  Drop drop;

  Rig(std::int64_t kind, int order) : list(makeList(kind)) {
    System &system = benchSystem();
    static const CostFunction priority{[](const SymbolicState *s) { return s->getVariables()[1]; }};
    const int hashBits = 22;
    css = base::ObjectRef<CSS>(new CSS(&system, false));
    list->setProperty(verifier::STATE_ORDER, &order);
    list->setProperty(verifier::SYSTEM, &system);
    list->setProperty(verifier::COLOR_STATE_SET, css.get());
    list->setProperty(verifier::PRIORITYFUNCTION, &priority);
    list->setProperty(verifier::PASSEDSIZE, &hashBits);
    list->connect(&drop);
    list->prepare();
  }
  ~Rig() { list.reset(); }

  void put(SymbolicState *s) {
    Successor item;
    item.state = s;
    list->put(&item);
  }
  /// Hands out, unpacks and releases every waiting state; returns how many.
  std::int64_t drain(SymbolicState *scratch) {
    std::int64_t count = 0;
    SymbolicStateReference *reference = nullptr;
    while (list->get(reference)) {
      reference->getState(scratch);
      reference->release(false);
      ++count;
    }
    return count;
  }
};

// Per state: put (covering check, store, queue), get, getState, release. Most states are new;
// the clone that feeds each put is part of the time (a pooled copy).
void BM_ListPutGet(benchmark::State &st) {
  System &system = benchSystem();
  std::mt19937 random(42);
  std::vector<SymbolicState *> states;
  for (int k = 0; k < kStates; ++k) {
    states.push_back(randomState(system, random, static_cast<std::int32_t>(random() % 8)));
  }
  Rig rig(st.range(0), static_cast<int>(st.range(1)));
  SymbolicState *scratch = system.newSymbolicState();
  std::int64_t handedOut = 0;
  for (auto _ : st) {
    rig.list->clear();
    for (SymbolicState *s : states) {
      rig.put(s->clone());
    }
    handedOut += rig.drain(scratch);
  }
  scratch->recycle();
  for (SymbolicState *s : states) {
    s->recycle();
  }
  st.SetItemsProcessed(st.iterations() * kStates);
  st.counters["handed out/put"] =
      static_cast<double>(handedOut) / static_cast<double>(st.iterations() * kStates);
  st.SetLabel(std::string(kListNames[st.range(0)]) + ", order " + std::to_string(st.range(1)));
}
BENCHMARK(BM_ListPutGet)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}});

/// Fills `rig` with `perLayer` states in each of the layers 1 .. `layers` (all ahead of the line).
void fillLayers(Rig &rig, std::mt19937 &random, std::int32_t layers, int perLayer) {
  System &system = benchSystem();
  for (std::int32_t layer = 1; layer <= layers; ++layer) {
    for (int k = 0; k < perLayer; ++k) {
      rig.put(randomState(system, random, layer));
    }
  }
}

// One layer of 256 states is explored and deleted while the store holds `background` entries of
// another list. Besides the 256 hand-outs an iteration walks the table four times (the first
// layer passed twice, the layer's transient entries, the layer itself), so its time grows with
// the table whatever the layer's size.
void BM_SweepLayerDeletion(benchmark::State &st) {
  System &system = benchSystem();
  std::mt19937 random(7);
  Rig rig(3, 0);
  Rig other(0, 0); // its entries share the store: the background the deletions walk past
  other.list->setProperty(verifier::COLOR_STATE_SET, rig.css.get());
  for (std::int64_t k = 0; k < st.range(0); ++k) {
    other.put(randomState(system, random, static_cast<std::int32_t>(k)));
  }
  auto *sweep = static_cast<CSSSweepLinePassedWaitingList *>(rig.list.get());
  SymbolicState *scratch = system.newSymbolicState();
  std::int32_t progress = 1;
  for (auto _ : st) {
    st.PauseTiming();
    rig.list->prepare();
    for (int k = 0; k < 256; ++k) {
      rig.put(randomState(system, random, progress));
    }
    ++progress;
    st.ResumeTiming();
    rig.drain(scratch); // the last get passes the layer and deletes it
  }
  scratch->recycle();
  st.counters["store entries"] = static_cast<double>(rig.css->size());
  st.counters["buckets"] = static_cast<double>(rig.css->table().bucketCount());
  st.counters["deleted"] = static_cast<double>(sweep->deletedLayers());
}
BENCHMARK(BM_SweepLayerDeletion)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000);

/// What the timed sweeps of a benchmark share: the random source of their states, the layer
/// count (the benchmark's argument), the state each hand-out is unpacked into and the most entries
/// the store has held.
struct Sweeps {
  std::mt19937 random;
  std::int32_t layers;
  SymbolicState *scratch;
  std::uint64_t peak = 0;
};

/// One whole sweep per iteration over a fresh sweep-line list: `fill(rig, sweeps)` untimed, then
/// `sweep(rig, sweeps)` timed; the list's creation and destruction are not timed. Reports the
/// store's peak, the layers the last sweep deleted and the time per deletion.
template <typename Fill, typename Sweep>
void timeSweeps(benchmark::State &st, std::mt19937::result_type seed, Fill fill, Sweep sweep) {
  Sweeps sweeps{std::mt19937(seed), static_cast<std::int32_t>(st.range(0)),
                benchSystem().newSymbolicState()};
  std::uint64_t deleted = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<Rig>(3, 0);
    fill(*rig, sweeps);
    st.ResumeTiming();
    sweep(*rig, sweeps);
    st.PauseTiming();
    deleted = static_cast<CSSSweepLinePassedWaitingList *>(rig->list.get())->deletedLayers();
    rig.reset();
    st.ResumeTiming();
  }
  sweeps.scratch->recycle();
  st.counters["peak entries"] = static_cast<double>(sweeps.peak);
  st.counters["deleted"] = static_cast<double>(deleted);
  st.counters["per layer"] = benchmark::Counter(static_cast<double>(deleted),
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// All layers stored first, then swept: every deletion walks the table at its peak, so the total
// grows with the square of the layer count (watch the time per deleted layer).
void BM_SweepAllAtOnce(benchmark::State &st) {
  timeSweeps(
      st, 11,
      [](Rig &rig, Sweeps &sweeps) {
        fillLayers(rig, sweeps.random, sweeps.layers, 64);
        sweeps.peak = rig.css->size();
      },
      [](Rig &rig, Sweeps &sweeps) { rig.drain(sweeps.scratch); });
}
BENCHMARK(BM_SweepAllAtOnce)->RangeMultiplier(4)->Range(16, 1024)->Unit(benchmark::kMillisecond);

// Each layer's 64 states are put as the sweep hands out the states of the layer before (one
// successor per state, one layer ahead), so the store holds about two layers at a time.
void BM_SweepAlongTheLine(benchmark::State &st) {
  System &system = benchSystem();
  timeSweeps(
      st, 13, [](Rig &, Sweeps &) {},
      [&system](Rig &rig, Sweeps &sweeps) {
        fillLayers(rig, sweeps.random, 1, 64);
        SymbolicStateReference *reference = nullptr;
        while (rig.list->get(reference)) {
          reference->getState(sweeps.scratch);
          reference->release(false);
          const std::int32_t next = sweeps.scratch->getVariables()[0] + 1;
          if (next <= sweeps.layers) {
            rig.put(randomState(system, sweeps.random, next));
          }
          sweeps.peak = std::max<std::uint64_t>(sweeps.peak, rig.css->size());
        }
      });
}
BENCHMARK(BM_SweepAlongTheLine)->RangeMultiplier(4)->Range(16, 1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
