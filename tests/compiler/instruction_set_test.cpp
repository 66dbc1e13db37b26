/*
 * Checks the instruction set's static tables and small helpers without running any bytecode. A
 * hand-written list of numbers, mnemonics and operand counts is compared with what `info` and
 * `Program::getOperandCount` report, so a renumbered or forgotten opcode shows up as a mismatch.
 * Further tests work from the same `info` records: stack effects are evaluated for sample
 * operands, and the flags that sort opcodes into families are collected and compared with fixed
 * lists. The rest covers splitting doubles into two 32-bit words and the exact wording of run-time
 * failures. The tests share only constant tables, so their order does not matter.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "compiler/instruction_set.h"
#include "compiler/program.h"
#include "model/exceptions.h"

namespace {

using namespace bytecode;

// One expected row. `number` is the key for both lookups, so the rows could stand in any order,
// but a number listed twice would leave another opcode unchecked while the size still matched.
struct OpcodeCase {
  std::int32_t number;
  const char *mnemonic;
  std::int32_t operands;
};

// The numbers are a format (the listing prints them), so they are written out here rather than
// taken from the enumeration.
const OpcodeCase kOpcodes[] = {
    {0, "push", 1},
    {1, "load", 0},
    {2, "loadN", 1},
    {3, "lid", 1},
    {4, "plus", 0},
    {5, "minus", 0},
    {6, "mult", 0},
    {7, "div", 0},
    {8, "mod", 0},
    {9, "band", 0},
    {10, "bor", 0},
    {11, "bxor", 0},
    {12, "blsh", 0},
    {13, "brsh", 0},
    {14, "and", 0},
    {15, "xor", 0},
    {16, "lt", 0},
    {17, "le", 0},
    {18, "eq", 0},
    {19, "min", 0},
    {20, "max", 0},
    {21, "store", 0},
    {22, "storeN", 1},
    {23, "storeI", 2},
    {24, "storeIPop", 2},
    {25, "assignN", 1},
    {26, "increment", 0},
    {27, "compareN", 1},
    {28, "uminus", 0},
    {29, "not", 0},
    {30, "copy", 0},
    {31, "pop", 0},
    {32, "swap", 0},
    {33, "clockLoad", 0},
    {34, "clockStore", 0},
    {35, "clockLoadN", 1},
    {36, "clockStoreN", 1},
    {37, "clockCopy", 0},
    {38, "clockCopyN", 1},
    {39, "cexpr", 1},
    {40, "cexpri", 3},
    {41, "array", 2},
    {42, "jmp", 1},
    {43, "jmpz", 1},
    {44, "halt", 0},
    {45, "call", 0},
    {46, "return", 0},
    {47, "assert", 0},
    {48, "doublePush", 2},
    {49, "doubleStore", 0},
    {50, "doublePlus", 0},
    {51, "doubleMinus", 0},
    {52, "doubleMul", 0},
    {53, "doubleDiv", 0},
    {54, "doubleNeg", 0},
    {55, "doubleLoad", 0},
    {56, "int2Double", 0},
    {57, "doubleRet", 0},
    {58, "rational2Double", 0},
    {59, "doubleCos", 0},
    {60, "doubleSin", 0},
    {61, "doubleExp", 0},
    {62, "doubleLn", 0},
    {63, "doubleLog", 0},
    {64, "doubleSqrt", 0},
    {65, "doubleRandom", 0},
    {66, "opSpawn", 0},
    {67, "opExit", 0},
    {68, "opNumOf", 0},
    {69, "opDynamicEval", 0},
    {70, "opDynProcessIndex", 0},
    {71, "doublePow", 0},
    {72, "doubleInt", 0},
    {73, "doubleFAbs", 0},
    {74, "doubleCeil", 0},
    {75, "doubleFloor", 0},
    {76, "doubleEQ", 0},
    {77, "doubleLT", 0},
    {78, "doubleLE", 0},
    {79, "doubleMin", 0},
    {80, "doubleMax", 0},
    {81, "doubleLoadN", 1},
    {82, "doubleStoreN", 1},
    {83, "doubleAssignN", 1},
    {84, "nop", 0},
};

TEST(InstructionSet, EveryOpcodeHasItsNumberMnemonicAndOperandCount) {
  // An assertion rather than an expectation: when an opcode is added without a row here, the test
  // stops at the count instead of going on with an incomplete table.
  ASSERT_EQ(std::size(kOpcodes), static_cast<std::size_t>(opcodeCount));
  for (const OpcodeCase &c : kOpcodes) {
    EXPECT_STREQ(info(c.number).mnemonic, c.mnemonic) << c.number;
    EXPECT_EQ(Program::getOperandCount(c.number), c.operands) << c.mnemonic;
  }
  // Spot checks through the code names, including those renamed around C++ keywords.
  EXPECT_EQ(Program::cexpri, 40);
  EXPECT_EQ(Program::opAnd, 14);
  EXPECT_EQ(Program::opNot, 29);
  EXPECT_EQ(Program::opReturn, 46);
  EXPECT_EQ(Program::opAssert, 47);
  EXPECT_EQ(Program::nop, 84);
}

TEST(InstructionSet, NumbersOutsideTheSetAreUnsupported) {
  // 85 is the first number past `nop`. The negative values catch a check that tests only the upper
  // bound, and the two extremes catch one that does arithmetic on the number first.
  for (const std::int32_t number : {85, 86, -1, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()}) {
    try {
      Program::getOperandCount(number);
      // Reached only when no exception was thrown; without it an accepted number would pass
      // silently.
      ADD_FAILURE() << number << " was accepted";
    } catch (const Bug &bug) {
      EXPECT_STREQ(bug.what(), "Unsupported operation") << number;
    }
  }
}

// The expected counts are final numbers, after the operand has been applied, and not the formula
// behind them.
struct EffectCase {
  Opcode opcode;
  std::int32_t operand; // the first operand n, for counts that scale with it
  std::int32_t intPops, intPushes, doublePops, doublePushes;
};

// `loadN` with 4 trades one int for four, while with 0 or -3 it pushes none: a negative count must
// clamp to zero and not become a negative push. `storeN` with 3 pops 4, one more than its operand.
const EffectCase kEffects[] = {
    {push, 5, 0, 1, 0, 0},          {loadN, 4, 1, 4, 0, 0},        {loadN, 0, 1, 0, 0, 0},
    {loadN, -3, 1, 0, 0, 0},        {storeN, 3, 4, 1, 0, 0},       {storeIPop, 0, 0, 0, 0, 0},
    {call, 0, 1, 2, 0, 0},          {cexpr, 0, 3, 1, 0, 0},        {clockLoadN, 3, 1, 0, 0, 3},
    {clockStoreN, 2, 1, 1, 2, 0},   {doubleEQ, 0, 0, 1, 2, 0},     {rational2Double, 0, 2, 0, 0, 1},
    {doubleInt, 0, 1, 0, 1, 1},     {doubleStoreN, 2, 1, 1, 2, 0}, {doubleAssignN, 2, 2, 1, 0, 0},
    {opDynamicEval, 0, 2, 1, 0, 0},
};

TEST(InstructionSet, StackEffects) {
  for (const EffectCase &c : kEffects) {
    const StackEffect &e = info(c.opcode).effect;
    // Names the opcode and its operand in a failure, since `loadN` has several rows that the
    // mnemonic alone would not tell apart.
    const std::string row = std::string(info(c.opcode).mnemonic) + " " + std::to_string(c.operand);
    EXPECT_EQ(e.intPops.given(c.operand), c.intPops) << row;
    EXPECT_EQ(e.intPushes.given(c.operand), c.intPushes) << row;
    EXPECT_EQ(e.doublePops.given(c.operand), c.doublePops) << row;
    EXPECT_EQ(e.doublePushes.given(c.operand), c.doublePushes) << row;
  }
  // Counts known only at run time are marked, never given as a plain number.
  EXPECT_TRUE(info(opReturn).effect.intPops.variable);
  EXPECT_TRUE(info(opSpawn).effect.intPops.variable);
}

TEST(InstructionSet, DoubleSwitchAndFamilies) {
  // Exactly these four switch double evaluation on and always run.
  std::vector<std::int32_t> enabling;
  std::vector<std::int32_t> dynamic;
  std::vector<std::int32_t> control;
  std::int32_t doubleOnly = 0;
  for (std::int32_t op = 0; op < opcodeCount; ++op) {
    const OpcodeInfo &i = info(op);
    // The two flags exclude each other: an opcode that switches doubles on must be able to run
    // while they are still off.
    EXPECT_FALSE(i.enablesDoubles && i.doubleOnly) << i.mnemonic;
    if (i.enablesDoubles) {
      enabling.push_back(op);
    }
    if (i.dynamicProcess) {
      dynamic.push_back(op);
    }
    if (i.control) {
      control.push_back(op);
    }
    doubleOnly += i.doubleOnly ? 1 : 0;
  }
  // The loop visits opcodes in ascending order, so the expected lists must be ascending too: 34,
  // 35, 56, 57 here.
  EXPECT_EQ(enabling, (std::vector<std::int32_t>{clockStore, clockLoadN, int2Double, doubleRet}));
  EXPECT_EQ(dynamic, (std::vector<std::int32_t>{66, 67, 68, 69, 70}));
  EXPECT_EQ(control, (std::vector<std::int32_t>{jmp, jmpz, halt, call, opReturn}));
  // 48-55, 58-65 and 71-83.
  EXPECT_EQ(doubleOnly, 8 + 8 + 13);
  EXPECT_TRUE(info(doubleRandom).doubleOnly);
  EXPECT_FALSE(info(clockLoad).doubleOnly);
  EXPECT_FALSE(info(cexpri).doubleOnly);
}

TEST(InstructionSet, DoubleWordsAreTheLowThenHighHalvesOfTheImage) {
  const DoubleWords one = splitDouble(1.0); // 0x3ff0000000000000
  EXPECT_EQ(one.low, 0);
  EXPECT_EQ(one.high, 0x3ff00000);
  const DoubleWords negative = splitDouble(-2.5); // 0xc004000000000000
  EXPECT_EQ(negative.low, 0);
  // Compared as unsigned because 0xc0040000 exceeds the largest 32-bit signed value; the sign bit
  // of the double makes `high` negative.
  EXPECT_EQ(static_cast<std::uint32_t>(negative.high), 0xc0040000u);

  // 0.1 has the low half 0x9999999a, negative as a signed word, so a join that sign-extended it
  // would corrupt the high half. The smallest denormal has only its lowest bit set.
  const double values[] = {0.0,
                           -0.0,
                           0.1,
                           -1e300,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const double value : values) {
    const DoubleWords words = splitDouble(value);
    const double back = joinDouble(words.low, words.high);
    // Compares bytes, not values: `==` would take -0.0 for 0.0 and would reject a NaN that came
    // back intact.
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << value;
  }
}

TEST(InstructionSet, FailureTexts) {
  EXPECT_EQ(failure::assignmentOutOfRange(4, "x"),
            "Assignment of value '4' to variable 'x' is out of range");
  // Written as a difference because 2147483648 does not fit a 32-bit int, so the minimum has no
  // direct literal of that type.
  EXPECT_EQ(failure::assignmentOutOfRange(-2147483647 - 1, "P.a[2]"),
            "Assignment of value '-2147483648' to variable 'P.a[2]' is out of range");
  EXPECT_EQ(failure::incrementOutOfRange("n"), "Increment variable 'n' is out of range");
  // Index 3 with length 3 is the first one past the end; the arguments are index, length and
  // element size.
  EXPECT_EQ(failure::indexOutOfRange(3, 3, 2),
            "Index value 3 is out of range. Array length = 3, Element size = 2");
  EXPECT_EQ(failure::indexOutOfRange(-1, 10, 1),
            "Index value -1 is out of range. Array length = 10, Element size = 1");
}

} // namespace
