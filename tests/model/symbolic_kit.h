#pragma once
// A System with clocks only (the reference clock and x1 .. xn, no process) and symbolic states of
// it holding a given federation; clock constraints built from constants or from any expression.

#include <cstdint>
#include <set>
#include <string>

#include "dbm/federation.h"
#include "model/constraint_expression.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace model_test {

struct ClockSystem {
  SystemRef system{new System()};

  /// n clocks besides the reference clock, named x1 .. xn.
  explicit ClockSystem(std::uint32_t n) {
    system->addClock("t(0)", 0.0, false);
    for (std::uint32_t k = 1; k <= n; ++k) {
      system->addClock("x" + std::to_string(k), 0.0, false);
    }
  }

  /// A state from the pool holding the federation (shared); give it back with `recycle`.
  SymbolicState *stateWith(const dbm::fed_t &zone) {
    SymbolicState *state = system->getInitialState(nullptr);
    state->getZone() = zone;
    return state;
  }
};

/// Holds a pooled state for one test scope.
struct StateHold {
  SymbolicState *state;
  ~StateHold() { state->recycle(); }
  SymbolicState *operator->() const { return state; }
};

inline ExpressionRef number(std::int32_t value) { return ExpressionRef(new Constant(value)); }

/// x_i - x_j < c (strict) or <= c with constant operands; clock 0 stays out of the clock sets.
inline Constraint constraintOf(std::int32_t i, std::int32_t j, std::int32_t c, bool strict) {
  Constraint k;
  k.left = number(i);
  k.right = number(j);
  k.bound = number(c);
  k.strict = strict;
  if (i != 0) {
    k.leftClocks = {i};
  }
  if (j != 0) {
    k.rightClocks = {j};
  }
  k.lower = c;
  k.upper = c;
  return k;
}

inline ExpressionRef clockExpr(std::int32_t i, std::int32_t j, std::int32_t c, bool strict) {
  return ExpressionRef(new ClockExpr(constraintOf(i, j, c, strict)));
}

} // namespace model_test
