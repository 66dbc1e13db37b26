// The bit-state list on states of a compiled model: the size of its table, what a set bit does
// to a state that comes again, and what the list does not offer.

#if KARVEL_HAVE_MODEL_LOADER

#include "exploration/bit_state_passed_waiting_list.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <vector>

#include "base/hash.h"
#include "list_fixture.h"
#include "model/exceptions.h"

namespace {

using exploration_test::between;
using exploration_test::listFromRegistry;
using List = CSSBitStateHashingPassedWaitingList;
using Rig = exploration_test::ListRig<List>;

// The address passed is that of this function's own parameter, so it is valid only until
// setProperty returns.
void setHashBits(List &list, int bits) { list.setProperty(verifier::PASSEDSIZE, &bits); }

// The table is 2^(bits - 5) words of 32 bits, so 5 bits need one word, 6 need two and 27 need
// 2^22. Values below 5 are raised to 5 and values above 32 lowered to 32. No case calls `prepare`,
// which is what takes the memory, so the 512 MiB rows only compare numbers.
TEST(BitStatePassedWaitingList, HashBitsAreHeldBetweenFiveAndThirtyTwo) {
  struct Case {
    int value;
    std::uint32_t bits;
    std::size_t words;
  };
  const Case cases[] = {
      {3, 5, 1},
      {0, 5, 1},
      {5, 5, 1},
      {6, 6, 2},
      {27, 27, 1u << 22},
      {32, 32, std::size_t{1} << 27}, // 512 MiB
      {33, 32, std::size_t{1} << 27},
      {-1, 32, std::size_t{1} << 27}, // read as unsigned, far above 32
  };
  for (const Case &c : cases) {
    List list;
    EXPECT_EQ(list.hashBits(), 27u);
    setHashBits(list, c.value);
    EXPECT_EQ(list.hashBits(), c.bits) << c.value;
    EXPECT_EQ(list.tableWords(), c.words) << c.value;
  }
}

// A size is compared after it has been brought into range: 3, 4 and 5 are the same size, so
// setting one after another loses no bits. A size that really differs drops the table at once, and
// the next `prepare` builds an empty one.
TEST(BitStatePassedWaitingList, TheSameSizeKeepsTheTableAndAnotherDropsIt) {
  Rig rig;
  setHashBits(*rig.list, 3);
  rig.list->prepare();
  ASSERT_TRUE(rig.list->hasTable());
  ASSERT_TRUE(rig.put(0, {}, {between(0, 2)}));
  // Taking with false marks the state as passed, which is what sets its bit.
  rig.take(false)->recycle();
  // An equal state is built again just to get a key for the expected bit index; the index is
  // computed before the state goes back to the pool.
  SymbolicState *s = rig.state(0, {}, {between(0, 2)});
  const std::uint32_t bit = List::bitIndex(rig.css->makeKey(s), between(0, 2), 5);
  s->recycle();
  auto setBits = [&rig](std::uint32_t count) {
    std::uint32_t set = 0;
    for (std::uint32_t b = 0; b < count; ++b) {
      set += rig.list->bitSet(b) ? 1 : 0;
    }
    return set;
  };
  ASSERT_TRUE(rig.list->bitSet(bit));
  // Five bits address 32 positions, so this scans the whole table: one passed state sets exactly
  // one bit.
  ASSERT_EQ(setBits(32), 1u);

  for (int same : {3, 5, 4}) { // all mean 5 bits
    setHashBits(*rig.list, same);
    EXPECT_TRUE(rig.list->hasTable()) << same;
    EXPECT_TRUE(rig.list->bitSet(bit)) << same;
  }
  setHashBits(*rig.list, 6);
  EXPECT_FALSE(rig.list->hasTable());
  rig.list->prepare();
  ASSERT_TRUE(rig.list->hasTable());
  EXPECT_EQ(rig.list->tableWords(), 2u);
  EXPECT_EQ(setBits(64), 0u) << "the new table knows nothing";
  EXPECT_EQ(rig.statesInUse(), 0);
}

// `put` compares a state with the waiting ones only, so a state that has passed is accepted and
// passed on again. The bit is consulted later, by `get`. With discard no bit is set by the first
// visit, and the second one is handed out as if new.
TEST(BitStatePassedWaitingList, APassedStateIsAcceptedAgainButNeverHandedOut) {
  struct Case {
    bool discard;
    bool handedOutAgain;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    Rig rig;
    ASSERT_TRUE(rig.put(0, {4}, {between(0, 2)}));
    SymbolicState *s = rig.take(c.discard);
    ASSERT_NE(s, nullptr);
    s->recycle();
    EXPECT_EQ(rig.list->size(), 0u) << "a released state leaves the store";
    EXPECT_EQ(rig.css->size(), 0u);

    EXPECT_TRUE(rig.put(0, {4}, {between(0, 2)})) << c.discard;
    EXPECT_EQ(rig.passedOn.zones.size(), 2u) << c.discard << ": passed on again";
    EXPECT_EQ(rig.list->size(), 1u);
    SymbolicState *again = rig.take();
    EXPECT_EQ(again != nullptr, c.handedOutAgain) << c.discard;
    if (again != nullptr) {
      again->recycle();
    } else {
      // Dropped by `get` but left in the store: it still counts as waiting and covers.
      EXPECT_EQ(rig.list->size(), 1u);
      // [1,2] lies within the dropped [0,2], so the leftover zone still refuses it.
      EXPECT_FALSE(rig.put(0, {4}, {between(1, 2)}));
    }
    EXPECT_EQ(rig.statesInUse(), 0);
  }
}

TEST(BitStatePassedWaitingList, WaitingStatesAreHandedOutExactlyWithTheirRetainFlagAndTraceIndex) {
  Rig rig;
  SymbolicState *first = rig.state(0, {1}, {between(0, 2), between(5, 7)});
  first->setLoopMark(1);
  first->setTraceIndex(12);
  ASSERT_TRUE(rig.put(first));
  // The size counts zones, not states: this one state adds two.
  EXPECT_EQ(rig.list->size(), 2u);
  EXPECT_FALSE(rig.put(0, {1}, {between(1, 2)})) << "covered by a waiting zone";
  // Neither zone is covered, so both are stored: two zones, less the replaced [0,2], plus two new
  // ones gives three.
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 3), between(9, 9)}));
  EXPECT_EQ(rig.passedOn.zones.back().size(), 2u);
  EXPECT_EQ(rig.list->size(), 3u) << "[0,3] replaced [0,2]";

  std::vector<dbm::zone_t> handedOut;
  while (SymbolicState *s = rig.take()) {
    handedOut.push_back(s->getZone().members().front());
    // The trace entries of its successors name the state's own entry: a stale index of the
    // pooled state would name another one, or none of the store.
    const bool ofFirst = s->getZone().members().front().equals(between(5, 7));
    EXPECT_EQ(s->getTraceIndex(), ofFirst ? 12 : -1);
    EXPECT_EQ(s->getLoopMark(), ofFirst ? 1 : 0);
    s->recycle();
  }
  // Zones come out one at a time, oldest first. [0,3] does not inherit the place of the [0,2] it
  // replaced, so [5,7] leads.
  ASSERT_EQ(handedOut.size(), 3u);
  EXPECT_TRUE(handedOut[0].equals(between(5, 7)));
  EXPECT_TRUE(handedOut[1].equals(between(0, 3)));
  EXPECT_TRUE(handedOut[2].equals(between(9, 9)));
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(BitStatePassedWaitingList, OnceEveryBitIsSetNothingIsHandedOut) {
  Rig rig;
  setHashBits(*rig.list, 5);
  rig.list->prepare();
  // Each round puts another integer, so no state is covered by one left waiting and every `put`
  // must succeed. If the hash spreads evenly, filling 32 bits takes about 130 states on average
  // (32 times 1 + 1/2 + ... + 1/32), well within the 201 allowed.
  std::int32_t i = -100;
  auto allSet = [&] {
    for (std::uint32_t b = 0; b < 32; ++b) {
      if (!rig.list->bitSet(b)) {
        return false;
      }
    }
    return true;
  };
  while (!allSet() && i <= 100) {
    ASSERT_TRUE(rig.put(0, {i++}, {between(0, 2)}));
    // A state whose bit another one set already is dropped by `get`.
    if (SymbolicState *s = rig.take(false)) {
      s->recycle();
    }
  }
  ASSERT_TRUE(allSet()) << "201 distinct states leave a bit of 32 clear";
  // These states are new, yet whatever bit they hash to is set, so `get` drops all three although
  // `put` accepted them.
  for (int location = 0; location < 3; ++location) {
    EXPECT_TRUE(rig.put(location, {0, 7}, {between(3, 4)}));
  }
  EXPECT_EQ(rig.take(), nullptr);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(BitStatePassedWaitingList, BitsHashLocationIndicesIntegersAndTheZone) {
  // Two compiles of one model place their locations at other addresses; the bit is the same.
  exploration_test::ListModel one;
  exploration_test::ListModel two;
  base::ObjectRef<CSS> cssOne(new CSS(&one.system(), false));
  base::ObjectRef<CSS> cssTwo(new CSS(&two.system(), false));
  SymbolicState *a = one.state(2, {3, 4, 5, 6}, {between(1, 8)});
  SymbolicState *b = two.state(2, {3, 4, 5, 6}, {between(1, 8)});
  const dbm::zone_t zone = between(1, 8);
  // With 32 bits the index is the whole hash, so equality here covers every smaller table too.
  const std::uint32_t bitA = List::bitIndex(cssOne->makeKey(a), zone, 32);
  EXPECT_EQ(bitA, List::bitIndex(cssTwo->makeKey(b), zone, 32));

  // The chain of hashes, by hand: location indices, then integers, then the matrix.
  const std::int32_t locations[] = {2};
  // Each hash seeds the next, so the order of the three parts matters.
  const std::uint32_t l = base::murmurHash2(locations, sizeof(locations), 0);
  const std::int32_t ints[] = {3, 4, 5, 6};
  const std::uint32_t d = base::murmurHash2(ints, sizeof(ints), l);
  // Four bounds are the full 2 by 2 matrix of the reference clock and one clock.
  const std::uint32_t z = base::murmurHash2(zone.matrix(), 4 * sizeof(dbm::rawbound_t), d);
  EXPECT_EQ(bitA, z);
  // A smaller table uses the top bits of the hash: the shift is 32 - 27 = 5 here and 32 - 5 = 27
  // below.
  EXPECT_EQ(List::bitIndex(cssOne->makeKey(a), zone, 27), z >> 5);
  EXPECT_EQ(List::bitIndex(cssOne->makeKey(a), zone, 5), z >> 27);
  a->recycle();
  b->recycle();
}

TEST(BitStatePassedWaitingList, NoEnumerationNoPassedCountAndClearMakesEverythingNew) {
  Rig rig;
  EXPECT_EQ(rig.list->enumerate(), nullptr);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(rig.put(0, {i}, {between(0, 2)}));
  }
  rig.take(false)->recycle();
  rig.take(false)->recycle();
  // Two states have passed, but single bits cannot be counted back into states, so the total stays
  // 0 while the two waiting zones are still counted.
  EXPECT_EQ(rig.list->totalSize(), 0);
  EXPECT_EQ(rig.list->size(), 2u);

  SymbolicStateReference *held = nullptr;
  ASSERT_TRUE(rig.list->get(held)); // cleared while held
  rig.list->clear();
  EXPECT_EQ(rig.list->size(), 0u);
  EXPECT_EQ(rig.css->size(), 0u);
  EXPECT_EQ(rig.take(), nullptr);
  // The default table has 2^27 bits; 1024 steps of 2^17 sample it evenly from end to end without
  // reading all of it.
  for (std::uint32_t b = 0; b < 1024; ++b) {
    ASSERT_FALSE(rig.list->bitSet(b * 131072));
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(rig.put(0, {i}, {between(0, 2)}));
  }
  // States 0 and 1 had passed before the clear, so getting them back shows that their bits are
  // gone.
  EXPECT_EQ(rig.drain(), (std::vector<std::int32_t>{0, 1, 2, 3})) << "every state is new again";
  EXPECT_EQ(rig.statesInUse(), 0);
}

// The cost is the first variable, and a state is accepted only if it is strictly below the bound:
// with 5, the costs 4 and 3 enter while 5 and 6 are refused.
TEST(BitStatePassedWaitingList, CostBoundOrderAndStatistics) {
  static const CostFunction cost{[](const SymbolicState *s) { return s->getVariables()[0]; }};
  Rig rig(1);
  rig.list->setProperty(verifier::PRUNING, &cost);
  const std::int32_t bound = 5;
  rig.list->setProperty(verifier::MINCOST, &bound);
  for (int i : {4, 5, 3, 6}) {
    EXPECT_EQ(rig.put(0, {i}, {between(0, 2)}), i < 5) << i;
  }
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
  rig.list->setProperty(verifier::STATISTICS, collector.get());
  const StatisticsEntry *load = collector->findStatistic("Load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(collector->size(), 1u);
  EXPECT_EQ(load->provider->getStatistic(load->id), 2);
  EXPECT_THROW(rig.list->getStatistic(2), Bug);
  // 3 was put after 4 and comes out first.
  EXPECT_EQ(rig.drain(), (std::vector<std::int32_t>{3, 4})) << "depth-first";
  rig.list->clear(); // the bound goes with it
  EXPECT_TRUE(rig.put(0, {9}, {between(0, 2)}));
}

// With this order number `put` throws and the state must still return to the pool, whereas `get`
// just answers false.
TEST(BitStatePassedWaitingList, WithoutAnOrderOrAStorePutRaisesBug) {
  Rig rig(7);
  EXPECT_THROW(rig.put(0, {}, {between(0, 2)}), Bug);
  EXPECT_EQ(rig.statesInUse(), 0);
  SymbolicStateReference *reference = nullptr;
  EXPECT_FALSE(rig.list->get(reference));
}

#if !defined(__SANITIZE_ADDRESS__)
/// The virtual size of the process in bytes.
std::uint64_t virtualSize() {
  // The first field of statm is the total virtual size in pages, counted here as 4 KiB each.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * 4096;
}

TEST(BitStatePassedWaitingList, ATableThatCannotBeHadIsBadAlloc) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  // The limit leaves 128 MiB above what the process already uses: room for small allocations, but
  // not for the table.
  tight.rlim_cur = virtualSize() + (std::uint64_t{128} << 20);
  if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < tight.rlim_cur) {
    GTEST_SKIP() << "the address space is limited already";
  }
  List list;
  setHashBits(list, 32); // 512 MiB
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  // The outcome is kept in a flag and checked only after the old limit is back, so that no
  // assertion can leave the test, or need memory, while the tight limit holds.
  bool badAlloc = false;
  try {
    list.prepare();
  } catch (const std::bad_alloc &) {
    badAlloc = true;
  }
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_TRUE(badAlloc);
  EXPECT_FALSE(list.hasTable());
}
#endif

TEST(BitStatePassedWaitingList, TheRegistryFactoryBuildsTheList) {
  auto list = listFromRegistry(createCSSBitStateHashingPassedWaitingList);
  EXPECT_NE(dynamic_cast<CSSBitStateHashingPassedWaitingList *>(list.get()), nullptr);
}

} // namespace

#endif
