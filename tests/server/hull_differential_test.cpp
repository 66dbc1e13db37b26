// The convex-hull over-approximation through the whole server, against the brute-force oracle on
// seeded random networks: every trace option, checks from the initial state and from start
// states, with and without the sweep-line list of a progress measure. A "T" or "F" must be the
// exact answer; with a trace the goals are confirmed, so the answer is always "T" or "F"; every
// command gets its one reply and the server never ends on an internal fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checker/oracle/brute_force.h"
#include "checker/oracle/random_network.h"
#include "server/server.h"
#include "server/stream_fixture.h"
#include "test_seed.h"

namespace {

using checker_test::BruteForce;
using checker_test::Network;
using checker_test::Point;

/// Networks tried per test; those the oracle cannot finish quickly are skipped. Every check
/// builds a pipeline with fresh stores, which the address sanitizer makes slow.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kNetworks = 8;
#else
constexpr int kNetworks = 200;
#endif
constexpr std::size_t kOracleLimit = 20000;
constexpr checker_test::NetworkShape kShape{.minClocks = 2, .hullTrap = true};

/// A start state: a discrete part and either its clock valuation as a point or any valuation.
struct Start {
  Point point;
  bool anyClocks = false;
};

/// The text of `start` as "modelCheckFromState" reads it: the location of each process, one
/// constraint per "." line (the first clock, then the second clock and the bound with the
/// non-strict bit clear), and the integers.
std::string stateText(const Network &net, const BruteForce &oracle, const Start &start) {
  std::ostringstream out;
  const int processes = static_cast<int>(net.processes.size());
  for (int p = 0; p < processes; ++p) {
    out << start.point[static_cast<std::size_t>(p)] << ' ';
  }
  out << "\n.\n";
  if (!start.anyClocks) {
    for (int c = 0; c < net.clocks; ++c) {
      const int value = start.point[oracle.clockSlot(c)];
      out << c + 1 << "\n0 " << 2 * value << "\n.\n0\n" << c + 1 << ' ' << -2 * value << "\n.\n";
    }
  }
  out << ".\n";
  for (int v = 0; v < processes; ++v) {
    out << start.point[oracle.variableSlot(v)] << ' ';
  }
  out << "\n.\n";
  return out.str();
}

/// One check of a session and the answer the oracle gives.
struct Check {
  std::string description;
  bool reachable = false;
};

/// The reply heads of a session's output: every line "ok" or "error", each with the line after
/// it (the status letter of a check).
std::vector<std::pair<std::string, std::string>> replyHeads(const std::string &output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::vector<std::pair<std::string, std::string>> heads;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "ok" || lines[i] == "error") {
      heads.emplace_back(lines[i], i + 1 < lines.size() ? lines[i + 1] : "");
    }
  }
  return heads;
}

/// Checks every goal of `net` under the convex hull with trace options 0 to 3, from the initial
/// state and from two start states of a reachable discrete part. Answers false when the oracle
/// could not finish.
bool checkNetwork(const Network &net, std::mt19937 &random, int &reachable, int &unreachable) {
  BruteForce fromInitial(net);
  fromInitial.explore(kOracleLimit);
  if (!fromInitial.complete || fromInitial.reached.empty()) {
    return false;
  }
  // A reachable state to start from, as a point and with its clocks unconstrained.
  auto at = fromInitial.reached.begin();
  std::advance(
      at, std::uniform_int_distribution<std::size_t>(0, fromInitial.reached.size() - 1)(random));
  const std::vector<Start> starts = {{*at, false}, {*at, true}};
  std::vector<BruteForce> fromStart;
  for (const Start &start : starts) {
    fromStart.emplace_back(net);
    fromStart.back().explore(start.anyClocks ? fromInitial.anyClocks(start.point)
                                             : std::vector<Point>{start.point},
                             kOracleLimit);
    if (!fromStart.back().complete) {
      return false;
    }
  }

  std::string session = "newXMLSystem3\n" + net.xml() + ".\n";
  std::vector<Check> checks;
  for (int trace = 0; trace <= 3; ++trace) {
    session += "setOptions\nrepresentation 3\ntrace " + std::to_string(trace) + "\n.\n";
    for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
      const int location = net.processes[static_cast<std::size_t>(p)].locations - 1;
      const std::string query = "E<> P" + std::to_string(p) + ".L" + std::to_string(location);
      const std::string what = query + ", trace " + std::to_string(trace);
      session += "modelCheck\n" + query + "\n.\n";
      checks.push_back({what + ", from the initial state", fromInitial.reachable(p, location)});
      for (std::size_t s = 0; s < starts.size(); ++s) {
        session +=
            "modelCheckFromState\n" + stateText(net, fromInitial, starts[s]) + query + "\n.\n";
        checks.push_back({what + (starts[s].anyClocks ? ", from a start state with any clocks"
                                                      : ", from a start state"),
                          fromStart[s].reachable(p, location)});
      }
    }
  }
  for (const Check &c : checks) {
    ++(c.reachable ? reachable : unreachable);
  }

  server::test::Streams streams(session);
  server::Server server(streams.in, streams.out);
  const int status = server.run();
  const std::string output = streams.output();
  EXPECT_EQ(status, 0) << output;
  // The greeting, the upload, and per trace option the options and each check.
  const auto heads = replyHeads(output);
  const std::size_t perOption = 1 + checks.size() / 4;
  if (heads.size() != 2 + 4 * perOption) {
    ADD_FAILURE() << "a reply is missing or doubled:\n" << output;
    return true;
  }
  std::size_t head = 2;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (i % (checks.size() / 4) == 0) {
      ++head; // the options
    }
    const Check &c = checks[i];
    const int trace = static_cast<int>(i / (checks.size() / 4));
    const auto &[kind, letter] = heads[head++];
    EXPECT_EQ(kind, "ok") << c.description << ": " << letter;
    if (letter == "T" || letter == "F") {
      EXPECT_EQ(letter == "T", c.reachable) << c.description;
    } else {
      EXPECT_TRUE(letter == "M" || letter == "N") << c.description << ": " << letter;
      // A goal found through the hull stands unconfirmed only without a trace.
      EXPECT_EQ(trace, 0) << c.description << ": " << letter;
    }
  }
  return true;
}

template <typename Shape> void checkSeed(std::uint32_t seed, Shape &&shape) {
  std::mt19937 random(seed);
  int checked = 0;
  int reachable = 0;
  int unreachable = 0;
  for (int n = 0; n < kNetworks; ++n) {
    // Random networks with a trap for the hull, so that many goals are found through it.
    Network net = checker_test::randomNetwork(random, kShape);
    shape(net);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(n) + ":\n" +
                 net.xml());
    checked += checkNetwork(net, random, reachable, unreachable) ? 1 : 0;
    if (testing::Test::HasFailure()) {
      return;
    }
  }
  // Not a vacuous comparison: most networks are checked, with goals of both kinds.
  EXPECT_GT(checked, kNetworks / 2) << "seed " << seed;
  EXPECT_GT(reachable, kNetworks) << "seed " << seed;
  EXPECT_GT(unreachable, kNetworks) << "seed " << seed;
}

TEST(HullDifferential, VerdictsAgreeWithTheOracle) {
  checkSeed(karvel::test::seed(6501), [](Network &) {});
}

// A progress measure over the first process's integer (which its edges may lower again) puts
// the search on the sweep-line hull list.
TEST(HullDifferential, SweepLineVerdictsAgreeWithTheOracle) {
  checkSeed(karvel::test::seed(6502), [](Network &net) { net.progress = "v0"; });
}

} // namespace
