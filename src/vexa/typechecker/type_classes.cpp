/*
 * Answers yes-or-no questions about expressions and types by asking the type an expression
 * carries, or the node's own kind. The expression tests go through typeOf or kindOf, which turn an
 * empty expression into an unknown type or kind, so a class test refuses it instead of failing.
 * Tests that look inside a tree hand a predicate to anyNode, while those on types recurse through
 * the children themselves. No state is kept and no error is reported.
 */
#include "vexa/typechecker/type_classes.h"

#include "vexa/expression_walk.h"

namespace VEXA {

namespace {

// A missing expression has no type: every class answers false for it.
type_t typeOf(const expression_t &e) { return e.empty() ? type_t() : e.getType(); }

bool typeIs(const expression_t &e, kind_t kind) { return typeOf(e).is(kind); }

kind_t kindOf(const expression_t &e) { return e.empty() ? UNKNOWN : e.getKind(); }

bool isStrictBound(const expression_t &e, bool lower) {
  kind_t k = kindOf(e);
  if (k != LT && k != GT) {
    return false;
  }
  // k < x and x > k bound x from below; x < k and k > x from above.
  bool clockRight = (k == LT) == lower;
  // With lower set, 3 < x makes clockRight true, so the clock is looked for in e[1] and found. For
  // x < 3 clockRight is true as well, but e[1] is then 3, which is no clock, and the answer is
  // false.
  const expression_t clock = clockRight ? e[1] : e[0];
  const expression_t bound = clockRight ? e[0] : e[1];
  return isIntegral(bound) && isClock(clock);
}

bool searchStrictBound(const expression_t &e, bool lower) {
  return anyNode(e, [&](const expression_t &node) { return isStrictBound(node, lower); });
}

} // namespace

bool isCost(const expression_t &e) { return typeIs(e, COST); }
bool isInteger(const expression_t &e) { return typeIs(e, INT); }
bool isClock(const expression_t &e) { return typeIs(e, CLOCK); }
bool isDiff(const expression_t &e) { return typeIs(e, DIFF); }
bool isVoid(const expression_t &e) { return typeIs(e, VOID_TYPE); }

bool isIntegerOrDouble(const expression_t &e) {
  type_t t = typeOf(e);
  return t.is(INT) || t.is(DOUBLE);
}

bool isRealValued(const expression_t &e) {
  type_t t = typeOf(e);
  return t.is(DOUBLE) || t.is(CLOCK) || t.is(DIFF);
}

bool isIntegral(const expression_t &e) { return typeOf(e).isIntegral(); }
bool isNumber(const expression_t &e) { return isRealValued(e) || isIntegral(e); }
bool isInvariant(const expression_t &e) { return typeOf(e).isInvariant(); }
bool isInvariantWithRate(const expression_t &e) {
  return isInvariant(e) || typeIs(e, RATE_INVARIANT);
}
bool isGuard(const expression_t &e) { return typeOf(e).isGuard(); }
bool isConstraint(const expression_t &e) { return typeOf(e).isConstraint(); }
bool isFormula(const expression_t &e) { return typeOf(e).isFormula(); }

bool isIntegerConstant(const expression_t &e) { return kindOf(e) == CONSTANT && isInteger(e); }

bool isProcessIdentifier(const expression_t &e) {
  return kindOf(e) == IDENTIFIER && typeIs(e, PROCESS);
}

bool isListOfProcesses(const expression_t &e) {
  if (kindOf(e) != LIST) {
    return false;
  }
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    if (e[i].empty() || !isProcessIdentifier(e[i])) {
      return false;
    }
  }
  return true;
}

bool containsMitlQuantifier(const expression_t &e) {
  return anyNode(e, [](const expression_t &node) {
    return node.getKind() == MITL_EXISTS || node.getKind() == MITL_FORALL;
  });
}

bool hasStrictLowerBound(const expression_t &e) { return searchStrictBound(e, true); }
bool hasStrictUpperBound(const expression_t &e) { return searchStrictBound(e, false); }

bool isValueType(const type_t &t) {
  switch (t.getKind()) {
  case ARRAY:
    return isValueType(t[0]);
  case RECORD:
    for (std::uint32_t i = 0; i < t.size(); ++i) {
      if (!isValueType(t[i])) {
        return false;
      }
    }
    return true;
  case CLOCK:
  case INT:
  case DOUBLE:
  case BOOL:
  case SCALAR:
  case COST:
    return true;
  default:
    // A kind not listed is judged by its first child, which looks through wrappers such as ranges
    // and labels; one without children is refused.
    return t.size() > 0 && isValueType(t[0]);
  }
}

bool isValidReturnType(const type_t &t) {
  switch (t.getKind()) {
  case INT:
  case DOUBLE:
  case BOOL:
  case SCALAR:
    return true;
  case RANGE:
  case LABEL:
    return t.size() > 0 && isValidReturnType(t[0]);
  case RECORD:
    for (std::uint32_t i = 0; i < t.size(); ++i) {
      if (!isValidReturnType(t[i])) {
        return false;
      }
    }
    return true;
  // Unlike in isValueType, an unlisted kind is refused without a look at its child: a constant int
  // fails although int passes.
  default:
    return false;
  }
}

std::int32_t channelCapability(const type_t &t) {
  // Urgent is asked first, so a type that answers to both urgent and broadcast gets 0, not 1.
  if (t.is(URGENT)) {
    return 0;
  }
  if (t.is(BROADCAST)) {
    return 1;
  }
  // Whatever is neither urgent nor broadcast ends here, a non-channel included, so callers must
  // know that they hold a channel.
  return 2;
}

bool isSameScalarType(const type_t &a, const type_t &b) {
  auto transparent = [](const type_t &t) {
    kind_t k = t.getKind();
    return (k == REF || k == CONSTANT || k == META) && t.size() > 0;
  };
  // Wrappers come off one per call, first from a and then from b, so the kinds compared further
  // down belong to the types underneath.
  if (transparent(a)) {
    return isSameScalarType(a[0], b);
  }
  if (transparent(b)) {
    return isSameScalarType(a, b[0]);
  }
  kind_t ka = a.getKind();
  kind_t kb = b.getKind();
  if (ka == LABEL && kb == LABEL) {
    // The names must agree at each step of the chain; a label against an unlabelled type falls
    // through to false.
    if (a.size() == 0 || b.size() == 0 || a.getLabel(0) != b.getLabel(0)) {
      return false;
    }
    return isSameScalarType(a[0], b[0]);
  }
  if (ka == SCALAR && kb == SCALAR) {
    return true;
  }
  if (ka == RANGE && kb == RANGE) {
    if (!isSameScalarType(a[0], b[0])) {
      return false;
    }
    auto ra = a.getRange();
    auto rb = b.getRange();
    return ra.first.equal(rb.first) && ra.second.equal(rb.second);
  }
  return false;
}

} // namespace VEXA
