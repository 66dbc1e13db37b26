// Statistical checks whose runs end in a fault of the model: every query kind gives exactly one
// reply, the server goes on, and the figures a reply derives from its counts of runs (the share
// of runs that met the goal or the filter) stay within what the counts allow.
//
// P leaves A by an exponential delay of rate 1: before x = 1 to B, the goal, and after it to C
// by an edge whose fault is the row's. So runs that meet the goal come before the first fault,
// and the fault ends the check part-way.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "server/session_replies.h"
#include "smc/concrete_run.h"
#include "tools/reply_frames.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::document;
using smc_test::Loc;

/// A fault met on the way to C, and the status letter of the check it ends.
struct Fault {
  const char *name;
  std::string guard;  // the guard of the edge to C
  std::string update; // its update
  std::string invariant; // C's invariant
  char status;
  const char *message; // in the reply
};

const std::vector<Fault> kFaults = {
    // An evaluation that cannot be carried out: the check ends in E with the error.
    {"division by zero", "x >= 1", "v = 10 / z", "", 'E', "Division by zero"},
    {"index out of range", "x >= 1", "a[z - 1] = 1", "", 'E', "out of range"},
    // C's invariant fails after the move: the runs stop on the sanity report, which a check
    // answers F (a simulation T when it kept a run before).
    {"invariant broken by the move", "x >= 1", "", "x <= 0", 'F', "violates model sanity"},
};

/// One query of each statistical kind.
const std::vector<std::string> kQueries = {
    "Pr[<=10] (<> P.B)",
    "Pr[<=10] ([] !P.C)",
    "Pr[<=10] (<> P.B) >= 0.2",
    "Pr[<=10] (<> P.B) >= Pr[<=10] (<> P.B)",
    "E[<=10; 50] (max: P.x)",
    "E[<=10; 50] (min: P.x)",
    "simulate 50 [<=10] {P.x}",
    "simulate 50 [<=10] {P.x} : P.B",
    "Pr (<>[0,10] P.B)",
};

/// Feeds `request` to `follower` line by line, the reply after its last line, then `version`:
/// an empty text when the reply is one whole frame and the version is answered after it.
std::string followed(karvel::test::ReplyFollower &follower, const std::string &request,
                     const std::string &reply) {
  std::istringstream lines(request);
  std::vector<std::string> sent;
  for (std::string line; std::getline(lines, line);) {
    sent.push_back(line + "\n");
  }
  for (std::size_t l = 0; l + 1 < sent.size(); ++l) {
    if (std::string fault = follower.follow(sent[l], ""); !fault.empty()) {
      return fault;
    }
  }
  if (std::string fault = follower.follow(sent.back(), reply); !fault.empty()) {
    return fault;
  }
  if (std::string fault = follower.follow("version\n", karvel::test::kVersionReply);
      !fault.empty()) {
    return fault;
  }
  return follower.versionAnswered() ? "" : "version not answered";
}

std::string model(const Fault &fault) {
  const std::string p = automaton(
      "P", {{"A", "", "1"}, {"B", "", "1"}, {"C", fault.invariant, "1"}},
      {{"A", "B", "x < 1", "", ""}, {"A", "C", fault.guard, "", fault.update}}, "clock x;");
  return document("int z = 0; int v; int a[2];", p, "system P;");
}

TEST(SmcRunErrors, EveryQueryKindGivesOneReplyWhenItsRunsEndInAModelFault) {
  const std::regex interval(R"(R \[([-+.e0-9]+),([-+.e0-9]+)\])");
  for (const Fault &fault : kFaults) {
    SCOPED_TRACE(fault.name);
    const std::string upload = "newXMLSystem3\n" + model(fault) + "\n.\n";
    std::vector<std::string> requests{upload};
    for (const std::string &query : kQueries) {
      requests.push_back("modelCheck\n" + query + "\n.\n");
    }
    const std::vector<std::string> replies = server::test::replies(requests);
    ASSERT_EQ(replies.size(), requests.size());
    ASSERT_NE(replies[0].find("\n1\n"), std::string::npos) << replies[0];

    karvel::test::ReplyFollower follower;
    ASSERT_EQ(followed(follower, upload, replies[0]), "");
    for (std::size_t k = 1; k < requests.size(); ++k) {
      const std::string &reply = replies[k];
      SCOPED_TRACE(requests[k] + reply);
      EXPECT_EQ(reply.find("the server ended"), std::string::npos);
      // One framed reply, then the version asked after it.
      ASSERT_EQ(followed(follower, requests[k], reply), "");

      ASSERT_EQ(reply.substr(0, 3), "ok\n");
      const bool keeps = kQueries[k - 1].rfind("simulate", 0) == 0 && fault.status == 'F';
      EXPECT_TRUE(reply[3] == fault.status || (keeps && reply[3] == 'T')) << reply[3];
      EXPECT_NE(reply.find(fault.message), std::string::npos);
      // A share of runs, where the reply gives one, lies within [0, 1] and is an interval.
      std::string text = reply;
      std::string::size_type dots;
      while ((dots = text.find("..")) != std::string::npos) {
        text.replace(dots, 2, ".");
      }
      for (std::sregex_iterator m(text.begin(), text.end(), interval), end; m != end; ++m) {
        const double lower = std::stod((*m)[1]);
        const double upper = std::stod((*m)[2]);
        EXPECT_LE(0.0, lower);
        EXPECT_LE(lower, upper);
        EXPECT_LE(upper, 1.0);
      }
    }
  }
}

} // namespace
