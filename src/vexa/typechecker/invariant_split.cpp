// The cost rate leaves a location's invariant for a field of its own; clock-rate equations stay
// in it. The split also records what the model's feature flags need: strict bounds and rates.

#include "vexa/typechecker/invariant_split.h"

#include "vexa/expression_walk.h"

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
  // A stack of its own instead of recursion: an invariant may be a conjunction of a hundred
  // thousand bounds. Conjuncts are taken in order, left to right.
  struct Step {
    expression_t expr;
    bool nested = false;
    /// Only the addition of the whole expression as one conjunct is left to do.
    bool addWhole = false;
  };
  WalkStack<Step> steps;
  steps.push({expr, nested, false});
  while (!steps.empty()) {
    const Step step = steps.pop();
    const expression_t &e = step.expr;
    if (e.empty()) {
      continue;
    }
    if (step.addWhole) {
      addConjunct(parts, e, RATE_INVARIANT);
      continue;
    }
    if (isInvariant(e)) {
      // !(x >= 5) is x < 5.
      kind_t kind = NOT;
      if (!comparisonUnderNegations(e, kind).empty() && kind == LT) {
        parts.hasStrictInvariant = true;
      }
      if (!step.nested) {
        addConjunct(parts, e, INVARIANT);
      }
      continue;
    }
    if (e.getKind() == AND && e.getSize() == 2) {
      steps.push({e[1], step.nested, false});
      steps.push({e[0], step.nested, false});
      continue;
    }
    if (e.getKind() == EQ && e.getSize() == 2) {
      // A rate equation: x' == e or e == x'.
      bool rateOnLeft = e[0].getType().getKind() == RATE;
      expression_t rate = rateOnLeft ? e[0] : e[1];
      expression_t value = rateOnLeft ? e[1] : e[0];
      expression_t rated = rate.getSize() > 0 ? rate[0] : expression_t();
      if (!rated.empty() && isCost(rated)) {
        parts.costRate = value;
        ++parts.costRateCount;
        continue;
      }
      parts.hasClockRate = true;
      if (!step.nested) {
        addConjunct(parts, e, RATE_INVARIANT);
      }
      continue;
    }
    // A disjunction or a quantification carrying rates: its right operand (the body of a
    // quantifier) is searched for flags and cost rates only, and then the whole is one conjunct.
    if (!step.nested) {
      steps.push({e, false, true});
    }
    if (e.getSize() > 1) {
      steps.push({e[1], true, false});
    }
  }
}

void TypeChecker::checkIgnoredValue(const expression_t &expr) {
  if (!writesSomething(expr)) {
    handleWarning(expr, "$Expression_does_not_have_any_effect");
  } else if (expr.getKind() == COMMA && expr.getSize() == 2 && !writesSomething(expr[1])) {
    handleWarning(expr[1], "$Expression_does_not_have_any_effect");
  }
}

bool TypeChecker::writesSomething(const expression_t &expr) {
  // Every comma of a list asks about the list before it: the answers for commas are kept, so
  // that a list of a hundred thousand updates is not walked once per comma. A comma writes what
  // its operands write.
  auto isComma = [](const expression_t &e) {
    return !e.empty() && e.getKind() == COMMA && e.getSize() == 2;
  };
  if (!isComma(expr) || !isComma(expr.operand(0))) {
    return expr.writesAnyVariable(); // a short list: asked once
  }
  std::vector<expression_t> open; // commas without an answer, outermost first
  expression_t e = expr;
  bool writes = false;
  while (true) {
    if (!isComma(e)) {
      writes = e.writesAnyVariable();
      break;
    }
    auto known = commaWrites_.find(e);
    if (known != commaWrites_.end()) {
      writes = known->second;
      break;
    }
    open.push_back(e);
    e = e[0];
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    writes = writes || (*it)[1].writesAnyVariable();
    commaWrites_.emplace(*it, writes);
  }
  return writes;
}

} // namespace VEXA
