// Random runs through clock guards and invariants over doubles, against closed forms. P leaves A
// by an edge into B, where its clock x stands still, so that x keeps the time at which P left.
// That time must be uniform over the window in which the guard holds within the invariant, or
// the guard's enabling time plus an exponential delay where no invariant bounds the stay, as
// for integer bounds: whichever way the comparison goes, whichever side the double stands on,
// over sums and differences of clocks, from a literal, a constant, a template parameter or a
// variable that an update changes.
//
// Tolerances. A share of N independent runs lies farther than sqrt(ln(2 / d) / (2 N)) from its
// probability with chance below d (Hoeffding), and a mean of values in [a, b] farther than
// (b - a) times that; d = 1e-9 per check keeps a chance failure of the file (a few dozen checks)
// below once in a million. A probability estimate stops once its interval is narrow enough, after
// a number of runs that the runs decide: its share is held to d = 1e-14 at every count up to
// 100000 at once (a union bound). Tests whose truth lies 0.2 or more outside their indifference
// region err far less often.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "concrete_run.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::document;
using smc_test::Loc;
using smc_test::StatisticalCheck;

constexpr double kOpen = std::numeric_limits<double>::infinity();

// An estimate off its truth by chance at most this often fails.
constexpr double kChance = 1e-9;

const char *const kGlobals = "clock x, y; double d = 2.5; const double T = 2.5; double e = 1.25; "
                             "const double r = 0.5; int n; urgent broadcast chan u;";

/// How P leaves A: the invariant of A (and its exponential rate when it has none), the guard and
/// synchronisation of the edge into B, and the window of the time at which it leaves: uniform
/// over [lo, hi], exactly lo when they are equal, lo plus an exponential delay of rate `rate`
/// when hi is open.
struct Leave {
  const char *name;
  std::string invariant;
  std::string guard;
  double lo;
  double hi;
  double rate = 0.0;
  std::string sync = {};
  /// P starts in a committed location whose edge into A runs this update; none: P starts in A.
  std::string start = {};
  /// Another process, and the system line.
  std::string other = {};
  std::string system = "system P;";
  /// P's parameters.
  std::string parameters = {};
};

std::string model(const Leave &l) {
  std::vector<Loc> locations;
  std::vector<Arc> arcs;
  if (!l.start.empty()) {
    locations.push_back({"I", "", "", false, true});
    arcs.push_back({"I", "A", "", "", l.start});
  }
  locations.push_back({"A", l.invariant, l.rate > 0 ? std::to_string(l.rate) : ""});
  locations.push_back({"B", "x' == 0"});
  arcs.push_back({"A", "B", l.guard, l.sync});
  std::string p = automaton("P", locations, arcs);
  if (!l.parameters.empty()) {
    p.replace(p.find("</name>") + 7, 0, "<parameter>" + l.parameters + "</parameter>");
  }
  return document(kGlobals, p + l.other, l.system);
}

const std::string kRaise =
    automaton("Q", {{"C", "y <= 1"}, {"D"}}, {{"C", "D", "y >= 1", "", "d = 3.5"}});

const Leave kLeaves[] = {
    {"x > d", "x <= 5", "x > d", 2.5, 5},
    {"x >= 2.5", "x <= 5", "x >= 2.5", 2.5, 5},
    {"d < x", "x <= 5", "d < x", 2.5, 5},
    {"2.5 <= x", "x <= 5", "2.5 <= x", 2.5, 5},
    {"a constant", "x <= 5", "T <= x", 2.5, 5},
    {"a template parameter", "x <= 5", "x >= p", 2.5, 5, 0, "", "", "", "R = P(2.5); system R;",
     "const double p"},
    {"a sum of clocks", "x <= 5", "x + y >= 5.0", 2.5, 5},
    {"a multiple of a clock", "x <= 5", "2.0 * x >= d", 1.25, 5},
    {"a difference with a clock at a double rate", "x <= 5 && y' == r", "x - y > e", 2.5, 5},
    {"the difference written the other way", "x <= 5 && y' == r", "y + e < x", 2.5, 5},
    {"a difference with a stopped clock", "x <= 5 && y' == 0", "x - y >= d", 2.5, 5},
    {"an invariant x < 5.0", "x < 5.0", "x >= 2.5", 2.5, 5},
    {"an invariant 5.0 >= x", "5.0 >= x", "x >= 2", 2, 5},
    {"an invariant d + 2.5 > x", "d + 2.5 > x", "x > 1", 1, 5},
    {"an invariant over a term", "2.0 * x <= d + 7.5", "x > d", 2.5, 5},
    {"no invariant: an exponential delay", "", "x > d", 2.5, kOpen, 2.0},
    {"an urgent channel", "x <= 5", "x >= d", 2.5, 2.5, 0, "u!"},
    {"a committed start sets the double", "x <= 5", "x > d", 3.5, 5, 0, "", "d = 3.5"},
    // Q moves at 1 and raises the bound: a delay drawn below it is spent without a move, and P
    // draws again from there, uniformly up to 5: the whole is uniform over [3.5, 5].
    {"another process changes the double", "x <= 5", "x > d", 3.5, 5, 0, "", "", kRaise,
     "system P, Q;"},
    {"a negated comparison is its complement", "!(x > 5.0)", "!(x <= d)", 2.5, 5},
};

TEST(DoubleGuardRuns, LeavingTimesFollowTheGuardWindowWithinTheInvariant) {
  constexpr int kRuns = 2000;
  const double tolerance = smc_test::hoeffding(kRuns, kChance);
  const std::uint32_t seed = karvel::test::seed(11601);
  for (const Leave &l : kLeaves) {
    SCOPED_TRACE(std::string(l.name) + ": " + l.guard + " within " + l.invariant + ", seed " +
                 std::to_string(seed));
    const std::string text = model(l);
    StatisticalCheck c(text);
    base::ObjectRef<smc_test::CheckJob> job =
        c.check("simulate " + std::to_string(kRuns) + " [<=20] {x}", seed);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << c.feedback() << "\n" << text;
    ASSERT_EQ(job->simulation.series.size(), 1U);
    const auto &runs = job->simulation.series[0].runs;
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kRuns));
    // Quarter and half of the window: for an exponential delay the times by which a quarter and
    // a half of the runs have left.
    const bool exponential = l.hi == kOpen;
    const double quarter =
        exponential ? l.lo + std::log(4.0 / 3.0) / l.rate : l.lo + (l.hi - l.lo) / 4;
    const double half = exponential ? l.lo + std::log(2.0) / l.rate : (l.lo + l.hi) / 2;
    int outside = 0;
    int byQuarter = 0;
    int byHalf = 0;
    for (const auto &run : runs) {
      ASSERT_FALSE(run.empty());
      const double left = run.back().value;
      outside += left < l.lo - 1e-6 || left > l.hi + 1e-6 ? 1 : 0;
      byQuarter += left <= quarter ? 1 : 0;
      byHalf += left <= half ? 1 : 0;
    }
    EXPECT_EQ(outside, 0);
    if (l.lo < l.hi) {
      EXPECT_NEAR(byQuarter / double(kRuns), 0.25, tolerance);
      EXPECT_NEAR(byHalf / double(kRuns), 0.5, tolerance);
    }
  }
}

// Every kind of statistical query on P leaving A, where x <= 5, by x > d (d = 2.5): uniformly
// over [2.5, 5]; and with no invariant and rate 2, at 2.5 plus an exponential delay.
TEST(DoubleGuardRuns, EveryKindOfQueryAgreesWithTheClosedForm) {
  const std::uint32_t seed = karvel::test::seed(11602);
  Options options = smc_test::statisticalOptions();
  options.alpha = 0.05;
  options.epsilon = 0.02;
  // A timed formula takes ln(2 / alpha) / (2 epsilon^2) runs.
  const double fixedShare = smc_test::hoeffding(4612, kChance);
  constexpr int kMeanRuns = 20000;
  enum Kind { Estimate, Share, Mean, Exact, Verdict };
  struct Case {
    std::size_t leave;
    const char *property;
    Kind kind;
    double truth; // a verdict: 1 holds, 0 not
  };
  const double e1 = 1.0 - std::exp(-1.0);
  const Case cases[] = {
      {0, "Pr[<=3] (<> P.B)", Estimate, 0.2},
      {0, "Pr[<=10] (<> P.B)", Exact, 1.0},
      {0, "Pr[<=10] ([] x <= 5)", Exact, 1.0},
      {0, "E[<=10; 20000] (max: x)", Mean, 3.75},
      {0, "E[<=10; 20000] (min: 5 - x)", Mean, 1.25},
      {0, "Pr[<=3] (<> P.B) >= 0.5", Verdict, 0},
      {0, "Pr[<=4] (<> P.B) >= 0.4", Verdict, 1},
      {0, "Pr[<=2] (<> P.B) >= 0.05", Verdict, 0},
      {0, "Pr (<>[0,3] P.B)", Share, 0.2},
      {0, "Pr ([][0,2] P.A)", Exact, 1.0},
      {0, "Pr (P.A U[0,4] P.B)", Share, 0.6},
      {15, "Pr[<=3] (<> P.B)", Estimate, e1},
      {15, "Pr (<>[0,3] P.B)", Share, e1},
      {15, "Pr[<=3] (<> P.B) >= 0.4", Verdict, 1},
      {15, "Pr[<=3] (<> P.B) >= 0.85", Verdict, 0},
  };
  for (const Case &k : cases) {
    const Leave &l = kLeaves[k.leave];
    SCOPED_TRACE(std::string(k.property) + " with " + l.guard + " within " + l.invariant +
                 ", seed " + std::to_string(seed));
    StatisticalCheck c(model(l), options);
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, seed);
    if (k.kind == Verdict) {
      EXPECT_EQ(job->status, k.truth == 1 ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED)
          << c.feedback();
      continue;
    }
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << c.feedback();
    switch (k.kind) {
    case Estimate:
      ASSERT_GT(job->histogram.runs, 0U);
      EXPECT_NEAR(job->estimate, k.truth, smc_test::hoeffding(job->histogram.runs, 1e-14));
      break;
    case Share:
      EXPECT_NEAR(job->estimate, k.truth, fixedShare);
      break;
    case Mean:
      EXPECT_NEAR(job->estimate, k.truth, 2.5 * smc_test::hoeffding(kMeanRuns, kChance));
      break;
    default:
      EXPECT_EQ(job->estimate, k.truth);
    }
  }
}

// A clock far slower than the rounding snap, while another process moves every time unit: its
// value grows by every step, as the closed form says, instead of being snapped back to 0.
TEST(DoubleGuardRuns, ASlowClockGrowsThroughManySmallSteps) {
  const std::uint32_t seed = karvel::test::seed(12201);
  struct Rate {
    const char *rate, *inverse;
  };
  for (const auto &[rate, inverse] : {Rate{"1e-11", "1e11"}, Rate{"1e-20", "1e20"},
                                     Rate{"1e-300", "1e300"}}) {
    SCOPED_TRACE(std::string("rate ") + rate + ", seed " + std::to_string(seed));
    const std::string text = document(
        "clock x;",
        automaton("P", {{"A", std::string("x' == ") + rate, "", false, false}}, {}) +
            automaton("T", {{"A", "t <= 1", "", false, false}},
                      {Arc{"A", "A", "t >= 1", "", "t = 0"}}, "clock t;"),
        "system P, T;");
    StatisticalCheck c(text, smc_test::statisticalOptions());
    base::ObjectRef<smc_test::CheckJob> reach =
        c.check(std::string("Pr[<=2000] (<> x >= 999.5 * ") + rate + ")", seed);
    ASSERT_EQ(reach->status, AbstractJob::SATISFIED) << c.feedback();
    EXPECT_EQ(reach->estimate, 1.0) << c.feedback();
    base::ObjectRef<smc_test::CheckJob> mean =
        c.check(std::string("E[<=2000; 20] (max: x * ") + inverse + ")", seed);
    ASSERT_EQ(mean->status, AbstractJob::SATISFIED) << c.feedback();
    EXPECT_NEAR(mean->estimate, 2000.0, 1e-6) << c.feedback();
  }
}

} // namespace
