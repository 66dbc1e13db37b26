// The convex-hull list on states of a compiled model: hulling, widening, refusing, and the two
// refinement hooks with the exact mark they leave.

#if KARVEL_HAVE_MODEL_LOADER

#include "exploration/ch_passed_waiting_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "list_fixture.h"
#include "model/exceptions.h"

namespace {

using exploration_test::between;
using exploration_test::listFromRegistry;
using Rig = exploration_test::ListRig<CHPassedWaitingList>;

/// The zones of every entry of the list, by colour: waiting first, then passed.
std::vector<dbm::zone_t> storedZones(Rig &rig, std::uint32_t colour) {
  std::vector<dbm::zone_t> zones;
  const CSS::ColorSet only{colour};
  for (CSS::Iterator it = rig.css->first(only); it.node != nullptr; rig.css->next(it)) {
    SymbolicState *s = rig.model.system().newSymbolicState();
    rig.css->getState(CSS::keyOf(it.node), s);
    zones.push_back(s->getZone().members().front());
    s->recycle();
  }
  return zones;
}

bool sameZones(const std::vector<dbm::zone_t> &a, const std::vector<dbm::zone_t> &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (const dbm::zone_t &z : a) {
    bool found = false;
    for (const dbm::zone_t &w : b) {
      found = found || z.equals(w);
    }
    if (!found) {
      return false;
    }
  }
  return true;
}

TEST(CHPassedWaitingList, EachDiscretePartKeepsOneHull) {
  struct Case {
    const char *name;
    bool firstPassed; // the stored entry was explored before the second state arrived
    std::vector<dbm::zone_t> second;
    bool accepted;
    std::vector<dbm::zone_t> waiting; // afterwards
    std::vector<dbm::zone_t> passed;
  };
  // The first state always holds 0 <= x <= 2.
  const Case cases[] = {
      {"disjoint zone widens the waiting hull", false, {between(5, 7)}, true, {between(0, 7)}, {}},
      {"disjoint zone widens the passed hull", true, {between(5, 7)}, true, {between(0, 7)}, {}},
      {"zone inside the hull is refused", false, {between(1, 2)}, false, {between(0, 2)}, {}},
      {"zone inside the passed hull is refused", true, {between(1, 2)}, false, {}, {between(0, 2)}},
      {"zone over the hull replaces it", true, {between(0, 4)}, true, {between(0, 4)}, {}},
      {"two zones are stored as their hull",
       false,
       {between(3, 4), between(8, 9)},
       true,
       {between(0, 9)},
       {}},
  };
  for (const Case &c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.put(0, {}, {between(0, 2)})) << c.name;
    if (c.firstPassed) {
      rig.take(false)->recycle();
    }
    EXPECT_EQ(rig.put(0, {}, c.second), c.accepted) << c.name;
    EXPECT_TRUE(sameZones(storedZones(rig, rig.list->waitingColor()), c.waiting)) << c.name;
    EXPECT_TRUE(sameZones(storedZones(rig, rig.list->passedColor()), c.passed)) << c.name;
    EXPECT_EQ(rig.list->size(), c.waiting.size()) << c.name;
    ASSERT_EQ(rig.passedOn.zones.size(), c.accepted ? 2u : 1u) << c.name;
    if (c.accepted) {
      ASSERT_EQ(rig.passedOn.zones.back().size(), 1u) << c.name << ": the hull goes on";
      EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(c.waiting[0])) << c.name;
    }
    // The queue hands out exactly the waiting hull; a replaced record is skipped and freed.
    std::vector<dbm::zone_t> handedOut;
    while (SymbolicState *s = rig.take()) {
      handedOut.push_back(s->getZone().members().front());
      s->recycle();
    }
    EXPECT_TRUE(sameZones(handedOut, c.waiting)) << c.name;
    EXPECT_EQ(rig.statesInUse(), 0) << c.name;
  }
}

TEST(CHPassedWaitingList, OtherDiscretePartsAreHulledApart) {
  Rig rig;
  ASSERT_TRUE(rig.put(0, {}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(1, {}, {between(5, 7)}));
  ASSERT_TRUE(rig.put(0, {1}, {between(5, 7)}));
  EXPECT_EQ(rig.list->size(), 3u);
  EXPECT_EQ(rig.list->totalSize(), 3);
}

TEST(CHPassedWaitingList, ForgetRemovesTheStoredHullOfAPartAndNothingElse) {
  Rig rig;
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {2}, {between(0, 2)}));
  SymbolicState *absent = rig.state(1, {1}, {between(0, 2)});
  rig.list->forget(absent);
  EXPECT_EQ(rig.list->totalSize(), 2) << "an absent part changes nothing";

  SymbolicState *present = rig.state(0, {1}, {between(7, 8)}); // its zone plays no part
  rig.list->forget(present);
  EXPECT_EQ(rig.list->totalSize(), 1);
  EXPECT_EQ(rig.drain(), (std::vector<std::int32_t>{2}));
  // Forgotten, the part is new again.
  EXPECT_TRUE(rig.put(0, {1}, {between(1, 2)}));
  absent->recycle();
  present->recycle();
}

// Unlike forget, markExact keeps the stored hull and its colour: only later successors of the
// part are stored exactly beside it.
TEST(CHPassedWaitingList, MarkExactKeepsTheHullAndStoresLaterSuccessorsExactly) {
  Rig rig;
  ASSERT_TRUE(rig.put(0, {}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  SymbolicState *absent = rig.state(1, {}, {between(0, 2)});
  rig.list->markExact(absent); // not stored: nothing happens
  absent->recycle();
  SymbolicState *part = rig.state(0, {}, {between(7, 8)}); // its zone plays no part
  rig.list->markExact(part);
  part->recycle();
  EXPECT_EQ(rig.list->size(), 2u);
  EXPECT_TRUE(
      sameZones(storedZones(rig, rig.list->waitingColor()), {between(0, 2), between(0, 2)}));

  // The marked part keeps a disjoint successor apart; the other part still widens its hull.
  ASSERT_TRUE(rig.put(0, {}, {between(5, 7)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(5, 7)));
  ASSERT_TRUE(rig.put(0, {1}, {between(5, 7)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(0, 7)));
  EXPECT_EQ(rig.list->totalSize(), 3);
  for (CSS::Iterator it = rig.css->first(CSS::ColorSet::none()); it.node != nullptr;
       rig.css->next(it)) {
    SymbolicState *s = rig.model.system().newSymbolicState();
    rig.css->getState(CSS::keyOf(it.node), s);
    const bool marked = (it.node->colorWord & CSS::kExactBit) != 0;
    EXPECT_EQ(marked, s->getZone().members().front().equals(between(0, 2)) ||
                          s->getZone().members().front().equals(between(5, 7)));
    s->recycle();
  }
  rig.list->clear();
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(CHPassedWaitingList, RefinePutsTheExactZonesBackInTheHullsColour) {
  for (bool passed : {false, true}) {
    Rig rig;
    SymbolicState *first = rig.state(0, {}, {between(0, 2)});
    first->setTraceIndex(4);
    ASSERT_TRUE(rig.put(first));
    ASSERT_TRUE(rig.put(0, {}, {between(5, 7)}));
    if (passed) {
      rig.take(false)->recycle();
    }
    SymbolicState *exact = rig.state(0, {}, {between(0, 2), between(5, 7)});
    exact->setTraceIndex(9);
    rig.list->refine(exact);
    exact->recycle();

    const std::uint32_t colour = passed ? rig.list->passedColor() : rig.list->waitingColor();
    const std::uint32_t other = passed ? rig.list->waitingColor() : rig.list->passedColor();
    EXPECT_TRUE(sameZones(storedZones(rig, colour), {between(0, 2), between(5, 7)})) << passed;
    EXPECT_TRUE(storedZones(rig, other).empty()) << passed;
    for (CSS::Iterator it = rig.css->first(CSS::ColorSet::none()); it.node != nullptr;
         rig.css->next(it)) {
      EXPECT_NE(it.node->colorWord & CSS::kExactBit, 0u) << passed;
    }

    // Waiting ones come out with retain flag 1 and the refined state's trace index; passed ones
    // are skipped.
    std::vector<dbm::zone_t> handedOut;
    while (SymbolicState *s = rig.take()) {
      EXPECT_EQ(s->getLoopMark(), 1);
      EXPECT_EQ(s->getTraceIndex(), 9);
      handedOut.push_back(s->getZone().members().front());
      s->recycle();
    }
    EXPECT_EQ(handedOut.size(), passed ? 0u : 2u);
    EXPECT_EQ(rig.list->totalSize(), 2) << passed;
    EXPECT_EQ(rig.statesInUse(), 0);
  }
}

TEST(CHPassedWaitingList, ARefinedPartStaysExact) {
  Rig rig;
  ASSERT_TRUE(rig.put(0, {}, {between(0, 7)}));
  SymbolicState *exact = rig.state(0, {}, {between(0, 2), between(5, 7)});
  rig.list->refine(exact);
  exact->recycle();
  SymbolicState *elsewhere = rig.state(1, {}, {between(0, 2)});
  rig.list->refine(elsewhere); // not stored: nothing happens
  elsewhere->recycle();
  ASSERT_EQ(rig.list->totalSize(), 2);

  // A disjoint successor is stored beside the exact zones, not hulled with them.
  ASSERT_TRUE(rig.put(0, {}, {between(10, 12)}));
  ASSERT_EQ(rig.passedOn.zones.back().size(), 1u);
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(10, 12)));
  EXPECT_EQ(rig.list->totalSize(), 3);
  // Covered by one exact zone: refused.
  EXPECT_FALSE(rig.put(0, {}, {between(1, 2)}));
  // Dominating both exact zones: they go, and what replaces them is exact too.
  ASSERT_TRUE(rig.put(0, {}, {between(0, 8)}));
  EXPECT_EQ(rig.list->totalSize(), 2);
  ASSERT_TRUE(rig.put(0, {}, {between(20, 21)}));
  EXPECT_TRUE(sameZones(storedZones(rig, rig.list->waitingColor()),
                        {between(0, 8), between(10, 12), between(20, 21)}));
  // The part's own zones are still hulled before they are compared.
  ASSERT_TRUE(rig.put(0, {}, {between(30, 31), between(33, 34)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(30, 34)));
  EXPECT_EQ(rig.statesInUse(), 0);

  // Clearing ends it: the part is hulled again.
  rig.list->clear();
  ASSERT_TRUE(rig.put(0, {}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {}, {between(5, 7)}));
  EXPECT_TRUE(sameZones(storedZones(rig, rig.list->waitingColor()), {between(0, 7)}));
}

// Refining a part that is stored exactly takes none of its entries away: they may be real zones,
// which, taken out, would come back and be refined again without end. Only what they do not
// cover is added, exact and in the first entry's colour. Its entries stay after exploration
// whatever the reduction, or the part would lose its mark with them and be hulled again.
TEST(CHPassedWaitingList, AnExactPartKeepsItsEntries) {
  Rig rig;
  ASSERT_TRUE(rig.put(0, {}, {between(0, 7)}));
  SymbolicState *exact = rig.state(0, {}, {between(0, 2), between(5, 7)});
  rig.list->refine(exact);
  exact->recycle();
  SymbolicState *again = rig.state(0, {}, {between(1, 2), between(10, 12)});
  again->setTraceIndex(3);
  rig.list->refine(again);
  again->recycle();
  EXPECT_TRUE(sameZones(storedZones(rig, rig.list->waitingColor()),
                        {between(0, 2), between(5, 7), between(10, 12)}));
  for (CSS::Iterator it = rig.css->first(CSS::ColorSet::none()); it.node != nullptr;
       rig.css->next(it)) {
    EXPECT_NE(it.node->colorWord & CSS::kExactBit, 0u);
  }

  // A successor of the part arrives with retain flag 0 and is handed out with 1, so the search
  // keeps it whatever the reduction.
  ASSERT_TRUE(rig.put(0, {}, {between(20, 21)}));
  std::vector<std::int32_t> flags;
  while (SymbolicState *s = rig.take()) {
    flags.push_back(s->getLoopMark());
    s->recycle();
  }
  EXPECT_EQ(flags, (std::vector<std::int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(rig.list->totalSize(), 4);
  // Still exact: a disjoint successor is not hulled with the rest.
  ASSERT_TRUE(rig.put(0, {}, {between(30, 31)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(30, 31)));
  rig.list->clear();
  EXPECT_EQ(rig.statesInUse(), 0);
}

// While the list stores exactly, every part keeps its zones apart, a successor's own zones too,
// and refining takes nothing away; switched off, unmarked parts are hulled again.
TEST(CHPassedWaitingList, StoringExactlyHullsNothing) {
  Rig rig;
  rig.list->storeExactly(true);
  ASSERT_TRUE(rig.put(0, {}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {}, {between(5, 7), between(9, 10)}));
  EXPECT_FALSE(rig.put(0, {}, {between(1, 2)}));
  SymbolicState *stuck = rig.state(0, {}, {between(12, 13)});
  rig.list->refine(stuck);
  stuck->recycle();
  EXPECT_TRUE(sameZones(storedZones(rig, rig.list->waitingColor()),
                        {between(0, 2), between(5, 7), between(9, 10), between(12, 13)}));
  rig.list->storeExactly(false);
  ASSERT_TRUE(rig.put(1, {}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(1, {}, {between(5, 7)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(0, 7)));
  EXPECT_EQ(rig.list->totalSize(), 5);
  rig.list->clear();
  EXPECT_EQ(rig.statesInUse(), 0);
}

/// The smallest value x can have in a state: how a fastest trace measures the time.
std::int32_t earliestX(const SymbolicState *s) {
  std::int32_t earliest = dbm::BOUND_INFINITY;
  for (const dbm::zone_t &z : s->getZone().members()) {
    earliest = std::min(earliest, -dbm::boundOf(z.matrix()[1]));
  }
  return earliest;
}

// A search for a cheapest trace goes on after its first goal: a state whose cost reaches the
// best goal's is refused before it is hulled, as the exact list refuses it, or the search would go
// over every reachable state however far beyond that goal. A refused state widens no hull.
TEST(CHPassedWaitingList, AStateWhoseCostReachesTheBoundIsRefused) {
  struct Case {
    std::int32_t bound; // -1: no bound was ever sent
    int location;       // A holds the hull 0 <= x <= 2 of cost 0, B nothing
    dbm::zone_t zone;
    bool accepted;
    std::vector<dbm::zone_t> stored; // afterwards, of A then B
  };
  const Case cases[] = {
      {-1, 0, between(5, 7), true, {between(0, 7)}},
      {0x3fffffff, 0, between(5, 7), true, {between(0, 7)}},
      {5, 0, between(5, 7), false, {between(0, 2)}},
      {5, 0, between(6, 9), false, {between(0, 2)}},
      {5, 0, between(4, 9), true, {between(0, 9)}},
      {5, 1, between(5, 7), false, {between(0, 2)}},
      {5, 1, between(4, 7), true, {between(0, 2), between(4, 7)}},
  };
  static const CostFunction cost{earliestX};
  for (const Case &c : cases) {
    const std::string what = std::to_string(c.bound) + " " + std::to_string(c.location);
    Rig rig;
    rig.list->setProperty(verifier::PRUNING, &cost);
    ASSERT_TRUE(rig.put(0, {}, {between(0, 2)}));
    if (c.bound >= 0) {
      rig.list->setProperty(verifier::MINCOST, &c.bound);
    }
    EXPECT_EQ(rig.put(c.location, {}, {c.zone}), c.accepted) << what;
    std::vector<dbm::zone_t> stored;
    while (SymbolicState *s = rig.take()) {
      stored.push_back(s->getZone().members().front());
      s->recycle();
    }
    EXPECT_TRUE(sameZones(stored, c.stored)) << what;
    EXPECT_EQ(rig.statesInUse(), 0) << what;
  }
}

TEST(CHPassedWaitingList, RefusalsAndMisuse) {
  // An empty state is refused; without an order put raises Bug; a null item is ignored.
  Rig rig;
  EXPECT_FALSE(rig.put(0, {}, {}));
  EXPECT_TRUE(rig.list->put(nullptr));
  EXPECT_EQ(rig.list->totalSize(), 0);

  const int none = 9;
  rig.list->setProperty(verifier::STATE_ORDER, &none);
  EXPECT_THROW(rig.put(0, {}, {between(0, 1)}), Bug);
  EXPECT_EQ(rig.css->size(), 0u);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(CHPassedWaitingList, TheRegistryFactoryBuildsTheList) {
  auto list = listFromRegistry(createCHPassedWaitingList);
  EXPECT_NE(dynamic_cast<CHPassedWaitingList *>(list.get()), nullptr);
}

} // namespace

#endif
