// The typing rules of the operators of the expression language: arithmetic, bit and logical
// operators, comparisons, rates, the built-in mathematical functions, assignments and increments.

#include "vexa/expression_walk.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

namespace {

type_t fresh(kind_t kind) { return type_t::createPrimitive(kind); }

bool bothIntegral(const expression_t &a, const expression_t &b) {
  return isIntegral(a) && isIntegral(b);
}

bool bothNumber(const expression_t &a, const expression_t &b) { return isNumber(a) && isNumber(b); }

/// A clock or a clock difference compared with a number: the forms a zone can express.
/// `number` is the class that counts as the constant side for this comparison.
bool isClockBound(const expression_t &a, const expression_t &b,
                  bool (*number)(const expression_t &)) {
  return (isClock(a) && number(b)) || (number(a) && isClock(b)) || (isDiff(a) && number(b)) ||
         (number(a) && isDiff(b));
}

bool isRateType(const expression_t &e) { return e.getType().is(RATE); }

} // namespace

bool TypeChecker::checkExpression(expression_t expr) {
  // Operands before their node, in order, with a stack of its own: an expression may be a chain
  // of a hundred thousand operators. `passed` holds the outcome of every node whose parent is
  // still to be checked.
  WalkStack<bool> passed;
  walkExpression(
      expr, [](const expression_t &) { return true; },
      [&](const expression_t &e) {
        bool operandsOk = true;
        for (std::uint32_t i = e.getSize(); i > 0; --i) {
          operandsOk = passed.pop() && operandsOk;
        }
        passed.push(checkNode(e, operandsOk));
      });
  return passed.pop();
}

bool TypeChecker::checkNode(const expression_t &e, bool operandsOk) {
  if (e.empty()) {
    return true;
  }
  // Every operand is checked, so that all their faults are reported; a failed operand leaves
  // this node untyped without a word of its own. A type the builder may have given the node
  // beforehand is dropped too, so that no later stage reads a type the rules did not grant.
  expression_t expr = e;
  if (!operandsOk) {
    expr.setType(type_t());
    return false;
  }

  RuleResult (TypeChecker::*rule)(const expression_t &) = nullptr;
  switch (expr.getKind()) {
  case PLUS:
  case MINUS:
  case MULT:
  case DIV:
  case MOD:
  case BIT_AND:
  case BIT_OR:
  case BIT_XOR:
  case BIT_LSHIFT:
  case BIT_RSHIFT:
  case MIN:
  case MAX:
  case UNARY_MINUS:
    rule = &TypeChecker::checkArithmetic;
    break;
  case AND:
  case OR:
  case XOR:
  case NOT:
    rule = &TypeChecker::checkLogical;
    break;
  case LT:
  case LE:
  case GE:
  case GT:
  case EQ:
  case NEQ:
    rule = &TypeChecker::checkComparison;
    break;
  case RATE:
  case FRACTION:
    rule = &TypeChecker::checkRate;
    break;
  case COS:
  case SIN:
  case LOG:
  case EXP:
  case SQRT:
  case RANDOM:
  case FABS:
  case LN:
  case POW:
  case CEIL:
  case FLOOR:
    rule = &TypeChecker::checkMaths;
    break;
  case ASSIGN:
  case ASSPLUS:
  case ASSMINUS:
  case ASSDIV:
  case ASSMOD:
  case ASSMULT:
  case ASSAND:
  case ASSOR:
  case ASSXOR:
  case ASSLSHIFT:
  case ASSRSHIFT:
    rule = &TypeChecker::checkAssignment;
    break;
  case PRE_INCREMENT:
  case POST_INCREMENT:
  case PRE_DECREMENT:
  case POST_DECREMENT:
    rule = &TypeChecker::checkIncrement;
    break;
  // Subscripts, conditionals, commas and calls; quantifiers, sums and dynamic constructs
  case ARRAY:
    rule = &TypeChecker::checkSubscript;
    break;
  case INLINE_IF:
    rule = &TypeChecker::checkInlineIf;
    break;
  case COMMA:
    rule = &TypeChecker::checkComma;
    break;
  case FUNCALL:
    rule = &TypeChecker::checkCall;
    break;
  case FORALL:
  case EXISTS:
  case SUM:
    rule = &TypeChecker::checkQuantifier;
    break;
  case SPAWN:
    rule = &TypeChecker::checkSpawn;
    break;
  case EXIT:
    rule = &TypeChecker::checkExit;
    break;
  case NUMOF:
    rule = &TypeChecker::checkNumOf;
    break;
  case SUM_DYNAMIC:
    rule = &TypeChecker::checkDynamicSum;
    break;
  default:
    if (isQueryKind(expr.getKind())) {
      rule = &TypeChecker::checkQuery;
      break;
    }
    // Leaves, members, synchronisations, lists and the other kinds without a rule here keep the
    // type the builder gave them.
    return true;
  }

  // A node made by hand may lack an operand; no row of any rule accepts a missing operand.
  RuleResult result;
  bool complete = true;
  for (std::uint32_t i = 0; i < expr.getSize(); ++i) {
    // The property of a consistency query is optional; its rule handles the absent one.
    bool optional = expr.getKind() == CONSISTENCY && i == 1;
    complete = complete && (optional || !expr[i].empty());
  }
  if (complete) {
    result = (this->*rule)(expr);
  }
  if (result.reported) {
    expr.setType(type_t());
    return false;
  }
  if (result.type.unknown()) {
    handleError(expr, "$Type_error");
    expr.setType(type_t());
    return false;
  }
  expr.setType(result.type);
  return true;
}

TypeChecker::RuleResult TypeChecker::checkArithmetic(const expression_t &e) {
  const expression_t a = e[0];
  if (e.getKind() == UNARY_MINUS) {
    if (isIntegral(a)) {
      return {fresh(INT)};
    }
    if (isNumber(a)) {
      return {fresh(DOUBLE)};
    }
    return {};
  }
  const expression_t b = e[1];
  if (bothIntegral(a, b)) {
    return {fresh(INT)};
  }
  switch (e.getKind()) {
  case PLUS:
    if ((isInteger(a) && isClock(b)) || (isClock(a) && isInteger(b))) {
      return {fresh(CLOCK)};
    }
    if ((isDiff(a) && isInteger(b)) || (isInteger(a) && isDiff(b))) {
      return {fresh(DIFF)};
    }
    break;
  case MINUS:
    if (isClock(a) && isInteger(b)) {
      return {fresh(CLOCK)};
    }
    if ((isDiff(a) && isInteger(b)) || (isInteger(a) && isDiff(b)) || (isClock(a) && isClock(b))) {
      return {fresh(DIFF)};
    }
    break;
  case MULT:
  case DIV:
  case MIN:
  case MAX:
    break;
  default:
    // Remainder and bit operators are defined on integers only.
    return {};
  }
  if (bothNumber(a, b)) {
    return {fresh(DOUBLE)};
  }
  return {};
}

TypeChecker::RuleResult TypeChecker::checkLogical(const expression_t &e) {
  const expression_t a = e[0];
  if (e.getKind() == NOT) {
    if (isIntegral(a)) {
      return {fresh(BOOL)};
    }
    // A negated clock comparison is its complement, !(x > 2) the bound x <= 2: it is accepted
    // wherever the complement is, and compiled as it.
    kind_t complement = NOT;
    if (const expression_t c = comparisonUnderNegations(e, complement); !c.empty()) {
      RuleResult same =
          checkComparison(expression_t::createBinary(complement, c[0], c[1], e.getPosition()));
      if (!same.type.unknown()) {
        return same;
      }
    }
    if (isConstraint(a)) {
      return {fresh(CONSTRAINT)};
    }
    return {};
  }
  const expression_t b = e[1];
  if (bothIntegral(a, b)) {
    return {fresh(BOOL)};
  }
  switch (e.getKind()) {
  case AND:
    if (isInvariant(a) && isInvariant(b)) {
      return {fresh(INVARIANT)};
    }
    if (isInvariantWithRate(a) && isInvariantWithRate(b)) {
      return {fresh(RATE_INVARIANT)};
    }
    if (isGuard(a) && isGuard(b)) {
      return {fresh(GUARD)};
    }
    if (isConstraint(a) && isConstraint(b)) {
      return {fresh(CONSTRAINT)};
    }
    if (isFormula(a) && isFormula(b)) {
      return {fresh(FORMULA)};
    }
    return {};
  case OR:
    // A disjunction keeps the class of one side only when the other side is integral: two
    // clock bounds in a disjunction are no longer convex.
    if ((isIntegral(a) && isInvariant(b)) || (isInvariant(a) && isIntegral(b))) {
      return {fresh(INVARIANT)};
    }
    if ((isIntegral(a) && isInvariantWithRate(b)) || (isInvariantWithRate(a) && isIntegral(b))) {
      return {fresh(RATE_INVARIANT)};
    }
    if ((isIntegral(a) && isGuard(b)) || (isGuard(a) && isIntegral(b))) {
      return {fresh(GUARD)};
    }
    if (isConstraint(a) && isConstraint(b)) {
      return {fresh(CONSTRAINT)};
    }
    return {};
  default:
    return {};
  }
}

TypeChecker::RuleResult TypeChecker::checkComparison(const expression_t &e) {
  const expression_t a = e[0];
  const expression_t b = e[1];
  kind_t kind = e.getKind();
  switch (kind) {
  case LT:
  case LE:
  case GE:
  case GT: {
    if (bothIntegral(a, b)) {
      return {fresh(BOOL)};
    }
    // A clock is bounded by an integer or, written on the left of < and <=, also by a double;
    // x >= 2.5 is an ordinary comparison of values, and so is its mirror 2.5 <= x (the compiler
    // reads every writing of a clock bound alike).
    if ((isClock(a) && isClock(b)) || isClockBound(a, b, isInteger) ||
        ((kind == LT || kind == LE) && (isClock(a) || isDiff(a)) && isIntegerOrDouble(b))) {
      return {fresh(INVARIANT)};
    }
    break;
  }
  case EQ:
    if ((isClock(a) && isClock(b)) || isClockBound(a, b, isInteger)) {
      return {fresh(GUARD)};
    }
    if (areEqualityCompatible(a.getType(), b.getType())) {
      return {fresh(BOOL)};
    }
    if ((isRateType(a) && isNumber(b)) || (isNumber(a) && isRateType(b))) {
      return {fresh(RATE_INVARIANT)};
    }
    break;
  case NEQ:
    // Two clocks are equivalent types, but x != y compares clock values, not clock numbers: it
    // is a clock constraint, as x != 3 is.
    if (!(isClock(a) && isClock(b)) && areEqualityCompatible(a.getType(), b.getType())) {
      return {fresh(BOOL)};
    }
    if ((isClock(a) && isClock(b)) || isClockBound(a, b, isInteger)) {
      return {fresh(CONSTRAINT)};
    }
    break;
  default:
    return {};
  }
  if (bothNumber(a, b)) {
    return {fresh(BOOL)};
  }
  return {};
}

TypeChecker::RuleResult TypeChecker::checkRate(const expression_t &e) {
  const expression_t a = e[0];
  if (e.getKind() == RATE) {
    if (isCost(a) || isClock(a)) {
      return {fresh(RATE)};
    }
    return {};
  }
  if (bothIntegral(a, e[1])) {
    return {fresh(FRACTION)};
  }
  return {};
}

TypeChecker::RuleResult TypeChecker::checkMaths(const expression_t &e) {
  if (e.getKind() == POW && !isNumber(e[1])) {
    handleError(e[1], "$Number_expected");
    return failed();
  }
  if (!isNumber(e[0])) {
    handleError(e[0], "$Number_expected");
    return failed();
  }
  // Every built-in function is computed in doubles, ceil and floor included.
  return {fresh(DOUBLE)};
}

TypeChecker::RuleResult TypeChecker::checkAssignment(const expression_t &e) {
  const expression_t a = e[0];
  const expression_t b = e[1];
  switch (e.getKind()) {
  case ASSIGN:
    if (!areAssignmentCompatible(a.getType(), b.getType(), false)) {
      handleError(e, "$Incompatible_types");
      return failed();
    }
    break;
  case ASSPLUS:
    // The one compound assignment of cost variables. A fault is reported, but the node keeps
    // its type so that the expression around it is still checked.
    if (!((isInteger(a) || isCost(a)) && isIntegral(b))) {
      handleError(e, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
    } else if (!isModifiableLValue(a)) {
      handleError(a, "$Left_hand_side_value_expected");
    }
    return {a.getType()};
  default:
    if (!bothIntegral(a, b)) {
      handleError(e, "$Non-integer_types_must_use_regular_assignment_operator");
      return failed();
    }
    break;
  }
  if (!isModifiableLValue(a)) {
    handleError(a, "$Left_hand_side_value_expected");
    return failed();
  }
  return {a.getType()};
}

TypeChecker::RuleResult TypeChecker::checkIncrement(const expression_t &e) {
  const expression_t a = e[0];
  if (!isModifiableLValue(a)) {
    handleError(a, "$Left_hand_side_value_expected");
    return failed();
  }
  if (!isInteger(a)) {
    handleError(e, "$Integer_expected");
    return failed();
  }
  return {fresh(INT)};
}

} // namespace VEXA
