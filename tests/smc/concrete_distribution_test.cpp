// The random choices of the concrete steps, seeded, against their distributions. Every
// tolerance follows from the sample size so that a correct step fails less than once in a
// million runs: chi-square with two degrees of freedom (exact tail e^(-c/2)), Hoeffding for a
// frequency, Dvoretzky-Kiefer-Wolfowitz for a distribution function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../test_seed.h"
#include "concrete_run.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::ConcreteRun;
using smc_test::document;
using smc_test::Loc;

constexpr double kFailure = 1e-6;
constexpr int kSamples = 20000;

/// Hoeffding and DKW share the bound sqrt(ln(2 / alpha) / (2 n)).
double deviationBound(int n, double failure = kFailure) {
  return std::sqrt(std::log(2.0 / failure) / (2.0 * n));
}

/// Chi-square statistic of counts against equal frequencies.
double chiSquare(const std::vector<int> &counts, int n) {
  const double expected = static_cast<double>(n) / static_cast<double>(counts.size());
  double sum = 0;
  for (int c : counts) {
    sum += (c - expected) * (c - expected) / expected;
  }
  return sum;
}

/// Largest distance between the empirical distribution function of `samples` and `cdf`.
double kolmogorovDistance(std::vector<double> samples, const std::function<double(double)> &cdf) {
  std::sort(samples.begin(), samples.end());
  const auto n = static_cast<double>(samples.size());
  double worst = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double f = cdf(samples[i]);
    worst = std::max({worst, std::fabs(f - static_cast<double>(i) / n),
                      std::fabs(static_cast<double>(i + 1) / n - f)});
  }
  return worst;
}

/// Runs one step from the initial state `n` times and hands each item to `record`.
template <typename Record> void sample(ConcreteRun &run, int n, Record record) {
  const ConcreteState initial(*run.state);
  for (int k = 0; k < n; ++k) {
    run.state = std::make_unique<ConcreteState>(initial);
    run.delay->resetRun();
    ASSERT_TRUE(run.step());
    record(run);
  }
}

struct UniformChoice {
  const char *name;
  std::string model;
  bool captureItems;
};

TEST(ConcreteDistribution, EqualChancesAreChosenUniformly) {
  // Chi-square with two degrees of freedom exceeds c with probability e^(-c/2).
  const double critical = -2.0 * std::log(kFailure);
  const std::string tie =
      automaton("P", {{"A", "x <= 2"}, {"B"}}, {{"A", "B", "x >= 2"}}, "clock x;");
  const UniformChoice cases[] = {
      {"three equal delays", document("", tie, "P0 = P(); P1 = P(); P2 = P(); system P0, P1, P2;"),
       true},
      {"three enabled edges",
       document("",
                automaton("P", {{"A"}, {"B"}, {"C"}, {"D"}}, {{"A", "B"}, {"A", "C"}, {"A", "D"}}),
                "system P;"),
       false},
  };
  for (const UniformChoice &c : cases) {
    const std::uint32_t seed = karvel::test::seed(11);
    ConcreteRun run(c.model, seed, c.captureItems);
    std::vector<int> counts(3, 0);
    if (c.captureItems) {
      sample(run, kSamples,
             [&](ConcreteRun &r) { ++counts.at(static_cast<std::size_t>(r.items.process)); });
    } else {
      // An immediate move of P: only the edge choice is random.
      const ConcreteState initial(*run.state);
      for (int k = 0; k < kSamples; ++k) {
        run.state = std::make_unique<ConcreteState>(initial);
        ConcreteSuccessor item;
        item.state = run.state.get();
        item.process = 0;
        ASSERT_TRUE(run.trans->put(&item));
        ++counts.at(static_cast<std::size_t>(run.at(0)[0] - 'B'));
      }
    }
    EXPECT_LT(chiSquare(counts, kSamples), critical)
        << c.name << " seed " << seed << ": " << counts[0] << " " << counts[1] << " " << counts[2];
  }
}

TEST(ConcreteDistribution, BranchesAreTakenByTheirWeights) {
  const std::uint32_t seed = karvel::test::seed(12);
  ConcreteRun run(
      document("",
               automaton("P", {{"A"}, {"bp", "", "", false, false, true}, {"B"}, {"C"}},
                         {{"A", "bp"}, {"bp", "B", "", "", "", "1"}, {"bp", "C", "", "", "", "3"}}),
               "system P;"),
      seed);
  const ConcreteState initial(*run.state);
  int second = 0;
  for (int k = 0; k < kSamples; ++k) {
    run.state = std::make_unique<ConcreteState>(initial);
    ConcreteSuccessor item;
    item.state = run.state.get();
    item.process = 0;
    ASSERT_TRUE(run.trans->put(&item));
    second += run.at(0) == "C" ? 1 : 0;
  }
  EXPECT_NEAR(static_cast<double>(second) / kSamples, 0.75, deviationBound(kSamples))
      << "seed " << seed;
}

struct DelayLaw {
  const char *name;
  std::string model;
  double lowest;
  double highest;
  std::function<double(double)> cdf;
};

TEST(ConcreteDistribution, DrawnDelaysFollowTheirLaws) {
  const double rate = 2.0;
  const DelayLaw laws[] = {
      {"uniform between the guard and the invariant",
       document("clock x;", automaton("P", {{"A", "x <= 10"}, {"B"}}, {{"A", "B", "x >= 4"}}),
                "system P;"),
       4, 10, [](double t) { return std::clamp((t - 4) / 6, 0.0, 1.0); }},
      {"exponential after the guard (mean 1/rate)",
       document("clock x;", automaton("P", {{"A", "", "2"}, {"B"}}, {{"A", "B", "x >= 1"}}),
                "system P;"),
       1, std::numeric_limits<double>::infinity(),
       [rate](double t) { return t < 1 ? 0.0 : 1 - std::exp(-rate * (t - 1)); }},
  };
  for (const DelayLaw &law : laws) {
    const std::uint32_t seed = karvel::test::seed(13);
    ConcreteRun run(law.model, seed, true);
    std::vector<double> delays;
    sample(run, kSamples, [&](ConcreteRun &r) { delays.push_back(r.items.delay); });
    ASSERT_EQ(delays.size(), static_cast<std::size_t>(kSamples));
    EXPECT_GE(*std::min_element(delays.begin(), delays.end()), law.lowest) << law.name;
    EXPECT_LE(*std::max_element(delays.begin(), delays.end()), law.highest) << law.name;
    EXPECT_LT(kolmogorovDistance(delays, law.cdf), deviationBound(kSamples))
        << law.name << " seed " << seed;
  }
}

// When P leaves A, where a move of Q at a time uniform on [0, a] changes what P waits for:
// from then on P draws from what holds, as if it had just entered A. Q's time is q below.

/// P cannot leave before Q moves and then leaves after a time uniform up to its bound b:
/// (1/a) * integral over q of (t - q) / (b - q).
double waitsThenUniform(double t, double a, double b) {
  if (t >= b) {
    return 1.0;
  }
  const double m = std::min(t, a);
  return (m + (b - t) * std::log(1 - m / b)) / a;
}

/// P cannot leave before Q moves and then leaves after an exponential time of rate 1.
double waitsThenExponential(double t, double a) {
  const double m = std::min(t, a);
  return (m - std::exp(-t) * (std::exp(m) - 1)) / a;
}

/// Q moves within [0, 1] and moves P's invariant bound from b0 to b1: P leaves at its first
/// draw, uniform on [0, b0], when that comes before q, else uniformly between q and b1.
double boundMoved(double t, double b0, double b1) {
  if (t >= b1) {
    return 1.0;
  }
  const double m = std::min(t, 1.0);
  const double first = (m * m / 2 + m * (1 - m)) / b0;
  // The integral over q of (1 - q / b0) (t - q) / (b1 - q), with u = b1 - q.
  const double c = b0 - b1;
  const double d = t - b1;
  const auto f = [&](double u) { return u * u / 2 + (c + d) * u + c * d * std::log(u); };
  return first + (f(b1) - f(b1 - m)) / b0;
}

struct MovedByAnother {
  const char *name;
  std::string model;
  std::function<double(double)> cdf;
};

TEST(ConcreteDistribution, AMoveOfAnotherProcessIsFollowedByFreshDraws) {
  const std::string q2 = automaton("Q", {{"A", "y <= 2"}, {"B"}}, {{"A", "B", "", "", "n = 1"}});
  const MovedByAnother cases[] = {
      {"waits under its invariant for a variable",
       document("clock x, y; int n;",
                automaton("P", {{"A", "x <= 10"}, {"G"}}, {{"A", "G", "n == 1"}}) + q2,
                "system P, Q;"),
       [](double t) { return waitsThenUniform(t, 2, 10); }},
      {"waits without invariant for a variable",
       document("clock x, y; int n;",
                automaton("P", {{"A", "", "1"}, {"G"}}, {{"A", "G", "n == 1"}}) + q2,
                "system P, Q;"),
       [](double t) { return waitsThenExponential(t, 2); }},
      {"receives under its invariant",
       document("clock x, y; broadcast chan c;",
                automaton("P", {{"A", "x <= 10"}, {"G"}}, {{"A", "G", "", "c?"}}) +
                    automaton("Q", {{"A", "y <= 2"}, {"B"}}, {{"A", "B", "", "c!"}}),
                "system P, Q;"),
       [](double t) { return std::clamp(t / 2, 0.0, 1.0); }},
      {"its invariant bound lowered",
       document("clock x, y; int lim = 10;",
                automaton("P", {{"A", "x <= lim"}, {"G"}}, {{"A", "G"}}) +
                    automaton("Q", {{"A", "y <= 1"}, {"B"}}, {{"A", "B", "", "", "lim = 2"}}),
                "system P, Q;"),
       [](double t) { return boundMoved(t, 10, 2); }},
      {"its invariant bound raised",
       document("clock x, y; int lim = 2;",
                automaton("P", {{"A", "x <= lim"}, {"G"}}, {{"A", "G"}}) +
                    automaton("Q", {{"A", "y <= 1"}, {"B"}}, {{"A", "B", "", "", "lim = 10"}}),
                "system P, Q;"),
       [](double t) { return boundMoved(t, 2, 10); }},
  };
  const double bound = deviationBound(kSamples, kFailure / std::size(cases));
  for (const MovedByAnother &c : cases) {
    const std::uint32_t seed = karvel::test::seed(14);
    ConcreteRun run(c.model, seed);
    const ConcreteState initial(*run.state);
    std::vector<double> times;
    int stuck = 0;
    for (int k = 0; k < kSamples; ++k) {
      run.state = std::make_unique<ConcreteState>(initial);
      run.delay->resetRun();
      if (run.stepUntilLeft(0, "A")) {
        times.push_back(run.clock("x"));
      } else {
        ++stuck;
      }
    }
    EXPECT_EQ(stuck, 0) << c.name << ": " << run.feedback;
    EXPECT_LT(kolmogorovDistance(times, c.cdf), bound) << c.name << " seed " << seed;
  }
}

} // namespace
