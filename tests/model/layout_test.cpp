/*
 * Pins down where System places each kind of variable: its number, its slot within a state, and
 * the lists it appears in. Static and dynamic variables are numbered apart, but the dynamic part
 * of a state follows the static part, so dynamic slots shift when static variables are added.
 * Clocks have numbers of their own, with a place kept for "#time" once dynamic clocks exist. The
 * later tests add temporary variables and remove them again, which works only while nothing that
 * shapes a state stands behind them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>

#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "system_kit.h"

namespace model_test {
namespace {

TEST(Layout, BitArraysShareOneIntSlotPer32Elements) {
  System system;
  // This variable takes int slot 0, so the words of the bit array start at 1. Its 33 elements need
  // two words, which makes three slots in total.
  system.addStateVariable("i", 0, 1, 0, false);
  std::vector<bool> initial(33, false);
  initial[0] = true;
  initial[32] = true;
  const std::vector<Variable *> bits = system.addBitArray("b", 1, initial, false);
  ASSERT_EQ(bits.size(), 33u);
  EXPECT_EQ(system.getIntSlots(), 3);
  const auto *first = dynamic_cast<StateBitVariable *>(bits[0]);
  const auto *last31 = dynamic_cast<StateBitVariable *>(bits[31]);
  const auto *last = dynamic_cast<StateBitVariable *>(bits[32]);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(first->getWord(), 1);
  EXPECT_EQ(last31->getWord(), 1);
  // Element 31 uses the top bit of the first word, and element 32 starts again at the lowest bit
  // of the next.
  EXPECT_EQ(last31->getMask(), 1u << 31);
  EXPECT_EQ(last->getWord(), 2);
  EXPECT_EQ(last->getMask(), 1u);
  // Names count from the first index given, here 1, so the element at position 32 is called b[33].
  EXPECT_EQ(last->getName(), "b[33]");
  EXPECT_EQ(last->getInitialValue(), 1);
  // Every bit is a variable of its own: 1 + 33 = 34 variables share the three slots.
  EXPECT_EQ(system.getIntVariables().size(), 34u);
  EXPECT_EQ(system.getStateVariables().size(), 34u);

  const std::size_t before = system.getVariables().size();
  EXPECT_TRUE(system.addBitArray("none", 0, {}, false).empty());
  EXPECT_EQ(system.getVariables().size(), before);
  EXPECT_EQ(system.getIntSlots(), 3);
}

TEST(Layout, NumbersSlotsAndListsFollowRegistration) {
  System system;
  // Static and dynamic doubles share one run of slots, static ones first: s0 and s1 take 0 and 1,
  // d0 and d1 take 2 and 3. Ints and meta variables count separately, so n0 and m both start at 0.
  Variable *s0 = system.addFPVariable("s0", 0.0, false);
  Variable *s1 = system.addFPVariable("s1", 0.0, false);
  Variable *m = system.addStateMeta("m", 0, 5, 0);
  Variable *sm = system.addSystemMeta("f", 0, 5, 0, false);
  Variable *d0 = system.addFPVariable("d0", 0.0, true);
  Variable *d1 = system.addFPVariable("d1", 0.0, true);
  Variable *n0 = system.addStateVariable("n0", 0, 5, 0, true);
  Variable *c = system.addClock("c", 0.0, true);

  EXPECT_EQ(dynamic_cast<FPVariable *>(s1)->getSlot(), 1);
  EXPECT_EQ(dynamic_cast<FPVariable *>(d0)->getSlot(), 2);
  EXPECT_EQ(dynamic_cast<FPVariable *>(d1)->getSlot(), 3);
  EXPECT_EQ(dynamic_cast<StateVariable *>(n0)->getSlot(), 0);
  EXPECT_EQ(dynamic_cast<StateMetaVariable *>(m)->getSlot(), 0);

  // Static numbers are positions; dynamic ones are positions after a fixed base, so that static
  // variables added later never move them.
  const std::int32_t base = System::kDynamicVariableBase;
  EXPECT_EQ(s0->getNumber(), 0);
  EXPECT_EQ(s1->getNumber(), 1);
  EXPECT_EQ(m->getNumber(), 2);
  EXPECT_EQ(sm->getNumber(), 3);
  EXPECT_EQ(d0->getNumber(), base);
  EXPECT_TRUE(d0->isOfDynamicTemplate());
  // The clock is the fourth dynamic variable registered, after d0, d1 and n0, hence base + 3.
  EXPECT_EQ(c->getNumber(), base + 3);
  EXPECT_EQ(system.getVariable(base + 3), c);
  EXPECT_EQ(system.getVariable(base + 4), nullptr);
  EXPECT_EQ(system.getVariable(4), nullptr);
  EXPECT_EQ(system.getVariable(-1), nullptr);
  EXPECT_EQ(d0->reads, (std::set<std::int32_t>{base}));

  EXPECT_EQ(system.getDoubleVariables(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(system.getDynamicDoubleVariables(), (std::vector<std::int32_t>{base, base + 1}));
  // The clock is missing here because clocks are listed apart; likewise the system meta variable
  // is absent from the static state variables below.
  EXPECT_EQ(system.getDynamicStateVariables(),
            (std::vector<std::int32_t>{base, base + 1, base + 2}));
  EXPECT_EQ(system.getStateVariables(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(system.getSystemMetaVariables(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(system.getDynamicClocks(), (std::vector<std::int32_t>{base + 3}));
  EXPECT_EQ(c->getValue(nullptr), 1) << "behind the place kept for #time";
  EXPECT_EQ(system.findVariable("d0"), nullptr) << "dynamic variables are not searched";
}

// A statistical check adds "#time" as the last static clock and removes it afterwards; the
// processes of dynamic templates are compiled by those checks and by concrete simulation steps
// alike, and each keeps the clock numbers it was compiled with. No two clocks may ever share a
// number, in whichever order the commands come.
TEST(Layout, DynamicClocksNeverMeetTheTimeClock) {
  System system;
  system.addClock("t(0)", 0.0, false);
  system.addClock("x", 0.0, false);
  EXPECT_EQ(system.getValuationSize(), 2) << "no dynamic clock, no place for #time";
  auto number = [](Variable *v) { return dynamic_cast<ClockVariable *>(v)->getClockNumber(); };

  // The first dynamic clock also brings in the place for "#time": two static clocks, that place
  // and the new clock make a size of 4.
  const std::int32_t outside = number(system.addClock("a", 0.0, true));
  EXPECT_EQ(system.getValuationSize(), 4);
  // "#time" moves into the place kept for it, number 2, so only the dynamic clock added next makes
  // the valuation grow, to 5.
  const std::int32_t time = number(system.addTimeClock());
  const std::int32_t during = number(system.addClock("b", 0.0, true));
  EXPECT_EQ(system.getValuationSize(), 5);
  // The place stays reserved after the removal. If the size shrank here, the next dynamic clock
  // would get a number that is already in use.
  system.removeTimeClock();
  const std::int32_t after = number(system.addClock("c", 0.0, true));
  EXPECT_EQ(system.getValuationSize(), 6);

  // A set drops duplicates, so five entries mean that no two of these clocks share a number. The 1
  // is the static clock x.
  const std::set<std::int32_t> numbers = {1, outside, time, during, after};
  EXPECT_EQ(numbers.size(), 5u) << outside << " " << time << " " << during << " " << after;
  EXPECT_EQ(time, 2);
  for (const std::int32_t clock : {outside, during, after}) {
    EXPECT_GT(clock, time);
    EXPECT_LT(clock, system.getValuationSize());
  }
}

TEST(Layout, SystemMetaBitArraysLiveInTheirObjects) {
  System system;
  system.addStateVariable("i", 0, 1, 0, false);
  // The array starts at index 2, so its second element is f[3]. Its bits still receive variable
  // numbers, 1 and 2, although they take no slot in the state.
  const std::vector<Variable *> bits = system.addSystemMetaBitArray("f", 2, {false, true});
  ASSERT_EQ(bits.size(), 2u);
  EXPECT_EQ(bits[1]->getName(), "f[3]");
  EXPECT_EQ(bits[1]->getInitialValue(), 1);
  EXPECT_EQ(bits[1]->getUpper(), 1);
  EXPECT_EQ(system.getSystemMetaVariables(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(system.getIntSlots(), 1) << "no state slot";
  EXPECT_EQ(system.getStateVariables().size(), 1u);
}

TEST(Layout, ProcessesAreNumberedStaticThenDynamic) {
  System system;
  Variable *p = system.addProcess(ProcessRef(new Process(0, "P")), false);
  Variable *q = system.addProcess(ProcessRef(new Process(0, "Q")), false);
  Variable *t = system.addProcess(ProcessRef(new Process(0, "T")), true);
  // The value of a process variable is its process index, which does not depend on a state, so
  // null will do. The dynamic process T follows the two static ones.
  EXPECT_EQ(p->getValue(nullptr), 0);
  EXPECT_EQ(q->getValue(nullptr), 1);
  EXPECT_EQ(t->getValue(nullptr), 2);
  EXPECT_TRUE(t->isOfDynamicTemplate());
  EXPECT_EQ(system.findProcess("T")->getIndex(), 2);
  EXPECT_EQ(system.findProcess("Q")->getIndex(), 1);
  EXPECT_EQ(system.findProcess("X"), nullptr);
}

TEST(Layout, DepthCounterAndDistanceAreAddedOnce) {
  SystemKit kit;
  System &s = *kit.system;
  s.addDepthCounter();
  s.addDepthCounter();
  s.addDistanceVariable();
  s.addDistanceVariable();
  // Four calls leave two slots, one for the depth counter and one for the distance.
  EXPECT_EQ(s.getMetaSlots(), 2);
  Variable *depth = s.findVariable("#depth");
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(s.findVariable("#dist")->getLower(), -2147483647 - 1);

  KitState *state = kit.initialState();
  // The transition is a list of edges ended by a null pointer; here a single edge takes part.
  Edge *transition[] = {kit.pEdge, nullptr};
  s.applyUpdates(state, transition);
  EXPECT_EQ(depth->getValue(state), 1) << "a second counter would have added 2";
  delete state;
}

TEST(Layout, TimeClockIsTheLastClockAndVariable) {
  SystemKit kit;
  System &s = *kit.system;
  // Recycling hands the state to the system's pool, so there is something for addTimeClock() to
  // discard.
  s.getInitialState(nullptr)->recycle();
  ASSERT_EQ(s.pooledStateCount(), 1u);

  Variable *time = s.addTimeClock();
  EXPECT_EQ(s.pooledStateCount(), 0u) << "pooled states carry the old clock dimension";
  EXPECT_EQ(s.getTimeClock(), 2);
  EXPECT_EQ(time->getName(), "#time");
  // A second call finds "#time" already in last position and returns the same variable instead of
  // adding another clock.
  EXPECT_EQ(s.addTimeClock(), time);
  EXPECT_EQ(s.getClockCount(), 3);

  s.removeTimeClock();
  EXPECT_FALSE(s.hasTimeClock());
  EXPECT_EQ(s.getClockCount(), 2);
  const std::size_t variables = s.getVariables().size();
  // Removing when no "#time" is present does nothing.
  s.removeTimeClock();
  EXPECT_EQ(s.getVariables().size(), variables);

  s.addTimeClock();
  // The meta variable now stands behind "#time". From here on adding it again and removing it both
  // throw, because each requires it to be the last variable.
  s.addStateMeta("later", 0, 1, 0);
  EXPECT_THROW(s.addTimeClock(), Bug);
  try {
    s.removeTimeClock();
    FAIL() << "removed a #time that is not last";
  } catch (const Bug &bug) {
    EXPECT_STREQ(bug.what(), "Remove: #time is not the last variable!");
  }
}

TEST(Layout, TauClockMustBeLast) {
  SystemKit kit;
  System &s = *kit.system;
  Variable *tau = s.addClock("#tau", 0.0, false);
  const std::int32_t clock = dynamic_cast<ClockVariable *>(tau)->getClockNumber();
  const std::size_t variables = s.getVariables().size();

  // The caller has to name the clock it expects to remove. Numbers just below and just above are
  // refused before anything is touched.
  for (std::int32_t wrong : {clock - 1, clock + 1}) {
    try {
      s.removeTauClock(wrong);
      FAIL() << wrong;
    } catch (const Bug &bug) {
      EXPECT_STREQ(bug.what(), "Remove: #tau is not the last variable!");
    }
    EXPECT_EQ(s.getVariables().size(), variables) << "nothing is removed";
  }
  s.removeTauClock(clock);
  EXPECT_EQ(s.getClockCount(), clock);
  EXPECT_EQ(s.getVariables().size(), variables - 1);
}

// A property compiled while "#tau" is in place registers the frames of the functions it calls
// behind it; they live outside the states and go with the clock. Anything that shapes a state
// behind it is an internal fault, and nothing is removed then.
TEST(Layout, TauClockTakesLaterFramesWithIt) {
  struct Case {
    const char *name;
    std::function<void(System &)> addLater;
    bool removed;
  };
  const Case cases[] = {
      {"frames",
       [](System &s) {
         // These three stay outside the state's slots, so they may be dropped together with the
         // clock. The cases below each take a slot or a clock number in the state and block the
         // removal.
         s.addSystemMeta("return ", INT32_MIN, INT32_MAX, 0, false);
         s.addSystemMetaFP("", 0.0, false);
         s.addConstant(3, false);
       },
       true},
      {"a state variable", [](System &s) { s.addStateVariable("later", 0, 1, 0, false); }, false},
      {"a meta slot", [](System &s) { s.addStateMeta("later", 0, 1, 0); }, false},
      {"a double", [](System &s) { s.addFPVariable("later", 0.0, false); }, false},
      {"a clock", [](System &s) { s.addClock("later", 0.0, false); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new kit for each case, since a refused removal leaves "#tau" and the later variable in the
    // system.
    SystemKit kit;
    System &s = *kit.system;
    const std::size_t variables = s.getVariables().size();
    Variable *tau = s.addClock("#tau", 0.0, false);
    const std::int32_t clock = dynamic_cast<ClockVariable *>(tau)->getClockNumber();
    c.addLater(s);
    const std::size_t grown = s.getVariables().size();
    if (c.removed) {
      s.removeTauClock(clock);
      EXPECT_EQ(s.getClockCount(), clock);
      EXPECT_EQ(s.getVariables().size(), variables);
      EXPECT_EQ(s.findVariable("#tau"), nullptr);
      // The next compilation numbers its frames from where "#tau" stood.
      EXPECT_EQ(s.addSystemMeta("again", 0, 1, 0, false)->getNumber(),
                static_cast<std::int32_t>(variables));
    } else {
      EXPECT_THROW(s.removeTauClock(clock), Bug);
      EXPECT_EQ(s.getVariables().size(), grown) << "nothing is removed";
    }
  }
}

TEST(Layout, TruncationDropsVariablesAndTheirNumbers) {
  System system;
  system.addStateVariable("kept", 0, 1, 0, false);
  system.addClock("t(0)", 0.0, false);
  // The cut is the number of the first variable to go: "kept" is 0 and the clock is 1, so "tmp",
  // "frame" and "tmpd" with 2, 3 and 4 are dropped.
  const std::int32_t cut = static_cast<std::int32_t>(system.getVariables().size());
  system.addStateVariable("tmp", 0, 1, 0, false);
  system.addSystemMeta("frame", 0, 1, 0, false);
  system.addFPVariable("tmpd", 0.0, false);

  system.truncateVariables(cut);
  EXPECT_EQ(system.getVariables().size(), 2u);
  EXPECT_EQ(system.getIntVariables(), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(system.getStateVariables(), (std::vector<std::int32_t>{0}));
  EXPECT_TRUE(system.getSystemMetaVariables().empty());
  EXPECT_TRUE(system.getDoubleVariables().empty());
  EXPECT_EQ(system.getClocks(), (std::vector<std::int32_t>{1}));
  // The two ints are "kept" and the dropped "tmp"; truncation shortens the lists but does not give
  // slots back.
  EXPECT_EQ(system.getIntSlots(), 2) << "slot counters stay";
  EXPECT_EQ(system.getDoubleSlots(), 1);

  // A dynamic cut leaves the static variables alone.
  system.addStateVariable("dyn0", 0, 1, 0, true);
  system.addStateVariable("dyn1", 0, 1, 0, true);
  // A cut at or above the base counts within the dynamic variables: base + 1 keeps dyn0 and drops
  // dyn1.
  system.truncateVariables(System::kDynamicVariableBase + 1);
  EXPECT_EQ(system.getDynamicVariables().size(), 1u);
  EXPECT_EQ(system.getDynamicIntVariables(),
            (std::vector<std::int32_t>{System::kDynamicVariableBase}));
  EXPECT_EQ(system.getVariables().size(), 2u);
}

// A state holds its dynamic part right after its static part; a static variable that a later
// query adds must not land in the slot of a variable of an already compiled dynamic process.
TEST(Layout, StaticSlotsAddedLaterMoveTheDynamicOnesUp) {
  System system;
  system.addStateVariable("i", 0, 9, 0, false);
  system.addFPVariable("d", 0.0, false);
  auto *n = dynamic_cast<StateVariable *>(system.addStateVariable("n", 0, 9, 0, true));
  auto *f = dynamic_cast<FPVariable *>(system.addFPVariable("f", 0.0, true));
  ASSERT_NE(n, nullptr);
  ASSERT_NE(f, nullptr);
  // At this point i and d are the only static variables, so the dynamic parts begin at slot 1 in
  // both arrays.
  EXPECT_EQ(n->getSlot(), 1);
  EXPECT_EQ(f->getSlot(), 1);

  auto *j = dynamic_cast<StateVariable *>(system.addStateVariable("j", 0, 9, 0, false));
  auto *e = dynamic_cast<FPVariable *>(system.addFPVariable("e", 0.0, false));
  const std::vector<Variable *> bits = system.addBitArray("b", 0, {true}, false);
  const auto *bit = dynamic_cast<StateBitVariable *>(bits.at(0));
  ASSERT_NE(bit, nullptr);
  EXPECT_EQ(j->getSlot(), 1);
  EXPECT_EQ(bit->getWord(), 2);
  // The static ints are now i, j and the word of the bit array, slots 0 to 2. The existing
  // variable object reports its new slot, so expressions that point to it stay usable.
  EXPECT_EQ(n->getSlot(), 3) << "after every static int slot";
  EXPECT_EQ(e->getSlot(), 1);
  EXPECT_EQ(f->getSlot(), 2) << "after every static double slot";
  EXPECT_EQ(system.getIntSlots(), 3);
  EXPECT_EQ(system.getDynamicIntSlots(), 1);

  // A state built now keeps the values apart.
  KitState state(system);
  // The writes all come before the reads, so two variables sharing a slot would show up as a wrong
  // value below.
  ASSERT_TRUE(j->setValue(&state, 5));
  ASSERT_TRUE(bits[0]->setValue(&state, 1));
  ASSERT_TRUE(n->setValue(&state, 7));
  ASSERT_TRUE(e->setDouble(&state, 2.5));
  ASSERT_TRUE(f->setDouble(&state, 4.5));
  EXPECT_EQ(j->getValue(&state), 5);
  EXPECT_EQ(bits[0]->getValue(&state), 1);
  EXPECT_EQ(n->getValue(&state), 7);
  EXPECT_EQ(e->getDouble(&state), 2.5);
  EXPECT_EQ(f->getDouble(&state), 4.5);
}

TEST(Layout, CollectClocksPicksTheClocksOfASet) {
  SystemKit kit;
  System &s = *kit.system;
  Variable *y = s.addClock("y", 0.0, false);
  // The set mixes an int variable, two clocks and a number that belongs to no variable. The result
  // holds clock numbers rather than variable numbers, and the other two entries are passed over.
  const std::set<std::int32_t> numbers{kit.i->getNumber(), y->getNumber(), kit.x->getNumber(),
                                       12345};
  EXPECT_EQ(s.collectClocks(numbers), (std::set<std::int32_t>{1, 2}));
}

} // namespace
} // namespace model_test
