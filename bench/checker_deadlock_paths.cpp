// The deadlock predicate per state against a plain successor computation of the same state, on
// Fischer's mutual exclusion protocol of N processes; and path reconstruction of long traces,
// with and without channel priorities (which make every step list all transitions), and with
// levels of several incomparable ends (pruning compares every pair of a level's list).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../tests/checker/replay_kit.h"
#include "checker/checker_stages.h"
#include "checker/deadlock_expr.h"
#include "checker/path.h"
#include "exploration/priority_filter.h"
#include "generated_bench_model.h"
#include "peak_resident.h"

namespace {

using namespace checker_test;

/// States of Fischer's protocol of `st.range(0)` processes that an exact breadth-first search
/// finds in a few levels.
bool fischerStates(benchmark::State &st, LoadedModel &model, FilterConfiguration &registry,
                   std::vector<Found> &states) {
  installCheckerStages();
  if (!bench::loadGenerated(st, "fischer " + std::to_string(st.range(0)), model)) {
    return false;
  }
  StatePtr start(model.system->getInitialState(nullptr));
  states = exactSearch(registry, *model.system, *start, 6, 300);
  return !states.empty();
}

/// BM_DeadlockPredicate/N: one evaluation of the deadlock predicate on a copy of each state.
void BM_DeadlockPredicate(benchmark::State &st) {
  LoadedModel model;
  FilterConfiguration registry;
  std::vector<Found> states;
  if (!fischerStates(st, model, registry, states)) {
    return;
  }
  ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
  for (auto _ : st) {
    for (const Found &f : states) {
      SymbolicState *s = f.state->clone();
      benchmark::DoNotOptimize(deadlock->evaluate(s));
      s->recycle();
    }
  }
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(states.size()));
  st.counters["states"] = static_cast<double>(states.size());
}
BENCHMARK(BM_DeadlockPredicate)->DenseRange(4, 8, 2);

/// BM_SuccessorComputation/N: every delayed successor of a copy of each state, through the
/// transition, copy, successor and delay stages, the successors given back at once.
void BM_SuccessorComputation(benchmark::State &st) {
  LoadedModel model;
  FilterConfiguration registry;
  std::vector<Found> states;
  if (!fischerStates(st, model, registry, states)) {
    return;
  }
  System &system = *model.system;
  auto drop = [](Successor *item) {
    if (item != nullptr) {
      item->state->recycle();
    }
    return true;
  };
  pipeline::FunctionToSinkAdapter<decltype(drop), Successor> sink(drop);
  SuccessorStages stages(registry, system, sink);
  for (auto _ : st) {
    for (const Found &f : states) {
      stages.transition->put(f.state->clone());
    }
  }
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(states.size()));
  st.counters["states"] = static_cast<double>(states.size());
}
BENCHMARK(BM_SuccessorComputation)->DenseRange(4, 8, 2);

/// A handshake that loops in one location without resets, with or without a priority order of
/// its channels; the start holds `ends` zones with different fixed clock differences, which
/// stay incomparable along the loop.
std::string loopModel(bool priorities) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
<declaration>clock x, y; chan hi, lo;)") +
         (priorities ? "\nchan priority lo &lt; hi;" : "") + R"(</declaration>
<template><name>P</name><location id="l"><name>L</name></location><init ref="l"/>
<transition><source ref="l"/><target ref="l"/><label kind="synchronisation">hi!</label></transition>
<transition><source ref="l"/><target ref="l"/><label kind="synchronisation">lo!</label></transition>
</template>
<template><name>Q</name><location id="r"><name>R</name></location><init ref="r"/>
<transition><source ref="r"/><target ref="r"/><label kind="synchronisation">hi?</label></transition>
<transition><source ref="r"/><target ref="r"/><label kind="synchronisation">lo?</label></transition>
</template>
<system>p = P(); q = Q(); system p, q;</system>
</nta>
)";
}

/// BM_ReconstructPath/length/priorities/ends: replay of a trace of `length` handshakes from a
/// start of `ends` incomparable zones; reports the path's elements, the level list kept after
/// pruning, and the peak resident memory of the run.
void BM_ReconstructPath(benchmark::State &st) {
  installCheckerStages();
  const auto length = static_cast<std::size_t>(st.range(0));
  const bool priorities = st.range(1) != 0;
  const auto ends = static_cast<std::int32_t>(st.range(2));
  LoadedModel model;
  if (!bench::loadModel(st, model, [&] {
        return exploration_test::compileModelText(loopModel(priorities), "loop");
      })) {
    return;
  }
  System &system = *model.system;
  FilterConfiguration registry;
  if (priorities) {
    registry.replace("copy-filter", createPriorityFilter);
  }
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  dbm::fed_t zone(n);
  for (std::int32_t i = 0; i < ends; ++i) {
    // x - y = 3i.
    zone.unionWith(zoneOf(n, {le(1, 2, 3 * i), le(2, 1, -3 * i), le(2, 0, 0)}));
  }
  StatePtr start(system.getInitialState(nullptr));
  start->getZone() = zone;
  const Transition hi =
      transitionWith(enabledTransitions(registry, system, *start), edge(system, "p", "L", "L"));
  const TraceRef trace = traceOf(std::vector<Transition>(length, hi));
  std::size_t kept = 0;
  std::size_t elements = 0;
  bench::restartPeakResident();
  for (auto _ : st) {
    PathList last;
    replayTrace(registry, *start, *trace, last);
    kept = last.size();
    elements = 0;
    for (Path *p = last.empty() ? nullptr : last.front().get(); p != nullptr;
         p = p->previous.get()) {
      ++elements;
    }
  }
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(length));
  st.counters["elements"] = static_cast<double>(elements);
  st.counters["level_list"] = static_cast<double>(kept);
  st.counters["peak_KiB"] = bench::peakKiB();
}
BENCHMARK(BM_ReconstructPath)
    ->ArgNames({"length", "priorities", "ends"})
    ->Args({1000, 0, 1})
    ->Args({10000, 0, 1})
    ->Args({100000, 0, 1})
    ->Args({1000, 1, 1})
    ->Args({10000, 1, 1})
    ->Args({100000, 1, 1})
    ->Args({1000, 0, 8})
    ->Args({1000, 0, 32})
    ->Unit(benchmark::kMillisecond);

} // namespace
