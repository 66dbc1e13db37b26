/*
 * Checks a list that is both the set of states already seen and the queue of states still to
 * explore. put compares a successor with the stored zones of the same discrete part, then stores,
 * queues and passes on the zones that are new. get hands out a reference to a waiting entry,
 * getState unpacks it into a pooled state, and release keeps the entry as passed or removes it.
 * totalSize counts passed and waiting entries together and size the waiting ones alone. A list
 * needs a known order and a store before its first put.
 */
#include "exploration/passed_waiting_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "list_kit.h"
#include "model/exceptions.h"
#include "store_model.h"

namespace {

using exploration_test::box;
using exploration_test::Collector;
using exploration_test::listFromRegistry;
using exploration_test::StoreModel;

/// The zone lower <= x <= upper of one clock.
dbm::zone_t between(int lower, int upper) {
  dbm::zone_t z = box(2, {upper});
  // The lower bound goes in negated, as a bound on 0 - x: between(7, 9) adds 0 - x <= -7 to the
  // box x <= 9.
  z.addConstraint(0, 1, dbm::makeRaw(-lower, true));
  return z;
}

// A cost function receives nothing but the state, so a test chooses the cost through this global,
// which must be set before put.
std::int32_t gCost = 0;
std::int32_t fixedCost(const SymbolicState *) { return gCost; }
std::int32_t firstInteger(const SymbolicState *s) { return s->getVariables()[0]; }
// The priority order serves the smallest value first, so negating turns it round: 2, 7 and 4
// become -2, -7 and -4, and 7 comes out first.
std::int32_t minusFirstInteger(const SymbolicState *s) { return -s->getVariables()[0]; }

/// A list of the given order over a store of a system of one clock, two integers, one meta
/// variable and one process of two locations.
struct ListRig {
  StoreModel model{1, 2, 1, 1, 2};
  base::ObjectRef<CSS> css;
  std::unique_ptr<CSSPassedWaitingList> list;
  Collector passedOn;

  explicit ListRig(int order = 0, bool compact = false) : list(new CSSPassedWaitingList()) {
    css = new CSS(model.system.get(), compact);
    // Setting an order or a store empties the list, so both are set here, before a test puts its
    // first state.
    list->setProperty(verifier::STATE_ORDER, &order);
    list->setProperty(verifier::COLOR_STATE_SET, css.get());
    list->setProperty(verifier::SYSTEM, model.system.get());
    list->connect(&passedOn);
    list->prepare();
  }
  // The list has to go first: by member order the collector it is connected to would be destroyed
  // before it.
  ~ListRig() { list.reset(); }

  /// A state at location `location` with integers (i0, i1), meta m and the zones given.
  SymbolicState *state(int location, std::vector<int> ints, std::vector<dbm::zone_t> zones,
                       int meta = 0) {
    return model.state({location}, ints, {meta}, zones);
  }
  bool put(SymbolicState *s) {
    // From this call on the state belongs to the list, also when the answer is false, so callers
    // do not recycle it.
    Successor item;
    item.state = s;
    return list->put(&item);
  }
  bool put(int location, std::vector<int> ints, std::vector<dbm::zone_t> zones, int meta = 0) {
    return put(state(location, std::move(ints), std::move(zones), meta));
  }
  /// The next waiting state, unpacked into a pooled state (null when none), released with
  /// `discard`.
  SymbolicState *take(bool discard = false) {
    // The reference is asked for before a pooled state is taken, so an empty queue leaves the
    // pool's balance alone. A state that is returned has to be recycled by the caller.
    SymbolicStateReference *reference = nullptr;
    if (!list->get(reference)) {
      return nullptr;
    }
    SymbolicState *s = model.system->newSymbolicState();
    // Unpacking must come before release: afterwards a discarded entry is gone and a passed one
    // has lost its meta values.
    reference->getState(s);
    reference->release(discard);
    return s;
  }
  std::int64_t statesInUse() const {
    // Both counters are made signed before subtracting, so a state returned twice would show as a
    // negative number and not wrap to a huge one.
    return static_cast<std::int64_t>(model.system->statesHandedOut()) -
           static_cast<std::int64_t>(model.system->statesReturned());
  }
};

TEST(PassedWaitingList, ASuccessorIsStoredUnlessAStoredZoneCoversIt) {
  struct Case {
    const char *name;
    int location;
    std::vector<int> ints;
    int meta;
    dbm::zone_t zone;
    bool accepted;
    std::int32_t stored; // after the put, with x <= 10 at location 0 stored first
  };
  // Against the stored x <= 10, the zone x <= 5 lies inside and adds nothing, x <= 20 takes the
  // stored one's place so the count stays 1, and [5,20] overlaps without either including the
  // other, so both are kept.
  const Case cases[] = {
      {"equal zone", 0, {0, 0}, 0, box(2, {10}), false, 1},
      {"smaller zone", 0, {0, 0}, 0, box(2, {5}), false, 1},
      {"larger zone replaces the stored one", 0, {0, 0}, 0, box(2, {20}), true, 1},
      {"overlapping zone", 0, {0, 0}, 0, between(5, 20), true, 2},
      {"other location", 1, {0, 0}, 0, box(2, {5}), true, 2},
      {"other integer", 0, {0, 1}, 0, box(2, {5}), true, 2},
      {"other meta value only", 0, {0, 0}, 7, box(2, {5}), false, 1},
  };
  for (bool compact : {false, true}) {
    for (const Case &c : cases) {
      ListRig rig(0, compact);
      ASSERT_TRUE(rig.put(0, {0, 0}, {box(2, {10})}));
      EXPECT_EQ(rig.put(c.location, c.ints, {c.zone}, c.meta), c.accepted) << c.name;
      EXPECT_EQ(rig.list->totalSize(), c.stored) << c.name;
      // Nothing has been taken yet, so all stored entries are waiting and the two counts agree.
      EXPECT_EQ(rig.list->size(), static_cast<unsigned>(c.stored)) << c.name;
      // The sink has already seen one item, from the put that set up the case.
      EXPECT_EQ(rig.passedOn.zones.size(), c.accepted ? 2u : 1u) << c.name;
      EXPECT_EQ(rig.statesInUse(), 0) << c.name << ": the refused state went back to the pool";
    }
  }
}

TEST(PassedWaitingList, AReplacedWaitingEntryIsSkippedAndFreedByGet) {
  ListRig rig;
  ASSERT_TRUE(rig.put(0, {0, 0}, {box(2, {5})}));
  ASSERT_TRUE(rig.put(0, {0, 0}, {box(2, {10})}));
  // The replaced entry leaves the count at once, although its record is still in the queue.
  EXPECT_EQ(rig.list->totalSize(), 1);
  // Measured before the take, because the record of x <= 5 is freed when get reaches it in the
  // queue and not when it is replaced.
  const std::uint64_t freeBefore = rig.css->allocator().freeListedBytes();

  SymbolicState *s = rig.take();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->getZone().members().front().equals(box(2, {10})));
  EXPECT_GT(rig.css->allocator().freeListedBytes(), freeBefore) << "the skipped record is freed";
  s->recycle();
  EXPECT_EQ(rig.take(), nullptr);
  EXPECT_EQ(rig.list->totalSize(), 1);
  EXPECT_EQ(rig.list->size(), 0u);
}

TEST(PassedWaitingList, OnlyTheNewZoneOfASuccessorGoesOn) {
  ListRig rig;
  ASSERT_TRUE(rig.put(0, {0, 0}, {box(2, {5})}));
  // x <= 3 lies inside the stored x <= 5 and is dropped, while [7,9] is new. The list then holds x
  // <= 5 and [7,9].
  ASSERT_TRUE(rig.put(0, {0, 0}, {box(2, {3}), between(7, 9)}));
  ASSERT_EQ(rig.passedOn.zones.size(), 2u);
  ASSERT_EQ(rig.passedOn.zones[1].size(), 1u);
  EXPECT_TRUE(rig.passedOn.zones[1][0].equals(between(7, 9)));
  EXPECT_EQ(rig.list->totalSize(), 2);

  // Both zones new: one record each, queued in the federation's order.
  ListRig two;
  ASSERT_TRUE(two.put(0, {0, 0}, {between(0, 2), between(7, 9)}));
  EXPECT_EQ(two.list->size(), 2u);
  // The rig's default order is first in, first out, so the order of the takes shows the order of
  // queueing.
  for (const dbm::zone_t &expected : {between(0, 2), between(7, 9)}) {
    SymbolicState *s = two.take();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getZone().members().front().equals(expected));
    s->recycle();
  }
  EXPECT_EQ(two.statesInUse(), 0);
}

TEST(PassedWaitingList, AStateWhoseCostReachesTheBoundIsRefused) {
  struct Case {
    std::int32_t bound; // -1: no bound was ever sent
    std::int32_t cost;
    bool accepted;
  };
  // With a bound of 10, costs 10 and 11 are refused and 9 gets in, so a cost equal to the bound is
  // already too much. With the bound 0x3fffffff even a greater cost is accepted, just as when no
  // bound was sent.
  const Case cases[] = {
      {10, 10, false},        {10, 9, true}, {10, 11, false}, {0x3fffffff, 0x7fffffff, true},
      {-1, 0x7fffffff, true},
  };
  const CostFunction cost{fixedCost};
  for (const Case &c : cases) {
    ListRig rig;
    rig.list->setProperty(verifier::PRUNING, &cost);
    if (c.bound >= 0) {
      rig.list->setProperty(verifier::MINCOST, &c.bound);
    }
    // The cost must be in place before put, which asks for it in order to accept or refuse the
    // state.
    gCost = c.cost;
    EXPECT_EQ(rig.put(0, {0, 0}, {box(2, {5})}), c.accepted) << c.bound << " " << c.cost;
    // The balance is zero for accepted states too: the store keeps its own record, so no pooled
    // state stays behind.
    EXPECT_EQ(rig.statesInUse(), 0);
  }
}

TEST(PassedWaitingList, TheThousandAndFirstGetAfterANewBoundPrunesTheStore) {
  ListRig rig;
  const CostFunction cost{firstInteger};
  rig.list->setProperty(verifier::PRUNING, &cost);
  // 3,131 retained states: i0 from 100 down to 0, i1 from 0 to 30; breadth-first, i1 varying
  // fastest. The 31 of i0 = 100 are explored before the bound comes.
  for (int i = 100; i >= 0; --i) {
    for (int j = 0; j <= 30; ++j) {
      SymbolicState *s = rig.state(0, {i, j}, {box(2, {5})});
      s->setLoopMark(1);
      ASSERT_TRUE(rig.put(s));
    }
  }
  // These are the first 31 states queued, all of cost 100. They are released as passed, so the
  // later pruning has passed entries to remove as well as waiting ones.
  for (int k = 0; k < 31; ++k) {
    rig.take()->recycle();
  }
  const std::int32_t bound = 50;
  // The bound comes after all puts. Sent earlier, it would have refused the 51 * 31 = 1581 states
  // whose i0 is 50 or more.
  rig.list->setProperty(verifier::MINCOST, &bound);
  // The first get passes over the waiting states of cost 50 or more (they stay, as passed);
  // then states below the bound come out.
  for (int k = 0; k < 1000; ++k) {
    // The first take skips 50 * 31 = 1550 waiting states, with i0 from 99 down to 50. Another 1550
    // cost less than the bound, enough for the 1001 takes made here and below.
    SymbolicState *s = rig.take();
    ASSERT_NE(s, nullptr);
    EXPECT_LT(s->getVariables()[0], bound);
    s->recycle();
  }
  EXPECT_EQ(rig.list->totalSize(), 3131) << "no pruning before the 1001st get";
  // The pass removes every entry of cost 50 or more, passed or waiting.
  SymbolicState *s = rig.take();
  // This is the 1001st get since the bound was sent. The 31 gets made before it do not count, or
  // the pass would have come earlier.
  ASSERT_NE(s, nullptr);
  s->recycle();
  // Of the 3131 entries, 51 * 31 = 1581 cost 50 or more and are removed, which leaves 1550.
  EXPECT_EQ(rig.list->totalSize(), 50 * 31);
  // Of the 1550 entries left, 1001 have been handed out and are passed, so 549 still wait.
  EXPECT_EQ(rig.list->size(), static_cast<unsigned>(50 * 31 - 1001));
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(PassedWaitingList, ADiscardedStateIsNewAgainAndAPassedOneIsNot) {
  for (bool discard : {true, false}) {
    ListRig rig;
    ASSERT_TRUE(rig.put(0, {3, 4}, {box(2, {5})}));
    SymbolicState *s = rig.take(discard);
    ASSERT_NE(s, nullptr);
    s->recycle();
    EXPECT_EQ(rig.list->totalSize(), discard ? 0 : 1);
    // A discarded entry no longer covers anything, so the same state is accepted again. A passed
    // entry still covers it, so the answer equals the discard flag.
    EXPECT_EQ(rig.put(0, {3, 4}, {box(2, {5})}), discard) << discard;
    EXPECT_EQ(rig.statesInUse(), 0);
  }
}

TEST(PassedWaitingList, AReferenceWhoseEntryASuccessorReplacedIsReleasedAsMemoryOnly) {
  for (bool discard : {false, true}) {
    ListRig rig;
    ASSERT_TRUE(rig.put(0, {0, 0}, {box(2, {5})}));
    SymbolicStateReference *reference = nullptr;
    ASSERT_TRUE(rig.list->get(reference));
    // A successor that includes the state handed out removes its entry before the release.
    ASSERT_TRUE(rig.put(0, {0, 0}, {box(2, {10})}));
    // The entry behind this reference has already left the store, so release must not remove
    // anything again. Either way the count has to stay at one, for the entry of x <= 10.
    EXPECT_NO_THROW(reference->release(discard));
    EXPECT_EQ(rig.list->totalSize(), 1);
    SymbolicState *s = rig.take();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getZone().members().front().equals(box(2, {10})));
    s->recycle();
    EXPECT_EQ(rig.take(), nullptr);
    EXPECT_EQ(rig.statesInUse(), 0);
  }
}

TEST(PassedWaitingList, ReferencesUnpackTheStoredStateAndPassedStatesLoseTheirMetas) {
  ListRig rig;
  // The integers, meta value and trace index all differ, so values swapped while packing or
  // unpacking would show in the text.
  SymbolicState *in = rig.state(1, {3, 4}, {box(2, {5})}, 9);
  in->setLoopMark(1);
  in->setTraceIndex(17);
  ASSERT_TRUE(rig.put(in));

  // The scratch value is written to the pooled state before unpacking. If it is still there
  // afterwards, getState did not write the meta variable.
  auto unpackAll = [&rig](std::int32_t scratchMeta) {
    std::vector<std::string> out;
    std::unique_ptr<pipeline::Source<SymbolicStateReference *>> all = rig.list->enumerate();
    SymbolicStateReference *reference = nullptr;
    while (all->get(reference)) {
      SymbolicState *s = rig.model.system->newSymbolicState();
      s->getMetaVariables()[0] = scratchMeta;
      reference->getState(s);
      reference->release(true); // does nothing for an enumerator
      out.push_back(s->getLocation(0)->getName() + " " + std::to_string(s->getVariables()[0]) +
                    " " + std::to_string(s->getVariables()[1]) + " m" +
                    std::to_string(s->getMetaVariables()[0]) + " r" +
                    std::to_string(s->getLoopMark()) + " t" + std::to_string(s->getTraceIndex()) +
                    (s->getZone().members().front().equals(box(2, {5})) ? " zone" : " other"));
      s->recycle();
    }
    return out;
  };
  EXPECT_EQ(unpackAll(42), std::vector<std::string>{"L1 3 4 m9 r1 t17 zone"}) << "waiting";

  SymbolicState *taken = rig.take(false);
  ASSERT_NE(taken, nullptr);
  // take unpacks before it releases, so the meta value is still there at this point.
  EXPECT_EQ(taken->getMetaVariables()[0], 9);
  taken->recycle();
  // Releasing the entry as passed dropped its meta value, so the scratch 42 shows through. The
  // integers, loop mark, trace index and zone are kept.
  EXPECT_EQ(unpackAll(42), std::vector<std::string>{"L1 3 4 m42 r1 t17 zone"}) << "passed";
  // The enumerator was told to discard on both walks, and the entry is still stored.
  EXPECT_EQ(rig.list->totalSize(), 1);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(PassedWaitingList, TheOrderDecidesWhichWaitingStateComesNext) {
  struct Case {
    int order;
    const CostFunction *priority;
    std::vector<int> expected;
  };
  const CostFunction ascending{firstInteger};
  const CostFunction descending{minusFirstInteger};
  // For 2, 7, 4 put in that order, order 0 returns them as they came and order 1 takes the newest
  // first. Order 2 follows the priority function, smallest value first.
  const Case cases[] = {
      {0, nullptr, {2, 7, 4}},
      {1, nullptr, {4, 7, 2}},
      {2, &ascending, {2, 4, 7}},
      {2, &descending, {7, 4, 2}},
  };
  for (const Case &c : cases) {
    ListRig rig(c.order);
    // The function has to be set before the first put, because a priority order cannot queue a
    // state without it.
    if (c.priority != nullptr) {
      rig.list->setProperty(verifier::PRIORITYFUNCTION, c.priority);
    }
    for (int i : {2, 7, 4}) {
      ASSERT_TRUE(rig.put(0, {i, 0}, {box(2, {5})}));
    }
    std::vector<int> seen;
    while (SymbolicState *s = rig.take()) {
      seen.push_back(s->getVariables()[0]);
      s->recycle();
    }
    EXPECT_EQ(seen, c.expected) << "order " << c.order;
  }
}

TEST(PassedWaitingList, WithoutAnOrderOrAStorePutRaisesBugAndGivesTheStateBack) {
  struct Case {
    const char *name;
    int order;
    bool store;
  };
  // Each row lacks one of the two things put needs, so a Bug can be traced to the order or to the
  // store.
  const Case cases[] = {
      {"unknown order", 7, true},
      {"no store", 0, false},
  };
  for (const Case &c : cases) {
    StoreModel model(1, 2, 1, 1, 2);
    base::ObjectRef<CSS> css(new CSS(model.system.get(), false));
    CSSPassedWaitingList list;
    list.setProperty(verifier::STATE_ORDER, &c.order);
    if (c.store) {
      list.setProperty(verifier::COLOR_STATE_SET, css.get());
    }
    Successor item;
    item.state = model.state({0}, {}, {}, {box(2, {5})});
    EXPECT_THROW(list.put(&item), Bug) << c.name;
    // put had taken the state over, so it has to return it to the pool before the exception
    // leaves.
    EXPECT_EQ(model.system->statesHandedOut(), model.system->statesReturned()) << c.name;
    EXPECT_EQ(list.totalSize(), 0) << c.name;
    SymbolicStateReference *reference = nullptr;
    EXPECT_FALSE(list.get(reference)) << c.name;
  }

  // A priority order without its function refuses the push: nothing of the state stays stored.
  ListRig rig(2);
  // Here the store is present and it is the queue that refuses. Whatever put had stored by then
  // must be undone, so both the list's count and the store's size are checked.
  EXPECT_THROW(rig.put(0, {0, 0}, {box(2, {5})}), Bug);
  EXPECT_EQ(rig.list->totalSize(), 0);
  EXPECT_EQ(rig.css->size(), 0u);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(PassedWaitingList, ANewOrderOrStoreAndClearEmptyTheList) {
  // Static storage lets the lambdas below take its address without a capture, and lambdas without
  // captures are what converts to the plain function pointer in Case.
  static const int stack = 1;
  struct Case {
    const char *name;
    void (*change)(ListRig &);
  };
  const Case cases[] = {
      {"order", [](ListRig &r) { r.list->setProperty(verifier::STATE_ORDER, &stack); }},
      {"store",
       [](ListRig &r) {
         // This reference ends with the lambda, so the put made afterwards depends on the list
         // holding the new store itself.
         base::ObjectRef<CSS> other(new CSS(r.model.system.get(), false));
         r.list->setProperty(verifier::COLOR_STATE_SET, other.get());
       }},
      {"clear", [](ListRig &r) { r.list->clear(); }},
      {"clear holding a reference",
       [](ListRig &r) {
         // The reference is deliberately not released: clear has to remove an entry that is handed
         // out at that moment as well.
         SymbolicStateReference *reference = nullptr;
         ASSERT_TRUE(r.list->get(reference));
         r.list->clear();
       }},
  };
  for (const Case &c : cases) {
    ListRig rig;
    // With three states put and one taken, the list holds one passed and two waiting entries, so
    // the change has to empty both kinds.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(rig.put(0, {i, 0}, {box(2, {5})}));
    }
    SymbolicState *s = rig.take();
    s->recycle();
    c.change(rig);
    // In the row that swaps stores, rig.css still names the first store, so this shows that the
    // list's entries were removed from it and not left behind.
    EXPECT_EQ(rig.css->size(), 0u) << c.name << ": every entry left the first store";
    EXPECT_EQ(rig.list->totalSize(), 0) << c.name;
    EXPECT_EQ(rig.take(), nullptr) << c.name;
    EXPECT_TRUE(rig.put(0, {0, 0}, {box(2, {5})})) << c.name << ": the list works on";
    EXPECT_EQ(rig.list->totalSize(), 1) << c.name;
  }
}

TEST(PassedWaitingList, StatisticsReportSizeAndLoad) {
  ListRig rig;
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
  rig.list->setProperty(verifier::STATISTICS, collector.get());
  // Setting the same collector again must not register the statistics twice: the collector holds
  // two entries, not four.
  rig.list->setProperty(verifier::STATISTICS, collector.get());
  EXPECT_EQ(collector->size(), 2u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(rig.put(0, {i, 0}, {box(2, {5})}));
  }
  rig.take()->recycle();
  const StatisticsEntry *size = collector->findStatistic("Size");
  const StatisticsEntry *load = collector->findStatistic("Load");
  ASSERT_NE(size, nullptr);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(size->group, "Passed/Waiting set");
  EXPECT_EQ(size->provider->getStatistic(size->id), 3);
  // Three entries are stored and one has been taken, so the load counts the two that still wait.
  EXPECT_EQ(load->provider->getStatistic(load->id), 2);
  // The try block is there to compare the message text, which EXPECT_THROW would not show.
  try {
    rig.list->getStatistic(3);
    ADD_FAILURE() << "statistic 3 answered";
  } catch (const Bug &e) {
    EXPECT_STREQ(e.what(), "Unknown statistics ID");
  }
  // Resetting early lets the test look at the collector after the list is gone. The rig's
  // destructor then resets an empty pointer, which does nothing.
  rig.list.reset();
  EXPECT_EQ(collector->size(), 0u) << "a destroyed list leaves the collector";
}

TEST(PassedWaitingList, TheRegistryFactoryBuildsTheList) {
  auto list = listFromRegistry(createCSSPassedWaitingList);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(dynamic_cast<CSSPassedWaitingList *>(list.get()), nullptr);
}

// A kept list is walked while another list stores into the same store (the expansion stage's
// inner list does): when the store's table doubles half-way, every record of the walked list
// still comes out exactly once.
TEST(PassedWaitingList, AnEnumerationSurvivesTheTableDoublingUnderIt) {
  ListRig rig;
  CSSPassedWaitingList other;
  const int order = 0;
  other.setProperty(verifier::STATE_ORDER, &order);
  other.setProperty(verifier::COLOR_STATE_SET, rig.css.get());
  other.connect(&rig.passedOn);
  // Exactly as many records as the table holds before it doubles.
  const int stored = static_cast<int>(2 * rig.css->table().bucketCount());
  for (int k = 0; k < stored; ++k) {
    // The division and remainder give each k its own pair, with the second value from -100 to 100:
    // k = 200 gives (-100, 100) and k = 201 gives (-99, -100). No put is therefore covered by an
    // earlier one.
    ASSERT_TRUE(rig.put(0, {k / 201 - 100, k % 201 - 100}, {box(2, {10})}));
  }
  // The table doubles near the start, at a third, just past the middle and just before the last
  // record, so the walk is interrupted at quite different positions.
  for (const int doubleAfter : {1, stored / 3, stored / 2 + 7, stored - 1}) {
    const std::uint32_t buckets = rig.css->table().bucketCount();
    std::set<std::pair<int, int>> seen;
    int walked = 0;
    std::unique_ptr<pipeline::Source<SymbolicStateReference *>> all = rig.list->enumerate();
    SymbolicStateReference *reference = nullptr;
    while (all->get(reference)) {
      SymbolicState *s = rig.model.system->newSymbolicState();
      reference->getState(s);
      seen.insert({s->getVariables()[0], s->getVariables()[1]});
      s->recycle();
      if (++walked == doubleAfter) {
        // Enough new records of the other list to double the table, at another location.
        const int more = static_cast<int>(2 * buckets) - stored + 1 + other.totalSize();
        // k restarts at 0, so records of earlier rounds are simply refused. With b buckets at
        // first, stored is 2b: round one puts 1 record, 2b + 1 in all. Round two starts with 2b
        // buckets and puts 2b + 2, so the store ends at 4b + 2, again more than two per bucket.
        for (int k = 0; k < more; ++k) {
          Successor item;
          item.state = rig.state(1, {k / 201 - 100, k % 201 - 100}, {box(2, {10})});
          other.put(&item);
        }
        // Without a real doubling the counts after the walk would prove nothing, so the test stops
        // here if the table did not grow.
        ASSERT_GT(rig.css->table().bucketCount(), buckets) << doubleAfter;
      }
    }
    // walked counts the records handed out and seen the distinct ones. Both equal to stored means
    // that none was missed and none came twice.
    EXPECT_EQ(walked, stored) << "doubled after " << doubleAfter;
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(stored)) << "doubled after " << doubleAfter;
  }
  other.clear();
  EXPECT_EQ(rig.statesInUse(), 0);
}

} // namespace
