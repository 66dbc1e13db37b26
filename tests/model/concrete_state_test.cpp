// The concrete state: clock tests with their tolerance, copies, the dynamic-process table and
// exits, delay tests, the initial state, and sums over the live instances of a dynamic template.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "system_kit.h"
#include "vexa/records.h"

namespace {

using dbm::diffconstraint_t;
using dbm::makeRaw;
using model_test::constant;

/// Static process P (A initial, B urgent, C committed) with clocks x and y (y starts at 2.5), a
/// double d starting at 0.25 and an int i starting at 4; three instances of one dynamic template
/// T, each with a location; an iterator variable for sums over T.
struct DynamicModel {
  // The raw pointers below refer to objects that the system keeps alive, so they are valid only as
  // long as this reference is held.
  SystemRef system{new System()};
  Variable *x = nullptr;
  Variable *y = nullptr;
  Variable *d = nullptr;
  Variable *i = nullptr;
  Variable *iterator = nullptr;
  Location *a = nullptr, *b = nullptr, *c = nullptr;
  Process *p = nullptr;
  std::vector<Process *> instances;
  VEXA::template_t dynamicTemplate;

  DynamicModel() {
    System &s = *system;
    // The reference clock has to be added first: it takes number 0, which gives x number 1 and y
    // number 2, the numbers the tests pass to clock calls and constraints.
    s.addClock("t(0)", 0.0, false);
    x = s.addClock("x", 0.0, false);
    y = s.addClock("y", 2.5, false);
    d = s.addFPVariable("d", 0.25, false);
    i = s.addStateVariable("i", 0, 10, 4, false);
    iterator = s.addSystemMeta("it", 0, 100, 0, false);
    s.reserveLocations(3);
    ProcessRef process(new Process(3, "P"));
    s.addProcess(process, false);
    p = process.get();
    const char *names[] = {"A", "B", "C"};
    Location **slots[] = {&a, &b, &c};
    // Of the flags passed to addLocation, the first makes C (k == 2) committed and the second
    // makes B (k == 1) urgent. A has neither and so allows delay.
    for (std::int32_t k = 0; k < 3; ++k) {
      *slots[k] =
          s.getLocationTable().addLocation(p->getIndex(), k, names[k], k == 2, k == 1, false);
      p->setLocation(k, *slots[k]);
    }
    p->setInitialLocation(a);
    dynamicTemplate.dynamic = true;
    dynamicTemplate.dynamicIndex = 0;
    // P was added before and sits in slot 0, so the instances get slots 1, 2 and 3. Their instance
    // numbers start from 0 and give the position within the live list, not the slot.
    for (std::int32_t k = 0; k < 3; ++k) {
      ProcessRef instance(new Process(1, "T(" + std::to_string(k) + ")"));
      instance->setDynamicTemplateIndex(0);
      instance->setInstanceNumber(k);
      s.addProcess(instance, true);
      Location *only =
          s.getLocationTable().addLocation(instance->getIndex(), 0, "L", false, false, true);
      instance->setLocation(0, only);
      instance->setInitialLocation(only);
      instances.push_back(instance.get());
    }
  }

  /// A table in which every instance is live, in slot order.
  DynamicInstancesRef allLive() const {
    DynamicInstancesRef table(new DynamicInstances(1));
    SpawnRecord &record = table->record(0);
    // processes, slots and live describe the same list and must agree: position k holds a process
    // and its slot index, and live counts the leading positions in use.
    for (Process *instance : instances) {
      record.processes.emplace_back(instance);
      record.slots.push_back(instance->getIndex());
    }
    record.live = 3;
    return table;
  }
};

TEST(ConcreteState, ClockTestsHaveATolerance) {
  struct Case {
    double x;
    double y;
    std::uint32_t i, j;
    std::int32_t bound;
    bool weak;
    bool holds;
  };
  // Neighbouring doubles near 5 are about 8.9e-16 apart, so 5 + 1e-15 really is above 5 and passes
  // x <= 5 only through the tolerance; 5.001 is too far off. A pair (0, 1) with bound -1 reads x
  // >= 1: for 0.999 the difference is -0.999, which is above -1 and fails. With 7 and 3 the
  // difference 4 meets <= 4 but not < 4.
  const Case cases[] = {
      {5 + 1e-15, 0, 1, 0, 5, true, true}, {5.001, 0, 1, 0, 5, true, false},
      {5, 0, 1, 0, 5, false, false},       {4.999, 0, 1, 0, 5, false, true},
      {5, 0, 1, 0, 5, true, true},         {1, 0, 0, 1, -1, true, true},
      {0.999, 0, 0, 1, -1, true, false},   {1, 0, 0, 1, -1, false, false},
      {7, 3, 1, 2, 4, true, true},         {7, 3, 1, 2, 4, false, false},
      {7, 3, 2, 1, -4, true, true},        {7, 3, 1, 2, 3, true, false},
  };
  DynamicModel model;
  ConcreteState state(*model.system);
  for (const Case &c : cases) {
    state.setClockValue(1, c.x);
    state.setClockValue(2, c.y);
    const diffconstraint_t constraint = {c.i, c.j, makeRaw(c.bound, c.weak)};
    const std::string row = "x=" + std::to_string(c.x) + " y=" + std::to_string(c.y) + " x" +
                            std::to_string(c.i) + "-x" + std::to_string(c.j) +
                            (c.weak ? "<=" : "<") + std::to_string(c.bound);
    EXPECT_EQ(state.constrain(&constraint, 1), c.holds) << row;
    EXPECT_EQ(state.satisfies(c.i, c.j, constraint.value), c.holds) << row;
    // The same question is asked in three ways. tightenDouble takes the plain number and a strict
    // flag, while the raw bound was built from a weak flag, hence the negation.
    EXPECT_EQ(state.tightenDouble(c.i, c.j, c.bound, !c.weak), c.holds) << row;
    // On a concrete state a constraint is only a test. The values are compared exactly, since
    // clamping a clock to its bound would change it by less than the tolerance would show.
    double value = 0;
    state.getClockValue(1, value);
    EXPECT_EQ(value, c.x) << "constrain changed the valuation: " << row;
    state.getClockValue(2, value);
    EXPECT_EQ(value, c.y) << "constrain changed the valuation: " << row;
  }
  // Several constraints: false at the first violated one, the valuation unchanged.
  state.setClockValue(1, 2.0);
  state.setClockValue(2, 1.0);
  // With x = 2 and y = 1 the first constraint, x <= 3, holds and the second, y < 1, fails. Passing
  // a count of 1 leaves the failing one out.
  const diffconstraint_t pair[] = {{1, 0, makeRaw(3, true)}, {2, 0, makeRaw(1, false)}};
  EXPECT_FALSE(state.constrain(pair, 2));
  EXPECT_TRUE(state.constrain(pair, 1));
  double value = 0;
  state.getClockValue(2, value);
  EXPECT_EQ(value, 1.0);
}

TEST(ConcreteState, ResetsCopiesAndRangeChecks) {
  DynamicModel model;
  ConcreteState state(*model.system);
  state.resetClock(1, 3);
  state.copyClock(2, 1);
  double value = 0;
  state.getClockValue(2, value);
  EXPECT_EQ(value, 3.0);
  EXPECT_EQ(model.y->getDouble(&state), 3.0);
  EXPECT_EQ(state.asConcrete(), &state);
  // The model has clocks 0, 1 and 2, so 3 is the first number out of range. Resets, reads and
  // constraints have to reject it rather than reach past the valuation.
  EXPECT_THROW(state.resetClock(3, 0), Bug);
  EXPECT_THROW(state.getClockValue(7, value), Bug);
  const diffconstraint_t beyond = {3, 0, makeRaw(1, true)};
  EXPECT_THROW(state.constrain(&beyond, 1), Bug);
}

TEST(ConcreteState, CopyPadsClocksAddedSinceTheSource) {
  DynamicModel model;
  ConcreteState source(*model.system);
  source.setClockValue(1, 1.5);
  source.setClockValue(2, 2.5);
  model.system->addClock("z", 0.0, true);
  // The source keeps the three values it was built with, while the copy takes its size from the
  // system's current clocks. The values 0, 1.5 and 2.5 are carried over and the two new places are
  // filled with 0.
  ConcreteState copy(source);
  // The first dynamic clock comes behind the place kept for "#time".
  ASSERT_EQ(copy.getClockValuation().total(), 5);
  EXPECT_EQ(copy.getClockValuation().staticCount, 3);
  EXPECT_EQ(copy.getClockValuation().dynamicCount, 2);
  EXPECT_EQ(copy.getClockValuation().values, (std::vector<double>{0.0, 1.5, 2.5, 0.0, 0.0}));
  EXPECT_EQ(source.getClockValuation().total(), 3);
}

TEST(ConcreteState, CopiesShareTheDynamicProcessesAndMayOutliveTheOriginal) {
  DynamicModel model;
  auto original = std::make_unique<ConcreteState>(*model.system);
  original->setDynamicInstances(model.allLive());
  ConcreteState copy(*original);
  // The pointers are equal because the copy refers to the same table instead of duplicating it.
  // Destroying the original must therefore leave the table alive for the copy, which can still end
  // a process in it.
  EXPECT_EQ(copy.getDynamicInstances(), original->getDynamicInstances());
  original.reset();
  ASSERT_NE(copy.getDynamicInstances(), nullptr);
  EXPECT_EQ(copy.getDynamicInstances()->record(0).live, 3);
  copy.exitProcess(static_cast<std::uint32_t>(model.instances[1]->getIndex()));
  EXPECT_EQ(copy.getDynamicInstances()->record(0).live, 2);
}

TEST(ConcreteState, ExitMovesTheLastLiveInstanceIntoTheGap) {
  DynamicModel model;
  ConcreteState state(*model.system);
  state.setDynamicInstances(model.allLive());
  for (Process *instance : model.instances) {
    // Locations are set first so that the null read after the exit shows that exitProcess cleared
    // this slot.
    state.setLocation(static_cast<std::uint32_t>(instance->getIndex()),
                      instance->getInitialLocation());
  }
  ASSERT_EQ(state.getDynamicProcessCount(), 3);
  const auto first = static_cast<std::uint32_t>(model.instances[0]->getIndex());
  state.exitProcess(first);

  const SpawnRecord &record = state.getDynamicInstances()->record(0);
  // Position 0 is filled by the last live instance, not by shifting: the processes go from 0, 1, 2
  // to 2, 1, 0. The ended one stays behind the live part, slots shrinks to the two live entries,
  // and the moved instance takes number 0 to match its new position.
  EXPECT_EQ(record.live, 2);
  ASSERT_EQ(record.processes.size(), 3U);
  EXPECT_EQ(record.processes[0].get(), model.instances[2]);
  EXPECT_EQ(record.processes[1].get(), model.instances[1]);
  EXPECT_EQ(record.processes[2].get(), model.instances[0]);
  EXPECT_EQ(model.instances[2]->getInstanceNumber(), 0);
  EXPECT_EQ(record.slots, (std::vector<std::int32_t>{model.instances[2]->getIndex(),
                                                     model.instances[1]->getIndex()}));
  EXPECT_EQ(state.getLocation(first), nullptr);
  // This count still includes the ended instance; record.live is the one that drops to 2.
  EXPECT_EQ(state.getDynamicProcessCount(), 3);

  // The slot is empty now: a second exit would corrupt the live list.
  EXPECT_THROW(state.exitProcess(first), Bug);
  EXPECT_EQ(record.live, 2);
  EXPECT_THROW(state.exitProcess(0), Bug); // a static process
  ConcreteState bare(*model.system);
  EXPECT_THROW(bare.exitProcess(first), Bug); // no table attached

  // The last live instance exits in place.
  state.exitProcess(static_cast<std::uint32_t>(model.instances[1]->getIndex()));
  EXPECT_EQ(record.live, 1);
  EXPECT_EQ(record.slots, (std::vector<std::int32_t>{model.instances[2]->getIndex()}));
}

TEST(ConcreteState, InitialStateTakesInitialValues) {
  DynamicModel model;
  std::unique_ptr<ConcreteState> state = model.system->getInitialConcreteState();
  EXPECT_EQ(state->getLocation(0), model.a);
  EXPECT_EQ(model.i->getValue(state.get()), 4);
  EXPECT_EQ(model.d->getDouble(state.get()), 0.25);
  EXPECT_EQ(model.y->getDouble(state.get()), 2.5);
  EXPECT_EQ(model.x->getDouble(state.get()), 0.0);
  std::ostringstream out;
  state->print(out);
  EXPECT_NE(out.str().find("x=0 y=2.5\n"), std::string::npos) << out.str();

  // A false invariant in the initial location admits no valuation, so there is no initial state to
  // return and the call must throw.
  model.a->setInvariant(constant(0), "false");
  EXPECT_THROW(model.system->getInitialConcreteState(), InitialStateUndefinedException);
}

TEST(ConcreteState, CopyToSymbolicTakesTheDiscretePartAndFreesTheZone) {
  DynamicModel model;
  std::unique_ptr<ConcreteState> concrete = model.system->getInitialConcreteState();
  concrete->setLocation(0, model.c);
  model.i->setValue(concrete.get(), 9);
  concrete->setClockValue(1, 4.5);
  // 7.5 differs from the initial 0.25, so a value left over in the symbolic state cannot be
  // mistaken for a copied one.
  model.d->setDouble(concrete.get(), 7.5);
  SymbolicState *symbolic = model.system->getInitialState(nullptr);
  concrete->copyToSymbolic(*symbolic);
  EXPECT_EQ(symbolic->getLocation(0), model.c);
  EXPECT_EQ(model.i->getValue(symbolic), 9);
  // Guards over doubles read them on the copy: not those the pooled state held before.
  EXPECT_EQ(model.d->getDouble(symbolic), 7.5);
  // Unconstrained: x may be 0 or 1000 whatever the concrete value was.
  EXPECT_TRUE(symbolic->satisfies(1, 0, makeRaw(0, true)));
  // The bound -1000 on 0 - x asks for x >= 1000, and the next one, on x - y, asks for y to be at
  // least 1000 ahead of x. Both can hold only in a zone where neither the clocks nor their
  // difference is limited.
  EXPECT_TRUE(symbolic->satisfies(0, 1, makeRaw(-1000, true)));
  EXPECT_TRUE(symbolic->satisfies(1, 2, makeRaw(-1000, true)));
  // The state came from the system's pool and is handed back by this call, so it must not be used
  // afterwards.
  symbolic->recycle();
}

TEST(ConcreteState, CanDelayOutsideUrgentAndCommittedLocations) {
  // Channels are registered outside any System, so those of an earlier test would still be there
  // without this call.
  clearChannels();
  DynamicModel model;
  std::unique_ptr<ConcreteState> state = model.system->getInitialConcreteState();
  // Entry 0 of the mask is for P. A 0 leaves P's location out of the check, so even the committed
  // C does not stop the delay, while a 1 gives the same answer as no mask.
  const std::uint8_t selectP[] = {1};
  const std::uint8_t selectNone[] = {0};
  struct Case {
    Location *location;
    const std::uint8_t *mask;
    bool canDelay;
  };
  const Case cases[] = {
      {model.a, nullptr, true},  {model.b, nullptr, false},   {model.c, nullptr, false},
      {model.b, selectP, false}, {model.b, selectNone, true}, {model.c, selectNone, true},
  };
  for (const Case &c : cases) {
    state->setLocation(0, c.location);
    EXPECT_EQ(state->canDelay(c.mask), c.canDelay)
        << c.location->getName() << (c.mask == nullptr ? " no mask" : " masked");
  }
}

TEST(ConcreteState, UrgentSynchronisationForbidsDelay) {
  clearChannels();
  const std::int32_t channel = registerChannel(true, false, "go");
  model_test::SystemKit kit;
  // P in A may send on the urgent channel, Q in C may receive it; guards decide.
  EdgeRef send(new Edge());
  send->setSource(kit.a);
  send->setTarget(kit.a);
  send->setProcess(kit.p);
  // The sign of the channel number carries the direction: positive sends, negative receives. The
  // bits set on the locations below count from 0, so this channel's bit is channel - 1.
  send->setSync(constant(channel), {channel}, "go!");
  EdgeRef receive(new Edge());
  receive->setSource(kit.c);
  receive->setTarget(kit.c);
  receive->setProcess(kit.q);
  receive->setSync(constant(-channel), {-channel}, "go?");
  for (Location *location : {kit.a, kit.c}) {
    location->getUrgentChannels() = ChannelBitPair(1);
  }
  kit.a->getUrgentChannels().setSend(channel - 1);
  kit.c->getUrgentChannels().setReceive(channel - 1);
  // The locations are given raw pointers, so send and receive must stay alive while canDelay is
  // called. The rows below change the guards on these same edges.
  kit.a->addUrgentEdge(send.get());
  kit.c->addUrgentEdge(receive.get());

  struct Case {
    std::int32_t sendGuard;
    std::int32_t receiveGuard;
    const std::uint8_t *mask;
    bool canDelay;
  };
  const std::uint8_t both[] = {1, 1, 0};
  const std::uint8_t senderOnly[] = {1, 0, 0};
  // Delay is forbidden only if both guards hold and both processes are selected, because a sender
  // without a receiver cannot synchronise. Closing either guard or masking Q out is enough to
  // allow it again.
  const Case cases[] = {
      {1, 1, nullptr, false}, {1, 1, both, false},   {1, 1, senderOnly, true},
      {0, 1, nullptr, true},  {1, 0, nullptr, true},
  };
  for (const Case &c : cases) {
    send->setGuard(constant(c.sendGuard), constant(1), "g");
    receive->setGuard(constant(c.receiveGuard), constant(1), "g");
    ConcreteState state(*kit.system);
    // This state is built directly, not by getInitialConcreteState, so its three locations are set
    // by hand.
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
      state.setLocation(slot, kit.system->getProcesses()[slot]->getInitialLocation());
    }
    EXPECT_EQ(state.canDelay(c.mask), c.canDelay)
        << c.sendGuard << c.receiveGuard << (c.mask == nullptr ? " no mask" : " masked");
  }
  clearChannels();
}

/// Reads the iterator and leaves iterator * scale in the state's double result.
class ScaledIterator : public TrivialExpression {
public:
  ScaledIterator(Variable *iterator, double scale) : iterator_(iterator), scale_(scale) {}
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *state) override {
    // The value is passed on in doubleResult only. A sum that added up the returned 0 would come
    // out as 0 in each row.
    state->doubleResult = iterator_->getValue(state) * scale_;
    return 0;
  }

private:
  Variable *iterator_;
  double scale_;
};

TEST(DynamicSum, SumsOverLiveInstancesOfTheConcreteState) {
  DynamicModel model;
  struct Case {
    double scale;
    bool attach;
    std::int32_t exits; // instances ended before the sum, from the first
    // The int result is the double sum cut toward zero, so 7.5 gives 7. A sum outside the int
    // range gives INT32_MIN, while the double result keeps 6e9.
    std::int32_t expected;
    double expectedDouble;
  };
  // The slots of T's instances are 1, 2 and 3.
  const Case cases[] = {
      {1.5, false, 0, 0, 0.0}, // no table: no live instance
      {1.5, true, 3, 0, 0.0},  // every instance exited
      {1.5, true, 0, 9, 9.0},  // 1.5 + 3 + 4.5
      {1.5, true, 1, 7, 7.5},  // the first exited: 4.5 + 3
      {-0.5, true, 0, -3, -3.0},
      {1e9, true, 0, INT32_MIN, 6e9}, // beyond int: the checked conversion
  };
  for (const Case &c : cases) {
    ExpressionRef sum(new DynamicSumExpression(
        &model.dynamicTemplate, ExpressionRef(new ScaledIterator(model.iterator, c.scale)),
        model.iterator));
    ConcreteState state(*model.system);
    if (c.attach) {
      state.setDynamicInstances(model.allLive());
      for (std::int32_t k = 0; k < c.exits; ++k) {
        state.exitProcess(
            static_cast<std::uint32_t>(model.instances[static_cast<std::size_t>(k)]->getIndex()));
      }
    }
    // The odd starting value shows that doubleResult is overwritten even when there is no live
    // instance and the term is not evaluated at all; the first two rows must end with 0, not 99.
    state.doubleResult = 99.0;
    EXPECT_EQ(sum->evaluate(&state), c.expected) << c.scale << " " << c.exits;
    EXPECT_EQ(state.doubleResult, c.expectedDouble) << c.scale << " " << c.exits;
    // The instance numbers were changed by the exits: restore them for the next row.
    for (std::size_t k = 0; k < model.instances.size(); ++k) {
      model.instances[k]->setInstanceNumber(static_cast<std::int32_t>(k));
    }
  }
}

TEST(DynamicSum, NeedsAConcreteStateAndATemplate) {
  DynamicModel model;
  ExpressionRef sum(new DynamicSumExpression(&model.dynamicTemplate,
                                             ExpressionRef(new ScaledIterator(model.iterator, 1.0)),
                                             model.iterator));
  // A state that is not concrete has no live instances to sum over and is refused with its own
  // exception. A sum without a template is a different error, Bug, and is raised even on a
  // concrete state.
  model_test::KitState symbolic(*model.system);
  EXPECT_THROW(sum->evaluate(&symbolic), CannotEvaluateExpression);
  ExpressionRef orphan(new DynamicSumExpression(
      nullptr, ExpressionRef(new ScaledIterator(model.iterator, 1.0)), model.iterator));
  ConcreteState concrete(*model.system);
  EXPECT_THROW(orphan->evaluate(&concrete), Bug);
}

} // namespace
