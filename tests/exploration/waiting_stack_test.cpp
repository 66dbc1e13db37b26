/*
 * Checks the stack that holds unexplored items, first alone and then between the stages that fill
 * and empty it. An item joins a state pointer, a transition and an optional counted object. The
 * stack only borrows the state, so tests that stack one state several times recycle it once
 * themselves, whereas it shares ownership of the counted object until the item is popped or
 * cleared. The last two tests follow items from the transition stage into the stack, and from the
 * stack into the successor stage.
 */
#include "exploration/waiting_stack.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "exploration/canonize_zone_filter.h"
#include "exploration/property_keys.h"
#include "exploration/statistics.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "model/exceptions.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// A counted object that says when it goes.
struct Tracked : base::Object {
  explicit Tracked(int *gone) : gone_(gone) {}
  ~Tracked() override { ++*gone_; }
  int *gone_;
};

/// One process P with edges A->B and A->C.
struct StackKit {
  NetKit net;
  Edge *toB;
  Edge *toC;
  StackKit() {
    Process *p = net.process("P", {{"A", Plain}, {"B", Plain}, {"C", Plain}});
    // The order of these two edges matters: the transition stage emits A->B before A->C, so the
    // stack hands A->C back first.
    toB = net.edge(*p, 0, 1);
    toC = net.edge(*p, 0, 2);
  }
};

TEST(WaitingStack, GivesItemsBackNewestFirst) {
  StackKit kit;
  SymbolicState *s = kit.net.initial();
  WaitingStack stack;
  // Both items share one state and differ only in their transition, which is therefore what tells
  // them apart when they come back.
  Successor a{s, transitionOf({kit.toB}), {}};
  Successor b{s, transitionOf({kit.toC}), {}};
  EXPECT_TRUE(stack.put(&a));
  EXPECT_TRUE(stack.put(&b));
  EXPECT_EQ(stack.size(), 2u);
  Successor out;
  ASSERT_TRUE(stack.get(out));
  EXPECT_EQ(describe(out.transition), "P:A->C");
  EXPECT_EQ(out.state, s);
  ASSERT_TRUE(stack.get(out));
  EXPECT_EQ(describe(out.transition), "P:A->B");
  EXPECT_FALSE(stack.get(out));
  EXPECT_EQ(describe(out.transition), "P:A->B") << "an empty stack leaves the argument alone";
  EXPECT_EQ(out.state, s);
  s->recycle();
}

TEST(WaitingStack, EndMarkersAndNullItemsStoreNothing) {
  StackKit kit;
  SymbolicState *s = kit.net.initial();
  WaitingStack stack;
  // Two forms of an item without edges, one built from an empty list and one default-constructed.
  // Neither is stored, and put still answers true for them as it does for a null item.
  Successor end{s, transitionOf({}), {}};
  Successor none{s, Transition(), {}};
  EXPECT_TRUE(stack.put(&end));
  EXPECT_TRUE(stack.put(&none));
  EXPECT_TRUE(stack.put(nullptr));
  EXPECT_EQ(stack.size(), 0u);
  s->recycle();
}

TEST(WaitingStack, KeepsTheExtraObjectOfEachItem) {
  StackKit kit;
  SymbolicState *s = kit.net.initial();
  // Declared before the stack and the items, so it is destroyed after them; the Tracked
  // destructors write to it through a pointer.
  int gone = 0;
  WaitingStack stack;
  {
    Successor item{s, transitionOf({kit.toB}), base::ObjectRef<base::Object>(new Tracked(&gone))};
    stack.put(&item);
    Successor second{s, transitionOf({kit.toC}), base::ObjectRef<base::Object>(new Tracked(&gone))};
    stack.put(&second);
  }
  EXPECT_EQ(gone, 0) << "the stack holds both";
  Successor out;
  // The third tracked object. The pop below overwrites it, which brings gone to 1; dropping the
  // popped object makes 2, and clearing the one left in the stack makes 3.
  out.extra = new Tracked(&gone);
  ASSERT_TRUE(stack.get(out));
  EXPECT_EQ(gone, 1) << "the argument's earlier extra object is released";
  ASSERT_NE(out.extra, nullptr);
  out.extra = nullptr;
  EXPECT_EQ(gone, 2) << "the stack kept no second reference";
  stack.clear();
  EXPECT_EQ(gone, 3) << "clear releases the extra objects left";
  EXPECT_EQ(stack.size(), 0u);
  s->recycle();
}

TEST(WaitingStack, ManyItemsCrossBlocksAndClearKeepsOneBlock) {
  StackKit kit;
  SymbolicState *s = kit.net.initial();
  const Transition b = transitionOf({kit.toB});
  const Transition c = transitionOf({kit.toC});
  // Three full blocks and 7 items more need a fourth block, so the pops below have to cross block
  // borders.
  const std::size_t n = 3 * WaitingStack::kBlockItems + 7;
  WaitingStack stack;
  for (std::size_t k = 0; k < n; ++k) {
    // The transitions repeat as c, b, b. An item lost or repeated at a block border shifts this
    // pattern and shows within three pops.
    Successor item{s, k % 3 == 0 ? c : b, {}};
    stack.put(&item);
  }
  EXPECT_EQ(stack.size(), n);
  EXPECT_EQ(stack.blockCount(), 4u);
  Successor out;
  // The comparison sees k before the decrement, so the body runs from n - 1 down to kBlockItems.
  // One full block of items remains, which gives clear something to remove.
  for (std::size_t k = n; k-- > WaitingStack::kBlockItems;) {
    ASSERT_TRUE(stack.get(out));
    ASSERT_EQ(out.transition, k % 3 == 0 ? c : b) << k;
  }
  EXPECT_EQ(stack.blockCount(), 4u) << "blocks stay while the search runs";
  stack.clear();
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_EQ(stack.blockCount(), 1u);
  EXPECT_FALSE(stack.get(out));
  s->recycle();
}

TEST(WaitingStack, ReportsItsLoadToTheLastCollector) {
  StackKit kit;
  SymbolicState *s = kit.net.initial();
  base::ObjectRef<DefaultStatisticsCollector> first(new DefaultStatisticsCollector);
  base::ObjectRef<DefaultStatisticsCollector> second(new DefaultStatisticsCollector);
  {
    // The inner scope ends the stack's life before the collectors', so the check after it can see
    // the stack sign off from the second one.
    WaitingStack stack;
    stack.setProperty(verifier::STATISTICS, first.get());
    stack.setProperty(verifier::STATISTICS, first.get());
    EXPECT_EQ(first->size(), 1u) << "registered once";
    stack.setProperty(verifier::STATISTICS, second.get());
    EXPECT_EQ(first->size(), 0u);
    const StatisticsEntry *load = second->findStatistic("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->id, 2);
    EXPECT_EQ(load->group, "Waiting stack");
    EXPECT_EQ(load->unit, "states");
    Successor item{s, transitionOf({kit.toB}), {}};
    stack.put(&item);
    // The same item goes in twice and counts twice: the stack does not look for duplicates.
    stack.put(&item);
    EXPECT_EQ(load->provider->getStatistic(load->id), 2);
    try {
      stack.getStatistic(1);
      ADD_FAILURE() << "id 1 is not the stack's";
    } catch (const Bug &e) {
      EXPECT_STREQ(e.what(), "Unknown statistics ID");
    }
  }
  EXPECT_EQ(second->size(), 0u) << "the stack leaves its collector when it goes";
  s->recycle();
}

// The liveness search expands a state through the successor-to-state and transition stages
// into the stack: each enabled transition waits with the state itself, the end marker not at
// all.
TEST(WaitingStack, ExpansionChainStacksEveryTransitionWithItsSourceState) {
  StackKit kit;
  SuccessorToSymbolicStateFilter toState;
  TransitionFilter transitions;
  WaitingStack stack;
  toState.connect(&transitions);
  transitions.connect(&stack);
  transitions.setProperty(verifier::SYSTEM, kit.net.system.get());
  transitions.prepare();
  SymbolicState *s = kit.net.initial();
  Successor item{s, Transition(), {}};
  EXPECT_TRUE(toState.put(&item));
  // Two transitions and an end marker reach the stack, but only the transitions are kept.
  EXPECT_EQ(stack.size(), 2u);
  Successor out;
  std::vector<std::string> seen;
  while (stack.get(out)) {
    EXPECT_EQ(out.state, s);
    seen.push_back(describe(out.transition));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"P:A->C", "P:A->B"}));
  // The stack dropped the end marker without recycling its state, so the state is still held here.
  // It must outlive the stacked items, which point to it, and is released only once they have been
  // popped.
  s->recycle();
  EXPECT_EQ(kit.net.statesInUse(), 0);
}

// A priority or broadcast stage restricts a stacked transition by a predicate riding on the item.
// When the pair comes off the stack, the blocking successor stage must still apply it: the part
// of the zone that the predicate excludes stays out of the successor.
TEST(WaitingStack, ThePredicateOfAStackedItemStillRestrictsItsSuccessor) {
  NetKit net;
  const std::uint32_t x = net.clock("x");
  Process *p = net.process("P", {{"A", Plain}, {"B", Plain}});
  Edge *e = net.edge(*p, 0, 1);
  WaitingStack stack;
  BlockingSuccessorFilter successors;
  RecordingSink sink(true);
  successors.connect(&sink);

  struct Case {
    const char *name;
    ExpressionRef predicate;
    // When false, the predicate leaves no zone, put answers false and lowest is not read.
    bool accepted;
    std::int32_t lowest; ///< the successor's lower bound of x
  };
  // clockBound(0, x, -5) says 0 - x <= -5, which is x >= 5. Against a zone of [0,10] this leaves
  // [5,10], while x >= 20 leaves nothing.
  const Case cases[] = {
      {"x >= 5 keeps [5,10]", clockBound(0, x, -5), true, 5},
      {"x >= 20 excludes everything", clockBound(0, x, -20), false, 0},
      {"no predicate keeps [0,10]", ExpressionRef(), true, 0},
  };
  for (const Case &c : cases) {
    SymbolicState *s = net.initial();
    dbm::zone_t z(2);
    z.makeUnconstrained();
    // Bounds x - 0 by 10 inclusively. Index 0 is the reference clock, which is why the zone has
    // dimension 2 for a single clock.
    z.addConstraint(x, 0, dbm::makeRaw(10, true));
    s->getZone().assignZone(z);
    Successor in{s, transitionOf({e}), {}};
    in.extra = c.predicate;
    stack.put(&in);
    Successor out;
    ASSERT_TRUE(stack.get(out));
    sink.items.clear();
    EXPECT_EQ(successors.put(&out), c.accepted) << c.name;
    if (c.accepted) {
      ASSERT_EQ(sink.items.size(), 1u) << c.name;
      // The first matrix row holds bounds on 0 - x, so the lower bound of x is the negated entry:
      // -5 stands for x >= 5.
      EXPECT_EQ(-dbm::boundOf(sink.items[0].zone.head()->zone.matrix()[x]), c.lowest) << c.name;
    }
  }
  // Nothing here recycles a state, so the successor stage and its sink must have released all
  // three, including the one whose successor was refused.
  EXPECT_EQ(net.statesInUse(), 0);
}

} // namespace
