// Runs that come to stay for ever before their bound: bounded in steps, or by a clock that stands
// still or runs backwards in the stay (from the start, or only after a transition). What curves
// with time is looked at every time step there, 100000 steps (1000 time units at the step 0.01)
// into the stay; a goal found within that is found, one still undecided there ends the check
// with a refusal, and never with an answer as if the goal were never met. Every kind of check
// meets the same rule: probabilities, their duals, tests, comparisons, simulation filters,
// expected values and timed formulas. A stay that a time bound ends is looked at up to the bound,
// and an expected value that curves with time is looked at every time step of every delay.
//
// Tolerances. Every run of these models gives the same answer, so a single wrong run shows; the
// one statistical figure (the expected largest value of a curve) is checked against its
// closed-form value with a tolerance of five standard deviations of the mean of its runs, which
// a correct checker misses with probability below 1e-6.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "checker/user_fault.h"
#include "smc/concrete_delay.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::StatisticalCheck;

const char *const kRefused = "refused";

std::string nta(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>clock x, y; double r = "
         "2.0;</declaration><template><name>P</name>" +
         body + "</template><system>system P;</system></nta>";
}

/// P stays in A for ever; in A, y runs at `rate` ("" for 1).
std::string staysForEver(const std::string &rate) {
  const std::string invariant =
      rate.empty() ? "" : "<label kind=\"invariant\">y' == " + rate + "</label>";
  return nta("<location id=\"a\"><name>A</name>" + invariant + "</location><init ref=\"a\"/>");
}

const std::string kForever = staysForEver("");
const std::string kStopped = staysForEver("0");
const std::string kBackward = staysForEver("-1");
/// P leaves A at x = 1 for B, where it stays for ever with y stopped.
const std::string kStopsLater =
    nta("<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location>"
        "<location id=\"b\"><name>B</name><label kind=\"invariant\">y' == 0</label></location>"
        "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
        "<label kind=\"guard\">x &gt;= 1</label></transition>");

/// P stays in A for ever, where x runs at the rate r, a variable: only steps of the time step
/// follow such a rate, so the run never learns that the stay has no end.
const std::string kSteppedRate =
    nta("<location id=\"a\"><name>A</name><label kind=\"invariant\">x' == r</label></location>"
        "<init ref=\"a\"/>");
/// P could leave A only where x * x < -1, a guard looked at step by step.
const std::string kSteppedGuard =
    nta("<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name>"
        "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
        "<label kind=\"guard\">x * x &lt; -1.0</label></transition>");

/// What a check answers, in one word: "1" or "0" for a probability whose every run agrees, "T" or
/// "F" for a test or a comparison, "k of n" for the kept runs of a filtered simulation, the mean
/// of an expected value, `kRefused` for the refusal of a run that stays for ever.
std::string answerOf(StatisticalCheck &c, const std::string &property, std::uint32_t seed) {
  base::ObjectRef<smc_test::CheckJob> job = c.job(property);
  base::RandomGenerator::setSeedBase(seed);
  try {
    c.checker().check(job.get());
  } catch (const UserFault &e) {
    const std::string text = e.what();
    return text.rfind("A run stays ", 0) == 0 ? kRefused : text;
  }
  std::ostringstream out;
  switch (job->type) {
  case PROP_PR_BOX:
  case PROP_PR_DIAMOND:
  case PROP_MITL:
    if (job->status != AbstractJob::SATISFIED) {
      return "status " + std::to_string(job->status) + ": " + c.feedback();
    }
    if (job->lowerBound > 0.5 && job->upperBound == 1.0) {
      return "1";
    }
    if (job->lowerBound == 0.0 && job->upperBound < 0.5) {
      return "0";
    }
    out << "[" << job->lowerBound << ", " << job->upperBound << "]";
    return out.str();
  case PROP_EXPECTED:
    out << job->estimate;
    return out.str();
  case PROP_SIMULATE_PRED:
  case PROP_SIMULATE:
    out << job->simulation.acceptingRuns << " of " << job->simulation.runsTried;
    return out.str();
  default:
    return job->status == AbstractJob::SATISFIED       ? "T"
           : job->status == AbstractJob::NOT_SATISFIED ? "F"
                                                       : "status " + std::to_string(job->status);
  }
}

struct Case {
  const std::string *model;
  const char *property;
  const char *answer;
};

void expectAnswers(const Case *begin, const Case *end, std::uint32_t seed) {
  for (const Case *k = begin; k != end; ++k) {
    StatisticalCheck c(*k->model);
    EXPECT_EQ(answerOf(c, k->property, seed), k->answer) << k->property << " seed " << seed;
  }
}

// A goal x * x meets in the stay is found however the run is bounded, and one it does not meet
// is refused; a linear goal is decided exactly, and a time bound ends the look. Runs that a model
// makes go in fixed steps are refused once 100000 steps pass without a move.
TEST(EndlessStay, CurvedGoalsInEveryKindOfCheck) {
  const Case cases[] = {
      // Bounded in steps: no transition ever comes.
      {&kForever, "Pr[#<=5] (<> x * x >= 2 && x * x <= 3)", "1"},
      {&kForever, "Pr[#<=5] ([] x * x < 2 || x * x > 3)", "0"},
      {&kForever, "Pr[#<=5] (<> x * x >= 2 && x * x <= 3) >= 0.5", "T"},
      {&kForever, "Pr[#<=5] ([] x * x < 2 || x * x > 3) >= 0.5", "F"},
      {&kForever, "Pr[#<=5] (<> x * x >= 2 && x * x <= 3) >= Pr[<=1] (<> x >= 5)", "T"},
      {&kForever, "Pr[<=1] (<> x >= 5) >= Pr[#<=5] (<> x * x >= 2 && x * x <= 3)", "F"},
      {&kForever, "simulate 5 [#<=5] {x} : x * x >= 2 && x * x <= 3", "5 of 5"},
      {&kForever, "Pr[#<=5] (x * x < 9 U x >= 2)", "1"},
      {&kForever, "Pr[#<=5] (x * x < 1 U x >= 2)", "0"},
      // A stop condition met within the look decides, whatever the goal does later.
      {&kForever, "Pr[#<=5] (x < 1 U x * x >= 4000000)", "0"},
      {&kForever, "Pr[#<=5] (<> x < 0)", "0"},
      {&kForever, "Pr[#<=5] (<> x * x < 0)", kRefused},
      {&kForever, "Pr[#<=5] ([] x * x >= 0)", kRefused},
      {&kForever, "Pr[#<=5] (<> x * x < 0) >= 0.5", kRefused},
      {&kForever, "Pr[#<=5] (<> x * x < 0) >= Pr[<=1] (<> x >= 5)", kRefused},
      {&kForever, "simulate 5 [#<=5] {x} : x * x < 0", kRefused},
      // A linear goal past the look, after which the curved stop condition was not looked at.
      {&kForever, "Pr[#<=5] (x * x < 5000000 U x >= 2000)", kRefused},
      // A time bound ends the look.
      {&kForever, "Pr[<=5] (<> x * x < 0)", "0"},
      {&kForever, "Pr[<=1] (<> x * x >= 2)", "0"},
      // Timed formulas look as far as their windows.
      {&kForever, "Pr (<>[0,3] x * x >= 2 && x * x <= 3)", "1"},
      {&kForever, "Pr ([][0,3] x * x < 2 || x * x > 3)", "0"},
      {&kForever, "Pr (<>[0,1] x * x >= 2)", "0"},
      {&kForever, "Pr (x * x < 1 U[0,3] x > 2)", "0"},
      // A bound clock that stands still.
      {&kStopped, "Pr[y<=5] (<> x < 0)", "0"},
      {&kStopped, "Pr[y<=5] (<> x * x >= 2 && x * x <= 3)", "1"},
      {&kStopped, "Pr[y<=5] (<> x * x < 0)", kRefused},
      {&kStopped, "Pr[y<=5] ([] x * x >= 0)", kRefused},
      {&kStopped, "Pr[y<=5] (<> x * x < 0) >= 0.5", kRefused},
      {&kStopped, "Pr[y<=5] (<> x * x < 0) >= Pr[<=1] (<> x >= 5)", kRefused},
      {&kStopped, "simulate 5 [y<=5] {x} : x * x >= 2", "5 of 5"},
      // What curves only through a clock that stands still does not change.
      {&kStopped, "Pr[y<=5] (<> y * y > 1)", "0"},
      // A bound clock that runs backwards.
      {&kBackward, "Pr[y<=5] (<> x * x >= 2 && x * x <= 3)", "1"},
      {&kBackward, "Pr[y<=5] ([] x * x < 2 || x * x > 3)", "0"},
      {&kBackward, "Pr[y<=5] (<> x * x < 0)", kRefused},
      {&kBackward, "simulate 5 [y<=5] {x} : x * x >= 2", "5 of 5"},
      // A bound clock that stops only after a transition, at x = 1.
      {&kStopsLater, "Pr[y<=5] (<> x * x >= 9)", "1"},
      {&kStopsLater, "Pr[y<=5] (<> x * x >= 9) >= 0.5", "T"},
      {&kStopsLater, "Pr[y<=5] (<> x * x < 0)", kRefused},
      // Runs in steps of the time step, which the model needs: 100000 steps without a move.
      {&kSteppedRate, "Pr[#<=5] (<> x >= 3)", "1"},
      {&kSteppedRate, "Pr[#<=5] (<> x < 0)", kRefused},
      {&kSteppedRate, "Pr[<=5] (<> x < 0)", "0"},
      {&kSteppedRate, "simulate 2 [#<=5] {x}", kRefused},
      {&kSteppedGuard, "Pr[#<=5] (<> P.B)", kRefused},
      {&kSteppedGuard, "Pr[<=5] (<> P.B)", "0"},
      // Steps that only the observed value asks for end where the stay begins.
      {&kForever, "simulate 2 [#<=5] {x * x}", "2 of 2"},
      {&kStopped, "simulate 2 [y<=5] {x * x}", "2 of 2"},
  };
  expectAnswers(std::begin(cases), std::end(cases), karvel::test::seed(7510));
}

// The largest or smallest value along a stay: a curve is looked at every time step up to the
// bound; along a stay without end that no time bound ends, a value that keeps to its start or
// moves away from the extreme has its start as extreme, and one that grows towards it or curves
// with time is refused.
TEST(EndlessStay, ExpectedValuesAlongAStay) {
  const Case cases[] = {
      {&kForever, "E[<=4; 5] (max: x * (3 - x))", "2.25"},
      {&kForever, "E[<=4; 5] (min: x * (x - 3))", "-2.25"},
      {&kForever, "E[<=1; 5] (max: x * (3 - x))", "2"},
      {&kForever, "E[#<=5; 5] (min: x)", "0"},
      {&kForever, "E[#<=5; 5] (max: 2 - x)", "2"},
      {&kForever, "E[#<=5; 5] (max: x)", kRefused},
      {&kForever, "E[#<=5; 5] (min: 0 - x)", kRefused},
      {&kForever, "E[#<=5; 5] (max: x * (3 - x))", kRefused},
      {&kStopped, "E[y<=5; 5] (max: y * y + 1)", "1"},
      {&kStopped, "E[y<=5; 5] (max: x * x)", kRefused},
      {&kBackward, "E[y<=5; 5] (max: y)", "0"},
      {&kBackward, "E[y<=5; 5] (max: x)", kRefused},
      {&kStopsLater, "E[y<=5; 5] (max: x * x)", kRefused},
      // After the transition the value reads no clock that moves.
      {&kStopsLater, "E[y<=5; 5] (max: P.A ? x * (3 - x) : 0.0)", "2"},
  };
  expectAnswers(std::begin(cases), std::end(cases), karvel::test::seed(7520));
}

// P leaves A at a time u uniform in [0, 4] and stays in B for ever. The largest value of
// x * (3 - x) while in A is u * (3 - u) for u <= 1.5 and 2.25 after, so its mean is
// (1/4) * integral_0^1.5 u (3 - u) du + 2.25 * 2.5 / 4 = 1.96875 (variance 0.30059). Taken only
// at the ends of delays it would be 1.125.
TEST(EndlessStay, ExpectedLargestValueOfACurveAgainstItsClosedForm) {
  const std::string leaves =
      nta("<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 4</label>"
          "</location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
          "<transition><source ref=\"a\"/><target ref=\"b\"/></transition>");
  const int runs = karvel::test::plainOrSanitized(4000, 1000);
  const double tolerance = 5 * std::sqrt(0.30059 / runs);
  const std::uint32_t seed = karvel::test::seed(7530);
  const std::string bounds[] = {"<=4", "#<=3"}; // the stay in B ends the run, or never ends
  for (const std::string &bound : bounds) {
    StatisticalCheck c(leaves);
    for (const char *form : {"max: P.A ? x * (3 - x) : 0.0", "min: P.A ? x * (x - 3) : 0.0"}) {
      const std::string property =
          "E[" + bound + "; " + std::to_string(runs) + "] (" + std::string(form) + ")";
      base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
      ASSERT_EQ(job->status, AbstractJob::SATISFIED) << property << ": " << c.feedback();
      EXPECT_NEAR(std::fabs(job->estimate), 1.96875, tolerance) << property << " seed " << seed;
    }
  }
}

// A seeded differential against a reference of its own: on a model that stays for ever with y
// running at rate r, the goal a + b x + c x^2 >= k, bounded by y <= B or by steps, and the
// largest value of the curve. The reference works out where the curve first reaches k, and how
// far the run looks: to B / r where y runs forward, 100000 time steps otherwise.
TEST(EndlessStay, CurvedGoalsAgainstAReference) {
  const std::uint32_t seed = karvel::test::seed(7540);
  std::mt19937 random(seed);
  const int rates[] = {-1, 0, 1, 2};
  StatisticalCheck checks[] = {
      StatisticalCheck(staysForEver("-1")), StatisticalCheck(staysForEver("0")),
      StatisticalCheck(staysForEver("")), StatisticalCheck(staysForEver("2"))};
  const double look = kEndlessStaySteps * 0.01;
  auto coefficient = [&random]() { return std::uniform_int_distribution<int>(-3, 3)(random); };
  const int cases = karvel::test::plainOrSanitized(60, 20);
  int made = 0;
  while (made < cases) {
    const int which = std::uniform_int_distribution<int>(0, 3)(random);
    const int r = rates[which];
    const bool steps = std::uniform_int_distribution<int>(0, 3)(random) == 0;
    const int bound = std::uniform_int_distribution<int>(1, 8)(random);
    const double a = coefficient();
    const double b = coefficient();
    const double c = coefficient();
    const double k = std::uniform_int_distribution<int>(-20, 20)(random) / 4.0;
    // The window the run looks at, and whether a time bound ends it.
    const bool endless = steps || r <= 0;
    const double window = endless ? look : static_cast<double>(bound) / r;
    auto f = [&](double t) { return a + b * t + c * t * t; };

    // The first moment the curve reaches k, and how long it stays there (+infinity: for ever).
    double first = std::numeric_limits<double>::infinity();
    double width = 0.0;
    if (f(0) >= k) {
      first = 0.0;
      width = std::numeric_limits<double>::infinity();
    } else if (c == 0) {
      if (b > 0) {
        first = (k - a) / b;
        width = std::numeric_limits<double>::infinity();
      }
    } else {
      const double disc = b * b - 4 * c * (a - k);
      if (disc >= 0) { // a double root touches k only: a pulse of no width, left out below
        const double r1 = (-b - std::sqrt(disc)) / (2 * c);
        const double r2 = (-b + std::sqrt(disc)) / (2 * c);
        const double lo = std::min(r1, r2);
        const double hi = std::max(r1, r2);
        if (c > 0) {
          first = hi; // f(0) < k puts 0 between the roots
          width = std::numeric_limits<double>::infinity();
        } else if (lo > 0) {
          first = lo;
          width = hi - lo;
        }
      }
    }
    // Sure cases only: no moment within a few steps of the end of the window, no pulse a step
    // can miss.
    if (std::isfinite(first) &&
        (std::fabs(first - window) < 0.05 ||
         (r > 0 && std::fabs(first - (bound + 0.1) / r) < 0.05) || width < 0.05)) {
      continue;
    }
    ++made;
    // Without its square the curve is a straight line, which the run follows exactly.
    const bool curved = c != 0;
    std::string curve =
        std::to_string(static_cast<int>(a)) + " + " + std::to_string(static_cast<int>(b)) + " * x";
    if (curved) {
      curve += " + " + std::to_string(static_cast<int>(c)) + " * x * x";
    }
    const std::string bounded =
        steps ? "#<=" + std::to_string(bound) : "y<=" + std::to_string(bound);
    std::ostringstream goal;
    goal << "Pr[" << bounded << "] (<> " << curve << " >= " << k << ")";
    const char *expected = first <= window ? "1" : endless && curved ? kRefused : "0";
    EXPECT_EQ(answerOf(checks[which], goal.str(), seed), expected)
        << goal.str() << " with y' == " << r << ", seed " << seed;

    // The largest value up to the bound, or refused along a stay without end.
    const std::string value = "E[" + bounded + "; 1] (max: " + curve + ")";
    if (endless) {
      const bool constant = !curved && b <= 0;
      EXPECT_EQ(answerOf(checks[which], value, seed),
                constant ? std::to_string(static_cast<int>(a)) : kRefused)
          << value << " with y' == " << r << ", seed " << seed;
    } else {
      double largest = std::max(f(0), f(window));
      const double vertex = c != 0 ? -b / (2 * c) : -1.0;
      if (c < 0 && vertex > 0 && vertex < window) {
        largest = std::max(largest, f(vertex));
      }
      base::ObjectRef<smc_test::CheckJob> job = checks[which].check(value, seed);
      ASSERT_EQ(job->status, AbstractJob::SATISFIED) << value << ": " << checks[which].feedback();
      // Sampled every 0.01: the top of the curve is missed by at most |c| * 0.005^2.
      EXPECT_NEAR(job->estimate, largest, 1e-4 + 1e-9 * std::fabs(largest))
          << value << " with y' == " << r << ", seed " << seed;
    }
  }
}

} // namespace
