// Whole searches in the target-distance order, set up as the model checker sets one up: "#dist"
// added before the first state, the distance stage behind the successor stage, and a list in the
// priority order that reads "#dist". Compared with breadth-first search on the same models.

#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <cstdint>
#include <string>

#include "explorer.h"
#include "generated_models.h"
#include "model/variable.h"

namespace {

using namespace exploration_test;

ExploreOptions searchFor(const std::string &query, SearchOrder order) {
  ExploreOptions options;
  options.query = query;
  options.order = order;
  return options;
}

// A walker crosses ten locations beside three counters that never touch it. Breadth-first
// search meets many mixes of counter values before the walker arrives; the target order puts
// every counter step last (the analysis sees no way from it to the walker's goal) and walks
// straight there, then explores the rest, since that estimate is not a proof.
TEST(TargetOrder, WalksTheChainWhereBreadthFirstWandersAmongTheCounters) {
  LoadedModel model = loadNamedModel("fixtures/target_chain");
  Explorer breadth(model, searchFor("Walker.L9", SearchOrder::BreadthFirst));
  const ExploreResult wide = breadth.run();
  ASSERT_TRUE(wide.reached);

  // The breadth-first search above left its states in the pool, without a slot for "#dist".
  Explorer target(model, searchFor("Walker.L9", SearchOrder::TargetDistance));
  const ExploreResult straight = target.run();
  ASSERT_TRUE(straight.reached);
  EXPECT_EQ(straight.beforeGoal, 9u) << "L0 to L8, each explored once";
  EXPECT_LT(straight.beforeGoal, wide.beforeGoal);
  EXPECT_EQ(straight.explored, wide.explored) << "the counter steps come last, not never";
  EXPECT_EQ(straight.satisfying, wide.satisfying);
  EXPECT_EQ(statesInUse(*model.system), 0);

  // A second target search on the same model finds "#dist" in place and walks the same way.
  target.clear();
  EXPECT_EQ(target.run().beforeGoal, 9u);
}

// The target order only reorders: it finds a goal exactly when breadth-first search does, and
// ends when there is none.
TEST(TargetOrder, FindsWhatBreadthFirstFinds) {
  struct Case {
    const char *model;
    const char *query;
    bool reached;
  };
  const Case cases[] = {
      {"fischer 4", "P(1).cs", true},
      {"fischer 5", "P(3).cs && P(1).wait", true},
      {"fischer 4", "P(1).cs && P(2).cs", false},
      {"fischer 4", "id == 4 && P(4).A", false},
      {"fixtures/target_chain", "Busy2.n == 3 && Walker.L4", true},
      {"fixtures/target_chain", "Busy1.n == 5", false},
  };
  for (const Case &c : cases) {
    const std::string name = std::string(c.model) + ": " + c.query;
    LoadedModel model = loadNamedModel(c.model);
    Explorer breadth(model, searchFor(c.query, SearchOrder::BreadthFirst));
    EXPECT_EQ(breadth.run().reached, c.reached) << name;
    Explorer target(model, searchFor(c.query, SearchOrder::TargetDistance));
    const ExploreResult result = target.run();
    EXPECT_EQ(result.reached, c.reached) << name;
    EXPECT_EQ(result.satisfying > 0, c.reached) << name;
    EXPECT_EQ(statesInUse(*model.system), 0) << name;
  }
}

// Successors carry their parent's "#dist" plus the distance of what they enter, so a list that
// takes the smallest "#dist" first hands states out in a never-falling order; a list left in
// another order does not.
TEST(TargetOrder, HandsOutStatesByTheirDistance) {
  for (const char *name : {"fischer 4", "fischer 6"}) {
    LoadedModel model = loadNamedModel(name);
    Explorer target(model, searchFor("P(2).cs", SearchOrder::TargetDistance));
    const Variable *dist = model.system->findVariable("#dist");
    ASSERT_NE(dist, nullptr);
    std::int32_t last = 0;
    std::uint64_t falls = 0;
    std::uint64_t rises = 0;
    target.run([&](SymbolicState &state) {
      const std::int32_t value = dist->getValue(&state);
      falls += value < last ? 1 : 0;
      rises += value > last ? 1 : 0;
      last = value;
    });
    EXPECT_EQ(falls, 0u) << name;
    EXPECT_GT(rises, 1u) << name;
  }
}

TEST(TargetOrder, NeedsAQuery) {
  LoadedModel model = loadNamedModel("fixtures/target_chain");
  EXPECT_THROW(Explorer(model, searchFor("", SearchOrder::TargetDistance)), ExploreRefusal);
  EXPECT_EQ(model.system->findVariable("#dist"), nullptr);
}

} // namespace

#endif
