// What a query must be as a whole once its expression is typed: free of side effects, a
// formula, without path quantifiers nested where its form forbids them, with only the clock
// comparisons a bracketed control query can take, and with MITL quantifiers only in MITL queries.

#include "vexa/expression_walk.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

namespace {

/// Query forms whose operands may be anything their typing rule accepts; every other form
/// takes only state conditions as operands.
bool allowsNestedFormulas(kind_t kind) {
  switch (kind) {
  case SIMULATION_LE:
  case SIMULATION_GE:
  case REFINEMENT_LE:
  case REFINEMENT_GE:
  case CONTROL:
  case BRACKET_CONTROL:
  case EF_CONTROL:
  case CONTROL_TOPT:
  case CONTROL_TOPT_DEF1:
  case CONTROL_TOPT_DEF2:
  case SMC_CONTROL:
  case CONSISTENCY:
  case IMPLEMENTATION:
  case SPECIFICATION:
  case SUP_VAR:
  case INF_VAR:
  case SCENARIO:
  case PROBA_QUALITATIVE_BOX:
  case PROBA_QUALITATIVE_DIAMOND:
  case PROBA_QUANTITATIVE_BOX:
  case PROBA_QUANTITATIVE_DIAMOND:
  case PROBA_COMPARE:
  case PROBA_EXPECTED:
  case SIMULATE:
  case SIMULATE_PRED:
  case MITL_FORMULA:
    return true;
  default:
    return false;
  }
}

bool isComparison(kind_t kind) {
  return kind == LT || kind == LE || kind == EQ || kind == NEQ || kind == GE || kind == GT;
}

} // namespace

void TypeChecker::checkProperty(expression_t query) {
  if (!checkExpression(query)) {
    return;
  }
  if (query.empty()) {
    return;
  }
  if (query.writesAnyVariable()) {
    handleError(query, "$Property_must_be_side-effect_free");
  }
  kind_t kind = query.getKind();
  bool consistencyGraph = kind == CONSISTENCY && query.getType().is(TIOGRAPH);
  if (!consistencyGraph && !isFormula(query)) {
    handleError(query, "$Property_must_be_a_valid_formula");
  }
  if (!allowsNestedFormulas(kind)) {
    for (std::uint32_t i = 0; i < query.getSize(); ++i) {
      if (!query[i].empty() && !isConstraint(query[i])) {
        handleError(query[i], "$Nesting_of_path_quantifiers_is_not_allowed");
      }
    }
  }
  if (kind == BRACKET_CONTROL) {
    checkClockBoundForms(query);
  }
  if (kind != MITL_FORMULA && containsMitlQuantifier(query)) {
    handleError(query, "MITL inside forall or exists in non-MITL property");
  }
}

void TypeChecker::checkClockBoundForms(const expression_t &expr) {
  // Sub-expressions before the node, so that the faults are reported in that order.
  walkExpression(
      expr, [](const expression_t &) { return true; },
      [&](const expression_t &e) { checkClockBoundForm(e); });
}

void TypeChecker::checkClockBoundForm(const expression_t &expr) {
  if (expr.empty()) {
    return;
  }
  kind_t kind = expr.getKind();
  if (!isComparison(kind) || expr.getSize() != 2 || expr[0].empty() || expr[1].empty()) {
    return;
  }
  const expression_t a = expr[0];
  const expression_t b = expr[1];
  bool clockLeft = isClock(a) && isIntegral(b);
  bool clockRight = isIntegral(a) && isClock(b);
  if (clockLeft || clockRight) {
    // The controller is synthesised over closed lower and open upper bounds only.
    bool allowed = clockLeft ? (kind == LT || kind == GE) : (kind == GT || kind == LE);
    if (!allowed) {
      handleError(expr, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
    }
    return;
  }
  if ((isClock(a) && isClock(b)) || (isDiff(a) && isInteger(b)) || (isInteger(a) && isDiff(b))) {
    handleError(expr, "$Clock_differences_are_not_supported");
  }
}

} // namespace VEXA
