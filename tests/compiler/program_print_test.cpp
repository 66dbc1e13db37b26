/*
 * Checks the text form of bytecode down to its tabs and line breaks. Each test fills an
 * unoptimised program from mnemonic text, may then patch single words in it, and prints it whole
 * or one instruction at a time into a string stream. Addresses count words, not instructions, so
 * an instruction with one operand moves the next address on by two. The last test ties opcode
 * numbers, operand counts and a stored listing together, so adding or renumbering an operation
 * means updating its mnemonic text and the fixture.
 */
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "compiler/program.h"
#include "mnemonic_text.h"
#include "model/exceptions.h"

namespace {

using testing_aids::emitText;

struct PlainProgram : Program {
  // Printing works without a system, hence the null pointer. Optimising is off so that constant
  // code is not folded and the listed addresses match the emitted text.
  PlainProgram() : Program(nullptr) { setOptimising(false); }
};

std::string listing(const Program &p) {
  std::ostringstream out;
  p.print(out);
  return out.str();
}

// Listing line of the single instruction `text`, emitted at `address` (nops fill the gap).
std::string lineAt(std::int32_t address, const char *text) {
  PlainProgram p;
  // The gap is exactly `address` words long, so the instruction emitted next starts at `address`;
  // for 0 nothing is reserved.
  p.reserve(VEXA::position_t(), address);
  emitText(p, text);
  std::ostringstream out;
  p.printInstruction(out, address);
  return out.str();
}

// `code` must hold one instruction, since only the one at `address` is printed; `line` includes
// the closing newline.
struct LineCase {
  std::int32_t address;
  const char *code;
  const char *line;
};

const LineCase kLines[] = {
    // Raw column of 7 characters: three tabs; 8 and 15: two; 16 and 23: one.
    {0, "push 5", "0: 0 5 \t\t\tpush 5\n"},
    {12, "push 5", "12: 0 5 \t\tpush 5\n"},
    {100, "cexpri 1 2 7", "100: 40 1 2 7 \t\tcexpri 1 2 7\n"},
    {1000, "push 123456", "1000: 0 123456 \t\tpush 123456\n"},
    {1000, "push 1234567", "1000: 0 1234567 \tpush 1234567\n"},
    {1000, "storeI 12345 -1", "1000: 23 12345 -1 \tstoreI 12345 -1\n"},
    {10000, "storeI 123456789 -3", "10000: 23 123456789 -3 \tstoreI 123456789 -3\n"},
    // Over 23 characters the mnemonic goes to the next line, after three tabs.
    {10000, "storeI 1234567890 -3", "10000: 23 1234567890 -3 \n\t\t\tstoreI 1234567890 -3\n"},
    {7, "cexpri 100000 200000 -2147483648",
     "7: 40 100000 200000 -2147483648 \n\t\t\tcexpri 100000 200000 -2147483648\n"},
    {3, "clockCopyN 3", "3: 38 3 \t\tclockCopyN3\n"},
    {3, "call", "3: 45 \t\t\tcall \n"},
    {3, "return", "3: 46 \t\t\treturn\n"},
    {3, "and", "3: 14 \t\t\tand\n"},
    // doublePush shows both raw words, low first, then its value in six significant digits.
    {3, "doublePush 2.5", "3: 48 0 1074003968 \tdoublePush 2.5\n"},
    {3, "doublePush -3.14159265", "3: 48 1405670641 -1073143301 \n\t\t\tdoublePush -3.14159\n"},
    {3, "doublePush 1e20", "3: 48 2025163840 1142271773 \n\t\t\tdoublePush 1e+20\n"},
};

TEST(ProgramListing, LineLayout) {
  for (const LineCase &c : kLines) {
    EXPECT_EQ(lineAt(c.address, c.code), c.line) << c.code << " at " << c.address;
  }
}

TEST(ProgramListing, WalksTheInstructions) {
  PlainProgram p;
  emitText(p, "push 5; halt");
  EXPECT_EQ(listing(p), "0: 0 5 \t\t\tpush 5\n2: 44 \t\t\thalt\n");
  EXPECT_EQ(listing(PlainProgram()), "");
}

TEST(ProgramListing, PatchedReservationsListAsTheyNowRead) {
  PlainProgram p;
  emitText(p, "push 1");
  // Takes words 2 and 3, one for the opcode and one for its operand, before the jump target is
  // known.
  const std::int32_t jump = p.reserve(VEXA::position_t(), 2);
  emitText(p, "push 2");
  p.setOpcode(jump, Program::jmpz);
  // After "push 2" in words 4 and 5 the next free address is 6, so the jump leads to the halt
  // emitted below.
  p.setOperand(jump + 1, p.getAddress());
  emitText(p, "halt");
  EXPECT_EQ(listing(p), "0: 0 1 \t\t\tpush 1\n"
                        "2: 43 6 \t\tjmpz 6\n"
                        "4: 0 2 \t\t\tpush 2\n"
                        "6: 44 \t\t\thalt\n");
}

TEST(ProgramListing, CallerStreamFlagsDoNotChangeIt) {
  PlainProgram p;
  emitText(p, "push 255; doublePush 0.125");
  std::ostringstream out;
  // If these flags leaked into the listing, 255 would come out as ff and 0.125 would lose its
  // third decimal.
  out << std::hex << std::showpos << std::setprecision(2) << std::fixed;
  p.print(out);
  EXPECT_EQ(out.str(), "0: 0 255 \t\tpush 255\n2: 48 0 1069547520 \tdoublePush 0.125\n");
}

TEST(ProgramListing, BrokenCodeIsABugNotARead) {
  PlainProgram p;
  emitText(p, "push 1");
  // Overwrites the operand of the push at address 0. Opcodes run from 0 to 84, so 85 is the first
  // number that is no operation when word 1 is read as an instruction.
  p.setOperand(1, 85);
  std::ostringstream out;
  try {
    p.printInstruction(out, 1);
    ADD_FAILURE() << "word 85 listed";
  } catch (const Bug &bug) {
    EXPECT_STREQ(bug.what(), "Unsupported operation");
  }
  // A jump reserved but patched without room for its operand runs past the end.
  PlainProgram q;
  q.setOpcode(q.reserve(VEXA::position_t(), 1), Program::jmp);
  EXPECT_THROW(q.print(out), Bug);
  // The program holds one word, so address 1 is already past its end.
  EXPECT_THROW(q.printInstruction(out, 1), Bug);
}

// One instruction of every operation, in number order.
const char *const kEveryOpcode = R"(push -7; load; loadN 4; lid 12; plus; minus; mult; div; mod
band; bor; bxor; blsh; brsh; and; xor; lt; le; eq; min; max; store; storeN 3; storeI 5 -1
storeIPop 6 2; assignN 2; increment; compareN 8; uminus; not; copy; pop; swap
clockLoad; clockStore; clockLoadN 2; clockStoreN 2; clockCopy; clockCopyN 3; cexpr 1
cexpri 1 2 7; array 10 2; jmp 0; jmpz 2147483647; halt; call; return; assert
doublePush 1.5; doubleStore; doublePlus; doubleMinus; doubleMul; doubleDiv; doubleNeg
doubleLoad; int2Double; doubleRet; rational2Double; doubleCos; doubleSin; doubleExp; doubleLn
doubleLog; doubleSqrt; doubleRandom; opSpawn; opExit; opNumOf; opDynamicEval
opDynProcessIndex; doublePow; doubleInt; doubleFAbs; doubleCeil; doubleFloor; doubleEQ
doubleLT; doubleLE; doubleMin; doubleMax; doubleLoadN 5; doubleStoreN 5; doubleAssignN 5; nop)";

TEST(ProgramListing, EveryOpcodeMatchesTheGoldenListing) {
  PlainProgram p;
  emitText(p, kEveryOpcode);
  std::int32_t expected = 0;
  // Steps over the opcode and its operands: push takes 2 words, doublePush 3. A wrong operand
  // count would land on an operand and break the numbering check.
  for (std::int32_t a = 0; a < p.getCodeSize(); a += Program::getOperandCount(p.getOpcode(a)) + 1) {
    ASSERT_EQ(p.getOpcode(a), expected++) << "at " << a;
  }
  // Catches an operation added after the last one in the text, which the loop alone would not
  // notice.
  ASSERT_EQ(expected, bytecode::opcodeCount);

  const std::string path = std::string(KARVEL_TEST_DIR) + "/fixtures/every_opcode.listing";
  std::ifstream golden(path);
  ASSERT_TRUE(golden) << path;
  std::stringstream text;
  text << golden.rdbuf();
  EXPECT_EQ(listing(p), text.str());
}

} // namespace
