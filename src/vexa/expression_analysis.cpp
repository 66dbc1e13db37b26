// What an expression reads and writes, and whether it uses doubles, clocks or dynamic processes.
#include "vexa/expression.h"
#include "vexa/expression_walk.h"
#include "vexa/records.h"
#include "vexa/statement.h"

#include <algorithm>
#include <map>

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

bool writesOnlyDoubles(const expression_t &e) {
  std::set<symbol_t> written;
  e.collectWrites(written);
  return std::all_of(written.begin(), written.end(), [](const symbol_t &s) {
    return !s.empty() && s.getType().stripArray().is(DOUBLE);
  });
}

// Whether running code may raise an error: at a node the fault check names, or at an assert, in
// the code itself or in a function it calls.
class Faults {
public:
  explicit Faults(FaultCheck &check) : check_(check) {}
  bool in(const expression_t &root);
  bool in(Statement *s);
  /// Whether `node` itself, or the body of the function it calls, may raise an error.
  bool at(const expression_t &node);

private:
  bool inFunction(const function_t &f);

  FaultCheck &check_;
  // The answer for each function walked; false while its body is walked, so that a recursive
  // call adds nothing to what the body shows.
  std::map<const function_t *, bool> functions_;
};

class FaultsInBody : public ExpressionVisitor {
public:
  explicit FaultsInBody(Faults &faults) : faults_(faults) {}
  bool found = false;
  void visitExpression(expression_t expr) override {
    found = found || (!expr.empty() && faults_.in(expr));
  }
  std::int32_t visitAssertStatement(AssertStatement *) override {
    found = true;
    return 0;
  }

private:
  Faults &faults_;
};

bool Faults::at(const expression_t &node) {
  if (check_.mayFail(node)) {
    return true;
  }
  const function_t *f = node.getKind() == FUNCALL ? calledFunction(node) : nullptr;
  return f != nullptr && inFunction(*f);
}

bool Faults::in(const expression_t &root) {
  return anyNode(root, [this](const expression_t &e) { return at(e); });
}

bool Faults::in(Statement *s) {
  if (s == nullptr) {
    return false;
  }
  FaultsInBody body(*this);
  s->accept(&body);
  return body.found;
}

bool Faults::inFunction(const function_t &f) {
  if (f.body == nullptr) {
    return false;
  }
  const auto [known, added] = functions_.emplace(&f, false);
  if (!added) {
    return known->second;
  }
  const bool found = in(f.body.get());
  functions_[&f] = found;
  return found;
}

// Whether statements write nothing but double variables, always run to their end and raise no
// error, so that running them or not changes no integer state and no later statement.
class ChoosesOnly : public ExpressionVisitor {
public:
  explicit ChoosesOnly(Faults &faults) : faults_(faults) {}
  bool holds = true;
  void visitExpression(expression_t expr) override {
    holds = holds && (expr.empty() || (writesOnlyDoubles(expr) && !faults_.in(expr)));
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
  Faults &faults_;
};

// Symbolic states hold no doubles, so a comparison of doubles has no value there: an integer
// or boolean computed from one would be wrong, and so would be anything that runs or fails
// because of one. Its value is harmless only where it picks between double values, which
// symbolic states leave out anyway.
class DoubleDecisions {
public:
  explicit DoubleDecisions(FaultCheck &check) : faults_(check) {}
  /// With `choosing`, comparisons of doubles at this level only pick double values.
  bool in(const expression_t &root, bool choosing);
  bool inFunction(const function_t &f);
  /// Whether a branch that a comparison of doubles selects does nothing but compute a value or
  /// write doubles.
  bool choosesOnly(const expression_t &branch) {
    return writesOnlyDoubles(branch) && !faults_.in(branch);
  }
  bool choosesOnly(Statement *branch) {
    if (branch == nullptr) {
      return true;
    }
    ChoosesOnly visitor(faults_);
    branch->accept(&visitor);
    return visitor.holds;
  }

  /// The place found outside function bodies: the innermost node of the root's own text.
  expression_t place;

private:
  Faults faults_;
  std::set<const function_t *> entered_; // each body once; a recursive call adds nothing
  std::int32_t bodies_ = 0;              // function bodies being walked
};

class DecisionsInBody : public ExpressionVisitor {
public:
  explicit DecisionsInBody(DoubleDecisions &decisions) : decisions_(decisions) {}
  bool found = false;
  void visitExpression(expression_t expr) override {
    found = found || (!expr.empty() && decisions_.in(expr, false));
  }
  std::int32_t visitIfStatement(IfStatement *s) override {
    if (!s->cond.writesAnyVariable() && decisions_.choosesOnly(s->trueCase.get()) &&
        decisions_.choosesOnly(s->falseCase.get())) {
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
    const kind_t kind = e.getKind();
    if (!choosing && comparesDoubles(e)) {
      found = true;
    } else if (kind == INLINE_IF && e.getSize() == 3) {
      // The condition only chooses when nothing but the value chosen depends on it. Operands
      // walked in the mode of this level are walked on in this walk, not by a nested one, so
      // that long chains take no machine stack.
      const bool picks = (choosing || isDoubleNode(e)) && !e[0].writesAnyVariable() &&
                         choosesOnly(e[1]) && choosesOnly(e[2]);
      if (picks == choosing) {
        return true;
      }
      found = in(e[0], picks) || in(e[1], choosing) || in(e[2], choosing);
    } else if (choosing && (kind == AND || kind == OR) && e.getSize() == 2) {
      // The second operand runs or not on the first one's value.
      if (choosesOnly(e[1])) {
        return true;
      }
      found = in(e[0], false) || in(e[1], true);
    } else if (choosing && (kind == FORALL || kind == EXISTS) && e.getSize() == 2) {
      // The search stops at the first value that settles it: later copies run on earlier ones.
      if (choosesOnly(e[1])) {
        return true;
      }
      found = in(e[1], false);
    } else if (choosing && faults_.at(e)) {
      // Whether the error is raised depends on the operands' values.
      for (std::uint32_t i = 0; i < e.getSize() && !found; ++i) {
        found = in(e[i], false);
      }
      if (!found && kind == FUNCALL) {
        const function_t *f = calledFunction(e);
        found = f != nullptr && inFunction(*f);
      }
    } else {
      const function_t *f = kind == FUNCALL ? calledFunction(e) : nullptr;
      found = f != nullptr && inFunction(*f);
      if (!found) {
        return true;
      }
    }
    if (found && bodies_ == 0 && place.empty()) {
      place = e;
    }
    return false;
  });
  return found;
}

bool DoubleDecisions::inFunction(const function_t &f) {
  if (f.body == nullptr || !entered_.insert(&f).second) {
    return false;
  }
  ++bodies_;
  DecisionsInBody body(*this);
  f.body->accept(&body);
  --bodies_;
  return body.found;
}

} // namespace

expression_t expression_t::findDoubleDecision(FaultCheck &faults) const {
  if (empty()) {
    return expression_t();
  }
  DoubleDecisions decisions(faults);
  decisions.in(*this, false);
  return decisions.place;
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
