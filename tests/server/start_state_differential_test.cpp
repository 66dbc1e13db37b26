// Checks from a start state against the brute-force oracle on seeded random networks, the state
// read from its text as "modelCheckFromState" reads it and checked asked for a fastest trace. A
// start state is a reachable discrete part with a box of clock values near its valuation, which
// the invariants of its locations may cut or exclude whole. "E<>" of each process's last location
// must answer as the oracle does from the integer points of the box the invariants allow, with a
// trace that replays from the start state and takes exactly the earliest time from there; a box
// the invariants exclude whole is refused before the check runs; and no text may name the clock
// that fastest traces add.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checker/oracle/brute_force.h"
#include "checker/oracle/random_network.h"
#include "checker/symbolic_kit.h"
#include "checker/user_fault.h"
#include "model/symbolic_state.h"
#include "server/protocol_error.h"
#include "server/stream_fixture.h"
#include "server/symbolic_state_text.h"
#include "server/wire.h"
#include "test_seed.h"

namespace {

using checker_test::BruteForce;
using checker_test::Network;
using checker_test::Point;
using symbolic_test::Kit;
using symbolic_test::KitJob;

constexpr int kNetworks = karvel::test::plainOrSanitized(400, 200);
constexpr std::size_t kOracleLimit = 20000;

/// The clock values of a start state: per clock a lower bound and an upper bound (-1: none).
struct Box {
  std::vector<int> lower;
  std::vector<int> upper;
};

/// The text of a start state as "modelCheckFromState" reads it: the locations of `at`, the
/// bounds of `box` (each constraint its first clock on a line, then the second clock and the
/// encoded bound), the integers of `at`.
std::string stateText(const Network &net, const BruteForce &oracle, const Point &at,
                      const Box &box) {
  std::ostringstream out;
  const int processes = static_cast<int>(net.processes.size());
  for (int p = 0; p < processes; ++p) {
    out << at[static_cast<std::size_t>(p)] << ' ';
  }
  out << "\n.\n";
  for (int c = 0; c < net.clocks; ++c) {
    const auto k = static_cast<std::size_t>(c);
    out << "0\n" << c + 1 << ' ' << -2 * box.lower[k] << "\n.\n";
    if (box.upper[k] >= 0) {
      out << c + 1 << "\n0 " << 2 * box.upper[k] << "\n.\n";
    }
  }
  out << ".\n";
  for (int v = 0; v < processes; ++v) {
    out << at[oracle.variableSlot(v)] << ' ';
  }
  out << "\n.\n";
  return out.str();
}

/// The integer points of `box` with the discrete part of `at`; the oracle's cap stands for every
/// value above it.
std::vector<Point> boxPoints(const Network &net, const BruteForce &oracle, const Point &at,
                             const Box &box) {
  std::vector<Point> points{at};
  for (int c = 0; c < net.clocks; ++c) {
    const auto k = static_cast<std::size_t>(c);
    const int top = box.upper[k] < 0 ? oracle.cap() : std::min(box.upper[k], oracle.cap());
    std::vector<Point> grown;
    for (const Point &p : points) {
      for (int v = std::min(box.lower[k], oracle.cap()); v <= top; ++v) {
        Point q = p;
        q[oracle.clockSlot(c)] = v;
        grown.push_back(q);
      }
    }
    points.swap(grown);
  }
  return points;
}

SymbolicState *readState(const std::string &text, System &system) {
  server::test::Streams streams(text);
  server::Wire wire(streams.in, streams.out);
  return server::readSymbolicState(wire, system);
}

Options fastestTrace() {
  Options options = symbolic_test::kitOptions();
  options.order = 0;
  options.traceKind = 2;
  options.traceCriterion = 1;
  return options;
}

TEST(StartStateDifferential, FastestTracesFromStartStatesAgreeWithTheOracle) {
  const std::uint32_t seed = karvel::test::seed(11201);
  std::mt19937 random(seed);
  int traces = 0;
  int unreachable = 0;
  int refused = 0;
  int cut = 0;
  for (int n = 0; n < kNetworks && !testing::Test::HasFailure(); ++n) {
    const Network net = checker_test::randomNetwork(random);
    BruteForce oracle(net);
    oracle.explore(kOracleLimit);
    if (!oracle.complete || oracle.reached.empty()) {
      continue;
    }
    auto at = oracle.reached.begin();
    std::advance(at,
                 std::uniform_int_distribution<std::size_t>(0, oracle.reached.size() - 1)(random));
    // Near the reachable valuation, often beyond what the invariants allow.
    Box box;
    std::uniform_int_distribution<int> shift(-2, 3);
    std::uniform_int_distribution<int> width(-1, 3);
    for (int c = 0; c < net.clocks; ++c) {
      const int lower = std::max(0, (*at)[oracle.clockSlot(c)] + shift(random));
      const int w = width(random);
      box.lower.push_back(lower);
      box.upper.push_back(w < 0 ? -1 : lower + w);
    }
    const std::vector<Point> starts = boxPoints(net, oracle, *at, box);
    const auto admitted = std::count_if(starts.begin(), starts.end(),
                                        [&](const Point &p) { return oracle.admits(p); });
    const std::string text = stateText(net, oracle, *at, box);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(n) + ":\n" +
                 net.xml() + "\nstart state:\n" + text);

    Kit kit(net.xml(), fastestTrace());
    System &system = *kit.checker().getSystem();
    // The clock of fastest traces follows the model's clocks; a text that names it is refused.
    ASSERT_EQ(hiddenClock, net.clocks + 1);
    try {
      std::string named = text;
      named.insert(named.find("\n.\n") + 3, std::to_string(hiddenClock) + "\n0 8\n.\n");
      readState(named, system)->recycle();
      ADD_FAILURE() << "a text that names the clock of fastest traces is read";
    } catch (const ProtocolError &e) {
      EXPECT_STREQ(e.what(), "$State_inconsistent_with_current_system");
    }

    for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
      const int goal = net.processes[static_cast<std::size_t>(p)].locations - 1;
      const std::string property = "E<> P" + std::to_string(p) + ".L" + std::to_string(goal);
      KitJob &job = kit.job(property);
      job.setStartState(readState(text, system));
      if (admitted == 0) {
        try {
          kit.run(job);
          ADD_FAILURE() << property << ": a start state outside the invariants is checked";
        } catch (const UserFault &e) {
          EXPECT_STREQ(e.what(), "$State_violates_invariant") << property;
        }
        ++refused;
        continue;
      }
      const int earliest = oracle.earliest(starts, p, goal, kOracleLimit);
      if (!oracle.complete) {
        continue;
      }
      kit.run(job);
      EXPECT_EQ(job.status, earliest >= 0 ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED)
          << property;
      EXPECT_EQ(symbolic_test::traceCost(kit, job), earliest) << property;
      ++(earliest >= 0 ? traces : unreachable);
      cut += admitted < static_cast<long>(starts.size()) ? 1 : 0;
    }
  }
  std::fprintf(stderr,
               "seed %u: %d traces, %d unreachable, %d from boxes the invariants cut, %d refused\n",
               seed, traces, unreachable, cut, refused);
  // Not vacuous: fastest traces, goals out of reach, boxes the invariants cut and boxes they
  // exclude whole all occur.
  EXPECT_GT(traces, kNetworks / 4);
  EXPECT_GT(unreachable, 0);
  EXPECT_GT(cut, 0);
  EXPECT_GT(refused, 0);
}

} // namespace
