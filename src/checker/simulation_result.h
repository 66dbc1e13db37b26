#pragma once
// Simulated trajectories of the observed expressions of a simulate query.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/expression.h"

class AbstractJob;

/// One observed expression and its trajectory in every run.
struct SimulationSeries {
  /// A point of a run: the model time and the value there.
  struct Point {
    double time;
    double value;
  };

  /// The expression's text in the model language.
  std::string name;
  /// The expression is a clock.
  bool isClock = false;
  /// The compiled expression.
  ExpressionRef expression;
  /// One slot per requested run, each the points recorded in it. With a filter only accepted
  /// runs stay; after an aborted simulation the slots after the last complete run are empty or
  /// partly filled.
  std::vector<std::vector<Point>> runs;
  /// Process id of the dynamic instance the series follows; -1 for a series of the query itself.
  std::int32_t instance = -1;
  /// The instance has gone: the series receives no further points.
  bool ended = false;
};

/// The trajectories of a plain or filtered simulation.
struct SimulationResult {
  /// Runs asked for.
  std::int32_t requestedRuns = 0;
  /// Filtered simulation: accepted runs after which it stops; 0 means no such limit.
  std::int32_t acceptingRunsWanted = 0;
  /// One entry per observed expression in the order of the query; a foreach expression adds one
  /// per new live instance during the simulation.
  std::vector<SimulationSeries> series;
  /// Filtered simulation: the compiled predicate a run must satisfy to stay in the result.
  ExpressionRef filter;
  /// True for the filtered simulation.
  bool filtered = false;
  /// Runs that satisfied the filter.
  std::uint32_t acceptingRuns = 0;
  /// Runs simulated in all.
  std::uint32_t runsTried = 0;

  /// Writes the trajectories as one plot record, one line per series and run; nothing when there
  /// is no series or the first has no run. `job` gives the abscissa (steps, time or the bound
  /// clock). Numbers use the stream's current format. Defined in simulation_plot.cpp.
  void writePlot(std::ostream &os, const AbstractJob &job) const;
};
