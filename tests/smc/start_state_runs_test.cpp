// Statistical queries of every kind asked from a start state answer about that state: every run
// starts at its locations and values, at the point of its zone that `dbm::pickValuation` picks
// (whole values preferred, each clock in turn as small as the zone lets it be), with the run's
// own time at 0. Truths in closed form: P leaves A at a time uniform over what its invariant
// x <= 4 still allows, and counts the move in n; Q leaves C at a time uniform on [0, 3] (y
// starts at 0 in every start state here). P is the README's example of these rules.
//
// Tolerances. The error probabilities of the estimates, tests and comparisons are 1e-7, their
// intervals those of the checkers; a mean of N runs of a value within [0, 1] lies within
// sqrt(ln(2 / 1e-7) / (2N)) of its expectation but with probability 2 * 1e-7 (Hoeffding). The
// eight statistical checks of a case so fail by chance less than once in a million runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "concrete_run.h"
#include "dbm/bound.h"
#include "model/symbolic_state.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::automaton;
using smc_test::document;
using smc_test::StatisticalCheck;

constexpr double kError = 1e-7;

const std::string kModel =
    document("clock x, y; int[0,1] n;",
             automaton("P", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "", "", "n = 1"}}) +
                 automaton("Q", {{"C", "y <= 3"}, {"D"}}, {{"C", "D"}}),
             "system P, Q;");

Options strictOptions() {
  Options options = smc_test::statisticalOptions();
  options.alpha = kError;
  options.beta = kError;
  options.epsilon = 0.05;
  options.smcParametric = false;
  return options;
}

/// A start state in A and C, n = 0, y = 0, x within [low, high] (strict where asked).
SymbolicState *startState(System &system, int low, bool lowStrict, int high, bool highStrict) {
  SymbolicState *state = system.getInitialState(nullptr);
  dbm::fed_t &zone = state->getZone();
  zone.makeUnconstrained();
  zone.constrainClockTo(2, 0);
  zone.addConstraint(1, 0, dbm::makeRaw(high, !highStrict));
  zone.addConstraint(0, 1, dbm::makeRaw(-low, !lowStrict));
  return state;
}

struct Start {
  const char *zone;
  bool given; // false: no start state, the model's initial one
  int low;
  bool lowStrict;
  int high;
  bool highStrict;
  double x;     // where the runs start
  double leave; // Pr[<=1] (<> P.B)
};

const Start kStarts[] = {
    {"the initial state", false, 0, false, 0, false, 0.0, 0.25},
    {"x == 2", true, 2, false, 2, false, 2.0, 0.5},
    {"1 <= x <= 3", true, 1, false, 3, false, 1.0, 1.0 / 3},
    {"1 < x <= 3", true, 1, true, 3, false, 2.0, 0.5},
    {"1 < x < 2", true, 1, true, 2, true, 1.5, 0.4},
};

TEST(StartStateRuns, EveryStatisticalKindStartsThere) {
  const std::uint32_t seed = karvel::test::seed(11202);
  StatisticalCheck c(kModel, strictOptions());
  for (const Start &s : kStarts) {
    SCOPED_TRACE(std::string(s.zone) + ", seed " + std::to_string(seed));
    auto check = [&](const std::string &property, std::uint32_t offset) {
      base::ObjectRef<smc_test::CheckJob> job = c.job(property);
      if (s.given)
        job->setStartState(startState(c.system(), s.low, s.lowStrict, s.high, s.highStrict));
      base::RandomGenerator::setSeedBase(seed + offset);
      c.checker().check(job.get());
      EXPECT_TRUE(job->errors.empty()) << property;
      return job;
    };

    const auto estimate = check("Pr[<=1] (<> P.B)", 1);
    EXPECT_LE(estimate->lowerBound, s.leave);
    EXPECT_GE(estimate->upperBound, s.leave);

    const auto mitl = check("Pr (<>[0,1] P.B)", 2);
    EXPECT_LE(mitl->lowerBound, s.leave);
    EXPECT_GE(mitl->upperBound, s.leave);

    // 0.45 lies outside every indifference region of these starts (0.01 on either side).
    const auto test = check("Pr[<=1] (<> P.B) >= 0.45", 3);
    EXPECT_EQ(test->status, s.leave > 0.45 ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED);

    // Q leaves within 1 with probability 1/3: the ratio is 1.5 or 0.75 (at 1/3 the two are equal
    // and no side is asked for).
    if (std::abs(s.leave - 1.0 / 3) > 0.01) {
      const auto compare = check("Pr[<=1] (<> P.B) >= Pr[<=1] (<> Q.D)", 4);
      EXPECT_EQ(compare->status,
                s.leave > 1.0 / 3 ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED);
    }

    // x grows by the run's bound whatever happens: the largest x is the same in every run.
    const auto largest = check("E[<=1; 50] (max: x)", 5);
    EXPECT_NEAR(largest->estimate, s.x + 1, 1e-9);

    const int runs = 2000;
    const auto moved = check("E[<=1; " + std::to_string(runs) + "] (max: n)", 6);
    EXPECT_NEAR(moved->estimate, s.leave, smc_test::hoeffding(runs, kError));

    const auto traces = check("simulate 5 [<=1] {x}", 7);
    ASSERT_EQ(traces->simulation.series.size(), 1u);
    for (const auto &run : traces->simulation.series[0].runs) {
      ASSERT_FALSE(run.empty());
      EXPECT_EQ(run.front().time, 0.0);
      EXPECT_EQ(run.front().value, s.x);
    }

    const auto kept = check("simulate " + std::to_string(runs) + " [<=1] {x} : P.B", 8);
    ASSERT_EQ(kept->simulation.runsTried, static_cast<std::uint32_t>(runs));
    EXPECT_NEAR(static_cast<double>(kept->simulation.acceptingRuns) / runs, s.leave,
                smc_test::hoeffding(runs, kError));
  }
}

} // namespace
