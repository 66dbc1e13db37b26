// The priority stage's time per source state for 1 to 64 pending transitions, with and without
// clocks, and the heap allocations it still makes per state. The network is built by hand: one
// process per transition, an internal edge each, process priorities in levels of two, so that a
// total order sorts the transitions and every level below the first has to be blocked. With
// clocks, the edge of process k is guarded by x > k over a source zone x <= 2n, so that no level
// is enabled everywhere and every level is emitted with a predicate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../tests/counting_allocator.h"
#include "../tests/exploration/stage_kit.h"
#include "exploration/priority_filter.h"
#include "exploration/property_keys.h"

namespace {

using namespace exploration_test;

/// Gives back every state it receives.
struct Drain : pipeline::Sink<Successor> {
  std::uint64_t items = 0;
  bool put(Successor *item) override {
    if (item != nullptr) {
      ++items;
      item->state->recycle();
    }
    return true;
  }
};

void BM_PriorityStage(benchmark::State &st) {
  const bool clocks = st.range(0) != 0;
  const auto n = static_cast<std::int32_t>(st.range(1));
  NetKit kit;
  const std::uint32_t x = clocks ? kit.clock("x") : 0;
  std::vector<Transition> transitions;
  for (std::int32_t k = 0; k < n; ++k) {
    Process *p = kit.process("P" + std::to_string(k), {{"A", Plain}, {"B", Plain}});
    p->setPriority(k / 2);
    EdgeSpec spec;
    if (clocks) {
      spec.constraint(clockBound(0, x, -k, true));
    }
    Edge *e = kit.edge(*p, 0, 1, spec);
    Edge *edges[] = {e, nullptr};
    transitions.push_back(Transition::intern(edges));
  }
  kit.system->resizeChannelPriorities(0);
  std::string error;
  kit.system->computeChannelPriorities(error);
  kit.system->setPriorities(true);

  PriorityFilter priority;
  Drain drain;
  priority.setProperty(verifier::SYSTEM, kit.system.get());
  priority.connect(&drain);
  SymbolicState *source = kit.initial();
  if (clocks) {
    const dbm::diffconstraint_t bound{x, 0, dbm::makeRaw(2 * n, true)};
    source->getZone().makeUnconstrained();
    source->getZone().addConstraints(&bound, 1);
  }
  Edge *none[] = {nullptr};
  const Transition end = Transition::intern(none);
  const auto resolveOne = [&] {
    for (const Transition t : transitions) {
      Successor item{source, t, {}};
      priority.put(&item);
    }
    Successor marker{source->clone(), end, {}};
    priority.put(&marker);
  };
  resolveOne(); // builds the cached conditions and grows the buffers
  drain.items = 0;
  karvel::test::gAllocations = 0;
  karvel::test::gCounting = true;
  for (auto _ : st) {
    resolveOne();
  }
  karvel::test::gCounting = false;
  const auto states = static_cast<double>(st.iterations());
  st.counters["states"] = benchmark::Counter(states, benchmark::Counter::kIsRate);
  st.counters["emitted/state"] = static_cast<double>(drain.items) / states;
  st.counters["allocs/state"] = static_cast<double>(karvel::test::gAllocations) / states;
  source->recycle();
}
BENCHMARK(BM_PriorityStage)
    ->ArgNames({"clocks", "pending"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8, 16, 32, 64}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
