// The concrete-state decorator (clock constraints turned into the times at which they start and
// stop holding under the clock rates) and the sanity reports of the concrete steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "concrete_run.h"
#include "dbm/bound.h"
#include "smc/cs_decorator.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::ConcreteRun;
using smc_test::document;
using smc_test::Loc;

// Stands for "no end": an upper time of `kInf` means that no delay makes the constraint stop
// holding, and it is also the endless delay given to the stopped clock in the `clockAfter` cases.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The location has no invariant and the process no edge, so the only limits on a delay are those
// that a test hands to the decorator itself.
std::string twoClocks() {
  // d shows that a double is reported with its value, not its integer part.
  return document("clock x, y; int v = 2; double d = 1.5;",
                  automaton("P", {{"L", "", "", false, false}}, {}), "system P;");
}

// One constraint x_i - x_j <= bound (or < when `strict`) at given clock values and rates, with the
// answers expected. A `lower` of -1 and an `upper` of `kInf` are what a fresh decorator still
// shows when the constraint sets no such time.
struct TightenCase {
  const char *name;
  std::uint32_t i, j;
  double bound;
  bool strict;
  // Values of the two clocks, then their rates; a rate may be zero (stopped) or negative
  // (falling).
  double x, y, rx, ry;
  bool holds;
  // True when the constraint holds now but any delay breaks it: a weak bound met exactly while the
  // clock moves out of it. In those rows `upper` stays `kInf`, so this flag alone tells that no
  // time may pass.
  bool mustLeave;
  // Delays from now, not clock values. For x - y <= 1 with x = 4, y = 1 and rates 1 and 2, the
  // difference 3 shrinks by 1 per time unit, so it holds from (3 - 1) / 1 = 2 on. A strict bound
  // moves the time inwards by 1e-9.
  double lower, upper;
};

// Clock 1 is x, clock 2 is y; (0, j, -b) is the lower bound x_j >= b.
const TightenCase kTighten[] = {
    {"x<=5 on its bound, rising", 1, 0, 5, false, 5, 0, 1, 1, true, true, -1, kInf},
    {"x<=5 on its bound, stopped", 1, 0, 5, false, 5, 0, 0, 1, true, false, -1, kInf},
    {"x<=5 at 2", 1, 0, 5, false, 2, 0, 1, 1, true, false, -1, 3},
    {"x<5 at 2", 1, 0, 5, true, 2, 0, 1, 1, true, false, -1, 3 - 1e-9},
    {"x<=5 at 2, rate 2", 1, 0, 5, false, 2, 0, 2, 1, true, false, -1, 1.5},
    {"x<=5 at 7, falling", 1, 0, 5, false, 7, 0, -1, 1, false, false, 2, kInf},
    {"x<=5 at 6, rising", 1, 0, 5, false, 6, 0, 1, 1, false, false, -1, kInf},
    {"x>=5 at 2", 0, 1, -5, false, 2, 0, 1, 1, false, false, 3, kInf},
    {"x>5 at 2", 0, 1, -5, true, 2, 0, 1, 1, false, false, 3 + 1e-9, kInf},
    {"x>5 on its bound, rising", 0, 1, -5, true, 5, 0, 1, 1, false, false, 1e-9, kInf},
    {"x>=5 on its bound, rising", 0, 1, -5, false, 5, 0, 1, 1, true, false, 0, kInf},
    {"x>=5 at 2, stopped", 0, 1, -5, false, 2, 0, 0, 1, false, false, -1, kInf},
    {"x>=5 at 9, falling", 0, 1, -5, false, 9, 0, -2, 1, true, false, -1, 2},
    {"x>=5 on its bound, falling", 0, 1, -5, false, 5, 0, -1, 1, true, true, -1, kInf},
    {"x-y<=1 at 3, rates 1 and 2", 1, 2, 1, false, 4, 1, 1, 2, false, false, 2, kInf},
    {"x-y<=1 at 0, rates 2 and 1", 1, 2, 1, false, 1, 1, 2, 1, true, false, -1, 1},
    {"x-y<1 at 1, equal rates", 1, 2, 1, true, 2, 1, 1, 1, false, false, -1, kInf},
};

TEST(CSDecorator, ConstraintTimesUnderRates) {
  ConcreteRun run(twoClocks(), 1);
  for (const TightenCase &c : kTighten) {
    run.clock("x") = c.x;
    run.clock("y") = c.y;
    // Indexed by clock number, so slot 0 belongs to the reference clock. Its 1.0 does not count as
    // movement: x >= 5 at 2 with rate 1 is expected after 3, which needs the reference to stay at
    // zero.
    const double rates[] = {1.0, c.rx, c.ry};
    // A new decorator for each row, since times gathered from one constraint would otherwise
    // narrow those of the next.
    CSDecorator d(run.state.get(), rates);
    EXPECT_EQ(d.tightenDouble(c.i, c.j, c.bound, c.strict), c.holds) << c.name;
    EXPECT_EQ(d.mustLeave, c.mustLeave) << c.name;
    EXPECT_DOUBLE_EQ(d.lower, c.lower) << c.name;
    EXPECT_DOUBLE_EQ(d.upper, c.upper) << c.name;
  }
}

// A step meant to reach an integer lands on it, rounding aside; a slow clock's steps, however
// small, are kept rather than snapped back to where they began.
TEST(ClockAfter, SnapsRoundingOntoIntegersButKeepsSmallSteps) {
  struct Case {
    const char *name;
    double value, rate, delay, expected;
  };
  // The rows hold two demands against each other: an end within 5e-11 of an integer lands on it,
  // yet a step of the same size away from 7.0 must not be pulled back to 7.0. An end 2e-10 short
  // is already too far to snap.
  const Case cases[] = {
      {"a bound reached at rate 1.3", 0.7, 1.3, (3.0 - 0.7) / 1.3, 3.0},
      {"a bound reached from just below it", 3.0 - 1e-11, 1.0, 1e-11, 3.0},
      {"rounding of the value alone", 3.0 - 4e-16, 1.0, 0.0, 3.0},
      {"a step of 1e-11 from 0", 0.0, 1e-11, 1.0, 1e-11},
      {"a step of 1e-300 from 0", 0.0, 1e-300, 1.0, 1e-300},
      {"a small step from an integer", 7.0, 1.0, 5e-11, 7.0 + 5e-11},
      {"a small step back to below an integer", 7.0, -1.0, 5e-11, 7.0 - 5e-11},
      {"a step that ends 5e-11 short", 0.0, 1.0, 2.0 - 5e-11, 2.0},
      {"a step that ends 2e-10 short", 0.0, 1.0, 2.0 - 2e-10, 2.0 - 2e-10},
      {"stopped through a delay without end", 2.5, 0.0, kInf, 2.5},
  };
  for (const Case &c : cases) {
    // Compared exactly, because `EXPECT_DOUBLE_EQ` would accept a result a few roundings away from
    // 3.0 and so miss a snap that did not happen.
    EXPECT_EQ(clockAfter(c.value, c.rate, c.delay), c.expected) << c.name;
  }
}

TEST(CSDecorator, RawBoundsKeepTheirStrictnessAndFailAtTheFirstViolation) {
  ConcreteRun run(twoClocks(), 1);
  run.clock("x") = 2;
  const double rates[] = {1.0, 1.0, 1.0};
  CSDecorator d(run.state.get(), rates);
  // x <= 5 weak (low bit 1), then x < 4 strict (low bit 0): the tighter upper bound stays.
  const dbm::diffconstraint_t holding[] = {{1, 0, (5 << 1) | 1}, {1, 0, 4 << 1}};
  EXPECT_TRUE(d.constrain(holding, 2));
  // With x at 2, x <= 5 allows a delay of 3 and x < 4 one of 2 less the strict margin; the smaller
  // is kept.
  EXPECT_DOUBLE_EQ(d.upper, 2 - 1e-9);
  // y >= 1 fails now and tells when it will hold; the last constraint is never looked at.
  d.reset();
  // The minus binds before the `|`, so the first raw value is -2 | 1 = -1: bound -1, weak, which
  // reads 0 - y <= -1.
  const dbm::diffconstraint_t failing[] = {{0, 2, -(1 << 1) | 1}, {1, 0, (3 << 1) | 1}};
  EXPECT_FALSE(d.constrain(failing, 2));
  EXPECT_DOUBLE_EQ(d.lower, 1);
  // Had x <= 3 been looked at, x at 2 would have given an upper time of 1.
  EXPECT_DOUBLE_EQ(d.upper, kInf);
  EXPECT_TRUE(d.satisfies(1, 0, 0));
}

TEST(CSDecorator, ACompiledGuardReportsWhenItBecomesEnabled) {
  ConcreteRun run(document("clock x;",
                           automaton("P", {{"A", "x <= 10"}, {"B"}}, {{"A", "B", "x >= 4"}}),
                           "system P;"),
                  1);
  run.clock("x") = 1;
  const double rates[] = {1.0, 1.0};
  CSDecorator d(run.state.get(), rates);
  // The compiled expression takes the decorator in place of a state: besides its answer of 0 for
  // false, evaluation leaves the times in `d`. From x = 1 the guard x >= 4 needs a delay of 3.
  EXPECT_EQ(run.edge(0, 0).getGuardConstraint()->evaluate(&d), 0);
  EXPECT_DOUBLE_EQ(d.lower, 3);
  d.reset();
  EXPECT_NE(run.system().getProcesses()[0]->getLocation(0)->getInvariant()->evaluate(&d), 0);
  // The invariant x <= 10 holds from x = 1 for another 9.
  EXPECT_DOUBLE_EQ(d.upper, 9);
}

// A report to call, the process to blame and the whole text expected. Process -1 blames no single
// process, and the text then opens with the locations of the state instead of one location.
struct ReportCase {
  const char *name;
  void (*report)(SimuError &, ConcreteState &, std::int32_t);
  std::int32_t process;
  const char *text;
};

// The clock y is set to 0.1, which no double holds exactly, so the long digits pin the precision
// at which clocks are printed. Whether a text ends in a newline differs between reports and is
// part of the comparison.
const ReportCase kReports[] = {
    {"time-lock of a process",
     [](SimuError &e, ConcreteState &s, std::int32_t p) { e.reportTimeLock(s, p); }, 0,
     "Location P.L\n[ x=1.5 y=0.10000000000000000555111512312578 ]\nv=2 d=1.5 \nis time-locked.\n"},
    {"time-lock of the state",
     [](SimuError &e, ConcreteState &s, std::int32_t p) { e.reportTimeLock(s, p); }, -1,
     "State\n( P.L )\n[ x=1.5 y=0.10000000000000000555111512312578 ]\nv=2 d=1.5 \nis "
     "time-locked.\n"},
    {"input determinism",
     [](SimuError &e, ConcreteState &s, std::int32_t p) { e.reportInputNondeterminism(s, p); }, 0,
     "Location P.L\n[ x=1.5 y=0.10000000000000000555111512312578 ]\nv=2 d=1.5 \nviolates input "
     "determinism."},
    {"general hybrid guard",
     [](SimuError &e, ConcreteState &s, std::int32_t p) { e.reportGeneralHybridGuard(s, p); }, 0,
     "Location P.L\n[ x=1.5 y=0.10000000000000000555111512312578 ]\nv=2 d=1.5 \nhas a general "
     "hybrid guard enabled without urgent channel."},
};

TEST(SimuError, ReportTexts) {
  ConcreteRun run(twoClocks(), 1);
  run.clock("x") = 1.5;
  run.clock("y") = 0.1;
  for (const ReportCase &c : kReports) {
    bool abort = false;
    // The full comparison below shows that a report replaces earlier feedback rather than adding
    // to it.
    std::string feedback = "earlier text";
    SimuError error;
    error.abort = &abort;
    error.system = &run.system();
    error.feedback = &feedback;
    c.report(error, *run.state, c.process);
    EXPECT_TRUE(abort) << c.name;
    EXPECT_EQ(feedback, c.text) << c.name;
  }
}

TEST(SimuError, ASanityViolationListsTheTransitionAndAReportWithoutFeedbackOnlyStops) {
  ConcreteRun run(document("clock x; int v;",
                           automaton("P", {{"A"}, {"B"}}, {{"A", "B", "v == 0", "", "v = 1"}}),
                           "system P;"),
                  1);
  // Transitions are passed as an array of edges closed by a null pointer.
  Edge *transition[] = {&run.edge(0, 0), nullptr};
  bool abort = false;
  std::string feedback;
  SimuError error;
  error.abort = &abort;
  error.system = &run.system();
  error.feedback = &feedback;
  // The edge is only described, not fired, so the text still shows v=0 and location A beside the
  // update v := 1.
  error.reportSanityViolation(*run.state, transition, 0);
  EXPECT_EQ(feedback,
            "Location P.A\n[ x=0 ]\nv=0 \nviolates model sanity with transition\nP.A->P.B { v == "
            "0, tau, v := 1 }\n");

  // Cleared so that the flag checked below can only come from the second report.
  abort = false;
  error.feedback = nullptr;
  error.reportTimeLock(*run.state, 0);
  EXPECT_TRUE(abort);
  // `feedback` still holds the sanity report, so the search is for the time-lock text and not for
  // an empty string.
  EXPECT_EQ(feedback.find("time-locked"), std::string::npos);
}

} // namespace
