/*
 * Checks how transitions, null-terminated arrays of edges, are interned in a process-wide table
 * and numbered, how they and the channels print, and how channel priorities are closed and judged.
 * Interning turns an array into a handle, and the handle's index leads back to it until the table
 * is cleared. The fixture empties the transition and channel tables around each of its cases, so
 * expected sizes and numbers start afresh. The priority cases keep their data in a local System
 * and need no fixture.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "model/transition.h"
#include "system_kit.h"

namespace {

using model_test::SystemKit;

// Both process-wide tables start and end empty, as after a released system.
class TransitionTable : public ::testing::Test {
protected:
  // Clearing before as well as after keeps entries left by other tests in the same process from
  // shifting the counts and indices.
  void SetUp() override {
    Transition::clearTable();
    clearChannels();
  }
  void TearDown() override {
    Transition::clearTable();
    clearChannels();
  }
};

TEST_F(TransitionTable, InterningIsByContentAndOrder) {
  SystemKit kit;
  Edge *pq[] = {kit.pEdge, kit.qEdge, nullptr};
  Edge *pqAgain[] = {kit.pEdge, kit.qEdge, nullptr};
  Edge *qp[] = {kit.qEdge, kit.pEdge, nullptr};
  Edge *p[] = {kit.pEdge, nullptr};

  const Transition first = Transition::intern(pq);
  // A separate array with equal contents must give the same handle, so lookup cannot depend on the
  // array's address.
  const Transition second = Transition::intern(pqAgain);
  EXPECT_EQ(first, second);
  EXPECT_NE(first.edges(), static_cast<Edge *const *>(pq)) << "the table keeps its own copy";
  EXPECT_NE(Transition::intern(qp), first);
  EXPECT_NE(Transition::intern(p), first) << "a prefix is another transition";
  // Five calls have stored three arrays: P then Q, Q then P, and P alone.
  EXPECT_EQ(Transition::tableSize(), 3U);

  // The length includes the closing null: two edges make 3, and the empty transition below makes
  // 1.
  EXPECT_EQ(Transition::length(first), 3U);
  EXPECT_TRUE(Transition::equals(first, pqAgain));
  EXPECT_FALSE(Transition::equals(first, qp));
  EXPECT_FALSE(Transition::equals(first, p));
}

TEST_F(TransitionTable, EmptyTransitionInternsAndIsAllControllable) {
  SystemKit kit;
  Edge *none[] = {nullptr};
  const Transition empty = Transition::intern(none);
  EXPECT_EQ(Transition::intern(none), empty);
  EXPECT_EQ(Transition::length(empty), 1U);
  // With no edge to say otherwise, the empty transition counts as controllable.
  EXPECT_TRUE(Transition::allControllable(empty));

  Edge *pq[] = {kit.pEdge, kit.qEdge, nullptr};
  kit.pEdge->setControllable(true);
  EXPECT_FALSE(Transition::allControllable(Transition::intern(pq)));
  kit.qEdge->setControllable(true);
  // The same interned array gave false a moment ago, so the answer follows the current flags of
  // the edges and is not fixed when the array is stored.
  EXPECT_TRUE(Transition::allControllable(Transition::intern(pq)));
}

TEST_F(TransitionTable, ClearingEmptiesTheTableAndManyArraysSurviveGrowth) {
  // Enough distinct arrays to make the table double several times; each is found again.
  SystemKit kit;
  // The table stores plain edge pointers, so these references keep the edges alive while it is in
  // use.
  std::vector<EdgeRef> edges;
  for (int k = 0; k < 200; ++k) {
    edges.emplace_back(new Edge());
  }
  std::vector<Transition> interned;
  for (std::size_t a = 0; a < edges.size(); ++a) {
    for (std::size_t b = 0; b < 60; ++b) {
      // A short-lived array rebuilt in every round; the handle has to refer to the table's own
      // copy.
      Edge *pair[] = {edges[a].get(), edges[b].get(), nullptr};
      interned.push_back(Transition::intern(pair));
    }
  }
  EXPECT_EQ(Transition::tableSize(), 200U * 60U);
  // Walks the pairs in the order they were stored, so n matches the position in interned. The
  // first pair has index 1 and the last, n = 11999, has 12000, because 0 is kept for the empty
  // transition.
  std::size_t n = 0;
  for (std::size_t a = 0; a < edges.size(); ++a) {
    for (std::size_t b = 0; b < 60; ++b, ++n) {
      Edge *pair[] = {edges[a].get(), edges[b].get(), nullptr};
      ASSERT_EQ(Transition::intern(pair), interned[n]) << a << "," << b;
      // Indices count the arrays in the order they were first stored and lead back to them.
      ASSERT_EQ(interned[n].index(), n + 1) << a << "," << b;
      ASSERT_EQ(Transition::fromIndex(interned[n].index()), interned[n]) << a << "," << b;
    }
  }
  Transition::clearTable();
  EXPECT_EQ(Transition::tableSize(), 0U);
  EXPECT_THROW(Transition::fromIndex(1), Bug) << "indices die with the table";
}

TEST_F(TransitionTable, NullAndEmptyTransitionShareIndexZero) {
  SystemKit kit;
  Edge *p[] = {kit.pEdge, nullptr};
  Edge *none[] = {nullptr};
  const Transition first = Transition::intern(p);
  // A default-constructed handle is null and yet reports index 0, while the handle that
  // fromIndex(0) returns below is not null and points to an array holding just the terminator.
  EXPECT_EQ(Transition().index(), 0U);
  // Index 0 stands for the empty transition even before anybody stored it, and storing it later
  // gives it index 0 without taking a number from the other arrays.
  const Transition empty = Transition::fromIndex(0);
  ASSERT_FALSE(empty.isNull());
  EXPECT_EQ(empty.edges()[0], nullptr);
  EXPECT_EQ(Transition::intern(none), empty);
  EXPECT_EQ(empty.index(), 0U);
  EXPECT_EQ(first.index(), 1U);
  Edge *q[] = {kit.qEdge, nullptr};
  // The next number is 2 although the empty transition was interned in between, so 3 has not been
  // given out and must throw.
  EXPECT_EQ(Transition::intern(q).index(), 2U);
  EXPECT_THROW(Transition::fromIndex(3), Bug);
}

TEST_F(TransitionTable, PrintsEveryEdgeOnItsOwnLine) {
  SystemKit kit;
  Edge *pq[] = {kit.pEdge, kit.qEdge, nullptr};
  std::ostringstream expected;
  // The expected text is built with the edge's own print, so this case checks only the order of
  // the edges and the newline after each.
  kit.pEdge->print(expected, 0);
  expected << "\n";
  kit.qEdge->print(expected, 0);
  expected << "\n";
  std::ostringstream out;
  printTransition(out, Transition::intern(pq));
  EXPECT_EQ(out.str(), expected.str());
}

TEST_F(TransitionTable, ChannelsNumberFromOneAgainAfterClearing) {
  EXPECT_EQ(registerChannel(false, false, "a"), 1);
  EXPECT_EQ(registerChannel(true, false, "b"), 2);
  EXPECT_EQ(registerChannel(true, true, "c"), 3);
  // The first flag makes a channel urgent, so b and c count. In the listing below they carry their
  // urgent numbers 1 and 2, and a, which is not urgent, shows 0.
  EXPECT_EQ(urgentChannelCount(), 2);
  std::ostringstream out;
  printChannels(out);
  EXPECT_EQ(out.str(), "Number of channels: 3\n  a (false, 0)\n  b (true, 1)\n  c (true, 2)\n");
  clearChannels();
  EXPECT_EQ(urgentChannelCount(), 0);
  EXPECT_EQ(registerChannel(false, true, "d"), 1);
  ASSERT_EQ(getChannels().size(), 1U);
  EXPECT_TRUE(getChannels()[0].broadcast);
}

// Channel priorities: each case declares priority levels as (higher, lower) pairs over four
// channels and states whether they are consistent, the error text, and whether the order is total.
struct PriorityCase {
  const char *name;
  // Each pair holds the channels of the higher level, then those of the lower; 0 stands for the
  // default level.
  std::vector<std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>> levels;
  bool consistent;
  const char *error;
  bool total;
};

// In a cycle the closure puts a channel above itself, so the message names one channel twice, the
// lowest in the cycle: 2 over 1 and 1 over 2 gives 1 over 1. Two separate pairs leave channels 1
// and 3 unordered, so that order is not total. Channels 3 and 4 share a level in the chain, which
// still counts as total, as does declaring nothing.
const PriorityCase kPriorityCases[] = {
    {"a < b and b < a",
     {{{2}, {1}}, {{1}, {2}}},
     false,
     "$Inconsistent_priorities_for_channels 1 $and 1",
     false},
    {"cycle through three",
     {{{2}, {1}}, {{3}, {2}}, {{1}, {3}}},
     false,
     "$Inconsistent_priorities_for_channels 1 $and 1",
     false},
    {"cycle not involving 1",
     {{{3}, {2}}, {{2}, {3}}},
     false,
     "$Inconsistent_priorities_for_channels 2 $and 2",
     false},
    {"unrelated a < b and c < d", {{{2}, {1}}, {{4}, {3}}}, true, "", false},
    {"chain over all with the default level",
     {{{0}, {1}}, {{2}, {0}}, {{3, 4}, {2}}},
     true,
     "",
     true},
    {"no priorities", {}, true, "", true},
};

TEST(ChannelPriorities, ClosureCyclesAndTotality) {
  for (const PriorityCase &c : kPriorityCases) {
    // A new system for each row, so that no priority carries over from the row before.
    System system;
    system.resizeChannelPriorities(4);
    for (const auto &[level, lower] : c.levels) {
      system.addChannelPriority(level, lower);
    }
    std::string error;
    // Must run before totality is asked for; it also fills the error text, which stays empty for a
    // consistent row.
    EXPECT_EQ(system.computeChannelPriorities(error), c.consistent) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(system.isPriorityOrderTotal(), c.total) << c.name;
  }
}

TEST(ChannelPriorities, ClosureIsTransitive) {
  System system;
  system.resizeChannelPriorities(3);
  system.addChannelPriority({3}, {2});
  system.addChannelPriority({2}, {1});
  std::string error;
  ASSERT_TRUE(system.computeChannelPriorities(error));
  // Never declared directly: it follows from 3 over 2 and 2 over 1.
  EXPECT_TRUE(system.hasPriorityOver(3, 1));
  EXPECT_FALSE(system.hasPriorityOver(1, 3));
}

TEST(ChannelPriorities, UnlistedChannelsStandAtTheDefaultLevel) {
  // Declared: 1 < default < 2; channel 3 is not listed, so 2 is above it and 1 below it.
  System system;
  system.resizeChannelPriorities(3);
  system.addChannelPriority({0}, {1});
  system.addChannelPriority({2}, {0});
  // The flags are indexed by channel number, with entry 0 for the default level: 1 and 2 are
  // listed, 3 is not. Channel 3 therefore takes the default's place, below 2 and above 1.
  system.applyDefaultPriority({false, true, true, false});
  EXPECT_TRUE(system.hasPriorityOver(2, 3));
  EXPECT_TRUE(system.hasPriorityOver(3, 1));
  EXPECT_FALSE(system.hasPriorityOver(3, 2));
  EXPECT_FALSE(system.hasPriorityOver(1, 3));
}

} // namespace
