// The typing rules of the kinds whose type comes from one operand (array subscripts,
// conditional and comma expressions, calls) and of the binding constructs: forall, exists and
// sum over a bounded type, and spawn, exit, numof and sum over dynamic instances.

#include <algorithm>

#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

namespace {

type_t fresh(kind_t kind) { return type_t::createPrimitive(kind); }

/// The dynamic template named by the symbol of `e`, or null.
template_t *namedDynamicTemplate(TimedAutomataSystem *system, const expression_t &e) {
  symbol_t symbol = e.getSymbol();
  if (symbol.empty()) {
    return nullptr;
  }
  return system->getDynamicTemplate(symbol.getName());
}

/// A clock (or a clock difference) bounded from above by a double, negated or not: a clock
/// constraint that is also a truth value where a condition is asked for, as its mirror `d >= x`
/// (an ordinary comparison of values) is.
bool isDoubleClockBound(const expression_t &e) {
  kind_t kind = NOT;
  const expression_t c = comparisonUnderNegations(e, kind);
  return !c.empty() && (kind == LT || kind == LE || kind == GE || kind == GT) &&
         e.getType().is(INVARIANT) &&
         (((isClock(c[0]) || isDiff(c[0])) && c[1].getType().is(DOUBLE)) ||
          ((isClock(c[1]) || isDiff(c[1])) && c[0].getType().is(DOUBLE)));
}

} // namespace

TypeChecker::RuleResult TypeChecker::checkSubscript(const expression_t &e) {
  const expression_t a = e[0];
  const expression_t b = e[1];
  type_t arrayType = a.getType();
  if (!arrayType.is(ARRAY)) {
    handleError(a, "$Array_expected");
    return failed();
  }
  type_t element = arrayType.getSub(0);
  type_t size = arrayType.getArraySize();
  if (size.is(INT) && isIntegral(b)) {
    return {element};
  }
  if (size.is(SCALAR) && b.getType().is(SCALAR)) {
    if (isSameScalarType(size, b.getType())) {
      return {element};
    }
    handleError(b, "$Incompatible_type");
    return failed();
  }
  // An index of the wrong kind is reported, but the element type is known, so the expression
  // around the subscript is still checked.
  handleError(b, "$Incompatible_type");
  return {element};
}

TypeChecker::RuleResult TypeChecker::checkInlineIf(const expression_t &e) {
  if (!isIntegral(e[0]) && !isDoubleClockBound(e[0])) {
    handleError(e, "$First_argument_of_inline_if_must_be_an_integer");
    return failed();
  }
  if (!areInlineIfCompatible(e[1].getType(), e[2].getType())) {
    handleError(e, "$Incompatible_arguments_to_inline_if");
    return failed();
  }
  return {e[1].getType()};
}

TypeChecker::RuleResult TypeChecker::checkComma(const expression_t &e) {
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (!isValueType(e[i].getType()) && !isVoid(e[i])) {
      handleError(e[i], "$Incompatible_type_for_comma_expression");
      return failed();
    }
  }
  checkIgnoredValue(e[0]);
  return {e[1].getType()};
}

TypeChecker::RuleResult TypeChecker::checkCall(const expression_t &e) {
  if (e.getSize() == 0) {
    return {}; // a call without even the function named is no call
  }
  type_t function = e[0].getType();
  if (function.is(FUNCTION)) {
    // The builder has reported a call whose argument count differs from the parameter count;
    // only the pairs that exist are judged here.
    type_t signature = function.strip();
    std::uint32_t pairs = std::min(std::max(signature.size(), 1u), e.getSize()) - 1;
    bool passed = true;
    for (std::uint32_t i = 1; i <= pairs; ++i) {
      if (!checkParameterCompatible(signature[i], e[i])) {
        passed = false;
      }
    }
    if (!passed) {
      return failed();
    }
  }
  // The call keeps the return type the builder gave it.
  return {e.getType()};
}

TypeChecker::RuleResult TypeChecker::checkQuantifier(const expression_t &e) {
  // The bound symbol's declared type is checked as any declared type is.
  symbol_t bound = e[0].getSymbol();
  if (!bound.empty()) {
    checkType(bound.getType(), false, false);
  }
  const expression_t body = e[1];
  type_t result;
  const char *expected = "$Boolean_expected";
  switch (e.getKind()) {
  case FORALL:
    if (isIntegral(body)) {
      result = fresh(BOOL);
    } else if (isInvariant(body)) {
      result = fresh(INVARIANT);
    } else if (isInvariantWithRate(body)) {
      result = fresh(RATE_INVARIANT);
    } else if (isGuard(body)) {
      result = fresh(GUARD);
    } else if (isConstraint(body)) {
      result = fresh(CONSTRAINT);
    }
    break;
  case EXISTS:
    if (isIntegral(body)) {
      result = fresh(BOOL);
    } else if (isConstraint(body)) {
      result = fresh(CONSTRAINT);
    }
    break;
  default: // SUM
    expected = "$Number_expected";
    if (isIntegral(body)) {
      result = fresh(INT);
    } else if (isNumber(body)) {
      result = fresh(DOUBLE);
    }
    break;
  }
  if (result.unknown()) {
    handleError(body, expected);
  }
  // A side effect is reported without changing the type: the rule's verdict on the class stands.
  if (body.writesAnyVariable()) {
    handleError(body, "$Expression_must_be_side-effect_free");
  }
  return {result};
}

TypeChecker::RuleResult TypeChecker::checkSpawn(const expression_t &e) {
  template_t *templ = namedDynamicTemplate(system, e[0]);
  if (templ == nullptr) {
    handleError(e, "It appears your trying to spawn a non-dynamic template");
    return failed();
  }
  std::uint32_t parameters = templ->parameters.getSize();
  if (e.getSize() != parameters + 1) {
    handleError(e, "Wrong number of arguments");
    return failed();
  }
  for (std::uint32_t i = 0; i < parameters; ++i) {
    if (!checkParameterCompatible(templ->parameters[i].getType(), e[i + 1])) {
      return failed();
    }
  }
  if (!templ->isDefined) {
    handleError(e, "Template is only declared - not defined");
    return failed();
  }
  return {fresh(INT)};
}

TypeChecker::RuleResult TypeChecker::checkExit(const expression_t &e) {
  if (currentTemplate != nullptr && currentTemplate->dynamic) {
    return {fresh(INT)};
  }
  handleError(e, "Exit can only be used in templates declared as dynamic");
  return failed();
}

TypeChecker::RuleResult TypeChecker::checkNumOf(const expression_t &e) {
  if (namedDynamicTemplate(system, e[0]) != nullptr) {
    return {fresh(INT)};
  }
  handleError(e, "Not a dynamic template");
  return failed();
}

TypeChecker::RuleResult TypeChecker::checkDynamicSum(const expression_t &e) {
  const expression_t body = e[2];
  if (isIntegral(body)) {
    return {body.getType()};
  }
  // A sum of clock values is a number, not a clock: typed as a clock, every later use (a
  // comparison, an observed value) would take the sum for the index of some clock.
  if (isRealValued(body)) {
    return {fresh(DOUBLE)};
  }
  if (isInvariant(body) || isGuard(body)) {
    return {fresh(DYNAMIC_INVARIANT_SUM)};
  }
  handleError(e, "A sum can only  be made over integer, double, invariant or guard expressions.");
  return failed();
}

} // namespace VEXA
