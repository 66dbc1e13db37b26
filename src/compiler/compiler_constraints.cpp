// Code of clock comparisons in guards and invariants: each comparison is normalised to
// x - y ~ bound and handed to the state through cexpr.
#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "vexa/expression_walk.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

const position_t noPosition;

bool isDoubleTerm(const expression_t &e) { return !e.empty() && e.getType().is(VEXA::DOUBLE); }

} // namespace

void Compiler::splitConstraintTerm(ConstraintSlots &slots, const expression_t &term,
                                   bool positive) {
  // The terms in order, left to right, with a stack of their own: a side may be a sum of a
  // hundred thousand terms.
  VEXA::WalkStack<std::pair<const expression_t *, bool>> terms;
  terms.push({&term, positive});
  while (!terms.empty()) {
    const auto [at, plus] = terms.pop();
    const expression_t &t = *at;
    const type_t type = t.getType();
    if (type.isIntegral() || type.is(VEXA::DOUBLE)) {
      // A bound that once holds a double stays double-typed, so that it is computed as a double.
      const bool dbl = isDoubleTerm(t) || isDoubleTerm(slots.bound);
      const type_t boundType = type_t::createPrimitive(dbl ? VEXA::DOUBLE : VEXA::INT);
      if (slots.bound.empty()) {
        slots.bound =
            plus ? expression_t::createUnary(VEXA::UNARY_MINUS, t, noPosition, boundType) : t;
      } else {
        slots.bound = expression_t::createBinary(plus ? VEXA::MINUS : VEXA::PLUS, slots.bound, t,
                                                 noPosition, boundType);
      }
      continue;
    }
    switch (t.getKind()) {
    case VEXA::PLUS:
      terms.push({&t.operand(1), plus});
      terms.push({&t.operand(0), plus});
      break;
    case VEXA::MINUS:
      terms.push({&t.operand(1), !plus});
      terms.push({&t.operand(0), plus});
      break;
    default:
      (plus ? slots.x : slots.y) = t;
      break;
    }
  }
}

void Compiler::emitConstraint(const expression_t &x, const expression_t &y, bool negate,
                              const expression_t &bound, bool strict) {
  if (isDoubleTerm(bound)) {
    // cexpr takes an integer bound: a double bound compares the clock values as doubles.
    const auto zero = bytecode::splitDouble(0.0);
    for (const expression_t *clock : {&x, &y}) {
      if (clock->empty()) {
        program_->emit(noPosition, Program::doublePush, zero.low, zero.high);
      } else {
        emitValue(*clock);
        op(noPosition, Program::clockLoad);
      }
    }
    op(noPosition, Program::doubleMinus);
    emitDouble(bound, true);
    if (negate) {
      op(noPosition, Program::doubleNeg);
    }
    op(noPosition, strict ? Program::doubleLT : Program::doubleLE);
    return;
  }
  for (const expression_t *clock : {&x, &y}) {
    if (clock->empty()) {
      op(noPosition, Program::push, 0);
    } else {
      emitValue(*clock);
    }
  }
  if (bound.empty()) {
    op(noPosition, Program::push, 0);
  } else {
    emitValue(bound);
    if (negate) {
      op(noPosition, Program::uminus);
    }
  }
  op(noPosition, Program::cexpr, strict ? 1 : 0);
}

void Compiler::emitClockComparison(const expression_t &node) {
  // A negated comparison is its complement.
  VEXA::kind_t kind = VEXA::NOT;
  const expression_t e = VEXA::comparisonUnderNegations(node, kind);
  if (e.empty()) {
    throw Bug(boost::format("Cannot normalise %1%") % node.toString());
  }
  ConstraintSlots slots;
  splitConstraintTerm(slots, e[0], true);
  splitConstraintTerm(slots, e[1], false);
  const position_t at = node.getPosition();
  switch (kind) {
  case VEXA::LT:
  case VEXA::LE:
    emitConstraint(slots.x, slots.y, false, slots.bound, kind == VEXA::LT);
    break;
  case VEXA::EQ:
    emitConstraint(slots.x, slots.y, false, slots.bound, false);
    emitConstraint(slots.y, slots.x, true, slots.bound, false);
    op(at, Program::opAnd);
    break;
  case VEXA::NEQ: {
    // x - y < bound or y - x < -bound, with the right side skipped when the left holds.
    Program &p = *program_;
    emitConstraint(slots.x, slots.y, false, slots.bound, true);
    op(at, Program::opNot);
    op(at, Program::copy);
    op(at, Program::jmpz, 0);
    const std::int32_t exit = p.getCodeSize() - 1;
    emitConstraint(slots.y, slots.x, true, slots.bound, true);
    op(at, Program::opNot);
    op(at, Program::opAnd);
    p.setOperand(exit, p.getAddress());
    op(at, Program::opNot);
    break;
  }
  default: // GE, GT
    emitConstraint(slots.y, slots.x, true, slots.bound, kind == VEXA::GT);
    break;
  }
}
