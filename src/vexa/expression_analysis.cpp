// What an expression reads and writes, and whether it uses doubles, clocks or dynamic processes.
#include "vexa/expression.h"
#include "vexa/expression_walk.h"
#include "vexa/records.h"
#include "vexa/statement.h"

#include <algorithm>

namespace VEXA {

namespace {

bool isDynamicKind(kind_t k) {
  return k == SPAWN || k == EXIT || k == NUMOF || k == FORALL_DYNAMIC || k == EXISTS_DYNAMIC ||
         k == SUM_DYNAMIC;
}

bool isAssignment(kind_t k) { return k >= ASSIGN && k <= ASSRSHIFT; }

bool isIncrement(kind_t k) { return k >= POST_INCREMENT && k <= PRE_DECREMENT; }

// The record of a called function whose symbol has a function type and a record; null when the
// function is not known yet.
const function_t *calledFunction(const expression_t &call) {
  if (call.getSize() == 0) {
    return nullptr;
  }
  symbol_t f = call[0].getSymbol();
  if (f.empty() || !f.getType().is(FUNCTION) || f.getData() == nullptr) {
    return nullptr;
  }
  return static_cast<const function_t *>(f.getData());
}

bool intersects(const std::set<symbol_t> &found, const std::set<symbol_t> &given) {
  return std::any_of(given.begin(), given.end(),
                     [&](const symbol_t &s) { return found.count(s) > 0; });
}

} // namespace

bool expression_t::isDynamic() const { return !empty() && isDynamicKind(getKind()); }

// The walks below keep their own stack (expression_walk.h): an expression may be a chain of a
// hundred thousand operators.

bool expression_t::hasDynamicSub() const {
  for (std::uint32_t i = 0; i < getSize(); ++i) {
    if (anyNode(get(i), [](const expression_t &e) { return e.isDynamic(); })) {
      return true;
    }
  }
  return false;
}

namespace {

bool isDoubleNode(const expression_t &e) {
  return e.getType().is(DOUBLE) || (e.getKind() >= COS && e.getKind() <= FLOOR);
}

bool isRateEquation(const expression_t &e) {
  return e.getKind() == EQ && e.getSize() == 2 &&
         ((!e[0].empty() && e[0].getKind() == RATE) || (!e[1].empty() && e[1].getKind() == RATE));
}

} // namespace

bool expression_t::usesDouble() const { return anyNode(*this, isDoubleNode); }

bool expression_t::usesDoubleOutsideRates() const {
  bool found = false;
  forEachNode(*this, [&found](const expression_t &e) {
    if (found || isRateEquation(e))
      return false;
    found = isDoubleNode(e);
    return !found;
  });
  return found;
}

namespace {

bool isComparison(kind_t k) {
  return k == LT || k == LE || k == EQ || k == NEQ || k == GE || k == GT;
}

bool comparesDoubles(const expression_t &e) {
  return isComparison(e.getKind()) && e.getSize() == 2 && !isRateEquation(e) &&
         ((!e[0].empty() && isDoubleNode(e[0])) || (!e[1].empty() && isDoubleNode(e[1])));
}

// Symbolic states hold no doubles, so a comparison of doubles has no value there: an integer
// or boolean computed from one would be wrong. Its value is harmless only where it picks
// between double values, which symbolic states leave out anyway.
class DoubleDecisions {
public:
  /// With `choosing`, comparisons of doubles at this level only pick double values.
  bool in(const expression_t &root, bool choosing);
  bool inFunction(const function_t &f);

private:
  std::set<const function_t *> entered_; // each body once; a recursive call adds nothing
};

// Whether statements write nothing but double variables and always run to their end, so that
// running them or not changes no integer state and no later statement.
class WritesOnlyDoubles : public ExpressionVisitor {
public:
  bool holds = true;
  void visitExpression(expression_t expr) override {
    if (!holds || expr.empty()) {
      return;
    }
    std::set<symbol_t> written;
    expr.collectWrites(written);
    holds = std::all_of(written.begin(), written.end(), [](const symbol_t &s) {
      return !s.empty() && s.getType().stripArray().is(DOUBLE);
    });
  }
  std::int32_t visitReturnStatement(ReturnStatement *) override { return leaves(); }
  std::int32_t visitBreakStatement(BreakStatement *) override { return leaves(); }
  std::int32_t visitContinueStatement(ContinueStatement *) override { return leaves(); }
  std::int32_t visitAssertStatement(AssertStatement *) override { return leaves(); }

private:
  std::int32_t leaves() {
    holds = false;
    return 0;
  }
};

bool writesOnlyDoubles(Statement *s) {
  if (s == nullptr) {
    return true;
  }
  WritesOnlyDoubles visitor;
  s->accept(&visitor);
  return visitor.holds;
}

class DecisionsInBody : public ExpressionVisitor {
public:
  explicit DecisionsInBody(DoubleDecisions &decisions) : decisions_(decisions) {}
  bool found = false;
  void visitExpression(expression_t expr) override {
    found = found || (!expr.empty() && decisions_.in(expr, false));
  }
  std::int32_t visitIfStatement(IfStatement *s) override {
    if (!s->cond.writesAnyVariable() && writesOnlyDoubles(s->trueCase.get()) &&
        writesOnlyDoubles(s->falseCase.get())) {
      found = found || decisions_.in(s->cond, true);
      if (s->trueCase) {
        s->trueCase->accept(this);
      }
      if (s->falseCase) {
        s->falseCase->accept(this);
      }
      return 0;
    }
    return ExpressionVisitor::visitIfStatement(s);
  }

private:
  DoubleDecisions &decisions_;
};

bool DoubleDecisions::in(const expression_t &root, bool choosing) {
  bool found = false;
  forEachNode(root, [&](const expression_t &e) {
    if (found) {
      return false;
    }
    if (!choosing && comparesDoubles(e)) {
      found = true;
      return false;
    }
    if (e.getKind() == INLINE_IF && e.getSize() == 3 && isDoubleNode(e) &&
        !e[0].writesAnyVariable()) {
      found = in(e[0], true) || in(e[1], choosing) || in(e[2], choosing);
      return false;
    }
    if (e.getKind() == FUNCALL) {
      const function_t *f = calledFunction(e);
      found = f != nullptr && inFunction(*f);
    }
    return !found;
  });
  return found;
}

bool DoubleDecisions::inFunction(const function_t &f) {
  if (f.body == nullptr || !entered_.insert(&f).second) {
    return false;
  }
  DecisionsInBody body(*this);
  f.body->accept(&body);
  return body.found;
}

} // namespace

bool expression_t::decidesOnDoubles() const {
  DoubleDecisions decisions;
  return !empty() && decisions.in(*this, false);
}

expression_t comparisonUnderNegations(const expression_t &e, kind_t &kind) {
  bool negated = false;
  const expression_t *at = &e;
  while (!at->empty() && at->getKind() == NOT && at->getSize() == 1) {
    negated = !negated;
    at = &at->operand(0);
  }
  if (at->empty() || at->getSize() != 2) {
    return expression_t();
  }
  switch (at->getKind()) {
  case LT:
    kind = negated ? GE : LT;
    break;
  case LE:
    kind = negated ? GT : LE;
    break;
  case GE:
    kind = negated ? LT : GE;
    break;
  case GT:
    kind = negated ? LE : GT;
    break;
  case EQ:
    kind = negated ? NEQ : EQ;
    break;
  case NEQ:
    kind = negated ? EQ : NEQ;
    break;
  default:
    return expression_t();
  }
  return *at;
}

bool expression_t::usesClock() const {
  return anyNode(*this, [](const expression_t &e) { return e.getType().is(CLOCK); });
}

void expression_t::collectTargets(std::set<symbol_t> &symbols) const {
  expression_t e = *this;
  while (!e.empty()) {
    kind_t k = e.getKind();
    if (k == IDENTIFIER) {
      symbols.insert(e.getSymbol());
      return;
    }
    if (isAssignment(k) || k == ARRAY || k == PRE_INCREMENT || k == PRE_DECREMENT || k == DOT ||
        k == SYNC) {
      e = e[0];
    } else if (k == INLINE_IF) {
      e[1].collectTargets(symbols);
      e = e[2];
    } else if (k == COMMA) {
      e = e[1];
    } else {
      return;
    }
  }
}

namespace {

// The symbols node `e` itself writes, not counting its operands' writes.
void collectOwnWrites(const expression_t &e, std::set<symbol_t> &symbols) {
  const kind_t k = e.getKind();
  if (isAssignment(k) || isIncrement(k)) {
    e.get(0).collectTargets(symbols);
  } else if (k == FUNCALL) {
    if (const function_t *f = calledFunction(e)) {
      symbols.insert(f->changes.begin(), f->changes.end());
      // Arguments passed to non-constant reference parameters are written.
      const std::uint32_t n = e.getSize();
      type_t t = e.get(0).getSymbol().getType().strip();
      for (std::uint32_t i = 1; i < t.size() && i < n; ++i) {
        type_t param = t[i];
        if (param.is(REF) && !param.isConstant()) {
          e.get(i).collectTargets(symbols);
        }
      }
    }
  }
}

} // namespace

void expression_t::collectWrites(std::set<symbol_t> &symbols) const {
  forEachNode(*this, [&](const expression_t &e) {
    collectOwnWrites(e, symbols);
    return true;
  });
}

void expression_t::collectReads(std::set<symbol_t> &symbols, bool random) const {
  forEachNode(*this, [&](const expression_t &e) {
    const kind_t k = e.getKind();
    if (k == IDENTIFIER) {
      symbols.insert(e.getSymbol());
    } else if (k == FUNCALL) {
      if (const function_t *f = calledFunction(e)) {
        symbols.insert(f->depends.begin(), f->depends.end());
      }
    } else if (k == RANDOM && random) {
      symbols.insert(symbol_t()); // marks a value that is not computable at compile time
    }
    return true;
  });
}

bool expression_t::targetsAnyOf(const std::set<symbol_t> &given) const {
  if (given.empty()) {
    return false;
  }
  std::set<symbol_t> found;
  collectTargets(found);
  return intersects(found, given);
}

bool expression_t::writesAnyOf(const std::set<symbol_t> &given) const {
  if (given.empty()) {
    return false;
  }
  std::set<symbol_t> found;
  collectWrites(found);
  return intersects(found, given);
}

bool expression_t::readsAnyOf(const std::set<symbol_t> &given) const {
  if (given.empty()) {
    return false;
  }
  std::set<symbol_t> found;
  collectReads(found, false);
  return intersects(found, given);
}

bool expression_t::writesAnyVariable() const {
  std::set<symbol_t> found;
  return anyNode(*this, [&](const expression_t &e) {
    collectOwnWrites(e, found);
    return !found.empty();
  });
}

} // namespace VEXA
