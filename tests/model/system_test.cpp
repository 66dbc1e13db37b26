/*
 * Checks the runtime model against a small hand-built system: starting states, shared values, the
 * state pool, text output, location numbering, update order and visiting, then edges, processes
 * and channel bit sets on their own. Most cases build a fresh SystemKit, alter it through the raw
 * pointers it exposes, and compare the outcome with literal text or numbers. States from
 * getInitialState are handed back with recycle, while a KitState from the kit is owned by a
 * unique_ptr. The channel table is shared by the whole process, so the case that fills it clears
 * it before and after.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system_clock_accessor.h"
#include "system_kit.h"

namespace model_test {
namespace {

TEST(System, InitialStateTakesInitialLocationsAndValues) {
  SystemKit kit;
  // An initial value outside the range is rejected by the variable and does not stop the build.
  kit.system->addStateVariable("wide", 0, 1, 5, false);
  // Declared after the kit and so destroyed before it, while the system the state was built from
  // still exists.
  std::unique_ptr<KitState> state(kit.initialState());
  std::ostringstream out;
  kit.system->printState(*state, out, nullptr);
  // The start value 5 of wide lies outside 0 to 1, so it prints as 0. Clocks do not appear, and
  // the last item too is followed by a space before the newline.
  EXPECT_EQ(out.str(), "( P.A Q.C R.E ) i=3 b[0]=1 b[1]=0 b[2]=1 wide=0 \n");
}

TEST(System, InitialStatesGiveDoublesTheirInitialValues) {
  // The symbolic and the concrete initial state agree on a double's starting value.
  SystemKit kit;
  // Added before either state is requested, so both are made from a system that already has d.
  Variable *d = kit.system->addFPVariable("d", 2.5, false);
  SymbolicState *symbolic = kit.system->getInitialState(nullptr);
  EXPECT_DOUBLE_EQ(d->getDouble(symbolic), 2.5);
  // The symbolic state is a raw pointer that has to be given back by hand; the concrete one below
  // is owned by its unique_ptr.
  symbolic->recycle();
  std::unique_ptr<ConcreteState> concrete = kit.system->getInitialConcreteState();
  EXPECT_DOUBLE_EQ(d->getDouble(concrete.get()), 2.5);
}

// Meta variables and function frames hold one value for all states; a trace is replayed from the
// values its search started with, whatever the search left in them.
TEST(System, SharedValuesAreRestoredAsSaved) {
  SystemKit kit;
  System &s = *kit.system;
  Variable *meta = s.addSystemMeta("m", 0, 10, 0, false);
  Variable *frame = s.addSystemMetaFP("d", 0.0, false);
  Variable *state = s.addStateVariable("v", 0, 10, 0, false);
  // Null is enough as the state here, because these two values are held outside any state. The
  // variable v below needs holder.
  meta->setValue(nullptr, 4);
  frame->setDouble(nullptr, 2.5);
  s.saveSharedValues();
  meta->setValue(nullptr, 10);
  frame->setDouble(nullptr, -1.0);
  KitState holder(s);
  // Written after the save and still 7 after the restore, which shows that the restore does not
  // reach into states.
  state->setValue(&holder, 7);

  s.restoreSharedValues();
  EXPECT_EQ(meta->getValue(nullptr), 4);
  EXPECT_EQ(frame->getDouble(nullptr), 2.5);
  EXPECT_EQ(state->getValue(&holder), 7) << "values kept in states are not the system's";

  // A variable dropped since the save is left alone, and a restore can be repeated.
  s.truncateVariables(frame->getNumber());
  // Only meta is used from here on: the cut was made at the number of d, and m was added before
  // it. The saved 4 must replace this 9, and the second restore must find the saved values still
  // there.
  meta->setValue(nullptr, 9);
  s.restoreSharedValues();
  s.restoreSharedValues();
  EXPECT_EQ(meta->getValue(nullptr), 4);
}

TEST(System, PooledStatesAreRefilled) {
  SystemKit kit;
  SymbolicState *state = kit.system->getInitialState(nullptr);
  // Location, variable, zone and trace index are all spoiled before the state goes back, so a part
  // that the refill forgot would show up below.
  state->setLocation(0, kit.b);
  // Index 0 is i, the first state variable the kit adds; its start value 3 is what the refilled
  // state must hold again.
  state->getVariables()[0] = 9;
  state->getZone().setEmpty();
  state->setTraceIndex(4);
  state->recycle();
  SymbolicState *again = kit.system->getInitialState(nullptr);
  // The same address proves that the recycled object was reused; without this the checks below
  // could pass on a newly built state.
  EXPECT_EQ(again, state);
  EXPECT_EQ(again->getLocation(0), kit.a);
  EXPECT_EQ(again->getVariables()[0], 3);
  EXPECT_EQ(again->getTraceIndex(), -1);
  // An assertion that stops the test, since looking for the origin only makes sense once the
  // emptied zone has been filled again.
  ASSERT_EQ(again->getZone().size(), 1u);
  EXPECT_TRUE(again->getZone().containsOrigin()) << "the initial zone is the origin";
  again->recycle();
}

TEST(System, FalseInitialInvariantThrowsAndReturnsTheState) {
  SystemKit kit;
  // C is the initial location of Q, so a constant 0 as its invariant makes the unmasked initial
  // configuration impossible.
  kit.c->setInvariant(constant(0), "false");
  // Starting from an empty pool, the count of 1 after the exception can only be the state that the
  // failed call had taken.
  ASSERT_EQ(kit.system->pooledStateCount(), 0u);
  EXPECT_THROW(kit.system->getInitialState(nullptr), InitialStateUndefinedException);
  EXPECT_EQ(kit.system->pooledStateCount(), 1u) << "the state taken goes back to the pool";

  // A mask that leaves Q out does not check its invariant.
  const std::uint8_t withoutQ[] = {1, 0, 1};
  // The mask has one entry per process in the order P, Q, R. This call succeeds and takes the
  // pooled state, so the count falls from 1 to 0.
  SymbolicState *state = kit.system->getInitialState(withoutQ);
  EXPECT_EQ(kit.system->pooledStateCount(), 0u);
  // The same state fails or passes depending on the mask alone: Q's false invariant counts without
  // it and is skipped with it.
  EXPECT_FALSE(kit.system->checkInvariants(state, nullptr));
  EXPECT_TRUE(kit.system->checkInvariants(state, withoutQ));
  state->recycle();
}

TEST(System, AStateSizedForFewerProcessesIsRefused) {
  SystemKit kit;
  // Leaves a state sized for three processes in the pool, so that the process added next makes it
  // one slot too small.
  SymbolicState *early = kit.system->getInitialState(nullptr);
  early->recycle();
  kit.system->addProcess(ProcessRef(new Process(0, "Late")), false);
  EXPECT_THROW(kit.system->getInitialState(nullptr), Bug);
  EXPECT_EQ(kit.system->pooledStateCount(), 1u) << "the refused state goes back to the pool";
  // A state of another kind handed to the pool is released, not kept.
  kit.system->returnToPool(new KitState(*kit.system));
  EXPECT_EQ(kit.system->pooledStateCount(), 1u);
}

TEST(System, PrintLocationsHonoursTheMask) {
  SystemKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  // One zero per process leaves everything out, and only the brackets remain.
  const std::uint8_t none[] = {0, 0, 0};
  std::ostringstream empty;
  kit.system->printLocations(*state, empty, none);
  EXPECT_EQ(empty.str(), "( )");

  // Dynamic slots are named after the dynamic template at their position; empty ones are left out.
  ProcessRef spawned(new Process(1, "Spawned"));
  kit.system->addProcess(spawned, true);
  // P, Q and R have indices 0 to 2, so the spawned template is process 3. The last argument marks
  // the location as dynamic.
  Location *inside = kit.system->getLocationTable().addLocation(3, 0, "S", false, false, true);
  // Slots 3 and 4 are added behind the static ones, but only slot 3 receives a location; slot 4
  // stays empty and must not be printed.
  state->addDynamicSlots(2);
  state->setLocation(3, inside);
  std::ostringstream out;
  kit.system->printLocations(*state, out, nullptr);
  EXPECT_EQ(out.str(), "( P.A Q.C R.E Spawned.S )");
}

TEST(System, ReserveLocationsHasAHardLimit) {
  System system;
  // Reserving the limit asks for gigabytes of untouched address space; the address sanitizer
  // maps shadow for all of it (seconds and ~1 GiB), so only the plain build reserves it.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_NO_THROW(system.reserveLocations(16777216));
#endif
  // Written as try and catch because the message is checked as well as the type. The value is one
  // above the limit of 2 to the power 24.
  try {
    system.reserveLocations(16777217);
    FAIL() << "accepted more than 16777216 locations";
  } catch (const RuntimeError &error) {
    EXPECT_STREQ(error.what(), "Cannot handle systems with more than 16777216 locations");
  }
}

TEST(System, LocationNumbering) {
  System system;
  // Room for exactly two static locations, A and B; the two dynamic ones do not use it up, but the
  // third static one below is refused.
  system.reserveLocations(2);
  LocationTable &table = system.getLocationTable();
  Location *first = table.addLocation(0, 0, "A", false, false, false);
  Location *dynamic = table.addLocation(1, 0, "D", false, false, true);
  Location *second = table.addLocation(0, 1, "B", false, false, false);
  Location *dynamic2 = table.addLocation(1, 1, "E", false, false, true);
  EXPECT_EQ(first->getNumber(), 0);
  EXPECT_EQ(second->getNumber(), 1);
  // D arrives when one static record exists, and E when two static and one dynamic exist, which
  // gives 1 and 3. Static numbers count static records alone, so B also has number 1.
  EXPECT_EQ(dynamic->getNumber(), 1) << "numbered after the records added so far";
  EXPECT_EQ(dynamic2->getNumber(), 3);
  EXPECT_EQ(table.size(), 2);
  // Number 1 was given to both B and D; the lookup answers with the static location.
  EXPECT_EQ(table.getLocation(1), second);
  EXPECT_EQ(table.getLocation(3), dynamic2);
  // Numbers past the last record and negative ones give null instead of an exception.
  EXPECT_EQ(table.getLocation(4), nullptr);
  EXPECT_EQ(table.getLocation(-1), nullptr);
  // Records never move: one more static location than reserved is refused.
  EXPECT_THROW(table.addLocation(0, 2, "C", false, false, false), Bug);
  // The refused insertion must leave earlier records where they were, since edges and processes
  // keep plain pointers to them.
  EXPECT_EQ(second, &table.records()[1]);
}

TEST(System, UpdatesRunInOrder) {
  SystemKit kit;
  std::vector<std::string> log;
  System &s = *kit.system;
  s.addBeforeUpdate(ExpressionRef(new Recorder(log, "before")));
  s.addAfterUpdate(ExpressionRef(new Recorder(log, "after1")));
  s.addAfterUpdate(ExpressionRef(new Recorder(log, "after2")));
  kit.pEdge->setUpdate(ExpressionRef(new Recorder(log, "p")), "p()");
  kit.qEdge->setUpdate(ExpressionRef(new Recorder(log, "q")), "q()");
  std::unique_ptr<KitState> state(kit.initialState());
  // Q's edge comes first, against the order in which the kit built them, so the log shows that the
  // array decides the order. The null entry ends the array.
  Edge *transition[] = {kit.qEdge, kit.pEdge, nullptr};
  s.applyUpdates(state.get(), transition);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "q", "p", "after1", "after2"}));
}

TEST(System, PrintsProcessesAndStatistics) {
  SystemKit kit;
  // Listings show the text passed along with an expression, not the expression itself: this
  // invariant is a constant 1 but prints as x <= 5.
  kit.a->setInvariant(constant(1), "x <= 5");
  kit.b->setLoopEntry(true);
  kit.pEdge->setUpdate(constant(0), "i := 0");
  std::ostringstream out;
  kit.system->print(out);
  // The plus signs around B come from the loop entry flag; its urgency, and D being committed,
  // leave no mark here. Q's edge has no update text, hence the two spaces before its closing
  // brace.
  const std::string expected =
      "The system has 3 processes.\n\n"
      "Process: P\n  Process with 2 states.\nStates:\n"
      "  A { x <= 5}\n  +B+ { }\nEdges: \n"
      "  P.A->P.B { 1, tau, i := 0 }\n\n"
      "Process: Q\n  Process with 2 states.\nStates:\n"
      "  C { }\n  D { }\nEdges: \n  Q.C->Q.D { 1, tau,  }\n\n"
      "Process: R\n  Process with 1 states.\nStates:\n  E { }\nEdges: \n\n";
  EXPECT_EQ(out.str(), expected);

  // One counter of each kind is changed on a different object, so a value printed in the wrong
  // section or row would be noticed.
  kit.a->countEntry();
  kit.e->setTimeSpent(1.5);
  kit.qEdge->countVisit();
  std::ostringstream stats;
  kit.system->printStatistics(stats);
  EXPECT_EQ(stats.str(), "\nEntered locations:\nP.A => 1\nP.B => 0\nQ.C => 0\nQ.D => 0\nR.E => 0\n"
                         "\nTime spent in locations:\nP.A => 0\nP.B => 0\nQ.C => 0\nQ.D => 0\n"
                         "R.E => 1.5\n"
                         "\nVisited edges: \nP.A->P.B { 1, tau, i := 0 } => 0\n"
                         "Q.C->Q.D { 1, tau,  } => 1\n");
  kit.system->resetStatistics();
  EXPECT_EQ(kit.a->getEntryCount(), 0);
  EXPECT_EQ(kit.e->getTimeSpent(), 0.0);
  EXPECT_EQ(kit.qEdge->getVisitCount(), 0);

  // Without any process the three headings are still written, each with nothing below it.
  System empty;
  std::ostringstream none;
  empty.printStatistics(none);
  EXPECT_EQ(none.str(), "\nEntered locations:\n\nTime spent in locations:\n\nVisited edges: \n");
}

TEST(System, LayoutListingMarksUrgentAndCommittedLocations) {
  SystemKit kit;
  std::ostringstream out;
  kit.system->printLayout(out);
  const std::string text = out.str();
  // Only fragments are searched for, so the rest of the listing may change freely. The field
  // before the name holds the kind and is empty for the plain location A.
  EXPECT_NE(text.find(":location:urgent:B"), std::string::npos) << text;
  EXPECT_NE(text.find(":location:committed:D"), std::string::npos) << text;
  EXPECT_NE(text.find(":location::A"), std::string::npos) << text;
}

TEST(System, VisitorSeesLocationsEdgesProcessesThenTheSystem) {
  struct Trace : ModelVisitor {
    std::string text;
    void visitSystem(System &) override { text += "S"; }
    void visitProcess(Process &p) override { text += "(" + p.getName() + ")"; }
    void visitLocation(Location &l) override { text += l.getName(); }
    void visitEdge(Edge &) override { text += "e"; }
  } trace;
  SystemKit kit;
  kit.system->accept(trace);
  // For P the locations A and B come first, then its edge, then the process itself. R has no edge,
  // so E is followed directly by its process, and the system closes the walk.
  EXPECT_EQ(trace.text, "ABe(P)CDe(Q)E(R)S");
}

TEST(System, ClockAccessorNamesEveryClock) {
  SystemKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  auto accessor =
      base::ObjectRef<SystemClockAccessor>(new SystemClockAccessor(*kit.system, state.get()));
  EXPECT_EQ(accessor->getClockName(0), "t(0)");
  EXPECT_EQ(accessor->getClockName(1), "x");
  // A number without a clock yields a made-up name containing that number rather than an error.
  EXPECT_EQ(accessor->getClockName(2), "#absent2");
  // A dynamic clock has the number behind the place kept for "#time".
  kit.system->addClock("d", 0.0, true);
  // The static clocks hold 0 and 1, place 2 is kept free and d gets 3, so number 2 is absent
  // although a higher one has a name.
  const SystemClockAccessor withDynamic(*kit.system, state.get());
  EXPECT_EQ(withDynamic.getClockName(1), "x");
  EXPECT_EQ(withDynamic.getClockName(2), "#absent2");
  EXPECT_EQ(withDynamic.getClockName(3), "d");
  EXPECT_EQ(withDynamic.getClockName(4), "#absent4");
}

TEST(Edge, IdentitiesAndPrintForms) {
  SystemKit kit;
  Edge &edge = *kit.pEdge;
  edge.addIdentity(4, {});
  edge.addIdentity(5, {1, 2});
  std::ostringstream identity;
  edge.writeIdentity(identity);
  // The identity added last is written first: 5 with its values 1 and 2, then 4 with none. A
  // semicolon closes each group.
  EXPECT_EQ(identity.str(), "0 5 1 2 ; 0 4 ; ");
  // An edge through a branch point counts as the two model edges it stands for, so that the
  // count names every group the text holds.
  Edge plain;
  plain.setProcess(edge.getProcess());
  plain.addIdentity(2, {0});
  Edge *const edges[] = {&edge, &plain, nullptr};
  std::ostringstream transition;
  Edge::writeTransition(transition, edges);
  // The leading 3 is two groups from the first edge plus one from the second.
  EXPECT_EQ(transition.str(), "3 0 5 1 2 ; 0 4 ; 0 2 0 ; ");
  std::ostringstream none;
  // A null array is accepted and counts as no edges.
  Edge::writeTransition(none, nullptr);
  EXPECT_EQ(none.str(), "0 ");

  std::ostringstream printed;
  edge.setUpdate(constant(0), "i := 0");
  // Level 1 puts one tab before the edge and another after the opening brace.
  edge.print(printed, 1);
  EXPECT_EQ(printed.str(), "\tP.A->P.B { \t1, tau, i := 0 }");
}

TEST(Edge, ReadsAndWritesComeFromItsExpressions) {
  Edge edge;
  // Builds a constant whose read and write sets are filled by hand, so no real variables are
  // needed. Every number is used once, which lets the results be traced to their source.
  const auto withSets = [](std::set<std::int32_t> reads, std::set<std::int32_t> writes) {
    ExpressionRef e = constant(1);
    e->reads = std::move(reads);
    e->writes = std::move(writes);
    return e;
  };
  edge.setGuard(withSets({1}, {}), withSets({2}, {}), "g");
  edge.setSync(withSets({3}, {}), {}, "tau");
  edge.setUpdate(withSets({4}, {5, 6}), "u");
  // 1 and 2 come from the two guard expressions, 3 from the synchronisation and 4 from the update,
  // so none of the four may be skipped.
  EXPECT_EQ(edge.getReads(), (std::set<std::int32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(Edge().isEnabled(nullptr)) << "an edge without a guard is unguarded";
  EXPECT_TRUE(Edge().applyGuard(nullptr));
  EXPECT_EQ(edge.getWrites(), (std::set<std::int32_t>{5, 6}));

  Location location(0, 0, 0, "L", false, false);
  location.setInvariant(withSets({7, 8}, {}), "inv");
  // What the invariant reads counts as live in the location, even with no edge present.
  EXPECT_EQ(location.getLiveVariables(), (std::set<std::int32_t>{7, 8}));
}

TEST(Process, ChannelSetsAreSizedFromTheChannelTable) {
  clearChannels();
  // Numbers start at 1, so 32 channels need bits up to 32, one more than a 32-bit word can hold.
  for (int c = 1; c <= 32; ++c) {
    registerChannel(false, false, "c" + std::to_string(c));
  }
  Process process(0, "P");
  process.markChannelInSet1(32);
  ASSERT_EQ(process.getInputChannels().size(), 2u);
  // Channel 32 is bit 0 of the second word, since 32 = 1 * 32 + 0.
  EXPECT_EQ(process.getInputChannels()[1], 1u);
  // Marking a channel in one set leaves the others without storage until they are marked
  // themselves.
  EXPECT_TRUE(process.getOutputChannels().empty());
  process.markChannelInSet2(1);
  process.markChannelInSet3(31);
  EXPECT_EQ(process.getOutputChannels()[0], 2u);
  EXPECT_EQ(process.getCspChannels()[0], 1u << 31);
  // A channel registered after the set was sized still fits.
  process.markChannelInSet1(70);
  // 70 = 2 * 32 + 6, so the set must have grown to a third word with bit 6 set.
  EXPECT_EQ(process.getInputChannels()[2], 1u << 6);
  clearChannels();
}

TEST(ChannelBitPair, SynchronisationNeedsOppositeDirections) {
  ChannelBitPair sender(40), receiver(40), other(40), none(40);
  EXPECT_EQ(sender.sendBits().size(), 2u);
  // Channels 35 and 3 both fall on bit 3, in the second and first word respectively, so a
  // comparison that mixed up words would wrongly match sender with other.
  sender.setSend(35);
  receiver.setReceive(35);
  other.setReceive(3);
  EXPECT_TRUE(sender.canSynchronise(receiver));
  EXPECT_TRUE(receiver.canSynchronise(sender));
  // One side must send where the other receives; the sender has no receive bit, so it cannot pair
  // with itself.
  EXPECT_FALSE(sender.canSynchronise(sender));
  EXPECT_FALSE(sender.canSynchronise(other));
  EXPECT_TRUE(sender.any());
  EXPECT_FALSE(none.any());
  EXPECT_FALSE(ChannelBitPair().any());
}

} // namespace
} // namespace model_test
