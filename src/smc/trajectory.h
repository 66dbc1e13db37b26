#pragma once
// The compressed recording of simulated values: a trajectory keeps the points at which an
// observed value changes course and drops those that lie on a straight stretch.

#include <string>
#include <vector>

#include "checker/simulation_result.h"

/// What the recording of one series knows about the point it evaluated last, shared by the
/// simulator and its two delay recorders for the current run.
struct TrajectoryWork {
  /// The last evaluated point is in the trajectory (appended or written over the last point).
  bool stored = false;
  double time = 0.0;
  double value = 0.0;
};

/// Throws CannotEvaluateExpression "Overflow on observed variable: " + `name`: the answer of
/// every query to an observed value that is not a finite number (it passed the double range, or
/// is NaN).
[[noreturn]] void throwObservedOverflow(const std::string &name);

/// Adds (t, v) to a run's trajectory `points`. A duplicate of the last point (both coordinates
/// within 1e-9) is dropped; a point in line with the last two (or within `tolerance` in time of
/// them) extends or stays inside the last segment; a point that turns back within `tolerance`
/// of the point before the last two rewrites the last two. Otherwise the point is appended,
/// after `work`'s point when that one was not stored (and is not the last point already), so the
/// trajectory never skips a corner nor repeats a point.
/// True when the point was stored. A value that is not finite throws CannotEvaluateExpression
/// "Overflow on observed variable: " + `name`. Allocates only when the list grows.
bool appendTrajectoryPoint(std::vector<SimulationSeries::Point> &points, double t, double v,
                           double tolerance, const TrajectoryWork &work, const std::string &name);
