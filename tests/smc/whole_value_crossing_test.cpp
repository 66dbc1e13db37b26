// Clock predicates whose answer changes exactly at a whole value: on the moment a transition
// enters a location, at a reset, at the run bound, and in the middle of a delay; the same goals
// against fractions, as goals of probabilities, compared probabilities, timed formulas, filters
// and observed values of simulations; clock terms as expected values; and filtered simulations
// that hold from the start or whose runs stop on a fault of the model.
//
// Tolerances. Every model here is deterministic (each delay is drawn from a single point, or the
// answer does not depend on the draw), so every run of a check gives the same answer: the
// estimate must equal the truth, and the interval, at alpha = 1e-6, must contain it. A chance
// failure would need the checker itself to be wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "checker/simulation_result.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::StatisticalCheck;

std::string nta(const std::string &declaration, const std::string &templates,
                const std::string &system) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declaration +
         "</declaration>" + templates + "<system>" + system + "</system></nta>";
}

std::string location(const char *id, const char *name, const std::string &invariant = "") {
  std::string text = std::string("<location id=\"") + id + "\"><name>" + name + "</name>";
  if (!invariant.empty()) {
    text += "<label kind=\"invariant\">" + invariant + "</label>";
  }
  return text + "</location>";
}

std::string edge(const char *from, const char *to, const std::string &guard,
                 const std::string &update = "") {
  std::string text = std::string("<transition><source ref=\"") + from + "\"/><target ref=\"" + to +
                     "\"/><label kind=\"guard\">" + guard + "</label>";
  if (!update.empty()) {
    text += "<label kind=\"assignment\">" + update + "</label>";
  }
  return text + "</transition>";
}

/// P enters B at time 2 and C at time 5; the global t is never reset.
const std::string kEntry =
    nta("clock t;",
        "<template><name>P</name><declaration>clock x;</declaration>" +
            location("a", "A", "x &lt;= 2") + location("b", "B", "x &lt;= 5") + location("c", "C") +
            "<init ref=\"a\"/>" + edge("a", "b", "x &gt;= 2") + edge("b", "c", "x &gt;= 5") +
            "</template>",
        "system P;");

/// P enters B at time 1 and resets y there; it enters C at time 5.
const std::string kLinear =
    nta("clock t;",
        "<template><name>P</name><declaration>clock x, y;</declaration>" +
            location("a", "A", "x &lt;= 1") + location("b", "B", "x &lt;= 5") + location("c", "C") +
            "<init ref=\"a\"/>" + edge("a", "b", "x &gt;= 1", "y = 0") +
            edge("b", "c", "x &gt;= 5") + "</template>",
        "system P;");

/// Nothing but time passes.
const std::string kIdle = nta(
    "clock t;", "<template><name>P</name>" + location("a", "A") + "<init ref=\"a\"/></template>",
    "system P;");

/// P leaves A for F at a time uniform in [0, 10]; x is never reset.
const std::string kUniform = nta("clock t;",
                                 "<template><name>P</name><declaration>clock x;</declaration>" +
                                     location("a", "A", "x &lt;= 10") + location("f", "F") +
                                     "<init ref=\"a\"/>" + edge("a", "f", "") + "</template>",
                                 "system P;");

/// S sends at time 3; R, waiting at an exponential rate, receives into G with y = 3 against
/// G's invariant y <= 1 (or has left W before, and is back in W or G on its own: it only leaves W
/// by the channel, so every run takes the faulty step at time 3).
const std::string kFaulty =
    nta("broadcast chan c;",
        "<template><name>S</name><declaration>clock x;</declaration>" +
            location("a", "A", "x &lt;= 3") + location("b", "B") + "<init ref=\"a\"/>" +
            "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 3"
            "</label><label kind=\"synchronisation\">c!</label></transition></template>"
            "<template><name>R</name><declaration>clock y;</declaration><location id=\"w\"><name>"
            "W</name><label kind=\"exponentialrate\">1</label></location>" +
            location("g", "G", "y &lt;= 1") +
            "<init ref=\"w\"/><transition><source ref=\"w\"/><target ref=\"g\"/><label "
            "kind=\"synchronisation\">c?</label></transition>"
            "<transition><source ref=\"g\"/><target ref=\"w\"/></transition></template>",
        "system S, R;");

Options strictOptions() {
  Options options = smc_test::statisticalOptions();
  options.alpha = 1e-6;
  options.beta = 1e-6;
  // Wide: the runs agree, so a few dozen of them (a few hundred for a timed formula) decide.
  options.epsilon = 0.2;
  return options;
}

/// Checks a probability whose every run gives the same answer `truth` (0 or 1).
void expectSure(StatisticalCheck &c, const std::string &property, double truth,
                std::uint32_t seed) {
  base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
  ASSERT_EQ(job->status, AbstractJob::SATISFIED)
      << property << " seed " << seed << ": " << c.feedback();
  EXPECT_EQ(job->estimate, truth) << property << " seed " << seed;
  EXPECT_LE(job->lowerBound, truth) << property << " seed " << seed;
  EXPECT_GE(job->upperBound, truth) << property << " seed " << seed;
}

TEST(WholeValueCrossing, ReportedModelsAgainstTheirTruths) {
  struct Case {
    const std::string *model;
    const char *property;
    double truth;
  };
  const Case cases[] = {
      // A strict goal met on entry (t = 2 when B is entered) holds right after it.
      {&kEntry, "Pr[<=4] (<> t > 2)", 1},
      {&kEntry, "Pr[<=8] (<> P.C && t > 5)", 1},
      {&kEntry, "Pr[<=4] ([] !(P.B && P.x > 2))", 0},
      {&kEntry, "Pr (<>[3,4] (P.B && P.x > 2))", 1},
      {&kEntry, "Pr[<=4] (<> P.x > 2.5)", 1},
      {&kEntry, "Pr[<=4] (<> 2*P.x > 4)", 1},
      {&kEntry, "Pr[<=4] (<> t > 4)", 0},
      {&kEntry, "Pr[<=4] (<> t >= 4)", 1},
      // Linear terms whose negation starts at a whole time inside a delay.
      {&kIdle, "Pr[<=4] ([] 2*t <= t + 3)", 0},
      {&kIdle, "Pr[<=4] ([] t <= 3)", 0},
      {&kIdle, "Pr[<=4] ([] 2*t <= t + 2.5)", 0},
      {&kIdle, "Pr[<=4] ([] 2*t <= t + 4)", 1},
      {&kLinear, "Pr[<=4] ([] 2*P.x <= P.y + 2)", 0},
      {&kLinear, "Pr[<=4] ([] 2*P.x < P.y + 3)", 0},
      {&kLinear, "Pr[<=4] ([] 3*P.x <= P.y + 5)", 0},
      {&kLinear, "Pr[<=4] ([] 2*P.x <= P.y + 5)", 1},
      // Timed-formula atoms that stop holding at a whole time.
      {&kIdle, "Pr (<>[3,4] 2*t <= t + 2)", 0},
      {&kIdle, "Pr (<>[2,4] 2*t <= t + 1)", 0},
      {&kIdle, "Pr (<>[3,4] t <= 2)", 0},
      {&kIdle, "Pr (<>[3,4] 2*t <= t + 2.5)", 0},
      {&kIdle, "Pr (<>[2,4] 2*t <= t + 2)", 1},
      {&kLinear, "Pr (<>[3,4] 2*P.x <= P.x + 2)", 0},
      {&kLinear, "Pr (<>[3,4] 2*P.x <= P.x + 3)", 1},
  };
  const std::uint32_t seed = karvel::test::seed(7900);
  for (const Case &k : cases) {
    StatisticalCheck c(*k.model, strictOptions());
    expectSure(c, k.property, k.truth, seed);
  }
}

TEST(WholeValueCrossing, ClockTermsAsExpectedValues) {
  struct Case {
    const char *property;
    double truth;
  };
  // x reads 20 at the bound whatever the draw, and 0 at the start.
  const Case cases[] = {
      {"E[<=20; 200] (max: P.x + 2)", 22},   {"E[<=20; 200] (min: P.x + 2)", 2},
      {"E[<=20; 200] (max: P.x - 1)", 19},   {"E[<=20; 200] (max: 2 + P.x)", 22},
      {"E[<=20; 200] (max: 1*P.x + 2)", 22}, {"E[<=20; 200] (max: P.x)", 20},
      {"E[<=20; 200] (max: P.x + t)", 40},
  };
  const std::uint32_t seed = karvel::test::seed(7910);
  StatisticalCheck c(kUniform, strictOptions());
  for (const Case &k : cases) {
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, seed);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << k.property << ": " << c.feedback();
    EXPECT_NEAR(job->estimate, k.truth, 1e-9) << k.property << " seed " << seed;
  }
}

TEST(WholeValueCrossing, FilteredSimulationsFromTheStartAndOnFaults) {
  const std::uint32_t seed = karvel::test::seed(7920);
  {
    // Filters that hold at time 0 keep every run.
    StatisticalCheck c(kUniform, strictOptions());
    for (const char *property :
         {"simulate 100 [<=4] { P.x } : P.x >= 0", "simulate 100 [<=4] { P.x } : P.A",
          "simulate 100 [<=4] { P.x } : t <= 0"}) {
      base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
      EXPECT_EQ(job->simulation.acceptingRuns, 100u) << property;
      EXPECT_EQ(c.feedback(), "Tried 100 runs in total and found 100 accepting runs.") << property;
    }
  }
  {
    // Every run takes the faulty step at time 3: filtered or not, the report is the fault's.
    StatisticalCheck c(kFaulty, strictOptions());
    base::ObjectRef<smc_test::CheckJob> plain = c.check("simulate 10 [<=5] { R.y }", seed);
    const std::string report = c.feedback();
    EXPECT_NE(report.find("violates model sanity"), std::string::npos) << report;
    base::ObjectRef<smc_test::CheckJob> filtered = c.check("simulate 10 [<=5] { R.y } : R.G", seed);
    EXPECT_EQ(c.feedback(), report);
    EXPECT_EQ(filtered->status, plain->status);
  }
}

TEST(WholeValueCrossing, ComparedProbabilitiesSeeClockGoalsInsideDelays) {
  struct Case {
    const std::string *model;
    const char *property;
    bool holds;
  };
  // Each side is 0 or 1 in every run; the goals are met inside delays, or right after an entry.
  const Case cases[] = {
      {&kIdle, "Pr[<=4] (<> t > 3) >= Pr[<=4] (<> t > 5)", true},
      {&kIdle, "Pr[<=4] (<> t > 5) >= Pr[<=4] (<> t > 3)", false},
      {&kIdle, "Pr[<=4] ([] 2*t <= t + 3) >= Pr[<=4] (<> t >= 4)", false},
      {&kIdle, "Pr[<=4] ([] 2*t <= t + 4) >= Pr[<=4] (<> t > 4)", true},
      {&kEntry, "Pr[<=4] (<> t > 4) >= Pr[<=4] (<> t > 2)", false},
      {&kEntry, "Pr[<=4] (<> P.x > 2) >= Pr[<=4] (<> P.C)", true},
  };
  const std::uint32_t seed = karvel::test::seed(7915);
  for (const Case &k : cases) {
    StatisticalCheck c(*k.model, strictOptions());
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, seed);
    EXPECT_EQ(job->status, k.holds ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED)
        << k.property << " seed " << seed << ": " << c.feedback();
  }
}

// --- Whole values and fractions alike ------------------------------------------------------------

/// P enters B at time 2, resets y when it enters C at time 3, and enters D at time 5; x is the
/// time. Runs are bounded at 6.
const std::string kSteps =
    nta("",
        "<template><name>P</name><declaration>clock x, y;</declaration>" +
            location("a", "A", "x &lt;= 2") + location("b", "B", "x &lt;= 3") +
            location("c", "C", "x &lt;= 5") + location("d", "D") + "<init ref=\"a\"/>" +
            edge("a", "b", "x &gt;= 2") + edge("b", "c", "x &gt;= 3", "y = 0") +
            edge("c", "d", "x &gt;= 5") + "</template>",
        "system P;");
constexpr double kBound = 6;
constexpr double kReset = 3;

/// a*x + b*y compared with c: "<=", ">" or ">=". With `clockSide` a "<=" goal is spelled with
/// a clock alone on one side and a number that reads the other clock on the other (2*x <= y + c,
/// x <= -1*y + c, x <= 2*y + c): a clock bounded by a value that moves with time.
struct Goal {
  double a;
  double b;
  const char *op;
  double c;
  bool clockSide = false;

  /// Its value at time `at`, before the reset (`early`) or after it.
  bool holds(double at, bool early) const {
    const double y = early ? at : at - kReset;
    const double v = a * at + b * y;
    const std::string o = op;
    return o == "<=" ? v <= c : o == ">" ? v > c : v >= c;
  }

  std::string text() const {
    std::ostringstream out;
    if (b == 0) {
      out << "P.x " << op << " " << c;
    } else if (clockSide && b == -1) {
      out << a << "*P.x " << op << " P.y + " << c;
    } else if (clockSide) {
      out << "P.x " << op << " " << -b << "*P.y + " << c;
    } else {
      out << a << "*P.x + " << b << "*P.y " << op << " " << c;
    }
    return out.str();
  }
};

/// Whether the goal (or its negation) holds at some moment of [from, to] (`some`), or at every
/// moment of it. The moment of the reset is seen after it and, with `beforeReset`, also before
/// it. Between two moments where the term meets c or a stretch ends the answer is constant, so
/// those moments and the points between them decide; every value here is a multiple of 1/4,
/// exact in a double.
bool decide(const Goal &g, bool negated, double from, double to, bool some,
            bool beforeReset = true) {
  for (const bool early : {true, false}) {
    const double start = std::max(from, early ? 0.0 : kReset);
    const double end = std::min(to, early ? kReset : kBound * 4);
    if (start > end) {
      continue;
    }
    std::vector<double> moments{start, end};
    const double slope = g.a + g.b;
    if (slope != 0) {
      const double offset = early ? 0.0 : -g.b * kReset;
      const double root = (g.c - offset) / slope;
      if (root > start && root < end) {
        moments.push_back(root);
      }
    }
    std::sort(moments.begin(), moments.end());
    const std::size_t n = moments.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
      moments.push_back((moments[i] + moments[i + 1]) / 2);
    }
    for (const double at : moments) {
      if (early && at == kReset && !beforeReset) {
        continue;
      }
      if (g.holds(at, early) != negated) {
        if (some) {
          return true;
        }
      } else if (!some) {
        return false;
      }
    }
  }
  return !some;
}

/// The value a plotted trajectory gives at time `at`: the line between the points around it.
double valueAt(const std::vector<SimulationSeries::Point> &points, double at) {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const SimulationSeries::Point &p = points[i];
    const SimulationSeries::Point &q = points[i + 1];
    if (p.time <= at && at <= q.time) {
      return q.time == p.time ? q.value
                              : p.value + (q.value - p.value) * (at - p.time) / (q.time - p.time);
    }
  }
  return std::nan("");
}

/// Observes the goal `p` (with the term of `g`, negated or not) on one run and expects its plot
/// to be the step function of its truth: points in time order, and the right value everywhere
/// but within `margin` of a moment where it changes (the plot's point tolerance may stretch a
/// step that far). A step that the run misses shows as a ramp or a late step.
void expectSteps(StatisticalCheck &c, const Goal &g, bool negated, const std::string &p,
                 double margin, std::uint32_t seed) {
  const std::string property = "simulate 1 [<=6] { " + p + " }";
  base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
  ASSERT_EQ(job->simulation.series.size(), 1u) << property;
  const std::vector<SimulationSeries::Point> &points = job->simulation.series[0].runs.at(0);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    EXPECT_LE(points[i].time, points[i + 1].time)
        << property << " point " << i << std::setprecision(12) << " at " << points[i].time;
  }
  std::vector<double> changes{kReset};
  const double slope = g.a + g.b;
  if (slope != 0) {
    changes.push_back(g.c / slope);
    changes.push_back((g.c + g.b * kReset) / slope);
  }
  std::vector<double> samples;
  for (int k = 0; k <= 96; ++k) {
    samples.push_back(k / 16.0);
  }
  for (const double at : changes) {
    samples.push_back(at - margin);
    samples.push_back(at + margin);
  }
  for (const double at : samples) {
    const bool near = std::any_of(changes.begin(), changes.end(), [&](double change) {
      return std::fabs(at - change) < margin * 0.999;
    });
    if (near || at < 0 || at > kBound) {
      continue;
    }
    const double truth = g.holds(at, at < kReset) != negated ? 1.0 : 0.0;
    EXPECT_NEAR(valueAt(points, at), truth, 1e-9) << property << " at " << at;
  }
}

TEST(WholeValueCrossing, GoalsAtEntriesResetsBoundsAndFractions) {
  struct Term {
    double a;
    double b;
    std::vector<const char *> ops;
    bool clockSide;
  };
  const Term terms[] = {
      {1, 0, {">", ">="}, false}, {0, 1, {">", ">="}, false}, {1, 1, {"<="}, false},
      {2, -1, {"<="}, false},     {1, -2, {"<="}, false},     {1, 1, {"<="}, true},
      {2, -1, {"<="}, true},      {1, -2, {"<="}, true},
  };
  // The constants are the terms' values at the entry into B (2), on both sides of the reset
  // (3), at the bound (6), and at fractions of time (2.5, 4.75).
  const double times[] = {2, 3, 6, 2.5, 4.75};
  struct Window {
    double from;
    double to;
    const char *text;
  };
  const Window windows[] = {{2, 3, "[2,3]"}, {3, 6, "[3,6]"}, {0, 2, "[0,2]"}};
  const std::uint32_t seed = karvel::test::seed(7930);
  const Options options = strictOptions();
  // Twice the plot's point tolerance (bound / resolution).
  const double margin = 2 * kBound / options.resolution;
  StatisticalCheck c(kSteps, options);
  for (const Term &term : terms) {
    std::vector<double> constants;
    for (const double at : times) {
      for (const bool early : {true, false}) {
        if ((early && at <= kReset) || (!early && at >= kReset)) {
          const double y = early ? at : at - kReset;
          constants.push_back(term.a * at + term.b * y);
        }
      }
    }
    std::sort(constants.begin(), constants.end());
    constants.erase(std::unique(constants.begin(), constants.end()), constants.end());
    for (const char *op : term.ops) {
      for (const double constant : constants) {
        const Goal g{term.a, term.b, op, constant, term.clockSide};
        for (const bool negated : {false, true}) {
          const std::string p = negated ? "!(" + g.text() + ")" : g.text();
          expectSure(c, "Pr[<=6] (<> " + p + ")", decide(g, negated, 0, kBound, true) ? 1 : 0,
                     seed);
          expectSure(c, "Pr[<=6] ([] " + p + ")", decide(g, negated, 0, kBound, false) ? 1 : 0,
                     seed);
          // A filtered simulation keeps the runs that meet the goal within the bound; an
          // observed goal steps where it changes.
          const std::string filtered = "simulate 4 [<=6] { P.x } : " + p;
          EXPECT_EQ(c.check(filtered, seed)->simulation.acceptingRuns,
                    decide(g, negated, 0, kBound, true) ? 4u : 0u)
              << filtered;
          expectSteps(c, g, negated, p, margin, seed);
          for (const auto &[from, to, window] : windows) {
            // Whether a timed formula sees the moment before a reset is not settled: it does
            // when an atom changes just there. Goals that only that moment decides are left out.
            const bool truth = decide(g, negated, from, to, true);
            if (truth == decide(g, negated, from, to, true, false)) {
              expectSure(c, std::string("Pr (<>") + window + " " + p + ")", truth ? 1 : 0, seed);
            }
          }
        }
      }
    }
  }
}

} // namespace
