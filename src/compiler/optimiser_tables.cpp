/*
 * Sorts operations into foldable groups and computes their results on constants, all as pure
 * functions without shared state. A caller asks the matching predicate first and only then the
 * evaluator, because the evaluators answer an operation outside their group with a plain zero and
 * no error. Double folds report a refused operand through the failure text in the result, so that
 * field has to be tested before the value is used.
 */
#include "compiler/optimiser_tables.h"

#include <cmath>

#include "compiler/wrapping_arithmetic.h"

namespace bytecode::fold {

namespace {

std::uint32_t bits(std::int32_t x) { return static_cast<std::uint32_t>(x); }
std::int32_t word(std::uint32_t x) { return static_cast<std::int32_t>(x); }

} // namespace

bool isFoldableIntBinary(Opcode op) {
  switch (op) {
  case plus:
  case minus:
  case mult:
  case band:
  case bor:
  case bxor:
  case opAnd:
  case opXor:
  case lt:
  case le:
  case eq:
  case min:
  case max:
    return true;
  default:
    return false;
  }
}

std::int32_t intBinary(Opcode op, std::int32_t a, std::int32_t b) {
  switch (op) {
  case plus:
    return wrapAdd(a, b);
  case minus:
    return wrapSub(a, b);
  case mult:
    return wrapMul(a, b);
  case band:
    return a & b;
  case bor:
    return a | b;
  case bxor:
    return a ^ b;
  case opAnd:
    // Any nonzero word counts as true: 2 and 4 give 1 here, while band gives 0 for them.
    return a != 0 && b != 0 ? 1 : 0;
  case opXor:
    return (a != 0) != (b != 0) ? 1 : 0;
  case lt:
    return a < b ? 1 : 0;
  case le:
    return a <= b ? 1 : 0;
  case eq:
    return a == b ? 1 : 0;
  case min:
    return a <= b ? a : b;
  case max:
    return a >= b ? a : b;
  default:
    return 0;
  }
}

bool yieldsTruthValue(Opcode op) {
  switch (op) {
  case opAnd:
  case opXor:
  case lt:
  case le:
  case eq:
  case opNot:
  case doubleEQ:
  case doubleLT:
  case doubleLE:
    return true;
  default:
    return false;
  }
}

bool isFoldableDoubleBinary(Opcode op) {
  switch (op) {
  case doublePlus:
  case doubleMinus:
  case doubleMul:
  case doubleDiv:
  case doublePow:
  case doubleMin:
  case doubleMax:
    return true;
  default:
    return false;
  }
}

bool isFoldableDoubleUnary(Opcode op) {
  switch (op) {
  case doubleCos:
  case doubleSin:
  case doubleExp:
  case doubleLn:
  case doubleLog:
  case doubleSqrt:
  case doubleFAbs:
  case doubleCeil:
  case doubleFloor:
    return true;
  default:
    return false;
  }
}

DoubleResult doubleBinary(Opcode op, double a, double b) {
  switch (op) {
  case doublePlus:
    return {a + b};
  case doubleMinus:
    return {a - b};
  case doubleMul:
    return {a * b};
  case doubleDiv:
    if (b == 0.0) {
      // Inside this namespace the name failure finds the compile-time texts, which hide the
      // run-time ones of the same name.
      return {0.0, failure::divisionByZero};
    }
    return {a / b};
  case doublePow:
    // A base of -8 with exponent 0.5 is refused, while -2 with exponent 3 folds to -8. An infinite
    // exponent equals its own truncation and so goes on to std::pow.
    if (a < 0.0 && (std::isnan(b) || std::trunc(b) != b)) {
      return {0.0, failure::badPow};
    }
    return {std::pow(a, b)};
  case doubleMin:
    // A comparison with NaN is false, so the first operand is kept when either one is NaN;
    // doubleMax does the same.
    return {a > b ? b : a};
  case doubleMax:
    return {b > a ? b : a};
  default:
    return {};
  }
}

DoubleResult doubleUnary(Opcode op, double a) {
  switch (op) {
  case doubleCos:
    return {std::cos(a)};
  case doubleSin:
    return {std::sin(a)};
  case doubleExp:
    return {std::exp(a)};
  case doubleLn:
    if (a <= 0.0) {
      return {0.0, failure::lnOfNonPositive};
    }
    return {std::log(a)};
  case doubleLog:
    if (a <= 0.0) {
      return {0.0, failure::logOfNonPositive};
    }
    return {std::log10(a)};
  case doubleSqrt:
    if (a < 0.0) {
      return {0.0, failure::sqrtOfNegative};
    }
    return {std::sqrt(a)};
  case doubleFAbs:
    return {std::fabs(a)};
  case doubleCeil:
    return {std::ceil(a)};
  case doubleFloor:
    return {std::floor(a)};
  default:
    return {};
  }
}

// The range is tested before the cast, since converting a double that does not fit is undefined:
// 3.0 gives 3, while 2.5 and 2147483648.0 give nothing.
std::optional<std::int32_t> wholeExponent(double b) {
  // NaN fails every comparison, infinities fail the range test.
  if (!(b >= -2147483648.0 && b <= 2147483647.0) || std::trunc(b) != b) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(b);
}

// For c = 5 the result is 11 when non-strict and 10 when strict, so the strict bound is the
// smaller of the two.
std::int32_t rawBound(std::int32_t c, std::int32_t strict) {
  return word((bits(c) << 1) | (strict == 0 ? 1u : 0u));
}

} // namespace bytecode::fold
