// The convex-hull over-approximation through the whole server, against the brute-force oracle on
// seeded random networks: every trace option in every search order, checks from the initial state
// and from start states, with and without the sweep-line list of a progress measure. A "T" or "F"
// must be the exact answer; with a trace the goals are confirmed, so the answer is always "T" or
// "F"; every command gets its one reply and the server never ends on an internal fault. Liveness
// and leads-to, which the oracle does not decide, are held against the same checks over plain
// zones, on networks whose hulls close cycles that no run has.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <span>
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
constexpr int kNetworks = karvel::test::plainOrSanitized(200, 8);
constexpr std::size_t kOracleLimit = 20000;
/// Networks of the liveness comparison, each checked some 200 times; one under the address
/// sanitizer, which makes each check's fresh stores slow.
constexpr int kLivenessNetworks = karvel::test::plainOrSanitized(60, 1);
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

/// One check of a session, the answer the oracle gives and the trace option it runs under.
struct Check {
  std::string description;
  bool reachable = false;
  int trace = 0;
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

/// Checks every goal of `net` under the convex hull with trace options 0 to 3 in each search
/// order, from the initial state and from two start states of a reachable discrete part. Answers
/// false when the oracle could not finish.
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
  constexpr int kOptionSets = 3 * 4;
  for (int order = 0; order <= 2; ++order) {
    for (int trace = 0; trace <= 3; ++trace) {
      session += "setOptions\nrepresentation 3\norder " + std::to_string(order) + "\ntrace " +
                 std::to_string(trace) + "\n.\n";
      for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
        const int location = net.processes[static_cast<std::size_t>(p)].locations - 1;
        const std::string query = "E<> P" + std::to_string(p) + ".L" + std::to_string(location);
        const std::string what =
            query + ", order " + std::to_string(order) + ", trace " + std::to_string(trace);
        session += "modelCheck\n" + query + "\n.\n";
        checks.push_back(
            {what + ", from the initial state", fromInitial.reachable(p, location), trace});
        for (std::size_t s = 0; s < starts.size(); ++s) {
          session +=
              "modelCheckFromState\n" + stateText(net, fromInitial, starts[s]) + query + "\n.\n";
          checks.push_back({what + (starts[s].anyClocks ? ", from a start state with any clocks"
                                                        : ", from a start state"),
                            fromStart[s].reachable(p, location), trace});
        }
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
  // The greeting, the upload, and per option set the options and each check.
  const auto heads = replyHeads(output);
  const std::size_t perSet = checks.size() / kOptionSets;
  if (heads.size() != 2 + kOptionSets * (1 + perSet)) {
    ADD_FAILURE() << "a reply is missing or doubled:\n" << output;
    return true;
  }
  std::size_t head = 2;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (i % perSet == 0) {
      ++head; // the options
    }
    const Check &c = checks[i];
    const int trace = c.trace;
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
  // The random depth-first order draws from the generators the server seeds at start-up.
  server::seedRandomSources(seed);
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

// ---- liveness and leads-to

constexpr checker_test::NetworkShape kCycleShape{.minClocks = 2, .hullCycle = true};

/// The option sets a liveness session runs its checks under: plain zones first, as the reference.
/// Bit-state hashing in a table of 32 bits, where most zones share their bit with others, drops
/// states but must never close a cycle that is not there.
struct Setting {
  int representation;
  int trace;
  int hashBits = 27;
};
constexpr Setting kHullSettings[] = {{0, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
constexpr Setting kBitStateSettings[] = {{0, 0}, {2, 1, 5}};

/// The figures of the liveness comparison over all networks.
struct LivenessFigures {
  int checked = 0;        ///< networks compared
  int hullOnly = 0;       ///< of those, with a witness the hulls found and plain zones refuted
  int witnesses = 0;      ///< checks whose exact answer rests on a witness (a real one)
  int noWitnesses = 0;    ///< checks whose exact answer is that no witness exists
  int fromTrapStart = 0;  ///< networks checked from a start state in the trap's location L
  int bitStateMaybes = 0; ///< checks over bit states that found no witness where one exists
};

/// Whether a letter says that the search found a witness (a cycle, a deadlocked or an unbounded
/// state): "E[]" holds, "A<>" and leads-to do not.
bool witnessFound(const std::string &query, const std::string &letter) {
  const bool eg = query.rfind("E[]", 0) == 0;
  return eg ? (letter == "T" || letter == "M") : (letter == "F" || letter == "N");
}

/// Checks the liveness and leads-to properties of `net` under every setting, from the initial
/// state and from start states in a reachable discrete part (with the point's clocks and with
/// any clocks), and compares each answer over hulls with the one over plain zones. Answers false
/// when the oracle, which only picks the start states, could not finish.
bool checkLiveness(const Network &net, std::span<const Setting> kSettings, std::mt19937 &random,
                   LivenessFigures &figures) {
  BruteForce oracle(net);
  oracle.explore(kOracleLimit);
  if (!oracle.complete || oracle.reached.empty()) {
    return false;
  }
  const checker_test::HullCycleLocations trap = checker_test::hullCycleLocations(net);
  // A start in L when the model reaches it: from there the hulls find the cycle through M soonest.
  std::vector<Point> inTrap;
  for (const Point &p : oracle.reached) {
    if (p[0] == trap.left) {
      inTrap.push_back(p);
    }
  }
  const std::vector<Point> pool =
      inTrap.empty() ? std::vector<Point>(oracle.reached.begin(), oracle.reached.end()) : inTrap;
  const Point point = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
  figures.fromTrapStart += inTrap.empty() ? 0 : 1;
  // The initial state, then the start states.
  const std::vector<std::string> starts = {"", stateText(net, oracle, {point, false}),
                                           stateText(net, oracle, {point, true})};

  auto location = [](int p, int l) { return "P" + std::to_string(p) + ".L" + std::to_string(l); };
  std::vector<std::string> queries = {
      location(0, trap.left) + " --> " + location(0, trap.done),
      "A<> " + location(0, trap.done),
      "E[] not " + location(0, trap.done),
  };
  for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
    // The last of the random locations.
    const int last = net.processes[static_cast<std::size_t>(p)].locations - (p == 0 ? 4 : 1);
    queries.push_back("A<> " + location(p, last));
    queries.push_back("E[] not " + location(p, last));
    queries.push_back(location(p, 0) + " --> " + location(p, last));
  }

  std::string session = "newXMLSystem3\n" + net.xml() + ".\n";
  for (const Setting &setting : kSettings) {
    session += "setOptions\nrepresentation " + std::to_string(setting.representation) + "\ntrace " +
               std::to_string(setting.trace) + "\nhashsize " + std::to_string(setting.hashBits) +
               "\n.\n";
    for (const std::string &query : queries) {
      for (const std::string &start : starts) {
        session += start.empty() ? "modelCheck\n" + query + "\n.\n"
                                 : "modelCheckFromState\n" + start + query + "\n.\n";
      }
    }
  }

  server::test::Streams streams(session);
  server::Server server(streams.in, streams.out);
  const int status = server.run();
  const std::string output = streams.output();
  EXPECT_EQ(status, 0) << output;
  // The greeting, the upload, and per setting the options and each check.
  const auto heads = replyHeads(output);
  const std::size_t perSetting = queries.size() * starts.size();
  if (heads.size() != 2 + kSettings.size() * (1 + perSetting)) {
    ADD_FAILURE() << "a reply is missing or doubled:\n" << output;
    return true;
  }
  // letters[setting][query * starts + start]
  std::vector<std::vector<std::string>> letters;
  std::size_t head = 2;
  for (std::size_t s = 0; s < kSettings.size(); ++s) {
    ++head; // the options
    letters.emplace_back();
    for (std::size_t i = 0; i < perSetting; ++i) {
      const auto &[kind, letter] = heads[head++];
      EXPECT_EQ(kind, "ok") << queries[i / starts.size()] << ": " << letter;
      letters.back().push_back(letter);
    }
  }

  bool hullOnly = false;
  for (std::size_t i = 0; i < perSetting; ++i) {
    const std::string &query = queries[i / starts.size()];
    const std::size_t start = i % starts.size();
    const std::string what = query + (start == 0   ? ", from the initial state"
                                      : start == 1 ? ", from a start state"
                                                   : ", from a start state with any clocks");
    const std::string &exact = letters[0][i];
    if (exact != "T" && exact != "F") {
      ADD_FAILURE() << what << ", plain zones: " << exact;
      continue;
    }
    const bool witness = witnessFound(query, exact);
    ++(witness ? figures.witnesses : figures.noWitnesses);
    for (std::size_t s = 1; s < kSettings.size(); ++s) {
      const std::string &letter = letters[s][i];
      const bool hull = kSettings[s].representation == 3;
      const std::string where = what + (hull ? ", convex hull" : ", bit states") + ", trace " +
                                std::to_string(kSettings[s].trace);
      if (letter == "T" || letter == "F") {
        EXPECT_EQ(letter, exact) << where;
      } else if (hull) {
        EXPECT_TRUE(letter == "M" || letter == "N") << where << ": " << letter;
        // Only a witness stands unconfirmed, and only without a trace.
        EXPECT_TRUE(witnessFound(query, letter)) << where << ": " << letter;
        EXPECT_EQ(kSettings[s].trace, 0) << where << ": " << letter;
        hullOnly = hullOnly || !witness;
      } else {
        // Dropped states may hide a witness; a witness found is a real one.
        EXPECT_TRUE(letter == "M" || letter == "N") << where << ": " << letter;
        EXPECT_FALSE(witnessFound(query, letter)) << where << ": " << letter;
        ++figures.bitStateMaybes;
      }
    }
  }
  figures.hullOnly += hullOnly ? 1 : 0;
  return true;
}

/// Checks the networks of one seed under `settings`; the figures summed over them.
LivenessFigures compareLiveness(std::uint32_t seed, std::span<const Setting> settings) {
  std::mt19937 random(seed);
  LivenessFigures figures;
  for (int n = 0; n < kLivenessNetworks; ++n) {
    const Network net = checker_test::randomNetwork(random, kCycleShape);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(n) + ":\n" +
                 net.xml());
    figures.checked += checkLiveness(net, settings, random, figures) ? 1 : 0;
    if (testing::Test::HasFailure()) {
      break;
    }
  }
  std::fprintf(stderr,
               "seed %u: %d networks compared, %d with a cycle only in the hulls, %d started in "
               "the trap; %d checks with a witness, %d without; %d bit-state checks missed a "
               "witness\n",
               seed, figures.checked, figures.hullOnly, figures.fromTrapStart, figures.witnesses,
               figures.noWitnesses, figures.bitStateMaybes);
  // Not a vacuous comparison: most networks are checked, with answers of both kinds (the
  // figures of a sanitizer run, over a single network, say nothing).
  if (kLivenessNetworks >= 10) {
    EXPECT_GT(figures.checked, kLivenessNetworks / 2) << "seed " << seed;
    EXPECT_GT(figures.witnesses, kLivenessNetworks) << "seed " << seed;
    EXPECT_GT(figures.noWitnesses, kLivenessNetworks) << "seed " << seed;
  }
  return figures;
}

// E[], A<> and leads-to under convex hulls with each trace option against plain zones, on
// networks whose hulls close cycles that no run has.
TEST(HullDifferential, LivenessVerdictsAgreeWithPlainZones) {
  const std::uint32_t seed = karvel::test::seed(6503);
  const LivenessFigures figures = compareLiveness(seed, kHullSettings);
  // The hulls often find a cycle that plain zones refute.
  if (kLivenessNetworks >= 10) {
    EXPECT_GT(figures.hullOnly, kLivenessNetworks / 10) << "seed " << seed;
  }
}

// The same under bit-state hashing in a table so small that most zones share their bit: states
// are dropped, but no cycle is closed that is not there.
TEST(HullDifferential, BitStateLivenessFindsOnlyRealWitnesses) {
  const std::uint32_t seed = karvel::test::seed(6504);
  const LivenessFigures figures = compareLiveness(seed, kBitStateSettings);
  if (kLivenessNetworks >= 10) {
    EXPECT_GT(figures.bitStateMaybes, 0) << "seed " << seed;
  }
}

} // namespace
