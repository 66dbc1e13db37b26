#pragma once
// The result curve of comparing two probabilities.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

/// Point i lies at abscissa start + i * step; its value in [0, 1] says which probability is
/// larger there (0 less-than holds, 0.5 cannot tell, 1 greater-than holds). A `count` of 0 means
/// that there is no curve.
struct ComparisonCurve {
  /// Plot title.
  std::string title = "values";
  /// One value per point, `count` of them; null when there is no curve.
  std::unique_ptr<double[]> values;
  /// Abscissa of the first point.
  double start = 0;
  /// `count` * `step`.
  double end = 0;
  /// Distance between two points.
  double step = 0;
  /// Number of points.
  std::uint32_t count = 0;

  /// Writes the curve as one plot record: the title line, one data line with every point (each
  /// value times `scale`) and the three comment lines that read the values. Numbers use the
  /// stream's current format. Defined in comparison_curve_plot.cpp.
  void writePlot(std::ostream &os, double scale) const;
};
