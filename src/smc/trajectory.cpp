#include "smc/trajectory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model/exceptions.h"

namespace {

constexpr double kSame = 1e-9;

} // namespace

void throwObservedOverflow(const std::string &name) {
  throw CannotEvaluateExpression("Overflow on observed variable: " + name, 0,
                                 std::numeric_limits<std::int32_t>::max(), name);
}

bool appendTrajectoryPoint(std::vector<SimulationSeries::Point> &points, double t, double v,
                           double tolerance, const TrajectoryWork &work, const std::string &name) {
  if (!std::isfinite(v)) {
    throwObservedOverflow(name);
  }
  const std::size_t n = points.size();
  if (n >= 1) {
    const SimulationSeries::Point &last = points[n - 1];
    if (std::abs(t - last.time) < kSame && std::abs(v - last.value) < kSame) {
      return false;
    }
  }
  if (n >= 2) {
    SimulationSeries::Point &last = points[n - 1];
    SimulationSeries::Point &before = points[n - 2];
    const double dx1 = last.time - before.time;
    const double dy1 = last.value - before.value;
    const double dx2 = t - before.time;
    const double dy2 = v - before.value;
    const double cross = dx1 * dy2 - dy1 * dx2;
    if (std::abs(cross) <= kSame || (std::abs(dx1) <= tolerance && std::abs(dx2) <= tolerance)) {
      if (dx1 * dx2 + dy1 * dy2 >= 0) {
        // Same direction: the point either extends the last segment or lies within it.
        if (dx2 * dx2 + dy2 * dy2 > dx1 * dx1 + dy1 * dy1) {
          last = {t, v};
          return true;
        }
        return false;
      }
      if (n >= 3) {
        // The line turns back; when the last three points and the new one all lie within the
        // tolerance in time, the middle corner carries no information and gives way.
        const double origin = points[n - 3].time;
        const double spread = std::max(
            {std::abs(t - origin), std::abs(last.time - origin), std::abs(before.time - origin)});
        if (spread <= tolerance) {
          before = last;
          last = {t, v};
          return true;
        }
      }
    }
  }
  // The corner the list has not stored goes first; a point that was dropped as a duplicate of
  // the last one is there already.
  if (!work.stored && !(n >= 1 && std::abs(work.time - points[n - 1].time) < kSame &&
                        std::abs(work.value - points[n - 1].value) < kSame)) {
    points.push_back({work.time, work.value});
  }
  points.push_back({t, v});
  return true;
}
