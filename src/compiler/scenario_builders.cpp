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
  if (c.empty()) {
    throw std::runtime_error("Cannot negate an empty condition");
  }
  // !(a && b) is !a || !b: the terms of both sides. !(a || b) is !a && !b: each side may itself
  // be a disjunction, which distributes. Conjunctions and disjunctions are followed down their
  // first operands in a loop (a condition may join a hundred thousand parts); second operands
  // are taken in the order of the nested form: a disjunction's before its first operand, a
  // conjunction's after it.
  auto joins = [](const expression_t &x) {
    return !x.empty() && (x.getKind() == VEXA::AND || x.getKind() == VEXA::OR);
  };
  std::vector<expression_t> chain; // outermost first
  std::vector<std::vector<expression_t>> seconds;
  expression_t inner = c;
  while (joins(inner)) {
    chain.push_back(inner);
    seconds.emplace_back();
    if (inner.getKind() == VEXA::OR) {
      seconds.back() = negationTerms(inner[1]);
    }
    inner = inner[0];
  }
  std::vector<expression_t> terms = negatedAtom(inner);
  for (std::size_t i = chain.size(); i > 0; --i) {
    const expression_t &node = chain[i - 1];
    if (node.getKind() == VEXA::AND) {
      const std::vector<expression_t> right = negationTerms(node[1]);
      terms.insert(terms.end(), right.begin(), right.end());
      continue;
    }
    const std::vector<expression_t> &right = seconds[i - 1];
    std::vector<expression_t> product;
    product.reserve(terms.size() * right.size());
    for (const expression_t &y : terms) {
      for (const expression_t &x : right) {
        product.push_back(expression_t::createBinary(VEXA::AND, y, x, range(), node.getType()));
      }
    }
    terms = std::move(product);
  }
  return terms;
}

std::vector<expression_t> Translator::negatedAtom(const expression_t &c) {
  if (c.empty()) {
    throw std::runtime_error("Cannot negate an empty condition");
  }
  const VEXA::kind_t kind = c.getKind();
  VEXA::kind_t negated;
  if (negatedComparison(kind, negated)) {
    return {expression_t::createBinary(negated, c[0], c[1], position_t(), c.getType())};
  }
  if (c.getType().isIntegral()) {
    return {expression_t::createUnary(VEXA::NOT, c, position_t(), c.getType())};
  }
  throw std::runtime_error("Cannot negate the condition " + c.toString());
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
