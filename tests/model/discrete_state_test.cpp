/*
 * Checks the discrete part of a state: the location in each process slot, the integer, meta and
 * double variables, and the answers derived from them. Each test builds states from a kit system
 * with three processes, then moves locations or changes variables, owners or guards and compares
 * the queries with expected values. Slots 0 to 2 are the static processes P, Q and R; dynamic
 * slots follow from 3. States point at the system's own locations, so a change to a location or
 * edge shows through a state already built, whereas extra variables are added before the state is
 * made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "model/exceptions.h"
#include "system_kit.h"

namespace model_test {
namespace {

/// Every test starts and ends with an empty channel table: it is process-wide.
class DiscreteStateTest : public ::testing::Test {
protected:
  // The fixture's members are constructed before this runs, so the table is emptied after the kit
  // has been built, and channels a test needs must be registered in its body.
  void SetUp() override { clearChannels(); }
  void TearDown() override { clearChannels(); }

  // Takes ownership of the raw pointer the kit returns. Call it after adding variables to the
  // system, as the tests below do.
  std::unique_ptr<KitState> initial() { return std::unique_ptr<KitState>(kit.initialState()); }

  // GoogleTest creates a new fixture object for each test, so owners, edges and marks set on this
  // kit do not carry over to the next one.
  SystemKit kit;
};

TEST_F(DiscreteStateTest, SizesFollowTheLayout) {
  auto state = initial();
  EXPECT_EQ(state->getStaticProcessCount(), 3);
  EXPECT_EQ(state->getDynamicSlotCount(), 0);
  EXPECT_EQ(state->getVariableArray().fixedCount(), 2);
  EXPECT_EQ(state->getMetaArray().fixedCount(), 0);
  EXPECT_EQ(state->getMetaArray().dynamicCount(), 0);
  EXPECT_EQ(state->getDoubleArray().size(), 0);
  EXPECT_EQ(state->getSystem(), kit.system.get());
  EXPECT_EQ(state->getVariables()[0], 3);
  // The three elements of b share one integer, one bit each with b[0] lowest: 0b101 reads as 1, 0,
  // 1, which is why the fixed count above is 2 and not 4.
  EXPECT_EQ(state->getVariables()[1], 0b101);
}

TEST_F(DiscreteStateTest, EqualityIgnoresMetaVariablesAndDoubles) {
  kit.system->addStateMeta("m", 0, 9, 0);
  kit.system->addFPVariable("d", 0.0, false);
  auto a = initial();
  auto b = initial();
  ASSERT_TRUE(a->equalsDiscrete(*b));

  a->getMetaVariables()[0] = 4;
  a->getDoubles()[0] = 2.5;
  EXPECT_TRUE(a->equalsDiscrete(*b)) << "meta and double values do not distinguish states";

  b->getVariables()[0] = 4;
  EXPECT_FALSE(a->equalsDiscrete(*b));
  // Puts back the initial value so that the location of Q is the sole difference in the last
  // check.
  b->getVariables()[0] = 3;
  b->setLocation(1, kit.d);
  EXPECT_FALSE(a->equalsDiscrete(*b));
}

TEST_F(DiscreteStateTest, CopiesTakeLocationsAndVariables) {
  kit.system->addStateMeta("m", 0, 9, 0);
  auto source = initial();
  source->setLocation(0, kit.b);
  source->getVariables()[0] = 7;
  source->getMetaVariables()[0] = 5;
  source->addDynamicSlots(1);
  // Slot 3 is the first dynamic slot. It is filled so that the two ways of copying below can be
  // told apart: the copy constructor brings it along, copyLocationsAndVariables does not.
  source->setLocation(3, kit.e);

  KitState copy(*source);
  EXPECT_TRUE(copy.equalsDiscrete(*source));
  EXPECT_EQ(copy.getDynamicSlotCount(), 1);
  EXPECT_EQ(copy.getLocation(3), kit.e);
  EXPECT_EQ(copy.getMetaVariables()[0], 5);

  auto target = initial();
  target->getDoubleArray();
  target->copyLocationsAndVariables(*source);
  // The source has a dynamic slot that the target lacks, so this also pins that equalsDiscrete
  // does not count such a difference.
  EXPECT_TRUE(target->equalsDiscrete(*source));
  EXPECT_EQ(target->getMetaVariables()[0], 5);
  EXPECT_EQ(target->getDynamicSlotCount(), 0) << "dynamic slots stay";
}

TEST_F(DiscreteStateTest, UrgencyTestsSelectProcessesByOwnerAndMask) {
  kit.q->setOwner(1);
  auto state = initial();
  const std::uint8_t all[] = {1, 1, 1};
  const std::uint8_t onlyR[] = {0, 0, 1};
  // A non-zero byte selects the process at that index, and the byte of the process found is
  // returned. With Q in D the result is 7; P is left out by its 0.
  const std::uint8_t tagged[] = {0, 7, 9};
  // Owner -1 asks about the static processes of every owner.
  EXPECT_FALSE(state->isUrgentOrCommitted(-1));
  EXPECT_EQ(state->isUrgentOrCommittedMasked(nullptr), 0);
  EXPECT_FALSE(state->hasCommittedLocation());

  state->setLocation(1, kit.d); // Q, owner 1, committed
  EXPECT_TRUE(state->isUrgentOrCommitted(-1));
  EXPECT_TRUE(state->isUrgentOrCommitted(1));
  EXPECT_FALSE(state->isUrgentOrCommitted(0));
  EXPECT_TRUE(state->isCommitted(1));
  EXPECT_FALSE(state->isCommitted(2));
  EXPECT_EQ(state->isUrgentOrCommittedMasked(all), 1);
  EXPECT_EQ(state->isUrgentOrCommittedMasked(tagged), 7) << "the mask byte is the answer";
  EXPECT_EQ(state->isUrgentOrCommittedMasked(onlyR), 0);
  EXPECT_TRUE(state->hasCommittedLocation());

  // Q goes back to C first, so that the urgent location of P alone decides the answers.
  state->setLocation(1, kit.c);
  state->setLocation(0, kit.b); // P, urgent, not committed
  EXPECT_TRUE(state->isUrgentOrCommitted(-1));
  EXPECT_FALSE(state->isCommitted(-1));
  EXPECT_FALSE(state->hasCommittedLocation());
}

TEST_F(DiscreteStateTest, OnlyTheUnmaskedTestsSeeDynamicSlots) {
  auto state = initial();
  state->addDynamicSlots(2);
  EXPECT_EQ(state->getDynamicSlotCount(), 2);
  EXPECT_EQ(state->getLocation(3), nullptr);
  EXPECT_EQ(state->getLocation(4), nullptr);
  EXPECT_EQ(state->getLocation(0), kit.a) << "old slots are kept";

  state->setLocation(4, kit.d);
  // A null mask leaves no slot out, so D in slot 4 is found and the answer is 1. The tests by
  // owner below stay false because they do not look at dynamic slots.
  EXPECT_EQ(state->isUrgentOrCommittedMasked(nullptr), 1);
  EXPECT_TRUE(state->hasCommittedLocation());
  EXPECT_FALSE(state->isUrgentOrCommitted(-1));
  EXPECT_FALSE(state->isCommitted(-1));
}

// The slots `nextActingSlot` visits, in order.
std::vector<std::int32_t> actingSlots(const DiscreteState &state) {
  std::vector<std::int32_t> slots;
  // nextActingSlot(i) gives the first acting slot at or after i, hence the i + 1 to move on. It
  // returns the slot count when none is left, which ends the loop.
  for (std::int32_t i = state.nextActingSlot(0); i < state.getSlotCount();
       i = state.nextActingSlot(i + 1)) {
    slots.push_back(i);
  }
  return slots;
}

TEST_F(DiscreteStateTest, ActingSlotsFollowLocationsSpawnsExitsAndCopies) {
  // The analysis comes before the idle checks and before any state is built; keep that order,
  // since acting slots depend on which locations are idle.
  for (Process *process : {kit.p, kit.q, kit.r}) {
    process->analyse(*kit.system, false, true);
  }
  // E has no edge and no mark; B (urgent, no edge) and D (committed, no edge) may still act.
  ASSERT_TRUE(kit.e->isIdle());
  ASSERT_FALSE(kit.a->isIdle());
  ASSERT_FALSE(kit.b->isIdle());
  ASSERT_FALSE(kit.d->isIdle());
  auto state = initial();
  EXPECT_EQ(actingSlots(*state), (std::vector<std::int32_t>{0, 1}));

  state->setLocation(0, kit.b);
  state->setLocation(1, kit.d);
  EXPECT_EQ(actingSlots(*state), (std::vector<std::int32_t>{0, 1}));
  state->setLocation(1, kit.e);
  EXPECT_EQ(actingSlots(*state), (std::vector<std::int32_t>{0}));

  // Spawns one at a time past a word of bits and past the room the slots had: slot 3 + k takes
  // an idle location when k is odd, an acting one when k is even, and every third one exits.
  std::vector<std::int32_t> expected{0};
  // Traced: k = 0 puts A in slot 3, which acts; k = 1 puts idle E in slot 4; k = 2 puts A in slot
  // 5 and then empties it, so setting null must also take the slot out of the acting set.
  for (std::int32_t k = 0; k < 150; ++k) {
    state->addDynamicSlots(1);
    const std::int32_t slot = 3 + k;
    EXPECT_EQ(state->getLocation(static_cast<std::uint32_t>(slot)), nullptr);
    state->setLocation(static_cast<std::uint32_t>(slot), k % 2 == 0 ? kit.a : kit.e);
    if (k % 3 == 2) {
      state->setLocation(static_cast<std::uint32_t>(slot), nullptr);
    } else if (k % 2 == 0) {
      expected.push_back(slot);
    }
  }
  EXPECT_EQ(state->getSlotCount(), 153);
  EXPECT_EQ(actingSlots(*state), expected);
  EXPECT_EQ(state->getLocation(0), kit.b) << "growing keeps the old slots";

  KitState copy(*state);
  EXPECT_EQ(actingSlots(copy), expected);
  // The copy grows from 153 to 223 slots, so 222 is the last one. Its earlier acting slots must
  // survive the growth.
  copy.addDynamicSlots(70);
  copy.setLocation(222, kit.c);
  expected.push_back(222);
  EXPECT_EQ(actingSlots(copy), expected);
  EXPECT_EQ(copy.nextActingSlot(223), 223) << "none past the last: the slot count";

  // Only the static slots come over; the target's dynamic slots stay as they were.
  auto target = initial();
  target->addDynamicSlots(2);
  target->setLocation(4, kit.a);
  target->copyLocationsAndVariables(*state);
  // Slot 0 acts through the copied B, slots 1 and 2 received idle E, and slot 4 keeps the target's
  // own A.
  EXPECT_EQ(actingSlots(*target), (std::vector<std::int32_t>{0, 4}));
}

// The walk over runs of acting slots against the definition (a location that is there and not
// idle), and the committed set against a committed location put anywhere, on slot patterns that put
// runs and gaps at word edges, fill whole words, and end inside or at the end of a word: seeded,
// the seed and pattern named on failure.
TEST_F(DiscreteStateTest, ActingSlotWalkMatchesLocationsAcrossWords) {
  for (Process *process : {kit.p, kit.q, kit.r}) {
    process->analyse(*kit.system, false, true);
  }
  ASSERT_TRUE(kit.e->isIdle());
  ASSERT_FALSE(kit.a->isIdle());
  // What slot k holds, given what slot k - 1 held: 0 empty, 1 idle, 2 acting.
  struct Pattern {
    const char *name;
    std::int32_t (*kind)(std::int32_t k, std::int32_t previous, std::mt19937 &random);
  };
  const Pattern patterns[] = {
      {"all acting", [](std::int32_t, std::int32_t, std::mt19937 &) { return 2; }},
      {"all idle", [](std::int32_t, std::int32_t, std::mt19937 &) { return 1; }},
      {"alternating", [](std::int32_t k, std::int32_t, std::mt19937 &) { return 2 - k % 2; }},
      {"gap at each word edge", [](std::int32_t k, std::int32_t,
                                   std::mt19937 &) { return k % 64 == 63 || k % 64 == 0 ? 0 : 2; }},
      {"acting words between idle words",
       [](std::int32_t k, std::int32_t, std::mt19937 &) { return (k / 64) % 2 == 0 ? 2 : 1; }},
      {"random", [](std::int32_t, std::int32_t,
                    std::mt19937 &random) { return static_cast<std::int32_t>(random() % 3); }},
      {"random runs", [](std::int32_t, std::int32_t previous, std::mt19937 &random) {
         // Redraws the kind about once in 50 slots and otherwise repeats the previous one, which
         // gives long runs with irregular ends.
         return random() % 50 == 0 ? static_cast<std::int32_t>(random() % 3) : previous;
       }}};
  const std::uint32_t seed = 128;
  std::mt19937 random(seed);
  for (const Pattern &pattern : patterns) {
    // Past 4,096 slots the walk passes idle words by the summary of the words.
    for (const std::int32_t dynamic : {0, 1, 60, 61, 64, 125, 200, 317, 4093, 4157, 8300}) {
      // With the three static slots added, 61, 125, 317, 4093 and 4157 give 64, 128, 320, 4096 and
      // 4160 slots, which end exactly at a 64-bit word; the other sizes end inside one.
      auto state = initial();
      state->addDynamicSlots(static_cast<std::uint32_t>(dynamic));
      std::vector<std::int32_t> expected;
      std::int32_t kind = 2;
      for (std::int32_t k = 0; k < state->getSlotCount(); ++k) {
        kind = pattern.kind(k, kind, random);
        Location *location = kind == 2 ? kit.a : kind == 1 ? kit.e : nullptr;
        // Static processes are given a location in every pattern, so an empty kind becomes idle E
        // for slots 0 to 2. The expected list is unchanged by this, as neither acts.
        if (k < state->getStaticProcessCount() && location == nullptr) {
          location = kit.e;
        }
        state->setLocation(static_cast<std::uint32_t>(k), location);
        if (location == kit.a) {
          expected.push_back(k);
        }
      }
      std::vector<std::int32_t> walked;
      // The range walk is checked here and the step-by-step walk after it, both against the same
      // list.
      for (const std::int32_t slot : state->actingSlots()) {
        walked.push_back(slot);
      }
      EXPECT_EQ(walked, expected) << "seed " << seed << ", " << pattern.name << ", " << dynamic
                                  << " dynamic slots";
      EXPECT_EQ(actingSlots(*state), expected) << pattern.name << ", " << dynamic;

      // The committed set, asked by the word: one committed slot anywhere, the last included.
      ASSERT_FALSE(state->hasCommittedLocation()) << pattern.name << ", " << dynamic;
      const auto slots = static_cast<std::uint32_t>(state->getSlotCount());
      for (const std::uint32_t slot : {slots - 1, static_cast<std::uint32_t>(random() % slots)}) {
        // The old location, possibly null, is restored after the check, so the next slot starts
        // from a state without a committed location.
        Location *was = state->getLocation(slot);
        state->setLocation(slot, kit.d);
        EXPECT_TRUE(state->hasCommittedLocation()) << pattern.name << ", slot " << slot;
        // A temporary copy must answer the same, so copying has to carry the committed set too.
        EXPECT_TRUE(KitState(*state).hasCommittedLocation()) << pattern.name << ", slot " << slot;
        state->setLocation(slot, was);
        EXPECT_FALSE(state->hasCommittedLocation()) << pattern.name << ", slot " << slot;
      }
    }
  }
}

// Urgent binary edges on channel 3 in P (sending) and Q (receiving) with constant guards.
struct SyncCase {
  int sendGuard;
  int receiveGuard;
  // The sign gives the direction and the size the channel number: 3 sends on channel 3, -3
  // receives on it.
  int receiveChannel;
  bool urgentChannel;
  bool expected;
};

TEST_F(DiscreteStateTest, UrgentSynchronisationNeedsBothEnabledPartners) {
  // The first row is the one that synchronises. The others break one condition each: receiver
  // guard 0, sender guard 0, both sides sending, receiver on channel 2, channel 3 not urgent.
  const SyncCase cases[] = {
      {1, 1, -3, true, true}, {1, 0, -3, true, false}, {0, 1, -3, true, false},
      {1, 1, 3, true, false}, {1, 1, -2, true, false}, {1, 1, -3, false, false},
  };
  for (const SyncCase &c : cases) {
    clearChannels();
    // A new system for each row, because link adds edges to its locations; the fixture's kit is
    // left alone.
    SystemKit k;
    for (int channel = 1; channel <= 3; ++channel) {
      registerChannel(c.urgentChannel && channel == 3, false, "c" + std::to_string(channel));
    }
    const auto link = [&](Location *from, int guard, int channel) {
      EdgeRef edge(new Edge());
      edge->setGuard(constant(guard), constant(guard), std::to_string(guard));
      edge->setSync(constant(channel), {channel}, "c");
      from->addUrgentEdge(edge.get());
      // Bits count from 0 while channels count from 1: sending on 3 sets send bit 2, and receiving
      // with -3 sets receive bit 2.
      ChannelBitPair pair(3);
      (channel > 0 ? pair.setSend(channel - 1) : pair.setReceive(-channel - 1));
      from->getUrgentChannels() = pair;
    };
    link(k.a, c.sendGuard, 3);
    link(k.c, c.receiveGuard, c.receiveChannel);
    std::unique_ptr<KitState> state(k.initialState());
    const std::string row = std::to_string(c.sendGuard) + "," + std::to_string(c.receiveGuard) +
                            "," + std::to_string(c.receiveChannel);
    EXPECT_EQ(state->hasUrgentSynchronisation(-1, nullptr), c.expected) << row;
    // Masks out Q, so the sender has no partner even in the row that otherwise synchronises.
    const std::uint8_t withoutQ[] = {1, 0, 1};
    EXPECT_FALSE(state->hasUrgentSynchronisation(-1, withoutQ)) << row;
    // Now P alone has owner 4, and asking for that owner again leaves the sender without a
    // partner.
    k.p->setOwner(4);
    EXPECT_FALSE(state->hasUrgentSynchronisation(4, nullptr)) << row;
  }
}

TEST_F(DiscreteStateTest, UrgentBroadcastSendDecidesAlone) {
  registerChannel(true, true, "bc");
  EdgeRef send(new Edge());
  send->setGuard(constant(0), constant(0), "0");
  send->setSync(constant(1), {1}, "bc!");
  kit.b->addUrgentBroadcastSend(send.get());
  auto state = initial();
  state->setLocation(0, kit.b);
  EXPECT_FALSE(state->hasUrgentSynchronisation(-1, nullptr));
  // The guard is replaced on the edge after the state was built, and the answer follows, so guards
  // are evaluated at the time of the query.
  send->setGuard(constant(1), constant(1), "1");
  EXPECT_TRUE(state->hasUrgentSynchronisation(-1, nullptr));
  clearChannels();
  EXPECT_FALSE(state->hasUrgentSynchronisation(-1, nullptr)) << "no urgent channel, no answer";
}

TEST_F(DiscreteStateTest, LoopEntriesAndVisitCounts) {
  auto state = initial();
  EXPECT_FALSE(state->avoidsLoopEntries(nullptr));
  // Edge lists end with a null pointer. A null list and an empty list both answer false.
  const Edge *empty[] = {nullptr};
  EXPECT_FALSE(state->avoidsLoopEntries(empty));
  const Edge *both[] = {kit.pEdge, kit.qEdge, nullptr};
  EXPECT_TRUE(state->avoidsLoopEntries(both));
  // C is where Q stands; marking it as a loop entry is enough to turn the answer for the same two
  // edges to false.
  kit.c->setLoopEntry(true);
  EXPECT_FALSE(state->avoidsLoopEntries(both));

  // Each call adds one to the counter of every location currently occupied. The counters belong to
  // the locations, not the state: A and E reach 2, while unoccupied B stays at 0.
  state->countVisits();
  state->countVisits();
  EXPECT_EQ(kit.a->getEntryCount(), 2);
  EXPECT_EQ(kit.e->getEntryCount(), 2);
  EXPECT_EQ(kit.b->getEntryCount(), 0);
}

TEST_F(DiscreteStateTest, PrintsThroughTheSystem) {
  auto state = initial();
  std::ostringstream all, masked;
  state->print(all);
  EXPECT_EQ(all.str(), "( P.A Q.C R.E ) i=3 b[0]=1 b[1]=0 b[2]=1 \n");
  // The mask selects which processes are printed; the variables are written in full either way.
  const std::uint8_t mask[] = {0, 1, 0};
  state->printDiscrete(masked, mask);
  EXPECT_EQ(masked.str(), "( Q.C ) i=3 b[0]=1 b[1]=0 b[2]=1 \n");
}

} // namespace
} // namespace model_test
