/*
 * Describes each bytecode instruction to code that must know its shape without running it: name,
 * inline operand count, words taken from and put on the integer and double stacks, and four
 * property flags. Small constexpr builders fill one table whose row position is the opcode, and
 * `info` is the checked way into it. Beside the table stand the conversion of a double to and from
 * two 32-bit words and the texts of run-time failures. Nothing here keeps mutable state, so calls
 * need no order.
 */
#include "compiler/instruction_set.h"

#include <array>
#include <bit>

#include "model/exceptions.h"

namespace bytecode {
namespace {

// An exact count, the same for every use of the instruction. The two flags are positional: the
// first adds the operand to the fixed part, the second marks the fixed part as a lower bound only.
constexpr StackCount k(std::int8_t words) { return {words, false, false}; }
// fixed words plus the operand n.
constexpr StackCount n(std::int8_t fixed = 0) { return {fixed, true, false}; }
// known only at run time; `fixed` words at least.
constexpr StackCount v(std::int8_t fixed) { return {fixed, false, true}; }

// Pops and pushes stay separate instead of being netted, because the pops also tell how deep the
// stack must be: `swap` changes the depth by 0 yet needs two words present.
constexpr StackEffect ints(StackCount pops, StackCount pushes) {
  return {pops, pushes, k(0), k(0)};
}
constexpr StackEffect dbls(StackCount pops, StackCount pushes) {
  return {k(0), k(0), pops, pushes};
}
// For instructions that touch both stacks. The order is integer pops, integer pushes, double pops,
// double pushes; all four have the same type, so a swapped pair would still compile.
constexpr StackEffect both(StackCount intPops, StackCount intPushes, StackCount doublePops,
                           StackCount doublePushes) {
  return {intPops, intPushes, doublePops, doublePushes};
}

constexpr StackEffect kNone = ints(k(0), k(0));
// Net effect is one word less. `store` and `assignN` share it because they too leave one word
// behind after taking two.
constexpr StackEffect kBinary = ints(k(2), k(1));
constexpr StackEffect kUnary = ints(k(1), k(1));
constexpr StackEffect kDoubleBinary = dbls(k(2), k(1));
constexpr StackEffect kDoubleUnary = dbls(k(1), k(1));
// Two doubles are consumed but the result lands on the integer stack, where integer instructions
// such as `jmpz` can take it.
constexpr StackEffect kDoubleCompare = both(k(0), k(1), k(2), k(0));

// Plain integer operation; D: runs only while doubles are evaluated; E: switches double
// evaluation on; Y: dynamic processes; C: control flow.
constexpr OpcodeInfo plain(const char *name, std::int8_t operands, StackEffect effect) {
  // The four flags are positional, in the order double-only, switches double evaluation on,
  // dynamic processes, control flow. Each builder sets at most one of them, so no row belongs to
  // two of these classes.
  return {name, operands, effect, false, false, false, false};
}
constexpr OpcodeInfo D(const char *name, std::int8_t operands, StackEffect effect) {
  return {name, operands, effect, true, false, false, false};
}
constexpr OpcodeInfo E(const char *name, std::int8_t operands, StackEffect effect) {
  return {name, operands, effect, false, true, false, false};
}
// Takes no operand count because these instructions carry no inline operands; what they need comes
// from the stack.
constexpr OpcodeInfo Y(const char *name, StackEffect effect) {
  return {name, 0, effect, false, false, true, false};
}
constexpr OpcodeInfo C(const char *name, std::int8_t operands, StackEffect effect) {
  return {name, operands, effect, false, false, false, true};
}

// The row position is the opcode, and the trailing numbers are only comments, so inserting or
// removing a row in the middle shifts the meaning of each later opcode. Too few rows still compile
// and leave zeroed entries with a null name at the end; too many do not compile. Where a count
// uses `n`, the instruction has exactly one operand: `storeN` with operand 3 pops 1 + 3 = 4
// integers and pushes 1, while `loadN` with operand 3 pops 1 and pushes 3.
constexpr std::array<OpcodeInfo, opcodeCount> kTable = {{
    plain("push", 1, ints(k(0), k(1))),                    // 0
    plain("load", 0, kUnary),                              // 1
    plain("loadN", 1, ints(k(1), n())),                    // 2
    plain("lid", 1, ints(k(0), k(1))),                     // 3
    plain("plus", 0, kBinary),                             // 4
    plain("minus", 0, kBinary),                            // 5
    plain("mult", 0, kBinary),                             // 6
    plain("div", 0, kBinary),                              // 7
    plain("mod", 0, kBinary),                              // 8
    plain("band", 0, kBinary),                             // 9
    plain("bor", 0, kBinary),                              // 10
    plain("bxor", 0, kBinary),                             // 11
    plain("blsh", 0, kBinary),                             // 12
    plain("brsh", 0, kBinary),                             // 13
    plain("and", 0, kBinary),                              // 14
    plain("xor", 0, kBinary),                              // 15
    plain("lt", 0, kBinary),                               // 16
    plain("le", 0, kBinary),                               // 17
    plain("eq", 0, kBinary),                               // 18
    plain("min", 0, kBinary),                              // 19
    plain("max", 0, kBinary),                              // 20
    plain("store", 0, kBinary),                            // 21
    plain("storeN", 1, ints(n(1), k(1))),                  // 22
    plain("storeI", 2, ints(k(0), k(1))),                  // 23
    plain("storeIPop", 2, kNone),                          // 24
    plain("assignN", 1, kBinary),                          // 25
    plain("increment", 0, kBinary),                        // 26
    plain("compareN", 1, kBinary),                         // 27
    plain("uminus", 0, kUnary),                            // 28
    plain("not", 0, kUnary),                               // 29
    plain("copy", 0, ints(k(1), k(2))),                    // 30
    plain("pop", 0, ints(k(1), k(0))),                     // 31
    plain("swap", 0, ints(k(2), k(2))),                    // 32
    plain("clockLoad", 0, both(k(1), k(0), k(0), k(1))),   // 33
    E("clockStore", 0, both(k(1), k(1), k(1), k(0))),      // 34
    E("clockLoadN", 1, both(k(1), k(0), k(0), n())),       // 35
    plain("clockStoreN", 1, both(k(1), k(1), n(), k(0))),  // 36
    plain("clockCopy", 0, kBinary),                        // 37
    plain("clockCopyN", 1, kBinary),                       // 38
    plain("cexpr", 1, ints(k(3), k(1))),                   // 39
    plain("cexpri", 3, ints(k(0), k(1))),                  // 40
    plain("array", 2, kBinary),                            // 41
    C("jmp", 1, kNone),                                    // 42
    C("jmpz", 1, ints(k(1), k(0))),                        // 43
    C("halt", 0, kNone),                                   // 44
    C("call", 0, ints(k(1), k(2))),                        // 45
    C("return", 0, ints(v(2), k(0))),                      // 46
    plain("assert", 0, ints(k(1), k(0))),                  // 47
    D("doublePush", 2, dbls(k(0), k(1))),                  // 48
    D("doubleStore", 0, both(k(1), k(1), k(1), k(0))),     // 49
    D("doublePlus", 0, kDoubleBinary),                     // 50
    D("doubleMinus", 0, kDoubleBinary),                    // 51
    D("doubleMul", 0, kDoubleBinary),                      // 52
    D("doubleDiv", 0, kDoubleBinary),                      // 53
    D("doubleNeg", 0, kDoubleUnary),                       // 54
    D("doubleLoad", 0, both(k(1), k(0), k(0), k(1))),      // 55
    E("int2Double", 0, both(k(1), k(0), k(0), k(1))),      // 56
    E("doubleRet", 0, dbls(k(1), k(0))),                   // 57
    D("rational2Double", 0, both(k(2), k(0), k(0), k(1))), // 58
    D("doubleCos", 0, kDoubleUnary),                       // 59
    D("doubleSin", 0, kDoubleUnary),                       // 60
    D("doubleExp", 0, kDoubleUnary),                       // 61
    D("doubleLn", 0, kDoubleUnary),                        // 62
    D("doubleLog", 0, kDoubleUnary),                       // 63
    D("doubleSqrt", 0, kDoubleUnary),                      // 64
    D("doubleRandom", 0, kDoubleUnary),                    // 65
    Y("opSpawn", ints(v(1), k(1))),                        // 66
    Y("opExit", kUnary),                                   // 67
    Y("opNumOf", kUnary),                                  // 68
    Y("opDynamicEval", kBinary),                           // 69
    Y("opDynProcessIndex", kBinary),                       // 70
    D("doublePow", 0, kDoubleBinary),                      // 71
    D("doubleInt", 0, both(k(1), k(0), k(1), k(1))),       // 72
    D("doubleFAbs", 0, kDoubleUnary),                      // 73
    D("doubleCeil", 0, kDoubleUnary),                      // 74
    D("doubleFloor", 0, kDoubleUnary),                     // 75
    D("doubleEQ", 0, kDoubleCompare),                      // 76
    D("doubleLT", 0, kDoubleCompare),                      // 77
    D("doubleLE", 0, kDoubleCompare),                      // 78
    D("doubleMin", 0, kDoubleBinary),                      // 79
    D("doubleMax", 0, kDoubleBinary),                      // 80
    D("doubleLoadN", 1, both(k(1), k(0), k(0), n())),      // 81
    D("doubleStoreN", 1, both(k(1), k(1), n(), k(0))),     // 82
    D("doubleAssignN", 1, kBinary),                        // 83
    plain("nop", 0, kNone),                                // 84
}};

} // namespace

// Throws `Bug` for a number that is no opcode. The returned reference points into the constant
// table, so it stays valid for the whole run and can be kept.
const OpcodeInfo &info(std::int32_t opcode) {
  if (!isOpcode(opcode)) {
    throw Bug(failure::unsupportedOperation);
  }
  // The cast must follow the check: a negative opcode would turn into a huge index, and this
  // subscript is not guaranteed to check bounds.
  return kTable[static_cast<std::size_t>(opcode)];
}

// Splits the bit image, not the numeric value, so negative zero, infinities and fractions survive.
// The low half comes first: 1.0 has the image 0x3FF0000000000000 and gives the words 0 and
// 1072693248.
DoubleWords splitDouble(double value) {
  const auto image = std::bit_cast<std::uint64_t>(value);
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(image)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(image >> 32))};
}

// Inverse of `splitDouble`; the words must be passed in the same order, low then high.
double joinDouble(std::int32_t low, std::int32_t high) {
  // Both words pass through uint32 before widening. A negative low word such as -1 would otherwise
  // be sign-extended to 64 ones, and the OR would overwrite the high half.
  const std::uint64_t image = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                              static_cast<std::uint32_t>(low);
  return std::bit_cast<double>(image);
}

namespace failure {

// Like the other functions of this namespace, it only builds the text; raising the failure is left
// to the caller.
std::string assignmentOutOfRange(std::int32_t value, const std::string &variableName) {
  return "Assignment of value '" + std::to_string(value) + "' to variable '" + variableName +
         "' is out of range";
}

std::string incrementOutOfRange(const std::string &variableName) {
  return "Increment variable '" + variableName + "' is out of range";
}

// Index 5 into length 3 with element size 2 reads "Index value 5 is out of range. Array length =
// 3, Element size = 2". The numbers are printed as given, so a negative index shows its sign.
std::string indexOutOfRange(std::int32_t index, std::int32_t length, std::int32_t elementSize) {
  return "Index value " + std::to_string(index) + " is out of range" +
         ". Array length = " + std::to_string(length) + ", " +
         "Element size = " + std::to_string(elementSize);
}

// The number shown is the step budget passed in, not a count of the steps actually run.
std::string doesNotEnd(std::int32_t budget) {
  return "Evaluation does not end within " + std::to_string(budget) + " steps";
}

} // namespace failure
} // namespace bytecode
