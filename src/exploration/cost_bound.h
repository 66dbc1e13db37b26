#pragma once
// The cost bound of a search that prunes by cost: the lists refuse a state whose cost (by the
// function of "verifier:PRUNING") reaches the best cost found so far ("verifier:MINCOST"), and
// hand out no waiting state whose successors they would all refuse.

#include <cstdint>

#include "exploration/property_keys.h"

class SymbolicState;

namespace listrecords {

/// The cost bound that bounds nothing.
inline constexpr std::int32_t kNoCostBound = 0x3fffffff;

/// The function behind a cost key ("verifier:PRUNING"), or null. Out of line: inlined into a
/// caller that passes another key's value, the compiler would warn about reading a
/// `CostFunction` out of that (never read) value.
[[gnu::noinline]] inline std::int32_t (*costFunctionOf(const void *value))(const SymbolicState *) {
  const auto *cost = static_cast<const CostFunction *>(value);
  return cost != nullptr ? cost->function : nullptr;
}

/// The least step behind a cost key, or 0 (out of line for the same reason).
[[gnu::noinline]] inline std::int32_t leastStepOf(const void *value) {
  const auto *cost = static_cast<const CostFunction *>(value);
  return cost != nullptr ? cost->leastStep : 0;
}

/// The cost bound of a search and the cost function it bounds: a state whose cost reaches the
/// bound is refused. 0x3fffffff bounds nothing.
struct CostBound {
  std::int32_t bound = kNoCostBound;
  std::int32_t (*function)(const SymbolicState *) = nullptr;
  /// The least amount by which a transition raises the cost.
  std::int32_t step = 0;

  /// "verifier:MINCOST" (the bound) and "verifier:PRUNING" (the function); false for other keys.
  bool take(const char *key, const void *value) {
    if (key == verifier::MINCOST) {
      if (value != nullptr) {
        bound = *static_cast<const std::int32_t *>(value);
      }
      return true;
    }
    if (key == verifier::PRUNING) {
      function = costFunctionOf(value);
      step = leastStepOf(value);
      return true;
    }
    return false;
  }
  /// Whether a bound is set and there is a cost function to hold states to it.
  bool active() const { return function != nullptr && bound < kNoCostBound; }
  bool prunes(const SymbolicState *state) const { return active() && function(state) >= bound; }
  /// Whether every successor of the state would be refused: its cost plus the least step
  /// reaches the bound. Such a state leads to no cheaper goal.
  bool prunesSuccessors(const SymbolicState *state) const {
    return active() && std::int64_t{function(state)} + step >= bound;
  }
  void reset() { bound = kNoCostBound; }
};

} // namespace listrecords
