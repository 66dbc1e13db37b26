/*
 * Checks three stores of finished states: one keeps zones in a CSS, one keeps a single convex hull
 * per discrete part, and one marks hash bits. A state given to add is recorded and stays with the
 * caller, while a state given to put changes hands: it is refused and goes back to its pool, or it
 * reaches a recording sink, perhaps with fewer zones or a widened one. Zones are compared as text,
 * and many tests finish by counting pooled states, so a state that is lost on the way shows up.
 */
#include "exploration/passed_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbm/bound.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// Clock ranges of a zone: x in [x.first, x.second], y in [y.first, y.second].
struct Box {
  std::pair<int, int> x;
  // The default lets a test write x alone. All boxes in these tests then share one y range, so
  // inclusion between zones is decided by x.
  std::pair<int, int> y{0, 100};
};

/// Two clocks, one integer, one meta variable and two processes of two locations each: enough
/// for states that share or differ in each part of the store's key.
struct PassedKit {
  NetKit net;
  PassedKit() {
    net.clock("x");
    net.clock("y");
    net.integer("v", 0, 10, 0);
    net.system->addStateMeta("m", 0, 100, 0);
    net.process("P", {{"A", Plain}, {"B", Plain}});
    net.process("Q", {{"C", Plain}, {"D", Plain}});
  }

  // Entry (i, j) bounds clock i minus clock j, and clock 0 stands at zero, so a lower bound goes
  // in negated: x in [4,6] becomes 0 - x <= -4 and x - 0 <= 6. Dimension 3 is the two clocks plus
  // that zero clock.
  static dbm::zone_t zone(const Box &b) {
    dbm::zone_t z(3);
    z.makeUnconstrained();
    z.addConstraint(0, 1, dbm::makeRaw(-b.x.first, true));
    z.addConstraint(1, 0, dbm::makeRaw(b.x.second, true));
    z.addConstraint(0, 2, dbm::makeRaw(-b.y.first, true));
    z.addConstraint(2, 0, dbm::makeRaw(b.y.second, true));
    return z;
  }

  /// A pooled state in locations (P, Q) = locs with v and m as given, its federation the boxes in
  /// order.
  SymbolicState *state(const std::vector<Box> &boxes, std::vector<std::int32_t> locs = {0, 0},
                       std::int32_t v = 0, std::int32_t m = 0) {
    SymbolicState *s = net.at(locs);
    s->getVariables()[0] = v;
    s->getMetaVariables()[0] = m;
    // Emptying drops whatever zone the state came with, so the federation ends up holding just the
    // boxes.
    s->getZone().setEmpty(3);
    // stealToFront prepends, so walking backwards keeps the order: for {A, B}, B goes in first and
    // A then lands before it.
    for (auto b = boxes.rbegin(); b != boxes.rend(); ++b) {
      dbm::fed_t one(zone(*b));
      s->getZone().stealToFront(one);
    }
    return s;
  }
};

/// The federation as a text of boxes, for readable comparisons.
std::string boxesOf(const dbm::fed_t &fed) {
  std::string out;
  for (const dbm::ZoneNode *m = fed.head(); m != nullptr; m = m->next) {
    // In this 3 by 3 matrix d[1] is entry (0, 1), the negated lower bound of x, and d[3] is entry
    // (1, 0), its upper bound. Stored bounds of -5 and 6 print as "[5,6]"; y is left out.
    const dbm::rawbound_t *d = m->zone.matrix();
    out +=
        "[" + std::to_string(-dbm::boundOf(d[1])) + "," + std::to_string(dbm::boundOf(d[3])) + "]";
  }
  return out;
}

/// A passed list connected to a recording sink that takes over the states it passes on.
template <typename List> struct Rig {
  // Members are destroyed in reverse order, so the list goes before the store that holds its
  // entries, and the store before the system in the kit.
  PassedKit kit;
  base::ObjectRef<CSS> store;
  List list;
  RecordingSink sink{true};

  explicit Rig(bool compact = false) : store(new CSS(kit.net.system.get(), compact)) {
    list.connect(&sink);
    list.setProperty(verifier::COLOR_STATE_SET, store.get());
    list.prepare();
  }

  /// Puts a successor holding the state; the answer.
  bool put(SymbolicState *s) {
    // The item lives just for this call, but the state inside it is handed over: a caller must not
    // recycle it, unlike a state passed to the list's own add.
    Successor item{s, Transition(), {}};
    return list.put(&item);
  }
  /// Adds the state and gives it back, as the search does.
  void add(SymbolicState *s) {
    list.add(s);
    s->recycle();
  }
  /// The zones of the last item the sink saw.
  std::string lastPassedOn() const {
    return sink.items.empty() ? "none" : boxesOf(sink.items.back().zone);
  }
};

// The parameter is the store's compact flag, so every test body runs on both storage forms.
class CSSPassedListTest : public ::testing::TestWithParam<bool> {};

TEST_P(CSSPassedListTest, RefusesWhatWasAddedUntilCleared) {
  Rig<CSSPassedList> rig(GetParam());
  rig.add(rig.kit.state({{{0, 2}}}));
  EXPECT_FALSE(rig.put(rig.kit.state({{{0, 2}}})));
  EXPECT_FALSE(rig.put(rig.kit.state({{{1, 2}}}))) << "inside a passed zone";
  EXPECT_TRUE(rig.sink.items.empty());
  // The same zone gets through after clear, which shows that the refusals above came from the
  // stored entry.
  rig.list.clear();
  EXPECT_EQ(rig.list.entryCount(), 0);
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 2}}})));
  EXPECT_EQ(rig.sink.items.size(), 1u);
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

TEST_P(CSSPassedListTest, OnlyTheSameDiscretePartCovers) {
  Rig<CSSPassedList> rig(GetParam());
  rig.add(rig.kit.state({{{0, 5}}}, {0, 1}, 3, 7));
  struct Case {
    const char *name;
    std::vector<std::int32_t> locs;
    std::int32_t v, m;
    bool accepted;
  };
  // put stores nothing, so an accepted row leaves the list as it was and the rows cannot influence
  // one another.
  const Case cases[] = {
      {"same part", {0, 1}, 3, 7, false},
      {"another meta value is the same part", {0, 1}, 3, 50, false},
      {"another location", {1, 1}, 3, 7, true},
      {"another integer", {0, 1}, 4, 7, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(rig.put(rig.kit.state({{{0, 5}}}, c.locs, c.v, c.m)), c.accepted) << c.name;
  }
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

TEST_P(CSSPassedListTest, AHalfCoveredSuccessorGoesOnWithTheOtherZone) {
  Rig<CSSPassedList> rig(GetParam());
  rig.add(rig.kit.state({{{0, 2}}}));
  // [0,1] lies inside the stored [0,2] and is dropped. No entry covers [5,6], so the answer is
  // true and the sink sees that zone alone.
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 1}}, {{5, 6}}})));
  EXPECT_EQ(rig.lastPassedOn(), "[5,6]");
  // Here the covered zone comes last, so removal is tried at the tail of the federation as well as
  // at its head.
  EXPECT_TRUE(rig.put(rig.kit.state({{{5, 6}}, {{1, 2}}})));
  EXPECT_EQ(rig.lastPassedOn(), "[5,6]") << "whatever the order of the zones";
  EXPECT_EQ(rig.list.entryCount(), 1) << "put stores nothing";
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

TEST_P(CSSPassedListTest, AddReplacesDominatedEntriesAndSkipsCoveredZones) {
  Rig<CSSPassedList> rig(GetParam());
  // A federation is stored zone by zone, hence two entries from one state.
  rig.add(rig.kit.state({{{0, 2}}, {{10, 12}}}));
  EXPECT_EQ(rig.list.entryCount(), 2);
  rig.add(rig.kit.state({{{1, 2}}}));
  EXPECT_EQ(rig.list.entryCount(), 2) << "a covered state stores nothing";
  // Starting from two entries, [0,2] leaves, [0,5] enters, and [11,12] adds nothing because it
  // lies in [10,12], so the count is two again.
  rig.add(rig.kit.state({{{0, 5}}, {{11, 12}}}));
  EXPECT_EQ(rig.list.entryCount(), 2) << "[0,5] replaces [0,2]; [11,12] is covered";
  EXPECT_FALSE(rig.put(rig.kit.state({{{3, 5}}}))) << "the new entry covers";
  // [0,20] includes both entries and still leaves them in place. Replacing is the work of add,
  // once a state is finished.
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 20}}})));
  EXPECT_EQ(rig.list.entryCount(), 2) << "a dominating successor removes nothing";
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, CSSPassedListTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "Compact" : "Dbm";
                         });

TEST(CSSPassedList, ListsOnOneStoreKeepTheirOwnEntries) {
  PassedKit kit;
  base::ObjectRef<CSS> store(new CSS(kit.net.system.get(), false));
  RecordingSink sink(true);
  // The first list is on the heap so that it can be destroyed midway, while the store and the
  // second list live on.
  auto first = std::make_unique<CSSPassedList>();
  CSSPassedList second;
  for (CSSPassedList *list : {first.get(), &second}) {
    list->connect(&sink);
    list->setProperty(verifier::COLOR_STATE_SET, store.get());
  }
  SymbolicState *s = kit.state({{{0, 2}}});
  first->add(s);
  s->recycle();
  // This state belongs to the second list once put is called, so the test recycles just the one it
  // added.
  Successor item{kit.state({{{0, 2}}}), Transition(), {}};
  EXPECT_TRUE(second.put(&item)) << "the other list's entry does not cover";
  EXPECT_EQ(store->size(), 1u);
  first.reset();
  EXPECT_EQ(store->size(), 0u) << "a list takes its entries with it";
  EXPECT_EQ(kit.net.statesInUse(), 0);
}

TEST(CSSPassedList, ANewStoreClearsTheOldOne) {
  PassedKit kit;
  base::ObjectRef<CSS> old(new CSS(kit.net.system.get(), false));
  base::ObjectRef<CSS> fresh(new CSS(kit.net.system.get(), true));
  CSSPassedList list;
  list.setProperty(verifier::COLOR_STATE_SET, old.get());
  SymbolicState *s = kit.state({{{0, 2}}});
  list.add(s);
  EXPECT_EQ(old->size(), 1u);
  list.setProperty(verifier::COLOR_STATE_SET, fresh.get());
  EXPECT_EQ(old->size(), 0u);
  // add left the state with the test, so the same one can be stored again in the new store.
  list.add(s);
  EXPECT_EQ(fresh->size(), 1u);
  s->recycle();
}

TEST(CSSPassedList, WithoutAStoreUseIsABugAndTheStateGoesBack) {
  PassedKit kit;
  // Only a sink is connected: the first two lists have no store, and the bit-state list has no
  // table because prepare was not called.
  for (auto *list : std::initializer_list<PassedList *>{new CSSPassedList, new CHPassedList,
                                                        new BitStatePassedList}) {
    std::unique_ptr<PassedList> owned(list);
    RecordingSink sink(true);
    list->connect(&sink);
    Successor item{kit.state({{{0, 2}}}), Transition(), {}};
    // put owns the state by now and must return it before the exception leaves. Otherwise the
    // final count would be 3, one state for each list.
    EXPECT_THROW(list->put(&item), Bug);
    SymbolicState *s = kit.state({{{0, 2}}});
    // A failed add leaves the state with the caller, hence the recycle that follows.
    EXPECT_THROW(list->add(s), Bug);
    s->recycle();
    EXPECT_TRUE(sink.items.empty());
  }
  EXPECT_EQ(kit.net.statesInUse(), 0);
}

// The hull of two finished states holds a gap that no search went through: a successor in the
// gap must be searched (a cycle from there would otherwise be missed), until a finished state
// that covers the gap stands for it.
TEST(CHPassedList, OnlyAFinishedStateStandsForTheValuationsOfItsHull) {
  Rig<CHPassedList> rig;
  rig.add(rig.kit.state({{{0, 1}}}));
  // The hull with the first state would be [0,5], but no finished state covers it, so the entry
  // stays [0,1].
  rig.add(rig.kit.state({{{4, 5}}}));
  EXPECT_EQ(rig.list.entryCount(), 1);
  EXPECT_FALSE(rig.put(rig.kit.state({{{0, 1}}}))) << "the stored hull is the first state";
  // [2,3] is joined with the stored [0,1] and goes on as [0,3]. Had the entry grown to [0,5], this
  // put would have been refused.
  EXPECT_TRUE(rig.put(rig.kit.state({{{2, 3}}}))) << "the gap was never searched";
  EXPECT_EQ(rig.lastPassedOn(), "[0,3]");
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 1}}, {{3, 5}}})));
  EXPECT_EQ(rig.lastPassedOn(), "[0,5]") << "the hull of two zones, widened";
  // Now one finished state spans the gap. It includes the entry [0,1] and takes its place, so the
  // count stays at one.
  rig.add(rig.kit.state({{{0, 5}}}));
  EXPECT_FALSE(rig.put(rig.kit.state({{{2, 3}}}))) << "a finished state covers the gap now";
  rig.add(rig.kit.state({{{2, 2}}}));
  EXPECT_EQ(rig.list.entryCount(), 1) << "a covered state changes nothing";
  EXPECT_FALSE(rig.put(rig.kit.state({{{0, 5}}})));
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

TEST(CHPassedList, APartlyNewSuccessorGoesOnWidenedAndTheStoredHullStays) {
  Rig<CHPassedList> rig;
  rig.add(rig.kit.state({{{0, 2}}}));
  // The hull of [0,2] and [4,6] also takes in the values between 2 and 4, which neither zone
  // holds.
  EXPECT_TRUE(rig.put(rig.kit.state({{{4, 6}}})));
  EXPECT_EQ(rig.lastPassedOn(), "[0,6]") << "widened to the union with the stored hull";
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 8}}})));
  EXPECT_EQ(rig.lastPassedOn(), "[0,8]") << "a dominating successor goes on as it is";
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 2}}}, {1, 0}))) << "another part";
  // [3,3] lies inside both [0,6] and [0,8], which were passed on above, so a refusal here would
  // mean that put had stored one of them.
  EXPECT_TRUE(rig.put(rig.kit.state({{{3, 3}}})))
      << "the stored hull is still [0,2]: put changed nothing";
  rig.add(rig.kit.state({{{0, 9}}}));
  EXPECT_EQ(rig.list.entryCount(), 1) << "a dominating state replaces the hull";
  EXPECT_FALSE(rig.put(rig.kit.state({{{8, 9}}})));
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

/// A bit-state list with the given hash bits, prepared, connected to a recording sink.
struct BitRig {
  PassedKit kit;
  BitStatePassedList list;
  RecordingSink sink{true};
  // The hash bits must arrive before prepare, which allocates the table. 27 bits make 2^27 places,
  // or 16 MiB, so the few zones of a test are unlikely to share one.
  explicit BitRig(std::int32_t bits = 27) {
    list.connect(&sink);
    list.setProperty(verifier::PASSEDSIZE, &bits);
    list.prepare();
  }
  bool put(SymbolicState *s) {
    Successor item{s, Transition(), {}};
    return list.put(&item);
  }
};

TEST(BitStatePassedList, RefusesAddedZonesAndPassesTheUnmarkedOnes) {
  BitRig rig;
  // One zone marks one place in the table. The acceptances below need the other zones to fall
  // elsewhere, and that outcome repeats from run to run because the hash does not use addresses.
  SymbolicState *s = rig.kit.state({{{0, 2}}});
  rig.list.add(s);
  s->recycle();
  EXPECT_FALSE(rig.put(rig.kit.state({{{0, 2}}})));
  EXPECT_TRUE(rig.sink.items.empty());
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 2}}, {{5, 6}}})));
  EXPECT_EQ(boxesOf(rig.sink.items.back().zone), "[5,6]");
  EXPECT_TRUE(rig.put(rig.kit.state({{{1, 2}}}))) << "no inclusion: only equal zones meet";
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 2}}}, {0, 0}, 1))) << "another integer";
  EXPECT_FALSE(rig.put(rig.kit.state({{{0, 2}}}, {0, 0}, 0, 9))) << "metas take no part";
  rig.list.clear();
  EXPECT_TRUE(rig.put(rig.kit.state({{{0, 2}}})));
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

TEST(BitStatePassedList, HashBitsAreClampedAndAChangeDropsTheTable) {
  struct Case {
    std::int32_t requested;
    std::int32_t bits;
  };
  // Requests below 5 rise to 5, which is one full 32-bit word, and those above 32 fall to 32, the
  // width of the hash. A request of -1 lands at the upper end, not the lower.
  const Case cases[] = {{0, 5}, {3, 5}, {5, 5}, {27, 27}, {32, 32}, {33, 32}, {-1, 32}};
  for (const Case &c : cases) {
    BitStatePassedList list;
    list.setProperty(verifier::PASSEDSIZE, &c.requested);
    EXPECT_EQ(list.table().bits(), c.bits) << c.requested;
    EXPECT_FALSE(list.table().allocated()) << "tables come with prepare";
  }
  BitStatePassedList list;
  std::int32_t bits = 0;
  list.setProperty(verifier::PASSEDSIZE, &bits);
  list.prepare();
  // The request of 0 became 5, and 2^5 = 32 bits fill exactly one word.
  EXPECT_EQ(list.table().wordCount(), 1u);
  bits = 3;
  // 3 is clamped to 5 as well, so what decides whether the table is kept is the clamped count, not
  // the requested one.
  list.setProperty(verifier::PASSEDSIZE, &bits);
  EXPECT_TRUE(list.table().allocated()) << "the same count keeps the table";
  bits = 27;
  list.setProperty(verifier::PASSEDSIZE, &bits);
  EXPECT_FALSE(list.table().allocated());
  list.prepare();
  // 2^27 bits in words of 32 bits make 2^27 / 2^5 = 2^22 words.
  EXPECT_EQ(list.table().wordCount(), std::size_t{1} << 22);
  EXPECT_THROW(BitStatePassedList().add(nullptr), Bug) << "unprepared";
}

TEST(BitStatePassedList, WithFiveBitsAFullTableRefusesEverything) {
  // One word: every zone falls on one of 32 bits. An added zone is refused from then on, and
  // once all 32 bits are set no zone gets through.
  BitRig rig(5);
  auto full = [&rig] {
    for (std::uint32_t bit = 0; bit < 32; ++bit) {
      if (!rig.list.table().test(bit)) {
        return false;
      }
    }
    return true;
  };
  int k = 0;
  // One add sets at most one bit, so at least 32 rounds are needed, and more when zones fall on
  // the same bit. The limit ends the loop if some bit is never reached.
  for (; k < 10000 && !full(); ++k) {
    SymbolicState *s = rig.kit.state({{{k, k + 1}}});
    rig.list.add(s);
    s->recycle();
    EXPECT_FALSE(rig.put(rig.kit.state({{{k, k + 1}}}))) << k;
  }
  ASSERT_TRUE(full());
  // The first of these zones was not added before, yet it is refused too, because whatever bit it
  // falls on is already set.
  EXPECT_FALSE(rig.put(rig.kit.state({{{k + 5, k + 50}}, {{0, 0}}})));
  EXPECT_TRUE(rig.sink.items.empty());
  EXPECT_EQ(rig.kit.net.statesInUse(), 0);
}

TEST(BitStateTable, IndicesDependOnLocationIndicesNotAddresses) {
  // Two separately built models place their locations at different addresses; equal states
  // must still hash alike, or runs would differ.
  PassedKit a;
  PassedKit b;
  SymbolicState *sa = a.state({{{1, 3}}}, {1, 0}, 2);
  SymbolicState *sb = b.state({{{1, 3}}}, {1, 0}, 2);
  // If the addresses were equal, the matching hashes below would prove nothing.
  ASSERT_NE(sa->getLocation(0), sb->getLocation(0));
  // No table is allocated here: hashing and indexing need just the bit count.
  BitStateTable table;
  EXPECT_EQ(table.discreteHash(*sa), table.discreteHash(*sb));
  // The two location indices are swapped, so a hash that merely added them up would fail the next
  // check.
  SymbolicState *other = a.state({{{1, 3}}}, {0, 1}, 2);
  EXPECT_NE(table.discreteHash(*sa), table.discreteHash(*other));
  // Indices of fewer bits are the top bits of those of more; 32 bits take the whole hash.
  const std::uint32_t discrete = table.discreteHash(*sa);
  const dbm::zone_t &z = sa->getZone().head()->zone;
  table.setBits(32);
  const std::uint32_t whole = table.indexOf(discrete, z);
  // With 5 bits the index is the whole hash shifted right by 27, a number from 0 to 31.
  for (std::int32_t bits : {5, 17, 31}) {
    table.setBits(bits);
    EXPECT_EQ(table.indexOf(discrete, z), whole >> (32 - bits)) << bits;
  }
  for (SymbolicState *s : {sa, sb, other}) {
    s->recycle();
  }
}

TEST(PassedList, FactoriesBuildTheListOfEachRepresentation) {
  struct Case {
    const char *name;
    FilterConfiguration::Factory factory;
    bool (*is)(PassedList *);
  };
  const Case cases[] = {
      {"css", createCSSPassedList,
       [](PassedList *l) {
         // The first cast would also succeed for a class derived from CSSPassedList, so the second
         // one rules out the convex hull list.
         return dynamic_cast<CSSPassedList *>(l) != nullptr &&
                dynamic_cast<CHPassedList *>(l) == nullptr;
       }},
      {"bit-state", createBitStatePassedList,
       [](PassedList *l) { return dynamic_cast<BitStatePassedList *>(l) != nullptr; }},
      {"convex hull", createCHPassedList,
       [](PassedList *l) { return dynamic_cast<CHPassedList *>(l) != nullptr; }},
  };
  for (const Case &c : cases) {
    FilterConfiguration registry;
    // An empty registry answers null, so the list built below can come only from the factory
    // registered in this round.
    EXPECT_EQ(registry.getFilter(stagenames::PASSED_LIST), nullptr) << "no default entry";
    registry.replace(stagenames::PASSED_LIST, c.factory);
    std::unique_ptr<PassedList> list = registry.getFilterAs<PassedList>(stagenames::PASSED_LIST);
    ASSERT_NE(list, nullptr) << c.name;
    EXPECT_TRUE(c.is(list.get())) << c.name;
  }
}

} // namespace
