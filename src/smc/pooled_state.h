#pragma once
// A symbolic state taken from the system's pool for the length of a scope.

#include "model/symbolic_state.h"

namespace concrete {

/// Gives a pooled state back at the end of a scope (none when null).
struct PooledState {
  SymbolicState *state = nullptr;
  PooledState() = default;
  explicit PooledState(SymbolicState *s) : state(s) {}
  PooledState(const PooledState &) = delete;
  PooledState &operator=(const PooledState &) = delete;
  ~PooledState() {
    if (state != nullptr)
      state->recycle();
  }
  void reset(SymbolicState *s) {
    if (state != nullptr)
      state->recycle();
    state = s;
  }
};

} // namespace concrete
