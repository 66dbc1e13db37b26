// The cost rate leaves a location's invariant for a field of its own; clock-rate equations stay
// in it. The split also records what the model's feature flags need: strict bounds and rates.

#include "vexa/typechecker/invariant_split.h"

#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

namespace {

void addConjunct(InvariantSplit &parts, const expression_t &conjunct, kind_t typeKind) {
  if (parts.invariant.empty()) {
    parts.invariant = conjunct;
    return;
  }
  parts.invariant = expression_t::createBinary(
      AND, parts.invariant, conjunct, conjunct.getPosition(), type_t::createPrimitive(typeKind));
}

} // namespace

void splitInvariant(InvariantSplit &parts, const expression_t &expr, bool nested) {
  if (expr.empty()) {
    return;
  }
  if (isInvariant(expr)) {
    if (expr.getKind() == LT) {
      parts.hasStrictInvariant = true;
    }
    if (!nested) {
      addConjunct(parts, expr, INVARIANT);
    }
    return;
  }
  if (expr.getKind() == AND && expr.getSize() == 2) {
    splitInvariant(parts, expr[0], nested);
    splitInvariant(parts, expr[1], nested);
    return;
  }
  if (expr.getKind() == EQ && expr.getSize() == 2) {
    // A rate equation: x' == e or e == x'.
    bool rateOnLeft = expr[0].getType().getKind() == RATE;
    expression_t rate = rateOnLeft ? expr[0] : expr[1];
    expression_t value = rateOnLeft ? expr[1] : expr[0];
    expression_t rated = rate.getSize() > 0 ? rate[0] : expression_t();
    if (!rated.empty() && isCost(rated)) {
      parts.costRate = value;
      ++parts.costRateCount;
      return;
    }
    parts.hasClockRate = true;
    if (!nested) {
      addConjunct(parts, expr, RATE_INVARIANT);
    }
    return;
  }
  // A disjunction or a quantification carrying rates: its right operand (the body of a
  // quantifier) is searched for flags and cost rates only, and the whole is one conjunct.
  if (expr.getSize() > 1) {
    splitInvariant(parts, expr[1], true);
  }
  if (!nested) {
    addConjunct(parts, expr, RATE_INVARIANT);
  }
}

void TypeChecker::checkIgnoredValue(const expression_t &expr) {
  if (!expr.writesAnyVariable()) {
    handleWarning(expr, "$Expression_does_not_have_any_effect");
  } else if (expr.getKind() == COMMA && expr.getSize() == 2 && !expr[1].writesAnyVariable()) {
    handleWarning(expr[1], "$Expression_does_not_have_any_effect");
  }
}

} // namespace VEXA
