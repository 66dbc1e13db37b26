/*
 * Checks the rewriting of bytecode at emission in two ways. The first tests emit mnemonic text
 * into an optimising program and compare the resulting code, its positions or the failure raised
 * while folding with fixed expectations. The property test instead generates random straight-line
 * programs, runs each one plain and optimised on machines set up alike, and compares failures,
 * results and variables. Optimising must be switched on before code is emitted, since rewriting
 * happens during emission.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/optimiser_tables.h"
#include "compiler/program.h"
#include "interpreter_fixture.h"
#include "mnemonic_text.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "test_seed.h"

namespace {

using testing_aids::emitText;
using VEXA::position_t;

// The code from `from` on in the text form that emitText reads ("push 6; halt").
std::string listing(const Program &p, std::int32_t from = 0) {
  // Steps from instruction to instruction by operand count, so `from` must be the address of an
  // instruction, not of an operand word. Doubles print with the stream's default six significant
  // digits, which is why the table expects 2.71828 for exp(1).
  std::ostringstream out;
  const auto code = p.getCode();
  for (std::int32_t a = from; a < p.getCodeSize();) {
    const auto op = static_cast<bytecode::Opcode>(code[static_cast<std::size_t>(a)]);
    if (a != from) {
      out << "; ";
    }
    out << bytecode::info(op).mnemonic;
    if (op == bytecode::doublePush) {
      out << ' '
          << bytecode::joinDouble(code[static_cast<std::size_t>(a) + 1],
                                  code[static_cast<std::size_t>(a) + 2]);
    } else {
      for (std::int32_t k = 1; k <= Program::getOperandCount(op); ++k) {
        out << ' ' << code[static_cast<std::size_t>(a + k)];
      }
    }
    a += 1 + Program::getOperandCount(op);
  }
  return out.str();
}

// A system whose variable 12 is a constant holding 42 (0 to 11 are plain variables), so that a
// read of it can fold.
struct ConstantSystem {
  SystemRef system{new System()};
  // The twelve plain variables come first so that the constant gets number 12, the one the array
  // rows of the table lead to.
  ConstantSystem() {
    for (int k = 0; k < 12; ++k) {
      system->addStateVariable("v" + std::to_string(k), -100, 100, 0, false);
    }
    system->addConstant(42, false);
  }
};

// Set explicitly, so the tests that use it don't depend on the start-up switch.
Program &optimising(Program &p) {
  p.setOptimising(true);
  return p;
}

struct Case {
  const char *emitted;
  const char *expected;
};

// Rows with equal sides mark where a rule must stop. An index outside the array stays, so that the
// run can fail: 4 with length 3. not; not goes only after an operation that yields 0 or 1, since
// after plus it would turn 5 into 1. A constant index becomes an offset: 3 with size 2 adds 6. A
// power of 3 becomes doubleInt and 0.5 a square root, but 2.5 is not whole and 1e10 does not fit
// an integer word. cexpr with bound 5 gives 2 * 5 + 1 = 11, or 10 when strict.
const Case kRewrites[] = {
    // Integer folding: only operations that cannot fail.
    {"push 2; push 3; mult; halt", "push 6; halt"},
    {"push 7; push 0; div; halt", "push 7; push 0; div; halt"},
    {"push 7; push 2; mod", "push 7; push 2; mod"},
    {"push 1; push 33; blsh", "push 1; push 33; blsh"},
    {"push 2147483647; push 1; plus", "push -2147483648"},
    {"push -2147483648; push 1; minus", "push 2147483647"},
    {"push 65536; push 65536; mult", "push 0"},
    {"push 3; push 5; lt; push 5; push 5; le; eq", "push 1"},
    {"push 2; push 0; and; push 2; push 0; xor; bor", "push 1"},
    {"push -4; push 9; min; push -4; push 9; max; bxor", "push -11"},
    {"push 6; push 3; band", "push 2"},
    // Unary rules and identities.
    {"push 1; push 2; swap", "push 2; push 1"},
    {"lid 4; push 9; swap", "push 9; lid 4"},
    {"push 5; not", "push 0"},
    {"push 0; not", "push 1"},
    {"push -2147483648; uminus", "push -2147483648"},
    {"push 8; uminus", "push -8"},
    {"lid 3; push 0; plus; push 0; minus; push 1; mult", "lid 3"},
    {"lid 3; push 2; mult", "lid 3; push 2; mult"},
    {"lt; not; not", "lt"},
    {"doubleLE; not; not", "doubleLE"},
    {"not; not; not", "not"},
    {"plus; not; not", "plus; not; not"},
    {"push 4; copy", "push 4; push 4"},
    // Stores and copies.
    {"push 7; push 3; store; pop", "storeIPop 7 3"},
    {"push 7; push 3; store", "storeI 7 3"},
    {"push 1; push 2; load; store", "push 1; lid 2; store"},
    {"push 1; lid 0; load; store", "push 1; lid 0; assignN 1"},
    {"push 1; push 2; loadN 3; storeN 3", "push 1; push 2; assignN 3"},
    {"push 1; push 2; loadN 3; storeN 2", "push 1; push 2; loadN 3; storeN 2"},
    {"push 1; push 2; doubleLoadN 2; doubleStoreN 2", "push 1; push 2; doubleAssignN 2"},
    {"push 1; push 2; doubleLoad; doubleStore", "push 1; push 2; doubleAssignN 1"},
    {"push 1; push 2; clockLoadN 2; clockStoreN 2", "push 1; push 2; clockCopyN 2"},
    {"push 1; push 2; clockLoad; clockStore", "push 1; push 2; clockCopy"},
    {"lid 1; loadN 1", "lid 1; load"},
    {"lid 1; doubleLoadN 1; push 0; clockLoadN 1", "lid 1; doubleLoad; push 0; clockLoad"},
    {"lid 1; storeN 1; doubleStoreN 1; clockStoreN 1", "lid 1; store; doubleStore; clockStore"},
    {"lid 1; loadN 1; storeN 1", "lid 1; assignN 1"},
    {"lid 1; doubleLoadN 1; doubleStoreN 1", "lid 1; doubleAssignN 1"},
    {"lid 1; storeN 0", "lid 1; storeN 0"},
    // Arrays: a[2] at base 10 with L 5, S 1, read: the element, then the constant's value.
    {"push 10; push 2; array 5 1", "push 12"},
    {"push 10; push 2; array 5 1; load", "push 42"},
    {"push 10; push 1; array 5 1; load", "lid 11"},
    {"push 10; push 3; array 5 2", "push 16"},
    {"lid 0; push 3; array 5 2", "lid 0; push 6; plus"},
    {"push 10; push 4; array 3 1", "push 10; push 4; array 3 1"},
    {"push 10; push -1; array 3 1", "push 10; push -1; array 3 1"},
    // Clock constraints with constant operands.
    {"push 1; push 2; push 5; cexpr 0", "cexpri 1 2 11"},
    {"push 1; push 2; push 5; cexpr 1", "cexpri 1 2 10"},
    {"push 0; push 1; push -3; cexpr 0", "cexpri 0 1 -5"},
    // Doubles.
    {"push 3; int2Double", "push 3; int2Double"},
    {"push 1; push 4; rational2Double", "doublePush 0.25"},
    {"doublePush 1.5; doublePush 2.5; doublePlus", "doublePush 4"},
    {"doublePush 2; doublePush 10; doublePow", "doublePush 1024"},
    {"doublePush 3; doublePush -1; doubleMin", "doublePush -1"},
    {"doublePush 3; doublePush -1; doubleMax", "doublePush 3"},
    {"doublePush 1; doublePush 1e-17; doubleDiv", "doublePush 1e+17"},
    {"doublePush 2.25; doubleSqrt", "doublePush 1.5"},
    {"doublePush 100; doubleLog", "doublePush 2"},
    {"doublePush -2.5; doubleFAbs; doubleFloor", "doublePush 2"},
    {"doublePush -2.5; doubleCeil", "doublePush -2"},
    {"doublePush 0; doubleCos; doubleExp", "doublePush 2.71828"},
    {"doublePush 1; doubleNeg", "doublePush 1; doubleNeg"},
    {"push 8; doubleLoad; doublePush 3; doublePow", "push 8; doubleLoad; push 3; doubleInt"},
    {"push 8; doubleLoad; doublePush 0.5; doublePow", "push 8; doubleLoad; doubleSqrt"},
    {"push 8; doubleLoad; doublePush 2.5; doublePow",
     "push 8; doubleLoad; doublePush 2.5; doublePow"},
    {"push 8; doubleLoad; doublePush 1; doublePow", "push 8; doubleLoad"},
    {"push 8; doubleLoad; doublePush 1e10; doublePow",
     "push 8; doubleLoad; doublePush 1e+10; doublePow"},
    {"push 8; doubleLoad; doublePush -2; doublePow", "push 8; doubleLoad; push -2; doubleInt"},
    {"push 8; doubleLoad; doublePush 1; doubleMul; doublePush 1; doubleDiv", "push 8; doubleLoad"},
    {"push 8; doubleLoad; doublePush -0; doublePlus; doublePush 0; doubleMinus",
     "push 8; doubleLoad"},
    {"push 8; doubleLoad; doublePush 2; doubleMul", "push 8; doubleLoad; doublePush 2; doubleMul"},
};

// The code is only listed, never run, so a row may start with an operation that would find no
// operands, such as "lt; not; not".
TEST(Optimiser, RewriteTable) {
  for (const Case &c : kRewrites) {
    // A new program for each row keeps instructions of one row out of the rewrites of the next.
    ConstantSystem s;
    Program p(s.system.get());
    optimising(p);
    emitText(p, c.emitted);
    EXPECT_EQ(listing(p), c.expected) << c.emitted;
  }
}

// Every word that stays keeps the position it was emitted with; a replacement takes the
// position of the first instruction it replaces.
TEST(Optimiser, RewrittenCodeKeepsTheFirstInstructionsPosition) {
  Program p(nullptr);
  optimising(p);
  emitText(p, "push 7 @1:2; push 3 @3:4; store @5:6; pop @7:8; lid 4 @9:10; push 1 @11:12; "
              "push 2 @13:14; plus @15:16");
  // Two rewrites are at work: the first four instructions become the three-word storeIPop, and
  // push 1; push 2; plus becomes push 3.
  EXPECT_EQ(listing(p), "storeIPop 7 3; lid 4; push 3");
  const std::vector<position_t> expected = {{1, 2},  {1, 2},   {1, 2},  {9, 10},
                                            {9, 10}, {11, 12}, {11, 12}};
  // There is one position per word, not per instruction: three for storeIPop from 1:2, two for lid
  // from 9:10 and two for push 3 from 11:12.
  EXPECT_EQ(std::vector<position_t>(p.getPositions().begin(), p.getPositions().end()), expected);
  // Starts must follow the shortened code: 0, then 3 after storeIPop, then 5 after lid.
  EXPECT_EQ(p.getInstructionStarts(), (std::vector<std::int32_t>{0, 3, 5}));
}

// No rewrite reaches back over an address the compiler took: it may be a jump target.
TEST(Optimiser, TakenAddressesBlockRewrites) {
  Program p(nullptr);
  optimising(p);
  emitText(p, "push 1");
  // The returned address is not needed; the call itself closes the window. Without it the three
  // instructions would fold to push 3, and a jump to address 2 would land behind them.
  p.getAddress();
  emitText(p, "push 2; plus");
  EXPECT_EQ(listing(p), "push 1; push 2; plus");

  Program q(nullptr);
  optimising(q);
  emitText(q, "push 1");
  // Reserves one word at address 2, behind the two words of push 1, and fills it with nop. Had not
  // been folded with the push across it, the reserved address would no longer be there to fill in.
  const std::int32_t reserved = q.reserve(position_t(), 1);
  EXPECT_EQ(reserved, 2);
  emitText(q, "not");
  EXPECT_EQ(listing(q), "push 1; nop; not");

  // A compile-time evaluation between two instructions leaves the outer window as it was.
  Program r(nullptr);
  optimising(r);
  emitText(r, "push 2");
  // Between mark and rewind the inner code folds on its own: 5 + 6 becomes 11 and does not reach
  // back to the 2.
  const std::int32_t mark = r.mark();
  emitText(r, "push 5; push 6; plus; halt");
  EXPECT_EQ(listing(r, mark), "push 11; halt");
  r.rewind(mark);
  // After the rewind push 2 is again the latest instruction, so 2 * 3 folds to 6 as if nothing had
  // come between.
  emitText(r, "push 3; mult");
  EXPECT_EQ(listing(r), "push 6");
}

struct Failure {
  const char *emitted;
  const char *message;
  position_t position;
};

// The folding texts differ from those of a run: "ln of non-positive" here, "Log of non-positive
// number" there. -0 equals 0.0 and is refused as a divisor too. The last row expects 20:25, the
// position of its first operand, not that of rational2Double.
const Failure kFoldFailures[] = {
    {"doublePush 2; doublePush 0; doubleDiv", "Division by zero", position_t()},
    {"doublePush 2; doublePush -0; doubleDiv", "Division by zero", position_t()},
    {"doublePush -8; doublePush 0.5; doublePow", "Bad value for pow", position_t()},
    {"doublePush -8; doublePush nan; doublePow", "Bad value for pow", position_t()},
    {"doublePush 0; doubleLn", "ln of non-positive", position_t()},
    {"doublePush -1; doubleLog", "log of non-positive", position_t()},
    {"doublePush -1; doubleSqrt", "sqrt of negative", position_t()},
    {"push 3 @20:25; push 0 @26:27; rational2Double @28:29", "Division by zero", {20, 25}},
};

TEST(Optimiser, FoldingFailuresAreCompileTimeErrors) {
  for (const Failure &f : kFoldFailures) {
    Program p(nullptr);
    optimising(p);
    try {
      // The exception must come out of the emission itself; no program is run here.
      emitText(p, f.emitted);
      ADD_FAILURE() << f.emitted << ": no failure";
    } catch (const CannotEvaluateExpression &e) {
      EXPECT_STREQ(e.what(), f.message) << f.emitted;
      EXPECT_EQ(e.getPosition(), f.position) << f.emitted;
      EXPECT_EQ(e.getContext(), "") << f.emitted;
      EXPECT_EQ(e.getExtra(), -1) << f.emitted;
    }
  }
}

// The switch is read once at start-up; the suite runs once more with it present (see the test
// CMakeLists), and then nothing at all is rewritten.
TEST(OptimiserSwitch, PresentSwitchLeavesEveryInstruction) {
  // setOptimising is not called, so the program shows the setting it took over at start-up.
  const bool present = Program::optimiserDisabledAtStartUp();
  Program p(nullptr);
  emitText(p, "lid 1; storeN 1; push 2; push 3; plus");
  EXPECT_EQ(listing(p), present ? "lid 1; storeN 1; push 2; push 3; plus" : "lid 1; store; push 5");
}

// --- Optimised and plain code compute the same -------------------------------------------------

using interpreter_test::Kind;
using interpreter_test::KindState;
using interpreter_test::Machine;

// Random straight-line code over the test machine's variables (see interpreter_fixture.h):
// every instruction finds the words it takes on the stacks.
class CodeGenerator {
public:
  // The seed fixes the whole series of programs. The distribution's algorithm is left open by the
  // C++ standard, so a seed repeats a series only with the same standard library.
  CodeGenerator(std::uint32_t seed, bool withState) : rng_(seed), withState_(withState) {}

  // Resets the text and the stack counts but not the random engine, so each call gives the next
  // program of the series. A program has 4 to 24 steps; one step may add several instructions or
  // none.
  std::string generate() {
    text_.clear();
    ints_ = 0;
    doubles_ = 0;
    const int length = pick(4, 24);
    for (int i = 0; i < length; ++i) {
      step();
    }
    text_ += "halt";
    return text_;
  }

private:
  // Both ends are included, as in the distribution itself.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <typename T, std::size_t N> T pickOf(const T (&values)[N]) {
    return values[static_cast<std::size_t>(pick(0, static_cast<int>(N) - 1))];
  }
  // The deltas are the net change in words on the two stacks. A wrong one would let a later step
  // emit an instruction whose operands are not there.
  void add(const std::string &instruction, int intDelta, int doubleDelta) {
    text_ += instruction + "; ";
    ints_ += intDelta;
    doubles_ += doubleDelta;
  }
  std::string intConstant() {
    // Includes the values where rules are easiest to get wrong: 0, 1 and -1, shift counts 31 and
    // 33, and the ends of the 32-bit range.
    static const std::int32_t kValues[] = {0,  1,   -1,  2,         3,         5,
                                           7,  -8,  31,  33,        1000,      65536,
                                           -9, 100, 255, INT32_MAX, INT32_MIN, -2147483647};
    return std::to_string(pickOf(kValues));
  }
  std::string doubleConstant() {
    static const char *const kValues[] = {"0",    "-0", "1",  "0.5",  "2",   "-2", "3",   "2.5",
                                          "-1.5", "10", "-8", "0.25", "1e3", "-6", "nan", "inf"};
    return pickOf(kValues);
  }

  void step() {
    // The order of the branches carries the guards: behind the first one at least one integer word
    // is there, and behind the doubles branch at least one double. Choices 14 and 15, and 12 with
    // fewer than two doubles, go to the state step, or add nothing without a state.
    const int choice = pick(0, 15);
    if (choice <= 3 || ints_ == 0) {
      add("push " + intConstant(), 1, 0);
    } else if (choice == 4) {
      static const char *const kBinary[] = {"plus", "minus", "mult", "div",  "mod", "band",
                                            "bor",  "bxor",  "blsh", "brsh", "and", "xor",
                                            "lt",   "le",    "eq",   "min",  "max"};
      // The first branch guarantees only one word, so a binary operation needs this check of its
      // own.
      if (ints_ >= 2) {
        add(pickOf(kBinary), -1, 0);
      } else {
        add("push " + intConstant(), 1, 0);
      }
    } else if (choice == 5) {
      static const char *const kUnary[] = {"uminus", "not", "copy", "pop", "swap"};
      const std::string op = pickOf(kUnary);
      // swap with a single word matches no branch below and adds nothing.
      if (op == "swap" && ints_ >= 2) {
        add(op, 0, 0);
      } else if (op == "copy") {
        add(op, 1, 0);
      } else if (op == "pop") {
        add(op, -1, 0);
      } else if (op != "swap") {
        add(op, 0, 0);
      }
    } else if (choice == 6) {
      // Follows whatever came before, so both cases of the table occur: after a truth value the
      // pair may go, after another number it must stay.
      add("not; not", 0, 0);
    } else if (choice == 7 || doubles_ == 0) {
      // Half of these steps push a double constant, a quarter convert an integer, and a quarter
      // make a rational, whose denominator may be 0 and so bring a failure.
      if (pick(0, 1) == 0) {
        add("doublePush " + doubleConstant(), 0, 1);
      } else if (pick(0, 1) == 0) {
        add("push " + intConstant() + "; int2Double", 0, 1);
      } else {
        add("push " + intConstant() + "; push " + intConstant() + "; rational2Double", 0, 1);
      }
    } else if (choice == 8) {
      static const char *const kBinary[] = {"doublePlus", "doubleMinus", "doubleMul", "doubleDiv",
                                            "doublePow",  "doubleMin",   "doubleMax"};
      if (doubles_ >= 2) {
        add(pickOf(kBinary), 0, -1);
      } else {
        add("doublePush " + doubleConstant(), 0, 1);
      }
    } else if (choice == 9) {
      static const char *const kUnary[] = {"doubleCos",  "doubleSin",   "doubleExp",
                                           "doubleLn",   "doubleSqrt",  "doubleFAbs",
                                           "doubleCeil", "doubleFloor", "doubleNeg"};
      add(pickOf(kUnary), 0, 0);
    } else if (choice == 10) {
      // No odd negative whole exponent: the sign of a zero, which the identity rules may change
      // (see the table above), would show as the sign of an infinity.
      static const char *const kPow[] = {"1", "0.5", "2", "3", "-2", "0", "2.5", "0.25"};
      add(std::string("doublePush ") + pickOf(kPow) + "; doublePow", 0, 0);
    } else if (choice == 11) {
      // Only the forms that keep the sign of a zero: x + 0.0 and x - (-0.0) turn -0.0 into 0.0,
      // which their removal does not (see the table above).
      static const char *const kIdentity[] = {"doublePush 1; doubleMul", "doublePush 1; doubleDiv",
                                              "doublePush -0; doublePlus",
                                              "doublePush 0; doubleMinus"};
      add(pickOf(kIdentity), 0, 0);
    } else if (choice == 12 && doubles_ >= 2) {
      static const char *const kCompare[] = {"doubleEQ", "doubleLT", "doubleLE"};
      add(pickOf(kCompare), 1, -2);
    } else if (choice == 13) {
      // The constant index is often outside the array, so that the range failure is compared too.
      // The element number is popped unused, which leaves both counts as they were.
      add("push " + std::to_string(pick(0, 12)) + "; push " + intConstant() + "; array " +
              std::to_string(pick(1, 6)) + " " + std::to_string(pick(1, 2)) + "; pop",
          0, 0);
    } else if (withState_) {
      stateStep();
    }
  }

  // Reads and writes of the machine's variables: 0 a in [0, 3], 1..6 m[0..5], 7 big, 8 and 9
  // doubles, 12 a constant.
  void stateStep() {
    // Numbers 0 to 7 are the integer variables. Storing an arbitrary constant in variable 0, with
    // its range [0, 3], often fails, and that failure must be the same in both runs.
    const std::string v = std::to_string(pick(0, 7));
    switch (pick(0, 7)) {
    case 0:
      add("push " + v + "; load", 1, 0);
      break;
    case 1:
      add("lid " + v, 1, 0);
      break;
    case 2:
      add("push " + v + "; push " + intConstant() + "; store; pop", 0, 0);
      break;
    case 3:
      add("push " + v + "; push " + std::to_string(pick(0, 7)) + "; load; store; pop", 0, 0);
      break;
    case 4: {
      // Whole-block copies never overlap in compiled code: either disjoint or the same block.
      const int n = pick(1, 3);
      // Keeps the source block s to s + n - 1 within variables 1 to 6.
      const int s = pick(1, 6 - n + 1);
      // Half the time the block itself, otherwise the block after it if that ends by variable 6,
      // else the one before. For n = 2 and s = 3, d is 5 and the blocks are 3 to 4 and 5 to 6.
      const int d = pick(0, 1) == 0 ? s : (s + n + n <= 7 ? s + n : std::max(1, s - n));
      const std::string count = std::to_string(n);
      // The clamp to 1 can cause an overlap: n = 3 and s = 2 give d = 1. Such a copy is left out.
      if (d != s && std::abs(d - s) < n) {
        break;
      }
      add("push " + std::to_string(d) + "; push " + std::to_string(s) + "; loadN " + count +
              "; storeN " + count + "; pop",
          0, 0);
      break;
    }
    case 5:
      // The second form reads the constant, so folding a variable read is compared as well.
      add(pick(0, 1) == 0 ? "push 8; doubleLoad" : "push 12; load; int2Double", 0, 1);
      break;
    case 6:
      // The store needs a double to take; with none waiting, the step adds nothing.
      if (doubles_ >= 1) {
        add("push " + std::to_string(pick(8, 9)) + "; doubleStore; pop", 0, -1);
      }
      break;
    default:
      add("push 9; push 8; doubleLoad; doubleStore; pop", 0, 0);
      break;
    }
  }

  std::mt19937 rng_;
  bool withState_;
  std::string text_;
  int ints_ = 0;
  int doubles_ = 0;
};

// When emission fails, only the first two members are set. After a failed run the words and
// doubles stay empty, but the state's variables are still recorded, so writes made before the
// failure are compared too.
struct RunResult {
  bool compileFailed = false;
  std::optional<std::string> failure;
  std::vector<std::int32_t> words;
  std::vector<double> doubles;
  std::vector<std::int32_t> ints;
  std::vector<double> stateDoubles;
};

// A rate such as x' == N * speed starts with an integer turned into a double; on a symbolic
// state that conversion is what switches double evaluation on, so it must survive optimising.
TEST(OptimiserDoubles, IntegerToDoubleKeepsDoubleCodeRunningOnSymbolicStates) {
  for (const bool optimise : {false, true}) {
    Machine m;
    m.program->setOptimising(optimise);
    KindState state(Kind::symbolic);
    // 3 * 2.5 = 7.5. If the first two instructions were folded into a doublePush, a symbolic state
    // would skip all the double code and leave no result.
    const std::int32_t start = m.emit("push 3; int2Double; doublePush 2.5; doubleMul; halt");
    m.program->execute(&state, start);
    const auto doubles = m.program->getResultDoubles();
    // Ends the test when nothing is left, because back() needs at least one element.
    ASSERT_FALSE(doubles.empty()) << "optimise " << optimise;
    EXPECT_EQ(doubles.back(), 7.5) << "optimise " << optimise;
  }
}

// Builds a new machine and state for each call, so the plain and the optimised run start from
// equal values and can't influence each other.
RunResult runOnce(const std::string &text, bool optimise, bool withState) {
  Machine m;
  // Must come before the emission, since the optimiser may put the constant's value into the code.
  m.system->getVariable(12)->assignInitial(nullptr, 3);
  m.program->setOptimising(optimise);
  KindState state(Kind::concrete);
  // Eight different values, so that a read of the wrong variable shows in the results.
  state.ints() = {1, 10, -20, 30, -40, 50, 600, 123456};
  state.doubles() = {1.25, -3.5};
  RunResult result;
  std::int32_t start = 0;
  // Emission and run have separate handlers: only a failure here, raised by folding, counts as a
  // compile failure.
  try {
    start = m.emit(text);
  } catch (const CannotEvaluateExpression &e) {
    result.compileFailed = true;
    result.failure = e.what();
    return result;
  }
  try {
    const std::int32_t r = m.program->execute(withState ? &state : nullptr, start);
    const auto words = m.program->getResultWords(r);
    const auto doubles = m.program->getResultDoubles();
    // Copied into vectors because the machine and its stacks are gone once this function returns.
    result.words.assign(words.begin(), words.end());
    result.doubles.assign(doubles.begin(), doubles.end());
  } catch (const CannotEvaluateExpression &e) {
    result.failure = e.what();
  }
  result.ints = state.ints();
  result.stateDoubles = state.doubles();
  return result;
}

// A whole exponent runs as repeated squaring instead of the C library's pow, which may round the
// last bits differently.
bool sameDouble(double a, double b) {
  // nan is unequal even to itself, so two nans are matched by hand, and a nan never matches a
  // number.
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b);
  }
  // The equality comes first for infinities, whose difference is nan and would fail the tolerance.
  // The tolerance is relative: near 1000 it allows a difference of 1e-9.
  return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

bool sameDoubles(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameDouble(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

// Differences the rewrite rules bring by design: folding reports its own texts at compile time,
// and code that plain runs cannot finish must fail when folded too.
TEST(OptimiserProperty, OptimisedAndPlainCodeAgree) {
  const std::uint32_t seed = karvel::test::seed(0x5384540fu);
  for (const bool withState : {false, true}) {
    // The offset of 1 gives the state programs a series of their own instead of the same random
    // numbers again.
    CodeGenerator generator(seed + (withState ? 1u : 0u), withState);
    for (int i = 0; i < 1500; ++i) {
      const std::string text = generator.generate();
      const RunResult plain = runOnce(text, false, withState);
      const RunResult optimised = runOnce(text, true, withState);
      // Plain emission folds nothing, so it has no reason to fail.
      ASSERT_FALSE(plain.compileFailed) << text;
      const std::string where = "seed " + std::to_string(seed) + ", program " + std::to_string(i) +
                                (withState ? " on a state: " : ": ") + text;
      if (optimised.compileFailed) {
        // A folding failure is accepted only if the plain run fails as well. The texts are not
        // compared, and there are no results to compare either.
        EXPECT_TRUE(plain.failure.has_value())
            << where << "\n  folding failed with " << *optimised.failure;
        continue;
      }
      // An example is -8 to the power 0.5: the plain run gets nan from pow, the optimised one
      // refuses the negative operand of doubleSqrt.
      if (plain.failure != optimised.failure && plain.failure == "Bad values for pow" &&
          optimised.failure == "Sqrt of negative number") {
        continue; // x^0.5 runs as a square root, which reports a negative x in its own words
      }
      if (plain.failure == "Division by zero" && optimised.failure != plain.failure) {
        continue; // a folded division refuses only 0.0 itself, not a computed tiny divisor
      }
      // A mismatch here ends the test, as the results of a failed and a finished run are not
      // comparable.
      ASSERT_EQ(plain.failure, optimised.failure) << where;
      EXPECT_EQ(plain.words, optimised.words) << where;
      EXPECT_TRUE(sameDoubles(plain.doubles, optimised.doubles)) << where;
      EXPECT_EQ(plain.ints, optimised.ints) << where;
      EXPECT_TRUE(sameDoubles(plain.stateDoubles, optimised.stateDoubles)) << where;
      // The checks above don't stop at the first mismatch, so a failing program shows all its
      // differences, and then the series ends instead of repeating them for later programs.
      if (HasFailure()) {
        return;
      }
    }
  }
}

} // namespace
