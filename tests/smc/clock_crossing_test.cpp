// Clock predicates that become true inside a delay, not at its ends: a clock against a fraction,
// sums, differences and multiples of clocks, clocks with rates other than 1, and a value that
// curves with time. Each is checked where a run watches it: the goal of "<>", the predicate of
// "[]", the stop condition of "U" and an MITL window.
//
// Tolerances. The rows of the table have sure outcomes (every run gives the same answer), so a
// single wrong run shows. The two rows with a probability strictly between 0 and 1 run at
// alpha = 1e-6: the interval then misses the truth with probability at most 1e-6.
#include <gtest/gtest.h>

#include <string>

#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::StatisticalCheck;

std::string nta(const std::string &declaration, const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declaration +
         "</declaration><template><name>P</name>" + body +
         "</template><system>system P;</system></nta>";
}

/// From time 0, x runs at rate 1 and y at rate 2 in A; P leaves A for G at a time uniform in
/// [8, 10], so nothing happens before time 8 but time passing.
const std::string kRamp =
    nta("clock x, y;",
        "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 10 &amp;&amp; "
        "y' == 2</label></location><location id=\"g\"><name>G</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"g\"/><label kind=\"guard\">x &gt;= "
        "8</label></transition>");

/// P leaves A for B at a time u uniform in [0, 4], resetting x: x >= 2.5 by time 3 when u >= 2.5
/// (before the reset) or u <= 0.5 (after it), with probability 1/2.
const std::string kReset =
    nta("clock x, y;",
        "<location id=\"a\"><name>A</name><label kind=\"invariant\">y &lt;= 4</label></location>"
        "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"assignment\">x = "
        "0</label></transition>");

Options crossingOptions(double alpha) {
  Options options = smc_test::statisticalOptions();
  options.alpha = alpha;
  options.epsilon = 0.05;
  return options;
}

/// Checks a property whose runs all give the same answer, `holds`: the interval lies on that
/// side of 1/2 and reaches its end.
void expectSure(StatisticalCheck &c, const std::string &property, bool holds, std::uint32_t seed) {
  base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
  ASSERT_EQ(job->status, AbstractJob::SATISFIED) << property << ": " << c.feedback();
  if (holds) {
    EXPECT_EQ(job->upperBound, 1.0) << property;
    EXPECT_GT(job->lowerBound, 0.5) << property;
  } else {
    EXPECT_EQ(job->lowerBound, 0.0) << property;
    EXPECT_LT(job->upperBound, 0.5) << property;
  }
}

// Each predicate first holds at time 2.5 or 2.75 on the ramp (never at an integer time on
// every clock), and holds from then on while P stays in A.
const char *const kCrossed[] = {
    "x >= 2.5",           // a clock against a fraction
    "x > 2.5",            // strict
    "2 * x >= 5",         // a multiple of a clock
    "x * 0.5 >= 1.25",    // a fractional multiple
    "y >= 5.5",           // rate 2: time 2.75
    "y > 5",              // rate 2 against an integer: time 2.5
    "x + y >= 7.5",       // a sum of clocks: time 2.5
    "y - x >= 2.5",       // a difference of clocks with different rates: time 2.5
    "x >= 2.5 && x <= 3", // a window
    "x == 2.5",           // a single moment
    "x * x >= 6.25",      // curves with time: sampled in fixed steps
};

TEST(ClockCrossing, FoundInsideTheDelayWhereverARunWatches) {
  struct Form {
    const char *before;
    const char *after;
    bool holds; // the sure answer
  };
  // The goal is reached by 3 but not by 2; "[]" of its negation is refuted; a stop condition
  // raised by it ends every run before the goal G (reached only after time 8).
  const Form forms[] = {
      {"Pr[<=3] (<> ", ")", true},        {"Pr[<=2] (<> ", ")", false},
      {"Pr[<=3] ([] not (", "))", false}, {"Pr[<=20] (not (", ") U P.G)", false},
      {"Pr (<>[0,3] (", "))", true},      {"Pr (<>[0,2] (", "))", false},
  };
  const std::uint32_t seed = karvel::test::seed(7400);
  StatisticalCheck c(kRamp, crossingOptions(0.05));
  for (const char *predicate : kCrossed) {
    for (const Form &f : forms) {
      expectSure(c, std::string(f.before) + predicate + f.after, f.holds, seed);
    }
  }
}

// One job, spawned at a time of rate 1 (after time 19 with probability below 1e-8); its clock
// runs from 0 to 1, where the invariant makes it take the edge that resets it. The quantifiers
// read clocks that have no variable of the model and compare them inside bytecode.
const std::string kOneJob =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>dynamic Job();</declaration>"
    "<template><name>Job</name><declaration>clock c;</declaration><location id=\"w\"><name>W"
    "</name><label kind=\"invariant\">c &lt;= 1</label></location><init ref=\"w\"/>"
    "<transition><source ref=\"w\"/><target ref=\"w\"/><label kind=\"guard\">c &gt;= 1"
    "</label><label kind=\"assignment\">c = 0</label></transition></template>"
    "<template><name>D</name><location id=\"i\"><name>I</name><label kind=\"exponentialrate\">"
    "1</label></location><location id=\"e\"><name>E</name></location><init ref=\"i\"/>"
    "<transition><source ref=\"i\"/><target ref=\"e\"/><label kind=\"assignment\">spawn "
    "Job()</label></transition></template><system>system D;</system></nta>";

TEST(ClockCrossing, MemberClocksOfDynamicInstances) {
  struct Case {
    const char *property;
    bool holds; // the sure answer
  };
  const Case cases[] = {
      {"Pr[<=20] (<> exists (j : Job) (j.c >= 1))", true}, // only at the end of a delay
      {"Pr[<=20] (<> exists (j : Job) (j.c == 1))", true},
      {"Pr[<=20] (<> exists (j : Job) (j.c > 0.5))", true},
      {"Pr[<=20] (<> sum (j : Job) (j.c) >= 1)", true},
      {"Pr[<=20] ([] forall (j : Job) (j.c < 0.5))", false},
      {"Pr[<=20] (<> exists (j : Job) (j.c > 1))", false},
  };
  const std::uint32_t seed = karvel::test::seed(7420);
  StatisticalCheck c(kOneJob, crossingOptions(0.05));
  for (const Case &k : cases) {
    expectSure(c, k.property, k.holds, seed);
  }
}

// A goal or stop condition that curves with time is looked at every time step in a stay that
// never ends, up to the run's time bound: x * x passes 2 at x = 1.414...
TEST(ClockCrossing, CurvedPredicatesInAStayWithoutEnd) {
  struct Case {
    const char *property;
    bool holds; // the sure answer
  };
  const Case cases[] = {
      {"Pr[<=4] (<> x * x >= 2)", true},      {"Pr[<=1] (<> x * x >= 2)", false},
      {"Pr[<=2] ([] x * x < 2)", false},      {"Pr[<=1] ([] x * x < 2)", true},
      {"Pr[<=4] (x * x < 2 U x > 3)", false}, {"Pr[<=4] (x * x < 5 U x > 2)", true},
  };
  const std::uint32_t seed = karvel::test::seed(7430);
  StatisticalCheck c(nta("clock x;", "<location id=\"a\"><name>A</name></location><init "
                                     "ref=\"a\"/>"),
                     crossingOptions(0.05));
  for (const Case &k : cases) {
    expectSure(c, k.property, k.holds, seed);
  }
}

TEST(ClockCrossing, ProbabilitiesAgainstTheirTruths) {
  struct Case {
    const std::string *model;
    const char *property;
    double exact;
  };
  const Case cases[] = {
      {&kReset, "Pr[<=3] (<> x >= 2.5)", 0.5},
      // G is entered at u uniform in [8, 10], and x = u then: x < 9.5 holds all the way with
      // probability 3/4; a stop condition seen only at the ends of delays would give 1.
      {&kRamp, "Pr[<=20] (x < 9.5 U P.G)", 0.75},
  };
  const std::uint32_t seed = karvel::test::seed(7410);
  for (const Case &k : cases) {
    StatisticalCheck c(*k.model, crossingOptions(1e-6));
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, seed);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << k.property << ": " << c.feedback();
    EXPECT_LE(job->lowerBound, k.exact) << k.property << " seed " << seed;
    EXPECT_GE(job->upperBound, k.exact) << k.property << " seed " << seed;
    EXPECT_LE(job->upperBound - job->lowerBound, 0.2) << k.property;
  }
}

} // namespace
