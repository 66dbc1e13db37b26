#pragma once
// The plots of a statistical result: the seven plot records of a histogram, the comment lines that
// close them, and the two interval rules the reply uses (the exact binomial interval of a
// probability and the Student-t interval of a mean).
//
// A plot record is a group of lines, each ending with a backslash and a newline: one "P" line
// (title and axis labels), one "D" line per data set (name, style, colour, points) and "C" comment
// lines. Numbers are written with 15 significant digits unless a line says otherwise; every writer
// restores the stream's precision and format flags when it returns.

#include <iosfwd>

class Histogram;

/// Lower end of the two-sided exact (Clopper-Pearson) interval at confidence 1 - alpha for
/// `successes` out of `trials`, alpha/2 in each tail: 0 when `successes` is 0. Computed in extended
/// precision. Counts that are negative or not finite, more successes than trials or an alpha
/// outside [0, 1] raise std::domain_error; a result that is not finite raises std::overflow_error.
double clopperPearsonLower(double successes, double trials, double alpha);

/// Upper end of that interval: 1 when `successes` equals `trials`. Faults as for the lower end.
double clopperPearsonUpper(double successes, double trials, double alpha);

/// Half-width of the confidence interval (1 - alpha) of the mean of the histogram's values, from
/// Student's t distribution and the histogram's standard deviation. Needs at least two values
/// (fewer raise std::domain_error); alpha 1 gives 0. Finite for values anywhere in the double
/// range unless the half width itself is not.
double meanHalfWidth(const Histogram &histogram, double alpha);

/// The plot records of a built histogram, one per writer. Each ends with the "average" data set
/// (the mean as a vertical line) and the comment lines of `writeStatistics`. A histogram that was
/// never built (no buckets or no width) writes nothing. `alpha` is the confidence parameter of the
/// limits, `epsilon` only appears in the comment line of the parameters.
void writeDensityPlot(const Histogram &histogram, std::ostream &os, double alpha, double epsilon);
void writeDensityConfidencePlot(const Histogram &histogram, std::ostream &os, double alpha,
                                double epsilon);
void writeProbabilityPlot(const Histogram &histogram, std::ostream &os, double alpha,
                          double epsilon);
void writeProbabilityConfidencePlot(const Histogram &histogram, std::ostream &os, double alpha,
                                    double epsilon);
void writeCumulativePlot(const Histogram &histogram, std::ostream &os, double alpha,
                         double epsilon);
void writeCumulativeConfidencePlot(const Histogram &histogram, std::ostream &os, double alpha,
                                   double epsilon);
void writeFrequencyPlot(const Histogram &histogram, std::ostream &os, double alpha, double epsilon);

/// The comment lines that close every plot of a histogram: the parameters (only when alpha > 0),
/// the runs with and without a value, the span of the values and, with at least two values and
/// alpha > 0, the mean with its confidence interval.
void writeStatistics(const Histogram &histogram, std::ostream &os, double alpha, double epsilon);
