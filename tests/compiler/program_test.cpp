/*
 * Checks Program's code store by example: what emitting, marking, rewinding, truncating and
 * patching do to the words, their positions and the window of instruction starts, and how the two
 * stacks grow with the code. Most tests write code through emitText into a program with rewriting
 * off, so that addresses can be counted by hand. Refused operations are expected to throw and
 * leave the store as it was. The last test covers the environment switch that sets the default for
 * optimising.
 */
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/program.h"
#include "mnemonic_text.h"
#include "model/exceptions.h"

namespace {

using testing_aids::emitText;
using VEXA::position_t;

const position_t kPos(4, 9);

// A copy rather than a view, so a test can take it before a change and compare it afterwards.
std::vector<std::int32_t> words(const Program &p) {
  return {p.getCode().begin(), p.getCode().end()};
}
std::vector<position_t> positions(const Program &p) {
  return {p.getPositions().begin(), p.getPositions().end()};
}

// Plain code: the tests here are about the store, not the rewrites.
struct PlainProgram : Program {
  PlainProgram() : Program(nullptr) { setOptimising(false); }
};

TEST(Program, StartsEmptyWithTheInitialStacks) {
  Program p(nullptr);
  EXPECT_EQ(p.getCodeSize(), 0);
  EXPECT_TRUE(p.getPositions().empty());
  EXPECT_TRUE(p.getInstructionStarts().empty());
  EXPECT_EQ(p.getIntCapacity(), 1024);
  EXPECT_EQ(p.getDoubleCapacity(), 512);
  EXPECT_EQ(p.getIntNeed(), 1);
  EXPECT_EQ(p.getDoubleNeed(), 1);
  EXPECT_EQ(p.getLastDoubleTop(), -1);
  EXPECT_EQ(p.getSystem(), nullptr);
  EXPECT_EQ(p.getCompiler(), nullptr);
  // Compared with the switch and not with true, because the default depends on the environment the
  // suite runs in.
  EXPECT_EQ(p.isOptimising(), !Program::optimiserDisabledAtStartUp());
}

TEST(Program, CountedHandlesKeepItAlive) {
  ProgramRef first = new Program(nullptr);
  ProgramRef second = first;
  // Drops one of two handles. The program has to survive with a count of 1 and still accept code
  // through the other.
  first = nullptr;
  EXPECT_EQ(second->referenceCount(), 1);
  second->emit(kPos, Program::halt);
  EXPECT_EQ(second->getCodeSize(), 1);
}

TEST(Program, EmitWritesOnePositionPerWordAndHaltClosesTheWindow) {
  PlainProgram p;
  p.emit(kPos, Program::push, 5);
  EXPECT_EQ(p.getInstructionStarts(), std::vector<std::int32_t>{0});
  p.emit(kPos, Program::halt);
  // push takes words 0 and 1 and halt takes word 2, hence three positions for two instructions.
  EXPECT_EQ(words(p), (std::vector<std::int32_t>{Program::push, 5, Program::halt}));
  EXPECT_EQ(positions(p), std::vector<position_t>(3, kPos));
  EXPECT_TRUE(p.getInstructionStarts().empty());
  EXPECT_EQ(p.getOpcode(0), Program::push);
  EXPECT_EQ(p.getOpcode(2), Program::halt);
}

TEST(Program, WindowListsTheStartsUntilHaltOrReturn) {
  PlainProgram p;
  emitText(p, "push 1; cexpri 1 2 7; doublePush 2.5; load");
  // Starts follow from the lengths: push has 2 words, cexpri 4, doublePush 3 and load 1. The
  // return then sits at 10, so the pop after it starts at 11.
  EXPECT_EQ(p.getInstructionStarts(), (std::vector<std::int32_t>{0, 2, 6, 9}));
  emitText(p, "return");
  EXPECT_TRUE(p.getInstructionStarts().empty());
  emitText(p, "pop");
  EXPECT_EQ(p.getInstructionStarts(), std::vector<std::int32_t>{11});
}

TEST(Program, EmitRejectsAWrongOperandCount) {
  PlainProgram p;
  // C++ has no arrays of length zero, so the empty span below is laid over an array of one
  // element.
  const std::int32_t none[] = {0};
  EXPECT_THROW(p.emit(kPos, Program::push), Bug);
  EXPECT_THROW(p.emit(kPos, Program::halt, 1), Bug);
  EXPECT_THROW(p.emit(kPos, Program::cexpri, 1, 2), Bug);
  EXPECT_THROW(p.emit(kPos, static_cast<Program::Opcode>(85), std::span(none, 0)), Bug);
  // A refused instruction leaves nothing behind.
  EXPECT_EQ(p.getCodeSize(), 0);
  EXPECT_TRUE(p.getInstructionStarts().empty());
  EXPECT_EQ(p.getIntNeed(), 1);
}

// Operations that clear the window, each applied after two instructions were emitted.
struct ClearingCase {
  const char *name;
  void (*apply)(Program &);
};
const ClearingCase kClearing[] = {
    {"getAddress", [](Program &p) { EXPECT_EQ(p.getAddress(), 4); }},
    {"reserve", [](Program &p) { EXPECT_EQ(p.reserve(kPos, 2), 4); }},
    {"mark", [](Program &p) { EXPECT_EQ(p.mark(), 4); }},
};

TEST(Program, AddressReserveAndMarkClearTheWindow) {
  for (const ClearingCase &c : kClearing) {
    PlainProgram p;
    emitText(p, "push 1; push 2");
    c.apply(p);
    EXPECT_TRUE(p.getInstructionStarts().empty()) << c.name;
    emitText(p, "plus");
    // plus is a single word, so its start is the size less one, whether the case added words
    // (reserve) or not.
    EXPECT_EQ(p.getInstructionStarts(), std::vector<std::int32_t>{p.getCodeSize() - 1}) << c.name;
  }
}

TEST(Program, MarkAndRewindRestoreCodePositionsAndWindow) {
  PlainProgram p;
  emitText(p, "push 1 @1:2; lid 3 @2:3");
  const std::vector<std::int32_t> code = words(p);
  const std::vector<position_t> pos = positions(p);
  const std::vector<std::int32_t> window = p.getInstructionStarts();

  const std::int32_t mark = p.mark();
  EXPECT_EQ(mark, 4);
  // halt empties the window here, so the rewind has to bring back the saved one and cannot merely
  // trim the current one. The need rises to 704 meanwhile, still below the capacity of 1024.
  emitText(p, "loadN 700; push 9; halt");
  EXPECT_EQ(p.getMarkDepth(), 1u);
  p.rewind(mark);

  EXPECT_EQ(words(p), code);
  EXPECT_EQ(positions(p), pos);
  EXPECT_EQ(p.getInstructionStarts(), window);
  EXPECT_EQ(p.getMarkDepth(), 0u);
  // The removed pushes no longer count (1 + push + lid), and the stack keeps its room.
  EXPECT_EQ(p.getIntNeed(), 1 + 1 + 1);
  EXPECT_EQ(p.getIntCapacity(), 1024);
}

TEST(Program, NestedMarksRewindInnermostFirst) {
  PlainProgram p;
  emitText(p, "push 1");
  const std::int32_t outer = p.mark();
  emitText(p, "push 2; push 3");
  const std::int32_t inner = p.mark();
  emitText(p, "push 4");
  p.rewind(inner);
  // The outer mark at 2 cleared the window, so the inner mark at 6 saved only the starts 2 and 4.
  // The start 0 returns with the outer rewind.
  EXPECT_EQ(p.getInstructionStarts(), (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(p.getCodeSize(), 6);
  p.rewind(outer);
  EXPECT_EQ(p.getInstructionStarts(), std::vector<std::int32_t>{0});
  EXPECT_EQ(p.getCodeSize(), 2);
  // Both marks are used up, and a rewind without an open mark is refused even for a valid address.
  EXPECT_THROW(p.rewind(0), Bug);
}

TEST(Program, LoadNGrowsTheIntegerStackKeepingItsContents) {
  PlainProgram p;
  std::int32_t *before = p.getIntStack();
  for (std::int32_t k = 0; k < 1024; ++k) {
    before[k] = 3 * k + 1;
  }
  emitText(p, "loadN 600");
  EXPECT_EQ(p.getIntNeed(), 601);
  EXPECT_EQ(p.getIntCapacity(), 1024);
  emitText(p, "loadN 600");
  EXPECT_EQ(p.getIntNeed(), 1201);
  // The stack grows only once the need exceeds the capacity, and then to twice the need: 1 + 600 +
  // 600 = 1201 gives 2402.
  EXPECT_EQ(p.getIntCapacity(), 2402);
  // The pointer has to be fetched again, as growing may move the stack.
  const std::int32_t *after = p.getIntStack();
  for (std::int32_t k = 0; k < 1024; ++k) {
    ASSERT_EQ(after[k], 3 * k + 1) << k;
  }
  EXPECT_EQ(p.getDoubleCapacity(), 512);
}

TEST(Program, DoubleLoadsGrowTheDoubleStackKeepingItsContents) {
  PlainProgram p;
  double *before = p.getDoubleStack();
  for (std::int32_t k = 0; k < 512; ++k) {
    before[k] = k + 0.5;
  }
  emitText(p, "clockLoadN 300; doubleLoadN 300");
  EXPECT_EQ(p.getDoubleNeed(), 601);
  // Clock loads count on the double stack as well: 1 + 300 + 300 = 601 exceeds 512 and is doubled
  // to 1202.
  EXPECT_EQ(p.getDoubleCapacity(), 1202);
  for (std::int32_t k = 0; k < 512; ++k) {
    ASSERT_EQ(p.getDoubleStack()[k], k + 0.5) << k;
  }
  EXPECT_EQ(p.getIntCapacity(), 1024);
}

// A need is 1 plus the sum of everything pushed, with pops never subtracted. In the third row the
// doubles add up to 1 + 1 + 1 + 1 + 1 + 2 + 3 = 10, and the integer taken by int2Double leaves the
// integer need at 1.
struct NeedCase {
  const char *code;
  std::int32_t intNeed;
  std::int32_t doubleNeed;
};
// Needs after emitting the code into a fresh program (both start at 1).
const NeedCase kNeeds[] = {
    {"push 1; lid 2; storeI 3 4; copy; cexpri 0 1 1; call", 7, 1},
    {"loadN 5; loadN 0", 6, 1},
    {"clockLoad; doublePush 1.0; doubleLoad; int2Double; clockLoadN 2; doubleLoadN 3", 1, 10},
    {"load; store; storeN 3; plus; pop; swap; storeIPop 1 2; halt", 1, 1},
    // A negative count pops only its variable number; it must not lower the count.
    {"loadN -5; clockLoadN -5; doubleLoadN -2147483648", 1, 1},
    // The double comparisons push an integer without taking one; rational2Double pushes a
    // double without taking one.
    {"doubleEQ; doubleLT; doubleLE; rational2Double", 4, 2},
};

TEST(Program, EveryEmittedPushIsCounted) {
  for (const NeedCase &c : kNeeds) {
    PlainProgram p;
    emitText(p, c.code);
    EXPECT_EQ(p.getIntNeed(), c.intNeed) << c.code;
    EXPECT_EQ(p.getDoubleNeed(), c.doubleNeed) << c.code;
  }
}

TEST(Program, CodeEvaluatedAndDroppedAgainLetsNeitherStackGrow) {
  // A compile-time evaluation (a spawn's argument check, at every spawn of a run) marks, emits,
  // runs and rewinds: its pushes must not add up over thousands of evaluations.
  PlainProgram p;
  emitText(p, "push 1; doublePush 1.0");
  for (int k = 0; k < 5000; ++k) {
    const std::int32_t start = p.mark();
    // Each round pushes two integers and one double. Without the rewind giving them back, 5000
    // rounds would add 10000 to the integer need.
    emitText(p, "push 2; push 3; plus; int2Double; halt");
    p.rewind(start);
  }
  EXPECT_EQ(p.getIntNeed(), 2);
  EXPECT_EQ(p.getDoubleNeed(), 2);
  EXPECT_EQ(p.getIntCapacity(), 1024);
  // Nested marks: the inner rewind gives back the inner code's needs only.
  const std::int32_t outer = p.mark();
  emitText(p, "push 4");
  const std::int32_t inner = p.mark();
  emitText(p, "push 5; push 6");
  p.rewind(inner);
  // The need goes from 2 to 3 with push 4 and to 5 with the inner pushes. The inner rewind returns
  // to 3, the outer one to 2.
  EXPECT_EQ(p.getIntNeed(), 3);
  p.rewind(outer);
  EXPECT_EQ(p.getIntNeed(), 2);
}

TEST(Program, DoubleComparisonsCannotOverrunTheIntegerStack) {
  // 2000 comparisons leave 2000 integers: the stack must have room for all of them.
  PlainProgram p;
  for (int k = 0; k < 2000; ++k) {
    emitText(p, "doublePush 1.0; doublePush 2.0; doubleLT");
  }
  // The integer need is 1 + 2000. The double need is 1 + 4000, although each comparison takes its
  // two operands off again, because needs count pushes and not depth.
  EXPECT_GE(p.getIntCapacity(), 2001);
  EXPECT_GE(p.getDoubleCapacity(), 4001);
}

TEST(Program, AStackThatCannotBeHadLeavesTheProgramUnchanged) {
  PlainProgram p;
  emitText(p, "push 1");
  // Added to the need of 2, this count passes the largest 32-bit integer, so the sum must not wrap
  // around to a small need.
  EXPECT_THROW(emitText(p, "loadN 2147483647"), std::bad_alloc);
  // Here the need itself still fits, 1 + 1073741823 = 1073741824, but twice that is 2147483648,
  // one more than a 32-bit integer holds.
  EXPECT_THROW(emitText(p, "doubleLoadN 1073741823"), std::bad_alloc);
  // The failed emits must leave no words, starts or needs behind, so the code still ends after the
  // first push.
  EXPECT_EQ(words(p), (std::vector<std::int32_t>{Program::push, 1}));
  EXPECT_EQ(p.getInstructionStarts(), std::vector<std::int32_t>{0});
  EXPECT_EQ(p.getIntNeed(), 2);
  EXPECT_EQ(p.getIntCapacity(), 1024);
  EXPECT_EQ(p.getDoubleCapacity(), 512);
}

TEST(Program, ReserveAppendsNopsForLaterPatching) {
  PlainProgram p;
  for (int k = 0; k < 10; ++k) {
    emitText(p, "nop");
  }
  EXPECT_EQ(p.reserve(kPos, 3), 10);
  EXPECT_EQ(p.getCodeSize(), 13);
  for (std::int32_t a = 10; a < 13; ++a) {
    EXPECT_EQ(p.getOpcode(a), Program::nop);
    EXPECT_EQ(p.getPositions()[static_cast<std::size_t>(a)], kPos);
  }
  // Reserved words stay out of the window: the optimiser never merges them.
  EXPECT_TRUE(p.getInstructionStarts().empty());
  // An empty reservation is allowed and just returns the end of the code, while a negative count
  // is refused.
  EXPECT_EQ(p.reserve(kPos, 0), 13);
  EXPECT_THROW(p.reserve(kPos, -1), Bug);

  // A forward jump filled in once its target is known.
  p.setOpcode(10, Program::jmpz);
  emitText(p, "push 4");
  // push 4 fills words 13 and 14, so the target is 15. The jump uses two of the three reserved
  // words, and word 12 stays a nop.
  p.setOperand(11, p.getAddress());
  EXPECT_EQ(p.getOpcode(10), Program::jmpz);
  EXPECT_EQ(p.getCode()[11], 15);
  EXPECT_EQ(p.getOpcode(12), Program::nop);
}

TEST(Program, TruncateCutsCodePositionsAndWindow) {
  PlainProgram p;
  emitText(p, "push 1; push 2; plus; lid 7");
  p.truncate(4);
  EXPECT_EQ(words(p), (std::vector<std::int32_t>{Program::push, 1, Program::push, 2}));
  EXPECT_EQ(p.getPositions().size(), 4u);
  // The words are push at 0, push at 2, plus at 4 and lid at 5. Cutting at 4 keeps the starts
  // below it.
  EXPECT_EQ(p.getInstructionStarts(), (std::vector<std::int32_t>{0, 2}));
  p.truncate(4); // at the end: nothing changes
  EXPECT_EQ(p.getCodeSize(), 4);
  p.truncate(0);
  EXPECT_EQ(p.getCodeSize(), 0);
  EXPECT_TRUE(p.getInstructionStarts().empty());
}

TEST(Program, AddressesOutsideTheCodeAreRefused) {
  PlainProgram p;
  emitText(p, "push 300; halt");
  // The code has words 0 to 2, so 3 is the first address outside. truncate takes a size instead
  // and would accept 3, which is why it is tried with 4.
  EXPECT_THROW(p.getOpcode(3), Bug);
  EXPECT_THROW(p.getOpcode(-1), Bug);
  EXPECT_THROW(p.setOperand(3, 0), Bug);
  EXPECT_THROW(p.setOpcode(-1, Program::nop), Bug);
  EXPECT_THROW(p.setOpcode(0, static_cast<Program::Opcode>(85)), Bug);
  EXPECT_THROW(p.truncate(4), Bug);
  EXPECT_THROW(p.truncate(-1), Bug);
  // An operand word is not an opcode word.
  try {
    // Caught by hand because EXPECT_THROW checks only the type, and the message matters here too.
    p.getOpcode(1);
    ADD_FAILURE() << "operand word 300 read as an opcode";
  } catch (const Bug &bug) {
    EXPECT_STREQ(bug.what(), "Unsupported operation");
  }
  EXPECT_EQ(words(p), (std::vector<std::int32_t>{Program::push, 300, Program::halt}));
}

TEST(Program, EachProgramDrawsFromItsOwnGenerator) {
  // Read before any program exists: each construction moves the base on by one, so two programs
  // get different seeds and their first draws differ.
  const std::uint32_t seed = base::RandomGenerator::seedBase();
  Program first(nullptr);
  Program second(nullptr);
  EXPECT_EQ(base::RandomGenerator::seedBase(), seed + 2);
  EXPECT_NE(first.getRandom().uniform01(), second.getRandom().uniform01());
}

} // namespace

namespace {

// The switch counts by presence, even with an empty value, and is read once: changing the
// environment later changes nothing. The suite also runs with the switch set (see CMakeLists).
TEST(OptimiserSwitch, ReadOnceAtStartUpByPresence) {
  const bool present = std::getenv("KARVEL_DISABLE_OPTIMISER") != nullptr;
  EXPECT_EQ(Program::optimiserDisabledAtStartUp(), present);
  EXPECT_EQ(Program(nullptr).isOptimising(), !present);
  if (present) {
    // Flips the variable to the opposite state. A program built afterwards must still follow the
    // value read at start-up.
    unsetenv("KARVEL_DISABLE_OPTIMISER");
  } else {
    setenv("KARVEL_DISABLE_OPTIMISER", "", 1);
  }
  EXPECT_EQ(Program::optimiserDisabledAtStartUp(), present);
  EXPECT_EQ(Program(nullptr).isOptimising(), !present);
  if (present) {
    // Puts the presence back for whatever runs later in this process. An empty value is enough,
    // since only presence counts.
    setenv("KARVEL_DISABLE_OPTIMISER", "", 1);
  } else {
    unsetenv("KARVEL_DISABLE_OPTIMISER");
  }
}

} // namespace
