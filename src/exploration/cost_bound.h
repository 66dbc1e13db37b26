#pragma once
// The cost bound of a search that prunes by cost: the lists refuse a state whose cost (by the
// function of "verifier:PRUNING") reaches the best cost found so far ("verifier:MINCOST").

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

/// The cost bound of a search and the cost function it bounds: a state whose cost reaches the
/// bound is refused. 0x3fffffff bounds nothing.
struct CostBound {
  std::int32_t bound = kNoCostBound;
  std::int32_t (*function)(const SymbolicState *) = nullptr;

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
      return true;
    }
    return false;
  }
  bool prunes(const SymbolicState *state) const {
    return function != nullptr && bound < kNoCostBound && function(state) >= bound;
  }
  void reset() { bound = kNoCostBound; }
};

} // namespace listrecords
