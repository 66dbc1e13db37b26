/*
 * Checks the statistics and the text records made from simulation results: Clopper-Pearson bounds
 * on a probability, the Student half-width of a mean, and the plot writers that print both. Bounds
 * are compared with tabulated values and then with binomial sums computed here by another route.
 * The writer tests build a Histogram from literal values, pass it to writers of one shared
 * signature and compare the text byte for byte. The kPlots table drives three of those tests, so a
 * change in a writer's layout or digits has to be carried into its expected text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/histogram.h"
#include "smc/plots.h"
#include "test_seed.h"

namespace {

// --- Clopper-Pearson bounds ------------------------------------------------------------------

struct BoundCase {
  // k successes in n trials; alpha is the total error, split evenly between the two sides of the
  // interval.
  double k, n, alpha;
  double lower, upper; // to 10 significant digits
};

// Some rows can be worked by hand. For k=0, n=10 the upper bound solves (1-p)^10 = 0.025, so p = 1
// - 0.025^0.1 = 0.3085. For k=1, n=1, alpha=0.5 the lower bound solves p = 0.25. With no trials
// nothing is known, and the interval is the whole of [0, 1].
const BoundCase kBounds[] = {
    {0, 10, 0.05, 0, 0.3084971078},
    {10, 10, 0.05, 0.6915028922, 1},
    {5, 10, 0.05, 0.1870860284, 0.8129139716},
    {1, 5, 0.05, 0.005050763379, 0.7164179361},
    {3, 1000, 0.01, 0.0003381445291, 0.01093377742},
    {0, 0, 0.05, 0, 1},
    {1, 1, 0.5, 0.25, 1},
};

TEST(ClopperPearson, KnownIntervals) {
  for (const BoundCase &c : kBounds) {
    const std::string row = "k=" + std::to_string(c.k) + " n=" + std::to_string(c.n);
    // The tolerance is relative because the table holds ten significant digits. The added 1e-15
    // keeps it above zero for rows whose lower bound is 0.
    EXPECT_NEAR(clopperPearsonLower(c.k, c.n, c.alpha), c.lower, 1e-9 * c.lower + 1e-15) << row;
    EXPECT_NEAR(clopperPearsonUpper(c.k, c.n, c.alpha), c.upper, 1e-9 * c.upper) << row;
  }
  // A stream's default precision is six significant digits, so 0.3084971078 prints as 0.308497.
  std::ostringstream six;
  six << clopperPearsonUpper(0, 10, 0.05);
  EXPECT_EQ(six.str(), "0.308497");
}

TEST(ClopperPearson, EndsOfTheRangeAreExact) {
  // The last n is 2^32 - 1, the largest run count a 32-bit unsigned integer holds. EXPECT_EQ
  // allows no rounding: k=0 must give exactly 0 and k=n exactly 1.
  for (double n : {1.0, 2.0, 17.0, 1e4, 4294967295.0}) {
    EXPECT_EQ(clopperPearsonLower(0, n, 0.05), 0) << n;
    EXPECT_EQ(clopperPearsonUpper(n, n, 0.05), 1) << n;
  }
}

TEST(ClopperPearson, ArgumentsWithoutAnIntervalRaiseDomainErrors) {
  struct Bad {
    double k, n, alpha;
  };
  // The rows cover k above n, negative k or n, an infinite n, alpha on either side of [0, 1], and
  // NaN. NaN compares false with any limit, so a range check written as "reject if k > n" would
  // let it through.
  const Bad kBad[] = {{3, 2, 0.05},        {-1, 5, 0.05}, {1, -5, 0.05}, {NAN, 5, 0.05},
                      {1, INFINITY, 0.05}, {1, 5, 1.5},   {1, 5, -0.1},  {0, 5, NAN}};
  for (const Bad &b : kBad) {
    EXPECT_THROW(clopperPearsonLower(b.k, b.n, b.alpha), std::domain_error)
        << b.k << " " << b.n << " " << b.alpha;
    EXPECT_THROW(clopperPearsonUpper(b.k, b.n, b.alpha), std::domain_error)
        << b.k << " " << b.n << " " << b.alpha;
  }
}

/// log of the binomial probability of i successes in n trials with success probability p.
long double logBinomial(long double i, long double n, long double p) {
  // Working with logarithms keeps the factorials in range: n goes up to 10000 here, and lgamma(n +
  // 1) is log n!. log1p(-p) keeps the digits of a small p that 1 - p would round away. p must lie
  // strictly between 0 and 1, since 0 * log(0) is NaN.
  return std::lgamma(n + 1) - std::lgamma(i + 1) - std::lgamma(n - i + 1) + i * std::log(p) +
         (n - i) * std::log1p(-p);
}

/// P(from <= X <= to) for X binomial(n, p), summed term by term: independent of the incomplete
/// beta function the bounds are computed with.
long double binomialMass(int from, int to, int n, long double p) {
  long double sum = 0;
  // Both ends are included, so the caller passes (k, n) for the upper tail and (0, k) for the
  // lower one.
  for (int i = from; i <= to; ++i)
    sum += std::exp(logBinomial(i, n, p));
  return sum;
}

TEST(ClopperPearson, TailsOfTheBoundsAreHalfAlpha) {
  // The defining equations: at the lower bound P(X >= k) = alpha/2, at the upper bound
  // P(X <= k) = alpha/2.
  const std::uint32_t seed = karvel::test::seed(0x5eed57);
  // The seed is repeated in each failure message, so that a failing draw can be replayed.
  std::mt19937 random(seed);
  const double kAlphas[] = {0.001, 0.01, 0.05, 0.1, 0.3};
  for (int round = 0; round < 200; ++round) {
    // The first 100 rounds use small n, the others n up to 10000. As alpha cycles with period 5,
    // each of the five values meets 20 small and 20 large n.
    const int n = round < 100 ? std::uniform_int_distribution<int>(1, 100)(random)
                              : std::uniform_int_distribution<int>(101, 10000)(random);
    const int k = std::uniform_int_distribution<int>(0, n)(random);
    const double alpha = kAlphas[round % 5];
    const double lower = clopperPearsonLower(k, n, alpha);
    const double upper = clopperPearsonUpper(k, n, alpha);
    const std::string row = "seed " + std::to_string(seed) + ": k=" + std::to_string(k) +
                            " n=" + std::to_string(n) + " alpha=" + std::to_string(alpha);
    // The interval must contain the observed share k/n. ASSERT ends the test at the first bad
    // round instead of reporting up to 200 of them.
    ASSERT_LE(lower, static_cast<double>(k) / n) << row;
    ASSERT_GE(upper, static_cast<double>(k) / n) << row;
    // At k=0 the lower bound is 0 and P(X >= 0) is 1, so the alpha/2 equation does not apply, and
    // logBinomial would take log(0).
    if (k > 0) {
      // Dividing by alpha/2 makes the tolerance relative, so 1e-8 is equally strict for alpha
      // 0.001 and 0.3.
      ASSERT_NEAR(binomialMass(k, n, n, lower) / (alpha / 2), 1, 1e-8) << row;
    }
    // The mirror case: at k=n the upper bound is 1 and P(X <= n) is 1.
    if (k < n) {
      ASSERT_NEAR(binomialMass(0, k, n, upper) / (alpha / 2), 1, 1e-8) << row;
    }
  }
}

// --- Histograms for the writers ----------------------------------------------------------------

/// Values 1, 2, 2, 3 out of 5 runs: unit buckets with counts 1, 2, 1.
Histogram smallHistogram() {
  Histogram h;
  // Four values from five runs leave one run without a value. The shares are therefore taken over
  // 5, not 4: the bucket of value 2 gets 2/5 = 0.4. The two zeros leave bucket count and width for
  // build to choose.
  h.build(false, 0, 0, {1, 2, 2, 3}, 5, "t");
  return h;
}

// --- Mean half-width -----------------------------------------------------------------------------

Histogram withValues(const std::vector<double> &values) {
  Histogram h;
  // The run count equals the number of values, so no run is left without one.
  h.build(true, 0, 0, values, static_cast<std::uint32_t>(values.size()), "t");
  return h;
}

// The half-width is t * s / sqrt(n). For 1, 2, 3, 4 the mean is 2.5 and the squared deviations add
// up to 2.25 + 0.25 + 0.25 + 2.25 = 5. Divided by n - 1 = 3 this gives s^2 = 5/3, and sqrt(4) is
// the final division by 2.
TEST(MeanHalfWidth, StudentInterval) {
  // 1, 2, 3, 4: s = sqrt(5/3), t(0.975; 3) = 3.1824463052837096.
  EXPECT_NEAR(meanHalfWidth(withValues({1, 2, 3, 4}), 0.05),
              3.1824463052837096 * std::sqrt(5.0 / 3) / 2, 1e-12);
  // Two values, 99%: t(0.995; 1) = 63.65674116287158, s = sqrt(2).
  EXPECT_NEAR(meanHalfWidth(withValues({0, 2}), 0.01),
              63.65674116287158 * std::sqrt(2.0) / std::sqrt(2.0), 1e-9);
  // At alpha 1 the t quantile is the median of a symmetric distribution, 0, so the interval has no
  // width.
  EXPECT_EQ(meanHalfWidth(withValues({1, 2, 3, 4}), 1), 0);
}

TEST(MeanHalfWidth, EqualValuesGiveZeroNotNaN) {
  // Summing 0.1 three times leaves sum^2/3 just above the sum of squares.
  const Histogram h = withValues({0.1, 0.1, 0.1});
  // Guards the test's own premise: if these inputs stopped rounding below zero, the next check
  // would pass without reaching the case. The square root of such a negative difference would be
  // NaN.
  ASSERT_LT(h.sumOfSquares - h.sum * h.sum / 3, 0);
  EXPECT_EQ(meanHalfWidth(h, 0.05), 0);
}

// The interval of values near the ends of the double range is that of the same values at an
// ordinary magnitude, scaled, where the plain sums of the values or of their squares would pass
// the largest double or fall below the smallest.
TEST(MeanHalfWidth, KeepsToValuesAcrossTheDoubleRange) {
  // 0, 0.001, ..., 1: a sample standard deviation of sqrt(1001 * 1002 / 12) / 1000, and
  // t(0.975; 1000) = 1.9623390808264078.
  std::vector<double> grid;
  for (int i = 0; i <= 1000; ++i)
    grid.push_back(i / 1000.0);
  const double ordinary = meanHalfWidth(withValues(grid), 0.05);
  ASSERT_NEAR(ordinary, 1.9623390808264078 * std::sqrt(1001.0 * 1002 / 12e6) / std::sqrt(1001.0),
              1e-12);
  // Squares of values near 1 overflow at 2^600 and vanish at 2^-600; at 2^1023 the plain sum
  // overflows too. The smallest nonzero input, 0.001 * 2^-1000, is still a normal double, so
  // scaling loses no bits.
  for (const int exponent : {-1000, -600, 600, 1000, 1023}) {
    std::vector<double> scaled = grid;
    for (double &v : scaled)
      v = std::scalbn(v, exponent);
    // A power of two changes only the exponent, so the result can be compared exactly instead of
    // within a tolerance.
    EXPECT_EQ(meanHalfWidth(withValues(scaled), 0.05), std::scalbn(ordinary, exponent))
        << "2^" << exponent;
  }
}

// One value leaves n - 1 = 0 degrees of freedom and no sample deviation. The error also holds at
// alpha 1, where two or more values would give 0.
TEST(MeanHalfWidth, FewerThanTwoValuesRaise) {
  EXPECT_THROW(meanHalfWidth(withValues({7}), 0.05), std::domain_error);
  EXPECT_THROW(meanHalfWidth(withValues({7}), 1), std::domain_error);
}

// --- Plot records
// ---------------------------------------------------------------------------------

using Writer = void (*)(const Histogram &, std::ostream &, double, double);

// One writer and its complete expected output for smallHistogram at alpha 0.05 and epsilon 0.01.
struct PlotCase {
  const char *name;
  Writer writer;
  const char *text;
};

// After the colour, a D line gives the number of points and then x y pairs. The average line rises
// at the mean, 2, to the highest plotted value: 0.4 for density, 0.853... where upper limits are
// drawn, 0.8 for the cumulative plots. Cumulative points sit on the bucket edges 1 to 4 and stop
// at 4/5. The limits are Clopper-Pearson bounds for n=5, and the mean's half-width is 3.18245 *
// sqrt(2/3) / 2 = 1.29923.
const PlotCase kPlots[] = {
    {"density", writeDensityPlot,
     "P 'Probability Density Distribution' 't' 'probability density'\\\n"
     "D 'density' b(1) 0x0000FF 3 1 0.2 2 0.4 3 0.2 \\\n"
     "D 'average' pl 0x00DD00 2 2 0 2 0.4 \\\n"
     "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3 \\\n"
     "C Runs: 5 in total, 4 (80%) displayed, 1 (20%) remaining \\\n"
     "C Span of displayed sample: [1, 3] \\\n"
     "C Mean of displayed sample: 2 ± 1.29922826362511 (95% CI) \\\n"},
    {"densityConfidence", writeDensityConfidencePlot,
     "P 'Probability Density Confidence Intervals' 't' 'probability density'\\\n"
     "D 'upper limit' b(1) 0xA0A0FF 3 1 0.716417936118089 2 0.853367200365327 3 0.716417936118089 "
     "\\\n"
     "D 'lower limit' b(1) 0x0000FF 3 1 0.00505076337946806 2 0.0527449505263169 3 "
     "0.00505076337946806 \\\n"
     "D 'average' pl 0x00DD00 2 2 0 2 0.853367200365327 \\\n"
     "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3 \\\n"
     "C Runs: 5 in total, 4 (80%) displayed, 1 (20%) remaining \\\n"
     "C Span of displayed sample: [1, 3] \\\n"
     "C Mean of displayed sample: 2 ± 1.29922826362511 (95% CI) \\\n"},
    {"probability", writeProbabilityPlot,
     "P 'Probability Distribution' 't' 'probability'\\\n"
     "D 'probability' b(1) 0x0000FF 3 1 0.2 2 0.4 3 0.2 \\\n"
     "D 'average' pl 0x00DD00 2 2 0 2 0.4 \\\n"
     "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3 \\\n"
     "C Runs: 5 in total, 4 (80%) displayed, 1 (20%) remaining \\\n"
     "C Span of displayed sample: [1, 3] \\\n"
     "C Mean of displayed sample: 2 ± 1.29922826362511 (95% CI) \\\n"},
    {"probabilityConfidence", writeProbabilityConfidencePlot,
     "P 'Probability Confidence Intervals' 't' 'probability'\\\n"
     "D 'upper limit' b(1) 0xA0A0FF 3 1 0.716417936118089 2 0.853367200365327 3 0.716417936118089 "
     "\\\n"
     "D 'lower limit' b(1) 0x0000FF 3 1 0.00505076337946806 2 0.0527449505263169 3 "
     "0.00505076337946806 \\\n"
     "D 'average' pl 0x00DD00 2 2 0 2 0.853367200365327 \\\n"
     "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3 \\\n"
     "C Runs: 5 in total, 4 (80%) displayed, 1 (20%) remaining \\\n"
     "C Span of displayed sample: [1, 3] \\\n"
     "C Mean of displayed sample: 2 ± 1.29922826362511 (95% CI) \\\n"},
    {"cumulative", writeCumulativePlot,
     "P 'Cumulative Probability Distribution' 't' 'probability'\\\n"
     "D 'cumulative' l 0x000000 4 1 0 2 0.2 3 0.6 4 0.8 \\\n"
     "D 'average' pl 0x00DD00 2 2 0 2 0.8 \\\n"
     "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3 \\\n"
     "C Runs: 5 in total, 4 (80%) displayed, 1 (20%) remaining \\\n"
     "C Span of displayed sample: [1, 3] \\\n"
     "C Mean of displayed sample: 2 ± 1.29922826362511 (95% CI) \\\n"},
    {"cumulativeConfidence", writeCumulativeConfidencePlot,
     "P 'Cumulative Probability Confidence Intervals' 't' 'probability'\\\n"
     "D 'upper limit' k 0x0000DD 4 1 0.521823750104981 2 0.716417936118089 3 0.947255049473683 4 "
     "0.994949236620532 \\\n"
     "D 'cumulative probability' l 0x000000 4 1 0 2 0.2 3 0.6 4 0.8 \\\n"
     "D 'lower limit' k 0xDD0000 4 1 0 2 0.00505076337946806 3 0.146632799634673 4 "
     "0.28358206388191 \\\n"
     "D 'average' pl 0x00DD00 2 2 0 2 0.8 \\\n"
     "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3 \\\n"
     "C Runs: 5 in total, 4 (80%) displayed, 1 (20%) remaining \\\n"
     "C Span of displayed sample: [1, 3] \\\n"
     "C Mean of displayed sample: 2 ± 1.29922826362511 (95% CI) \\\n"},
    {"frequency", writeFrequencyPlot,
     "P 'Frequency Histogram' 't' 'count'\\\n"
     "D 'count' b(1) 0x0000FF 3 1 1 2 2 3 1 \\\n"
     "D 'average' pl 0x00DD00 2 2 0 2 2 \\\n"
     "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3 \\\n"
     "C Runs: 5 in total, 4 (80%) displayed, 1 (20%) remaining \\\n"
     "C Span of displayed sample: [1, 3] \\\n"
     "C Mean of displayed sample: 2 ± 1.29922826362511 (95% CI) \\\n"},
};

TEST(HistogramPlots, GoldenRecords) {
  const Histogram h = smallHistogram();
  for (const PlotCase &c : kPlots) {
    std::ostringstream os;
    c.writer(h, os, 0.05, 0.01);
    EXPECT_EQ(os.str(), c.text) << c.name;
  }
}

TEST(HistogramPlots, StreamFormatIsRestoredAndNotUsed) {
  // A caller's fixed format with 2 digits neither leaks into the record nor is lost after it.
  const Histogram h = smallHistogram();
  for (const PlotCase &c : kPlots) {
    std::ostringstream os;
    // Each setting would show in the record if it leaked: hex in integers, showpos as a plus sign,
    // fixed with 2 digits in the fractions.
    os << std::fixed << std::setprecision(2) << std::hex << std::showpos;
    c.writer(h, os, 0.05, 0.01);
    EXPECT_EQ(os.str(), c.text) << c.name;
    EXPECT_EQ(os.precision(), 2) << c.name;
    // A new string stream starts with skipws and dec; std::hex replaces dec, which is why only
    // skipws is added to the flags set above.
    EXPECT_EQ(os.flags(), std::ios_base::fixed | std::ios_base::hex | std::ios_base::showpos |
                              std::ios_base::skipws)
        << c.name;
  }
}

// A histogram on which build was never called must give an empty record, without even the P
// header.
TEST(HistogramPlots, UnbuiltHistogramWritesNothing) {
  const Histogram h;
  for (const PlotCase &c : kPlots) {
    std::ostringstream os;
    c.writer(h, os, 0.05, 0.01);
    EXPECT_EQ(os.str(), "") << c.name;
  }
}

TEST(HistogramPlots, WidenedWidthAndEdgesPrintWithFifteenDigits) {
  // Real values 0.5 and 2.5 in buckets of width 1 + 2^-52 at 0.5 and 1.5; the widening is below
  // the printed precision.
  Histogram h;
  // The range from 0.5 to 2.5 is exactly two widths of 1, which puts 2.5 on the upper edge of the
  // second bucket. The slight widening brings it inside, hence two buckets with one value each.
  h.build(true, 0, 1, {0.5, 2.5}, 2, "duration");
  std::ostringstream os;
  writeFrequencyPlot(h, os, 0.05, 0.01);
  EXPECT_EQ(os.str(), "P 'Frequency Histogram' 'duration' 'count'\\\n"
                      "D 'count' b(1) 0x0000FF 2 0.5 1 1.5 1 \\\n"
                      "D 'average' pl 0x00DD00 2 1.5 0 1.5 1 \\\n"
                      "C Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=2 \\\n"
                      "C Runs: 2 in total, 2 (100%) displayed, 0 (0%) remaining \\\n"
                      "C Span of displayed sample: [0.5, 2.5] \\\n"
                      "C Mean of displayed sample: 1.5 ± 12.7062047361747 (95% CI) \\\n");
}

// runs may exceed the number of values; the difference is printed as the remaining runs.
struct StatisticsCase {
  const char *what;
  std::vector<double> values;
  std::uint32_t runs;
  double alpha;
  const char *text;
};

// For the values 1 to 6, s^2 = 17.5/5 = 3.5 and t(0.975; 5) = 2.57058, so the half-width is
// 2.57058 * sqrt(3.5/6) = 1.96331. Percentages and bucket widths print with five significant
// digits, as in 33.333%.
const StatisticsCase kStatistics[] = {
    {"ten runs, six values",
     {1, 2, 3, 4, 5, 6},
     10,
     0.05,
     "C Parameters: α=0.05, ε=0.01, bucket width=2, bucket count=3 \\\n"
     "C Runs: 10 in total, 6 (60%) displayed, 4 (40%) remaining \\\n"
     "C Span of displayed sample: [1, 6] \\\n"
     "C Mean of displayed sample: 3.5 ± 1.96331430698032 (95% CI) \\\n"},
    {"alpha 0: no parameters, no mean",
     {1, 2, 3, 4, 5, 6},
     10,
     0,
     "C Runs: 10 in total, 6 (60%) displayed, 4 (40%) remaining \\\n"
     "C Span of displayed sample: [1, 6] \\\n"},
    {"one value: no mean",
     {2.25},
     3,
     0.1,
     "C Parameters: α=0.1, ε=0.01, bucket width=1, bucket count=1 \\\n"
     "C Runs: 3 in total, 1 (33.333%) displayed, 2 (66.667%) remaining \\\n"
     "C Span of displayed sample: [2.25, 2.25] \\\n"},
    {"equal values: the rounding below zero gives a half-width of 0",
     {3.2, 3.2, 3.2},
     3,
     0.05,
     "C Parameters: α=0.05, ε=0.01, bucket width=2.2204e-16, bucket count=1 \\\n"
     "C Runs: 3 in total, 3 (100%) displayed, 0 (0%) remaining \\\n"
     "C Span of displayed sample: [3.2, 3.2] \\\n"
     "C Mean of displayed sample: 3.2 ± 0 (95% CI) \\\n"},
};

TEST(HistogramPlots, StatisticsLines) {
  for (const StatisticsCase &c : kStatistics) {
    Histogram h;
    // Only the row of three equal values has size 3, so it alone is built with true and gets a
    // tiny bucket width; the others get whole widths. A new row with three values would switch
    // mode as well.
    h.build(c.values.size() == 3, 0, 0, c.values, c.runs, "t");
    std::ostringstream os;
    writeStatistics(h, os, c.alpha, 0.01);
    EXPECT_EQ(os.str(), c.text) << c.what;
  }
}

TEST(HistogramPlots, CumulativeLinesEndAtTheShareOfRunsWithAValue) {
  // 2,000 unit buckets, one value each, out of 4,000 runs: every cumulative line has 2,001
  // points from 0 to 2000, ends at the share 1/2 (the limits around it) and the mean line
  // reaches that share.
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i)
    values.push_back(i);
  Histogram h;
  h.build(true, 2000, 0, values, 4000, "t");
  // The expected text below relies on these unit buckets, so a different layout stops the test
  // here.
  ASSERT_EQ(h.bucketCount, 2000u);
  ASSERT_EQ(h.width, 1);
  std::ostringstream os;
  writeCumulativeConfidencePlot(h, os, 0.05, 0.01);
  std::ostringstream expected;
  expected.precision(15);
  // With no value below the first edge, k=0 out of 4000 gives the upper limit 1 - 0.025^(1/4000) =
  // 0.00092179.
  expected << "D 'upper limit' k 0x0000DD 2001 0 0.000921794749483056 1 ";
  EXPECT_NE(os.str().find(expected.str()), std::string::npos);
  // The second cumulative point is one run out of 4000, 0.00025, while both the share and the
  // lower limit start at 0.
  for (const char *head : {"D 'upper limit' k 0x0000DD 2001 0 ",
                           "D 'cumulative probability' l 0x000000 2001 0 0 1 0.00025 ",
                           "D 'lower limit' k 0xDD0000 2001 0 0 1 "})
    EXPECT_NE(os.str().find(head), std::string::npos) << head;
  for (double end :
       {clopperPearsonUpper(2000, 4000, 0.05), 0.5, clopperPearsonLower(2000, 4000, 0.05)}) {
    std::ostringstream tail;
    tail.precision(15);
    // The trailing backslash and newline tie the match to the end of a line, so the point at 2000
    // must be the last one.
    tail << " 2000 " << end << " \\\n";
    EXPECT_NE(os.str().find(tail.str()), std::string::npos) << tail.str();
  }
  // The mean of 0 to 1999 is 999.5. The line stops at the share 0.5, not at the upper limit drawn
  // above it.
  EXPECT_NE(os.str().find("D 'average' pl 0x00DD00 2 999.5 0 999.5 0.5 \\\n"), std::string::npos);
}

} // namespace
