// MITL probability checking: the run count, the interval and histogram of sure outcomes, the
// last rewrite after an infinite delay, Zeno runs and failed steps, the interval's coverage
// over many seeds, and windows that open after the start against their closed-form truths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "concrete_run.h"
#include "smc/proba_mitl.h"
#include "statistical_kit.h"
#include "test_seed.h"

namespace {

using smc_test::automaton;
using smc_test::document;
using smc_test::StatisticalKit;

/// P leaves Start at a time uniform in [0, 10] for Goal, where it stays for ever.
const std::string kUniform =
    document("", automaton("P", {{"Start", "x <= 10"}, {"Goal"}}, {{"Start", "Goal"}}, "clock x;"),
             "system P;");

/// P leaves Start after an exponential time of rate 1/2 for Goal, where it stays for ever.
const std::string kExponential =
    document("", automaton("P", {{"Start", "", "1:2"}, {"Goal"}}, {{"Start", "Goal"}}, "clock x;"),
             "system P;");

/// C counts the events of a Poisson process of rate 2 in n.
const std::string kCounter = document(
    "int n;", automaton("C", {{"Count", "", "2"}}, {{"Count", "Count", "", "", "n = n + 1"}}),
    "system C;");

/// P loops in an urgent location: time never passes.
std::string zenoModel() {
  smc_test::Loc loop{"L"};
  loop.urgent = true;
  return document("", automaton("P", {loop}, {{"L", "L"}}, "clock x;"), "system P;");
}
const std::string kZeno = zenoModel();

/// P must leave L by x = 1 but has no way out.
const std::string kTimeLock =
    document("", automaton("P", {{"L", "x <= 1"}, {"M"}}, {}, "clock x;"), "system P;");

struct Parameters {
  double alpha = 0.05;
  double epsilon = 0.05;
  double width = 0.0;
  std::int32_t bars = 0;
};

bool check(StatisticalKit &kit, ProbaMitl &checker, const Parameters &p = Parameters()) {
  const ExpressionRef formula = kit.job->getExpression(0);
  return kit.run(checker, {{verifier::EXPRESSION, formula.get()},
                           {verifier::ALPHA, &p.alpha},
                           {verifier::EPSILON, &p.epsilon},
                           {verifier::HISTOWIDTH, &p.width},
                           {verifier::HISTOBARS, &p.bars}});
}

TEST(ProbaMitl, RunCountClampsBeforeItBecomesAnInt) {
  struct Case {
    double alpha;
    double epsilon;
    std::int32_t runs;
  };
  const Case cases[] = {
      {0.05, 0.05, 738},
      {0.01, 0.05, 1060},
      {0.05, 0.01, 18445},
      {0.05, 1e-6, std::numeric_limits<std::int32_t>::max()},
      {0.05, 0.0, std::numeric_limits<std::int32_t>::max()},
      {3.0, 0.05, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ProbaMitl::runCount(c.alpha, c.epsilon), c.runs) << c.alpha << " " << c.epsilon;
  }
}

TEST(ProbaMitl, SureOutcomesGiveTheirIntervalHistogramAndRunsText) {
  struct Case {
    const char *property;
    double estimate;
    double lower;
    double upper;
    std::uint32_t withoutValue;
    double latest; ///< the largest decision time
  };
  const Case cases[] = {
      // Decided by the initial state: every decision at time 0.
      {"Pr (<>[0,10] P.Start)", 1.0, 0.95, 1.0, 0, 0.0},
      // Goal is reached by time 10; the rewrite that decides it is on the Goal state.
      {"Pr (<>[0,20] P.Goal)", 1.0, 0.95, 1.0, 0, 10.0},
      // Never reached within [0, 20] after the first step: fails at once.
      {"Pr (<>[0,20] P.x > 100)", 0.0, 0.0, 0.05, 738, 0.0},
  };
  for (const Case &c : cases) {
    base::RandomGenerator::setSeedBase(karvel::test::seed(21));
    StatisticalKit kit(kUniform, c.property);
    ProbaMitl checker;
    EXPECT_TRUE(check(kit, checker)) << c.property;
    EXPECT_EQ(kit.verdict.count, 1) << c.property;
    EXPECT_DOUBLE_EQ(kit.job->estimate, c.estimate) << c.property;
    EXPECT_DOUBLE_EQ(kit.job->lowerBound, c.lower) << c.property;
    EXPECT_DOUBLE_EQ(kit.job->upperBound, c.upper) << c.property;
    EXPECT_EQ(kit.feedback, "(738 runs) ") << c.property;
    const Histogram &h = kit.job->histogram;
    if (c.withoutValue == 738) {
      EXPECT_FALSE(h.present()) << c.property;
      continue;
    }
    EXPECT_EQ(h.title, "run duration in time");
    EXPECT_EQ(h.runs, 738u) << c.property;
    EXPECT_EQ(h.runsWithoutValue, c.withoutValue) << c.property;
    EXPECT_GE(h.min, 0.0) << c.property;
    EXPECT_LE(h.max, c.latest + 1e-9) << c.property;
  }
}

TEST(ProbaMitl, AnInfiniteDelayGetsOneMoreRewrite) {
  // After P reaches Goal nothing can happen any more: the rewrite that sees Goal is the extra
  // one on the last state, with the infinite delay.
  base::RandomGenerator::setSeedBase(karvel::test::seed(22));
  StatisticalKit kit(kUniform, "Pr ([][0,1000] (P.Start || P.Goal))");
  ProbaMitl checker;
  EXPECT_TRUE(check(kit, checker));
  EXPECT_DOUBLE_EQ(kit.job->estimate, 1.0);
  // An obligation that the last state does not meet fails there.
  StatisticalKit failing(kUniform, "Pr ([][0,1000] P.Start)");
  ProbaMitl second;
  EXPECT_TRUE(check(failing, second));
  EXPECT_DOUBLE_EQ(failing.job->estimate, 0.0);
}

TEST(ProbaMitl, ZenoRunsAndFailedStepsGiveFalseAndKeepTheirText) {
  struct Case {
    const std::string *model;
    const char *property;
    const char *feedbackStart;
  };
  const Case cases[] = {
      {&kZeno, "Pr ([][0,5] P.L)", "Run exceeds 100000 steps: probably Zeno behavior.\n"},
      {&kTimeLock, "Pr (<>[0,5] P.M)", "Location P.L\n"},
  };
  for (const Case &c : cases) {
    base::RandomGenerator::setSeedBase(karvel::test::seed(23));
    StatisticalKit kit(*c.model, c.property);
    ProbaMitl checker;
    EXPECT_FALSE(check(kit, checker)) << c.property;
    EXPECT_EQ(kit.verdict.count, 1) << c.property;
    EXPECT_FALSE(kit.verdict.result) << c.property;
    EXPECT_EQ(kit.feedback.rfind(c.feedbackStart, 0), 0u) << c.property << ": " << kit.feedback;
    EXPECT_EQ(kit.job->estimate, -1.0) << c.property;
    EXPECT_FALSE(kit.job->histogram.present()) << c.property;
  }
}

// Over K seeds at alpha = 0.01 and epsilon = 0.05, the interval [p - e, p + e] contains the
// probability 0.4 of reaching Goal within 4 in at least 95% of the checks. Each check (1060
// runs) misses with probability at most 0.01 by the bound its run count comes from, so 11 or
// more misses out of 200 happen with probability below 1e-9.
TEST(ProbaMitl, IntervalContainsTheProbability) {
  const std::uint32_t base = karvel::test::seed(2000);
  const int checks = 200;
  Parameters p;
  p.alpha = 0.01;
  int contained = 0;
  for (int k = 0; k < checks; ++k) {
    base::RandomGenerator::setSeedBase(base + static_cast<std::uint32_t>(k) * 7919u);
    StatisticalKit kit(kUniform, "Pr (<>[0,4] P.Goal)");
    ProbaMitl checker;
    check(kit, checker, p);
    EXPECT_EQ(kit.feedback, "(1060 runs) ");
    contained += kit.job->lowerBound <= 0.4 && 0.4 <= kit.job->upperBound ? 1 : 0;
  }
  EXPECT_GE(contained, 190) << "seed base " << base;
}

// Windows that open after the start: the state whose stay covers the opening counts. Each
// estimate is the share of N = 18445 independent runs (alpha 0.05, epsilon 0.01); by Hoeffding's
// inequality it lies farther than sqrt(ln(2e6) / (2N)) = 0.0198 from the truth with probability
// below 1e-6.
TEST(ProbaMitl, WindowsOpeningLaterMatchTheirClosedForms) {
  struct Case {
    const std::string *model;
    const char *property;
    double truth;
  };
  const Case cases[] = {
      // Goal is entered at a time uniform on [0, 10] and held for ever.
      {&kUniform, "Pr (<>[2,4] P.Goal)", 0.4}, // entered by 4
      {&kUniform, "Pr ([][2,4] P.Goal)", 0.2}, // entered by 2
      // Start must hold up to the moment in the window where Goal does: entered in [2, 4].
      {&kUniform, "Pr (P.Start U[2,4] P.Goal)", 0.2},
      // Entered after an exponential time of rate 1/2.
      {&kExponential, "Pr (<>[2,4] P.Goal)", 1 - std::exp(-2.0)},
      {&kExponential, "Pr ([][2,4] P.Goal)", 1 - std::exp(-1.0)},
      // A Poisson count of rate 2 that only grows: at least 2 events by time 2.
      {&kCounter, "Pr (<>[1,2] n >= 2)", 1 - 5 * std::exp(-4.0)},
  };
  Parameters p;
  p.epsilon = 0.01;
  const std::int32_t runs = ProbaMitl::runCount(p.alpha, p.epsilon);
  ASSERT_EQ(runs, 18445);
  const double tolerance = std::sqrt(std::log(2e6) / (2.0 * runs));
  const std::uint32_t seed = karvel::test::seed(2400);
  for (const Case &c : cases) {
    base::RandomGenerator::setSeedBase(seed);
    StatisticalKit kit(*c.model, c.property);
    ProbaMitl checker;
    EXPECT_TRUE(check(kit, checker, p)) << c.property;
    EXPECT_NEAR(kit.job->estimate, c.truth, tolerance) << c.property << ", seed " << seed;
  }
}

} // namespace
