// Chart conditions over clocks in the writings that symbolic properties answer: negated,
// mirrored, with a clock equality, under a quantifier. The observer tests a condition where the
// chart reaches it and leaves for the error or the start where it fails, so a writing must be
// negated as well as read: each one is answered as its plain twin, in existential and universal
// charts, hot and cold, and `E<>` answers the writing as it answers the twin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/scenario_chart_model.h"
#include "server/session_replies.h"

namespace {

using server::test::ChartModel;
using server::test::chartModelUpload;

// Beside the chart model's own: x is tested between 0 and 1 where the chart reaches its
// condition; v is never reset, so v - x is the time of the last `b`.
const char *const kDeclarations = "clock v; int[0,3] k = 1; int[0,3] z = 0;";

struct Case {
  const char *condition;
  /// The plain writing of the same condition.
  const char *twin;
  /// The verdicts of the existential and of the universal chart, hot or cold alike.
  const char *verdicts;
};

const Case kCases[] = {
    // Negations, pushed down to the comparisons they negate.
    {"!(x < 1)", "x >= 1", "TF"},
    {"!(x < 1.0)", "x >= 1", "TF"},
    {"!(0.0 < x)", "x <= 0", "TF"},
    {"not (x < 1)", "x >= 1", "TF"},
    {"!!(x >= 1)", "x >= 1", "TF"},
    {"!(x > 1)", "x <= 1", "TT"},
    {"!(1 < x)", "x <= 1", "TT"},
    {"!(x < 0)", "x >= 0", "TT"},
    {"!(x >= 2)", "x < 2", "TT"},
    {"!!!(x >= 2)", "x < 2", "TT"},
    {"!(x > 1) && k == 1", "x <= 1 && k == 1", "TT"},
    {"!(x >= 1) && !(k != 1)", "x < 1 && k == 1", "TF"},
    {"!(x < 1) || z == 1", "x >= 1 || z == 1", "TF"},
    {"!(x < 1) || z == 0", "x >= 1 || z == 0", "TT"},
    {"!(x - 1 > 0)", "x <= 1", "TT"},
    // Quantifiers over a range, unrolled where the negation needs them.
    {"forall (i : int[0,0]) x >= 1 + i", "x >= 1", "TF"},
    {"forall (i : int[0,1]) x >= 1 - i", "x >= 1 && x >= 0", "TF"},
    {"forall (i : int[0,1]) x <= 1 + i", "x <= 1 && x <= 2", "TT"},
    // A clock equals a bound where it is neither below nor above it.
    {"x == 1", "x >= 1 && x <= 1", "TF"},
    {"1 == x", "x >= 1 && x <= 1", "TF"},
    {"x - 1 == 0", "x >= 1 && x <= 1", "TF"},
    {"x == 2", "x >= 2 && x <= 2", "FF"},
    {"!(x != 1)", "x >= 1 && x <= 1", "TF"},
    {"!(x != 2)", "x >= 2 && x <= 2", "FF"},
    {"v == x + 1", "v >= x + 1 && v <= x + 1", "FF"},
    {"x == v", "x >= v && x <= v", "TF"},
    {"x - v == 0", "x >= v && x <= v", "TF"},
    {"x == v + 1", "x >= v + 1 && x <= v + 1", "FF"},
    {"k == 1 && x == 1", "k == 1 && x >= 1 && x <= 1", "TF"},
    {"k == 2 && x == 1", "k == 2 && x >= 1 && x <= 1", "FF"},
    {"x == 1 || k == 2", "x >= 1 && x <= 1 || k == 2", "TF"},
};

/// The replies to: the upload, the chart's check, and `E<>` of the condition.
std::vector<std::string> check(const char *condition, bool universal, bool hot) {
  const ChartModel m{condition, universal, hot, "", kDeclarations, ""};
  return server::test::replies({chartModelUpload(m), "modelCheck\nsat: Gt\n.\n",
                                std::string("modelCheck\nE<> ") + condition + "\n.\n"});
}

TEST(ScenarioClockConditions, WritingsAnsweredAsTheirPlainTwins) {
  for (const Case &c : kCases) {
    for (const bool universal : {false, true}) {
      for (const bool hot : {true, false}) {
        SCOPED_TRACE(std::string(c.condition) + (universal ? ", universal" : ", existential") +
                     (hot ? ", hot" : ", cold"));
        const std::vector<std::string> out = check(c.condition, universal, hot);
        const std::vector<std::string> twin = check(c.twin, universal, hot);
        ASSERT_EQ(out.size(), 3u);
        ASSERT_EQ(twin.size(), 3u);
        // An accepted upload: its records, then "1" and the model's description.
        EXPECT_NE(out[0].find("\n.\n1\n"), std::string::npos) << out[0];
        const std::string verdict = std::string("ok\n") + c.verdicts[universal ? 1 : 0] + "\n";
        EXPECT_EQ(twin[1].rfind(verdict, 0), 0u) << twin[1];
        EXPECT_EQ(out[1], twin[1]);
        EXPECT_EQ(out[2].rfind("ok\n", 0), 0u) << out[2];
        EXPECT_EQ(out[2], twin[2]);
      }
    }
  }
}

} // namespace
