#pragma once
// A small reachability search for the tests and benchmarks of the passed/waiting lists: the
// successor chain (transitions, copy, successor, delay, extrapolation by maximal bounds) feeds a
// list, and the loop takes waiting states out of it until none is left, as the search driver
// does. It records every discrete part it explores and the peak number of store entries.

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "base/object.h"
#include "exploration/css.h"
#include "exploration/delay_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "model/extrapolation_info.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace exploration_test {

/// A discrete part: the static location indices, then the integer variables.
using DiscretePart = std::vector<std::int32_t>;

inline DiscretePart partOf(const System &system, const SymbolicState &state) {
  DiscretePart part;
  for (std::int32_t p = 0; p < system.getProcessCount(); ++p) {
    part.push_back(state.getLocation(static_cast<std::uint32_t>(p))->getLocalIndex());
  }
  const std::int32_t *ints = state.getVariables();
  part.insert(part.end(), ints, ints + system.getIntSlots());
  return part;
}

struct SearchResult {
  std::set<DiscretePart> parts; ///< every discrete part handed out by the list
  std::uint64_t explored = 0;   ///< states handed out
  std::uint32_t peakStored = 0; ///< most entries the store held at once
  bool complete = true;         ///< false when the search stopped at its limit
};

class ListSearch {
public:
  /// The list must be configured with its order and the system; the search gives it the store
  /// (a new one per run), connects it and prepares it.
  ListSearch(System &system, PassedWaitingList &list) : system_(system), list_(list) {
    const int reduction = 0;
    for (pipeline::Connectable *stage : std::initializer_list<pipeline::Connectable *>{
             &transitions_, &copy_, &successor_, &delay_, &extrapolation_}) {
      stage->setProperty(verifier::SYSTEM, &system);
      stage->setProperty(verifier::EXPRESSION_INFO, &info_);
      stage->setProperty(verifier::SPACEOPT, &reduction);
    }
    transitions_.connect(&copy_);
    copy_.connect(&successor_);
    successor_.connect(&delay_);
    delay_.connect(&extrapolation_);
    extrapolation_.connect(&list_);
    list_.connect(&sink_);
  }

  /// Explores from the initial state until the list is empty or `limit` states were explored.
  /// `compact` chooses the store's representation.
  SearchResult run(std::uint64_t limit, bool compact = false) {
    store_ = base::ObjectRef<CSS>(new CSS(&system_, compact));
    list_.setProperty(verifier::COLOR_STATE_SET, store_.get());
    list_.setProperty(verifier::SYSTEM, &system_);
    transitions_.prepare();
    copy_.prepare();
    extrapolation_.prepare();
    list_.prepare();

    SearchResult result;
    SymbolicState *root = system_.getInitialState(nullptr);
    root->setLoopMark(1);
    root->setTraceIndex(-1);
    Successor start;
    start.state = root;
    delay_.put(&start);
    SymbolicStateReference *reference = nullptr;
    while (list_.get(reference)) {
      if (result.explored == limit) {
        reference->release(false);
        result.complete = false;
        break;
      }
      SymbolicState *state = system_.newSymbolicState();
      reference->getState(state);
      reference->release(state->getLoopMark() == 0);
      ++result.explored;
      result.parts.insert(partOf(*state));
      result.peakStored = std::max(result.peakStored, store_->size());
      transitions_.put(state);
    }
    list_.finish();
    return result;
  }

  DiscretePart partOf(const SymbolicState &state) const {
    return exploration_test::partOf(system_, state);
  }

  CSS &store() { return *store_; }

private:
  /// Behind the list: takes over every new state.
  struct Drop : pipeline::Sink<Successor> {
    bool put(Successor *item) override {
      item->state->recycle();
      return true;
    }
  };

  System &system_;
  PassedWaitingList &list_;
  ExtrapolationInfo info_;
  base::ObjectRef<CSS> store_;
  TransitionFilter transitions_;
  LazyCopyFilter copy_;
  SuccessorFilter successor_;
  DelayFilter delay_;
  ExtrapolationFilter extrapolation_;
  Drop sink_;
};

} // namespace exploration_test
