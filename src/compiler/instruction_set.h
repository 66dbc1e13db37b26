#pragma once
#include <cstdint>
#include <string>

// The bytecode that every compiled guard, invariant, update, function body and query expression
// runs as. The operation numbers are a format: the emitter, the optimiser and the listing share
// them, and the listing prints them.

namespace bytecode {

/// The 85 operations. Code names are the mnemonics of the listing, except for the five mnemonics
/// that are C++ keywords or a standard macro: "and", "xor", "not", "return" and "assert" are
/// `opAnd`, `opXor`, `opNot`, `opReturn` and `opAssert`.
enum Opcode : std::int32_t {
  push = 0,
  load = 1,
  loadN = 2,
  lid = 3,
  plus = 4,
  minus = 5,
  mult = 6,
  div = 7,
  mod = 8,
  band = 9,
  bor = 10,
  bxor = 11,
  blsh = 12,
  brsh = 13,
  opAnd = 14,
  opXor = 15,
  lt = 16,
  le = 17,
  eq = 18,
  min = 19,
  max = 20,
  store = 21,
  storeN = 22,
  storeI = 23,
  storeIPop = 24,
  assignN = 25,
  increment = 26,
  compareN = 27,
  uminus = 28,
  opNot = 29,
  copy = 30,
  pop = 31,
  swap = 32,
  clockLoad = 33,
  clockStore = 34,
  clockLoadN = 35,
  clockStoreN = 36,
  clockCopy = 37,
  clockCopyN = 38,
  cexpr = 39,
  cexpri = 40,
  array = 41,
  jmp = 42,
  jmpz = 43,
  halt = 44,
  call = 45,
  opReturn = 46,
  opAssert = 47,
  doublePush = 48,
  doubleStore = 49,
  doublePlus = 50,
  doubleMinus = 51,
  doubleMul = 52,
  doubleDiv = 53,
  doubleNeg = 54,
  doubleLoad = 55,
  int2Double = 56,
  doubleRet = 57,
  rational2Double = 58,
  doubleCos = 59,
  doubleSin = 60,
  doubleExp = 61,
  doubleLn = 62,
  doubleLog = 63,
  doubleSqrt = 64,
  doubleRandom = 65,
  opSpawn = 66,
  opExit = 67,
  opNumOf = 68,
  opDynamicEval = 69,
  opDynProcessIndex = 70,
  doublePow = 71,
  doubleInt = 72,
  doubleFAbs = 73,
  doubleCeil = 74,
  doubleFloor = 75,
  doubleEQ = 76,
  doubleLT = 77,
  doubleLE = 78,
  doubleMin = 79,
  doubleMax = 80,
  doubleLoadN = 81,
  doubleStoreN = 82,
  doubleAssignN = 83,
  nop = 84,
};

/// Number of operations; every valid opcode number lies in [0, opcodeCount).
inline constexpr std::int32_t opcodeCount = 85;

/// How many words one operation takes from or leaves on a stack: `fixed`, plus the first operand
/// n when `perOperand` is set (loadN n leaves n words). `variable` marks the counts that depend
/// on the run (return cuts back to its call's frame, opSpawn takes the template's parameter
/// count); `fixed` then gives the words known in advance.
struct StackCount {
  std::int8_t fixed = 0;
  bool perOperand = false;
  bool variable = false;

  /// The count for first operand n (n <= 0 adds nothing); meaningless when `variable` is set.
  constexpr std::int32_t given(std::int32_t n) const {
    return fixed + (perOperand && n > 0 ? n : 0);
  }
};

/// What the evaluation stacks see of one operation: words popped, then words pushed. A word
/// that an operation reads and leaves in place (the variable number of a store) counts as one
/// pop and one push.
struct StackEffect {
  StackCount intPops;
  StackCount intPushes;
  StackCount doublePops;
  StackCount doublePushes;
};

/// The static description of one operation.
struct OpcodeInfo {
  const char *mnemonic;
  /// Operand words that follow the opcode word (0 to 3).
  std::int8_t operands;
  StackEffect effect;
  /// Runs only while the run evaluates doubles; otherwise it is skipped (its operands are still
  /// stepped over).
  bool doubleOnly;
  /// Always runs and switches double evaluation on for the rest of the run.
  bool enablesDoubles;
  /// Needs a concrete state with its dynamic-process records.
  bool dynamicProcess;
  /// Changes the flow of control (jmp, jmpz, halt, call, return).
  bool control;
};

/// The description of operation `opcode`. Throws `Bug` "Unsupported operation" for a number
/// outside [0, 84].
const OpcodeInfo &info(std::int32_t opcode);

/// True when `opcode` names an operation.
constexpr bool isOpcode(std::int32_t opcode) { return opcode >= 0 && opcode < opcodeCount; }

/// The two operand words of a doublePush: the low 32 bits of the IEEE 754 image first.
struct DoubleWords {
  std::int32_t low;
  std::int32_t high;
};
DoubleWords splitDouble(double value);
double joinDouble(std::int32_t low, std::int32_t high);

/// Texts of the run-time failures. The run ends with `CannotEvaluateExpression` carrying the
/// text and the source position of the failing instruction.
namespace failure {
inline constexpr const char *divisionByZero = "Division by zero";
inline constexpr const char *negativeLeftShift = "Left shift count is negative";
inline constexpr const char *negativeRightShift = "Right shift count is negative";
inline constexpr const char *assertionFailure = "Assertion failure";
inline constexpr const char *logOfNonPositive = "Log of non-positive number";
inline constexpr const char *sqrtOfNegative = "Sqrt of negative number";
inline constexpr const char *badPow = "Bad values for pow";
inline constexpr const char *spawnOnlyInSmc = "Spawn is supported only in SMC";
inline constexpr const char *exitOnlyInSmc = "Exit is supported only in SMC";
/// An exit of a process that is not live (an update that exits twice).
inline constexpr const char *exitOfEndedProcess = "Exit of a process that has already exited";
inline constexpr const char *numOfOnlyInSmc = "NumOf is supported only in SMC";
inline constexpr const char *dynamicOnlyInSmc = "Dynamic processes are supported only in SMC";
/// The `Bug` text for an operation number above 84.
inline constexpr const char *unsupportedOperation = "Unsupported operation";

/// "Assignment of value '<value>' to variable '<name>' is out of range" (store family).
std::string assignmentOutOfRange(std::int32_t value, const std::string &variableName);
/// "Increment variable '<name>' is out of range".
std::string incrementOutOfRange(const std::string &variableName);
/// "Index value <i> is out of range. Array length = <L>, Element size = <S>".
std::string indexOutOfRange(std::int32_t index, std::int32_t length, std::int32_t elementSize);
/// "Evaluation does not end within <budget> steps": a run used up its step budget.
std::string doesNotEnd(std::int32_t budget);
} // namespace failure

} // namespace bytecode
