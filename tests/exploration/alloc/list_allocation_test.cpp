// The convex-hull, bit-state and sweep-line lists sit on the hot path of every search: once warm,
// storing a state, handing it out and releasing it must take memory only from the store's pool,
// never from the heap per state, also under a cost bound, where each waiting state is measured
// before it is handed out. A sweep-line list allocates for each layer it makes, never per state.
// This binary replaces the global allocation functions to count every heap allocation made while
// they run.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "../store_model.h"
#include "exploration/bit_state_passed_waiting_list.h"
#include "exploration/ch_passed_waiting_list.h"
#include "exploration/sweep_line_passed_waiting_list.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "test_seed.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;

namespace {

/// The store tests' model of two clocks, two integers, one meta variable and three processes of
/// four locations; the first integer is the progress measure (guarded by the second, never 0).
SystemRef makeSystem() {
  exploration_test::StoreModel model(2, 2, 1, 3, 4);
  System &system = *model.system;
  system.getProgressMeasures().emplace_back(ExpressionRef(system.findVariable("i1")),
                                            ExpressionRef(system.findVariable("i0")));
  return model.system;
}

/// States over a few discrete parts (i0 from 0 to 4) with random zones.
std::vector<SymbolicState *> makeStates(System &system, std::mt19937 &random, int count) {
  std::vector<SymbolicState *> states;
  for (int k = 0; k < count; ++k) {
    SymbolicState *s = exploration_test::randomState(system, random);
    s->getVariables()[0] = static_cast<std::int32_t>(random() % 5);
    s->getVariables()[1] = 300;
    s->getMetaVariables()[0] = k % 100;
    s->setLoopMark(static_cast<std::int32_t>(random() % 2));
    states.push_back(s);
  }
  return states;
}

struct Drop : pipeline::Sink<Successor> {
  bool put(Successor *item) override {
    item->state->recycle();
    return true;
  }
};

/// One search: puts every state (each from a pooled clone, so the originals can be used again),
/// then, under `bound` when it is not null, takes every waiting state out and releases it as the
/// search does. The caller clears the list first, as a search prepares it.
void search(PassedWaitingList &list, System &system, const std::vector<SymbolicState *> &states,
            const std::int32_t *bound) {
  Successor item;
  for (SymbolicState *s : states) {
    item.state = s->clone();
    list.put(&item);
  }
  if (bound != nullptr) {
    list.setProperty(verifier::MINCOST, bound);
  }
  SymbolicState *scratch = system.newSymbolicState();
  SymbolicStateReference *reference = nullptr;
  while (list.get(reference)) {
    reference->getState(scratch);
    reference->release(scratch->getLoopMark() == 0);
  }
  scratch->recycle();
}

struct Kind {
  const char *name;
  std::function<std::unique_ptr<PassedWaitingList>()> make;
};

TEST(ListAllocation, WarmListsStoreAndHandOutWithoutTheHeap) {
  const std::uint32_t seed = karvel::test::seed(0xa11c0140);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const Kind kinds[] = {
      {"convex hull", [] { return std::make_unique<CHPassedWaitingList>(); }},
      {"bit-state", [] { return std::make_unique<CSSBitStateHashingPassedWaitingList>(); }},
      {"sweep line", [] { return std::make_unique<CSSSweepLinePassedWaitingList>(); }},
      {"convex-hull sweep line", [] { return std::make_unique<CHSweepLinePassedWaitingList>(); }},
  };
  std::mt19937 random(seed);
  SystemRef system = makeSystem();
  const CostFunction priority{[](const SymbolicState *s) { return s->getVariables()[0]; }};
  // Under a bound each waiting state is measured before it is handed out, and those of i >= 2
  // are passed over.
  const CostFunction cost{priority.function, 1};
  const std::int32_t bound = 3;
  for (const Kind &kind : kinds) {
    for (int variant = 0; variant < 6; ++variant) {
      const int order = variant % 3;
      const std::int32_t *bounded = variant >= 3 ? &bound : nullptr;
      base::ObjectRef<CSS> css(new CSS(system.get(), false));
      std::unique_ptr<PassedWaitingList> list = kind.make();
      Drop drop;
      const int hashBits = 16;
      list->setProperty(verifier::STATE_ORDER, &order);
      list->setProperty(verifier::SYSTEM, system.get());
      list->setProperty(verifier::COLOR_STATE_SET, css.get());
      list->setProperty(verifier::PRIORITYFUNCTION, &priority);
      list->setProperty(verifier::PASSEDSIZE, &hashBits);
      list->setProperty(verifier::PRUNING, &cost);
      list->connect(&drop);
      list->prepare();
      // Stay below the store's first table doubling (8192 entries), a rare, counted growth.
      std::vector<SymbolicState *> warm = makeStates(*system, random, 3000);
      std::vector<SymbolicState *> measured = makeStates(*system, random, 3000);
      for (int round = 0; round < 2; ++round) {
        list->clear();
        search(*list, *system, warm, bounded);
      }
      list->clear();
      auto *sweep = dynamic_cast<CSSSweepLinePassedWaitingList *>(list.get());
      const std::uint64_t deletedBefore = sweep != nullptr ? sweep->deletedLayers() : 0;
      const long allocations =
          allocationsDuring([&] { search(*list, *system, measured, bounded); });
      // A layer costs its own allocations: the layer, its progress value, its colour sets, its
      // order and the doublings of the order's buffers as they fill (about ten for the 600
      // states of a layer here). The measured search makes one layer per value of i.
      const std::uint64_t layers =
          sweep != nullptr ? sweep->deletedLayers() - deletedBefore + sweep->layers().size() - 1
                           : 0;
      EXPECT_EQ(layers, sweep != nullptr ? 5u : 0u) << kind.name;
      // The zone storage's decode cache fills each slot the first time it is used, which a
      // warm-up cannot be sure to have done for every slot.
      EXPECT_LE(allocations, 8 + 16 * static_cast<long>(layers))
          << kind.name << ", order " << order << (bounded != nullptr ? ", bounded" : "") << ": "
          << allocations << " for 3000 states";
      list.reset();
      for (auto *states : {&warm, &measured}) {
        for (SymbolicState *s : *states) {
          s->recycle();
        }
      }
    }
  }
}

} // namespace
