// The distance stage with the default switches: when it works at all, and the "#dist" it gives
// each successor (infinite for those it estimates cannot lead to the query, which still go on). The
// switches themselves are tested in child processes (distance_switches_test.cpp).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deadlock_stand_in.h"
#include "distance_models.h"
#include "exploration/distance_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/polyhedra_filter.h"
#include "model/exceptions.h"

namespace {

using namespace exploration_test;
using distance::kInfinite;

TEST(DistanceFilter, WithoutTheTargetOrderItBuildsNothingAndPassesEverything) {
  for (const bool answer : {true, false}) {
    TargetChain run;
    run.sink->answer = answer;
    run.stage.prepare();
    EXPECT_EQ(run.stage.getAnalysis(), nullptr);
    EXPECT_FALSE(run.stage.isActive());
    // Distances were never written: the edges and locations keep their initial marks.
    EXPECT_EQ(run.process->getEdges()[0]->getDistance(), -1);
    EXPECT_EQ(run.put(3, kInfinite), answer); // an edge that leads nowhere, a hopeless parent
    EXPECT_EQ(run.put(0, 5), answer);
    EXPECT_EQ(run.sink->seen,
              (std::vector<std::string>{"P:L0->Spin #dist=2147483647", "P:L0->L1 #dist=5"}));
    EXPECT_EQ(run.kit.statesInUse(), 0);
  }
}

TEST(DistanceFilter, DefaultWeightsAddTheEnteredDistancesAlongThePath) {
  struct Case {
    const char *name;
    std::size_t edge;
    std::int32_t parent;
    bool passes;
    const char *seen;
  };
  const Case cases[] = {
      {"a first step gets twice the entered distance", 0, 0, true, "P:L0->L1 #dist=8"},
      {"a later step adds it to its parent's", 1, 8, true, "P:L1->L2 #dist=9"},
      {"twice again from a parent at 0", 1, 0, true, "P:L1->L2 #dist=2"},
      {"entering the goal, itself infinite", 2, 9, true, "P:L2->Goal #dist=2147483647"},
      // The estimate can be wrong: these go last in the priority order, never away.
      {"a hopeless parent's successors go on at infinity", 0, kInfinite, true,
       "P:L0->L1 #dist=2147483647"},
      {"an edge that leads nowhere goes on at infinity", 3, 0, true, "P:L0->Spin #dist=2147483647"},
  };
  for (const Case &c : cases) {
    TargetChain run;
    run.prepareTargetRun();
    ASSERT_TRUE(run.stage.isActive()) << c.name;
    EXPECT_EQ(run.put(c.edge, c.parent), c.passes) << c.name;
    EXPECT_EQ(run.sink->seen,
              c.seen != nullptr ? std::vector<std::string>{c.seen} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(run.kit.statesInUse(), 0) << c.name;
  }
}

TEST(DistanceFilter, PassesTheNextStagesAnswerAndNullItems) {
  TargetChain run;
  run.prepareTargetRun();
  run.sink->answer = false;
  EXPECT_FALSE(run.put(0, 0));
  EXPECT_FALSE(run.stage.put(nullptr));
  EXPECT_EQ(run.sink->seen, (std::vector<std::string>{"P:L0->L1 #dist=8", "null"}));
  EXPECT_EQ(run.kit.statesInUse(), 0);
}

TEST(DistanceFilter, QueriesWithoutATarget) {
  struct Case {
    const char *name;
    ExpressionRef query;
    bool active;
    bool passes;
  };
  const Case cases[] = {
      // The heuristic cannot help: the stage stands aside.
      {"deadlock", ExpressionRef(new DeadlockExpr()), false, true},
      // Nothing seems to lead to the target: every successor goes on, at infinity.
      {"a query that reads nothing", uses({}), true, true},
  };
  for (const Case &c : cases) {
    TargetChain run;
    run.stage.setProperty(verifier::EXPRESSION, c.query.get());
    run.prepareTargetRun();
    EXPECT_EQ(run.stage.isActive(), c.active) << c.name;
    for (std::size_t edge = 0; edge < 4; ++edge) {
      EXPECT_EQ(run.put(edge, 0), c.passes) << c.name << " edge " << edge;
    }
    EXPECT_EQ(run.sink->seen.size(), c.passes ? 4u : 0u) << c.name;
    EXPECT_EQ(run.kit.statesInUse(), 0) << c.name;
  }
}

TEST(DistanceFilter, EveryPrepareAnalysesAfresh) {
  TargetChain run;
  run.prepareTargetRun();
  const DistanceAnalysis *first = run.stage.getAnalysis();
  ASSERT_NE(first, nullptr);
  // A new query: L2 is now the target, so L1 is at distance 1 and L0 at 4.
  const ExpressionRef atL2 =
      uses({run.kit.system
                ->addLocationVariable(run.process->getIndex(), run.process->getLocation(2), false)
                ->getNumber()});
  run.stage.setProperty(verifier::EXPRESSION, atL2.get());
  run.stage.prepare();
  EXPECT_EQ(run.process->getLocation(0)->getDistance(), 4);
  EXPECT_EQ(run.process->getLocation(2)->getDistance(), kInfinite);
  EXPECT_TRUE(run.put(0, 0)); // enters L1 at 1
  EXPECT_TRUE(run.put(2, 0)); // L2 -> Goal no longer leads anywhere: last, not away
  EXPECT_EQ(run.sink->seen,
            (std::vector<std::string>{"P:L0->L1 #dist=2", "P:L2->Goal #dist=2147483647"}));
}

TEST(DistanceFilter, ARunWithoutItsSettingsIsABug) {
  {
    TargetChain run;
    run.stage.setProperty(verifier::SYSTEM, nullptr);
    EXPECT_THROW(run.prepareTargetRun(), Bug);
  }
  {
    TargetChain run;
    run.stage.setProperty(verifier::EXPRESSION, nullptr);
    EXPECT_THROW(run.prepareTargetRun(), Bug);
  }
  {
    // A system without "#dist": the stage must not write into a variable it does not have.
    NetKit kit;
    Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
    kit.edge(*p, 0, 1);
    const ExpressionRef query = uses(
        {kit.system->addLocationVariable(p->getIndex(), p->getLocation(1), false)->getNumber()});
    DistanceFilter stage;
    stage.setProperty(verifier::SYSTEM, kit.system.get());
    stage.setProperty(verifier::EXPRESSION, query.get());
    stage.setProperty(verifier::TARGET_ORDER, nullptr);
    EXPECT_THROW(stage.prepare(), Bug);
    EXPECT_FALSE(stage.isActive());
  }
}

TEST(DistanceFilter, TheRegistryBuildsBothStages) {
  FilterConfiguration registry;
  EXPECT_NE(registry.getFilterAs<DistanceFilter>(stagenames::DISTANCE_FILTER), nullptr);
  EXPECT_NE(registry.getFilterAs<PolyhedraFilter>(stagenames::POLYHEDRA_FILTER), nullptr);
}

} // namespace
