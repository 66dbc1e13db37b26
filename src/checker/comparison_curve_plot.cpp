// The plot record of a probability comparison: the curve as one data set, with the comments that
// say how its values read.

#include <ostream>

#include "checker/comparison_curve.h"

void ComparisonCurve::writePlot(std::ostream &os, double scale) const {
  os << "P 'Probability comparison' '" << title << "' 'probability'\\\n";
  os << "D 'comparison' b 0xA0A0A0 " << count;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The abscissa is recomputed from the start so that rounding does not build up along the
    // curve.
    os << ' ' << start + i * step << ' ' << values[i] * scale;
  }
  os << " \\\n";
  // The wire texts the front end matches on, spelling included.
  os << "C value 0.0 means less-than is true.\\\n";
  os << "C value 0.5 means probabilities are indistuinguishable.\\\n";
  os << "C value 1.0 means greater-than is true.\\\n";
}
