/*
 * Checks what decorators around a state do with the reads and writes that expressions make: pass
 * them through, refuse the writes, keep them in buffers the caller owns, or log the clock
 * operations. A test wraps a state made by the kit, evaluates expressions on the wrapper, and then
 * reads a variable through both objects to see where the value went. The modest tests go through
 * `applyUpdates` instead and compare the state before and after. Variables have to be added to the
 * system before a state or buffer is made from it, since both follow the slots the system has
 * then.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decorator_kit.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/state_decorator.h"
#include "model/system.h"
#include "system_kit.h"

namespace {

using model_test::AssignClock;
using model_test::AssignInt;
using model_test::ClockGuard;
using model_test::KitState;
using model_test::Sequence;
using model_test::SystemKit;

// A state whose clock part is empty: every clock constraint fails on it.
class EmptyClockState : public KitState {
public:
  using KitState::KitState;
  // Failing on every call shows whether a clock guard reached this state or was answered by a
  // decorator in front of it.
  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return false; }
};

// The kit with a second clock y and a meta variable m, and states built after them.
struct DecoratorKit : SystemKit {
  Variable *y = system->addClock("y", 0.0, false);
  Variable *m = system->addStateMeta("m", 0, 100, 7);
  Variable *d = system->addFPVariable("d", 1.5, false);
  // Members are initialised in declaration order, so m and d are already in the system when the
  // slot counts are read. A buffer moved above them could come out too short for the states.
  std::vector<std::int32_t> ints = std::vector<std::int32_t>(system->getIntSlots());
  std::vector<std::int32_t> metas = std::vector<std::int32_t>(system->getMetaSlots());
  std::vector<double> doubles = std::vector<double>(system->getDoubleSlots());
};

TEST(StateDecorators, SimulatingUpdateChangesOnlyTheBuffers) {
  DecoratorKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  kit.i->setValue(state.get(), 4);
  SimulatingStateDecorator simulating(state.get(), kit.ints.data(), kit.metas.data(),
                                      kit.doubles.data());
  // Reads 4 and writes 4 + 1 = 5, both through the decorator. The state must still hold 4
  // afterwards, and in the same way m goes from 7 to 8 in the meta buffer only.
  AssignInt(kit.i, kit.i, 1).evaluate(&simulating);
  AssignInt(kit.m, kit.m, 1).evaluate(&simulating);
  EXPECT_EQ(kit.i->getValue(state.get()), 4);
  EXPECT_EQ(kit.i->getValue(&simulating), 5);
  EXPECT_EQ(kit.m->getValue(state.get()), 7);
  EXPECT_EQ(kit.m->getValue(&simulating), 8);
  // The vectors start as zeros and neither update touches this variable, so the 1 must have been
  // copied from the state when the decorator was built.
  EXPECT_EQ(kit.bits[2]->getValue(&simulating), 1) << "the buffer starts as a copy of the state";
  // A double written by an update (a step back over a transition that assigns one) goes to the
  // buffer too, and later updates read it there.
  kit.d->setDouble(state.get(), 1.5);
  // Takes over the same three buffers, so `simulating` no longer has them to itself and is not
  // read after this.
  SimulatingStateDecorator fresh(state.get(), kit.ints.data(), kit.metas.data(),
                                 kit.doubles.data());
  EXPECT_EQ(kit.d->getDouble(&fresh), 1.5);
  kit.d->setDouble(&fresh, 4.25);
  EXPECT_EQ(kit.d->getDouble(&fresh), 4.25);
  EXPECT_EQ(kit.d->getDouble(state.get()), 1.5);
}

TEST(StateDecorators, ConstDecoratorReadsTheStateAndAcceptsEveryClockGuard) {
  DecoratorKit kit;
  // Built by hand because the kit's factory returns a plain KitState. The initial values (i = 3, m
  // = 7) are therefore filled in by the explicit `initialiseState` call.
  EmptyClockState state(*kit.system);
  kit.system->initialiseState(&state, nullptr);
  // Asks for clock 1 <= 3. The state refuses it whatever the bound is.
  ClockGuard guard({{1, 0, dbm::makeRaw(3, true)}});
  EXPECT_EQ(guard.evaluate(&state), 0);

  ConstStateDecorator decorator(&state);
  // The decorator accepts the constraint itself; had it forwarded the call, the result would be 0
  // as above.
  EXPECT_EQ(guard.evaluate(&decorator), 1);
  // Reads forward to the wrapped state's arrays.
  EXPECT_EQ(kit.i->getValue(&decorator), 3);
  EXPECT_EQ(kit.m->getValue(&decorator), 7);
  EXPECT_EQ(kit.bits[0]->getValue(&decorator), 1);
  kit.d->setDouble(&state, 1.5);
  EXPECT_EQ(kit.d->getDouble(&decorator), 1.5);
  EXPECT_EQ(decorator.asSymbolic(), nullptr);
  // A write has nowhere to go: it is refused, and the state keeps its value.
  EXPECT_THROW(AssignInt(kit.i, model_test::constant(5)).evaluate(&decorator), Bug);
  EXPECT_THROW(AssignInt(kit.m, model_test::constant(5)).evaluate(&decorator), Bug);
  EXPECT_THROW(kit.d->setDouble(&decorator, 2.0), Bug);
  EXPECT_EQ(kit.i->getValue(&state), 3);
}

TEST(StateDecorators, RecorderListsClockOperationsInCallOrder) {
  DecoratorKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  // The value of a clock variable is its index, which does not depend on a state, so null is
  // enough here.
  const auto x = static_cast<std::uint32_t>(kit.x->getValue(nullptr));
  const auto y = static_cast<std::uint32_t>(kit.y->getValue(nullptr));
  StepBackRecorder recorder(state.get(), kit.ints.data(), kit.metas.data(), kit.doubles.data());
  // Two constraints, x <= 5 and 0 - y < -1, the second meaning y > 1. They are logged with their
  // clock indices in this order.
  ClockGuard({{x, 0, dbm::makeRaw(5, true)}, {0, y, dbm::makeRaw(-1, false)}}).evaluate(&recorder);
  Sequence({new AssignClock(x, 0), new AssignClock(y, 0, static_cast<std::int32_t>(x)),
            new AssignInt(kit.i, kit.i, 2)})
      .evaluate(&recorder);

  using Entry = std::pair<std::int32_t, std::int32_t>;
  // An entry holds the assigned clock and either a constant or the negated index of the source
  // clock: x := 0 gives (x, 0) and y := x gives (y, -x).
  const std::vector<Entry> expected = {
      {static_cast<std::int32_t>(x), 0},
      {static_cast<std::int32_t>(y), -static_cast<std::int32_t>(x)}};
  EXPECT_EQ(recorder.getAssignments(), expected);
  ASSERT_EQ(recorder.getConstraints().size(), 2U);
  EXPECT_EQ(recorder.getConstraints()[0].i, x);
  EXPECT_EQ(recorder.getConstraints()[1].j, y);
  // The integer assignment of the sequence is not logged as a clock operation. It lands in the
  // buffer as 3 + 2 = 5, and the state keeps 3.
  EXPECT_EQ(kit.i->getValue(state.get()), 3);
  EXPECT_EQ(kit.i->getValue(&recorder), 5);

  // A shared log is emptied by the next recorder, and keeps what that one records.
  StepBackLog log;
  log.assignments.emplace_back(9, 9);
  StepBackRecorder second(state.get(), kit.ints.data(), kit.metas.data(), kit.doubles.data(), log);
  AssignClock(y, 4).evaluate(&second);
  EXPECT_EQ(log.assignments, (std::vector<Entry>{{static_cast<std::int32_t>(y), 4}}));
}

TEST(StateDecorators, ModestUpdatesReadTheValuesFromBeforeTheTransition) {
  for (bool modest : {false, true}) {
    DecoratorKit kit;
    Variable *a = kit.system->addStateVariable("a", 0, 10, 1, false);
    Variable *b = kit.system->addStateVariable("b", 0, 10, 2, false);
    kit.pEdge->setUpdate(new AssignInt(a, b), "a := b");
    kit.qEdge->setUpdate(new AssignInt(b, a), "b := a");
    kit.system->setModest(modest);
    std::unique_ptr<KitState> state(kit.initialState());
    // The edge list ends at the null pointer, and updates run in array order.
    Edge *transition[] = {kit.pEdge, kit.qEdge, nullptr};
    kit.system->applyUpdates(state.get(), transition);
    EXPECT_EQ(a->getValue(state.get()), 2) << modest;
    // Starting from a = 1 and b = 2, a plain run sets a to 2 and then b reads that new 2. A modest
    // run lets b read the old a, 1, so the values swap.
    EXPECT_EQ(b->getValue(state.get()), modest ? 1 : 2) << modest;
    EXPECT_EQ(kit.i->getValue(state.get()), 3) << "untouched variables survive the commit";
  }
}

TEST(StateDecorators, ModestUpdateThatFailsLeavesTheStateUnchanged) {
  DecoratorKit kit;
  kit.system->setModest(true);
  std::vector<std::string> log;
  kit.pEdge->setUpdate(new AssignInt(kit.i, model_test::constant(9)), "i := 9");
  kit.system->addAfterUpdate(new model_test::Recorder(log, "after"));
  std::unique_ptr<KitState> state(kit.initialState());
  // The after-update runs on the decorator too, and the commit follows it.
  Edge *transition[] = {kit.pEdge, nullptr};
  kit.system->applyUpdates(state.get(), transition);
  EXPECT_EQ(kit.i->getValue(state.get()), 9);
  EXPECT_EQ(log, std::vector<std::string>{"after"});

  struct Throwing : TrivialExpression {
    void accept(ExpressionVisitor &) override {}
    std::int32_t evaluate(PublicState *) override { throw RuntimeError("update failed"); }
  };
  kit.qEdge->setUpdate(new Throwing(), "fails");
  Edge *failing[] = {kit.pEdge, kit.qEdge, nullptr};
  // The first run committed 9. Without this reset, a value leaked by the failing run, which also
  // assigns 9, would go unnoticed.
  kit.i->setValue(state.get(), 3);
  // The first edge has already assigned i when the second throws. The exception has to leave
  // before the commit, so the state still holds 3.
  EXPECT_THROW(kit.system->applyUpdates(state.get(), failing), RuntimeError);
  EXPECT_EQ(kit.i->getValue(state.get()), 3);
}

TEST(StateDecorators, EveryDecoratorGivesTheWrappedLocationsAndSystem) {
  DecoratorKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  ModestScratch modestScratch;
  StateDecorator plain(state.get());
  ConstStateDecorator constant(state.get());
  SimulatingStateDecorator simulating(state.get(), kit.ints.data(), kit.metas.data(),
                                      kit.doubles.data());
  StepBackRecorder recorder(state.get(), kit.ints.data(), kit.metas.data(), kit.doubles.data());
  ModestState modest(state.get(), modestScratch, kit.system->getIntSlots());
  const std::pair<const char *, PublicState *> decorators[] = {{"plain", &plain},
                                                               {"const", &constant},
                                                               {"simulating", &simulating},
                                                               {"recorder", &recorder},
                                                               {"modest", &modest}};
  for (const auto &[name, decorator] : decorators) {
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(decorator->getLocation(slot), state->getLocation(slot)) << name << slot;
    }
    EXPECT_EQ(decorator->getSystem(), kit.system.get()) << name;
    // Double results are the decorator's own.
    decorator->doubleResult = 2.5;
    // Had the decorator shared the field with the state, the 2.5 written above would show up here.
    EXPECT_EQ(state->doubleResult, 0.0) << name;
  }
}

TEST(StateDecorators, PlainDecoratorForwardsWrites) {
  DecoratorKit kit;
  std::unique_ptr<KitState> state(kit.initialState());
  StateDecorator plain(state.get());
  // No buffer is involved: 3 + 4 = 7 ends up in the state itself, as does 7 + 1 = 8 for m.
  AssignInt(kit.i, kit.i, 4).evaluate(&plain);
  AssignInt(kit.m, kit.m, 1).evaluate(&plain);
  EXPECT_EQ(kit.i->getValue(state.get()), 7);
  EXPECT_EQ(kit.m->getValue(state.get()), 8);
}

} // namespace
