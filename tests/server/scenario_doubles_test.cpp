// Scenario charts whose conditions or updates use doubles. The observer tests a chart's
// conditions on symbolic states, which hold no doubles: each condition is answered as its twin
// over integers is, or the query is refused with the comparison or the place, in existential and
// universal charts, hot and cold. A refusal leaves the loaded model as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/scenario_chart_model.h"
#include "server/session_replies.h"

namespace {

using server::test::ChartModel;
using server::test::chartModelUpload;
using server::test::wireText;

const std::string kDoubles = "Symbolic queries cannot compare doubles: ";
const std::string kClocks = "Symbolic queries can compare clocks with integers only: ";
const std::string kModel = "$Property_cannot_be_checked_on_this_system: a double value in ";

struct Case {
  const char *condition;
  /// The same condition over integers, answered alike; empty when the query is refused.
  const char *twin;
  /// The whole error text of the refusal; empty when answered.
  std::string refusal;
  /// The verdicts of the existential and of the universal chart, hot or cold alike.
  const char *verdicts = "";
};

const Case kCases[] = {
    // Integers alone, the ground the others stand on.
    {"1 > 2", "1 > 2", "", "FF"},
    {"1 < 2", "1 < 2", "", "TT"},
    // Constants.
    {"K > 2.0", "", kDoubles + "K > 2.000000"},
    {"K < 2.0", "", kDoubles + "K < 2.000000"},
    {"1.0 > 2.0", "", kDoubles + "1.000000 > 2.000000"},
    // A variable nothing writes.
    {"d > 2.0", "", kDoubles + "d > 2.000000"},
    {"n == 1 && d < 2.0", "", kDoubles + "d < 2.000000"},
    {"n == 0 || !(d <= 2.0)", "", kDoubles + "d <= 2.000000"},
    // A variable S writes.
    {"w > 2.0", "", kDoubles + "w > 2.000000"},
    {"w == 2.5 || n == 0", "", kDoubles + "w == 2.500000"},
    // A double read without a comparison of doubles.
    {"h(d) == 1", "", kModel + "a condition of Gt: h(d) == 1"},
    // Clocks against doubles: a whole number written as such is an integer bound.
    {"x > 2.0", "x > 2", "", "FF"},
    {"x <= 1.0", "x <= 1", "", "TT"},
    {"x >= 1.0 && n == 1", "x >= 1 && n == 1", "", "TF"},
    {"1.0 > x", "1 > x", "", "TF"},
    {"x > 2.5", "", kClocks + "x > 2.500000"},
    {"x > d", "", kClocks + "x > d"},
    {"x <= K", "", kClocks + "x <= K"},
};

/// The replies to: the upload, the chart's check, and a check of the loaded model after it.
std::vector<std::string> check(const ChartModel &m) {
  return server::test::replies(
      {chartModelUpload(m), "modelCheck\nsat: Gt\n.\n", "modelCheck\nE<> R.Half\n.\n"});
}

TEST(ScenarioDoubles, ConditionsAnsweredAsTheirIntegerTwinsOrRefused) {
  for (const Case &c : kCases) {
    for (const bool universal : {false, true}) {
      for (const bool hot : {true, false}) {
        SCOPED_TRACE(std::string(c.condition) + (universal ? ", universal" : ", existential") +
                     (hot ? ", hot" : ", cold"));
        const std::vector<std::string> out = check({c.condition, universal, hot, "", "", ""});
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0].rfind("ok\n", 0), 0u) << out[0];
        if (c.refusal.empty()) {
          const std::string verdict = std::string("ok\n") + c.verdicts[universal ? 1 : 0] + "\n";
          EXPECT_EQ(out[1].rfind(verdict, 0), 0u) << out[1];
          const std::vector<std::string> twin = check({c.twin, universal, hot, "", "", ""});
          ASSERT_EQ(twin.size(), 3u);
          EXPECT_EQ(out[1], twin[1]);
        } else {
          EXPECT_EQ(out[1], "error\n" + wireText(c.refusal));
        }
        // The loaded model is checked as before.
        EXPECT_EQ(out[2].rfind("ok\nT\n", 0), 0u) << out[2];
      }
    }
  }
}

// An update of the chart runs on the observer's edge: one that makes an integer from doubles is
// refused as in the model, and so is one that writes a double a clock rate is read from, which
// the model alone reads at its initial value. Updates of doubles that decide nothing are taken.
TEST(ScenarioDoubles, ChartUpdatesOverDoublesRefusedWhereADoubleDecides) {
  struct UpdateCase {
    const char *update;
    const char *halfInvariant;
    std::string refusal;
  };
  const UpdateCase kUpdates[] = {
      {"n = d > 2.0", "", kModel + "an update of Gt: n = d > 2.000000"},
      {"w = d * 2.0, n = w < 1.0", "", kModel + "an update of Gt: n = w < 1.000000"},
      {"d = 2.5", "", ""},
      {"r = 0.0", "y' == r", kModel + "the invariant of R.Half: y' == r"},
      {"w = 0.0", "y' == r", ""},
  };
  for (const UpdateCase &u : kUpdates) {
    SCOPED_TRACE(u.update);
    const std::vector<std::string> out =
        check({"1 < 2", false, true, u.update, "clock y; double r = 1.0;", u.halfInvariant});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].rfind("ok\n", 0), 0u) << out[0];
    EXPECT_EQ(out[1], u.refusal.empty() ? out[1] : "error\n" + wireText(u.refusal));
    if (u.refusal.empty()) {
      EXPECT_EQ(out[1].rfind("ok\nT\n", 0), 0u) << out[1];
    }
    EXPECT_EQ(out[2].rfind("ok\nT\n", 0), 0u) << out[2];
  }
}

} // namespace
