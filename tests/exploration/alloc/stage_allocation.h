#pragma once
// Counts the heap allocations one stage makes per successor, for the allocation binaries of the
// stages: the stage's output is held by a sink and given back to the pool after each pass, and
// only the last of three passes over the same inputs is counted, once the pools and the stage's
// tables have grown to this load. Include it from the one source file of such a binary (it
// brings the counting allocation functions with it).

#include <vector>

#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/symbolic_state.h"

#include "counting_allocator.h"

namespace exploration_test {

/// Keeps the states it receives; the test gives them back to the pool after counting, since the
/// pool's own list takes heap memory as it grows.
class HoldingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    states.push_back(item->state);
    return true;
  }
  std::vector<SymbolicState *> states;
};

/// Heap allocations made by `stage.put`, whose output goes to `sink`, over the states `make`
/// appends to the vector it is given, in the third of three passes. `make` runs before counting:
/// building the inputs is not the stage's work.
template <typename Make>
long allocationsInThirdPass(pipeline::Sink<Successor> &stage, HoldingSink &sink, Make &&make) {
  std::vector<SymbolicState *> inputs;
  long counted = 0;
  for (int pass = 0; pass < 3; ++pass) {
    inputs.clear();
    make(inputs);
    auto feed = [&] {
      for (SymbolicState *state : inputs) {
        Successor item;
        item.state = state;
        stage.put(&item);
      }
    };
    if (pass == 2) {
      counted = karvel::test::allocationsDuring(feed);
    } else {
      feed();
    }
    for (SymbolicState *state : sink.states) {
      state->recycle();
    }
    sink.states.clear();
  }
  return counted;
}

} // namespace exploration_test
