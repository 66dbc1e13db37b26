// A search stores every state it reaches: once the store, the orders and the stages have grown
// to the size of a state space, a second search of it after `clear` must take memory only from
// what the first one left, never from the heap per state. This binary replaces the global
// allocation functions to count every heap allocation made while the second search runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../explorer.h"
#include "../generated_models.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;

namespace {

using namespace exploration_test;

TEST(SearchAllocation, ASecondSearchAfterClearAllocatesNothingPerState) {
  struct Case {
    const char *model;
    ExploreOptions options;
  };
  ExploreOptions dfs;
  dfs.order = SearchOrder::DepthFirst;
  ExploreOptions compact;
  compact.compact = true;
  ExploreOptions random;
  random.order = SearchOrder::RandomDepthFirst;
  ExploreOptions difference;
  difference.extrapolation = Extrapolation::Difference;
  ExploreOptions under;
  under.approximation = Approximation::Under;
  under.hashBits = 20;
  ExploreOptions over;
  over.approximation = Approximation::Over;
  const Case cases[] = {
      {"fischer 5", ExploreOptions()},
      {"fischer 5", dfs},
      {"fischer 5", compact},
      {"fischer 5", random},
      {"fischer 5", difference},
      {"csmacd 5", ExploreOptions()},
      {"fischer 5", under},
      {"fischer 5", over},
  };
  for (const Case &c : cases) {
    LoadedModel model = compileModelText(generatedModel(c.model), c.model);
    srand48(1);
    Explorer explorer(model, c.options);
    ExploreResult first;
    // The first search grows the store, the orders and the pool (and shows the count works).
    EXPECT_GT(allocationsDuring([&] { first = explorer.run(); }), 0) << c.model;
    explorer.clear();
    srand48(1);
    ExploreResult second;
    const long allocations = allocationsDuring([&] { second = explorer.run(); });
    EXPECT_EQ(second.explored, first.explored) << c.model;
    EXPECT_EQ(second.stored, first.stored) << c.model;
    EXPECT_EQ(allocations, 0) << c.model << ": " << second.explored << " states explored";
    EXPECT_EQ(model.system->statesHandedOut(), model.system->statesReturned()) << c.model;
  }
}

} // namespace
