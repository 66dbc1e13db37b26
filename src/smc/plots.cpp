/*
 * Writes a histogram of run results as text plots: a title line, series of bars or edge points, a
 * line at the mean, and comment lines with statistics. The plot functions write nothing for a
 * histogram that is not present; otherwise they set the stream format for their scope, write title
 * and series, and end in writeClosing, which calls writeStatistics. Heights rest on shares of all
 * runs, those without a value included, except in the frequency plot, which shows counts. The
 * confidence plots take their limits from the two Clopper-Pearson functions, treating the count of
 * a bucket or below an edge as successes among the runs.
 */
#include "smc/plots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/error_handling.hpp>
#include <boost/math/special_functions/beta.hpp>

#include "checker/histogram.h"

namespace {

using MathPolicy = boost::math::policies::policy<>;

/// Raises the mathematics library's own domain error for counts or an alpha that no interval
/// exists for, so that callers see one kind of fault whatever the bound.
void checkInterval(const char *function, double successes, double trials, double alpha) {
  using boost::math::policies::raise_domain_error;
  // Trials are checked first, so that the successes are then compared with a finite number.
  if (!std::isfinite(trials) || trials < 0)
    raise_domain_error<double>(function, "Number of trials is %1%, but must be >= 0 and finite",
                               trials, MathPolicy());
  if (!std::isfinite(successes) || successes < 0 || successes > trials)
    raise_domain_error<double>(function,
                               "Number of successes is %1%, but must be >= 0 and <= trials",
                               successes, MathPolicy());
  // The range is written negated so that a NaN alpha, for which the comparisons are false, is
  // refused too.
  if (!(alpha >= 0 && alpha <= 1))
    raise_domain_error<double>(function, "Alpha is %1%, but must be in [0, 1]", alpha,
                               MathPolicy());
}

double finiteBound(const char *function, long double bound) {
  if (!std::isfinite(bound))
    return boost::math::policies::raise_overflow_error<double>(function, nullptr, MathPolicy());
  return static_cast<double>(bound);
}

/// Sets the general floating-point format with the given precision and decimal integers, and
/// gives the stream its own format back at the end of the scope.
class StreamFormat {
public:
  StreamFormat(std::ostream &os, std::streamsize precision)
      : os_(os), flags_(os.flags()), precision_(os.precision()) {
    // With no floatfield flag set, doubles print in the general format, where the precision counts
    // significant digits, whatever the caller had chosen before.
    os.unsetf(std::ios_base::floatfield | std::ios_base::showpoint | std::ios_base::showpos |
              std::ios_base::uppercase);
    os.setf(std::ios_base::dec, std::ios_base::basefield);
    os.precision(precision);
  }
  ~StreamFormat() {
    // This also runs when an exception unwinds the scope, such as one from an interval bound
    // halfway through a plot.
    os_.flags(flags_);
    os_.precision(precision_);
  }
  StreamFormat(const StreamFormat &) = delete;
  StreamFormat &operator=(const StreamFormat &) = delete;

private:
  std::ostream &os_;
  std::ios_base::fmtflags flags_;
  std::streamsize precision_;
};

constexpr std::streamsize kPrecision = 15;
constexpr std::streamsize kShortPrecision = 5;

// The subtraction is unsigned and relies on runsWithoutValue not exceeding runs; otherwise it
// would wrap to a huge count.
std::uint32_t valueCount(const Histogram &h) { return h.runs - h.runsWithoutValue; }

// Multiplying from `min` keeps rounding errors from adding up across the buckets. With i equal to
// bucketCount this is the upper edge of the last bucket, which writeEdges needs.
double lowerEdge(const Histogram &h, std::uint32_t i) { return h.min + i * h.width; }

/// The mean as the plots draw it: over the runs that gave a value.
double displayedMean(const Histogram &h) { return h.mean; }

void writeTitle(std::ostream &os, const Histogram &h, const char *plot, const char *ordinate) {
  os << "P '" << plot << "' '" << h.title << "' '" << ordinate << "'\\\n";
}

/// One bar per bucket at its lower edge, of the bucket's width.
template <class Height>
void writeBars(std::ostream &os, const Histogram &h, const char *name, const char *colour,
               Height height) {
  os << "D '" << name << "' b(" << h.width << ") " << colour << ' ' << h.bucketCount;
  for (std::uint32_t i = 0; i < h.bucketCount; ++i)
    os << ' ' << lowerEdge(h, i) << ' ' << height(i);
  os << " \\\n";
}

/// One point per bucket edge, from the lower edge of the first bucket to the upper edge of the
/// last; `height` gets the number of values below that edge.
template <class Height>
void writeEdges(std::ostream &os, const Histogram &h, const char *head, Height height) {
  os << head << h.bucketCount + 1;
  std::uint32_t below = 0;
  for (std::uint32_t i = 0;; ++i) {
    os << ' ' << lowerEdge(h, i) << ' ' << height(below);
    // The loop leaves after writing the last edge and before reading a bucket past the end.
    // Buckets {2, 3} give three points, with 0, 2 and 5 values below them.
    if (i == h.bucketCount)
      break;
    below += h.buckets[i];
  }
  os << " \\\n";
}

void writeCumulative(std::ostream &os, const Histogram &h, const char *head) {
  // A double, so that the division below keeps its fraction. If 8 of 10 runs are counted in the
  // buckets, the curve ends at 0.8 and not at 1.
  const double runs = h.runs;
  writeEdges(os, h, head, [&](std::uint32_t below) { return below / runs; });
}

/// The vertical line at the mean up to `peak`, then the comment lines.
void writeClosing(std::ostream &os, const Histogram &h, double peak, double alpha, double epsilon) {
  const double m = displayedMean(h);
  // The series has two points, (m, 0) and (m, peak), which draw the upright line.
  os << "D 'average' pl 0x00DD00 2 " << m << " 0 " << m << ' ' << peak << " \\\n";
  writeStatistics(h, os, alpha, epsilon);
}

double clamp01(double p) { return std::clamp(p, 0.0, 1.0); }

} // namespace

double clopperPearsonLower(double successes, double trials, double alpha) {
  static const char *const function = "clopperPearsonLower<%1%>(%1%, %1%, %1%)";
  // The check comes before the shortcut for zero successes, so that a bad alpha or number of
  // trials raises its error there too.
  checkInterval(function, successes, trials, alpha);
  if (successes == 0)
    return 0;
  const long double k = successes;
  const long double n = trials;
  // The lower limit is the alpha/2 quantile of the beta distribution with parameters k and n - k +
  // 1. For 10 successes in 10 trials and alpha 0.05 it is 0.025^(1/10), about 0.69.
  return finiteBound(function, boost::math::ibeta_inv(k, n - k + 1, alpha / 2.0L, MathPolicy()));
}

double clopperPearsonUpper(double successes, double trials, double alpha) {
  static const char *const function = "clopperPearsonUpper<%1%>(%1%, %1%, %1%)";
  checkInterval(function, successes, trials, alpha);
  // With k equal to n the second beta parameter below would be 0, for which the inverse is not
  // defined; the limit is exactly 1. Zero trials end here too, so their interval is the whole
  // range from 0 to 1.
  if (successes == trials)
    return 1;
  // For 0 successes in 10 trials and alpha 0.05 the limit solves (1 - x)^10 = 0.025, which gives
  // about 0.31.
  const long double k = successes;
  const long double n = trials;
  // The complement keeps the accuracy that 1 - alpha/2 would lose for small alpha.
  return finiteBound(function, boost::math::ibetac_inv(k + 1, n - k, alpha / 2.0L, MathPolicy()));
}

double meanHalfWidth(const Histogram &histogram, double alpha) {
  const double v = valueCount(histogram);
  const double s = histogram.deviation;
  // At least two values are needed: with fewer, the degrees of freedom are not positive and the
  // constructor raises a domain error, even for alpha 1.
  const boost::math::students_t_distribution<double, MathPolicy> t(v - 1);
  if (alpha == 1)
    return 0;
  // The distribution is symmetric, so the lower quantile is taken and negated, which avoids
  // forming 1 - alpha/2. Four values with deviation 2 and alpha 0.05 give q of about 3.18 and a
  // half width of 3.18 * 2 / 2, again 3.18. Alpha must be above 0 for the quantile to be finite.
  const double q = -boost::math::quantile(t, alpha / 2);
  const double half = q * s / std::sqrt(v);
  // A deviation near the largest double overflows in q * s; the half width itself may not.
  return std::isfinite(half) ? half : q * (s / std::sqrt(v));
}

void writeStatistics(const Histogram &histogram, std::ostream &os, double alpha, double epsilon) {
  const Histogram &h = histogram;
  // When called from a plot, this nests in the plot's own StreamFormat and returns the stream to
  // that precision at the end.
  StreamFormat format(os, kShortPrecision);
  const double remaining = 100.0 * h.runsWithoutValue / h.runs;
  if (alpha > 0)
    os << "C Parameters: α=" << alpha << ", ε=" << epsilon << ", bucket width=" << h.width
       << ", bucket count=" << h.bucketCount << " \\\n";
  os << "C Runs: " << h.runs << " in total, " << valueCount(h) << " (" << 100 - remaining
     << "%) displayed, " << h.runsWithoutValue << " (" << remaining << "%) remaining \\\n";
  os.precision(kPrecision);
  os << "C Span of displayed sample: [" << h.min << ", " << h.max << "] \\\n";
  // meanHalfWidth needs two values for its degrees of freedom, and an alpha of 0 would ask for an
  // infinite interval.
  if (valueCount(h) >= 2 && alpha > 0)
    os << "C Mean of displayed sample: " << displayedMean(h) << " ± " << meanHalfWidth(h, alpha)
       << " (" << 100 - 100 * alpha << "% CI) \\\n";
}

void writeDensityPlot(const Histogram &histogram, std::ostream &os, double alpha, double epsilon) {
  const Histogram &h = histogram;
  if (!h.present())
    return;
  StreamFormat format(os, kPrecision);
  const double runs = h.runs;
  writeTitle(os, h, "Probability Density Distribution", "probability density");
  // Dividing by the width as well makes a bar's area, not its height, the share of runs: 20 of 100
  // runs in a bucket of width 0.5 give the height 0.4.
  writeBars(os, h, "density", "0x0000FF",
            [&](std::uint32_t i) { return std::max(0.0, h.buckets[i] / (runs * h.width)); });
  writeClosing(os, h, h.maxBucketCount / runs / h.width, alpha, epsilon);
}

void writeDensityConfidencePlot(const Histogram &histogram, std::ostream &os, double alpha,
                                double epsilon) {
  const Histogram &h = histogram;
  if (!h.present())
    return;
  StreamFormat format(os, kPrecision);
  const double runs = h.runs;
  writeTitle(os, h, "Probability Density Confidence Intervals", "probability density");
  writeBars(os, h, "upper limit", "0xA0A0FF", [&](std::uint32_t i) {
    return clopperPearsonUpper(h.buckets[i], runs, alpha) / h.width;
  });
  writeBars(os, h, "lower limit", "0x0000FF", [&](std::uint32_t i) {
    return clopperPearsonLower(h.buckets[i], runs, alpha) / h.width;
  });
  // The upper limit grows with the count, so the fullest bucket has the tallest bar and sets the
  // peak.
  writeClosing(os, h, clopperPearsonUpper(h.maxBucketCount, runs, alpha) / h.width, alpha, epsilon);
}

void writeProbabilityPlot(const Histogram &histogram, std::ostream &os, double alpha,
                          double epsilon) {
  const Histogram &h = histogram;
  if (!h.present())
    return;
  StreamFormat format(os, kPrecision);
  const double runs = h.runs;
  writeTitle(os, h, "Probability Distribution", "probability");
  // There is no division by the width here: 20 of 100 runs give 0.2 however wide the bucket is.
  writeBars(os, h, "probability", "0x0000FF",
            [&](std::uint32_t i) { return clamp01(h.buckets[i] / runs); });
  writeClosing(os, h, h.maxBucketCount / runs, alpha, epsilon);
}

void writeProbabilityConfidencePlot(const Histogram &histogram, std::ostream &os, double alpha,
                                    double epsilon) {
  const Histogram &h = histogram;
  if (!h.present())
    return;
  StreamFormat format(os, kPrecision);
  const double runs = h.runs;
  writeTitle(os, h, "Probability Confidence Intervals", "probability");
  writeBars(os, h, "upper limit", "0xA0A0FF", [&](std::uint32_t i) {
    return clamp01(clopperPearsonUpper(h.buckets[i], runs, alpha));
  });
  writeBars(os, h, "lower limit", "0x0000FF", [&](std::uint32_t i) {
    return clamp01(clopperPearsonLower(h.buckets[i], runs, alpha));
  });
  writeClosing(os, h, clopperPearsonUpper(h.maxBucketCount, runs, alpha), alpha, epsilon);
}

void writeCumulativePlot(const Histogram &histogram, std::ostream &os, double alpha,
                         double epsilon) {
  const Histogram &h = histogram;
  if (!h.present())
    return;
  StreamFormat format(os, kPrecision);
  writeTitle(os, h, "Cumulative Probability Distribution", "probability");
  writeCumulative(os, h, "D 'cumulative' l 0x000000 ");
  // The cast keeps the division from being an integer one, which would drop the fraction.
  writeClosing(os, h, 1 - static_cast<double>(h.runsWithoutValue) / h.runs, alpha, epsilon);
}

void writeCumulativeConfidencePlot(const Histogram &histogram, std::ostream &os, double alpha,
                                   double epsilon) {
  const Histogram &h = histogram;
  if (!h.present())
    return;
  StreamFormat format(os, kPrecision);
  const double runs = h.runs;
  writeTitle(os, h, "Cumulative Probability Confidence Intervals", "probability");
  // At the first edge no value lies below, so the lower limit is 0 while this one is already
  // positive, about 0.31 for 10 runs and alpha 0.05.
  writeEdges(os, h, "D 'upper limit' k 0x0000DD ",
             [&](std::uint32_t below) { return clopperPearsonUpper(below, runs, alpha); });
  writeCumulative(os, h, "D 'cumulative probability' l 0x000000 ");
  writeEdges(os, h, "D 'lower limit' k 0xDD0000 ",
             [&](std::uint32_t below) { return clopperPearsonLower(below, runs, alpha); });
  // The peak comes from the share of runs with a value, not from the upper limit, so the upper
  // curve can rise above the line at the mean.
  writeClosing(os, h, 1 - static_cast<double>(h.runsWithoutValue) / h.runs, alpha, epsilon);
}

void writeFrequencyPlot(const Histogram &histogram, std::ostream &os, double alpha,
                        double epsilon) {
  const Histogram &h = histogram;
  if (!h.present())
    return;
  StreamFormat format(os, kPrecision);
  writeTitle(os, h, "Frequency Histogram", "count");
  // Counts go out unscaled, so the heights grow with the number of runs.
  writeBars(os, h, "count", "0x0000FF", [&](std::uint32_t i) { return h.buckets[i]; });
  writeClosing(os, h, h.maxBucketCount, alpha, epsilon);
}
