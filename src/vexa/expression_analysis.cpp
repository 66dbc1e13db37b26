// What an expression reads and writes, and whether it uses doubles, clocks or dynamic processes.
#include "vexa/expression.h"
#include "vexa/records.h"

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

bool expression_t::hasDynamicSub() const {
  for (std::uint32_t i = 0; i < getSize(); ++i) {
    const expression_t s = get(i);
    if (s.isDynamic() || s.hasDynamicSub()) {
      return true;
    }
  }
  return false;
}

bool expression_t::usesDouble() const {
  if (empty()) {
    return false;
  }
  if (getType().is(DOUBLE) || (getKind() >= COS && getKind() <= FLOOR)) {
    return true;
  }
  for (std::uint32_t i = 0; i < getSize(); ++i) {
    if (get(i).usesDouble()) {
      return true;
    }
  }
  return false;
}

bool expression_t::usesClock() const {
  if (empty()) {
    return false;
  }
  if (getType().is(CLOCK)) {
    return true;
  }
  for (std::uint32_t i = 0; i < getSize(); ++i) {
    if (get(i).usesClock()) {
      return true;
    }
  }
  return false;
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

void expression_t::collectWrites(std::set<symbol_t> &symbols) const {
  if (empty()) {
    return;
  }
  const std::uint32_t n = getSize();
  for (std::uint32_t i = 0; i < n; ++i) {
    get(i).collectWrites(symbols);
  }
  kind_t k = getKind();
  if (isAssignment(k) || isIncrement(k)) {
    get(0).collectTargets(symbols);
  } else if (k == FUNCALL) {
    if (const function_t *f = calledFunction(*this)) {
      symbols.insert(f->changes.begin(), f->changes.end());
      // Arguments passed to non-constant reference parameters are written.
      type_t t = get(0).getSymbol().getType().strip();
      for (std::uint32_t i = 1; i < t.size() && i < n; ++i) {
        type_t param = t[i];
        if (param.is(REF) && !param.isConstant()) {
          get(i).collectTargets(symbols);
        }
      }
    }
  }
}

void expression_t::collectReads(std::set<symbol_t> &symbols, bool random) const {
  if (empty()) {
    return;
  }
  for (std::uint32_t i = 0; i < getSize(); ++i) {
    get(i).collectReads(symbols, random);
  }
  kind_t k = getKind();
  if (k == IDENTIFIER) {
    symbols.insert(getSymbol());
  } else if (k == FUNCALL) {
    if (const function_t *f = calledFunction(*this)) {
      symbols.insert(f->depends.begin(), f->depends.end());
    }
  } else if (k == RANDOM && random) {
    symbols.insert(symbol_t()); // marks a value that is not computable at compile time
  }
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
  collectWrites(found);
  return !found.empty();
}

} // namespace VEXA
