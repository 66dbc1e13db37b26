// The sorting stages: the order in which the successors of one state leave, the random draws
// they make, and what happens to buffered successors when something goes wrong.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock_kit.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "exploration/sorting_filter.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

// The cost of each state, read by the cost function below.
std::map<const SymbolicState *, std::int32_t> gCosts;
int gCostCalls = 0;

std::int32_t costOf(const SymbolicState *state) {
  ++gCostCalls;
  return gCosts.at(state);
}

/// Records the names of the successors it receives (by state) and recycles them; throws on the
/// put numbered `throwAt` (0: never).
class NamingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    ++puts;
    if (puts == throwAt) {
      item->state->recycle();
      throw std::runtime_error("next stage failed");
    }
    order += names.at(item->state);
    item->state->recycle();
    return true;
  }
  std::map<const SymbolicState *, char> names;
  std::string order;
  int puts = 0;
  int throwAt = 0;
};

/// A one-clock, one-process model whose pooled states serve as successors.
struct SortingBench {
  clock_kit::ClockModel model{1, {1}};
  NamingSink sink;
  CostFunction cost{costOf};

  /// Fills the pool first, so that taking and returning states leaves its size as it was.
  SortingBench() {
    std::vector<SymbolicState *> states;
    for (int k = 0; k < 8; ++k) {
      states.push_back(model.state({0}, dbm::fed_t(model.dimension())));
    }
    for (SymbolicState *state : states) {
      state->recycle();
    }
  }

  /// Puts one successor per name (with the cost given, if any) into the stage.
  void feed(SortingFilter &stage, const std::string &names, std::vector<std::int32_t> costs = {}) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      Successor item;
      item.state = model.state({0}, dbm::fed_t(model.dimension()));
      sink.names[item.state] = names[k];
      if (k < costs.size()) {
        gCosts[item.state] = costs[k];
      }
      EXPECT_TRUE(stage.put(&item));
    }
  }

  std::unique_ptr<CostSortingFilter> costStage() {
    auto stage = std::make_unique<CostSortingFilter>();
    stage->connect(&sink);
    stage->setProperty(verifier::SYSTEM, model.system.get());
    stage->setProperty(verifier::PRUNING, &cost);
    return stage;
  }
  std::unique_ptr<RandomSortingFilter> randomStage() {
    auto stage = std::make_unique<RandomSortingFilter>();
    stage->connect(&sink);
    stage->setProperty(verifier::SYSTEM, model.system.get());
    return stage;
  }
};

/// The k-th draw (from 1) of the sequence that srand48(seed) starts.
long drawOf(long seed, int k) {
  srand48(seed);
  long value = 0;
  for (int i = 0; i < k; ++i) {
    value = lrand48();
  }
  return value;
}

TEST(CostSorting, HandsTheGreatestCostOnFirstAndTheCheapestLast) {
  struct Case {
    const char *names;
    std::vector<std::int32_t> costs;
    const char *order;
  };
  const Case cases[] = {
      {"abc", {5, 2, 7}, "cab"},
      {"ab", {0, -1}, "ab"}, // -1 is cheaper: it leaves last, to be explored first
      {"abcd", {-5, 1073741823, 0, -2147483647 - 1}, "bcad"},
      {"a", {3}, "a"},
  };
  for (const Case &c : cases) {
    SortingBench bench;
    auto stage = bench.costStage();
    bench.feed(*stage, c.names, c.costs);
    EXPECT_EQ(bench.sink.order, "") << c.names; // nothing leaves before the state is done
    EXPECT_TRUE(stage->afterPut(false)) << c.names;
    EXPECT_EQ(bench.sink.order, c.order) << c.names;
    // The buffer is empty again: a state without successors sends nothing.
    stage->afterPut(true);
    EXPECT_EQ(bench.sink.order, c.order) << c.names;
  }
}

TEST(CostSorting, EqualCostsLeaveInDescendingOrderOfTheirDraws) {
  bool seenEach[2] = {false, false};
  for (long seed = 1; seed <= 8; ++seed) {
    SortingBench bench;
    auto stage = bench.costStage();
    const bool firstDrawLarger =
        static_cast<std::uint32_t>(drawOf(seed, 1)) > static_cast<std::uint32_t>(drawOf(seed, 2));
    seenEach[firstDrawLarger ? 1 : 0] = true;
    srand48(seed);
    bench.feed(*stage, "ab", {3, 3});
    stage->afterPut(true);
    EXPECT_EQ(bench.sink.order, firstDrawLarger ? "ab" : "ba") << "seed " << seed;
  }
  EXPECT_TRUE(seenEach[0] && seenEach[1]) << "the seeds do not cover both orders";
}

TEST(Sorting, OneSuccessorCostsOneDrawAndOneCostInTheCostStageAndNothingInTheRandomStage) {
  const long seed = 37;
  {
    SortingBench bench;
    auto stage = bench.costStage();
    gCostCalls = 0;
    srand48(seed);
    bench.feed(*stage, "a", {4});
    stage->afterPut(true);
    EXPECT_EQ(gCostCalls, 1);
    const long next = lrand48();
    EXPECT_EQ(next, drawOf(seed, 2));
    EXPECT_EQ(bench.sink.order, "a");
  }
  {
    SortingBench bench;
    auto stage = bench.randomStage();
    srand48(seed);
    bench.feed(*stage, "a");
    stage->afterPut(true);
    const long next = lrand48();
    EXPECT_EQ(next, drawOf(seed, 1));
    EXPECT_EQ(bench.sink.order, "a");
  }
}

TEST(RandomSorting, ShufflesForwardWithOneDrawPerPosition) {
  // A seed whose first draw is even (j = 0 for i = 1) and whose second is 2 modulo 3 (j = 2 for
  // i = 2): only the first exchange happens, so a, b, c leaves as b, a, c.
  long seed = 0;
  while (!(static_cast<std::uint32_t>(drawOf(seed, 1)) % 2 == 0 &&
           static_cast<std::uint32_t>(drawOf(seed, 2)) % 3 == 2)) {
    ++seed;
  }
  SortingBench bench;
  auto stage = bench.randomStage();
  srand48(seed);
  bench.feed(*stage, "abc");
  EXPECT_TRUE(stage->afterPut(false));
  EXPECT_EQ(bench.sink.order, "bac") << "seed " << seed;
  const long next = lrand48();
  EXPECT_EQ(next, drawOf(seed, 3)); // two draws for three successors
  stage->afterPut(true);
  EXPECT_EQ(bench.sink.order, "bac");
}

TEST(Sorting, BufferedSuccessorsHoldTheirExtrasUntilTheyLeave) {
  SortingBench bench;
  base::ObjectRef<base::Object> extra(new base::Object());
  auto stage = bench.randomStage();
  Successor item;
  item.state = bench.model.state({0}, dbm::fed_t(bench.model.dimension()));
  item.extra = extra;
  bench.sink.names[item.state] = 'a';
  stage->put(&item);
  item.extra = base::ObjectRef<base::Object>();
  EXPECT_EQ(extra->referenceCount(), 2);
  stage->afterPut(true);
  EXPECT_EQ(extra->referenceCount(), 1);
}

TEST(Sorting, NothingIsLostWhenTheNextStageThrowsOrTheStageDiesFull) {
  for (int kind = 0; kind < 2; ++kind) {
    SortingBench bench;
    std::unique_ptr<SortingFilter> stage;
    if (kind == 0) {
      stage = bench.costStage();
    } else {
      stage = bench.randomStage();
    }
    const std::size_t pooled = bench.model.system->pooledStateCount();
    bench.feed(*stage, "abcd", {1, 2, 3, 4});
    bench.sink.throwAt = 2;
    EXPECT_THROW(stage->afterPut(true), std::runtime_error) << kind;
    // One went through, one died in the next stage, two went back unsent.
    EXPECT_EQ(bench.sink.order.size(), 1U) << kind;
    EXPECT_EQ(bench.model.system->pooledStateCount(), pooled) << kind;
    // The buffer is empty: the next state's successors come alone.
    bench.sink.throwAt = 0;
    bench.sink.order.clear();
    bench.feed(*stage, "e", {0});
    stage->afterPut(true);
    EXPECT_EQ(bench.sink.order, "e") << kind;

    bench.feed(*stage, "fg", {0, 0});
    stage.reset();
    EXPECT_EQ(bench.model.system->pooledStateCount(), pooled) << kind;
  }
}

TEST(CostSorting, RefusesToSortWithoutACostFunction) {
  SortingBench bench;
  CostSortingFilter stage;
  stage.connect(&bench.sink);
  const std::size_t pooled = bench.model.system->pooledStateCount();
  Successor item;
  item.state = bench.model.state({0}, dbm::fed_t(bench.model.dimension()));
  EXPECT_THROW(stage.put(&item), Bug);
  EXPECT_EQ(bench.model.system->pooledStateCount(), pooled);
  // A null cost key clears an earlier function.
  stage.setProperty(verifier::PRUNING, &bench.cost);
  stage.setProperty(verifier::PRUNING, nullptr);
  item.state = bench.model.state({0}, dbm::fed_t(bench.model.dimension()));
  EXPECT_THROW(stage.put(&item), Bug);
}

TEST(Sorting, FactoriesBuildEmptyStagesOfTheirKind) {
  FilterConfiguration configuration;
  std::unique_ptr<pipeline::Connectable> cost = createCostSortingFilter(configuration, "x");
  std::unique_ptr<pipeline::Connectable> random = createRandomSortingFilter(configuration, "x");
  EXPECT_NE(dynamic_cast<CostSortingFilter *>(cost.get()), nullptr);
  EXPECT_NE(dynamic_cast<RandomSortingFilter *>(random.get()), nullptr);
  // The driver registers one of them under the stage name; no default exists.
  EXPECT_EQ(configuration.getFilter(stagenames::SORTING_FILTER), nullptr);
  configuration.replace(stagenames::SORTING_FILTER, createRandomSortingFilter);
  std::unique_ptr<pipeline::Connectable> registered =
      configuration.getFilter(stagenames::SORTING_FILTER);
  EXPECT_NE(dynamic_cast<RandomSortingFilter *>(registered.get()), nullptr);
}

} // namespace
