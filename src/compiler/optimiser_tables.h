#pragma once
#include <cstdint>
#include <optional>

#include "compiler/instruction_set.h"

// What the peephole optimiser may fold, and how: the operation groups of its rewrite tables and
// the arithmetic it folds constants with. Folding must give exactly what the interpreter gives at
// run time (32-bit wrapping integers, signed comparisons, truth values 0 and 1, IEEE doubles),
// so that optimised and plain code agree.

namespace bytecode::fold {

/// Integer operations folded from two pushed constants: plus, minus, mult, band, bor, bxor, and,
/// xor, lt, le, eq, min, max. div, mod and the shifts are left to run time, where their failures
/// get the instruction's own position.
bool isFoldableIntBinary(Opcode op);
/// `a op b` for an operation accepted by `isFoldableIntBinary`.
std::int32_t intBinary(Opcode op, std::int32_t a, std::int32_t b);

/// Operations that leave a truth value (0 or 1), so that a double negation after them is void:
/// and, xor, lt, le, eq, not, doubleEQ, doubleLT, doubleLE.
bool yieldsTruthValue(Opcode op);

/// Double operations folded from two pushed constants: doublePlus, doubleMinus, doubleMul,
/// doubleDiv, doublePow, doubleMin, doubleMax.
bool isFoldableDoubleBinary(Opcode op);
/// Double functions folded from one pushed constant: doubleCos, doubleSin, doubleExp, doubleLn,
/// doubleLog, doubleSqrt, doubleFAbs, doubleCeil, doubleFloor.
bool isFoldableDoubleUnary(Opcode op);

/// The outcome of a double fold: the value, or the compile-time failure text.
struct DoubleResult {
  double value = 0.0;
  const char *failure = nullptr;
};
/// `a op b`. Fails with "Division by zero" for a divisor of exactly 0.0 and with "Bad value for
/// pow" for a negative base with an exponent that is not a whole number.
DoubleResult doubleBinary(Opcode op, double a, double b);
/// `op(a)`. Fails with "ln of non-positive", "log of non-positive" or "sqrt of negative".
/// doubleLog folds with the C library's base-10 logarithm.
DoubleResult doubleUnary(Opcode op, double a);

/// The exponent of a doublePow as a 32-bit integer when it is a whole number in range.
std::optional<std::int32_t> wholeExponent(double b);

/// The raw clock bound of a constraint test: (c << 1) | w, w = 1 for a non-strict one (s = 0).
std::int32_t rawBound(std::int32_t c, std::int32_t strict);

/// Texts of the compile-time folding failures. They differ from the run-time texts for the same
/// conditions on purpose: a user can tell which stage refused the value.
namespace failure {
inline constexpr const char *divisionByZero = "Division by zero";
inline constexpr const char *badPow = "Bad value for pow";
inline constexpr const char *lnOfNonPositive = "ln of non-positive";
inline constexpr const char *logOfNonPositive = "log of non-positive";
inline constexpr const char *sqrtOfNegative = "sqrt of negative";
} // namespace failure

} // namespace bytecode::fold
