// The segments of a chart row follow its condition along the delays from the state's clock
// values, as a guard's windows do: a clock that the state's locations stop keeps its value, so a
// difference with it moves with the delay and bounds the row at either end. A table of rows over
// differences with one clock stopped, the other, both or neither, and bounds of every kind; then
// a seeded differential against an exact reference on random stop-watch states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "concrete_measure_kit.h"
#include "model/concrete_state.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"
#include "smc/gantt_segments.h"
#include "test_seed.h"

namespace {

/// Which clocks stand still: the locations of the chart's model, in this order.
enum class Stopped { Y, X, Both, None };

/// A model of one process whose location k stops the clocks of `Stopped(k)`, with one Gantt row
/// per entry of `rows` (XML-escaped conditions), each showing its row number plus one.
std::string chartModel(const std::vector<std::string> &rows) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y;"
                     "</declaration><template><name>P</name>"
                     "<location id=\"a\"><name>A</name><label kind=\"invariant\">y' == 0</label>"
                     "</location>"
                     "<location id=\"b\"><name>B</name><label kind=\"invariant\">x' == 0</label>"
                     "</location>"
                     "<location id=\"c\"><name>C</name><label kind=\"invariant\">x' == 0 "
                     "&amp;&amp; y' == 0</label></location>"
                     "<location id=\"d\"><name>D</name></location>"
                     "<init ref=\"a\"/></template><system>system P;\ngantt {\n";
  for (std::size_t r = 0; r < rows.size(); ++r)
    text += "  G" + std::to_string(r) + " : " + rows[r] + " -&gt; " + std::to_string(r + 1) + ";\n";
  return text + "}</system></nta>\n";
}

std::string number(double value) {
  // No end: the reply writes "inf" for any value from the largest double on.
  if (value >= std::numeric_limits<double>::max())
    return "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%g", value + 0.0);
  return text;
}

/// A window as "[0, 3.5]", "(2.5, inf)": a bracket for a weak end, a parenthesis for a strict one.
std::string windowText(double from, bool fromStrict, double to, bool toStrict) {
  return (fromStrict ? "(" : "[") + number(from) + ", " + number(to) + (toStrict ? ")" : "]");
}

/// The segments of each row from the state in location `where` with clocks x and y, as texts
/// ("" for none, "; " between several).
std::vector<std::string> rowSegments(smc_test::MeasureKit &kit, std::size_t rows, Stopped where,
                                     double x, double y) {
  System &system = kit.system();
  std::unique_ptr<ConcreteState> state = system.getInitialConcreteState();
  state->setLocation(0, system.getProcesses()[0]->getLocations()[static_cast<std::size_t>(where)]);
  std::vector<double> &values = state->getClockValuation().values;
  for (std::uint32_t c = 1; c < static_cast<std::uint32_t>(system.getClockCount()); ++c) {
    const std::string name = system.getClockVariable(c)->getName();
    values[c] = name == "x" ? x : name == "y" ? y : values[c];
  }
  std::vector<std::string> texts(rows);
  for (const concrete::GanttSegment &segment : concrete::ganttSegments(system, *state)) {
    std::string &text = texts.at(static_cast<std::size_t>(segment.row));
    EXPECT_EQ(segment.value, segment.row + 1);
    text += (text.empty() ? "" : "; ") +
            windowText(segment.from, segment.fromStrict, segment.to, segment.toStrict);
  }
  return texts;
}

struct RowCase {
  Stopped stopped;
  double x, y;
  const char *row;
  const char *segments;
};

const RowCase kRows[] = {
    // y stands still at 3, x runs from 1.5: x - y moves up from -1.5.
    {Stopped::Y, 1.5, 3, "x - y &lt;= 2", "[0, 3.5]"},
    {Stopped::Y, 1.5, 3, "x - y &lt; 2", "[0, 3.5)"},
    {Stopped::Y, 1.5, 3, "x - y == 4", "[5.5, 5.5]"},
    {Stopped::Y, 1.5, 3, "y - x &gt; -1", "[0, 2.5)"},
    {Stopped::Y, 1.5, 3, "y - x &gt;= -1", "[0, 2.5]"},
    {Stopped::Y, 1.5, 3, "x - y &gt; 1", "(2.5, inf)"},
    {Stopped::Y, 1.5, 3, "x - y &gt;= 1 &amp;&amp; x - y &lt; 3", "[2.5, 4.5)"},
    {Stopped::Y, 1.5, 3, "y - x &lt;= -1 &amp;&amp; y - x &gt;= -3", "[2.5, 4.5]"},
    {Stopped::Y, 1.5, 3, "x - y &lt;= 2.5", "[0, 4]"},
    {Stopped::Y, 1.5, 3, "x - y &lt; 1.25", "[0, 2.75)"},
    {Stopped::Y, 1.5, 3, "x - y &gt; 0.5 &amp;&amp; x - y &lt; 2", "(2, 3.5)"},
    {Stopped::Y, 1.5, 3, "x - y &lt;= -2", ""},
    {Stopped::Y, 1.5, 3, "x &lt;= 2", "[0, 0.5]"},
    {Stopped::Y, 1.5, 3, "y &lt; 4 &amp;&amp; x - y &lt;= 0", "[0, 1.5]"},
    // x stands still at 3, y runs from 0: x - y moves down from 3.
    {Stopped::X, 3, 0, "x - y &gt;= 1", "[0, 2]"},
    {Stopped::X, 3, 0, "x - y &gt;= 1 &amp;&amp; y &lt; 9", "[0, 2]"},
    {Stopped::X, 3, 0, "x - y &gt; 1", "[0, 2)"},
    {Stopped::X, 3, 0, "x - y &lt; 1", "(2, inf)"},
    {Stopped::X, 3, 0, "y - x &gt;= -1", "[2, inf)"},
    {Stopped::X, 3, 0, "x - y == 0", "[3, 3]"},
    {Stopped::X, 3, 0, "x - y &gt;= 0.5", "[0, 2.5]"},
    {Stopped::X, 3, 0, "y - x &lt; -0.5 &amp;&amp; y - x &gt; -2.5", "(0.5, 2.5)"},
    // Both stand still: a difference holds at every delay or at none.
    {Stopped::Both, 3, 1, "x - y &lt;= 2", "[0, inf)"},
    {Stopped::Both, 3, 1, "x - y &lt; 2", ""},
    {Stopped::Both, 3, 1, "x - y &gt;= 1.5 &amp;&amp; y - x &gt; -2.5", "[0, inf)"},
    // Both run: a difference keeps its value; a clock's own bound ends the row.
    {Stopped::None, 3, 1, "x - y == 2", "[0, inf)"},
    {Stopped::None, 3, 1, "x - y &lt; 2", ""},
    {Stopped::None, 3, 1, "x - y &lt;= 2 &amp;&amp; y &lt; 4", "[0, 3)"},
    {Stopped::None, 3, 1, "y - x &gt; -2.5 &amp;&amp; x &gt;= 4", "[1, inf)"},
};

TEST(GanttSegments, RowsOverDifferencesWithStoppedClocks) {
  for (const RowCase &c : kRows) {
    smc_test::MeasureKit kit(chartModel({c.row}));
    ASSERT_TRUE(kit.checker) << c.row;
    EXPECT_EQ(rowSegments(kit, 1, c.stopped, c.x, c.y)[0], c.segments)
        << c.row << " from x = " << c.x << ", y = " << c.y << " with "
        << static_cast<int>(c.stopped);
  }
}

// --- A seeded differential against an exact reference -------------------------------------------

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

/// A window of delays t >= 0 with exact ends (quarters: every sum the reference makes is exact in
/// doubles).
struct Window {
  double lower = 0;
  bool lowerStrict = false;
  double upper = std::numeric_limits<double>::infinity();
  bool upperStrict = true;

  bool empty() const { return lower > upper || (lower == upper && (lowerStrict || upperStrict)); }
  void atLeast(double value, bool strict) {
    if (value > lower || (value == lower && strict)) {
      lower = value;
      lowerStrict = strict;
    }
  }
  void atMost(double value, bool strict) {
    if (value < upper || (value == upper && strict)) {
      upper = value;
      upperStrict = strict;
    }
  }
};

/// One comparison a * x + b * y `op` bound (a, b in -1, 0, 1), and its text.
struct Atom {
  int a, b;
  int op; // 0 <, 1 <=, 2 ==, 3 >=, 4 >
  double bound;
};

std::string atomText(const Atom &atom) {
  static const char *const kOps[] = {"&lt;", "&lt;=", "==", "&gt;=", "&gt;"};
  // The terms the rows use: x - y, y - x, x and y.
  const std::string term = atom.a == 0 ? "y" : atom.b == 0 ? "x" : atom.a == 1 ? "x - y" : "y - x";
  return term + " " + kOps[atom.op] + " " + number(atom.bound);
}

/// Narrows `window` to the delays at which d0 + slope * t `op` bound holds.
void narrow(Window &window, double d0, double slope, int op, double bound) {
  if (slope == 0) {
    const bool holds = op == 0   ? d0 < bound
                       : op == 1 ? d0 <= bound
                       : op == 2 ? d0 == bound
                       : op == 3 ? d0 >= bound
                                 : d0 > bound;
    if (!holds)
      window.atMost(-1, false);
    return;
  }
  // d0 + slope * t against the bound, with slope 1 or -1: t against (bound - d0) / slope.
  const double at = (bound - d0) / slope;
  const bool below = op < 2;
  const bool strict = op == 0 || op == 4;
  if (op == 2) {
    window.atLeast(at, false);
    window.atMost(at, false);
  } else if (below == (slope > 0)) {
    window.atMost(at, strict);
  } else {
    window.atLeast(at, strict);
  }
}

TEST(GanttSegments, AgreeWithAnExactReferenceOnRandomStopWatchStates) {
  const std::uint32_t seed = karvel::test::seed(1340);
  Random random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int rowsSeen = 0, bounded = 0, empty = 0;
  for (int model = 0; model < karvel::test::plainOrSanitized(60, 12); ++model) {
    // Up to three rows, each a conjunction of one or two comparisons.
    std::vector<std::vector<Atom>> rows(1 + static_cast<std::size_t>(pick(random, 3)));
    std::vector<std::string> texts;
    for (std::vector<Atom> &row : rows) {
      std::string text;
      for (int k = 0, atoms = 1 + pick(random, 2); k < atoms; ++k) {
        static const int kTerms[][2] = {{1, -1}, {-1, 1}, {1, 0}, {0, 1}, {1, -1}, {-1, 1}};
        const int term = pick(random, 6);
        // Whole bounds, and halves and quarters, which the chart reads as doubles.
        const double bound =
            pick(random, 3) == 0 ? (pick(random, 32) - 12) / 4.0 : pick(random, 13) - 5;
        row.push_back({kTerms[term][0], kTerms[term][1], pick(random, 5), bound});
        text += (text.empty() ? "" : " &amp;&amp; ") + atomText(row.back());
      }
      texts.push_back(text);
    }
    smc_test::MeasureKit kit(chartModel(texts));
    ASSERT_TRUE(kit.checker) << chartModel(texts);
    for (int s = 0; s < 20; ++s) {
      const auto where = static_cast<Stopped>(pick(random, 4));
      const double x = pick(random, 25) / 4.0;
      const double y = pick(random, 25) / 4.0;
      const double rx = where == Stopped::X || where == Stopped::Both ? 0 : 1;
      const double ry = where == Stopped::Y || where == Stopped::Both ? 0 : 1;
      const std::vector<std::string> got = rowSegments(kit, rows.size(), where, x, y);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        Window window;
        for (const Atom &atom : rows[r])
          narrow(window, atom.a * x + atom.b * y, atom.a * rx + atom.b * ry, atom.op, atom.bound);
        const std::string want = window.empty() ? ""
                                                : windowText(window.lower, window.lowerStrict,
                                                             window.upper, window.upperStrict);
        ++rowsSeen;
        bounded += !window.empty() && !std::isinf(window.upper) ? 1 : 0;
        empty += window.empty() ? 1 : 0;
        EXPECT_EQ(got[r], want) << texts[r] << " from x = " << x << ", y = " << y << " with "
                                << static_cast<int>(where);
      }
      if (HasFailure())
        return;
    }
  }
  // Not vacuous: rows that end, and rows that never hold.
  EXPECT_GT(bounded, rowsSeen / 8);
  EXPECT_GT(empty, rowsSeen / 8);
}

} // namespace
