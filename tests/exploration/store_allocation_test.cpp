// The state store and the search orders sit on the hot path of every search: once warm, storing
// a state, looking one up and queueing its record must take memory only from the store's own
// pool, never from the heap per entry. This binary replaces the global allocation functions to
// count every heap allocation made while they run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "exploration/css.h"
#include "exploration/state_order.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "store_model.h"
#include "test_seed.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;
using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace {

using namespace exploration_test;

TEST(StoreAllocation, WarmInsertAndLookupUseOnlyTheStorePool) {
  const std::uint32_t seed = karvel::test::seed(0xa11c0111);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  SystemRef system = makeStoreSystem();
  for (bool compact : {false, true}) {
    base::ObjectRef<CSS> css(new CSS(system.get(), compact));
    const std::uint32_t colour = css->newColor();
    // Stay below the first table doubling (8192 entries), which is a rare, counted growth.
    std::vector<SymbolicState *> warm = makeStoreStates(*system, random, 4000);
    std::vector<SymbolicState *> measured = makeStoreStates(*system, random, 1500);
    std::vector<SymbolicState *> probes = makeStoreStates(*system, random, 1500);
    auto insertAll = [&](const std::vector<SymbolicState *> &states) {
      for (SymbolicState *s : states) {
        const CSS::StateKey key = css->makeKey(s);
        CSS::Node *node = css->allocateNode(sizeof(CSS::Node) + 2 * sizeof(std::int32_t));
        css->insert(key, s->getZone().head()->zone, colour, node);
        node->colorWord &= ~CSS::kQueuedBit;
      }
    };
    const CSS::ColorSet colours{colour}; // a list keeps its sets as members
    auto lookUpAll = [&](std::vector<SymbolicState *> &states) {
      for (SymbolicState *s : states) {
        const CSS::StateKey key = css->makeKey(s);
        css->find(key, CSS::ColorSet::none());
        css->checkCovered(key, &s->getZone(), CSS::ColorSet::none(), colours);
      }
    };
    insertAll(warm);
    lookUpAll(warm);
    // The zone storage's decode cache gives each of its slots a matrix the first time the slot
    // is used, which a warm-up cannot be sure to have done for every slot; apart from those
    // first fills, nothing may touch the heap however many states go in or are looked up.
    const long inserting = allocationsDuring([&] { insertAll(measured); });
    const long looking = allocationsDuring([&] { lookUpAll(probes); });
    EXPECT_LE(inserting + looking, 8) << compact;
    EXPECT_EQ(css->size(), 5500u);
    for (auto *list : {&warm, &measured, &probes}) {
      for (SymbolicState *s : *list) {
        s->recycle();
      }
    }
  }
}

TEST(StoreAllocation, WarmOrdersQueueWithoutTheHeap) {
  static std::int32_t priority = 0;
  const CostFunction function{[](const SymbolicState *) { return priority; }};
  QueueOrder<void *> queue;
  StackOrder<void *> stack;
  PriorityOrder<void *> best;
  best.setProperty(verifier::PRIORITYFUNCTION, &function);
  std::vector<StateOrder<void *> *> orders{&queue, &stack, &best};
  auto cycle = [&] {
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 500; ++i) {
        priority = (i * 7) % 13 - 6;
        for (StateOrder<void *> *order : orders) {
          order->push(nullptr, &priority);
        }
      }
      void *element = nullptr;
      for (StateOrder<void *> *order : orders) {
        while (order->pop(element)) {
        }
      }
    }
  };
  cycle();
  EXPECT_EQ(allocationsDuring(cycle), 0);
}

} // namespace
