/*
 * Classifies property expressions for the code that types and compiles them. Two of the tests
 * search the whole tree, so one matching node at any depth settles the answer; the other two look
 * only at the root. The failure test turns declared bounds into numbers through the caller's
 * `ConstantValue`, and a bound that stays unknown counts as a possible failure.
 */
#include "checker/property.h"

#include <utility>

#include "vexa/expression_walk.h"
#include "vexa/kind.h"

bool containsDeadlock(const VEXA::expression_t &e) {
  return VEXA::anyNode(e,
                       [](const VEXA::expression_t &x) { return x.getKind() == VEXA::DEADLOCK; });
}

namespace {

/// The bounds of a ranged type, when both are constants.
std::optional<std::pair<std::int64_t, std::int64_t>> rangeOf(const VEXA::type_t &type,
                                                             const ConstantValue &constant) {
  if (type.unknown() || !type.is(VEXA::RANGE)) {
    return std::nullopt;
  }
  const auto [lowerText, upperText] = type.getRange();
  if (lowerText.empty() || upperText.empty()) {
    return std::nullopt;
  }
  const std::optional<std::int32_t> lower = constant(lowerText);
  const std::optional<std::int32_t> upper = constant(upperText);
  if (!lower || !upper) {
    return std::nullopt;
  }
  return std::make_pair(std::int64_t{*lower}, std::int64_t{*upper});
}

/// Whether the subscript `index` of an array whose type is `array` certainly lies in its range.
bool insideArray(const VEXA::type_t &array, const VEXA::expression_t &index,
                 const ConstantValue &constant) {
  if (array.unknown() || !array.is(VEXA::ARRAY)) {
    return false;
  }
  const auto range = rangeOf(array.getArraySize(), constant);
  if (!range) {
    return false;
  }
  // With an array range of 0 to 4, an index typed 1 to 3 passes here. One typed 0 to 5 falls
  // through to the literal test, which still accepts a constant 2.
  if (const auto values = rangeOf(index.getType(), constant)) {
    if (values->first >= range->first && values->second <= range->second) {
      return true;
    }
  }
  return index.getKind() == VEXA::CONSTANT && index.getValue() >= range->first &&
         index.getValue() <= range->second;
}

} // namespace

bool mayFailWhenEvaluated(const VEXA::expression_t &e, const ConstantValue &constant) {
  // A stack of its own: a formula may be a chain of a hundred thousand operators.
  return VEXA::anyNode(e, [&](const VEXA::expression_t &x) {
    switch (x.getKind()) {
    case VEXA::PLUS:
    case VEXA::MINUS:
    case VEXA::MULT:
    case VEXA::BIT_AND:
    case VEXA::BIT_OR:
    case VEXA::BIT_XOR:
    case VEXA::AND:
    case VEXA::OR:
    case VEXA::XOR:
    case VEXA::MIN:
    case VEXA::MAX:
    case VEXA::LT:
    case VEXA::LE:
    case VEXA::EQ:
    case VEXA::NEQ:
    case VEXA::GE:
    case VEXA::GT:
    case VEXA::NOT:
    case VEXA::FORALL:
    case VEXA::EXISTS:
    case VEXA::SUM:
    case VEXA::EF:
    case VEXA::AG:
    case VEXA::IDENTIFIER:
    case VEXA::CONSTANT:
    case VEXA::UNARY_MINUS:
    case VEXA::DOT:
    case VEXA::INLINE_IF:
    case VEXA::DEADLOCK:
      return false;
    case VEXA::ARRAY:
      // The subscript itself is walked as an operand.
      return x.getSize() != 2 || !insideArray(x[0].getType(), x[1], constant);
    // A kind not listed above counts as able to fail, so a new operator stays on the cautious side
    // until it is added.
    default:
      return true;
    }
  });
}

// Both tests are needed: a plain E<> p has the same root kind but carries PROP_EF.
bool isExistentialScenario(PropertyType type, const VEXA::expression_t &e) {
  return type == PROP_SCENARIO && !e.empty() && e.getKind() == VEXA::EF;
}

bool isStatisticalQuery(const VEXA::expression_t &e) {
  if (e.empty()) {
    return false;
  }
  const auto kind = e.getKind();
  // The range test relies on the declaration order of the kinds: one inserted between these two
  // ends becomes statistical too.
  return kind == VEXA::PMAX ||
         (kind >= VEXA::PROBA_QUALITATIVE_BOX && kind <= VEXA::SIMULATE_PRED) ||
         kind == VEXA::MITL_FORMULA;
}
