// The depth-first liveness exploration of a whole state space: once the store, the stacks and
// the stages have grown to its size, a second search after `clear` takes from the heap only the
// waiting stack's blocks beyond the one that `clear` keeps, and, with priorities or broadcast
// receivers with clock guards, the predicates that the priority and broadcast stages build for
// the states they expand. This binary replaces the global allocation functions to count every
// heap allocation made while the second search runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../generated_models.h"
#include "../liveness_explorer.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;

namespace {

using namespace exploration_test;

/// Blocks a waiting stack takes again for `deepest` pairs after `clear` kept one.
long blocksBeyondTheFirst(std::size_t deepest) {
  const std::size_t blocks = (deepest + WaitingStack::kBlockItems - 1) / WaitingStack::kBlockItems;
  return blocks > 1 ? static_cast<long>(blocks - 1) : 0;
}

TEST(LivenessSearchAllocation, ASecondSearchAfterClearAllocatesNothingPerState) {
  struct Case {
    const char *model;
    PassedRepresentation representation;
  };
  const Case cases[] = {
      {"fischer 5", PassedRepresentation::Dbm},   {"fischer 5", PassedRepresentation::Compact},
      {"fischer 5", PassedRepresentation::Under}, {"fischer 5", PassedRepresentation::Over},
      {"csmacd 5", PassedRepresentation::Dbm},    {"fixtures/csp", PassedRepresentation::Dbm},
  };
  for (const Case &c : cases) {
    const std::string name =
        std::string(c.model) + " " + std::to_string(static_cast<int>(c.representation));
    LoadedModel model = loadNamedModel(c.model);
    LivenessOptions options;
    options.representation = c.representation;
    options.passedBits = 20;
    LivenessExplorer explorer(model, options);
    LivenessResult first;
    // The first search grows the store, the stacks and the pool (and shows the count works).
    EXPECT_GT(allocationsDuring([&] { first = explorer.run(); }), 0) << name;
    explorer.clear();
    LivenessResult second;
    const long allocations = allocationsDuring([&] { second = explorer.run(); });
    EXPECT_EQ(second.added, first.added) << name;
    EXPECT_EQ(allocations, blocksBeyondTheFirst(second.deepestWaiting))
        << name << ": " << second.added << " states added, " << second.pairs << " pairs";
    EXPECT_EQ(model.system->statesHandedOut(), model.system->statesReturned()) << name;
  }
}

// The priority stage builds, for each transition below the top level, the condition that no
// higher one is enabled (a conjunction of negated guards), and the broadcast stage the predicate
// of each piece: a few allocations for every pair taken off the waiting stack (about six on the
// fixture with priorities over a guarded broadcast), whatever the size of the state space; the
// plain models above show that nothing else allocates.
TEST(LivenessSearchAllocation, OnlyThePriorityAndBroadcastPredicatesAllocatePerState) {
  for (const char *name : {"fixtures/priority_broadcast", "fixtures/broadcast",
                           "fixtures/priority_clocks", "fixtures/priority_channels"}) {
    LoadedModel model = loadNamedModel(name);
    LivenessExplorer explorer(model, LivenessOptions());
    const LivenessResult first = explorer.run();
    explorer.clear();
    LivenessResult second;
    const long allocations = allocationsDuring([&] { second = explorer.run(); });
    EXPECT_EQ(second.added, first.added) << name;
    const long predicates = allocations - blocksBeyondTheFirst(second.deepestWaiting);
    EXPECT_LE(predicates, 8 * static_cast<long>(second.pairs))
        << name << ": " << allocations << " allocations, " << second.pairs << " pairs";
    EXPECT_EQ(model.system->statesHandedOut(), model.system->statesReturned()) << name;
  }
}

} // namespace
