// Bounds that lie within the rounding tolerance of a whole number, as bounds computed from
// doubles do all the time: whatever their writing (a literal a little above or below the whole
// number, a computed constant, a template parameter), a run reaches them where the windows say,
// leaves at the end of an invariant, and reports a time-lock, never a Zeno run, where nothing
// can leave. Every check but the last is decided by each run alike.
#include <gtest/gtest.h>

#include <string>

#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::StatisticalCheck;

/// P stays in A while `invariant` holds and may go to B once `guard` does; `declaration` is the
/// global one and `system` the system line.
std::string model(const std::string &declaration, const std::string &invariant,
                  const std::string &guard, const std::string &system = "system P;",
                  const std::string &parameters = "") {
  return "<nta><declaration>" + declaration + "</declaration><template><name>P</name>" +
         (parameters.empty() ? "" : "<parameter>" + parameters + "</parameter>") +
         "<location id=\"a\"><name>A</name><label kind=\"invariant\">" + invariant +
         "</label></location><location id=\"b\"><name>B</name><label "
         "kind=\"exponentialrate\">1</label></location><init ref=\"a\"/><transition><source "
         "ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">" +
         guard + "</label></transition></template><system>" + system + "</system></nta>";
}

/// A bound and the declarations, system line and template parameters it needs.
struct Writing {
  const char *name;
  const char *bound;
  const char *declaration = "clock x;";
  const char *system = "system P;";
  const char *parameters = "";
};

const Writing kWritings[] = {
    {"a literal 5e-14 above", "7.00000000000005"},
    {"a literal 5e-14 below", "6.99999999999995"},
    {"a literal one step above", "5.000000000000001"},
    {"a literal one step below", "4.999999999999999"},
    {"a whole number", "7"},
    {"a half", "300.5"},
    {"a constant computed from doubles", "g * 3 * 1000", "clock x; const double g = 0.1;"},
    {"a double constant", "d", "clock x; const double d = 7.00000000000005;"},
    {"a template parameter", "b", "clock x;", "Q = P(6.99999999999995); system Q;",
     "const double b"},
};

Options strictOptions() {
  Options options = smc_test::statisticalOptions();
  options.alpha = 1e-6;
  options.beta = 1e-6;
  options.epsilon = 0.2;
  return options;
}

std::string process(const Writing &w) {
  return std::string(w.system).find("Q =") != std::string::npos ? "Q" : "P";
}

// The guard opens where the invariant ends: P leaves A there, in every run.
TEST(BoundNearWholeNumber, ARunLeavesWhereTheInvariantEnds) {
  const std::uint32_t seed = karvel::test::seed(13306);
  for (const Writing &w : kWritings) {
    const std::string bound = w.bound;
    StatisticalCheck c(
        model(w.declaration, "x &lt;= " + bound, "x &gt;= " + bound, w.system, w.parameters),
        strictOptions());
    const std::string property = "Pr[<=400] (<> " + process(w) + ".B)";
    base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED)
        << w.name << " seed " << seed << ": " << c.feedback();
    EXPECT_EQ(job->estimate, 1.0) << w.name << " seed " << seed;
    EXPECT_EQ(c.feedback().find("Zeno"), std::string::npos) << w.name << ": " << c.feedback();
  }
}

// The guard opens only past the invariant's end: every run is time-locked where it ends.
TEST(BoundNearWholeNumber, AnInvariantEndWithNoWayOutIsATimeLock) {
  const std::uint32_t seed = karvel::test::seed(13307);
  for (const Writing &w : kWritings) {
    const std::string bound = w.bound;
    StatisticalCheck c(model(w.declaration, "x &lt;= " + bound, "x &gt;= " + bound + " + 0.5",
                             w.system, w.parameters),
                       strictOptions());
    const std::string property = "Pr[<=400] (<> " + process(w) + ".B)";
    c.check(property, seed);
    const std::string feedback = c.feedback();
    // As with `x <= 5`: nothing can move where P has to leave.
    EXPECT_EQ(feedback.rfind("State\n( " + process(w) + ".A )\n", 0), 0U)
        << w.name << ": " << feedback;
    EXPECT_NE(feedback.find("\nis time-locked.\n"), std::string::npos)
        << w.name << ": " << feedback;
  }
}

// Between a guard at 3 and the invariant's end the delay is uniform: P is in B by time 5 with
// chance (5 - 3) / (bound - 3), one half for a bound at 7 within rounding.
TEST(BoundNearWholeNumber, TheDelayIsUniformUpToTheInvariantEnd) {
  const std::uint32_t seed = karvel::test::seed(13308);
  for (const Writing &w : kWritings) {
    const std::string bound = w.bound;
    if (bound != "7.00000000000005" && bound != "6.99999999999995" && bound != "d" &&
        bound != "b") {
      continue;
    }
    Options options = smc_test::statisticalOptions();
    options.alpha = 1e-6;
    options.epsilon = 0.02;
    StatisticalCheck c(
        model(w.declaration, "x &lt;= " + bound, "x &gt;= 3", w.system, w.parameters), options);
    base::ObjectRef<smc_test::CheckJob> job = c.check("Pr[<=5] (<> " + process(w) + ".B)", seed);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << w.name << ": " << c.feedback();
    const double runs = job->histogram.runs;
    ASSERT_GT(runs, 0) << w.name;
    // A chance failure at most once in a million checks.
    EXPECT_NEAR(job->estimate, 0.5, smc_test::hoeffding(runs, 1e-6))
        << w.name << " seed " << seed << " runs " << runs;
  }
}

} // namespace
