// The statistical checkers against probabilities and means known in closed form, over many
// fixed seeds at alpha = beta = 0.01: estimates and means are covered by their intervals,
// hypothesis tests and comparisons decide right.
//
// Tolerances. An exact (Clopper-Pearson) interval misses the true probability with probability
// at most alpha = 0.01, and a test whose threshold lies well outside the indifference region
// errs far less often. Over K = 300 seeds the number of misses is then at most Binomial(300,
// 0.01) (mean 3): more than 15 misses, 5%, has probability below 1e-6; more than 6 wrong
// decisions (2%) of a test with an error rate below 0.001 has probability below 1e-7.
#include <gtest/gtest.h>

#include <string>

#include "smc/plots.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::StatisticalCheck;

constexpr int kSeeds = 300;

Options accuracyOptions() {
  Options options = smc_test::statisticalOptions();
  options.alpha = 0.01;
  options.beta = 0.01;
  options.epsilon = 0.1;
  options.smcParametric = false;
  return options;
}

const std::string &closedForm() {
  static const std::string text = smc_test::readExample("closed-form.xml");
  return text;
}

TEST(StatisticalAccuracy, EstimatesCoverTheExactProbability) {
  struct Case {
    const char *property;
    double exact;
  };
  const Case cases[] = {
      {"Pr[<=4] (<> Walker.Goal)", 0.4},   // uniform delay on [0, 10]
      {"Pr[<=20] (<> winner == 1)", 0.75}, // exponential race, rates 3 and 1
      {"Pr[<=2] (<> Coin.Heads)", 0.25},   // branch weights 1 : 3
  };
  const std::uint32_t base = karvel::test::seed(4100);
  StatisticalCheck c(closedForm(), accuracyOptions());
  for (const Case &k : cases) {
    int covered = 0;
    for (int s = 0; s < kSeeds; ++s) {
      base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, base + s);
      ASSERT_EQ(job->status, AbstractJob::SATISFIED) << k.property << " seed " << base + s;
      covered += job->lowerBound <= k.exact && k.exact <= job->upperBound ? 1 : 0;
    }
    EXPECT_GE(covered, kSeeds * 95 / 100) << k.property << " seeds from " << base;
  }
}

TEST(StatisticalAccuracy, ExpectedValueIntervalCoversTheExactMean) {
  const std::uint32_t base = karvel::test::seed(4200);
  const Options options = accuracyOptions();
  StatisticalCheck c(closedForm(), options);
  int covered = 0;
  for (int s = 0; s < kSeeds; ++s) {
    // winner is 1 with probability 3/4 and 2 otherwise: the mean of the maxima is 1.25.
    base::ObjectRef<smc_test::CheckJob> job = c.check("E[<=20; 100] (max: winner)", base + s);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << "seed " << base + s;
    const double half = meanHalfWidth(job->histogram, options.alpha);
    covered += std::abs(job->estimate - 1.25) <= half ? 1 : 0;
  }
  EXPECT_GE(covered, kSeeds * 95 / 100) << "seeds from " << base;
}

TEST(StatisticalAccuracy, TestsAndComparisonsDecideRight) {
  struct Case {
    const char *property;
    bool holds;
  };
  const Case cases[] = {
      // The probability is 0.4; both thresholds lie outside the indifference region.
      {"Pr[<=4] (<> Walker.Goal) >= 0.3", true},
      {"Pr[<=4] (<> Walker.Goal) >= 0.5", false},
      // 0.4 against 0.1: an odds ratio of 6.
      {"Pr[<=4] (<> Walker.Goal) >= Pr[<=1] (<> Walker.Goal)", true},
      {"Pr[<=1] (<> Walker.Goal) >= Pr[<=4] (<> Walker.Goal)", false},
  };
  const std::uint32_t base = karvel::test::seed(4300);
  StatisticalCheck c(closedForm(), accuracyOptions());
  for (const Case &k : cases) {
    int wrong = 0;
    for (int s = 0; s < kSeeds; ++s) {
      base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, base + s);
      wrong += (job->status == AbstractJob::SATISFIED) != k.holds ? 1 : 0;
    }
    EXPECT_LE(wrong, kSeeds * 2 / 100) << k.property << " seeds from " << base;
  }
}

} // namespace
