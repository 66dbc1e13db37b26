#pragma once
// The distribution of the values a statistical check observes, as the job carries it to the
// result writer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Buckets of observed values. Bucket i covers [min + i * width, min + (i + 1) * width). It is
/// present for the writers only when `buckets` is set and `width` is positive; until it is built,
/// it holds no buckets.
struct Histogram {
  /// Plot title.
  std::string title = "values";
  /// The values are not whole numbers (a duration or a double expression).
  bool realValued = false;
  /// One count per bucket, `bucketCount` of them; null until built.
  std::unique_ptr<std::uint32_t[]> buckets;
  /// Number of runs.
  std::uint32_t runs = 0;
  /// Runs that produced no value (`runs` minus the number of values).
  std::uint32_t runsWithoutValue = 0;
  /// Largest bucket count.
  std::uint32_t maxBucketCount = 0;
  /// Smallest and largest value.
  double min = 0;
  double max = 0;
  /// Width of one bucket.
  double width = 0;
  /// Sum and sum of squares of all values, as they add up in doubles: infinite once they pass the
  /// double range, while `mean` and `deviation` stay finite.
  double sum = 0;
  double sumOfSquares = 0;
  /// The mean of the values: `sum` divided by their number wherever that sum is finite, and
  /// always within [min, max] (equal values have their value as their mean).
  double mean = 0;
  /// The sample standard deviation of the values (0 with fewer than two, and for equal values),
  /// accurate at any magnitude of the values; infinite only where it passes the double range.
  double deviation = 0;
  /// Number of buckets.
  std::uint32_t bucketCount = 0;

  /// Lays `values` (in run order) out in buckets, replacing what the histogram held; with no
  /// values it stays as it is. `requestedCount` 0 and `requestedWidth` not above 0 let the layout
  /// choose. `runs` counts the runs with and without a value and must not be below the number of
  /// values. Defined in histogram_build.cpp.
  void build(bool realValued, std::uint32_t requestedCount, double requestedWidth,
             const std::vector<double> &values, std::uint32_t runs, const std::string &title);

  /// True when the writers have something to draw.
  bool present() const { return buckets != nullptr && width > 0; }
};
