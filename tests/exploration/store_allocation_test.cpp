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
#include "test_seed.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;
using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace {

/// Two clocks, two integers, one meta variable, three processes of four locations.
SystemRef makeSystem() {
  SystemRef system(new System());
  system->addClock("t(0)", 0.0, false);
  system->addClock("x", 0.0, false);
  system->addClock("y", 0.0, false);
  system->addStateVariable("i", -1000, 1000, 0, false);
  system->addStateVariable("j", -1000, 1000, 0, false);
  system->addStateMeta("m", 0, 100, 0);
  system->reserveLocations(12);
  for (int p = 0; p < 3; ++p) {
    ProcessRef process(new Process(4, "P" + std::to_string(p)));
    system->addProcess(process, false);
    for (int l = 0; l < 4; ++l) {
      process->setLocation(l, system->getLocationTable().addLocation(process->getIndex(), l,
                                                                     "L" + std::to_string(l), false,
                                                                     false, false));
    }
    process->setInitialLocation(process->getLocation(0));
  }
  return system;
}

/// States over a few discrete parts with random zones x <= a, y <= b, x - y <= c.
std::vector<SymbolicState *> makeStates(System &system, std::mt19937 &random, int count) {
  std::vector<SymbolicState *> states;
  for (int k = 0; k < count; ++k) {
    SymbolicState *s = system.newSymbolicState();
    for (std::uint32_t p = 0; p < 3; ++p) {
      s->setLocation(p, system.getProcesses()[p]->getLocation(static_cast<int>(random() % 4)));
    }
    s->getVariables()[0] = static_cast<std::int32_t>(random() % 5);
    s->getVariables()[1] = 300;
    s->getMetaVariables()[0] = k % 100;
    dbm::zone_t z(3);
    z.makeUnconstrained();
    z.addConstraint(1, 0, dbm::makeRaw(static_cast<std::int32_t>(random() % 50), true));
    z.addConstraint(2, 0, dbm::makeRaw(static_cast<std::int32_t>(random() % 50), true));
    z.addConstraint(1, 2, dbm::makeRaw(static_cast<std::int32_t>(random() % 20), true));
    s->getZone().assignZone(z);
    states.push_back(s);
  }
  return states;
}

TEST(StoreAllocation, WarmInsertAndLookupUseOnlyTheStorePool) {
  const std::uint32_t seed = karvel::test::seed(0xa11c0111);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  SystemRef system = makeSystem();
  for (bool compact : {false, true}) {
    base::ObjectRef<CSS> css(new CSS(system.get(), compact));
    const std::uint32_t colour = css->newColor();
    // Stay below the first table doubling (8192 entries), which is a rare, counted growth.
    std::vector<SymbolicState *> warm = makeStates(*system, random, 4000);
    std::vector<SymbolicState *> measured = makeStates(*system, random, 1500);
    std::vector<SymbolicState *> probes = makeStates(*system, random, 1500);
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
