#pragma once
// The whole successor chain (transitions, copy, successor, delay) driven over the tree of
// successors of a state down to a fixed depth, keeping nothing: each successor above the depth
// is expanded in turn, each at the depth goes back to the pool. Used by the allocation test and
// the successor benchmark.

#include <cstdint>
#include <utility>
#include <vector>

#include "exploration/delay_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace exploration_test {

class SuccessorTree {
public:
  /// Which stages the chain runs through; the sink takes over after the last one.
  enum class Depth { Transitions, Copy, Successor, Delay };

  explicit SuccessorTree(System &system, Depth upTo = Depth::Delay) : system_(system) {
    transitions_.setProperty(verifier::SYSTEM, &system);
    switch (upTo) {
    case Depth::Transitions:
      transitions_.connect(&sink_);
      break;
    case Depth::Copy:
      transitions_.connect(&copy_);
      copy_.connect(&sink_);
      break;
    case Depth::Successor:
      transitions_.connect(&copy_);
      copy_.connect(&successor_);
      successor_.connect(&sink_);
      break;
    case Depth::Delay:
      transitions_.connect(&copy_);
      copy_.connect(&successor_);
      successor_.connect(&delay_);
      delay_.connect(&sink_);
      break;
    }
    sink_.expands = upTo != Depth::Transitions;
    transitions_.prepare();
    copy_.prepare();
    sink_.stack.reserve(4096);
  }

  /// The whole chain with `middle` in place of the copy and successor stages: the priority or
  /// broadcast stages, say, or stages that count what passes. The caller configures and prepares
  /// them and keeps them alive.
  SuccessorTree(System &system,
                const std::vector<pipeline::AbstractFilter<Successor, Successor> *> &middle)
      : system_(system) {
    transitions_.setProperty(verifier::SYSTEM, &system);
    pipeline::Sink<Successor> *head = &delay_;
    for (auto stage = middle.rbegin(); stage != middle.rend(); ++stage) {
      (*stage)->connect(head);
      head = *stage;
    }
    transitions_.connect(head);
    delay_.connect(&sink_);
    transitions_.prepare();
    sink_.stack.reserve(4096);
  }

  /// Expands the tree below the initial state (delayed, invariants applied) to `depth` levels;
  /// returns the number of items that reached the sink.
  std::uint64_t run(std::int32_t depth) {
    sink_.count = 0;
    SymbolicState *root = system_.getInitialState(nullptr);
    root->delay();
    if (!system_.checkInvariants(root, nullptr)) {
      root->recycle();
      return 0;
    }
    sink_.maxDepth = depth;
    sink_.stack.emplace_back(root, 0);
    while (!sink_.stack.empty()) {
      auto [state, level] = sink_.stack.back();
      sink_.stack.pop_back();
      sink_.level = level;
      transitions_.put(state);
    }
    return sink_.count;
  }

private:
  struct Sink : pipeline::Sink<Successor> {
    bool put(Successor *item) override {
      if (item == nullptr) {
        return true;
      }
      ++count;
      const bool end = item->transition.edges()[0] == nullptr;
      if (!expands) {
        if (end) {
          item->state->recycle();
        }
        return true;
      }
      if (level + 1 < maxDepth) {
        stack.emplace_back(item->state, level + 1);
      } else {
        item->state->recycle();
      }
      return true;
    }
    bool expands = true;
    std::int32_t level = 0;
    std::int32_t maxDepth = 0;
    std::uint64_t count = 0;
    std::vector<std::pair<SymbolicState *, std::int32_t>> stack;
  };

  System &system_;
  TransitionFilter transitions_;
  LazyCopyFilter copy_;
  SuccessorFilter successor_;
  DelayFilter delay_;
  Sink sink_;
};

} // namespace exploration_test
