/*
 * Moves a finite double strictly past itself by doubling the step until rounding no longer absorbs
 * it.
 */
#include "base/float_nudge.h"

#include <cmath>
#include <limits>

namespace base {

namespace {
double usableStep(double eps) noexcept {
  return eps > 0 ? eps : std::numeric_limits<double>::denorm_min();
}
} // namespace

double nudgeUp(double x, double eps) noexcept {
  if (!std::isfinite(x)) {
    return x;
  }
  double step = usableStep(eps);
  double y = x + step;
  // For x = 1e16 and eps = 1 the sum rounds back to x; the doubled step gives 1e16 + 2.
  while (!(y > x)) {
    step *= 2;
    y = x + step;
  }
  return y;
}

double nudgeDown(double x, double eps) noexcept {
  if (!std::isfinite(x)) {
    return x;
  }
  double step = usableStep(eps);
  double y = x - step;
  while (!(y < x)) {
    step *= 2;
    y = x - step;
  }
  return y;
}

} // namespace base
