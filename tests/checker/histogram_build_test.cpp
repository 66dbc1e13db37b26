#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "checker/histogram.h"
#include "model/exceptions.h"
#include "test_seed.h"

namespace {

constexpr double kEps = 0x1p-52;

std::vector<std::uint32_t> countsOf(const Histogram &h) {
  return std::vector<std::uint32_t>(h.buckets.get(), h.buckets.get() + h.bucketCount);
}

struct LayoutCase {
  const char *what;
  bool realValued;
  std::uint32_t requestedCount;
  double requestedWidth;
  std::vector<double> values;
  double width;
  std::vector<std::uint32_t> counts;
};

const LayoutCase kLayouts[] = {
    // Whole numbers.
    {"whole, chosen: sqrt(4) parts of width 1 and a bucket for the maximum",
     false,
     0,
     0,
     {1, 2, 2, 3},
     1,
     {1, 2, 1}},
    {"whole, all equal", false, 0, 0, {5, 5, 5}, 1, {3}},
    {"whole, requested count: width 9/4 rounds to 2",
     false,
     4,
     0,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     2,
     {2, 2, 2, 2, 2}},
    {"whole, a width below 1/2 still becomes 1", false, 10, 0, {0, 1}, 1, {1, 1}},
    {"whole, requested width 3 over range 10", false, 0, 3, {0, 4, 10}, 3, {1, 1, 0, 1}},
    {"whole, requested width wider than the range", false, 0, 7, {2, 6}, 1, {2}},
    {"whole, unit bucket over a range of 10^12: indices past 2^32 land in it",
     false,
     0,
     1e13,
     {0, 1e12},
     1,
     {2}},
    // Real numbers.
    {"real, requested width 1, maximum not whole: widened buckets",
     true,
     0,
     1,
     {0.5, 2.5},
     1 * (1 + kEps),
     {1, 1}},
    {"real, all equal", true, 0, 0, {3.2, 3.2, 3.2}, kEps, {3}},
    {"real, chosen, maximum not whole stays in the last bucket",
     true,
     0,
     0,
     {0.25, 1.1, 2.7},
     (2.7 - 0.25) / 2 * (1 + kEps),
     {2, 1}},
    {"real, requested count 3, whole maximum: two parts and its own bucket",
     true,
     3,
     0,
     {0, 1, 2, 3, 4},
     2,
     {2, 2, 1}},
    {"real, requested width 1, whole maximum", true, 0, 1, {0.5, 2, 3}, 2.5 / 2, {1, 1, 1}},
    {"real, requested width wider than the range", true, 0, 5, {1.5, 1.7}, 5, {2}},
    {"real, one bucket requested, whole maximum", true, 1, 0, {0.5, 3}, 1, {2}},
    {"real, one bucket requested, equal whole values", true, 1, 0, {2, 2}, 1, {2}},
    {"real, one bucket requested, range of 10^12", true, 1, 0, {0, 1e12}, 1, {2}},
};

TEST(HistogramBuild, BucketLayout) {
  for (const LayoutCase &c : kLayouts) {
    Histogram h;
    h.build(c.realValued, c.requestedCount, c.requestedWidth, c.values,
            static_cast<std::uint32_t>(c.values.size()), "t");
    EXPECT_DOUBLE_EQ(h.width, c.width) << c.what;
    EXPECT_EQ(h.bucketCount, c.counts.size()) << c.what;
    EXPECT_EQ(countsOf(h), c.counts) << c.what;
    std::uint32_t largest = 0;
    for (std::uint32_t n : c.counts)
      largest = std::max(largest, n);
    EXPECT_EQ(h.maxBucketCount, largest) << c.what;
    EXPECT_TRUE(h.present()) << c.what;
  }
}

TEST(HistogramBuild, WideningKeepsExactWidthOfOnePlusEpsilon) {
  // Whether the buckets were widened shows only in the last bits of the width.
  Histogram h;
  h.build(true, 0, 1, {0.5, 2.5}, 2, "t");
  EXPECT_EQ(h.width, 1 + kEps);
  h.build(true, 0, 1, {0.5, 2, 3}, 3, "t");
  EXPECT_EQ(h.width, 1.25);
}

TEST(HistogramBuild, SummaryFieldsAndRunsWithoutValue) {
  Histogram h;
  h.build(true, 0, 0, {2.5, -1, 4}, 10, "duration");
  EXPECT_EQ(h.title, "duration");
  EXPECT_TRUE(h.realValued);
  EXPECT_EQ(h.runs, 10u);
  EXPECT_EQ(h.runsWithoutValue, 7u);
  EXPECT_EQ(h.min, -1);
  EXPECT_EQ(h.max, 4);
  EXPECT_EQ(h.sum, 5.5);
  EXPECT_EQ(h.sumOfSquares, 6.25 + 1 + 16);
  EXPECT_EQ(h.mean, 5.5 / 3);
}

TEST(HistogramBuild, NoValuesLeavesTheHistogramAsItWas) {
  Histogram h;
  h.build(true, 0, 0, {}, 10, "ignored");
  EXPECT_FALSE(h.present());
  EXPECT_EQ(h.title, "values");
  EXPECT_EQ(h.runs, 0u);

  h.build(false, 0, 0, {1, 2}, 2, "first");
  h.build(false, 0, 0, {}, 5, "second");
  EXPECT_EQ(h.title, "first");
  EXPECT_EQ(h.runs, 2u);
  EXPECT_EQ(countsOf(h), (std::vector<std::uint32_t>{1, 1}));
}

TEST(HistogramBuild, RebuildReplacesEverything) {
  Histogram h;
  h.build(false, 0, 0, {1, 2, 2, 3}, 4, "first");
  h.build(true, 0, 0, {3.2}, 2, "second");
  EXPECT_EQ(h.title, "second");
  EXPECT_EQ(h.runsWithoutValue, 1u);
  EXPECT_EQ(h.bucketCount, 1u);
  EXPECT_EQ(h.maxBucketCount, 1u);
  EXPECT_EQ(h.min, 3.2);
  EXPECT_EQ(h.sum, 3.2);
}

/// The mean of `values` as their plain sum over their count gives it, and their sample standard
/// deviation from distances to the mean in long double.
std::pair<double, double> referenceMoments(const std::vector<double> &values) {
  double sum = 0;
  long double exact = 0;
  for (double v : values) {
    sum += v;
    exact += v;
  }
  const long double n = static_cast<long double>(values.size());
  const long double mean = exact / n;
  long double squares = 0;
  for (double v : values)
    squares += (v - mean) * (v - mean);
  return {sum / static_cast<double>(n), static_cast<double>(std::sqrt(squares / (n - 1)))};
}

// Values of ordinary magnitude have the mean of their plain sum, to the bit, and their standard
// deviation to the last digits. The same values scaled by a power of two get both scaled by it,
// to the bit, also where the plain sums overflow (near the largest double) or the squares
// underflow (near the smallest).
TEST(HistogramBuild, MomentsScaleExactlyAcrossTheDoubleRange) {
  const std::uint32_t seed = karvel::test::seed(9103);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> magnitude(1.0, 10.0);
  std::uniform_int_distribution<int> count(2, 60);
  for (int sample = 0; sample < 200; ++sample) {
    std::vector<double> values(static_cast<std::size_t>(count(random)));
    for (double &v : values)
      v = (random() % 2 == 0 ? 1 : -1) * magnitude(random);
    const std::string what = "seed " + std::to_string(seed) + " sample " + std::to_string(sample);
    Histogram ordinary;
    ordinary.build(true, 0, 0, values, static_cast<std::uint32_t>(values.size()), "t");
    const auto [mean, deviation] = referenceMoments(values);
    EXPECT_EQ(ordinary.mean, mean) << what;
    EXPECT_NEAR(ordinary.deviation, deviation, deviation * 1e-14) << what;
    for (const int exponent : {-1000, -700, -520, 520, 700, 1015}) {
      std::vector<double> scaled = values;
      for (double &v : scaled)
        v = std::scalbn(v, exponent);
      Histogram h;
      h.build(true, 0, 0, scaled, static_cast<std::uint32_t>(scaled.size()), "t");
      EXPECT_EQ(h.mean, std::scalbn(ordinary.mean, exponent)) << what << " times 2^" << exponent;
      EXPECT_EQ(h.deviation, std::scalbn(ordinary.deviation, exponent))
          << what << " times 2^" << exponent;
    }
  }
}

// Values whose sum passes the largest double still have a finite mean between the smallest and
// the largest of them; equal values have their value as their mean and no deviation, at any
// magnitude (a plain sum of 0.1 three times, or of 1.42 a hundred times, rounds away from it).
TEST(HistogramBuild, MeansOfEqualAndHugeValues) {
  constexpr double kMost = std::numeric_limits<double>::max();
  const double nine = 1e308 * 0.9;
  struct Case {
    const char *what;
    std::vector<double> values;
    double mean;
    double deviation;
  };
  const Case cases[] = {
      {"0.1 three times", {0.1, 0.1, 0.1}, 0.1, 0},
      {"1.42 a hundred times", std::vector<double>(100, 1.42), 1.42, 0},
      {"two equal", {nine, nine}, nine, 0},
      {"ten equal", std::vector<double>(10, nine), nine, 0},
      {"the largest double", std::vector<double>(7, kMost), kMost, 0},
      {"1e308 and 0, twice", {1e308, 0, 1e308, 0}, 5e307, 1e308 / std::sqrt(3.0)},
      {"opposite signs", {-kMost, kMost, -kMost, kMost}, 0, kMost * std::sqrt(4.0 / 3)},
  };
  for (const Case &c : cases) {
    Histogram h;
    h.build(true, 0, 0, c.values, static_cast<std::uint32_t>(c.values.size()), "t");
    EXPECT_EQ(h.mean, c.mean) << c.what;
    if (std::isfinite(c.deviation))
      EXPECT_NEAR(h.deviation, c.deviation, 1e-15 * c.deviation) << c.what;
    else
      EXPECT_EQ(h.deviation, c.deviation) << c.what; // beyond the double range itself
  }
}

TEST(HistogramBuild, MoreValuesThanRunsIsAnInternalFault) {
  Histogram h;
  EXPECT_THROW(h.build(false, 0, 0, {1, 2, 3}, 2, "t"), Bug);
  EXPECT_FALSE(h.present());
}

} // namespace
