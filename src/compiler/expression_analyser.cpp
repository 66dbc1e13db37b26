// Value ranges, possible indices and read and write sets of model expressions.
#include "compiler/expression_analyser.h"

#include <algorithm>
#include <boost/format.hpp>
#include <iostream>
#include <iterator>
#include <limits>

#include "compiler/compiler.h"
#include "compiler/symbol.h"
#include "model/exceptions.h"
#include "model/variable.h"
#include "vexa/exceptions.h"
#include "vexa/expression_walk.h"
#include "vexa/records.h"

using VEXA::expression_t;
using VEXA::kind_t;
using VEXA::range_t;
using VEXA::type_t;

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

const range_t kEmpty;

range_t everyValue() { return range_t(INT32_MIN, INT32_MAX); }

// An exact range; one that leaves 32 bits covers every value, since the running code wraps.
range_t exact(std::int64_t lower, std::int64_t upper) {
  if (lower < kMin || upper > kMax) {
    return everyValue();
  }
  return range_t(static_cast<std::int32_t>(lower), static_cast<std::int32_t>(upper));
}

bool isZero(const range_t &r) { return r.lower == 0 && r.upper == 0; }

// [0, 0] surely false, [1, 1] surely true, [0, 1] unknown.
range_t truthRange(const range_t &r) { return range_t(r.contains(0) ? 0 : 1, isZero(r) ? 0 : 1); }

range_t hullOf(std::initializer_list<std::int64_t> values) {
  return exact(std::min(values), std::max(values));
}

bool inKinds(kind_t kind, kind_t first, kind_t last) { return first <= kind && kind <= last; }

bool isAssignment(kind_t kind) {
  return inKinds(kind, VEXA::ASSIGN, VEXA::ASSRSHIFT) ||
         inKinds(kind, VEXA::POST_INCREMENT, VEXA::PRE_DECREMENT);
}

// The binary operator a compound assignment applies.
kind_t operatorOf(kind_t assignment) {
  switch (assignment) {
  case VEXA::ASSPLUS:
    return VEXA::PLUS;
  case VEXA::ASSMINUS:
    return VEXA::MINUS;
  case VEXA::ASSMULT:
    return VEXA::MULT;
  case VEXA::ASSDIV:
    return VEXA::DIV;
  case VEXA::ASSMOD:
    return VEXA::MOD;
  case VEXA::ASSAND:
    return VEXA::BIT_AND;
  case VEXA::ASSOR:
    return VEXA::BIT_OR;
  case VEXA::ASSXOR:
    return VEXA::BIT_XOR;
  case VEXA::ASSLSHIFT:
    return VEXA::BIT_LSHIFT;
  default:
    return VEXA::BIT_RSHIFT;
  }
}

bool hasBinaryRule(kind_t op) {
  return inKinds(op, VEXA::PLUS, VEXA::OR) || inKinds(op, VEXA::MIN, VEXA::MAX) ||
         inKinds(op, VEXA::LT, VEXA::GT);
}

range_t divisionRange(const range_t &l, const range_t &r) {
  const std::int64_t a = l.lower, b = l.upper, c = r.lower, d = r.upper;
  // Replace the divisor's ends so that none is 0: the quotients of the extreme divisors of each
  // sign bound all others.
  std::int64_t c1 = c, d1 = d;
  if (c * d > 0) {
    // both of one sign: the ends themselves
  } else if (c == 0) {
    c1 = 1;
    d1 = d == 0 ? -1 : d;
  } else if (d == 0) {
    d1 = -1;
  } else {
    c1 = -1;
    d1 = 1;
  }
  // -2147483648 / -1 leaves 32 bits: the range then covers every value.
  return hullOf({a / c1, a / d1, b / c1, b / d1});
}

range_t remainderRange(const range_t &l, const range_t &r) {
  const std::int64_t a = l.lower, b = l.upper, c = r.lower, d = r.upper;
  if (c == d && a == b) {
    if (c == 0) {
      return everyValue(); // always a division by zero: no value to bound
    }
    return exact(a % c, a % c);
  }
  // The remainder takes the dividend's sign and is smaller than the divisor in magnitude.
  const std::int64_t m = std::max(c < 0 ? -c : c, d < 0 ? -d : d);
  const std::int64_t upper = b > m ? m : (b >= 0 ? b : 0);
  const std::int64_t lower = a < -m ? -m : (a <= 0 ? a : 0);
  return exact(lower, upper);
}

// Bitwise operators: with every operand value in [-2^n, 2^n - 1] (n + 1 bits of two's
// complement), every result lies there too; the signs of the operands narrow it further.
range_t bitwiseRange(kind_t op, const range_t &l, const range_t &r) {
  std::int64_t need = 1;
  for (std::int64_t v : {static_cast<std::int64_t>(l.lower), static_cast<std::int64_t>(l.upper),
                         static_cast<std::int64_t>(r.lower), static_cast<std::int64_t>(r.upper)}) {
    need = std::max(need, v >= 0 ? v + 1 : -v);
  }
  std::int64_t p = 1;
  while (p < need) {
    p <<= 1;
  }
  const range_t positive = exact(0, p - 1);
  const range_t negative = exact(-p, -1);
  const range_t any = exact(-p, p - 1);
  const bool lPositive = l.lower >= 0, rPositive = r.lower >= 0;
  const bool lNegative = l.upper < 0, rNegative = r.upper < 0;
  switch (op) {
  case VEXA::BIT_AND:
    if (lPositive || rPositive) {
      return positive;
    }
    return lNegative && rNegative ? negative : any;
  case VEXA::BIT_OR:
    if (lPositive && rPositive) {
      return positive;
    }
    return lNegative || rNegative ? negative : any;
  default: // BIT_XOR
    if ((lPositive && rPositive) || (lNegative && rNegative)) {
      return positive;
    }
    return (lPositive && rNegative) || (lNegative && rPositive) ? negative : any;
  }
}

// Shifts: a negative count fails when the code runs; the others count modulo 32.
range_t shiftRange(kind_t op, const range_t &l, const range_t &r) {
  const std::int64_t lo = std::max<std::int64_t>(r.lower, 0);
  const std::int64_t hi = r.upper;
  if (hi < 0) {
    return everyValue(); // every shift fails: no value to bound
  }
  std::int64_t s0 = 0, s1 = 31;
  if (hi - lo < 31 && (lo & 31) <= (hi & 31)) {
    s0 = lo & 31;
    s1 = hi & 31;
  }
  const std::int64_t a = l.lower, b = l.upper;
  if (op == VEXA::BIT_LSHIFT) {
    // Exact products; a result that leaves 32 bits wraps, so the range covers every value.
    const std::int64_t f0 = std::int64_t{1} << s0, f1 = std::int64_t{1} << s1;
    return hullOf({a * f0, a * f1, b * f0, b * f1});
  }
  return hullOf({a >> s0, a >> s1, b >> s0, b >> s1});
}

bool within(const Symbol *node, const Symbol *scope) {
  for (; node != nullptr; node = node->getParent()) {
    if (node == scope) {
      return true;
    }
  }
  return false;
}

std::int32_t depthOf(const Symbol *node) {
  std::int32_t depth = 0;
  for (; node->getParent() != nullptr; node = node->getParent()) {
    ++depth;
  }
  return depth;
}

// Whether `a` comes before `b` in the tree's pre-order.
bool declaredBefore(const Symbol *a, const Symbol *b) {
  std::int32_t da = depthOf(a), db = depthOf(b);
  const Symbol *x = a, *y = b;
  for (; da > db; --da) {
    x = x->getParent();
  }
  for (; db > da; --db) {
    y = y->getParent();
  }
  if (x == y) {
    return x == a; // one is the other's ancestor: the ancestor comes first
  }
  while (x->getParent() != y->getParent()) {
    x = x->getParent();
    y = y->getParent();
  }
  if (x->getParent() == nullptr) {
    throw Bug("Possible indices of two symbol tables cannot be ordered");
  }
  for (const Symbol *s = x->getNext(); s != nullptr; s = s->getNext()) {
    if (s == y) {
      return true;
    }
  }
  return false;
}

} // namespace

bool PossibleIndexOrder::operator()(const PossibleIndex &a, const PossibleIndex &b) const {
  if (a.entry == b.entry) {
    return a.number < b.number;
  }
  if (a.entry == nullptr || b.entry == nullptr) {
    return a.entry == nullptr;
  }
  return declaredBefore(a.entry, b.entry);
}

ExpressionAnalyser::ExpressionAnalyser(Compiler *compiler) : compiler_(compiler) {}

// --- Value ranges. -------------------------------------------------------------------------------

std::int32_t ExpressionAnalyser::evaluateBound(const expression_t &bound) {
  // The bound names what the analysed expression's scope declares; the compiler resolves in its
  // own current scope, which lies elsewhere while a called function's body is walked.
  struct Restore {
    Compiler &compiler;
    Symbol *saved;
    ~Restore() { compiler.setCurrentScope(saved); }
  } restore{*compiler_, compiler_->getCurrentScope()};
  if (scope_ != nullptr && !within(restore.saved, scope_)) {
    compiler_->setCurrentScope(scope_);
  }
  return compiler_->evaluateConstant(bound);
}

range_t ExpressionAnalyser::getRange(const type_t &type) {
  switch (type.getKind()) {
  case VEXA::CONSTANT:
  case VEXA::URGENT:
  case VEXA::COMMITTED:
  case VEXA::META:
  case VEXA::LABEL:
  case VEXA::REF:
  case VEXA::ARRAY:
    if (type.size() > 0) {
      return getRange(type[0]);
    }
    break;
  case VEXA::INT:
    return range_t(-32767, 32767);
  case VEXA::BOOL:
  case VEXA::LOCATION:
    return range_t(0, 1);
  case VEXA::RANGE: {
    const auto bounds = type.getRange();
    const std::int32_t lower = evaluateBound(bounds.first);
    return range_t(lower, evaluateBound(bounds.second));
  }
  default:
    break;
  }
  throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.toString());
}

namespace {

// A comparison of doubles, records or arrays: its operands have no integer range, but it is a
// boolean all the same.
bool comparesWithoutRange(const expression_t &e) {
  if (!inKinds(e.getKind(), VEXA::LT, VEXA::GT)) {
    return false;
  }
  return !e[0].getType().isIntegral() || !e[1].getType().isIntegral();
}

// The nodes whose range follows from the range of their first operand (and their other
// operands): getRange goes down chains of them in a loop.
bool rangeFollowsOperand(const expression_t &e) {
  const kind_t kind = e.getKind();
  if (hasBinaryRule(kind)) {
    return e.getSize() == 2 && !comparesWithoutRange(e);
  }
  switch (kind) {
  case VEXA::NOT:
  case VEXA::UNARY_MINUS:
  case VEXA::POST_INCREMENT:
  case VEXA::POST_DECREMENT:
    return e.getSize() >= 1;
  default:
    return false;
  }
}

} // namespace

range_t ExpressionAnalyser::getRange(const expression_t &e) {
  if (!rangeFollowsOperand(e)) {
    return getNodeRange(e);
  }
  // Down the chain of first operands in a loop, so that a chain of a hundred thousand operators
  // costs no machine stack, then each node's range from the innermost up.
  VEXA::WalkStack<const expression_t *> chain;
  const expression_t *inner = &e;
  while (rangeFollowsOperand(*inner)) {
    chain.push(inner);
    inner = &inner->operand(0);
  }
  range_t r = getNodeRange(*inner);
  while (!chain.empty()) {
    r = rangeAfterOperand(*chain.pop(), r);
  }
  return r;
}

range_t ExpressionAnalyser::rangeAfterOperand(const expression_t &e, const range_t &first) {
  const kind_t kind = e.getKind();
  switch (kind) {
  case VEXA::NOT: {
    if (first.isEmpty()) {
      return kEmpty;
    }
    const range_t t = truthRange(first);
    return t.lower == t.upper ? range_t(1 - t.lower) : range_t(0, 1);
  }
  case VEXA::UNARY_MINUS:
    return first.isEmpty() ? kEmpty : exact(-std::int64_t{first.upper}, -std::int64_t{first.lower});
  case VEXA::POST_INCREMENT:
  case VEXA::POST_DECREMENT:
    return first;
  default:
    return rangeOfOperator(kind, first, getRange(e[1]));
  }
}

range_t ExpressionAnalyser::getNodeRange(const expression_t &e) {
  const kind_t kind = e.getKind();
  switch (kind) {
  case VEXA::SUM:
    return getSumRange(e);
  case VEXA::ASSIGN:
    return getAssignmentRange(e, getRange(e[1]));
  case VEXA::ASSPLUS:
  case VEXA::ASSMINUS:
  case VEXA::ASSMULT:
  case VEXA::ASSDIV:
  case VEXA::ASSMOD:
  case VEXA::ASSAND:
  case VEXA::ASSOR:
  case VEXA::ASSXOR:
  case VEXA::ASSLSHIFT:
  case VEXA::ASSRSHIFT:
    return getAssignmentRange(e, rangeOfBinary(e[0], operatorOf(kind), e[1]));
  case VEXA::IDENTIFIER:
  case VEXA::DOT:
  case VEXA::ARRAY:
    return getDeclaredRange(e);
  case VEXA::CONSTANT:
    if (e.getType().is(VEXA::DOUBLE)) {
      break; // a double has no integer range
    }
    return range_t(e.getValue());
  case VEXA::PRE_INCREMENT:
  case VEXA::PRE_DECREMENT: {
    // The new value is stored back, so it lies in the declared range.
    const range_t r = getDeclaredRange(e[0]);
    if (r.isEmpty()) {
      return kEmpty;
    }
    return kind == VEXA::PRE_INCREMENT
               ? (r.lower == INT32_MAX ? kEmpty : range_t(r.lower + 1, r.upper))
               : (r.upper == INT32_MIN ? kEmpty : range_t(r.lower, r.upper - 1));
  }
  case VEXA::INLINE_IF: {
    const range_t t = truthRange(getRange(e[0]));
    if (t.lower == 1) {
      return getRange(e[1]);
    }
    if (t.upper == 0) {
      return getRange(e[2]);
    }
    return getRange(e[1]).join(getRange(e[2]));
  }
  case VEXA::COMMA:
    return getRange(e[1]);
  case VEXA::FUNCALL:
    return getRange(e.getType());
  case VEXA::XOR: {
    const range_t l = truthRange(getRange(e[0]));
    const range_t r = truthRange(getRange(e[1]));
    if (l.lower == l.upper && r.lower == r.upper) {
      return range_t(l.lower != r.lower ? 1 : 0);
    }
    return range_t(0, 1);
  }
  default:
    break;
  }
  // Any other boolean (a quantifier, a comparison of doubles or records) is 0 or 1; any other
  // integer may be anything. Every integral expression has a range, so that it may index an
  // array or bound a clock wherever the language allows it.
  const type_t type = e.getType();
  if (type.is(VEXA::BOOL) || comparesWithoutRange(e)) {
    return range_t(0, 1);
  }
  if (type.isIntegral()) {
    return everyValue();
  }
  throw UndefinedRangeException("getRange: " + e.toString());
}

range_t ExpressionAnalyser::getSumRange(const expression_t &e) {
  const VEXA::symbol_t bound = e[0].getSymbol();
  const range_t values = getRange(bound.getType());
  if (values.isEmpty()) {
    return range_t(0); // a sum over no values is 0
  }
  std::int64_t lower = 0, upper = 0;
  for (std::int64_t v = values.lower; v <= values.upper; ++v) {
    const range_t term =
        getRange(Compiler::substituteConstant(e[1], bound, static_cast<std::int32_t>(v)));
    if (term.isEmpty()) {
      return kEmpty;
    }
    lower += term.lower;
    upper += term.upper;
    if (lower < kMin || upper > kMax) {
      return everyValue();
    }
  }
  return exact(lower, upper);
}

range_t ExpressionAnalyser::getAssignmentRange(const expression_t &e, const range_t &value) {
  const expression_t &target = e[0];
  if (target.getType().is(VEXA::BOOL)) {
    // A boolean stores the truth of the value.
    return value.isEmpty() ? kEmpty : truthRange(value);
  }
  return getDeclaredRange(target).intersect(value);
}

range_t ExpressionAnalyser::rangeOfBinary(const expression_t &x, kind_t op, const expression_t &y) {
  const range_t l = getRange(x);
  const range_t r = getRange(y);
  if (!hasBinaryRule(op)) {
    throw UndefinedRangeException("rangeOfBinary: " + x.toString() + " " + y.toString());
  }
  return rangeOfOperator(op, l, r);
}

range_t ExpressionAnalyser::rangeOfOperator(kind_t op, const range_t &l, const range_t &r) {
  if (!hasBinaryRule(op)) {
    throw UndefinedRangeException("rangeOfBinary: no rule for operator " + std::to_string(op));
  }
  if (l.isEmpty() || r.isEmpty()) {
    return kEmpty;
  }
  const std::int64_t a = l.lower, b = l.upper, c = r.lower, d = r.upper;
  switch (op) {
  case VEXA::PLUS:
    return exact(a + c, b + d);
  case VEXA::MINUS:
    return exact(a - d, b - c);
  case VEXA::MULT:
    return hullOf({a * c, a * d, b * c, b * d});
  case VEXA::DIV:
    return divisionRange(l, r);
  case VEXA::MOD:
    return remainderRange(l, r);
  case VEXA::BIT_AND:
  case VEXA::BIT_OR:
  case VEXA::BIT_XOR:
    return bitwiseRange(op, l, r);
  case VEXA::BIT_LSHIFT:
  case VEXA::BIT_RSHIFT:
    return shiftRange(op, l, r);
  case VEXA::AND:
    return range_t(!l.contains(0) && !r.contains(0) ? 1 : 0, isZero(l) || isZero(r) ? 0 : 1);
  case VEXA::OR:
    return range_t(!l.contains(0) || !r.contains(0) ? 1 : 0, isZero(l) && isZero(r) ? 0 : 1);
  case VEXA::MIN:
    return range_t(std::min(l.lower, r.lower), std::min(l.upper, r.upper));
  case VEXA::MAX:
    return range_t(std::max(l.lower, r.lower), std::max(l.upper, r.upper));
  case VEXA::LT:
    return range_t(b < c, a < d);
  case VEXA::LE:
    return range_t(b <= c, a <= d);
  case VEXA::GE:
    return range_t(a >= d, b >= c);
  case VEXA::GT:
    return range_t(a > d, b > c);
  case VEXA::EQ: {
    const range_t hull = l.join(r);
    return range_t(hull.lower == hull.upper, !l.intersect(r).isEmpty());
  }
  default: { // NEQ
    const range_t hull = l.join(r);
    return range_t(l.intersect(r).isEmpty(), hull.lower != hull.upper);
  }
  }
}

range_t ExpressionAnalyser::getDeclaredRange(const expression_t &e) {
  Symbol *s = getSymbolEntry(e);
  if (s == nullptr) {
    return getRange(e.getType());
  }
  // A parameter passed by value without const is a variable of its own once bound: the edges may
  // assign it anything of its type, so the argument says only where it starts.
  if (s->isParameter && (s->isReference || s->type.is(VEXA::CONSTANT))) {
    const expression_t &argument = s->value;
    if (s->isReference && !argument.empty()) {
      if (Symbol *t = getSymbolEntry(argument)) {
        return getRange(t->type);
      }
    }
    return argument.empty() ? getRange(s->type) : getRange(argument);
  }
  // A reference parameter of a function is bound per call: only its type says what it holds.
  if (s->type.is(VEXA::CONSTANT) && !s->isReference) {
    return getConstantRange(e, *s);
  }
  return getRange(s->type);
}

range_t ExpressionAnalyser::getConstantRange(const expression_t &e, Symbol &entry) {
  PossibleIndexSet indices;
  collectPossibleIndex(e, indices);
  range_t values;
  for (const PossibleIndex &index : indices) {
    Variable *v = compiler_->getVariable(static_cast<std::int32_t>(index.number));
    if (v == nullptr || !v->isConstant()) {
      // A constant kept in a frame variable (a function's constant local or parameter): its
      // declared type bounds it.
      return getRange(entry.type);
    }
    values = values.join(range_t(v->evaluate(nullptr)));
  }
  return values;
}

// --- Storage. ------------------------------------------------------------------------------------

Symbol *ExpressionAnalyser::getSymbolEntry(const expression_t &e) {
  switch (e.getKind()) {
  case VEXA::ARRAY: {
    Symbol *s = getSymbolEntry(e[0]);
    while (s != nullptr && s->isReference) {
      s = s->getFirstChild();
    }
    return s != nullptr ? s->getFirstChild() : nullptr;
  }
  case VEXA::DOT: {
    if (e[0].getKind() == VEXA::FUNCALL) {
      return nullptr;
    }
    Symbol *s = getSymbolEntry(e[0]);
    if (s == nullptr) {
      throw VEXA::TypeException(boost::format("$Invalid_type %1%") % e.toString());
    }
    while (s != nullptr && s->isReference) {
      s = s->getFirstChild();
    }
    return s != nullptr ? s->findChild(e.getIndex()) : nullptr;
  }
  case VEXA::INLINE_IF:
    // Storage chosen by a condition: both branches have one type, so the true branch's entry
    // tells what either holds.
    return getSymbolEntry(e[1]);
  case VEXA::COMMA:
    return getSymbolEntry(e[1]);
  default:
    if (isAssignment(e.getKind()) && e.getKind() != VEXA::POST_INCREMENT &&
        e.getKind() != VEXA::POST_DECREMENT) {
      return getSymbolEntry(e[0]); // the storage assigned
    }
    return scope_ != nullptr ? scope_->lookup(e.getSymbol()) : nullptr;
  }
}

void ExpressionAnalyser::addReference(const Symbol &reference, PossibleIndexSet &indices) {
  // A function's reference parameter is bound anew by each call; the caller's read set covers
  // what the argument denotes. A free process parameter denotes nothing yet.
  if (!reference.isParameter || reference.value.empty()) {
    return;
  }
  collectPossibleIndex(reference.value, indices);
}

void ExpressionAnalyser::collectPossibleIndex(const expression_t &e, PossibleIndexSet &indices) {
  if (e.empty()) {
    return;
  }
  const kind_t kind = e.getKind();
  if (inKinds(kind, VEXA::ASSIGN, VEXA::ASSRSHIFT) || kind == VEXA::PRE_INCREMENT ||
      kind == VEXA::PRE_DECREMENT) {
    collectPossibleIndex(e[0], indices);
    return;
  }
  switch (kind) {
  case VEXA::IDENTIFIER: {
    Symbol *s = scope_ != nullptr ? scope_->lookup(e.getSymbol()) : nullptr;
    if (s == nullptr) {
      return;
    }
    if (s->isReference) {
      addReference(*s, indices);
    } else {
      indices.insert({s, static_cast<std::uint32_t>(s->getOffset())});
    }
    return;
  }
  case VEXA::ARRAY: {
    const range_t r = getRange(e[1]);
    PossibleIndexSet arrays;
    collectPossibleIndex(e[0], arrays);
    for (const PossibleIndex &array : arrays) {
      Symbol *element = array.entry->getFirstChild();
      if (element == nullptr) {
        continue;
      }
      const std::int64_t lower = array.entry->lower;
      const std::int64_t first = std::max<std::int64_t>(lower, r.lower);
      const std::int64_t last = std::min<std::int64_t>(array.entry->upper, r.upper);
      for (std::int64_t k = first; k <= last; ++k) {
        const std::int64_t number = array.number + (k - lower) * element->size;
        indices.insert({element, static_cast<std::uint32_t>(number)});
      }
    }
    return;
  }
  case VEXA::DOT: {
    PossibleIndexSet records;
    collectPossibleIndex(e[0], records);
    for (const PossibleIndex &record : records) {
      Symbol *field = record.entry->findChild(e.getIndex());
      if (field == nullptr) {
        return;
      }
      if (field->isReference) {
        addReference(*field, indices);
      } else {
        indices.insert({field, record.number + static_cast<std::uint32_t>(field->offset)});
      }
    }
    return;
  }
  case VEXA::INLINE_IF:
    collectPossibleIndex(e[1], indices);
    collectPossibleIndex(e[2], indices);
    return;
  case VEXA::COMMA:
    collectPossibleIndex(e[1], indices);
    return;
  default:
    return; // no storage: a value, a call, a logical operator such as xor
  }
}

PossibleIndex ExpressionAnalyser::getUniqueIndex(const expression_t &e) {
  PossibleIndexSet indices;
  collectPossibleIndex(e, indices);
  return indices.size() == 1 ? *indices.begin() : PossibleIndex{};
}

void ExpressionAnalyser::addAllVariables(const PossibleIndexSet &indices, VariableSet &variables) {
  for (const PossibleIndex &index : indices) {
    for (std::int32_t i = 0; i < index.entry->size; ++i) {
      variables.insert(static_cast<std::int32_t>(index.number + static_cast<std::uint32_t>(i)));
    }
  }
}

// --- Read and write sets. ------------------------------------------------------------------------

void ExpressionAnalyser::addCells(const expression_t &e, VariableSet &reads) {
  PossibleIndexSet indices;
  collectPossibleIndex(e, indices);
  addAllVariables(indices, reads);
}

void ExpressionAnalyser::collectReads(const expression_t &e, VariableSet &reads) {
  if (walked_ != nullptr) {
    readsOf(e, reads);
    return;
  }
  // The outermost call owns the record of walked function bodies.
  std::unordered_set<const Symbol *> walked;
  struct Release {
    std::unordered_set<const Symbol *> *&slot;
    ~Release() { slot = nullptr; }
  } release{walked_};
  walked_ = &walked;
  readsOf(e, reads);
}

void ExpressionAnalyser::readsOf(const expression_t &root, VariableSet &reads) {
  // The steps of the rule on a stack of their own, in the order a recursive walk takes them, so
  // that a chain of a hundred thousand operators costs no machine stack: the reads of an
  // expression, the cells it denotes, the reads of a called function's body. The steps point
  // into the tree, which the walk does not change.
  enum class Step { Reads, Cells, Body };
  using Item = std::pair<Step, const expression_t *>;
  VEXA::WalkStack<Item> steps;
  // Steps that run next, in the order given. Names and constants read nothing by themselves.
  auto next = [&](std::initializer_list<Item> more) {
    for (auto it = std::rbegin(more); it != std::rend(more); ++it) {
      const expression_t &x = *it->second;
      if (it->first != Step::Reads ||
          !(x.empty() || x.getKind() == VEXA::IDENTIFIER || x.getKind() == VEXA::CONSTANT)) {
        steps.push(*it);
      }
    }
  };
  steps.push({Step::Reads, &root});
  while (!steps.empty()) {
    const auto [step, at] = steps.pop();
    const expression_t &e = *at;
    if (step == Step::Cells) {
      addCells(e, reads);
      continue;
    }
    if (step == Step::Body) {
      collectBodyReads(e, reads);
      continue;
    }
    if (e.empty()) {
      continue;
    }
    const kind_t kind = e.getKind();
    const std::uint32_t n = e.getSize();
    if (inKinds(kind, VEXA::PLUS, VEXA::MAX) || inKinds(kind, VEXA::FRACTION, VEXA::GT)) {
      next({{Step::Reads, &e.operand(0)},
            {Step::Reads, &e.operand(1)},
            {Step::Cells, &e.operand(0)},
            {Step::Cells, &e.operand(1)}});
      continue;
    }
    if (inKinds(kind, VEXA::ASSIGN, VEXA::ASSRSHIFT)) {
      if (kind != VEXA::ASSIGN) {
        steps.push({Step::Cells, &e.operand(0)}); // x += y reads x before it writes it
      }
      next({{Step::Reads, &e.operand(0)},
            {Step::Reads, &e.operand(1)},
            {Step::Cells, &e.operand(1)}});
      continue;
    }
    // The operands from `from` on, each read and its cells too.
    auto readsAndCellsFrom = [&](std::uint32_t from) {
      for (std::uint32_t i = n; i > from; --i) {
        next({{Step::Reads, &e.operand(i - 1)}, {Step::Cells, &e.operand(i - 1)}});
      }
    };
    if (inKinds(kind, VEXA::COS, VEXA::FLOOR)) {
      readsAndCellsFrom(0); // the built-in functions read their arguments
      continue;
    }
    if (inKinds(kind, VEXA::POST_INCREMENT, VEXA::PRE_DECREMENT)) {
      next({{Step::Reads, &e.operand(0)}, {Step::Cells, &e.operand(0)}});
      continue;
    }
    if (inKinds(kind, VEXA::SPAWN, VEXA::SUM_DYNAMIC)) {
      continue;
    }
    switch (kind) {
    case VEXA::RATE:
    case VEXA::NOT:
    case VEXA::UNARY_MINUS:
      next({{Step::Reads, &e.operand(0)}, {Step::Cells, &e.operand(0)}});
      break;
    case VEXA::FORALL:
    case VEXA::EXISTS:
    case VEXA::SUM:
      // The body's value is read too, also when it is a plain element.
      next({{Step::Reads, &e.operand(1)}, {Step::Cells, &e.operand(1)}});
      break;
    case VEXA::ARRAY:
      next({{Step::Reads, &e.operand(0)},
            {Step::Reads, &e.operand(1)},
            {Step::Cells, &e.operand(1)}});
      break;
    case VEXA::LIST:
      readsAndCellsFrom(0);
      break;
    case VEXA::DOT:
    case VEXA::SYNC:
      next({{Step::Reads, &e.operand(0)}});
      break;
    case VEXA::INLINE_IF:
      next({{Step::Reads, &e.operand(0)},
            {Step::Cells, &e.operand(0)},
            {Step::Reads, &e.operand(1)},
            {Step::Reads, &e.operand(2)}});
      break;
    case VEXA::COMMA:
      next({{Step::Reads, &e.operand(0)}, {Step::Reads, &e.operand(1)}});
      break;
    case VEXA::FUNCALL:
      if (e.operand(0).getKind() != VEXA::DOT) {
        steps.push({Step::Body, &e.operand(0)});
      }
      readsAndCellsFrom(1);
      break;
    case VEXA::IDENTIFIER:
    case VEXA::CONSTANT:
    case VEXA::LOCATION_DOT:
      break;
    default:
      std::cerr << e.toString() << std::endl;
      throw Bug(boost::format("Expression not supported (%1%)") % static_cast<std::int32_t>(kind));
    }
  }
}

void ExpressionAnalyser::collectBodyReads(const expression_t &callee, VariableSet &reads) {
  Symbol *function = getSymbolEntry(callee);
  if (function == nullptr || function->record == nullptr || !function->type.is(VEXA::FUNCTION)) {
    return;
  }
  const auto *definition = static_cast<const VEXA::function_t *>(function->record);
  if (!definition->body || !walked_->insert(function).second) {
    return; // walked before in this walk, or being walked: its reads are in `reads` already
  }
  ExpressionAnalyser body(compiler_);
  body.scope_ = function;
  body.walked_ = walked_;
  FunctionAnalyserRead visitor(&body, reads);
  definition->body->accept(&visitor);
}

void ExpressionAnalyser::collectWrites(const expression_t &root, VariableSet &writes) {
  // The steps of the rule on a stack of their own, in the order a recursive walk takes them, so
  // that a chain of a hundred thousand operators costs no machine stack: the writes of an
  // expression, the storage an assignment surely writes, what both branches of a conditional
  // write (each branch walked on its own). The steps point into the tree, which the walk does
  // not change.
  enum class Step { Writes, Target, Branches };
  using Item = std::pair<Step, const expression_t *>;
  VEXA::WalkStack<Item> steps;
  auto next = [&](std::initializer_list<Item> more) {
    for (auto it = std::rbegin(more); it != std::rend(more); ++it) {
      steps.push(*it);
    }
  };
  steps.push({Step::Writes, &root});
  while (!steps.empty()) {
    const auto [step, at] = steps.pop();
    const expression_t &e = *at;
    if (step == Step::Target) {
      const PossibleIndex unique = getUniqueIndex(e);
      if (unique.entry != nullptr) {
        for (std::int32_t i = 0; i < unique.entry->size; ++i) {
          writes.insert(static_cast<std::int32_t>(unique.number + static_cast<std::uint32_t>(i)));
        }
      }
      continue;
    }
    if (step == Step::Branches) {
      // Only what both branches write is written for certain.
      VariableSet whenTrue, whenFalse;
      collectWrites(e.operand(1), whenTrue);
      collectWrites(e.operand(2), whenFalse);
      std::set_intersection(whenTrue.begin(), whenTrue.end(), whenFalse.begin(), whenFalse.end(),
                            std::inserter(writes, writes.end()));
      continue;
    }
    if (e.empty()) {
      continue;
    }
    const kind_t kind = e.getKind();
    if (inKinds(kind, VEXA::PLUS, VEXA::BIT_RSHIFT) || inKinds(kind, VEXA::MIN, VEXA::MAX) ||
        inKinds(kind, VEXA::FRACTION, VEXA::GT)) {
      next({{Step::Writes, &e.operand(0)}, {Step::Writes, &e.operand(1)}});
      continue;
    }
    if (inKinds(kind, VEXA::ASSIGN, VEXA::ASSRSHIFT)) {
      next({{Step::Writes, &e.operand(0)},
            {Step::Writes, &e.operand(1)},
            {Step::Target, &e.operand(0)}});
      continue;
    }
    if (inKinds(kind, VEXA::POST_INCREMENT, VEXA::PRE_DECREMENT)) {
      next({{Step::Writes, &e.operand(0)}, {Step::Target, &e.operand(0)}});
      continue;
    }
    if (inKinds(kind, VEXA::COS, VEXA::FLOOR) || inKinds(kind, VEXA::SPAWN, VEXA::SUM_DYNAMIC)) {
      continue;
    }
    switch (kind) {
    case VEXA::ARRAY:
    case VEXA::COMMA:
      next({{Step::Writes, &e.operand(0)}, {Step::Writes, &e.operand(1)}});
      break;
    // The right operand of a logical operator may not run.
    case VEXA::AND:
    case VEXA::OR:
    case VEXA::XOR:
    case VEXA::RATE:
    case VEXA::NOT:
    case VEXA::UNARY_MINUS:
    case VEXA::DOT:
    case VEXA::SYNC:
      steps.push({Step::Writes, &e.operand(0)});
      break;
    case VEXA::FORALL:
    case VEXA::EXISTS:
    case VEXA::SUM:
      steps.push({Step::Writes, &e.operand(1)});
      break;
    case VEXA::INLINE_IF:
      next({{Step::Writes, &e.operand(0)}, {Step::Branches, &e}});
      break;
    case VEXA::IDENTIFIER:
    case VEXA::CONSTANT:
    case VEXA::FUNCALL:
    case VEXA::LOCATION_DOT:
      break;
    default:
      throw Bug(boost::format("Expression not supported (%1%)") % static_cast<std::int32_t>(kind));
    }
  }
}

void ExpressionAnalyser::collectMayWrites(const expression_t &e, VariableSet &writes) {
  if (walkedForWrites_ != nullptr) {
    mayWritesOf(e, writes);
    return;
  }
  std::unordered_set<const Symbol *> walked;
  struct Release {
    std::unordered_set<const Symbol *> *&slot;
    ~Release() { slot = nullptr; }
  } release{walkedForWrites_};
  walkedForWrites_ = &walked;
  mayWritesOf(e, writes);
}

void ExpressionAnalyser::mayWritesOf(const expression_t &root, VariableSet &writes) {
  // Operands before their expression, with a stack of its own: an update may list a hundred
  // thousand assignments.
  VEXA::walkExpression(
      root, [](const expression_t &e) { return !e.empty(); },
      [&](const expression_t &e) {
        const kind_t kind = e.getKind();
        if (isAssignment(kind)) {
          addCells(e[0], writes);
          return;
        }
        if (kind != VEXA::FUNCALL) {
          return;
        }
        Symbol *function = getSymbolEntry(e[0]);
        if (function == nullptr || !function->type.is(VEXA::FUNCTION)) {
          return;
        }
        // Whatever a reference parameter is bound to may be written through it; a constant
        // reference is counted too, which only costs precision.
        Symbol *result = function->getFirstChild();
        Symbol *parameter = result != nullptr ? result->getNext() : nullptr;
        for (std::uint32_t i = 1; i < e.getSize() && parameter != nullptr;
             ++i, parameter = parameter->getNext()) {
          if (parameter->isReference) {
            addCells(e[i], writes);
          }
        }
        if (e[0].getKind() != VEXA::DOT) {
          collectBodyMayWrites(e[0], writes);
        }
      });
}

namespace {

/// Hands every expression of a function body to an analyser that adds what it may write.
class FunctionAnalyserMayWrite : public VEXA::ExpressionVisitor {
public:
  FunctionAnalyserMayWrite(ExpressionAnalyser *analyser, VariableSet &writes)
      : analyser_(analyser), writes_(writes) {}
  void visitExpression(VEXA::expression_t e) override { analyser_->collectMayWrites(e, writes_); }

private:
  ExpressionAnalyser *analyser_;
  VariableSet &writes_;
};

} // namespace

void ExpressionAnalyser::collectBodyMayWrites(const expression_t &callee, VariableSet &writes) {
  Symbol *function = getSymbolEntry(callee);
  if (function == nullptr || function->record == nullptr || !function->type.is(VEXA::FUNCTION)) {
    return;
  }
  const auto *definition = static_cast<const VEXA::function_t *>(function->record);
  if (!definition->body || !walkedForWrites_->insert(function).second) {
    return;
  }
  // Inside the body, a write through a reference parameter denotes nothing (the call's
  // arguments stand for it); globals and the template's variables are found from its scope.
  ExpressionAnalyser body(compiler_);
  body.scope_ = function;
  body.walkedForWrites_ = walkedForWrites_;
  FunctionAnalyserMayWrite visitor(&body, writes);
  definition->body->accept(&visitor);
}

void FunctionAnalyserRead::visitExpression(VEXA::expression_t e) {
  if (e.empty()) {
    return;
  }
  analyser_->collectReads(e, reads_);
  // A value that a statement uses (returned, tested, stored into a local) is read; an
  // assignment's own value is what it wrote.
  if (!isAssignment(e.getKind())) {
    PossibleIndexSet indices;
    analyser_->collectPossibleIndex(e, indices);
    ExpressionAnalyser::addAllVariables(indices, reads_);
  }
}
