// Compressed trajectories: which points a run's list keeps, rewrites or drops.

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/exceptions.h"
#include "smc/trajectory.h"

namespace {

using Points = std::vector<SimulationSeries::Point>;

// The stream keeps its default six significant digits, so 5 + 1e-10 prints as 5. A tiny change to
// a stored value doesn't show here, and only an extra or missing point does.
std::string text(const Points &points) {
  std::ostringstream out;
  for (const SimulationSeries::Point &p : points) {
    out << "(" << p.time << "," << p.value << ")";
  }
  return out.str();
}

struct Append {
  double t;
  double v;
  bool stored; ///< the expected answer
};

struct Case {
  const char *name;
  Points start;
  // State before the first append: whether the last offered point was stored, then its time and
  // value. With {false, 1, 3} the list ends at (0,0) although (1,3) was offered, so appending
  // (2,0) must first add (1,3).
  TrajectoryWork work;
  // The two turning-back cases differ only here: going from time 2 to 0.5 is a step back of 1.5,
  // which lies between their tolerances of 1 and 5.
  double tolerance;
  std::vector<Append> appends;
  const char *expected;
};

const Case kCases[] = {
    {"a level line extends, a point inside the segment and a duplicate are dropped",
     {{0, 5}, {1, 5}},
     {true, 1, 5},
     0.0,
     {{2, 5, true}, {1.5, 5, false}, {2, 5 + 1e-10, false}},
     "(0,5)(2,5)"},
    {"a linear rise keeps its two end points",
     {},
     {true, 0, 0},
     0.0,
     {{0, 0, true}, {1, 2, true}, {2, 4, true}, {3, 6, true}, {10, 20, true}},
     "(0,0)(10,20)"},
    {"a corner the list has not stored is appended first",
     {{0, 0}},
     {false, 1, 3},
     0.0,
     {{2, 0, true}},
     "(0,0)(1,3)(2,0)"},
    {"a corner dropped as a duplicate is not appended twice",
     {{0, 0}},
     {true, 0, 0},
     0.0,
     {{0, 0, false}, {1, 0, true}},
     "(0,0)(1,0)"},
    {"turning back within the tolerance rewrites the last two points",
     {{0, 0}, {1, 0}, {2, 0}},
     {true, 2, 0},
     5.0,
     {{0.5, 0, true}},
     "(0,0)(2,0)(0.5,0)"},
    {"turning back beyond the tolerance appends",
     {{0, 0}, {1, 0}, {2, 0}},
     {true, 2, 0},
     1.0,
     {{0.5, 0, true}},
     "(0,0)(1,0)(2,0)(0.5,0)"},
    {"a corner is kept", {{0, 0}, {1, 1}}, {true, 1, 1}, 0.0, {{2, 0, true}}, "(0,0)(1,1)(2,0)"},
    {"points closer in time than the tolerance count as one line",
     {{0, 0}, {0.1, 1}},
     {true, 0.1, 1},
     0.5,
     {{0.2, 3, true}},
     "(0,0)(0.2,3)"},
};

TEST(TrajectoryPoints, CompressionTable) {
  for (const Case &c : kCases) {
    Points points = c.start;
    TrajectoryWork work = c.work;
    for (const Append &a : c.appends) {
      EXPECT_EQ(appendTrajectoryPoint(points, a.t, a.v, c.tolerance, work, "v"), a.stored)
          << c.name << " at (" << a.t << "," << a.v << ")";
      // Refused points are carried over too, because the next append may need them as a corner.
      // The expected flag stands in for the returned one, so a wrong answer doesn't alter the
      // input of later appends.
      work = {a.stored, a.t, a.v};
    }
    EXPECT_EQ(text(points), c.expected) << c.name;
  }
}

TEST(TrajectoryPoints, ValuesThatAreNotFiniteNameTheSeries) {
  for (const double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    // One point is stored beforehand so that the size check after the throw shows the list neither
    // grew nor shrank.
    Points points{{0, 1}};
    try {
      appendTrajectoryPoint(points, 1, v, 0.0, TrajectoryWork{true, 0, 1}, "Train(1).x");
      ADD_FAILURE() << v << " was accepted";
    } catch (const CannotEvaluateExpression &e) {
      EXPECT_STREQ(e.what(), "Overflow on observed variable: Train(1).x");
      EXPECT_EQ(e.getContext(), "Train(1).x");
      // The position runs from 0 to the largest 32-bit integer, so the series name is what
      // identifies the failing expression.
      EXPECT_EQ(e.getPosition().start, 0);
      EXPECT_EQ(e.getPosition().end, std::numeric_limits<std::int32_t>::max());
    }
    EXPECT_EQ(points.size(), 1u) << v;
  }
  // The largest finite double is still a value.
  Points points;
  EXPECT_TRUE(appendTrajectoryPoint(points, 0, std::numeric_limits<double>::max(), 0.0,
                                    TrajectoryWork{true, 0, 0}, "v"));
}

} // namespace
