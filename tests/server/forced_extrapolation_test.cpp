// A forced extrapolation through the real server binary: lower/upper bounds (option 4) widen a
// zone by valuations that can do more than those of the zone, which is sound only where doing
// more never takes a step away. A transition of higher priority whose clock guard holds blocks
// one of lower priority, and a broadcast receiver whose clock guard holds must take part: there
// the widened zones take steps no run takes, so the answers are the over-approximation's (M or
// N), with no trace. Every other extrapolation answers exactly, and so does option 4 where
// priorities decide on discrete values only. Whatever the answer, the server goes on: each
// session ends with a command answered and status 0.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "server/fixture_text.h"
#include "tools/reply_frames.h"
#include "tools/session_output.h"

namespace {

using server::test::fixtureText;

// S may send on bc, of higher priority, only while in A, where an invariant keeps it until
// x == 3; P's edge has no guard, so priority blocks it exactly while S is in A. No clock guard
// anywhere: Goal is reached after S's send, by a trace of two steps.
const char *const kPriorityWithoutClockGuards =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>broadcast chan bc;\n"
    "chan priority default &lt; bc;</declaration>"
    "<template><name>P</name><location id=\"a\"><name>A</name></location>"
    "<location id=\"g\"><name>Goal</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"g\"/></transition></template>"
    "<template><name>S</name><declaration>clock x;</declaration>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 3</label></location>"
    "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/>"
    "<label kind=\"synchronisation\">bc!</label></transition></template>"
    "<system>system P, S;</system></nta>\n";

struct Row {
  const char *name;
  std::string model;
  std::vector<int> extrapolations;
  const char *properties[2];
  /// Per property: the status letter and, when a trace is asked, the line of its lengths.
  const char *expected[2];
};

/// Per check of the session: its status letter, a blank and the first line of its trace part.
std::vector<std::string> checkSummaries(const std::string &output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::vector<std::string> summaries;
  for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
    const std::string &letter = lines[i + 1];
    if (lines[i] == "ok" && letter.size() == 1 &&
        std::string("TFMN").find(letter[0]) != std::string::npos && lines[i + 2] == ".") {
      std::string trace = lines[i + 3];
      while (!trace.empty() && trace.back() == ' ') {
        trace.pop_back();
      }
      summaries.push_back(letter + " " + trace);
    }
  }
  return summaries;
}

TEST(ForcedExtrapolation, LowerUpperIsApproximateWhereClocksDisableSteps) {
  const Row rows[] = {
      // x == z: wherever P may leave A, the broadcast of higher priority may be sent.
      {"priority blocks on a clock guard",
       fixtureText("priority_blocks_clock_guard.xml"),
       {0, 1, 2, 3},
       {"E<> P.Goal", "A[] not P.Goal"},
       {"F", "T"}},
      {"priority blocks on a clock guard",
       fixtureText("priority_blocks_clock_guard.xml"),
       {4},
       {"E<> P.Goal", "A[] not P.Goal"},
       {"M", "N"}},
      // x == z: when S sends, R must receive.
      {"broadcast receiver obliged by its clock guard",
       fixtureText("broadcast_receiver_obliged.xml"),
       {0, 1, 2, 3},
       {"E<> S.B && R.A", "E<> S.B && R.B"},
       {"F", "T 1 0"}},
      {"broadcast receiver obliged by its clock guard",
       fixtureText("broadcast_receiver_obliged.xml"),
       {4},
       {"E<> S.B && R.A", "A[] not (S.B && R.A)"},
       {"M", "N"}},
      {"priority without clock guards",
       kPriorityWithoutClockGuards,
       {0, 3, 4},
       {"E<> P.Goal", "A[] not P.Goal"},
       {"T 2 0", "F 2 0"}},
  };
  const std::string end = std::string(karvel::test::kVersionReply) + "exit 0\n";
  for (const Row &row : rows) {
    for (const int extrapolation : row.extrapolations) {
      for (const int trace : {0, 1, 2}) {
        SCOPED_TRACE(std::string(row.name) + ", extrapolation " + std::to_string(extrapolation) +
                     ", trace " + std::to_string(trace));
        const std::string output = test_tools::sessionOutput(
            KARVEL_SERVER_BINARY,
            "newXMLSystem3\n" + row.model + ".\nsetOptions\nextrapolation " +
                std::to_string(extrapolation) + "\ntrace " + std::to_string(trace) +
                "\n.\nmodelCheck\n" + row.properties[0] + "\n.\nmodelCheck\n" + row.properties[1] +
                "\n.\nversion\n",
            true);
        ASSERT_GE(output.size(), end.size()) << output;
        EXPECT_EQ(output.substr(output.size() - end.size()), end)
            << "the next command was not answered, or the server did not end with status 0:\n"
            << output;
        std::vector<std::string> expected;
        for (const char *answer : row.expected) {
          const std::string text = answer;
          // Without a trace asked, and where none may be given, the trace part is "-1 0".
          expected.push_back(text.size() == 1 || trace == 0 ? text.substr(0, 1) + " -1 0" : text);
        }
        EXPECT_EQ(checkSummaries(output), expected) << output;
      }
    }
  }
}

} // namespace
