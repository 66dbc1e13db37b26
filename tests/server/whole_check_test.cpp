// Whole checks through the real server binary on the generated benchmark models
// (bench/exploration_models.sh): upload, options, one property, and the verdict of the reply.
// The verdicts are derived by hand beside each table; on small instances the brute-force
// reachability oracle, run on the same protocols written as plain networks, gives them too.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "checker/oracle/brute_force.h"
#include "checker/oracle/random_network.h"
#include "exploration/generated_models.h"
#include "source_dirs.h"
#include "tools/session_output.h"

namespace {

using checker_test::Atom;
using checker_test::BruteForce;
using checker_test::NetEdge;
using checker_test::NetProcess;
using checker_test::Network;

using exploration_test::generatedModel;

/// Uploads `model`, sets `options` (option lines), checks `property` and answers the status
/// letter of the check ("T", "F", "M"), or what came instead of it.
std::string verdict(const std::string &model, const std::string &options,
                    const std::string &property) {
  const std::string reply = test_tools::sessionOutput(
      KARVEL_SERVER_BINARY, "newXMLSystem3\n" + model + ".\nsetOptions\n" + options +
                                ".\nmodelCheck\n" + property + "\n.\n");
  // The check's reply is the last "ok" of the session and its status line.
  const std::size_t ok = reply.rfind("\nok\n");
  const std::size_t error = reply.rfind("\nerror\n");
  if (ok == std::string::npos || (error != std::string::npos && error > ok)) {
    return "no check reply in:\n" + reply;
  }
  const std::size_t status = ok + 4;
  return reply.substr(status, reply.find('\n', status) - status);
}

const char *const kMutualExclusion =
    "A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j";

// Fischer's protocol: a process that finds id == 0 goes to req, sets id to its own number within
// K time units (x <= K) and enters the critical section from wait when id still holds its number
// after the waiting bound (generator: x > K). Holds: every process that may still overwrite id
// entered req before the write it would overwrite and must write within K of entering, so after
// more than K time units no older writer remains and only the last writer enters. Fails with a
// waiting bound that does not exceed K: P1 and P2 both see id == 0 at time 0; P1 writes at once,
// P2 writes at time K; with "x >= K" P1 enters at time K just before P2's write (with x > K - 1
// a moment before K), and P2, whose number id then holds, enters K later: both are inside.
struct FischerCase {
  int processes;
  int k;
  const char *waitGuard; ///< replaces the generator's "x &gt; K"
  const char *verdict;
};
const FischerCase kFischer[] = {
    {2, 2, "x &gt; K", "T"},      {3, 2, "x &gt; K", "T"},     {4, 2, "x &gt; K", "T"},
    {5, 1, "x &gt; K", "T"},      {6, 1, "x &gt; K", "T"},     {2, 2, "x &gt;= K", "F"},
    {3, 2, "x &gt;= K", "F"},     {2, 2, "x &gt; K - 1", "F"}, {3, 3, "x &gt; K - 2", "F"},
    {2, 1, "x &gt;= K - 1", "F"},
};

std::string fischer(const FischerCase &c) {
  std::string model =
      generatedModel("fischer " + std::to_string(c.processes) + " " + std::to_string(c.k));
  const std::string guard = "x &gt; K &amp;&amp; id == pid";
  const std::size_t at = model.find(guard);
  if (at != std::string::npos) {
    model.replace(at, guard.size(), std::string(c.waitGuard) + " &amp;&amp; id == pid");
  }
  return model;
}

TEST(WholeCheck, FischerMutualExclusionHoldsOnlyWhenTheWaitOutlastsTheSetting) {
  for (const FischerCase &c : kFischer) {
    const std::string model = fischer(c);
    ASSERT_NE(model.find(c.waitGuard), std::string::npos) << "no wait guard in the model";
    // Breadth-first in the default representation, and depth-first over plain DBMs: the
    // verdict does not depend on the order or on how zones are kept.
    for (const char *options : {"", "order 1\nrepresentation 0\n"}) {
      EXPECT_EQ(verdict(model, options, kMutualExclusion), c.verdict)
          << c.processes << " processes, K = " << c.k << ", wait guard " << c.waitGuard
          << ", options " << options;
    }
  }
}

// CSMA/CD (LAMBDA 808, SIGMA 26). A collision needs a second station to begin while the bus
// has been active for less than SIGMA: with one station it cannot happen, with two it can (both
// begin at time 0).
//
// Deadlock, committed variant ("csmacd"): the bus tells the stations of a collision one after
// the other from a committed location, and a transmitting station only hears it while x < SIGMA.
// Station 1 begins, station 2 begins d1 < SIGMA later, the bus stays d2 < SIGMA in Collision with
// d1 + d2 >= SIGMA: station 1's clock is d1 + d2, cd[1] has no receiver and nothing may move
// while the bus is committed, a deadlock. One station never collides; its begin/end cycle (end
// at x == LAMBDA, heard by the active bus) never stops.
//
// The broadcast variant ("csmacd-broadcast") has clock guards on broadcast receivers, for which
// the server refuses the deadlock predicate; it serves the collision rows only.
struct CsmaCase {
  const char *model;
  const char *property;
  const char *verdict;
};
const CsmaCase kCsma[] = {
    {"csmacd 1", "E<> Bus.Collision", "F"},
    {"csmacd 2", "E<> Bus.Collision", "T"},
    {"csmacd 4", "E<> Bus.Collision", "T"},
    {"csmacd-broadcast 1", "E<> Bus.Collision", "F"},
    {"csmacd-broadcast 3", "E<> Bus.Collision", "T"},
    {"csmacd 1", "A[] not deadlock", "T"},
    {"csmacd 2", "A[] not deadlock", "F"},
    {"csmacd 5", "A[] not deadlock", "F"},
    // While the bus is active only the station that began transmits: a second begin within
    // SIGMA takes the bus to Collision, and after SIGMA the bus is busy to newcomers.
    {"csmacd 4",
     "A[] forall (i : id_t) forall (j : id_t) Station(i).Start && Station(j).Start && "
     "Bus.Active imply i == j",
     "T"},
};

TEST(WholeCheck, CsmaCdCollisionAndDeadlock) {
  for (const CsmaCase &c : kCsma) {
    const std::string model = generatedModel(c.model);
    ASSERT_FALSE(model.empty()) << c.model;
    for (const char *options : {"", "order 1\nrepresentation 0\n"}) {
      EXPECT_EQ(verdict(model, options, c.property), c.verdict)
          << c.model << ": " << c.property << ", options " << options;
    }
  }
}

// The same protocols as plain networks for the oracle, on the integer grid the oracle searches:
// every strict bound is the neighbouring non-strict one (x > K is x >= K + 1, x < S is x <= S - 1),
// which keeps the verdicts argued above. Each edge is written out from the generator's model.

Atom clockAtMost(int clock, int bound) { return {true, clock, true, bound}; }
Atom clockAtLeast(int clock, int bound) { return {true, clock, false, bound}; }
Atom intAtMost(int variable, int bound) { return {false, variable, true, bound}; }
Atom intAtLeast(int variable, int bound) { return {false, variable, false, bound}; }

/// Fischer with N processes, setting bound K and a wait for x >= `waitFrom`; id is v0, which
/// every process writes (process p writes its number p + 1); locations A, req, wait, cs.
Network fischerNetwork(int processes, int k, int waitFrom) {
  Network net;
  net.clocks = processes;
  net.handshakes = 1; // unused: Fischer does not synchronise
  net.broadcasts = 1;
  net.intMax = processes;
  net.maxConstant = std::max(k, waitFrom);
  for (int p = 0; p < processes; ++p) {
    NetProcess proc;
    proc.locations = 4;
    proc.invariant = {{}, {clockAtMost(p, k)}, {}, {}};
    auto edge = [&](int source, int target, std::vector<Atom> guard, bool reset, int assign) {
      NetEdge e;
      e.source = source;
      e.target = target;
      e.guard = std::move(guard);
      if (reset) {
        e.resets = {p};
      }
      e.assign = assign;
      e.assignTo = 0;
      proc.edges.push_back(e);
    };
    edge(0, 1, {intAtMost(0, 0)}, true, -1);
    edge(1, 2, {clockAtMost(p, k)}, true, p + 1);
    edge(2, 1, {intAtMost(0, 0)}, true, -1);
    edge(2, 3, {clockAtLeast(p, waitFrom), intAtLeast(0, p + 1), intAtMost(0, p + 1)}, false, -1);
    edge(3, 0, {}, false, 0);
    net.processes.push_back(proc);
  }
  return net;
}

/// CSMA/CD with the collision broadcast, LAMBDA 5 and SIGMA 2: process 0 the bus (clock c0;
/// Idle, Active, Collision), processes 1..N the stations (Wait, Start, Retry). Handshakes h0
/// begin and h1 end; broadcasts b cd and b1 busy.
Network csmaNetwork(int stations) {
  const int lambda = 5;
  const int sigma = 2;
  const int begin = 0, end = 1, cd = 2, busy = 3;
  Network net;
  net.clocks = stations + 1;
  net.handshakes = 2;
  net.broadcasts = 2;
  net.intMax = 0;
  net.maxConstant = lambda;
  auto edge = [](NetProcess &proc, int source, int target, std::vector<Atom> guard, int channel,
                 bool send, int clock) {
    NetEdge e;
    e.source = source;
    e.target = target;
    e.guard = std::move(guard);
    e.channel = channel;
    e.send = send;
    e.resets = {clock};
    proc.edges.push_back(e);
  };
  NetProcess bus;
  bus.locations = 3;
  bus.invariant = {{}, {}, {clockAtMost(0, sigma - 1)}};
  edge(bus, 0, 1, {}, begin, false, 0);
  edge(bus, 1, 0, {}, end, false, 0);
  NetEdge announce;
  announce.source = 1;
  announce.target = 1;
  announce.guard = {clockAtLeast(0, sigma)};
  announce.channel = busy;
  bus.edges.push_back(announce);
  edge(bus, 1, 2, {clockAtMost(0, sigma - 1)}, begin, false, 0);
  edge(bus, 2, 0, {clockAtMost(0, sigma - 1)}, cd, true, 0);
  net.processes.push_back(bus);
  for (int i = 1; i <= stations; ++i) {
    NetProcess station;
    station.locations = 3;
    station.invariant = {{}, {clockAtMost(i, lambda)}, {clockAtMost(i, 2 * sigma - 1)}};
    edge(station, 0, 1, {}, begin, true, i);
    edge(station, 0, 2, {}, busy, false, i);
    edge(station, 0, 2, {}, cd, false, i);
    edge(station, 1, 0, {clockAtLeast(i, lambda), clockAtMost(i, lambda)}, end, true, i);
    edge(station, 1, 2, {clockAtMost(i, sigma - 1)}, cd, false, i);
    edge(station, 2, 1, {clockAtMost(i, 2 * sigma - 1)}, begin, true, i);
    edge(station, 2, 2, {clockAtMost(i, 2 * sigma - 1)}, busy, false, i);
    edge(station, 2, 2, {clockAtMost(i, 2 * sigma - 1)}, cd, false, i);
    net.processes.push_back(station);
  }
  return net;
}

/// Whether two processes of the oracle's reachable points are both in location `location`.
bool twoIn(const BruteForce &oracle, int processes, int location) {
  for (const checker_test::Point &p : oracle.reached) {
    int inside = 0;
    for (int i = 0; i < processes; ++i) {
      inside += p[static_cast<std::size_t>(i)] == location ? 1 : 0;
    }
    if (inside >= 2) {
      return true;
    }
  }
  return false;
}

TEST(WholeCheck, SmallInstancesAgreeWithTheOracle) {
  struct Case {
    int processes;
    int k;
    int waitFrom;
    bool exclusive;
  };
  // waitFrom K + 1 is the generator's x > K; K and below let two processes in.
  const Case cases[] = {{2, 2, 3, true}, {3, 1, 2, true}, {2, 2, 2, false}, {3, 2, 1, false}};
  for (const Case &c : cases) {
    const Network net = fischerNetwork(c.processes, c.k, c.waitFrom);
    BruteForce oracle(net);
    oracle.explore(2000000);
    ASSERT_TRUE(oracle.complete);
    EXPECT_EQ(!twoIn(oracle, c.processes, 3), c.exclusive) << "oracle, Fischer " << c.processes;
    std::string anyTwo;
    for (int i = 0; i < c.processes; ++i) {
      for (int j = i + 1; j < c.processes; ++j) {
        anyTwo += (anyTwo.empty() ? "" : " || ") + std::string("(P") + std::to_string(i) +
                  ".L3 && P" + std::to_string(j) + ".L3)";
      }
    }
    EXPECT_EQ(verdict(net.xml(), "", "E<> " + anyTwo), c.exclusive ? "F" : "T")
        << "server, Fischer network " << c.processes;
    // The generator's model with the same bounds gives the same answer.
    const std::string guard =
        c.waitFrom > c.k ? "x &gt; K" : "x &gt;= " + std::to_string(c.waitFrom);
    EXPECT_EQ(verdict(fischer({c.processes, c.k, guard.c_str(), ""}), "", kMutualExclusion),
              c.exclusive ? "T" : "F")
        << "server, generated Fischer " << c.processes << " " << guard;
  }
  for (int stations = 1; stations <= 3; ++stations) {
    const Network net = csmaNetwork(stations);
    BruteForce oracle(net);
    oracle.explore(2000000);
    ASSERT_TRUE(oracle.complete);
    const bool collision = stations >= 2;
    EXPECT_EQ(oracle.reachable(0, 2), collision) << "oracle, CSMA/CD " << stations;
    EXPECT_EQ(verdict(net.xml(), "", "E<> P0.L2"), collision ? "T" : "F")
        << "server, CSMA/CD network " << stations;
    EXPECT_EQ(verdict(generatedModel("csmacd-broadcast " + std::to_string(stations)), "",
                      "E<> Bus.Collision"),
              collision ? "T" : "F")
        << "server, generated CSMA/CD " << stations;
  }
}

} // namespace
