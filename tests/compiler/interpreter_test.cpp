/*
 * Checks the bytecode interpreter with small programs written as mnemonic text. A machine turns
 * the text into code and returns its start address, a run from there works on a chosen kind of
 * state, and the test compares the top integer word, the failure text or the state's variables
 * with the expected ones. Tables cover single operations; separate tests cover calls, step limits,
 * result layout, failure positions and runs nested in other runs. Jump operands are absolute word
 * addresses, so they fit only the emission order used here, and a function's address must be in
 * its variable before the run that calls it.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

using interpreter_test::Kind;
using interpreter_test::KindState;
using interpreter_test::Machine;
using VEXA::position_t;

// One row: code (closed by halt here), and either its integer result or its failure text.
struct Case {
  const char *code;
  std::int32_t value;
  const char *failure = nullptr;
};

// Gives each row its own machine and state, so variables written or processes spawned by one row
// can't reach the next. A row that expects a failure has only its text compared; its value is not
// looked at.
void runTable(const Case *begin, const Case *end, Kind kind) {
  for (const Case *c = begin; c != end; ++c) {
    Machine m;
    KindState state(kind);
    const std::int32_t start = m.emit(std::string(c->code) + "; halt");
    const Machine::Outcome outcome = m.run(&state, start);
    if (c->failure != nullptr) {
      // value_or turns a run that did not fail into a readable mismatch instead of reading an
      // empty optional.
      EXPECT_EQ(outcome.failure.value_or("(no failure)"), c->failure) << c->code;
    } else {
      // The streamed message is evaluated only when the check fails, and then the optional holds a
      // text, so the dereference is valid.
      EXPECT_FALSE(outcome.failure.has_value()) << c->code << ": " << *outcome.failure;
      EXPECT_EQ(outcome.value, c->value) << c->code;
    }
  }
}

// A row's value is the word left on top, or 0 when none is left, as after assert. Division
// truncates toward zero: -7 = -3 * 2 + -1, so the remainder has the sign of the dividend. Shift
// counts use their low five bits, so 33 shifts by 1 and 34 by 2, but a negative count fails. 65537
// * 65535 is 2^32 - 1, which wraps to -1. The operations and, xor and not work on truth values: 2
// xor 3 is 0, where 12 bxor 10 is 6.
const Case kIntegerCases[] = {
    {"push 7; push 0; div", 0, "Division by zero"},
    {"push 7; push 0; mod", 0, "Division by zero"},
    {"push -7; push 2; mod", -1},
    {"push -7; push 2; div", -3},
    {"push 7; push -2; mod", 1},
    // The one overflowing quotient wraps instead of trapping.
    {"push -2147483648; push -1; div", INT32_MIN},
    {"push -2147483648; push -1; mod", 0},
    {"push 2147483647; push 1; plus", INT32_MIN},
    {"push -2147483648; push 1; minus", INT32_MAX},
    {"push 65536; push 65536; mult", 0},
    {"push 65537; push 65535; mult", static_cast<std::int32_t>(65537u * 65535u)},
    {"push -2147483648; uminus", INT32_MIN},
    {"push 1; push 33; blsh", 2},
    {"push 1; push 31; blsh", INT32_MIN},
    {"push 1; push -1; blsh", 0, "Left shift count is negative"},
    {"push -8; push 1; brsh", -4},
    {"push -8; push 34; brsh", -2},
    {"push 8; push -1; brsh", 0, "Right shift count is negative"},
    {"push 12; push 10; band", 8},
    {"push 12; push 10; bor", 14},
    {"push 12; push 10; bxor", 6},
    {"push 2; push 3; and", 1},
    {"push 2; push 0; and", 0},
    {"push 2; push 3; xor", 0},
    {"push 0; push -3; xor", 1},
    {"push 0; not", 1},
    {"push -5; not", 0},
    {"push -1; push 1; lt", 1},
    {"push 1; push 1; lt", 0},
    {"push 1; push 1; le", 1},
    {"push 4; push 4; eq", 1},
    {"push 4; push -4; eq", 0},
    {"push 3; push -2; min", -2},
    {"push 3; push -2; max", 3},
    {"push 6; copy; plus", 12},
    {"push 1; push 2; swap; minus", 1},
    {"push 1; push 2; pop", 1},
    {"nop; push 9", 9},
    {"push 0; jmpz 6; push 1; push 2", 2},
    {"push 1; jmpz 6; push 1; push 2", 2},
    {"push 3; assert", 0},
    {"push 0; assert", 0, "Assertion failure"},
};

TEST(Interpreter, IntegerOperations) {
  // The jmpz rows count addresses in words: the first push fills 0 and 1, jmpz fills 2 and 3, push
  // 1 fills 4 and 5, so target 6 is push 2.
  runTable(std::begin(kIntegerCases), std::end(kIntegerCases), Kind::plain);
}

TEST(Interpreter, JumpsGoWhereTheyPoint) {
  Machine m;
  KindState state(Kind::plain);
  // 0: push 0; 2: jmpz 7; 4: push 1; 6: halt; 7: push 2; 9: halt
  const std::int32_t start = m.emit("push 0; jmpz 7; push 1; halt; push 2; halt");
  // The pushed 0 makes jmpz branch to 7, past push 1 and its halt, so 2 is the top word.
  EXPECT_EQ(m.run(&state, start).value, 2);
  const std::int32_t other = m.emit("push 5; jmp 17; push 1; halt; push 9; halt");
  // Code is appended, so the ten words of the first program put this one at 10. The operand 17 in
  // its text fits only that start: push 5 at 10, jmp at 12, push 1 at 14, halt at 16, push 9 at
  // 17.
  EXPECT_EQ(other, 10);
  EXPECT_EQ(m.run(&state, other).value, 9);
}

// Variable numbers: see the fixture (0 a in [0, 3], 1..6 m[], 7 big, 8 d, 9 e, 10 x, 11 y).
const Case kStoreCases[] = {
    {"push 0; push 2; store; load", 2},
    {"push 0; push 4; store", 0, "Assignment of value '4' to variable 'a' is out of range"},
    {"storeI 1 -7; load", -7},
    {"storeIPop 1 5; lid 1", 5},
    {"storeIPop 0 9", 0, "Assignment of value '9' to variable 'a' is out of range"},
    {"push 1; push 10; push 20; push 30; storeN 3; pop; lid 2; lid 3; plus", 50},
    {"push 1; push 10; push 20; storeN 2; push 1; array 6 1; load", 20},
    {"push 1; storeN 0", 1},
    {"storeIPop 1 4; storeIPop 2 5; push 3; push 1; assignN 2; pop; lid 4", 5},
    {"storeIPop 1 9; push 0; push 1; assignN 1; lid 0", 0,
     "Assignment of value '9' to variable 'a' is out of range"},
    {"storeIPop 1 4; storeIPop 2 5; push 3; push 1; assignN 2; push 1; compareN 2", 1},
    {"storeIPop 1 4; push 2; push 1; compareN 1", 0},
    {"push 1; push 2; compareN 0", 1},
    {"push 0; push 3; increment; load", 3},
    {"push 0; push 4; increment", 0, "Increment variable 'a' is out of range"},
    {"storeIPop 7 2147483647; push 7; push 1; increment", 0,
     "Increment variable 'big' is out of range"},
    {"push 1; loadN 0", 0},
    {"storeIPop 1 11; storeIPop 2 22; push 1; loadN 2; minus", -11},
};

TEST(Interpreter, StoresAndReads) {
  // A store takes the variable number, then the value, and leaves the number, so a load can follow
  // directly. The N forms work on consecutive variables: storeN 3 from variable 1 puts 10, 20, 30
  // into 1, 2, 3, and variables 2 and 3 add up to 50. loadN pushes in variable order, hence 11 -
  // 22 = -11. With a count of zero, storeN leaves the number, loadN takes it and compareN yields
  // 1. An increment past INT32_MAX fails, where plus would wrap.
  runTable(std::begin(kStoreCases), std::end(kStoreCases), Kind::plain);
}

TEST(Interpreter, AFailedStoreKeepsTheOldValueAndEarlierWrites) {
  Machine m;
  KindState state(Kind::plain);
  // A legal value other than the refused 4, so that a write made before the range check would
  // show.
  state.ints()[0] = 2;
  const std::int32_t start = m.emit("storeIPop 1 5; push 0; push 4; store; halt");
  EXPECT_EQ(m.run(&state, start).failure.value_or(""),
            "Assignment of value '4' to variable 'a' is out of range");
  EXPECT_EQ(state.ints()[0], 2);
  // storeIPop ran before the failing store and is not rolled back: a failed run leaves its earlier
  // writes in the state.
  EXPECT_EQ(state.ints()[1], 5);
  // The next run of the same program starts afresh.
  const std::int32_t next = m.emit("push 1; push 2; plus; halt");
  EXPECT_EQ(m.run(&state, next).value, 3);
  // One word, the sum 3: operands still pending when the earlier run failed are not counted in
  // this one.
  EXPECT_EQ(m.program->execute(&state, next), 1);
}

const Case kArrayCases[] = {
    {"push 10; push 3; array 3 2", 0,
     "Index value 3 is out of range. Array length = 3, Element size = 2"},
    {"push 10; push -1; array 3 2", 0,
     "Index value -1 is out of range. Array length = 3, Element size = 2"},
    {"push 10; push 2; array 3 2", 14},
    {"push 10; push 0; array 3 2", 10},
};

TEST(Interpreter, ArrayAddressing) {
  // An element's number is base + index * size, so base 10, index 2 and size 2 give 14. The index
  // must lie in [0, length): with length 3, the index 3 is refused just like -1.
  runTable(std::begin(kArrayCases), std::end(kArrayCases), Kind::plain);
}

TEST(Interpreter, ResultConvention) {
  Machine m;
  KindState state(Kind::plain);
  const std::int32_t five = m.emit("push 5; halt");
  // execute returns how many integer words the run left; word k, counted from 1 at the bottom, is
  // in slot k of the stack.
  EXPECT_EQ(m.program->execute(&state, five), 1);
  EXPECT_EQ(m.program->getIntStack()[1], 5);
  const std::int32_t nothing = m.emit("halt");
  EXPECT_EQ(m.program->execute(&state, nothing), 0);
  // With no words left the result reads as 0, even though the run before had put 5 into slot 1.
  EXPECT_EQ(m.program->getIntResult(0), 0);
  const std::int32_t two = m.emit("push 1; push 2; halt");
  EXPECT_EQ(m.program->execute(&state, two), 2);
  EXPECT_EQ(m.program->getIntStack()[1], 1);
  EXPECT_EQ(m.program->getIntStack()[2], 2);
  // begin and end come from separate calls, so getResultWords must give a view of the same storage
  // each time. The words are copied before the next run replaces them.
  EXPECT_EQ(std::vector<std::int32_t>(m.program->getResultWords(2).begin(),
                                      m.program->getResultWords(2).end()),
            (std::vector<std::int32_t>{1, 2}));
  // Doubles left by a run without a state are read from the bottom up.
  const std::int32_t doubles = m.emit("doublePush 1.5; doublePush 2.5; halt");
  // The return value counts integer words only, hence 0 although two doubles are left.
  EXPECT_EQ(m.program->execute(nullptr, doubles), 0);
  EXPECT_EQ(m.program->getLastDoubleTop(), 2);
  ASSERT_EQ(m.program->getResultDoubles().size(), 2u);
  EXPECT_EQ(m.program->getResultDoubles()[1], 2.5);
  // The set-up run does nothing.
  EXPECT_EQ(m.program->execute(nullptr, -1), 0);
}

TEST(Interpreter, FailuresCarryThePositionOfTheFailingInstruction) {
  Machine m;
  KindState state(Kind::plain);
  // Each instruction has a different position, so the one in the exception identifies the
  // instruction that failed: the array check at 7:8 refuses index 5 for length 3, not the push of
  // that 5 at 5:6.
  const std::int32_t start =
      m.emit("push 1 @1:2; push 10 @3:4; push 5 @5:6; array 3 1 @7:8; halt @9:10");
  try {
    m.program->execute(&state, start);
    // FAIL records the failure and returns from the test. An exception of another type is not
    // caught here and fails the test as well.
    FAIL() << "no failure";
  } catch (const CannotEvaluateExpression &e) {
    EXPECT_EQ(e.getPosition(), position_t(7, 8));
    EXPECT_EQ(e.getExtra(), -1);
    EXPECT_EQ(e.getContext(), "");
  }
  // 9 lies outside [0, 3], but that is found out only when the store runs, so 11:12 is expected
  // rather than the push at 3:4.
  const std::int32_t store = m.emit("push 0 @1:2; push 9 @3:4; store @11:12; halt");
  try {
    m.program->execute(&state, store);
    FAIL() << "no failure";
  } catch (const CannotEvaluateExpression &e) {
    EXPECT_EQ(e.getPosition(), position_t(11, 12));
  }
}

TEST(Interpreter, AFunctionCalledTwiceReturnsEachTime) {
  Machine m;
  KindState state(Kind::plain);
  // Expression at 0: m[0] := 7, call f, m[1] := m[0] + 1 ... the function doubles m[0].
  // m[0] is variable 1; f (variable 12) holds the function's address.
  const std::int32_t start = m.emit("storeIPop 1 7; push 42; push 12; call; push 12; call; "
                                    "lid 1; plus; halt");
  const std::int32_t function = m.emit("push 1; lid 1; lid 1; plus; store; pop; return");
  // The calls find the address through variable 12 at run time, so the calling code could be
  // emitted before the function existed; this must only happen before the run. The first call
  // turns 7 into 14, the second 14 into 28.
  m.setFunction(function);
  // After each return the stack is what it was under the callee number: 42 stays below.
  EXPECT_EQ(m.run(&state, start).value, 42 + 28);
  EXPECT_EQ(state.ints()[1], 28);
  // The program sets m[0] to 7 itself, so it can run again on the same state and leaves one word
  // again.
  EXPECT_EQ(m.program->execute(&state, start), 1);
}

TEST(Interpreter, NestedCallsRestoreTheirFrames) {
  Machine m;
  KindState state(Kind::plain);
  System &s = *m.system;
  Variable *g = s.addConstant(0, false); // variable 13: the inner function
  // call takes the callee number off the stack, so the caller's words at the end are 1, 2 and the
  // 3 pushed after the return.
  const std::int32_t start = m.emit("push 1; push 2; push 12; call; push 3; halt");
  // The pop is meant for the 99, which is on top again only once the inner return has dropped its
  // 7 and 8.
  const std::int32_t outer = m.emit("push 99; push 13; call; pop; storeIPop 1 5; return");
  const std::int32_t inner = m.emit("push 7; push 8; storeIPop 2 6; return");
  m.setFunction(outer);
  // Function addresses are known only after emission, so the variables that hold them are filled
  // last, just before the run.
  g->assignInitial(nullptr, inner);
  EXPECT_EQ(m.program->execute(&state, start), 3);
  EXPECT_EQ(m.program->getIntStack()[1], 1);
  EXPECT_EQ(m.program->getIntStack()[2], 2);
  EXPECT_EQ(m.program->getIntStack()[3], 3);
  EXPECT_EQ(state.ints()[1], 5);
  EXPECT_EQ(state.ints()[2], 6);
}

TEST(Interpreter, EndlessRecursionFailsInsteadOfOverrunningTheStack) {
  Machine m;
  KindState state(Kind::plain);
  const std::int32_t start = m.emit("push 1; push 12; call; halt");
  // Each level leaves a 5 and calls again without end. Calls also count as steps, so the expected
  // text shows that the stack limit is met before the step budget runs out.
  const std::int32_t function = m.emit("push 5; push 12; call; return");
  m.setFunction(function);
  EXPECT_EQ(m.run(&state, start).failure.value_or(""), "Call stack overflow");
  // Bounded recursion deeper than the initial stack still works: the stack grows at a call.
  Machine bounded;
  // f: if m[0] == 0 return; m[0] -= 1; f()
  const std::int32_t entry = bounded.emit("push 0; push 12; call; halt");
  // The operand 19 is written for a start at 6, which the check below confirms: lid at 6, jmpz at
  // 8, pushes at 10 and 12, increment at 14, pop at 15, push 12 at 16, call at 18, return at 19.
  const std::int32_t body = bounded.emit("lid 1; jmpz 19; push 1; push -1; increment; pop; "
                                         "push 12; call; return");
  EXPECT_EQ(body, 6);
  bounded.setFunction(body);
  KindState deep(Kind::plain);
  // One call for each unit and a last one that finds 0 give 1001 nested calls. Each level has used
  // up its own words before it calls again, so it is the call depth that takes the capacity past
  // 1024.
  deep.ints()[1] = 1000;
  EXPECT_EQ(bounded.run(&deep, entry).failure, std::nullopt);
  EXPECT_EQ(deep.ints()[1], 0);
  EXPECT_GT(bounded.program->getIntCapacity(), 1024);
  // m[0] is 0 by now, so the function returns at once and the 0 pushed before the call is the
  // result.
  EXPECT_EQ(bounded.run(&deep, entry).value, 0);
}

// A loop that counts `big` (variable 7) down to 0, one jump back per turn, optionally calling
// f (variable 12) in each turn. Returns its start address.
std::int32_t emitCountDown(Machine &m, bool withCall) {
  // The jump operands are absolute, so the start is read before the text is built and emitted.
  const std::int32_t s = m.program->getCodeSize();
  const std::string call = withCall ? "push 12; call @5:6; " : "";
  // Address of the final halt. Without the call: lid at s, jmpz at s + 2, pushes at s + 4 and s +
  // 6, increment at s + 8, pop at s + 9, jmp at s + 10, halt at s + 12. push 12 and call add three
  // words. This holds only while the instructions are emitted as written.
  const std::int32_t end = s + (withCall ? 15 : 12);
  return m.emit("lid 7; jmpz " + std::to_string(end) + "; push 7; push -1; increment; pop; " +
                call + "jmp " + std::to_string(s) + " @7:8; halt");
}

/// The failure of a run that must run out of steps: its position.
std::optional<position_t> doesNotEndAt(Machine &m, PublicState &state, std::int32_t start) {
  // A run that ends normally gives an empty optional, which never equals the position a caller
  // expects. Other exceptions pass through and fail the test.
  try {
    m.program->execute(&state, start);
  } catch (const EvaluationDoesNotEnd &e) {
    EXPECT_EQ(e.what(), bytecode::failure::doesNotEnd(Program::kStepBudget));
    return e.getPosition();
  }
  return std::nullopt;
}

TEST(Interpreter, TheStepBudgetEndsALoopAtItsJumpBack) {
  Machine m;
  KindState state(Kind::plain);
  const std::int32_t loop = emitCountDown(m, false);
  // A turn costs one step, the jmp back; the jmpz out of the loop goes forward and costs none. A
  // count equal to the budget therefore uses it up exactly and still ends, while one more turn
  // fails at the jmp, 7:8.
  state.ints()[7] = Program::kStepBudget;
  EXPECT_EQ(m.run(&state, loop).failure, std::nullopt) << "the whole budget may be used";
  EXPECT_EQ(state.ints()[7], 0);
  state.ints()[7] = Program::kStepBudget + 1;
  EXPECT_EQ(doesNotEndAt(m, state, loop), position_t(7, 8));
  // The next run has the whole budget again.
  state.ints()[7] = 3;
  EXPECT_EQ(m.run(&state, loop).failure, std::nullopt);
}

TEST(Interpreter, ACallAndAConditionalJumpBackAreStepsToo) {
  Machine m;
  KindState state(Kind::plain);
  m.setFunction(m.emit("return"));
  // Half the budget of turns with a call each, and one turn more: the last call is one step too
  // many.
  const std::int32_t loop = emitCountDown(m, true);
  // A turn costs two steps, the call and the jump back. After half the budget in turns nothing is
  // left, so the next turn fails at its call, 5:6, before it gets to the jump. This relies on an
  // even budget; an odd one would leave a step for that call.
  state.ints()[7] = Program::kStepBudget / 2 + 1;
  EXPECT_EQ(doesNotEndAt(m, state, loop), position_t(5, 6));
  // A conditional jump back that is always taken; a jump forward is no step.
  const std::int32_t s = m.program->getCodeSize();
  // The first jmpz, at s + 2, goes forward to s + 5 over the halt at s + 4; the second, at s + 7,
  // goes back to s. Only the second costs steps, so the failure carries its position, 3:4.
  const std::int32_t endless = m.emit("push 0; jmpz " + std::to_string(s + 5) +
                                      "; halt; push 0; jmpz " + std::to_string(s) + " @3:4");
  EXPECT_EQ(doesNotEndAt(m, state, endless), position_t(3, 4));
}

TEST(Interpreter, ClockInstructions) {
  Machine m;
  KindState state(Kind::concrete);
  // Variables 10 and 11 stand for clocks 0 and 1. The loads below take a clock number, the stores
  // a variable number.
  state.clocks() = {0.0, 1.5, 4.0, 0.0};
  // clockLoad of clock 1 then store into x (variable 10, clock 0).
  EXPECT_EQ(m.run(&state, m.emit("push 10; push 1; clockLoad; clockStore; halt")).value, 10);
  EXPECT_EQ(state.clocks()[0], 1.5);
  // Clocks 1 and 2, holding 1.5 and 4.0, go into clocks 0 and 1. The variable number can be pushed
  // after the load because clock values wait on the double stack, apart from the integer words.
  EXPECT_EQ(m.run(&state, m.emit("push 1; clockLoadN 2; push 10; clockStoreN 2; halt")).value, 10);
  EXPECT_EQ(state.clocks()[0], 1.5);
  EXPECT_EQ(state.clocks()[1], 4.0);
  state.clocks() = {0.0, 1.0, 2.0, 3.0};
  EXPECT_EQ(m.run(&state, m.emit("push 11; push 0; clockCopy; halt")).value, 11);
  EXPECT_EQ(state.clocks()[1], 0.0);
  state.clocks() = {0.0, 1.0, 2.0, 3.0};
  // The source here is variable 11, so the 1.0 of clock 1 is copied; the clockCopy above took
  // clock number 0 as its source.
  EXPECT_EQ(m.run(&state, m.emit("push 10; push 11; clockCopyN 1; halt")).value, 10);
  EXPECT_EQ(state.clocks()[0], 1.0);
  // cexpr builds the raw bound from the bound and the strictness flag.
  EXPECT_EQ(m.run(&state, m.emit("push 1; push 0; push 5; cexpr 0; halt")).value, 1);
  // 2 * 5 + 1: twice the bound, with the low bit set when the bound is not strict. The strict -5
  // below gives 2 * -5 = -10.
  EXPECT_EQ(state.lastRawBound, 11);
  // The state's answer becomes the integer result, so the next two runs give 0 instead of 1.
  state.satisfiesAnswer = false;
  EXPECT_EQ(m.run(&state, m.emit("push 1; push 0; push -5; cexpr 1; halt")).value, 0);
  EXPECT_EQ(state.lastRawBound, -10);
  // cexpri carries a ready raw bound that reaches the state unchanged: 7, which is 2 * 3 + 1.
  EXPECT_EQ(m.run(&state, m.emit("cexpri 1 0 7; halt")).value, 0);
  EXPECT_EQ(state.lastRawBound, 7);
  // A symbolic state's own failure passes through.
  KindState symbolic(Kind::symbolic);
  EXPECT_EQ(m.run(&symbolic, m.emit("push 10; doublePush 1.0; clockStore; halt")).failure,
            "No clock values in a symbolic state");
  // Without a state, clock instructions fail instead of touching nothing.
  EXPECT_EQ(m.run(nullptr, m.emit("push 1; clockLoad; halt")).failure, "Evaluation needs a state");
}

// Double code, run on each kind of state; the integer result is the last truth value or 0.
struct DoubleCase {
  const char *code;
  Kind kind;
  double result; // the state's double result after "doubleRet"; NAN: no doubleRet
  std::int32_t value = 0;
  const char *failure = nullptr;
};

// Most double code runs on a concrete state and is skipped on the other kinds, so 1.5 < 2.5 gives
// 1 there and 0 elsewhere. A divisor very close to zero counts as zero: 1e-17 is refused, 1e-15
// passes. doubleInt raises to an integer power, even -2147483648, which gives 0.0 for base 2. In
// the last row the 2 is never pushed, int2Double gives 1.0, and both additions find 0.0 for the
// lacking operand, so the result is 1.0.
const DoubleCase kDoubleCases[] = {
    {"doublePush 1.5; doublePush 2.5; doubleLT", Kind::symbolic, NAN, 0},
    {"doublePush 1.5; doublePush 2.5; doubleLT", Kind::concrete, NAN, 1},
    {"doublePush 1.5; doublePush 2.5; doubleLT", Kind::plain, NAN, 0},
    {"doublePush 2.5; doublePush 2.5; doubleLE", Kind::concrete, NAN, 1},
    {"doublePush 2.5; doublePush nan; doubleEQ", Kind::concrete, NAN, 0},
    {"doublePush 1; doublePush 1e-17; doubleDiv; doubleRet", Kind::concrete, 0, 0,
     "Division by zero"},
    {"doublePush 1; doublePush -2.220446049250313e-16; doubleDiv; doubleRet", Kind::concrete, 0, 0,
     "Division by zero"},
    {"doublePush 1; doublePush 1e-15; doubleDiv; doubleRet", Kind::concrete, 1e15},
    {"doublePush -8; doublePush 1; doublePush 3; doubleDiv; doublePow; doubleRet", Kind::concrete,
     0, 0, "Bad values for pow"},
    {"doublePush -8; doublePush nan; doublePow; doubleRet", Kind::concrete, 0, 0,
     "Bad values for pow"},
    {"doublePush -2; doublePush 3; doublePow; doubleRet", Kind::concrete, -8.0},
    {"doublePush 2; push -2; doubleInt; doubleRet", Kind::concrete, 0.25},
    {"doublePush 5; push 0; doubleInt; doubleRet", Kind::concrete, 1.0},
    {"doublePush 1.5; push 3; doubleInt; doubleRet", Kind::concrete, 3.375},
    {"doublePush 2; push -2147483648; doubleInt; doubleRet", Kind::concrete, 0.0},
    {"doublePush 0; doubleLn; doubleRet", Kind::concrete, 0, 0, "Log of non-positive number"},
    {"doublePush -1; doubleLog; doubleRet", Kind::concrete, 0, 0, "Log of non-positive number"},
    {"doublePush 1000; doubleLog; doubleRet", Kind::concrete, std::log(1000.0) / 2.302585092994046},
    {"doublePush -1; doubleSqrt; doubleRet", Kind::concrete, 0, 0, "Sqrt of negative number"},
    {"doublePush 2.25; doubleSqrt; doubleRet", Kind::concrete, 1.5},
    {"push 3; push 0; rational2Double; doubleRet", Kind::concrete, 0, 0, "Division by zero"},
    {"push 3; push 0; rational2Double; push 4", Kind::symbolic, NAN, 4},
    {"push 3; push 4; rational2Double; doubleRet", Kind::concrete, 0.75},
    {"doublePush 3; doublePush 1; doubleMinus; doublePush 4; doubleMul; doubleNeg; doubleRet",
     Kind::concrete, -8.0},
    {"doublePush 3; doublePush 1; doubleMin; doublePush -2; doubleMax; doubleRet", Kind::concrete,
     1.0},
    {"doublePush -2.5; doubleFAbs; doubleCeil; doublePush 2.5; doubleFloor; doublePlus; "
     "doubleRet",
     Kind::concrete, 5.0},
    {"doublePush 0; doubleCos; doublePush 0; doubleSin; doublePlus; doublePush 0; doubleExp; "
     "doublePlus; doubleRet",
     Kind::concrete, 2.0},
    // int2Double always runs and switches doubles on for the rest of the run.
    {"push 3; int2Double; doublePush 0.5; doublePlus; doubleRet", Kind::symbolic, 3.5},
    {"doublePush 2.5; doubleRet", Kind::concrete, 2.5},
    // On a symbolic state the double code is skipped and doubleRet finds nothing: 0.0.
    {"doublePush 2.5; doubleRet", Kind::symbolic, 0.0},
    {"push 8; doubleLoad; push 7", Kind::symbolic, NAN, 7},
    // Once doubles are on, a value that a skipped instruction never pushed reads as 0.0.
    {"doublePush 2; push 1; int2Double; doublePlus; doublePlus; doubleRet", Kind::symbolic, 1.0},
};

TEST(Interpreter, DoubleOperations) {
  for (const DoubleCase &c : kDoubleCases) {
    Machine m;
    KindState state(c.kind);
    // A mark that no row produces: if it is still there after the run, no doubleRet wrote to the
    // state.
    state.doubleResult = -123.0;
    const Machine::Outcome outcome = m.run(&state, m.emit(std::string(c.code) + "; halt"));
    const std::string row = std::string(c.code) + " on kind " + std::to_string(int(c.kind));
    if (c.failure != nullptr) {
      EXPECT_EQ(outcome.failure.value_or("(no failure)"), c.failure) << row;
      continue;
    }
    ASSERT_FALSE(outcome.failure.has_value()) << row << ": " << *outcome.failure;
    EXPECT_EQ(outcome.value, c.value) << row;
    if (!std::isnan(c.result)) {
      // Allows a few units in the last place, since a row such as the log of 1000 expects a value
      // computed in another way.
      EXPECT_DOUBLE_EQ(state.doubleResult, c.result) << row;
    } else {
      EXPECT_EQ(state.doubleResult, -123.0) << row;
    }
  }
}

TEST(Interpreter, DoubleVariables) {
  Machine m;
  KindState state(Kind::concrete);
  // Variables 8 and 9 are doubles()[0] and doubles()[1]. The first program stores 1.25 * 2 = 2.5
  // in variable 9 and leaves that number as its value.
  state.doubles()[0] = 1.25;
  // e := d * 2; then d, e := e, d by doubleAssignN / doubleLoadN / doubleStoreN.
  EXPECT_EQ(m.run(&state, m.emit("push 9; push 8; doubleLoad; doublePush 2; doubleMul; "
                                 "doubleStore; halt"))
                .value,
            9);
  EXPECT_EQ(state.doubles()[1], 2.5);
  // After the copy both variables hold 2.5, so 5.0 goes to the state. pop takes the number that
  // doubleAssignN left, so no integer word remains and the value is 0.
  EXPECT_EQ(m.run(&state, m.emit("push 8; push 9; doubleAssignN 1; pop; push 8; doubleLoadN 2; "
                                 "doublePlus; doubleRet; halt"))
                .value,
            0);
  EXPECT_EQ(state.doubles()[0], 2.5);
  EXPECT_EQ(state.doubleResult, 5.0);
  // Values go to consecutive variables in push order, 7 to variable 8 and 8 to variable 9.
  EXPECT_EQ(m.run(&state, m.emit("push 8; doublePush 7; doublePush 8; doubleStoreN 2; halt")).value,
            8);
  EXPECT_EQ(state.doubles()[0], 7.0);
  EXPECT_EQ(state.doubles()[1], 8.0);
  // Skipped on a symbolic state: the stores change nothing, the integer words still balance.
  KindState symbolic(Kind::symbolic);
  // The skipped stores still take and leave variable numbers as if they had run: 8 from
  // doubleStore and 9 from doubleAssignN add up to 17.
  EXPECT_EQ(m.run(&symbolic, m.emit("push 8; doublePush 7; doubleStore; push 9; push 8; "
                                    "doubleAssignN 1; plus; halt"))
                .value,
            17);
  EXPECT_EQ(symbolic.doubles()[0], 0.0);
  EXPECT_EQ(symbolic.doubles()[1], 0.0);
}

TEST(Interpreter, DoubleRandomDrawsFromTheProgramsGenerator) {
  Machine m;
  KindState state(Kind::concrete);
  // The operand 10 is an upper limit that is itself excluded, so results lie in [0, 10).
  const std::int32_t start = m.emit("doublePush 10; doubleRandom; doubleRet; halt");
  for (int k = 0; k < 100; ++k) {
    m.run(&state, start);
    EXPECT_GE(state.doubleResult, 0.0);
    EXPECT_LT(state.doubleResult, 10.0);
  }
}

// Each pair is code and expected failure. The lack of a concrete state is reported before the
// operands are judged: on a concrete state process 3 is out of range for opExit, yet here the text
// is about SMC.
const char *const kDynamicMessages[][2] = {
    {"push 1; push 2; push 0; opSpawn", "Spawn is supported only in SMC"},
    {"push 3; opExit", "Exit is supported only in SMC"},
    {"push 0; opNumOf", "NumOf is supported only in SMC"},
    {"push 0; push 1; opDynamicEval", "Dynamic processes are supported only in SMC"},
    {"push 0; push 0; opDynProcessIndex", "Dynamic processes are supported only in SMC"},
};

TEST(Interpreter, DynamicProcessesNeedAConcreteState) {
  for (const auto &row : kDynamicMessages) {
    for (Kind kind : {Kind::symbolic, Kind::plain}) {
      Machine m;
      KindState state(kind);
      EXPECT_EQ(m.run(&state, m.emit(std::string(row[0]) + "; halt")).failure.value_or(""), row[1])
          << row[0];
      // Switching doubles on does not make a state concrete.
      EXPECT_EQ(m.run(&state, m.emit(std::string("push 1; int2Double; ") + row[0] + "; halt"))
                    .failure.value_or(""),
                row[1])
          << row[0];
      // opSpawn must be refused before it reaches the host, which records the spawns it is asked
      // for.
      EXPECT_TRUE(m.host.spawned.empty());
    }
    Machine m;
    // Without a state the texts stay the same, unlike the "Evaluation needs a state" that clock
    // instructions give.
    EXPECT_EQ(m.run(nullptr, m.emit(std::string(row[0]) + "; halt")).failure.value_or(""), row[1]);
  }
}

// The machine starts with processes 0 to 2 and templates 0 and 1, and a spawned process takes the
// next number, 3. opSpawn has the template number on top and the arguments below it. opDynamicEval
// takes the expression number, then the process, so expression 1 of process 2 gives 201.
// opDynProcessIndex takes an index, then a template, and gives -1 when there is no such process.
const Case kDynamicCases[] = {
    // Spawn of template 0 (two parameters) gives the first argument; template 1 gives t.
    {"push 9; push 11; push 22; push 0; opSpawn; plus", 9 + 11},
    {"push 9; push 1; opSpawn; plus", 10},
    {"push 7; push 5; opSpawn", 0, "Dynamic template number 5 is out of range"},
    {"push -1; opSpawn", 0, "Dynamic template number -1 is out of range"},
    {"push 11; push 0; opSpawn", 0, "Spawn of dynamic template 0 lacks arguments"},
    {"push 2; opExit", 0},
    {"push 2; opExit; pop; push 2; opExit", 0, "Exit of a process that has already exited"},
    {"push 3; opExit", 0, "Process number 3 is out of range"},
    {"push -1; opExit", 0, "Process number -1 is out of range"},
    {"push 1; opNumOf", 0},
    {"push 2; opNumOf", 0, "Dynamic template number 2 is out of range"},
    {"push 1; push 2; opDynamicEval", 201},
    {"push 2; push 2; opDynamicEval", 0, "Expression number 2 is out of range"},
    {"push 0; push 3; opDynamicEval", 0, "Process number 3 is out of range"},
    {"push -1; push 0; opDynProcessIndex", -1},
    {"push 0; push 0; opDynProcessIndex", -1},
    {"push 0; push 7; opDynProcessIndex", 0, "Dynamic template number 7 is out of range"},
    {"push 1; push 1; opSpawn; pop; push 0; push 1; opDynProcessIndex", 3},
    {"push 1; push 1; opSpawn; pop; push 1; opNumOf", 1},
};

TEST(Interpreter, DynamicProcessesOnAConcreteState) {
  runTable(std::begin(kDynamicCases), std::end(kDynamicCases), Kind::concrete);
  Machine m;
  KindState state(Kind::concrete);
  EXPECT_EQ(m.run(&state, m.emit("push 11; push 22; push 0; opSpawn; halt")).value, 11);
  // This check ends the test on a mismatch, because the next lines read element 0.
  ASSERT_EQ(m.host.spawned.size(), 1u);
  EXPECT_EQ(m.host.spawned[0].t, 0);
  EXPECT_EQ(m.host.spawned[0].arguments, (std::vector<std::int32_t>{11, 22}));
  EXPECT_EQ(m.run(&state, m.emit("push 2; opExit; halt")).value, 0);
  EXPECT_EQ(m.host.exited, (std::vector<std::int32_t>{2}));
}

TEST(Interpreter, ASpawnMayCompileAndEvaluateWhileItsRunWaits) {
  Machine m;
  KindState state(Kind::concrete);
  // The interrupted run holds words, a double and a call frame below the spawn's arguments.
  const std::int32_t start = m.emit("push 100; doublePush 0.5; push 12; call; push 1; plus; "
                                    "doubleRet; halt");
  // opSpawn leaves 11, and 200 + 300 + 11 is popped again. If the nested run disturbed the waiting
  // words, the frame or the double, the caller's 100 + 1 or its 0.5 would come out wrong.
  const std::int32_t function = m.emit("push 200; push 300; push 11; push 22; push 0; opSpawn; "
                                       "plus; plus; storeIPop 1 0; pop; return");
  m.setFunction(function);
  std::vector<std::int32_t> nested;
  m.host.onSpawn = [&] {
    // What the compiler does for a new instance: emit its code (enough to move the code and
    // grow the stacks) and evaluate constants on the same program.
    Program &p = *m.program;
    // The two marks are rewound in reverse order below, so the waiting run goes on with the code
    // that stood here before the spawn.
    const std::int32_t mark = p.mark();
    for (int k = 0; k < 3000; ++k) {
      p.emit(VEXA::position_t(), Program::push, k);
      p.emit(VEXA::position_t(), Program::pop);
    }
    p.emit(VEXA::position_t(), Program::halt);
    const std::int32_t here = p.mark();
    testing_aids::emitText(p, "push 6; push 7; mult; doublePush 1.0; halt");
    // The nested run must see its own results only: 6 * 7 = 42 as the single word, and one double
    // although the outer run has 0.5 waiting.
    const std::int32_t r = p.execute(nullptr, here);
    nested.push_back(p.getIntResult(r));
    nested.push_back(r);
    nested.push_back(static_cast<std::int32_t>(p.getResultDoubles().size()));
    p.rewind(here);
    p.rewind(mark);
  };
  const std::int32_t r = m.program->execute(&state, start);
  EXPECT_EQ(nested, (std::vector<std::int32_t>{42, 1, 1}));
  // 200 + 300 + 11 (spawn leaves the first argument) ran in the function; 100 + 1 after it.
  EXPECT_EQ(r, 1);
  EXPECT_EQ(m.program->getIntResult(r), 101);
  EXPECT_EQ(state.doubleResult, 0.5);
}

TEST(Interpreter, AMemberExpressionRunsAboveTheRunThatAsksForIt) {
  Machine m;
  KindState state(Kind::concrete);
  // 5 + 6 * 7 = 47, which the function below adds to 2, so 49 ends up in variable 1.
  const std::int32_t member = m.emit("push 5; push 6; push 7; mult; plus; halt");
  const ExpressionRef expression(m.program->makeExpression(member, {}, {}));
  // Answers the instruction with a second run of the same program while the first waits. The
  // expression and the state are captured by reference and must outlive that run.
  m.host.onEvaluate = [&] { return expression->evaluate(&state); };
  // The asking run keeps words, a double and a call frame below the instruction's operands.
  const std::int32_t start = m.emit("push 100; doublePush 0.25; push 12; call; doubleRet; halt");
  // m[0] := 2 + member 0 of process 1, computed with the variable number 1 waiting below.
  const std::int32_t function =
      m.emit("push 1; push 2; push 0; push 1; opDynamicEval; plus; store; pop; return");
  m.setFunction(function);
  EXPECT_EQ(m.run(&state, start).value, 100);
  EXPECT_EQ(state.doubleResult, 0.25);
  EXPECT_EQ(state.ints()[1], 49);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {

// The sanitizer build stops at numbers the compiler promised never to emit.
TEST(Interpreter, BrokenPromisesStopInTheSanitizerBuild) {
  // Variable numbers 99 and -1 and addresses 5000 and -3 lie outside the variables and the code.
  // The 0 pushed before jmpz makes sure that the jump is taken. GCC defines the macro above under
  // -fsanitize=address, and without it this test is not built.
  const char *const texts[] = {
      "push 99; load; halt",
      "lid -1; halt",
      "jmp 5000; halt",
      "push 0; jmpz -3; halt",
  };
  for (const char *text : texts) {
    Machine m;
    KindState state(Kind::plain);
    const std::int32_t start = m.emit(text);
    // The expected type is Bug, not the CannotEvaluateExpression that ordinary evaluation failures
    // raise.
    EXPECT_THROW(m.program->execute(&state, start), Bug) << text;
  }
}

} // namespace
#endif
