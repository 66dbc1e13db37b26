// Clock comparisons of state formulas normalised to x - y < bound or x - y <= bound and turned
// into constraint objects that a state applies to its clock part; equalities and inequalities
// become two comparisons, and a rate equation of an invariant is filed with its location.
#include <boost/format.hpp>
#include <utility>

#include "compiler/compiler.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

const position_t noPosition;

/// One less in magnitude than the largest bound a zone can hold, so that the negation and the
/// strictness of a bound always stay representable.
constexpr std::int32_t kClockBoundLimit = 1073741822;

constexpr const char *kOutOfRange = "$Out_of_range_clock_constraint";

[[noreturn]] void failAt(const char *message, const expression_t &e) {
  const position_t at = e.getPosition();
  throw CompileError(message, at.start, at.end);
}

} // namespace

ExpressionRef Compiler::createClockConstraint(const expression_t &e) {
  switch (e.getKind()) {
  case VEXA::LT:
  case VEXA::LE:
  case VEXA::GE:
  case VEXA::GT:
    try {
      return createClockComparison(e);
    } catch (const UndefinedRangeException &) {
      // A bound or clock index whose values the analysis cannot tell may leave what a zone holds.
      failAt(kOutOfRange, e);
    }
  case VEXA::EQ:
    if (e.getType().is(VEXA::RATE_INVARIANT)) {
      return createRateEquation(e);
    }
    return createStateFormula(
        expression_t::createBinary(
            VEXA::AND,
            expression_t::createBinary(VEXA::LE, e[0], e[1], e.getPosition(), e.getType()),
            expression_t::createBinary(VEXA::GE, e[0], e[1], e.getPosition(), e.getType()),
            e.getPosition(), e.getType()),
        ExpressionRef());
  case VEXA::NEQ:
    return createStateFormula(
        expression_t::createBinary(
            VEXA::OR,
            expression_t::createBinary(VEXA::LT, e[0], e[1], e.getPosition(), e.getType()),
            expression_t::createBinary(VEXA::GT, e[0], e[1], e.getPosition(), e.getType()),
            e.getPosition(), e.getType()),
        ExpressionRef());
  default:
    throw Bug("Cannot normalise constraint of this kind");
  }
}

ExpressionRef Compiler::createClockComparison(const expression_t &e) {
  const VEXA::kind_t kind = e.getKind();
  ConstraintSlots slots;
  splitConstraintTerm(slots, e[0], true);
  splitConstraintTerm(slots, e[1], false);
  if (kind == VEXA::GE || kind == VEXA::GT) {
    // a >= b is b - a <= 0 read the other way round: the clocks change sides and the bound its
    // sign. The negated bound keeps the bound's type, so a double bound stays a double.
    std::swap(slots.x, slots.y);
    if (!slots.bound.empty()) {
      slots.bound = expression_t::createUnary(VEXA::UNARY_MINUS, slots.bound, noPosition,
                                              slots.bound.getType());
    }
  }
  const bool strict = kind == VEXA::LT || kind == VEXA::GT;

  ExpressionAnalyser &a = analyser();
  VariableSet reads;
  auto clockOperand = [&](const expression_t &clock, VariableSet &numbers) {
    if (clock.empty()) {
      return ExpressionRef(makeConstantExpression(0)); // the reference clock
    }
    PossibleIndexSet indices;
    a.collectPossibleIndex(clock, indices);
    for (const PossibleIndex &index : indices) {
      numbers.insert(static_cast<std::int32_t>(index.number));
    }
    a.collectReads(clock, reads);
    reads.insert(numbers.begin(), numbers.end());
    return createExpression(clock, false);
  };
  VariableSet positive;
  VariableSet negative;
  ExpressionRef left = clockOperand(slots.x, positive);
  ExpressionRef right = clockOperand(slots.y, negative);

  Constraint c;
  if (slots.bound.empty()) {
    c.bound = ExpressionRef(makeConstantExpression(0));
  } else if (slots.bound.getType().is(VEXA::DOUBLE)) {
    // Zones hold integer bounds only: a double bound is compared on the clock values.
    ExpressionRef value = createExpression(slots.bound, true);
    return ExpressionRef(new DoubleClockExpr(left, right, value, strict, false));
  } else {
    c.bound = createExpression(slots.bound, false);
    const VEXA::range_t range = a.getRange(slots.bound);
    a.collectReads(slots.bound, reads);
    if (range.lower < -kClockBoundLimit || range.upper > kClockBoundLimit) {
      failAt(kOutOfRange, e);
    }
    c.lower = range.lower;
    c.upper = range.upper;
  }
  c.left = std::move(left);
  c.right = std::move(right);
  c.strict = strict;
  c.leftClocks = system_->collectClocks(positive);
  c.rightClocks = system_->collectClocks(negative);
  c.reads = std::move(reads);
  return ExpressionRef(new ClockExpr(std::move(c)));
}

ExpressionRef Compiler::createRateEquation(const expression_t &e) {
  const bool rateOnLeft = e[0].getType().getKind() == VEXA::RATE;
  const expression_t &rated = rateOnLeft ? e[0] : e[1];
  const expression_t &rate = rateOnLeft ? e[1] : e[0];
  if (rated.getKind() != VEXA::RATE) {
    throw Bug(boost::format("Rate equation without a rate: %1%") % e.toString(false));
  }
  const expression_t &clock = rated[0];
  // A cost rate the invariant split left inside a larger invariant is the location's cost
  // rate, not a clock rate: it restricts nothing here.
  if (!clock.getType().is(VEXA::COST)) {
    if (location_ == nullptr) {
      failAt("$Clock_rates_are_only_allowed_in_invariants", e);
    }
    const type_t rateType = rate.getType();
    const bool varying = !rateType.isIntegral() && !rateType.is(VEXA::CONSTANT);
    ExpressionRef rateExpression = createExpression(rate, true);
    ExpressionRef clockExpression = createExpression(clock, false);
    // Declared constants are read from the system, not from the state: they stay constant.
    const bool nonConstant = !rateType.is(VEXA::CONSTANT) && !rateExpression->reads.empty();
    location_->addRate(std::move(clockExpression), std::move(rateExpression), varying, nonConstant);
    if (varying) {
      system_->setDoublesInInvariantsOrRates(true);
    }
  }
  return ExpressionRef(makeConstantExpression(1));
}
