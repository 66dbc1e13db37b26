// A check asked for a shortest or a fastest trace measures each state by its depth or by the
// earliest time it is reached, and explores a state again when it meets it at a smaller depth or
// earlier. Whatever search order the options name, such a check must answer as the breadth-first
// one does, with a trace exactly as short or as fast, and without exploring the same states over
// and over: on seeded random networks, depth-first and random depth-first orders against
// breadth-first, with a budget of explored states a small multiple of breadth-first's. The
// fastest times are also held against a search over integer clock valuations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "oracle/brute_force.h"
#include "oracle/random_network.h"
#include "symbolic_kit.h"
#include "test_seed.h"

namespace {

using namespace checker_test;
using symbolic_test::Kit;
using symbolic_test::KitJob;

constexpr int kModels = karvel::test::plainOrSanitized(120, 25);
constexpr int kFastestModels = karvel::test::plainOrSanitized(60, 12);
constexpr std::size_t kOracleLimit = 50000;

constexpr std::int32_t kShortest = 3;
constexpr std::int32_t kFastest = 1;

struct Answer {
  AbstractJob::Status status;
  std::int32_t traceLength;
  /// The earliest time at the end of a reachability trace (fastest traces only), else -1.
  std::int32_t traceTime;
  std::uint64_t explored;
};

Options optimalTraceOptions(int order, std::int32_t criterion) {
  Options options = symbolic_test::kitOptions();
  options.order = order;
  options.traceKind = 2;
  options.traceCriterion = criterion;
  options.progress = true;
  return options;
}

/// The earliest time at which the job's trace reaches a state of its goal: the trace replayed
/// from the start of the search to a state that satisfies the searched predicate, measured by the
/// checker's own cost of a fastest trace. -1 without a trace.
std::int32_t traceTime(Kit &kit, KitJob &job) {
  if (!job.prefixTrace) {
    return -1;
  }
  const PathRef path = kit.replay(job, job.getExpression(0));
  if (!path) {
    ADD_FAILURE() << "the trace does not replay to a goal state";
    return -1;
  }
  return kit.checker().getInfCost().function(path->state);
}

/// The answer of `property` under `order` with a trace of `criterion`, or a failure once the
/// search explores more than `limit` states (0: no limit).
Answer check(const std::string &xml, const std::string &property, int order, std::int32_t criterion,
             std::uint64_t limit) {
  Kit kit(xml, optimalTraceOptions(order, criterion));
  KitJob &job = kit.job(property);
  job.limit = limit;
  try {
    kit.run(job);
  } catch (const KitJob::StateLimit &) {
    ADD_FAILURE() << property << " order " << order << ": no end within " << limit << " states";
    return {AbstractJob::NOT_RUN, -1, -1, limit};
  }
  const std::int32_t length = job.prefixTrace ? job.prefixTrace->length() : -1;
  const bool reachability = job.type == PROP_EF || job.type == PROP_AG;
  const std::int32_t time = criterion == kFastest && reachability ? traceTime(kit, job) : -1;
  return {job.status, length, time, job.ticks};
}

/// The network's model with a universal chart: once P0 has sent on h0 to P1, P1 sends on h0 to
/// P0. Most networks satisfy it; some, where P0 sends so and P1 cannot answer, do not.
std::string withChart(const std::string &xml) {
  const std::string chart =
      "<lsc><name>Reply</name><type>Universal</type><mode>invariant</mode>\n"
      "<yloccoord number=\"0\" y=\"40\"/><yloccoord number=\"1\" y=\"80\"/>"
      "<yloccoord number=\"2\" y=\"120\"/>\n"
      "<instance id=\"i0\" x=\"0\" y=\"0\"><name>P0</name></instance>\n"
      "<instance id=\"i1\" x=\"100\" y=\"0\"><name>P1</name></instance>\n"
      "<prechart><lsclocation>1</lsclocation></prechart>\n"
      "<message><source ref=\"i0\"/><target ref=\"i1\"/><lsclocation>0</lsclocation>"
      "<label kind=\"message\">h0</label></message>\n"
      "<message><source ref=\"i1\"/><target ref=\"i0\"/><lsclocation>2</lsclocation>"
      "<label kind=\"message\">h0</label></message>\n</lsc>\n";
  std::string text = xml;
  text.insert(text.find("<system>"), chart);
  return text;
}

/// The properties asked of each network: for every process its last location as a goal (a
/// reachable one gives an E<> witness and an A[] counter-example; an unreachable one makes both
/// go over the whole state space, as a model without deadlocks does), and, with `leadsTo`, that
/// the goal leads back to the first location.
std::vector<std::string> propertiesOf(const Network &net, bool leadsTo) {
  std::vector<std::string> properties{"A[] not deadlock"};
  for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
    const std::string process = "P" + std::to_string(p);
    const std::string goal = process + ".L" + std::to_string(net.processes[p].locations - 1);
    properties.push_back("E<> " + goal);
    properties.push_back("A[] not " + goal);
    if (leadsTo) {
      properties.push_back(goal + " --> " + process + ".L0");
    }
  }
  return properties;
}

TEST(ShortestTraceOrder, EveryOrderAnswersAsBreadthFirstWithTracesAsShort) {
  const std::uint32_t seed = karvel::test::seed(9601);
  // The random depth-first order draws from the C library's generator.
  srand48(seed);
  std::mt19937 random(seed);
  int checks = 0;
  int traces = 0;
  double worst = 0;
  for (int m = 0; m < kModels && !testing::Test::HasFailure(); ++m) {
    const Network net = randomNetwork(random, NetworkShape{.minProcesses = 3, .maxProcesses = 5});
    BruteForce oracle(net);
    oracle.explore(kOracleLimit);
    if (!oracle.complete) {
      continue;
    }
    const std::string xml = net.xml();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(m) + ":\n" + xml);
    for (const std::string &property : propertiesOf(net, false)) {
      const Answer breadth = check(xml, property, 0, kShortest, 0);
      const std::uint64_t budget = 2 * breadth.explored + 16;
      for (const int order : {1, 2}) {
        const Answer other = check(xml, property, order, kShortest, budget);
        EXPECT_EQ(other.status, breadth.status) << property << " order " << order;
        EXPECT_EQ(other.traceLength, breadth.traceLength) << property << " order " << order;
        worst = std::max(worst, static_cast<double>(other.explored) / breadth.explored);
        ++checks;
      }
      traces += breadth.traceLength >= 0 ? 1 : 0;
    }
  }
  std::fprintf(stderr, "seed %u: %d checks, %d with a trace, at most %.2f times the states\n", seed,
               checks, traces, worst);
  // Not vacuous: most networks are checked, and many checks end in a trace.
  EXPECT_GT(checks, kModels) << "seed " << seed;
  EXPECT_GT(traces, kModels / 4) << "seed " << seed;
}

// The same for a fastest trace, over every kind of check that searches with the time measure:
// reachability and safety, deadlock, the first half of a leads-to, and a scenario chart (checked
// as a leads-to on the model with the chart's observer). The fastest time of a goal is the
// earliest time at which the integer valuations reach it.
TEST(FastestTraceOrder, EveryOrderAnswersAsBreadthFirstWithTracesAsFast) {
  const std::uint32_t seed = karvel::test::seed(10001);
  srand48(seed);
  std::mt19937 random(seed);
  int checks = 0;
  int timed = 0;
  double worst = 0;
  for (int m = 0; m < kFastestModels && !testing::Test::HasFailure(); ++m) {
    const Network net = randomNetwork(random, NetworkShape{.minProcesses = 3, .maxProcesses = 4});
    BruteForce oracle(net);
    oracle.explore(kOracleLimit);
    if (!oracle.complete) {
      continue;
    }
    const std::string xml = withChart(net.xml());
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(m) + ":\n" + xml);
    std::vector<std::string> properties = propertiesOf(net, true);
    properties.push_back("sat: Reply");
    for (const std::string &property : properties) {
      const Answer breadth = check(xml, property, 0, kFastest, 0);
      const std::uint64_t budget = 2 * breadth.explored + 16;
      for (const int order : {1, 2}) {
        const Answer other = check(xml, property, order, kFastest, budget);
        EXPECT_EQ(other.status, breadth.status) << property << " order " << order;
        EXPECT_EQ(other.traceTime, breadth.traceTime) << property << " order " << order;
        EXPECT_EQ(other.traceLength >= 0, breadth.traceLength >= 0)
            << property << " order " << order;
        worst = std::max(worst, static_cast<double>(other.explored) / breadth.explored);
        ++checks;
      }
      timed += breadth.traceTime >= 0 ? 1 : 0;
    }
    // The fastest time of each reachable goal, as the integer valuations reach it.
    for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
      const int goal = net.processes[p].locations - 1;
      const int earliest = oracle.earliest(p, goal, kOracleLimit);
      ASSERT_TRUE(oracle.complete);
      const std::string property = "E<> P" + std::to_string(p) + ".L" + std::to_string(goal);
      EXPECT_EQ(check(xml, property, 0, kFastest, 0).traceTime, earliest) << property;
    }
  }
  std::fprintf(stderr, "seed %u: %d checks, %d with a timed trace, at most %.2f times the states\n",
               seed, checks, timed, worst);
  EXPECT_GT(checks, kFastestModels) << "seed " << seed;
  EXPECT_GT(timed, kFastestModels / 4) << "seed " << seed;
}

} // namespace
