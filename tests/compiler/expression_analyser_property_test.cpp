// Soundness of the range rules of binary operators: for random operand ranges, every result the
// interpreter computes from operands inside them lies in the computed range. Ranges are drawn near
// 0, around powers of two and at the ends of int32, where wrapping and shifts go wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "compiler/expression_analyser.h"
#include "compiler/program.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "test_seed.h"

using VEXA::range_t;
using Op = Program::Opcode;

namespace {

// The kind selects both the range rule under test and the code that emitOperator produces; the
// name appears only in failure messages.
struct Operator {
  VEXA::kind_t kind;
  const char *name;
};

// Each kind listed here needs its own case in emitOperator, except GT, which is what the default
// branch emits: a kind added without a case would be run as a greater-than.
const Operator kOperators[] = {
    {VEXA::PLUS, "+"},        {VEXA::MINUS, "-"},       {VEXA::MULT, "*"},   {VEXA::DIV, "/"},
    {VEXA::MOD, "%"},         {VEXA::BIT_AND, "&"},     {VEXA::BIT_OR, "|"}, {VEXA::BIT_XOR, "^"},
    {VEXA::BIT_LSHIFT, "<<"}, {VEXA::BIT_RSHIFT, ">>"}, {VEXA::AND, "&&"},   {VEXA::OR, "||"},
    {VEXA::MIN, "<?"},        {VEXA::MAX, ">?"},        {VEXA::LT, "<"},     {VEXA::LE, "<="},
    {VEXA::EQ, "=="},         {VEXA::NEQ, "!="},        {VEXA::GE, ">="},    {VEXA::GT, ">"},
};

// The code the compiler emits for `l op r` over two integer values.
void emitOperator(Program &p, VEXA::kind_t kind, std::int32_t l, std::int32_t r) {
  const VEXA::position_t at;
  // Disjunction is run as !(!l && !r), so both operands are inverted as they are pushed and the
  // conjunction is inverted at the end: for 0 || 5 the stack holds 1 and 0, opAnd gives 0 and
  // opNot gives 1.
  const bool negated = kind == VEXA::OR;
  p.emit(at, Op::push, l);
  if (negated) {
    p.emit(at, Op::opNot);
  }
  p.emit(at, Op::push, r);
  if (negated) {
    p.emit(at, Op::opNot);
  }
  switch (kind) {
  case VEXA::PLUS:
    p.emit(at, Op::plus);
    break;
  case VEXA::MINUS:
    p.emit(at, Op::minus);
    break;
  case VEXA::MULT:
    p.emit(at, Op::mult);
    break;
  case VEXA::DIV:
    p.emit(at, Op::div);
    break;
  case VEXA::MOD:
    p.emit(at, Op::mod);
    break;
  case VEXA::BIT_AND:
    p.emit(at, Op::band);
    break;
  case VEXA::BIT_OR:
    p.emit(at, Op::bor);
    break;
  case VEXA::BIT_XOR:
    p.emit(at, Op::bxor);
    break;
  case VEXA::BIT_LSHIFT:
    p.emit(at, Op::blsh);
    break;
  case VEXA::BIT_RSHIFT:
    p.emit(at, Op::brsh);
    break;
  case VEXA::AND:
    p.emit(at, Op::opAnd);
    break;
  case VEXA::OR:
    p.emit(at, Op::opAnd);
    p.emit(at, Op::opNot);
    break;
  case VEXA::MIN:
    p.emit(at, Op::min);
    break;
  case VEXA::MAX:
    p.emit(at, Op::max);
    break;
  case VEXA::LT:
    p.emit(at, Op::lt);
    break;
  case VEXA::LE:
    p.emit(at, Op::le);
    break;
  case VEXA::EQ:
    p.emit(at, Op::eq);
    break;
  case VEXA::NEQ:
    p.emit(at, Op::eq);
    p.emit(at, Op::opNot);
    break;
  // The comparisons >=, > and != run as the inverse of <, <= and ==, so their results also depend
  // on opNot.
  case VEXA::GE:
    p.emit(at, Op::lt);
    p.emit(at, Op::opNot);
    break;
  default:
    p.emit(at, Op::le);
    p.emit(at, Op::opNot);
    break; // GT
  }
  p.emit(at, Op::halt);
}

// One draw in four each: a small number from -40 to 40, a listed boundary value, a neighbour of a
// power of two, or any 32-bit pattern.
std::int32_t endPoint(std::mt19937 &random) {
  static const std::int32_t special[] = {
      INT32_MIN, INT32_MIN + 1, -65536, -32768, -33,           -32,      -31, -1, 0, 1, 31, 32,
      33,        65535,         65536,  46341,  INT32_MAX - 1, INT32_MAX};
  switch (random() % 4) {
  case 0:
    return static_cast<std::int32_t>(random() % 81) - 40;
  case 1:
    return special[random() % std::size(special)];
  // The shift is at most 30, so the largest value is 2^30 + 1 and negating it cannot overflow.
  case 2: { // around a power of two, either sign
    const std::int32_t power = static_cast<std::int32_t>(1u << (random() % 31));
    const std::int32_t near = power - 1 + static_cast<std::int32_t>(random() % 3);
    return random() % 2 ? near : -near;
  }
  default:
    return static_cast<std::int32_t>(random());
  }
}

range_t randomRange(std::mt19937 &random) {
  std::int32_t a = endPoint(random);
  // At least a quarter of the ranges hold a single value, a case that two independent draws would
  // seldom produce.
  std::int32_t b = random() % 4 == 0 ? a : endPoint(random);
  // A range with its bounds reversed is empty, and inside() could not draw an operand from it.
  if (b < a) {
    std::swap(a, b);
  }
  return range_t(a, b);
}

// Draws a value from a range that must not be empty: `which` 0 and 1 give the two ends, anything
// else a random member.
std::int32_t inside(std::mt19937 &random, const range_t &r, int which) {
  if (which == 0) {
    return r.lower;
  }
  if (which == 1) {
    return r.upper;
  }
  // The full int32 range has 2^32 values, which 32 bits cannot count, so width and draw are
  // 64-bit. For [-2, 3] the width is 6, the remainder runs from 0 to 5 and the result from -2 to
  // 3.
  const std::uint64_t width = static_cast<std::uint64_t>(std::int64_t{r.upper} - r.lower) + 1;
  const std::uint64_t draw = (static_cast<std::uint64_t>(random()) << 32) | random();
  return static_cast<std::int32_t>(std::int64_t{r.lower} + static_cast<std::int64_t>(draw % width));
}

std::string text(const range_t &r) {
  return "[" + std::to_string(r.lower) + ", " + std::to_string(r.upper) + "]";
}

TEST(ExpressionRangeProperty, ResultsOfSampledOperandsLieInTheRange) {
  const unsigned seed = karvel::test::seed(0x6117a11u);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  SystemRef system(new System());
  ProgramRef program(new Program(system.get()));
  Program &p = *program;
  p.setOptimising(false);
  int failures = 0;
  for (const Operator &op : kOperators) {
    // The failure count is shared by all operators but tested only between rounds: a round that
    // starts with nine failures may still add 25, and once ten are reached the later operators run
    // no rounds.
    for (int round = 0; round < 400 && failures < 10; ++round) {
      const range_t l = randomRange(random);
      const range_t r = randomRange(random);
      const range_t result = ExpressionAnalyser::rangeOfOperator(op.kind, l, r);
      // Indices 0 and 1 on both sides try the four corner pairs of the ranges; the other 21 pairs
      // include at least one random operand.
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
          const std::int32_t x = inside(random, l, i);
          const std::int32_t y = inside(random, r, j);
          // Each sample's code is emitted at this mark and dropped by the rewind below, also after
          // an exception, so the program does not grow with the number of samples.
          const std::int32_t start = p.mark();
          emitOperator(p, op.kind, x, y);
          std::int32_t value = 0;
          bool ran = true;
          try {
            value = p.getIntResult(p.execute(nullptr, start));
          } catch (const CannotEvaluateExpression &) {
            ran = false; // division by zero, negative shift: no value to bound
          }
          p.rewind(start);
          // Only soundness is checked: a range wider than necessary passes, while the exact bounds
          // are compared in the tests over whole models.
          if (ran && !result.contains(value)) {
            ADD_FAILURE() << x << " " << op.name << " " << y << " = " << value << " lies outside "
                          << text(result) << " computed for " << text(l) << " " << op.name << " "
                          << text(r);
            ++failures;
          }
        }
      }
    }
  }
}

// The quotient and remainder that overflow, and a remainder by exactly 0, get a covering range
// instead of a fault.
TEST(ExpressionRangeProperty, OverflowingDivisionsCoverEveryValue) {
  const range_t all(INT32_MIN, INT32_MAX);
  const range_t min(INT32_MIN), minusOne(-1), zero(0), seven(7);
  // The quotient would be 2^31, one more than INT32_MAX, and so would the product and the
  // difference below.
  EXPECT_EQ(text(ExpressionAnalyser::rangeOfOperator(VEXA::DIV, min, minusOne)), text(all));
  // The remainder is exactly 0 although the matching quotient does not fit, so this range stays
  // exact.
  EXPECT_EQ(text(ExpressionAnalyser::rangeOfOperator(VEXA::MOD, min, minusOne)), "[0, 0]");
  EXPECT_EQ(text(ExpressionAnalyser::rangeOfOperator(VEXA::MOD, seven, zero)), text(all));
  EXPECT_EQ(text(ExpressionAnalyser::rangeOfOperator(VEXA::MULT, min, minusOne)), text(all));
  EXPECT_EQ(text(ExpressionAnalyser::rangeOfOperator(VEXA::MINUS, zero, min)), text(all));
  // An empty operand (a value that cannot exist) gives no value.
  EXPECT_TRUE(ExpressionAnalyser::rangeOfOperator(VEXA::PLUS, range_t(), seven).isEmpty());
  // Logical xor, unlike the bitwise one in the table, has no rule in this function.
  EXPECT_THROW(ExpressionAnalyser::rangeOfOperator(VEXA::XOR, seven, seven),
               UndefinedRangeException);
}

} // namespace
