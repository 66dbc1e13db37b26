// The one reading of a comparison of clocks with a bound, whatever its writing: the bound on the
// other side (`d >= x` is `x <= d`), a negation as its complement, the bound moved out of a
// difference with 0 (`x - d <= 0`), both sides divided by a positive factor (`2*x <= 2*c`), a
// choice between true and false as its condition, `&& true`, `|| false`, a quantifier over one
// value and a function that returns a comparison. Every engine compiles the plain writing, so
// that no writing is measured in one place and missed in another.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compiler/compiler.h"
#include "vexa/expression_walk.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::kind_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

/// Deeper writings (a negation of a negation of ...) are left as they are written.
constexpr std::int32_t kReadingDepth = 256;
/// Factors beyond this are left as written: their products could leave the int range.
constexpr std::int64_t kLargestFactor = 1 << 20;

bool ordered(kind_t kind) {
  return kind == VEXA::LT || kind == VEXA::LE || kind == VEXA::GE || kind == VEXA::GT;
}

kind_t mirrored(kind_t kind) {
  switch (kind) {
  case VEXA::LT:
    return VEXA::GT;
  case VEXA::LE:
    return VEXA::GE;
  case VEXA::GE:
    return VEXA::LE;
  default:
    return VEXA::LT;
  }
}

kind_t complement(kind_t kind) {
  switch (kind) {
  case VEXA::LT:
    return VEXA::GE;
  case VEXA::LE:
    return VEXA::GT;
  case VEXA::GE:
    return VEXA::LT;
  default:
    return VEXA::LE;
  }
}

bool isPlainClock(const expression_t &e) {
  const kind_t kind = e.getKind();
  return e.getType().is(VEXA::CLOCK) && (e.getSize() == 0 || kind == VEXA::DOT ||
                                         kind == VEXA::ARRAY || kind == VEXA::LOCATION_DOT);
}

bool isConstant(const expression_t &e, std::int32_t value) {
  return e.getKind() == VEXA::CONSTANT && e.getType().isIntegral() && e.getValue() == value;
}

/// The type the plain writing of a comparison of `clocks` (a clock or a clock difference) with
/// `bound` gets: a clock bound by an integer, or from above by a double, is a clock constraint;
/// a clock bounded from below by a double is a comparison of values.
type_t comparisonType(kind_t kind, const expression_t &bound) {
  const bool upper = kind == VEXA::LT || kind == VEXA::LE;
  return type_t::createPrimitive(bound.getType().isIntegral() || upper ? VEXA::INVARIANT
                                                                       : VEXA::BOOL);
}

/// The type of a conjunction or disjunction of `a` and `b`, as the typing rules give it; unknown
/// where they give none or where the parts are no longer a guard (two clock bounds in a
/// disjunction stay as they are written).
type_t connectiveType(kind_t kind, const expression_t &a, const expression_t &b) {
  const type_t l = a.getType();
  const type_t r = b.getType();
  if (l.isIntegral() && r.isIntegral()) {
    return type_t::createPrimitive(VEXA::BOOL);
  }
  if (kind == VEXA::AND) {
    if (l.isInvariant() && r.isInvariant()) {
      return type_t::createPrimitive(VEXA::INVARIANT);
    }
    if (l.isGuard() && r.isGuard()) {
      return type_t::createPrimitive(VEXA::GUARD);
    }
    return type_t();
  }
  if ((l.isIntegral() && r.isInvariant()) || (l.isInvariant() && r.isIntegral())) {
    return type_t::createPrimitive(VEXA::INVARIANT);
  }
  if ((l.isIntegral() && r.isGuard()) || (l.isGuard() && r.isIntegral())) {
    return type_t::createPrimitive(VEXA::GUARD);
  }
  return type_t();
}

/// A number no delay changes: an integer or a double that reads no clock.
bool isPlainBound(const expression_t &e) {
  const type_t type = e.getType();
  return (type.isIntegral() || type.is(VEXA::DOUBLE)) && !e.usesClock();
}

bool powerOfTwo(std::int64_t k) {
  const std::int64_t m = std::llabs(k);
  return m > 0 && (m & (m - 1)) == 0;
}

/// One side of a comparison taken apart into clocks and other terms, each with a whole factor.
struct Term {
  expression_t e;
  std::int64_t factor;
  std::int32_t occurrences;
};

struct Sides {
  std::vector<Term> clocks[2]; // written on the left, on the right
  std::vector<Term> others[2];
  std::int64_t constant[2] = {0, 0};
  bool doubles = false;
};

void addTerm(std::vector<Term> &terms, const expression_t &e, std::int64_t factor) {
  for (Term &t : terms) {
    if (t.e.equal(e)) {
      t.factor += factor;
      ++t.occurrences;
      return;
    }
  }
  terms.push_back({e, factor, 1});
}

/// Whether adding the occurrences of one term computed it exactly in doubles: once, or twice
/// alike (d + d is 2 * d).
bool exactlyAdded(const Term &t) {
  return t.occurrences == 1 || (t.occurrences == 2 && std::llabs(t.factor) == 2);
}

} // namespace

expression_t Compiler::readClockComparisons(const expression_t &e) {
  if (e.empty()) {
    return e;
  }
  // Most formulas hold no such writing: they are left untouched (and not copied).
  const bool written = VEXA::anyNode(e, [](const expression_t &x) {
    const kind_t kind = x.getKind();
    return kind == VEXA::FUNCALL || kind == VEXA::INLINE_IF || kind == VEXA::FORALL ||
           kind == VEXA::EXISTS || kind == VEXA::NOT || kind == VEXA::AND || kind == VEXA::OR ||
           (ordered(kind) && x.getType().isIntegral());
  });
  if (!written) {
    return e;
  }
  return readFormula(e, 0);
}

expression_t Compiler::readFormula(const expression_t &e, std::int32_t depth) {
  if (e.empty() || depth > kReadingDepth) {
    return e;
  }
  const kind_t kind = e.getKind();
  const position_t at = e.getPosition();
  switch (kind) {
  case VEXA::AND:
  case VEXA::OR: {
    if (e.getSize() != 2) {
      return e;
    }
    // A chain of one connective is read along its first operands in a loop: a guard may join a
    // hundred thousand parts.
    std::vector<expression_t> chain; // outermost first
    expression_t inner = e;
    while (inner.getKind() == kind && inner.getSize() == 2 && chain.size() < 1u << 24) {
      chain.push_back(inner);
      inner = inner[0];
    }
    expression_t read = readFormula(inner, depth + 1);
    for (std::size_t i = chain.size(); i > 0; --i) {
      const expression_t &node = chain[i - 1];
      const expression_t left = read;
      const expression_t right = readFormula(node[1], depth + 1);
      // `a && true` and `a || false` are a.
      const std::int32_t neutral = kind == VEXA::AND ? 1 : 0;
      if (isConstant(right, neutral) && left.usesClock()) {
        read = left;
        continue;
      }
      if (isConstant(left, neutral) && right.usesClock()) {
        read = right;
        continue;
      }
      if (left == node[0] && right == node[1]) {
        read = node;
        continue;
      }
      const type_t type = connectiveType(kind, left, right);
      if (type.unknown()) {
        read = node; // the parts stay as written, so the whole does
        continue;
      }
      read = expression_t::createBinary(kind, left, right, node.getPosition(), type);
    }
    return read;
  }
  case VEXA::NOT: {
    if (e.getSize() != 1) {
      return e;
    }
    const expression_t operand = readFormula(e[0], depth + 1);
    const expression_t negated = complementOf(operand, depth + 1);
    return negated.empty() || !negated.usesClock() ? e : negated;
  }
  case VEXA::INLINE_IF: {
    // c ? true : false is c, c ? false : true is !c.
    if (e.getSize() != 3 || !e[0].usesClock()) {
      return e;
    }
    const bool asIs = isConstant(e[1], 1) && isConstant(e[2], 0);
    const bool negated = isConstant(e[1], 0) && isConstant(e[2], 1);
    if (!asIs && !negated) {
      return e;
    }
    const expression_t condition = readFormula(e[0], depth + 1);
    const expression_t read = asIs ? condition : complementOf(condition, depth + 1);
    return read.empty() ? e : read;
  }
  case VEXA::FUNCALL: {
    // A call of a function whose body only returns a formula over clocks is that formula.
    const expression_t *value = returnedValue(e);
    if (value == nullptr || !value->getType().isIntegral() || !value->usesClock()) {
      return e;
    }
    return readFormula(*value, depth + 1);
  }
  case VEXA::FORALL:
  case VEXA::EXISTS: {
    // A quantifier over one value is its body at that value.
    if (e.getSize() != 2 || !e[1].usesClock()) {
      return e;
    }
    bool found = false;
    const VEXA::symbol_t bound = e[0].getSymbol();
    const auto [lower, upper] = evaluateRange(bound.getType(), found);
    if (!found || lower != upper) {
      return e;
    }
    const expression_t body = readFormula(substituteConstant(e[1], bound, lower), depth + 1);
    return body.getType().isIntegral() && !body.usesClock() ? e : body;
  }
  default:
    break;
  }
  if (ordered(kind) && e.getType().isIntegral()) {
    const expression_t plain = plainComparison(e, kind, at, depth);
    return plain.empty() ? e : plain;
  }
  return e;
}

expression_t Compiler::complementOf(const expression_t &e, std::int32_t depth) {
  if (e.empty() || depth > kReadingDepth) {
    return expression_t();
  }
  const kind_t kind = e.getKind();
  if (!e.usesClock()) {
    // A value: its negation, as the typing rules type it.
    return e.getType().isIntegral() ? expression_t::createUnary(VEXA::NOT, e, e.getPosition(),
                                                                type_t::createPrimitive(VEXA::BOOL))
                                    : expression_t();
  }
  if (ordered(kind) && e.getSize() == 2) {
    const kind_t other = complement(kind);
    // A clock bound keeps the type of its plain writing; any other comparison is read again.
    const type_t left = e[0].getType();
    const bool bound = (left.is(VEXA::CLOCK) || left.is(VEXA::DIFF)) && isPlainBound(e[1]);
    const type_t type = bound ? comparisonType(other, e[1]) : type_t::createPrimitive(VEXA::BOOL);
    const expression_t flipped =
        expression_t::createBinary(other, e[0], e[1], e.getPosition(), type);
    return readFormula(flipped, depth + 1);
  }
  if ((kind == VEXA::AND || kind == VEXA::OR) && e.getSize() == 2) {
    // !(a || b) is !a && !b; !(a && b) is !a || !b.
    const expression_t a = complementOf(e[0], depth + 1);
    const expression_t b = complementOf(e[1], depth + 1);
    if (a.empty() || b.empty()) {
      return expression_t();
    }
    const kind_t dual = kind == VEXA::AND ? VEXA::OR : VEXA::AND;
    const type_t type = connectiveType(dual, a, b);
    return type.unknown() ? expression_t()
                          : expression_t::createBinary(dual, a, b, e.getPosition(), type);
  }
  if (kind == VEXA::NOT && e.getSize() == 1) {
    return e[0];
  }
  return expression_t();
}

expression_t Compiler::plainComparison(const expression_t &e, kind_t kind, const position_t &at,
                                       std::int32_t depth) {
  Sides sides;
  bool expanded = false; // a call was read as the term it returns
  // Each side as a sum of terms with whole factors, in a loop: a side may be a sum of a hundred
  // thousand terms.
  for (std::uint32_t side = 0; side < 2; ++side) {
    VEXA::WalkStack<std::pair<expression_t, std::int64_t>> pending;
    pending.push({e[side], 1});
    std::int32_t calls = 0;
    while (!pending.empty()) {
      const auto [t, factor] = pending.pop();
      if (std::llabs(factor) > kLargestFactor) {
        return expression_t();
      }
      const type_t type = t.getType();
      switch (t.getKind()) {
      case VEXA::PLUS:
        pending.push({t[1], factor});
        pending.push({t[0], factor});
        continue;
      case VEXA::MINUS:
        pending.push({t[1], -factor});
        pending.push({t[0], factor});
        continue;
      case VEXA::UNARY_MINUS:
        pending.push({t[0], -factor});
        continue;
      case VEXA::MULT:
        // A whole constant factor, on either side of the product.
        if (t[0].getKind() == VEXA::CONSTANT && t[0].getType().isIntegral()) {
          pending.push({t[1], factor * t[0].getValue()});
          continue;
        }
        if (t[1].getKind() == VEXA::CONSTANT && t[1].getType().isIntegral()) {
          pending.push({t[0], factor * t[1].getValue()});
          continue;
        }
        break;
      case VEXA::CONSTANT:
        if (type.isIntegral()) {
          sides.constant[side] += factor * t.getValue();
          continue;
        }
        break;
      case VEXA::FUNCALL:
        // A function that returns a term is that term.
        if (const expression_t *value = returnedValue(t); value != nullptr &&
                                                          ++calls <= kReturnedDepth &&
                                                          depth < kReadingDepth && readsClock(t)) {
          pending.push({*value, factor});
          expanded = true;
          continue;
        }
        break;
      default:
        break;
      }
      if (isPlainClock(t)) {
        addTerm(sides.clocks[side], t, factor);
      } else if (t.usesClock() || readsClock(t)) {
        return expression_t(); // a curve, a choice of clocks: no plain bound
      } else {
        sides.doubles = sides.doubles || !type.isIntegral();
        addTerm(sides.others[side], t, factor);
      }
    }
  }
  // The clocks on one side only, as a clock or a difference of two.
  const std::uint32_t side = sides.clocks[0].empty() ? 1 : 0;
  const std::uint32_t other = 1 - side;
  if (!sides.clocks[other].empty()) {
    return expression_t();
  }
  std::vector<Term> clocks;
  for (const Term &t : sides.clocks[side]) {
    if (t.factor != 0) {
      clocks.push_back(t);
    }
  }
  if (clocks.empty() || clocks.size() > 2 ||
      (clocks.size() == 2 && clocks[0].factor != -clocks[1].factor)) {
    return expression_t();
  }
  // Dividing by k: the clock side is k * c, with c a clock or a difference; the comparison is
  // read as c against the rest divided by k (mirrored when k < 0 or the clocks are on the right).
  const std::int64_t k = clocks[0].factor;
  for (const Term &t : sides.others[side]) {
    if (t.factor % k != 0) {
      return expression_t();
    }
  }
  for (const Term &t : sides.others[other]) {
    if (t.factor % k != 0) {
      return expression_t();
    }
  }
  if (sides.constant[0] % k != 0 || sides.constant[1] % k != 0) {
    return expression_t();
  }
  // Nothing moves when the clock side holds the clocks alone with the factor 1 or -1: the other
  // side is the bound as written (negated for -1), which is exact in doubles too.
  const bool nothingMoves =
      std::llabs(k) == 1 && sides.others[side].empty() && sides.constant[side] == 0;
  if (nothingMoves && k == 1 && side == 0 && !expanded) {
    return expression_t(); // already the plain writing (x <= d, x - y >= e)
  }
  if (sides.doubles && !nothingMoves) {
    // In doubles only exact steps: a division by a power of two, and a term moved across only
    // out of a difference compared with 0 (the sign of a - b is that of the comparison of a
    // with b); every term added up exactly.
    if (!powerOfTwo(k)) {
      return expression_t();
    }
    for (const std::vector<Term> *terms : {&clocks, &sides.others[side], &sides.others[other]}) {
      for (const Term &t : *terms) {
        if (!exactlyAdded(t)) {
          return expression_t();
        }
      }
    }
    const std::size_t moved = sides.others[side].size() + (sides.constant[side] != 0 ? 1 : 0);
    const std::size_t staying = sides.others[other].size() + (sides.constant[other] != 0 ? 1 : 0);
    if (moved + staying > 1) {
      return expression_t();
    }
  }
  // k * c ~ rest on the clocks' side is c ~ rest / k, mirrored when k < 0; the clocks on the
  // right mirror it once more.
  kind_t plain = side == 0 ? kind : mirrored(kind);
  if (k < 0) {
    plain = mirrored(plain);
  }
  expression_t clock = clocks[0].e;
  if (clocks.size() == 2) {
    clock = expression_t::createBinary(VEXA::MINUS, clocks[0].e, clocks[1].e, at,
                                       type_t::createPrimitive(VEXA::DIFF));
  }
  const type_t intType = type_t::createPrimitive(VEXA::INT);
  const type_t numberType = type_t::createPrimitive(sides.doubles ? VEXA::DOUBLE : VEXA::INT);
  auto typeOf = [&](const expression_t &a) {
    return a.getType().isIntegral() ? intType : numberType;
  };
  expression_t bound;
  if (nothingMoves) {
    bound = e[other];
    if (k < 0) {
      bound = expression_t::createUnary(VEXA::UNARY_MINUS, bound, at, typeOf(bound));
    }
    return expression_t::createBinary(plain, clock, bound, at, comparisonType(plain, bound));
  }
  // The bound: the other side's terms less the clock side's, divided by k.
  auto add = [&](const expression_t &term, std::int64_t factor) {
    if (factor == 0) {
      return;
    }
    expression_t scaled = term;
    if (std::llabs(factor) != 1) {
      scaled = expression_t::createBinary(
          VEXA::MULT,
          expression_t::createConstant(static_cast<std::int32_t>(std::llabs(factor)), at), term, at,
          typeOf(term));
    }
    if (bound.empty()) {
      bound = factor > 0 ? scaled
                         : expression_t::createUnary(VEXA::UNARY_MINUS, scaled, at, typeOf(scaled));
    } else {
      const type_t type =
          bound.getType().isIntegral() && scaled.getType().isIntegral() ? intType : numberType;
      bound = expression_t::createBinary(factor > 0 ? VEXA::PLUS : VEXA::MINUS, bound, scaled, at,
                                         type);
    }
  };
  for (const Term &t : sides.others[other]) {
    add(t.e, t.factor / k);
  }
  for (const Term &t : sides.others[side]) {
    add(t.e, -t.factor / k);
  }
  const std::int64_t whole = (sides.constant[other] - sides.constant[side]) / k;
  if (whole < INT32_MIN || whole > INT32_MAX) {
    return expression_t();
  }
  if (whole != 0 || bound.empty()) {
    const expression_t constant =
        expression_t::createConstant(static_cast<std::int32_t>(std::llabs(whole)), at);
    if (bound.empty()) {
      bound = whole >= 0 ? constant
                         : expression_t::createUnary(VEXA::UNARY_MINUS, constant, at, intType);
    } else {
      bound = expression_t::createBinary(whole >= 0 ? VEXA::PLUS : VEXA::MINUS, bound, constant, at,
                                         bound.getType());
    }
  }
  return expression_t::createBinary(plain, clock, bound, at, comparisonType(plain, bound));
}
