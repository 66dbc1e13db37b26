// The search loop of the reachability stage takes every state from the System's pool: once the
// store, the orders, the pool and the trace store have grown to the size of a state space, a
// second search of it takes from the heap only what a run needs once (the enumerator of the
// kept list, a new block of the trace store), never memory per state. This binary replaces the
// global allocation functions to count every heap allocation made while the search runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../../exploration/generated_models.h"
#include "../reachability_driver.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;

namespace {

using namespace checker_test;

TEST(ReachabilityAllocation, ASecondSearchAllocatesNothingPerState) {
  struct Case {
    const char *name;
    int order;
    int representation;
    int traceKind;
    const char *property;
  };
  const Case cases[] = {
      {"breadth-first", 0, 0, 0, "E<> P(1).cs && P(2).cs"},
      {"depth-first", 1, 0, 0, "E<> P(1).cs && P(2).cs"},
      {"compact", 0, 1, 0, "E<> P(1).cs && P(2).cs"},
      {"convex hull", 0, 3, 0, "E<> P(1).cs && P(2).cs"},
      {"trace store", 0, 0, 1, "E<> P(1).cs && P(2).cs"},
      {"sup over three expressions", 0, 0, 0, "sup{id > 0}: id, N - id, id + N"},
  };
  for (const Case &c : cases) {
    LoadedModel model = exploration_test::compileModelText(
        exploration_test::generatedModel("fischer 5"), "fischer 5");
    RunOptions options;
    options.order = c.order;
    options.representation = c.representation;
    options.traceKind = c.traceKind;
    ReachabilityRun run(model, options);
    const Outcome first = run.check(c.property);
    long allocations = 0;
    const Outcome second = run.again([&](auto search) { allocations = allocationsDuring(search); });
    EXPECT_EQ(second.explored, first.explored) << c.name;
    EXPECT_GT(second.explored, 500u) << c.name;
    // The kept list's enumerator (the object and its bucket buffer), and at most one new block
    // of the trace store.
    EXPECT_LE(allocations, 3) << c.name << ": " << second.explored << " states explored";
    EXPECT_EQ(exploration_test::statesInUse(*model.system), 0) << c.name;
  }
}

} // namespace
