// Concrete state texts the model refuses: each gets one error reply, is read to its end, and
// leaves the model as it was, so that the server answers what follows as a fresh one does. And
// reading a text, taken or refused, leaves the model's expansion budget as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "checker/model_checker.h"
#include "compiler/compiler.h"
#include "model/concrete_state.h"
#include "server/concrete_state_text.h"
#include "server/fixture_text.h"
#include "server/protocol_error.h"
#include "server/server.h"
#include "server/session_replies.h"
#include "server/stream_fixture.h"
#include "server/wire.h"

namespace {

using server::test::fixtureText;

// spawn_hostile.xml: P(const int k, int[0,9] &r, bool b) holds k cells a and a clock c. A state
// with one P: slots M and P; values total, g, then P's k, r, b and cells, then t(0) and c.
// Variable numbers: t(0) 0, N 1, total 2, g 3, bc 4.
std::string state(const std::string &p, const std::string &cells = "5 0",
                  const std::string &clock = "1") {
  const std::string values = "0 0 " + p + " " + cells + " 0 " + clock;
  std::istringstream words(values);
  std::size_t count = 0;
  for (std::string word; words >> word;)
    ++count;
  return "0 2 0 0 " + std::to_string(count) + " " + values + "\n";
}

/// A transition text of `n` components, the k-th naming process `process(k)`.
template <typename Process> std::string components(int n, Process process) {
  std::string text = std::to_string(n);
  for (int k = 0; k < n; ++k)
    text += " " + std::to_string(process(k)) + " 0 0";
  return text + "\n";
}

/// `text` with the last number of its last line, an edge number, replaced by a letter.
std::string lastEdgeALetter(std::string text) {
  text.replace(text.rfind(" 0 0\n"), 5, " x 0\n");
  return text;
}

struct Hostile {
  const char *what;
  std::string body;
  const char *error;
};

constexpr const char *kInconsistent = "$State_inconsistent_with_current_system";

std::vector<Hostile> hostileRequests() {
  const std::string step = "1 1 0 0\n";
  std::vector<Hostile> cases = {
      // Counts.
      {"a value short", "0 2 0 0 8 0 0 2 3 1 5 0 0\n" + step, kInconsistent},
      {"no values", "0 2 0 0 0\n" + step, kInconsistent},
      {"more values counted than sent", "0 2 0 0 2147483647 0 0 2 3 1\n" + step, kInconsistent},
      {"a value more than the state has", "0 2 0 0 10 0 0 2 3 1 5 0 0 1 7\n" + step, kInconsistent},
      // With spawned processes what the count must be is known only once they are: the count
      // takes the transition's first number, and the transition ends too early.
      {"a value more than sent", "0 2 0 0 10 0 0 2 3 1 5 0 0 1\n" + step, "Bad number value"},
      {"a slot more than its locations", "0 3 0 0 9 0 0 2 3 1 5 0 0 1\n" + step, kInconsistent},
      {"slots without end", "0 2147483647 0 0 0 0\n", "Bad number value"},
      {"a location beyond M's", "0 2 1 0 9 0 0 2 3 1 5 0 0 1\n" + step, kInconsistent},
      {"a location beyond P's", "0 2 0 1 9 0 0 2 3 1 5 0 0 1\n" + step, kInconsistent},
      {"a letter among the values", "0 2 0 0 9 0 0 2 x 1 5 0 0 1\n" + step, "Bad number value"},
      // References that name no integer of the bounds of r.
      {"r refers to the channel", state("2 4 1") + step, kInconsistent},
      {"r refers to the constant", state("2 1 1") + step, kInconsistent},
      {"r refers to the reference clock", state("2 0 1") + step, kInconsistent},
      {"r refers to total, of other bounds", state("2 2 1") + step, kInconsistent},
      {"r refers to a spawned process's variable", state("2 268435456 1") + step, kInconsistent},
      {"r refers to no variable", state("2 -3 1") + step, kInconsistent},
      // Values outside their bounds.
      {"g = 10", "0 2 0 0 9 0 10 2 3 1 5 0 0 1\n" + step, kInconsistent},
      {"total = 40000", "0 2 0 0 9 40000 0 2 3 1 5 0 0 1\n" + step, kInconsistent},
      {"b = 2", state("2 3 2") + step, kInconsistent},
      {"b = -1", state("2 3 -1") + step, kInconsistent},
      {"a cell of 2^31", state("2 3 1", "2147483648 0") + step, kInconsistent},
      {"a negative clock", state("2 3 1", "5 0", "-1") + step, kInconsistent},
      {"a clock not a number", state("2 3 1", "5 0", "nan") + step, kInconsistent},
      {"an infinite clock", state("2 3 1", "5 0", "inf") + step, kInconsistent},
      // Constant arguments no instance can be made with, or the text cannot hold.
      {"k = 1048575, its cells missing", state("1048575 3 1", "0 0") + step, kInconsistent},
      {"k = 2^31 - 1, its cells missing", state("2147483647 3 1", "0 0") + step, kInconsistent},
      {"k = 0", state("0 3 1", "") + step, kInconsistent},
      {"k = -1", state("-1 3 1", "") + step, kInconsistent},
      {"k = 3, a cell missing", state("3 3 1", "0 0") + step, kInconsistent},
      // Transitions.
      {"a process beyond the slots", state("2 3 1") + "1 2 0 0\n", "Invalid process number"},
      {"an edge P does not have", state("2 3 1") + "1 1 7 0\n", "Invalid edge!!!"},
      {"a million components of M", state("2 3 1") + components(1000000, [](int) { return 0; }),
       "Invalid edge!!!"},
      {"a million components of as many processes beyond the slots",
       state("2 3 1") + components(1000000, [](int k) { return k + 2; }), "Invalid process number"},
      {"a million components, the last edge a letter",
       state("2 3 1") + lastEdgeALetter(components(1000000, [](int k) { return k % 2; })),
       "Bad number value"},
  };
  return cases;
}

TEST(ConcreteStateTextHostile, EachGetsOneErrorAndTheModelStaysAsItWas) {
  const std::string upload = "newXMLSystem3\n" + fixtureText("spawn_hostile.xml") + "\n.\n";
  // What a fresh server answers: P(2) takes its edge (total += 6, g = 1, exit), the initial
  // state, and a check that spawns instances of its own.
  const std::vector<std::string> probes = {
      "concreteGetSuccessor\n" + state("2 3 1") + "1 1 0 0\n.\n",
      "concreteGetInitial\n",
      "modelCheck\nPr[<=5] (<> total >= 1)\n.\n",
  };
  std::vector<std::string> requests = {upload};
  requests.insert(requests.end(), probes.begin(), probes.end());
  const std::vector<std::string> fresh = server::test::replies(requests);
  ASSERT_EQ(fresh.size(), requests.size());
  ASSERT_EQ(fresh[1].substr(0, 16), "ok\n1 0 3 6 0 1 0");
  auto status = [](const std::string &reply) { return reply.substr(0, 5); };
  ASSERT_EQ(status(fresh[3]), "ok\nT\n");

  const std::vector<Hostile> cases = hostileRequests();
  requests = {upload};
  for (const Hostile &c : cases) {
    requests.push_back("concreteGetSuccessor\n" + c.body + ".\n");
    requests.push_back(probes[0]);
    requests.push_back(probes[1]);
  }
  requests.push_back(probes[2]);
  const std::vector<std::string> got = server::test::replies(requests);
  ASSERT_EQ(got.size(), requests.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::size_t at = 1 + 3 * k;
    EXPECT_EQ(got[at], "error\n" + std::string(cases[k].error) + ".\n") << cases[k].what;
    EXPECT_EQ(got[at + 1], fresh[1]) << "the step after: " << cases[k].what;
    EXPECT_EQ(got[at + 2], fresh[2]) << "the initial state after: " << cases[k].what;
  }
  EXPECT_EQ(status(got.back()), status(fresh[3]));
}

/// Reads one request into `checker`'s system; the error text when it is refused.
std::string read(ModelChecker &checker, const std::string &request) {
  server::test::Streams streams(request);
  server::Wire wire(streams.in, streams.out);
  try {
    server::readConcreteRequest(wire, *checker.getSystem(), *checker.getCompiler());
  } catch (const ProtocolError &e) {
    return e.what();
  }
  return "taken";
}

TEST(ConcreteStateTextHostile, ReadingLeavesTheExpansionBudgetAsItWas) {
  server::test::Streams upload("newXMLSystem3\n" + fixtureText("spawn_hostile.xml") + "\n.\n");
  server::Server server(upload.in, upload.out);
  ASSERT_EQ(server.run(), 0);
  ModelChecker &checker = server.ensureModelChecker();
  Compiler &compiler = *checker.getCompiler();
  const Compiler::ExpansionCounts before = compiler.getExpansionCounts();
  std::string many;
  for (int k = 0; k < 1000; ++k)
    many += "0 ";
  const struct {
    std::string request;
    const char *answer;
  } cases[] = {
      // Taken: instances of 2 and 1000 cells are compiled.
      {state("2 3 1") + "0\n.\n", "taken"},
      {state("1000 3 1", many) + "0\n.\n", "taken"},
      // Refused once the instance of 1001 cells is compiled: P has no such edge.
      {state("1001 3 1", many + "0") + "1 1 7 0\n.\n", "Invalid edge!!!"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(read(checker, c.request), c.answer) << c.request.substr(0, 40);
    EXPECT_EQ(compiler.getExpansionCounts(), before) << c.request.substr(0, 40);
  }
}

} // namespace
