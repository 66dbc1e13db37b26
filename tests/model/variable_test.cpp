/*
 * Drives the runtime variable classes through hand-built states and checks reads, writes,
 * conversions and printed forms. A test sizes a TestState (in order: ints, doubles, metas, clocks,
 * process locations), binds a variable to a slot index, then compares the variable's answers with
 * the raw slot. Neighbouring slots are checked in several tests, so a write to a wrong index
 * shows. Calls that pass nullptr as the state tell variables that hold their own value from those
 * that need a state.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/exceptions.h"
#include "model/variable.h"
#include "test_state.h"

namespace {

using model_test::TestState;

// Location records are opaque to the variables: a location predicate compares addresses only.
struct FakeLocation {
  int tag;
};
FakeLocation fakeA{1};
FakeLocation fakeB{2};
// The casts lend two distinct addresses the pointer type the API takes. No Location lives there,
// so these pointers must not be dereferenced.
Location *const locationA = reinterpret_cast<Location *>(&fakeA);
Location *const locationB = reinterpret_cast<Location *>(&fakeB);

TEST(RuntimeVariables, StateVariableKeepsItsRange) {
  TestState state(2, 0, 0, 1, 0);
  // The arguments are initial value, lower bound, upper bound, name and slot. The initial value 3
  // plays no part here, since the slot is filled by hand.
  VariableRef x(new StateVariable(3, 0, 10, "x", 1));
  state.ints()[1] = 4;

  EXPECT_FALSE(x->setValue(&state, 11));
  EXPECT_EQ(state.ints()[1], 4);
  EXPECT_FALSE(x->setValue(&state, -1));
  EXPECT_TRUE(x->setValue(&state, 10));
  EXPECT_EQ(x->getValue(&state), 10);
  EXPECT_EQ(x->evaluate(&state), 10);
  // 10 + 1 = 11 leaves the range, so add() answers false and the slot keeps 10.
  EXPECT_FALSE(x->add(&state, 1));
  EXPECT_EQ(state.ints()[1], 10);
  EXPECT_TRUE(x->add(&state, -3));
  EXPECT_EQ(state.ints()[1], 7);
  EXPECT_EQ(state.ints()[0], 0);
}

TEST(RuntimeVariables, SetDoubleAnswersWhetherTheValueWasStored) {
  struct Case {
    double value;
    bool accepted;
    std::int32_t stored;
  };
  // The value is cut towards zero before the range check: 10.9 becomes 10 and passes, -0.5 becomes
  // 0 and passes, while 11.5 becomes 11 and -1.5 becomes -1, both outside 0..10. NaN and 1e300
  // have no int32 value and are refused. A refused case leaves the 5 stored beforehand.
  const Case cases[] = {
      {10.9, true, 10}, {-0.5, true, 0},          {11.5, false, 5},
      {-1.5, false, 5}, {std::nan(""), false, 5}, {1e300, false, 5},
  };
  for (const Case &c : cases) {
    TestState state(1, 0, 0, 1, 0);
    VariableRef x(new StateVariable(0, 0, 10, "x", 0));
    state.ints()[0] = 5;
    EXPECT_EQ(x->setDouble(&state, c.value), c.accepted) << c.value;
    EXPECT_EQ(state.ints()[0], c.stored) << c.value;
  }
}

TEST(RuntimeVariables, AddNeverOverflows) {
  TestState state(0, 0, 1, 1, 0);
  // With the upper bound at INT32_MAX, one more than a full slot does not even fit an int32, so
  // the refusal must come without the sum wrapping round.
  VariableRef depth(new StateMetaVariable(0, 0, INT32_MAX, "#depth", 0));
  state.metas()[0] = INT32_MAX;
  EXPECT_FALSE(depth->add(&state, 1));
  EXPECT_EQ(state.metas()[0], INT32_MAX);
  IncrementVariable increment(depth.get());
  // The increment answers 0 when the add underneath is refused, and the slot stays as it was.
  EXPECT_EQ(increment.evaluate(&state), 0);
  EXPECT_EQ(state.metas()[0], INT32_MAX);
  state.metas()[0] = 41;
  increment.evaluate(&state);
  EXPECT_EQ(state.metas()[0], 42);
}

TEST(RuntimeVariables, BitVariablesUseTheirBitOfTheWord) {
  TestState state(2, 0, 2, 1, 0);
  // Bit 33 is bit 33 % 32 = 1 of its word, hence the mask 1 << 1 = 2. The word itself is the last
  // argument, slot 1.
  VariableRef bit(new StateBitVariable("b[33]", 33, 0, 1));
  VariableRef metaBit(new StateMetaBitVariable("m[0]", 0, 1, 1));
  auto *asBit = static_cast<StateBitVariable *>(bit.get());
  EXPECT_EQ(asBit->getMask(), 2u);

  // Bits 0 and 31 are set around the clear bit 1, so a write that disturbs its neighbours, or
  // mishandles the sign bit, shows.
  state.ints()[1] = static_cast<std::int32_t>(0x80000001u);
  EXPECT_EQ(bit->getValue(&state), 0);
  // A non-zero value such as 7 sets the single bit: 0x80000001 | 2 = 0x80000003. Writing 7 as it
  // stands would also have set bit 2.
  EXPECT_TRUE(bit->setValue(&state, 7));
  EXPECT_EQ(static_cast<std::uint32_t>(state.ints()[1]), 0x80000003u);
  EXPECT_EQ(bit->getValue(&state), 1);
  EXPECT_TRUE(bit->setValue(&state, 0));
  EXPECT_EQ(static_cast<std::uint32_t>(state.ints()[1]), 0x80000001u);

  EXPECT_TRUE(metaBit->setValue(&state, 1));
  EXPECT_EQ(state.metas()[1], 1);
  EXPECT_EQ(metaBit->getValue(&state), 1);
  EXPECT_EQ(state.ints()[0], 0);
}

TEST(RuntimeVariables, Constants) {
  VariableRef fp(new ConstantFPVariable(2.5));
  EXPECT_EQ(fp->getDouble(nullptr), 2.5);
  // The integer reading of a floating-point constant is 0, not 2.5 cut to 2.
  EXPECT_EQ(fp->getValue(nullptr), 0);
  EXPECT_TRUE(fp->isConstant());

  VariableRef c(new ConstantVariable(7, false));
  EXPECT_TRUE(c->isConstant());
  EXPECT_EQ(c->evaluate(nullptr), 7);
  // With true as second argument the value may still be assigned, so isConstant() answers false.
  // Assigning 12 also moves both bounds to 12.
  VariableRef perInstance(new ConstantVariable(7, true));
  EXPECT_FALSE(perInstance->isConstant());
  EXPECT_TRUE(perInstance->assignInitial(nullptr, 12));
  EXPECT_EQ(perInstance->getValue(nullptr), 12);
  EXPECT_EQ(perInstance->getLower(), 12);
  EXPECT_EQ(perInstance->getUpper(), 12);
  EXPECT_TRUE(fp->assignInitialDouble(nullptr, -1.25));
  EXPECT_EQ(fp->getDouble(nullptr), -1.25);
}

// As an integer a clock answers its index, which needs no state and never changes; its time is
// read through getDouble(). The setters, in contrast, write the time.
TEST(RuntimeVariables, ClocksAnswerTheirNumber) {
  TestState state(0, 0, 0, 3, 0);
  VariableRef clock(new ClockVariable("x", 2, 0.0));
  state.clocks()[2] = 7.25;
  EXPECT_EQ(clock->getValue(&state), 2);
  EXPECT_EQ(clock->evaluate(nullptr), 2);
  EXPECT_EQ(clock->getDouble(&state), 7.25);
  EXPECT_TRUE(clock->isConstant());

  // A negative time is refused and the clock keeps 7.25.
  EXPECT_FALSE(clock->setValue(&state, -1));
  EXPECT_EQ(state.clocks()[2], 7.25);
  EXPECT_TRUE(clock->setValue(&state, 3));
  EXPECT_EQ(state.clocks()[2], 3.0);
  EXPECT_TRUE(clock->setDouble(&state, 0.5));
  EXPECT_EQ(state.clocks()[2], 0.5);
  EXPECT_EQ(clock->getValue(&state), 2);
}

TEST(RuntimeVariables, LocationPredicate) {
  TestState state(0, 0, 0, 1, 2);
  // The predicate is bound to process 1 and answers 1 while that process's entry holds the same
  // address as locationA.
  VariableRef inA(new LocationVariable("P.A", 1, locationA));
  state.setLocation(1, locationA);
  EXPECT_EQ(inA->getValue(&state), 1);
  state.setLocation(1, locationB);
  EXPECT_EQ(inA->getValue(&state), 0);
  // Another process in the same location does not count.
  state.setLocation(0, locationA);
  EXPECT_EQ(inA->getValue(&state), 0);
  state.setLocation(1, nullptr);
  EXPECT_EQ(inA->getValue(&state), 0);
  EXPECT_THROW(inA->setValue(&state, 1), Bug);
}

TEST(RuntimeVariables, SystemMetaValuesLiveInTheObject) {
  TestState first(0, 0, 0, 1, 0);
  TestState second(0, 0, 0, 1, 0);
  VariableRef frame(new SystemMetaVariable(3, -5, 5, "f.result"));
  // Before the first write the value is the lower bound -5, not the initial value 3, which
  // getInitialValue() reports separately.
  EXPECT_EQ(frame->getValue(&first), -5);
  EXPECT_EQ(frame->getInitialValue(), 3);
  EXPECT_TRUE(frame->setValue(&first, 4));
  // The value written through one state is read back through another, and below through none,
  // because the state argument is not where it is kept.
  EXPECT_EQ(frame->getValue(&second), 4);
  EXPECT_FALSE(frame->setValue(&second, 6));
  EXPECT_EQ(frame->getValue(nullptr), 4);

  VariableRef fp(new SystemMetaFPVariable(1.5, "g"));
  EXPECT_TRUE(fp->setDouble(&first, -7.75));
  EXPECT_EQ(fp->getDouble(&second), -7.75);
  EXPECT_EQ(fp->getValue(&second), -7);
  EXPECT_TRUE(fp->setDouble(&first, 1e20));
  // 1e20 does not fit an int32; the integer reading is then INT32_MIN.
  EXPECT_EQ(fp->getValue(&second), INT32_MIN);
}

TEST(RuntimeVariables, DoubleVariables) {
  TestState state(0, 2, 0, 1, 0);
  VariableRef d(new FPVariable(0.5, "d", 1));
  EXPECT_TRUE(d->setDouble(&state, -3.75));
  EXPECT_EQ(state.doubles()[1], -3.75);
  EXPECT_EQ(d->getValue(&state), -3);
  EXPECT_TRUE(d->setValue(&state, 8));
  EXPECT_EQ(d->getDouble(&state), 8.0);
  state.doubles()[1] = std::nan("");
  // NaN has no integer value either and reads as INT32_MIN.
  EXPECT_EQ(d->getValue(&state), INT32_MIN);
  EXPECT_EQ(state.doubles()[0], 0.0);
}

TEST(RuntimeVariables, ReadOnlyAndStatelessUseFail) {
  TestState state(1, 0, 0, 1, 0);
  VariableRef c(new ConstantVariable(1, false));
  VariableRef fp(new ConstantFPVariable(1.0));
  VariableRef x(new StateVariable(0, 0, 1, "x", 0));
  // Each action must throw. The last two mix the kinds: an integer initial value for a
  // floating-point constant and a double one for an integer constant.
  const std::function<void()> bugs[] = {
      [&] { c->setValue(&state, 2); },       [&] { c->setDouble(&state, 2.0); },
      [&] { fp->setValue(&state, 2); },      [&] { fp->setDouble(&state, 2.0); },
      [&] { fp->assignInitial(&state, 2); }, [&] { c->assignInitialDouble(&state, 2.0); },
  };
  for (const auto &action : bugs) {
    try {
      action();
      ADD_FAILURE() << "no Bug";
    } catch (const Bug &bug) {
      // The text names setValue() for all six calls, the setDouble and assignInitial forms
      // included.
      EXPECT_STREQ(bug.what(), "Variable::setValue() should never be called.");
    }
  }
  // Compile-time evaluation has no state: reading a state variable there is a model error.
  EXPECT_THROW(x->getValue(nullptr), CannotEvaluateExpression);
  // 0 lies within the range, so the missing state is what makes this throw.
  EXPECT_THROW(x->setValue(nullptr, 0), CannotEvaluateExpression);
}

TEST(RuntimeVariables, RegistrationRecordsTheNumberAsARead) {
  VariableRef x(new StateVariable(0, 0, 1, "x", 0));
  // Setting the number also puts it into the variable's own read set.
  x->setNumber(12);
  EXPECT_EQ(x->getNumber(), 12);
  EXPECT_EQ(x->reads, (std::set<std::int32_t>{12}));
  EXPECT_TRUE(x->trivial);
  EXPECT_TRUE(x->convex);
  EXPECT_FALSE(x->dynamic);
}

/// A variable that only supplies the defaults.
class PlainVariable : public Variable {
public:
  // No override of print() here, so the base form is used; it is the one expected text below that
  // ends in a newline.
  PlainVariable() : Variable(false, 0, 0, 0, "") {}
};

TEST(RuntimeVariables, PrintForms) {
  struct Case {
    const char *expected;
    std::function<Variable *()> make;
  };
  // A state slot prints as number, kind, lower, upper, initial, slot and name: StateVariable(4,
  // -2, 9, "v", 5) gives 1:var:-2:9:4:5:v. System metas leave out initial value and slot, and the
  // floating-point constant prints no number.
  const Case cases[] = {
      {"1:unknown\n", [] { return new PlainVariable(); }},
      {"1:const:-4", [] { return new ConstantVariable(-4, false); }},
      {"const:2.5", [] { return new ConstantFPVariable(2.5); }},
      {"1:clock:3:x", [] { return new ClockVariable("x", 3, 0.0); }},
      {"1:var:-2:9:4:5:v", [] { return new StateVariable(4, -2, 9, "v", 5); }},
      {"1:meta:0:7:1:2:m", [] { return new StateMetaVariable(1, 0, 7, "m", 2); }},
      {"1:fpvar:0.25:3:d", [] { return new FPVariable(0.25, "d", 3); }},
      {"1:var:0:1:1:6:b[40]", [] { return new StateBitVariable("b[40]", 40, 1, 6); }},
      {"1:meta:0:1:0:2:c[1]", [] { return new StateMetaBitVariable("c[1]", 1, 0, 2); }},
      {"1:location::P.A", [] { return new LocationVariable("P.A", 0, nullptr); }},
      {"1:sys_meta:-1:8:r", [] { return new SystemMetaVariable(0, -1, 8, "r"); }},
      {"1:sys_meta_fpvar:1.5:s", [] { return new SystemMetaFPVariable(1.5, "s"); }},
  };
  for (const Case &c : cases) {
    // The factory returns a bare pointer; the reference takes it over for this round.
    VariableRef variable(c.make());
    variable->setNumber(1);
    std::ostringstream out;
    variable->print(out);
    EXPECT_EQ(out.str(), c.expected);
  }
}

} // namespace
