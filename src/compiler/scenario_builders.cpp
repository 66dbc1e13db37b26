// The small expression builders of the scenario translation: instantiation of chart labels,
// the tests and assignments over the id variables and flags, the joining of guards and updates,
// the labels of a chart message, the negation of conditions, and the global declarations that
// the translation adds (flags and observer channels).
#include <set>
#include <stdexcept>

#include "compiler/compiler.h"
#include "compiler/scenario_translator.h"
#include "vexa/expression_walk.h"
#include "vexa/kind.h"
#include "vexa/system.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::symbol_t;
using VEXA::type_t;

namespace {

const char *const kUnresolved = "Unresolved symbol";

std::string lineName(const VEXA::instance_line_t *line) {
  return line == nullptr || line->uid.empty() ? std::string() : line->uid.getName();
}

/// The comparison that negates `kind`; false when `kind` is no comparison.
bool negatedComparison(VEXA::kind_t kind, VEXA::kind_t &out) {
  switch (kind) {
  case VEXA::LT:
    out = VEXA::GE;
    return true;
  case VEXA::LE:
    out = VEXA::GT;
    return true;
  case VEXA::EQ:
    out = VEXA::NEQ;
    return true;
  case VEXA::NEQ:
    out = VEXA::EQ;
    return true;
  case VEXA::GE:
    out = VEXA::LT;
    return true;
  case VEXA::GT:
    out = VEXA::LE;
    return true;
  default:
    return false;
  }
}

/// The refusal of a clock condition that has no negation a guard can test.
std::string cannotNegate(const expression_t &c) {
  return "Cannot negate the condition " + c.toString();
}

/// The variables that the quantifiers of `e` bind.
void collectBound(const expression_t &e, std::set<symbol_t> &bound) {
  VEXA::forEachNode(e, [&](const expression_t &x) {
    switch (x.getKind()) {
    case VEXA::FORALL:
    case VEXA::EXISTS:
    case VEXA::SUM:
    case VEXA::FORALL_DYNAMIC:
    case VEXA::EXISTS_DYNAMIC:
    case VEXA::SUM_DYNAMIC:
    case VEXA::FOREACH_DYNAMIC:
      if (x.getSize() > 0 && !x[0].empty() && x[0].getKind() == VEXA::IDENTIFIER) {
        bound.insert(x[0].getSymbol());
      }
      break;
    default:
      break;
    }
    return true;
  });
}

/// Calls `replace` with every leaf (node without operands) of the copy `e`, as an assignable
/// slot, in order; with a stack of its own, as labels may be chains of a hundred thousand parts.
template <typename Replace> void forEachLeafSlot(expression_t &e, const Replace &replace) {
  VEXA::WalkStack<expression_t *> slots;
  slots.push(&e);
  while (!slots.empty()) {
    expression_t &slot = *slots.pop();
    if (slot.empty()) {
      continue;
    }
    if (slot.getSize() == 0) {
      replace(slot);
      continue;
    }
    for (std::uint32_t i = slot.getSize(); i > 0; --i) {
      slots.push(&slot[i - 1]);
    }
  }
}

/// Rebinds the identifiers of the copy `e` in place, all but the bound ones.
void rebindLeaves(expression_t &e, const std::set<symbol_t> &bound, const VEXA::frame_t &frame) {
  forEachLeafSlot(e, [&](expression_t &leaf) {
    if (leaf.getKind() == VEXA::IDENTIFIER && bound.count(leaf.getSymbol()) == 0) {
      leaf = leaf.deepCloneRebinding(frame, VEXA::frame_t());
    }
  });
}

} // namespace

expression_t Translator::rebind(const expression_t &e, const VEXA::frame_t &frame) {
  expression_t copy = e.deepClone();
  std::set<symbol_t> bound;
  collectBound(copy, bound);
  rebindLeaves(copy, bound, frame);
  return copy;
}

symbol_t Translator::require(const std::string &name) const {
  symbol_t symbol;
  if (!resolve(name, symbol)) {
    throw std::runtime_error(kUnresolved);
  }
  return symbol;
}

// ---- instantiation ----

expression_t Translator::instantiate(const expression_t &e, const VEXA::instance_t &inst) {
  expression_t copy = e.deepClone();
  substituteParameters(copy, inst);
  return copy;
}

void Translator::substituteParameters(expression_t &e, const VEXA::instance_t &inst) {
  forEachLeafSlot(e, [&](expression_t &leaf) {
    const symbol_t symbol = leaf.getSymbol();
    if (symbol.empty()) {
      return;
    }
    // Matched by name: a local name equal to a parameter's is replaced as well.
    for (const auto &[parameter, argument] : inst.mapping) {
      if (parameter.getName() == symbol.getName()) {
        // A parameter without argument (still unbound) has no value to put in.
        if (!argument.empty()) {
          leaf = makeConstant(compiler->evaluateConstant(argument));
        }
        return;
      }
    }
  });
}

// ---- guards and updates ----

expression_t Translator::makeIdTest(const std::string &name, std::int32_t value) {
  const symbol_t symbol = require(name);
  return expression_t::createBinary(VEXA::EQ, expression_t::createIdentifier(symbol, position_t()),
                                    makeConstant(value), position_t(), type_t());
}

expression_t Translator::conjoin(const expression_t &a, const expression_t &b) {
  if (a.empty() || (a.getKind() == VEXA::CONSTANT && a.getValue() == 1)) {
    return b;
  }
  return expression_t::createBinary(VEXA::AND, a, b, position_t(), type_t());
}

expression_t Translator::andIdTest(const expression_t &a, const std::string &name,
                                   std::int32_t value) {
  return conjoin(a, makeIdTest(name, value));
}

expression_t Translator::appendUpdate(const expression_t &a, const expression_t &b) {
  if (a.empty() || a.getKind() == VEXA::CONSTANT) {
    return b;
  }
  return expression_t::createBinary(VEXA::COMMA, a, b, range(), b.getType());
}

expression_t Translator::makeIdAssignment(const std::string &name, std::int32_t value) {
  const expression_t id = expression_t::createIdentifier(require(name), position_t());
  expression_t constant = makeConstant(value);
  constant.setType(type_t::createPrimitive(VEXA::INT));
  return expression_t::createBinary(VEXA::ASSIGN, id, constant, range(), id.getType());
}

expression_t Translator::appendIdAssignment(const expression_t &a, const std::string &name,
                                            std::int32_t value) {
  const expression_t assignment = makeIdAssignment(name, value);
  return appendUpdate(a, assignment);
}

expression_t Translator::makeIdReset() {
  expression_t reset = appendIdAssignment(makeConstant(1), srcName, 0);
  return appendIdAssignment(reset, dstName, 0);
}

expression_t Translator::makeMessageGuard(const VEXA::message_t &m) {
  expression_t guard = andIdTest(makeConstant(1), srcName, processIds[lineName(m.src)]);
  return andIdTest(guard, dstName, processIds[lineName(m.dst)]);
}

void Translator::addMessageLabels(const VEXA::message_t &m, bool withGuard, bool withReset) {
  // A failed procEdgeBegin leaves no edge to label; the builder has reported why.
  if (m.nr == -1 || currentEdge == nullptr) {
    return;
  }
  if (withGuard) {
    currentEdge->guard = makeMessageGuard(m);
    if (withReset) {
      currentEdge->assign = makeIdReset();
    }
  }
  currentEdge->sync = m.label;
}

// ---- negation of conditions ----

std::vector<expression_t> Translator::negationTerms(const expression_t &c) {
  return normalTerms(c, true);
}

std::vector<expression_t> Translator::normalTerms(const expression_t &c, bool negated) {
  if (c.empty()) {
    throw std::runtime_error("Cannot negate an empty condition");
  }
  // The terms of a node whose truth is that of one of its operands (a disjunction, or a negated
  // conjunction: !(a && b) is !a || !b) are those of both operands side by side; the terms of a
  // node that needs both (a conjunction, or a negated disjunction: !(a || b) is !a && !b) are
  // the products of its operands' terms, as each side may itself be a disjunction. Conjunctions
  // and disjunctions are followed down their first operands in a loop (a condition may join a
  // hundred thousand parts); second operands are taken in the order of the nested form: a
  // product's before its first operand, a side-by-side node's after it.
  auto joins = [](const expression_t &x) {
    return !x.empty() && (x.getKind() == VEXA::AND || x.getKind() == VEXA::OR);
  };
  auto sideBySide = [negated](const expression_t &x) {
    return (x.getKind() == VEXA::OR) != negated;
  };
  std::vector<expression_t> chain; // outermost first
  std::vector<std::vector<expression_t>> seconds;
  expression_t inner = c;
  while (joins(inner)) {
    chain.push_back(inner);
    seconds.emplace_back();
    if (!sideBySide(inner)) {
      seconds.back() = normalTerms(inner[1], negated);
    }
    inner = inner[0];
  }
  std::vector<expression_t> terms = atomTerms(inner, negated);
  for (std::size_t i = chain.size(); i > 0; --i) {
    const expression_t &node = chain[i - 1];
    if (sideBySide(node)) {
      const std::vector<expression_t> right = normalTerms(node[1], negated);
      terms.insert(terms.end(), right.begin(), right.end());
      continue;
    }
    terms = product(terms, seconds[i - 1], node.getType());
  }
  return terms;
}

std::vector<expression_t> Translator::product(const std::vector<expression_t> &left,
                                              const std::vector<expression_t> &right,
                                              const type_t &type) {
  std::vector<expression_t> terms;
  terms.reserve(left.size() * right.size());
  for (const expression_t &y : left) {
    for (const expression_t &x : right) {
      terms.push_back(expression_t::createBinary(VEXA::AND, y, x, range(), type));
    }
  }
  return terms;
}

std::vector<expression_t> Translator::atomTerms(const expression_t &c, bool negated) {
  if (c.empty()) {
    throw std::runtime_error("Cannot negate an empty condition");
  }
  const VEXA::kind_t kind = c.getKind();
  // Integer conditions keep their writing: an observer's guard tests them as they are.
  const bool overClocks = !c.getType().isIntegral();
  VEXA::kind_t wanted = kind;
  if (negatedComparison(kind, wanted)) {
    wanted = negated ? wanted : kind;
    // A clock differs from a bound when it lies below or above it: two convex guards, where
    // `x != 1` would be none.
    if (overClocks && wanted == VEXA::NEQ) {
      return {expression_t::createBinary(VEXA::LT, c[0], c[1], position_t(), c.getType()),
              expression_t::createBinary(VEXA::GT, c[0], c[1], position_t(), c.getType())};
    }
    if (!negated) {
      return {c};
    }
    return {expression_t::createBinary(wanted, c[0], c[1], position_t(), c.getType())};
  }
  if (!overClocks) {
    if (!negated) {
      return {c};
    }
    return {expression_t::createUnary(VEXA::NOT, c, position_t(), c.getType())};
  }
  // Over clocks a negation is pushed inward, down to comparisons that a guard can test.
  if (kind == VEXA::NOT) {
    return normalTerms(c[0], !negated);
  }
  if (kind == VEXA::FORALL || kind == VEXA::EXISTS) {
    // A quantifier holds for one value of its range (exists, or a negated forall) or for every
    // value (forall, or a negated exists): unrolled over the range as a disjunction or a
    // conjunction of copies of its body. A plain forall is a guard as it stands.
    const bool anyValue = (kind == VEXA::EXISTS) != negated;
    if (!negated && !anyValue) {
      return {c};
    }
    const symbol_t bound = c[0].getSymbol();
    const type_t boundType = bound.getType();
    if (!boundType.is(VEXA::RANGE)) {
      if (!negated) {
        return {c};
      }
      throw std::runtime_error(cannotNegate(c));
    }
    const auto [lowerText, upperText] = boundType.getRange();
    const std::int64_t lower = compiler->evaluateConstant(lowerText);
    const std::int64_t upper = compiler->evaluateConstant(upperText);
    compiler->countExpansion(upper < lower ? 0 : upper - lower + 1,
                             Compiler::Expansion::QuantifierCopies, c.getPosition());
    std::vector<expression_t> terms;
    if (!anyValue) {
      terms.push_back(makeConstant(1)); // a conjunction over no value holds
    }
    for (std::int64_t v = lower; v <= upper; ++v) {
      const expression_t copy =
          Compiler::substituteConstant(c[1], bound, static_cast<std::int32_t>(v));
      const std::vector<expression_t> more = normalTerms(copy, negated);
      if (anyValue) {
        terms.insert(terms.end(), more.begin(), more.end());
      } else if (v == lower) {
        terms = more;
      } else {
        terms = product(terms, more, c.getType());
      }
    }
    return terms;
  }
  if (!negated) {
    return {c};
  }
  throw std::runtime_error(cannotNegate(c));
}

expression_t Translator::negateIntoDisjuncts(const expression_t &c, bool append) {
  std::vector<expression_t> terms = negationTerms(c);
  if (append) {
    disjuncts.insert(disjuncts.end(), terms.begin(), terms.end());
  }
  return terms.size() == 1 ? terms.front() : expression_t();
}

// ---- observed channels ----

bool Translator::isObservedChannel(const expression_t &channel) const {
  if (scenarioInstance == nullptr || scenarioInstance->templ == nullptr || channel.empty()) {
    return false;
  }
  const symbol_t symbol = channel.getSymbol();
  const bool array = !symbol.empty() && symbol.getType().is(VEXA::ARRAY);
  const std::string text = channel.toString();
  for (const VEXA::message_t &m : scenarioInstance->templ->messages) {
    if (m.label.empty() || m.label.getSize() == 0) {
      continue;
    }
    const symbol_t used = m.label.getSymbol();
    if (array && !used.empty() && used.getName() == symbol.getName()) {
      return true;
    }
    if (m.label[0].toString() == text) {
      return true;
    }
  }
  return false;
}

// ---- declarations ----

void Translator::declareFlag(std::string &name, bool initial) {
  if (name == mayFireName || name == nxtCmtName) {
    symbol_t existing;
    while (resolve(name, existing)) {
      name += "_o";
    }
  }
  const type_t type = applyPrefix(0, type_t::createPrimitive(VEXA::BOOL));
  expression_t value = makeConstant(initial ? 1 : 0);
  value.setType(type_t::createPrimitive(VEXA::BOOL));
  model().addVariable(&model().getGlobals(), type, name, value);
}

symbol_t Translator::declareObserverChannel(const expression_t &sync, const std::string &name) {
  symbol_t existing;
  if (resolve(name, existing)) {
    const type_t type = existing.getType();
    if (!type.is(VEXA::CHANNEL) && !(type.is(VEXA::ARRAY) && type.stripArray().is(VEXA::CHANNEL))) {
      throw std::runtime_error("The observer channel " + name + " is declared as no channel");
    }
    return existing;
  }
  // A plain channel whatever the observed one is: only the observer listens on it.
  type_t type = applyPrefix(0, type_t::createPrimitive(VEXA::CHANNEL));
  const expression_t channel = sync.empty() || sync.getSize() == 0 ? expression_t() : sync[0];
  if (channel.getSize() > 0 && channel[0].getType().is(VEXA::ARRAY)) {
    // The observer channel is an array over the same index range as the observed array.
    type_t index = channel[0].getType().getArraySize();
    while (index.getKind() != VEXA::RANGE && index.size() > 0) {
      index = index[0];
    }
    if (index.getKind() != VEXA::RANGE) {
      throw std::runtime_error("The observed channel " + channel.toString() +
                               " is indexed without a range");
    }
    const type_t range = type_t::createRange(index[0], index[1].getExpression(),
                                             index[2].getExpression(), position_t());
    type = type_t::createArray(type, range, position_t());
  }
  model().addVariable(&model().getGlobals(), type, name, expression_t());
  return require(name);
}

expression_t Translator::makeFlagTest(const std::string &name, bool wanted) {
  const expression_t flag = expression_t::createIdentifier(require(name), position_t());
  if (wanted) {
    return flag;
  }
  return expression_t::createUnary(VEXA::NOT, flag, position_t(), type_t());
}

expression_t Translator::andFlagTest(const expression_t &e, const std::string &name, bool wanted) {
  return conjoin(e, makeFlagTest(name, wanted));
}

expression_t Translator::makeFlagAssignment(const std::string &name, bool value) {
  const expression_t id = expression_t::createIdentifier(require(name), position_t());
  expression_t constant = makeConstant(value ? 1 : 0);
  constant.setType(type_t::createPrimitive(VEXA::BOOL));
  return expression_t::createBinary(VEXA::ASSIGN, id, constant, range(), id.getType());
}

expression_t Translator::appendFlagAssignment(const expression_t &u, const std::string &name,
                                              bool value) {
  const expression_t assignment = makeFlagAssignment(name, value);
  return appendUpdate(u, assignment);
}
