// Simulate queries: plain and filtered simulations with their counts and texts, early stop,
// series of dynamic instances, steps inside a delay, and the filtered count's interval over
// many seeds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "checker/simulation_result.h"
#include "concrete_run.h"
#include "model/exceptions.h"
#include "smc/plots.h"
#include "smc/proba_simulator.h"
#include "statistical_kit.h"
#include "test_seed.h"

namespace {

using smc_test::automaton;
using smc_test::document;
using smc_test::StatisticalKit;

/// P leaves Start at a time uniform in [0, 10] for Goal or Other, chosen evenly.
const std::string kCoin = document("",
                                   automaton("P", {{"Start", "x <= 10"}, {"Goal"}, {"Other"}},
                                             {{"Start", "Goal"}, {"Start", "Other"}}, "clock x;"),
                                   "system P;");

/// P leaves Start at a time uniform in [0, 10] for Goal.
const std::string kUniform =
    document("", automaton("P", {{"Start", "x <= 10"}, {"Goal"}}, {{"Start", "Goal"}}, "clock x;"),
             "system P;");

/// A maker that spawns one Job at time 0 and one at time 1; a job never moves. With `exits`,
/// each job leaves when its clock reaches 2.
std::string spawning(bool exits) {
  using smc_test::Arc;
  using smc_test::Loc;
  std::vector<Loc> jobLocations{Loc{"W"}};
  std::vector<Arc> jobArcs;
  if (exits) {
    jobLocations[0].invariant = "c <= 2";
    jobLocations.push_back(Loc{"D"});
    jobArcs.push_back(Arc{"W", "D", "c >= 2", "", "exit()"});
  }
  std::vector<Loc> makerLocations{Loc{"L0"}, Loc{"L1", "t <= 1"}, Loc{"L2"}};
  makerLocations[0].urgent = true;
  const std::vector<Arc> makerArcs{Arc{"L0", "L1", "", "", "spawn Job()"},
                                   Arc{"L1", "L2", "t >= 1", "", "spawn Job()"}};
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>dynamic Job();"
         "</declaration>" +
         automaton("Job", jobLocations, jobArcs, "clock c;") +
         automaton("Maker", makerLocations, makerArcs, "clock t;") +
         "<system>system Maker;</system></nta>";
}

bool simulate(StatisticalKit &kit, ProbaSimulator &simulator) {
  static ExpressionRef never(new Constant(0));
  const std::int32_t resolution = 256;
  return kit.run(simulator, {{verifier::EXPRESSION, never.get()},
                             {verifier::SMCSTOPCONDITION, never.get()},
                             {verifier::SMCRESOLUTION, &resolution}});
}

TEST(ProbaSimulator, PlainSimulationRecordsEveryRun) {
  base::RandomGenerator::setSeedBase(karvel::test::seed(11));
  StatisticalKit kit(kUniform, "simulate 4 [<=20] {P.x}");
  ProbaSimulator simulator;
  EXPECT_TRUE(simulate(kit, simulator));
  const SimulationResult &r = kit.job->simulation;
  EXPECT_EQ(r.acceptingRuns, 4u);
  EXPECT_EQ(r.runsTried, 4u);
  ASSERT_EQ(r.series.size(), 1u);
  ASSERT_EQ(r.series[0].runs.size(), 4u);
  for (const auto &points : r.series[0].runs) {
    // x rises from 0 at slope 1 until the run passes its bound: one straight line.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].time, 0.0);
    EXPECT_EQ(points[0].value, 0.0);
    EXPECT_NEAR(points[1].time, 20.1, 1e-9);
    EXPECT_NEAR(points[1].value, 20.1, 1e-9);
  }
  // A plain simulation leaves the feedback alone.
  EXPECT_EQ(kit.feedback, "");
}

TEST(ProbaSimulator, FilteredSimulationKeepsTheAcceptedRuns) {
  struct Case {
    const char *property;
    std::uint32_t seed;
    std::uint32_t accepted;
    std::uint32_t tried;
  };
  const Case cases[] = {
      // 3 of 10 runs reach Goal with this seed.
      {"simulate 10 [<=20] {P.x} : P.Goal", 34, 3, 10},
      {"simulate 10 [<=20] {P.x} : P.x > 30", 5, 0, 10},
      // Stops at the second accepted run.
      {"simulate 50 [<=20] {P.x} : 2 : P.Goal", 5, 2, 0},
  };
  for (const Case &c : cases) {
    base::RandomGenerator::setSeedBase(c.seed);
    StatisticalKit kit(kCoin, c.property);
    ProbaSimulator simulator;
    const bool verdict = simulate(kit, simulator);
    const SimulationResult &r = kit.job->simulation;
    EXPECT_EQ(verdict, c.accepted != 0) << c.property;
    EXPECT_EQ(kit.verdict.count, 1) << c.property;
    EXPECT_EQ(r.acceptingRuns, c.accepted) << c.property;
    if (c.tried != 0) {
      EXPECT_EQ(r.runsTried, c.tried) << c.property;
    } else {
      EXPECT_LT(r.runsTried, 50u) << c.property;
      EXPECT_GE(r.runsTried, c.accepted) << c.property;
    }
    ASSERT_EQ(r.series.size(), 1u);
    EXPECT_EQ(r.series[0].runs.size(), c.accepted) << c.property;
    for (const auto &points : r.series[0].runs) {
      EXPECT_FALSE(points.empty()) << c.property;
    }
    EXPECT_EQ(kit.feedback, "Tried " + std::to_string(r.runsTried) + " runs in total and found " +
                                std::to_string(c.accepted) + " accepting runs.")
        << c.property;
  }
}

TEST(ProbaSimulator, SpawnedInstancesGetTheirOwnSeries) {
  base::RandomGenerator::setSeedBase(karvel::test::seed(3));
  StatisticalKit kit(spawning(true), "simulate 2 [<=10] {foreach (j : Job) (j.c)}");
  ProbaSimulator simulator;
  EXPECT_TRUE(simulate(kit, simulator));
  const std::vector<SimulationSeries> &series = kit.job->simulation.series;
  // The query's own series, then one per instance and run (the slots are reused by the second
  // run, which starts its instances afresh).
  ASSERT_GE(series.size(), 3u);
  EXPECT_EQ(series[0].instance, -1);
  for (std::size_t k = 0; k < series[0].runs.size(); ++k) {
    EXPECT_TRUE(series[0].runs[k].empty()) << "the foreach itself is never evaluated";
  }
  for (std::size_t k = 1; k < series.size(); ++k) {
    const SimulationSeries &s = series[k];
    EXPECT_NE(s.instance, -1);
    EXPECT_EQ(s.name, series[0].expression->getText());
    EXPECT_FALSE(s.isClock);
    EXPECT_TRUE(s.ended) << "every job exits at c = 2";
    ASSERT_EQ(s.runs.size(), 2u);
    std::size_t filled = 0;
    for (const auto &points : s.runs) {
      if (points.empty()) {
        continue;
      }
      ++filled;
      // Born at 0 or 1 with c = 0; recorded until it leaves at c = 2.
      EXPECT_EQ(points.front().value, 0.0);
      EXPECT_NEAR(points.back().value, 2.0, 1e-9);
      EXPECT_NEAR(points.back().time - points.front().time, 2.0, 1e-9);
    }
    EXPECT_EQ(filled, 1u) << "an instance series is filled in the run it was born in";
  }
}

TEST(ProbaSimulator, StepsOfASumInsideOneDelayAreRecordedAroundEachStep) {
  base::RandomGenerator::setSeedBase(karvel::test::seed(4));
  StatisticalKit kit(spawning(false), "simulate 1 [<=10] {sum (j : Job) (j.c >= 2)}");
  ProbaSimulator simulator;
  EXPECT_TRUE(simulate(kit, simulator));
  const std::vector<SimulationSeries> &series = kit.job->simulation.series;
  ASSERT_EQ(series.size(), 1u);
  ASSERT_EQ(series[0].runs.size(), 1u);
  const auto &points = series[0].runs[0];
  // Jobs born at 0 and 1 reach c = 2 at 2 and 3, both inside the last delay, which runs past
  // the bound.
  const double expected[][2] = {{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}};
  ASSERT_EQ(points.size(), std::size(expected) + 1);
  EXPECT_GT(points.back().time, 10.0);
  EXPECT_EQ(points.back().value, 2.0);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_NEAR(points[i].time, expected[i][0], 1e-7) << i;
    EXPECT_EQ(points[i].value, expected[i][1]) << i;
  }
  EXPECT_LT(points[1].time, 2.0);
  EXPECT_GT(points[2].time, 2.0);
}

TEST(ProbaSimulator, StepBoundedRunsUseStepCountsAsTime) {
  base::RandomGenerator::setSeedBase(karvel::test::seed(6));
  StatisticalKit kit(spawning(false), "simulate 1 [#<=2] {sum (j : Job) (j.c >= 2)}");
  ProbaSimulator simulator;
  EXPECT_TRUE(simulate(kit, simulator));
  const auto &points = kit.job->simulation.series.at(0).runs.at(0);
  ASSERT_FALSE(points.empty());
  for (const SimulationSeries::Point &p : points) {
    EXPECT_LE(p.time, 2.0);
    EXPECT_EQ(p.value, 0.0) << "no job reaches c = 2 within two steps";
  }
}

TEST(ProbaSimulator, AnObservedValueThatOverflowsNamesItsSeries) {
  base::RandomGenerator::setSeedBase(karvel::test::seed(7));
  StatisticalKit kit(
      document("double d = 1.0;",
               automaton("P", {{"A", "x <= 1"}}, {{"A", "A", "x >= 1", "", "x = 0, d = d * 1e200"}},
                         "clock x;"),
               "system P;"),
      "simulate 1 [<=10] {d}");
  ProbaSimulator simulator;
  try {
    simulate(kit, simulator);
    ADD_FAILURE() << "no overflow";
  } catch (const CannotEvaluateExpression &e) {
    EXPECT_STREQ(e.what(), "Overflow on observed variable: d");
    EXPECT_EQ(e.getContext(), "d");
  }
}

TEST(ProbaSimulator, ZenoRunEndsTheSimulationWithoutCuttingTheLists) {
  smc_test::Loc loop{"L"};
  loop.urgent = true;
  const std::string zeno =
      document("", automaton("P", {loop}, {{"L", "L"}}, "clock x;"), "system P;");
  for (const char *property : {"simulate 3 [<=10] {P.x}", "simulate 3 [<=10] {P.x} : P.x > 5"}) {
    base::RandomGenerator::setSeedBase(karvel::test::seed(8));
    StatisticalKit kit(zeno, property);
    ProbaSimulator simulator;
    EXPECT_FALSE(simulate(kit, simulator)) << property;
    const SimulationResult &r = kit.job->simulation;
    EXPECT_EQ(r.acceptingRuns, 0u) << property;
    EXPECT_EQ(r.runsTried, 0u) << property;
    EXPECT_EQ(r.series.at(0).runs.size(), 3u) << property;
    // Filtered or not, the runs stopped on the model: its report stays.
    EXPECT_EQ(kit.feedback, "Run exceeds 100000 steps: probably Zeno behavior.\n") << property;
  }
}

TEST(ProbaSimulator, TailLogOnlyWhenAsked) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("karvel_tail_" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  for (const bool dump : {false, true}) {
    if (dump) {
      ::setenv("KARVEL_DUMP_STATE", "1", 1);
    } else {
      ::unsetenv("KARVEL_DUMP_STATE");
    }
    base::RandomGenerator::setSeedBase(karvel::test::seed(9));
    StatisticalKit kit(kUniform, "simulate 2 [<=20] {P.x, 2 * P.x}");
    ProbaSimulator simulator;
    simulate(kit, simulator);
    EXPECT_EQ(std::filesystem::exists("simulation_tail.log"), dump);
  }
  std::ifstream tail("simulation_tail.log");
  std::string line;
  int lines = 0;
  while (std::getline(tail, line)) {
    ++lines;
    // The last point of each series: " time value" twice.
    EXPECT_EQ(line, " 20.1 20.1 20.1 40.2") << lines;
  }
  EXPECT_EQ(lines, 2);
  ::unsetenv("KARVEL_DUMP_STATE");
  std::filesystem::current_path(before);
  std::filesystem::remove_all(scratch);
}

// Over K seeds, the Clopper-Pearson interval (alpha = 0.01) of the accepted share of a filtered
// simulation contains the true probability 0.4 (Goal within 4 of a uniform time on [0, 10]) in
// at least 95% of the simulations. Each interval misses with probability at most 0.01, so 11 or
// more misses out of 200 happen with probability below 1e-9.
TEST(ProbaSimulator, FilteredShareIntervalContainsTheProbability) {
  const std::uint32_t base = karvel::test::seed(1000);
  const int simulations = 200;
  const int runs = 200;
  int contained = 0;
  for (int k = 0; k < simulations; ++k) {
    base::RandomGenerator::setSeedBase(base + static_cast<std::uint32_t>(k) * 7919u);
    StatisticalKit kit(kUniform, "simulate " + std::to_string(runs) + " [<=4] {P.x} : P.Goal");
    ProbaSimulator simulator;
    simulate(kit, simulator);
    const double kept = kit.job->simulation.acceptingRuns;
    const double lower = clopperPearsonLower(kept, runs, 0.01);
    const double upper = clopperPearsonUpper(kept, runs, 0.01);
    contained += lower <= 0.4 && 0.4 <= upper ? 1 : 0;
  }
  EXPECT_GE(contained, 190) << "seed base " << base;
}

} // namespace
