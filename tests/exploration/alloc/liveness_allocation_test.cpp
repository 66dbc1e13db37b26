// The liveness search filters every successor through its passed list, records every finished
// state in it, and stacks and unstacks every enabled transition: once warm, none of this may
// take memory from the heap per state, beyond the store's own pool and the stack's blocks. This
// binary replaces the global allocation functions to count every heap allocation made meanwhile.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../stage_kit.h"
#include "../store_model.h"
#include "dbm/bound.h"
#include "exploration/csp_transition_filter.h"
#include "exploration/css.h"
#include "exploration/passed_list.h"
#include "exploration/property_keys.h"
#include "exploration/waiting_stack.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "test_seed.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;

namespace {

using namespace exploration_test;

/// Takes over every state it receives and gives it back to the pool.
struct RecyclingSink : pipeline::Sink<Successor> {
  bool put(Successor *item) override {
    if (item != nullptr) {
      item->state->recycle();
    }
    return true;
  }
};

TEST(LivenessAllocation, WarmPassedListsFilterAndRecordWithoutTheHeap) {
  const std::uint32_t seed = karvel::test::seed(0x11fe0001);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  SystemRef system = makeStoreSystem();
  struct Case {
    const char *name;
    std::function<std::unique_ptr<PassedList>()> make;
    bool compact;
    long allowed; ///< first fills of the zone storage's decode cache slots
  };
  const Case cases[] = {
      {"store, DBM", [] { return std::make_unique<CSSPassedList>(); }, false, 8},
      {"store, compact", [] { return std::make_unique<CSSPassedList>(); }, true, 8},
      {"convex hull", [] { return std::make_unique<CHPassedList>(); }, false, 8},
      {"bit-state", [] { return std::make_unique<BitStatePassedList>(); }, false, 0},
  };
  for (const Case &c : cases) {
    base::ObjectRef<CSS> store(new CSS(system.get(), c.compact));
    std::unique_ptr<PassedList> list = c.make();
    RecyclingSink sink;
    list->connect(&sink);
    list->setProperty(verifier::COLOR_STATE_SET, store.get());
    const std::int32_t bits = 20;
    list->setProperty(verifier::PASSEDSIZE, &bits);
    list->prepare();
    // Stay below the store table's first doubling (8192 entries), a rare, counted growth.
    std::vector<SymbolicState *> warm = makeStoreStates(*system, random, 4000);
    std::vector<SymbolicState *> measured = makeStoreStates(*system, random, 1500);
    // As the search does: each successor is filtered (the list takes over a copy), each finished
    // state recorded.
    auto run = [&](const std::vector<SymbolicState *> &states) {
      for (SymbolicState *s : states) {
        Successor item{s->clone(), Transition(), {}};
        list->put(&item);
        list->add(s);
      }
    };
    run(warm);
    EXPECT_LE(allocationsDuring([&] { run(measured); }), c.allowed) << c.name;
    EXPECT_EQ(allocationsDuring([&] { run(measured); }), 0) << c.name << ": all passed";
    list.reset();
    EXPECT_EQ(store->size(), 0u) << c.name;
    for (auto *states : {&warm, &measured}) {
      for (SymbolicState *s : *states) {
        s->recycle();
      }
    }
  }
  EXPECT_EQ(system->statesHandedOut(), system->statesReturned());
}

TEST(LivenessAllocation, AWarmWaitingStackPushesAndPopsWithoutTheHeap) {
  NetKit kit;
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
  Edge *edges[] = {kit.edge(*p, 0, 1), nullptr};
  const Transition transition = Transition::intern(edges);
  SymbolicState *s = kit.initial();
  const ExpressionRef predicate = constant(1);
  WaitingStack stack;
  const std::size_t deep = 3 * WaitingStack::kBlockItems + 5;
  // Up and down across block boundaries, as a depth-first search does.
  auto cycle = [&] {
    Successor item{s, transition, predicate};
    Successor out;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < deep; ++k) {
        stack.put(&item);
      }
      for (std::size_t k = 0; k < WaitingStack::kBlockItems; ++k) {
        stack.get(out);
        stack.put(&item);
        stack.get(out);
      }
      while (stack.get(out)) {
      }
    }
  };
  cycle();
  EXPECT_EQ(allocationsDuring(cycle), 0);
  stack.clear();
  EXPECT_EQ(allocationsDuring([&] {
              Successor item{s, transition, predicate};
              for (std::size_t k = 0; k < WaitingStack::kBlockItems; ++k) {
                stack.put(&item);
              }
              stack.clear();
            }),
            0)
      << "the block that clear keeps serves the next search";
  s->recycle();
}

TEST(LivenessAllocation, AWarmCspStageListsTransitionsWithoutTheHeap) {
  NetKit kit;
  const std::int32_t c = kit.channel("c");
  const std::int32_t d = kit.channel("d");
  for (int k = 0; k < 4; ++k) {
    Process *p = kit.process("P" + std::to_string(k), {{"A", Plain}, {"B", Plain}, {"C", Plain}});
    p->markChannelInSet3(k < 3 ? c : d);
    if (k % 2 == 0) {
      p->markChannelInSet3(d);
    }
    kit.edge(*p, 0, 1, EdgeSpec().sync(c));
    kit.edge(*p, 0, 2, EdgeSpec().sync(c));
    kit.edge(*p, 1, 2, EdgeSpec().sync(d));
    kit.edge(*p, 2, 0);
  }
  CSPTransitionFilter stage;
  struct EndRecycler : pipeline::Sink<Successor> {
    std::uint64_t items = 0;
    bool put(Successor *item) override {
      ++items;
      if (item->transition.edges()[0] == nullptr) {
        item->state->recycle();
      }
      return true;
    }
  } ends;
  stage.connect(&ends);
  stage.setProperty(verifier::SYSTEM, kit.system.get());
  stage.prepare();
  std::vector<std::int32_t> locs(4);
  auto run = [&] {
    for (int mask = 0; mask < 81; ++mask) {
      for (int m = mask, k = 0; k < 4; ++k, m /= 3) {
        locs[static_cast<std::size_t>(k)] = m % 3;
      }
      stage.put(kit.at(locs));
    }
  };
  run(); // interns every transition the states can take
  const std::uint64_t warm = ends.items;
  EXPECT_EQ(allocationsDuring(run), 0);
  EXPECT_EQ(ends.items, 2 * warm);
  EXPECT_EQ(kit.statesInUse(), 0);
}

} // namespace
