// Laying the observed values of a statistical check out in buckets.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "checker/histogram.h"
#include "model/exceptions.h"

namespace {

/// Widening of the buckets that keeps a maximum that is not whole inside the last bucket.
constexpr double kEpsilon = 0x1p-52;
/// Largest bucket count, and so largest index plus one, that a 32-bit count holds.
constexpr double kMostBuckets = std::numeric_limits<std::uint32_t>::max();

struct Layout {
  double width;
  std::uint32_t count;
};

/// A count or index computed in double, limited to [0, kMostBuckets] before it is converted, so
/// that a huge range over a tiny width (or a NaN) never reaches an undefined conversion.
std::uint32_t toCount(double c) {
  if (!(c > 0))
    return 0;
  return c >= kMostBuckets ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(c);
}

bool isWhole(double x) { return x == std::floor(x); }

/// Real values split into `c` (at least 1, at most kMostBuckets - 1) equal parts of the range. A
/// whole maximum gets a bucket of its own past the range; otherwise the widened buckets keep it
/// in the last one.
Layout splitRange(double range, double c, bool wholeMax) {
  const double width = range / c;
  if (wholeMax)
    return {width, toCount(c + 1)};
  return {width * (1 + kEpsilon), toCount(c)};
}

Layout realLayout(double range, bool wholeMax, std::uint32_t requestedCount, double requestedWidth,
                  std::size_t n) {
  if (requestedWidth > 0) {
    const double c = std::min(std::trunc(range / requestedWidth), kMostBuckets - 1);
    if (!(c > 0))
      return {requestedWidth, 1};
    return splitRange(range, c, wholeMax);
  }
  const double c = requestedCount > 0 ? requestedCount - (wholeMax ? 1.0 : 0.0)
                                      : std::ceil(std::sqrt(static_cast<double>(n)));
  // A single bucket asked for values with a whole maximum leaves no parts to split the range
  // into; one bucket of unit width holds them all, since every index past it lands there too.
  if (c == 0)
    return {1, 1};
  if (range / c == 0) // all values equal
    return {kEpsilon, 1};
  return splitRange(range, c, wholeMax);
}

/// Whole-number values: a whole width of at least 1, and enough buckets to reach the maximum.
Layout wholeLayout(double range, std::uint32_t requestedCount, double requestedWidth,
                   std::size_t n) {
  double part;
  if (requestedWidth > 0) {
    const double c = std::trunc(range / requestedWidth);
    if (c == 0)
      return {1, 1};
    part = range / c;
  } else {
    const double c =
        requestedCount > 0 ? requestedCount : std::ceil(std::sqrt(static_cast<double>(n)));
    part = range / c;
    if (part == 0)
      return {1, 1};
  }
  const double width = std::max(1.0, std::round(part));
  return {width, std::max<std::uint32_t>(1, toCount(std::trunc(range / width + 1)))};
}

struct Moments {
  double mean;
  double deviation;
};

/// The mean and the sample standard deviation of `values` (not empty, all finite, `min` and
/// `max` their extremes). The values are first scaled by a power of two that brings the largest
/// magnitude into [1, 2): exact, and neither the sums below nor the squares can then overflow or
/// fall below the normal range, however near the ends of the double range the values lie. The
/// mean is the plain sum over the count wherever that sum is finite, kept within [min, max] (a
/// sum of equal values rounds away from them); the deviation sums the squares of the distances
/// from that mean, corrected by the rounding left in the mean, so that equal values have none
/// and close values lose no digits to cancellation.
Moments moments(const std::vector<double> &values, double min, double max) {
  const double largest = std::max(std::fabs(min), std::fabs(max));
  const int exponent = largest > 0 && std::isfinite(largest) ? std::ilogb(largest) : 0;
  const double n = static_cast<double>(values.size());
  double sum = 0;
  double scaledSum = 0;
  for (double v : values) {
    sum += v;
    scaledSum += std::scalbn(v, -exponent);
  }
  const double mean =
      std::clamp(std::isfinite(sum) ? sum / n : std::scalbn(scaledSum / n, exponent), min, max);
  if (values.size() < 2)
    return {mean, 0};
  const double centre = std::scalbn(mean, -exponent);
  double squares = 0;
  double residue = 0;
  for (double v : values) {
    const double distance = std::scalbn(v, -exponent) - centre;
    squares += distance * distance;
    residue += distance;
  }
  const double spread = std::max(0.0, squares - residue * residue / n);
  return {mean, std::scalbn(std::sqrt(spread / (n - 1)), exponent)};
}

} // namespace

void Histogram::build(bool realValued, std::uint32_t requestedCount, double requestedWidth,
                      const std::vector<double> &values, std::uint32_t runs,
                      const std::string &title) {
  if (values.empty())
    return;
  if (values.size() > runs)
    throw Bug("Histogram: more values than runs");
  const std::size_t n = values.size();

  min = max = values.front();
  sum = sumOfSquares = 0;
  for (double v : values) {
    min = std::min(min, v);
    max = std::max(max, v);
    sum += v;
    sumOfSquares += v * v;
  }
  this->runs = runs;
  runsWithoutValue = runs - static_cast<std::uint32_t>(n);
  const Moments m = moments(values, min, max);
  mean = m.mean;
  deviation = m.deviation;
  this->realValued = realValued;
  this->title = title;

  const double range = max - min;
  const Layout layout = realValued
                            ? realLayout(range, isWhole(max), requestedCount, requestedWidth, n)
                            : wholeLayout(range, requestedCount, requestedWidth, n);
  width = layout.width;
  bucketCount = layout.count;
  buckets = std::make_unique<std::uint32_t[]>(bucketCount);

  const double last = bucketCount - 1;
  for (double v : values) {
    // Rounding, or a unit-width single bucket over a wider range, can put an index past the end.
    const double index = std::min(std::floor((v - min) / width), last);
    ++buckets[toCount(index)];
  }
  maxBucketCount = *std::max_element(buckets.get(), buckets.get() + bucketCount);
}
