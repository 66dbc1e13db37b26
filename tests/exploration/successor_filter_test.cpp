/*
 * Drives the successor stages one item at a time: each test builds a small net, wraps an initial
 * state and a transition in an item, and puts it into a stage connected to a sink. The return
 * value tells whether the item got through, and the sink shows what arrived. A state has one owner
 * at a time: a stage that rejects an item or throws gives the state back to the pool, and
 * otherwise the sink takes it over. Most tests therefore end by checking that no state is still in
 * use.
 */
#include "exploration/successor_filter.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

TEST(SuccessorFilter, AFalseFirstGuardRecyclesAndNeverRunsTheSecond) {
  NetKit kit;
  Variable *zero = kit.integer("zero", 0, 10, 0);
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
  Process *q = kit.process("Q", {{"C", Plain}, {"D", Plain}});
  // Counts the runs of the second guard, so that a skipped guard can be told from one that ran and
  // failed.
  int dividedBy = 0;
  // The second guard divides by a variable that holds 0: running it is an error.
  ExpressionRef division = fn([zero, &dividedBy](PublicState *s) -> std::int32_t {
    ++dividedBy;
    if (zero->getValue(s) == 0) {
      throw std::domain_error("division by zero");
    }
    return 1;
  });
  Edge *first = kit.edge(*p, 0, 1, EdgeSpec().constraint(constant(0)));
  Edge *second = kit.edge(*q, 0, 1, EdgeSpec().constraint(division));
  SuccessorFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  Successor item{kit.initial(), transitionOf({first, second}), {}};
  EXPECT_FALSE(stage.put(&item));
  EXPECT_EQ(dividedBy, 0);
  EXPECT_TRUE(sink.items.empty());
  EXPECT_EQ(kit.statesInUse(), 0);

  // With a true first guard the error surfaces, and the state still goes back.
  Edge *open = kit.edge(*p, 0, 1);
  // A fresh state is needed because the first put already gave its state back. The open edge has
  // no guard, so evaluation reaches the division this time.
  Successor failing{kit.initial(), transitionOf({open, second}), {}};
  EXPECT_THROW(stage.put(&failing), std::domain_error);
  EXPECT_EQ(dividedBy, 1);
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(SuccessorFilter, MovesTheProcessesAndRunsTheUpdatesOnTheGuardedZone) {
  NetKit kit;
  const std::uint32_t x = kit.clock("x");
  Variable *i = kit.integer("i", 0, 10, 3);
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
  Process *q = kit.process("Q", {{"C", Plain}, {"D", Plain}});
  std::vector<std::string> order;
  // The bound reads 0 - x <= -2, that is x >= 2. The update doubles i, from 3 to 6.
  Edge *e1 = kit.edge(
      *p, 0, 1, EdgeSpec().constraint(clockBound(0, x, -2)).update(fn([i, &order](PublicState *s) {
        order.push_back("P");
        return i->setValue(s, i->getValue(s) * 2) ? 1 : 0;
      })));
  // Runs after the first edge's update, so i goes from 6 to 7 and stays within its range of 0 to
  // 10. In the opposite order it would be (3 + 1) * 2 = 8.
  Edge *e2 = kit.edge(*q, 0, 1, EdgeSpec().update(fn([i, x, &order](PublicState *s) {
    order.push_back("Q");
    s->resetClock(x, 0);
    return i->setValue(s, i->getValue(s) + 1) ? 1 : 0;
  })));
  SuccessorFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  SymbolicState *s = kit.initial();
  // Without the delay the zone would hold only x = 0, and the guard x >= 2 would leave it empty.
  s->getZone().future(); // x >= 0
  Successor item{s, transitionOf({e1, e2}), {}};
  ASSERT_TRUE(stage.put(&item));
  ASSERT_EQ(sink.items.size(), 1u);
  EXPECT_EQ(sink.items[0].locations, "B D");
  EXPECT_EQ(order, (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(kit.statesInUse(), 0);
  // A null item is not dereferenced; with this accepting sink the put reports true.
  EXPECT_TRUE(stage.put(nullptr));
}

TEST(SuccessorFilter, RetainFlagFollowsTheReductionMode) {
  struct Case {
    std::int32_t mode;
    bool committedTarget;
    bool loopEntryTarget;
    std::int32_t expected;
  };
  // Mode 0 retains even a committed target. Mode 1 drops the flag only for a committed target that
  // is no loop entry, mode 2 sets it for the loop entry, and mode 3 leaves it 0 even for one. Mode
  // 7 gives 0 for a plain target and 1 for a committed loop entry.
  const Case cases[] = {
      {0, true, false, 1}, {1, false, false, 1}, {1, false, true, 1}, {1, true, false, 0},
      {1, true, true, 1},  {2, false, false, 0}, {2, false, true, 1}, {3, false, true, 0},
      {3, true, true, 0},  {7, false, false, 0}, {7, true, true, 1},
  };
  for (const Case &c : cases) {
    NetKit kit;
    Process *p = kit.process("P", {{"A", Plain}, {"B", c.committedTarget ? Committed : Plain}});
    p->getLocation(1)->setLoopEntry(c.loopEntryTarget);
    Edge *e = kit.edge(*p, 0, 1);
    SuccessorFilter stage;
    RecordingSink sink(true);
    stage.connect(&sink);
    // The property is passed as a pointer, so the mode has to outlive its use by the stage; the
    // case table does.
    stage.setProperty(verifier::SPACEOPT, &c.mode);
    Successor item{kit.initial(), transitionOf({e}), {}};
    ASSERT_TRUE(stage.put(&item));
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_EQ(sink.items[0].retain, c.expected)
        << "mode " << c.mode << " committed " << c.committedTarget << " loop " << c.loopEntryTarget;
    EXPECT_EQ(kit.statesInUse(), 0);
  }
}

TEST(SuccessorFilter, RecordSourceSharesTheGuardRestrictedZoneOfTheLastSource) {
  NetKit kit;
  const std::uint32_t x = kit.clock("x");
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}, {"C", Plain}});
  Edge *toB = kit.edge(*p, 0, 1, EdgeSpec().constraint(clockBound(x, 0, 3)));  // x <= 3
  Edge *toC = kit.edge(*p, 0, 2, EdgeSpec().constraint(clockBound(0, x, -5))); // x >= 5
  SuccessorFilter stage;
  // Holds on to the states instead of recycling them, so that the zones can be compared after both
  // puts. The test has to recycle them itself.
  struct KeepSink : pipeline::Sink<Successor> {
    std::vector<SymbolicState *> kept;
    bool put(Successor *item) override {
      kept.push_back(item->state);
      return true;
    }
  } sink;
  stage.connect(&sink);
  SymbolicState *recorded = kit.initial();
  stage.setProperty(verifier::RECORD_SOURCE, recorded);
  // Both puts write to the same recorded state, so the second, through the edge to C, replaces
  // what the first one left.
  for (Edge *e : {toB, toC}) {
    SymbolicState *s = kit.initial();
    s->getZone().future();
    Successor item{s, transitionOf({e}), {}};
    ASSERT_TRUE(stage.put(&item));
  }
  ASSERT_EQ(sink.kept.size(), 2u);
  SymbolicState *second = sink.kept[1];
  EXPECT_EQ(locationsOf(*recorded), "A");
  // Sharing is possible because this edge has no update: the successor's zone is still the source
  // zone cut by the guard. The locations differ, since the record keeps the source's A.
  EXPECT_TRUE(recorded->getZone().sharesRecordWith(second->getZone()));
  dbm::fed_t expected = second->getZone();
  EXPECT_EQ(recorded->getZone().relationTo(expected), dbm::Equal);
  EXPECT_FALSE(recorded->getZone().containsOrigin()); // x >= 5 was applied
  // Detaches the record before it is recycled, so the stage keeps no pointer to a state that is
  // back in the pool.
  stage.setProperty(verifier::RECORD_SOURCE, nullptr);
  for (SymbolicState *s : sink.kept) {
    s->recycle();
  }
  recorded->recycle();
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(BlockingSuccessorFilter, AnEmptyExtraRejectsBeforeAnyGuard) {
  NetKit kit;
  const std::uint32_t x = kit.clock("x");
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
  int guards = 0;
  Edge *e = kit.edge(*p, 0, 1, EdgeSpec().constraint(counting(guards, 1)));
  BlockingSuccessorFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  struct Case {
    const char *name;
    ExpressionRef extra;
    bool expected;
    int guardRuns;
  };
  // The initial zone has x = 0, so an extra of x >= 1 empties it and the guard count stays 0,
  // while x <= 4 holds and the guard runs once.
  const Case cases[] = {
      {"empty extra: rejected before the guard", clockBound(0, x, -1), false, 0}, // x >= 1
      {"no extra: the plain stage", ExpressionRef(), true, 1},
      {"satisfiable extra: guards follow", clockBound(x, 0, 4), true, 1},
  };
  for (const Case &c : cases) {
    guards = 0;
    Successor item{kit.initial(), transitionOf({e}), {}};
    item.extra = c.extra;
    EXPECT_EQ(stage.put(&item), c.expected) << c.name;
    EXPECT_EQ(guards, c.guardRuns) << c.name;
    EXPECT_EQ(kit.statesInUse(), 0) << c.name;
  }
  EXPECT_TRUE(stage.put(nullptr));
}

TEST(FilterSuccessorByTransition, LetsOnlyTheGivenTransitionThrough) {
  NetKit kit;
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}, {"C", Plain}});
  Edge *toB = kit.edge(*p, 0, 1);
  Edge *toC = kit.edge(*p, 0, 2);
  FilterSuccessorByTransition stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  // The wanted item below gets a transition built by a separate call, so the match depends on the
  // edges and not on one shared object.
  stage.setTransition(transitionOf({toC}));
  Successor other{kit.initial(), transitionOf({toB}), {}};
  EXPECT_FALSE(stage.put(&other));
  Successor wanted{kit.initial(), transitionOf({toC}), {}};
  EXPECT_TRUE(stage.put(&wanted));
  // Unlike the two stages above, this one answers a null item with false, even though its sink
  // accepts.
  EXPECT_FALSE(stage.put(nullptr));
  EXPECT_EQ(sink.transitions(), std::vector<std::string>{"P:A->C"});
  EXPECT_EQ(kit.statesInUse(), 0);
}

} // namespace
