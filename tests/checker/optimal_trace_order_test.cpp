// A check asked for a shortest or a fastest trace measures each state by its depth or by the
// earliest time it is reached, and explores a state again when it meets it at a smaller depth or
// earlier. Whatever search order the options name, such a check must answer as the breadth-first
// one does, with a trace exactly as short or as fast, and without exploring the same states over
// and over: on seeded random networks, depth-first and random depth-first orders against
// breadth-first, with a budget of explored states a small multiple of breadth-first's. The
// fastest times are also held against a search over integer clock valuations. Over convex hulls,
// such a check ends within a few times the states of the exact one.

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
  /// What a reachability trace costs by the measure asked for (`traceCost`), else -1.
  std::int32_t traceCost;
  std::uint64_t explored;
};

Options optimalTraceOptions(int order, std::int32_t criterion, std::int32_t representation) {
  Options options = symbolic_test::kitOptions();
  options.representation = representation;
  options.order = order;
  options.traceKind = 2;
  options.traceCriterion = criterion;
  options.progress = true;
  return options;
}

/// The answer of `property` under `order` with a trace of `criterion` over zones of
/// `representation`, or a failure once the search explores more than `limit` states (0: no
/// limit).
Answer check(const std::string &xml, const std::string &property, int order, std::int32_t criterion,
             std::uint64_t limit, std::int32_t representation = 0) {
  Kit kit(xml, optimalTraceOptions(order, criterion, representation));
  KitJob &job = kit.job(property);
  job.limit = limit;
  try {
    kit.run(job);
  } catch (const KitJob::StateLimit &) {
    ADD_FAILURE() << property << " order " << order << " representation " << representation
                  << ": no end within " << limit << " states";
    return {AbstractJob::NOT_RUN, -1, -1, limit};
  }
  const std::int32_t length = job.prefixTrace ? job.prefixTrace->length() : -1;
  const bool reachability = job.type == PROP_EF || job.type == PROP_AG;
  const std::int32_t cost = reachability ? symbolic_test::traceCost(kit, job) : -1;
  return {job.status, length, cost, job.ticks};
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

/// What one comparison of the orders takes.
struct Comparison {
  std::int32_t criterion;
  int models;
  int maxProcesses;
  /// Leads-to and a scenario chart besides reachability, safety and deadlock.
  bool everyKind;
};

/// The properties asked of each network: for every process its last location as a goal (a
/// reachable one gives an E<> witness and an A[] counter-example; an unreachable one makes both
/// go over the whole state space, as a model without deadlocks does), with `everyKind` also that
/// the goal leads back to the first location, and the chart of `withChart`.
std::vector<std::string> propertiesOf(const Network &net, bool everyKind) {
  std::vector<std::string> properties{"A[] not deadlock"};
  for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
    const std::string process = "P" + std::to_string(p);
    const std::string goal = process + ".L" + std::to_string(net.processes[p].locations - 1);
    properties.push_back("E<> " + goal);
    properties.push_back("A[] not " + goal);
    if (everyKind) {
      properties.push_back(goal + " --> " + process + ".L0");
    }
  }
  if (everyKind) {
    properties.push_back("sat: Reply");
  }
  return properties;
}

/// Every property of seeded random networks checked breadth-first, then depth-first and random
/// depth-first within twice the states breadth-first explored: the same status, a trace where
/// breadth-first gives one, as long, and as costly by the measure asked for. `alsoCheck` (network,
/// its oracle, model text) follows for each network.
template <typename AlsoCheck>
void compareOrders(std::uint32_t seed, const Comparison &run, AlsoCheck &&alsoCheck) {
  // The random depth-first order draws from the C library's generator.
  srand48(seed);
  std::mt19937 random(seed);
  int checks = 0;
  int traces = 0;
  double worst = 0;
  for (int m = 0; m < run.models && !testing::Test::HasFailure(); ++m) {
    const Network net =
        randomNetwork(random, NetworkShape{.minProcesses = 3, .maxProcesses = run.maxProcesses});
    BruteForce oracle(net);
    oracle.explore(kOracleLimit);
    if (!oracle.complete) {
      continue;
    }
    const std::string xml = run.everyKind ? withChart(net.xml()) : net.xml();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(m) + ":\n" + xml);
    for (const std::string &property : propertiesOf(net, run.everyKind)) {
      const Answer breadth = check(xml, property, 0, run.criterion, 0);
      const std::uint64_t budget = 2 * breadth.explored + 16;
      for (const int order : {1, 2}) {
        const Answer other = check(xml, property, order, run.criterion, budget);
        EXPECT_EQ(other.status, breadth.status) << property << " order " << order;
        EXPECT_EQ(other.traceLength >= 0, breadth.traceLength >= 0)
            << property << " order " << order;
        if (run.criterion == kShortest) {
          EXPECT_EQ(other.traceLength, breadth.traceLength) << property << " order " << order;
        }
        EXPECT_EQ(other.traceCost, breadth.traceCost) << property << " order " << order;
        worst = std::max(worst, static_cast<double>(other.explored) / breadth.explored);
        ++checks;
      }
      traces += breadth.traceLength >= 0 ? 1 : 0;
    }
    alsoCheck(net, oracle, xml);
  }
  std::fprintf(stderr, "seed %u: %d checks, %d with a trace, at most %.2f times the states\n", seed,
               checks, traces, worst);
  // Not vacuous: most networks are checked, and many checks end in a trace.
  EXPECT_GT(checks, run.models) << "seed " << seed;
  EXPECT_GT(traces, run.models / 4) << "seed " << seed;
}

TEST(ShortestTraceOrder, EveryOrderAnswersAsBreadthFirstWithTracesAsShort) {
  compareOrders(karvel::test::seed(9601), {kShortest, kModels, 5, false},
                [](const Network &, BruteForce &, const std::string &) {});
}

// The same for a fastest trace, over every kind of check that searches with the time measure:
// reachability and safety, deadlock, the first half of a leads-to, and a scenario chart (checked
// as a leads-to on the model with the chart's observer). The fastest time of each goal is also
// the earliest time at which the integer valuations reach it.
TEST(FastestTraceOrder, EveryOrderAnswersAsBreadthFirstWithTracesAsFast) {
  compareOrders(karvel::test::seed(10001), {kFastest, kFastestModels, 4, true},
                [](const Network &net, BruteForce &oracle, const std::string &xml) {
                  for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
                    const int goal = net.processes[p].locations - 1;
                    const int earliest = oracle.earliest(p, goal, kOracleLimit);
                    ASSERT_TRUE(oracle.complete);
                    const std::string property =
                        "E<> P" + std::to_string(p) + ".L" + std::to_string(goal);
                    EXPECT_EQ(check(xml, property, 0, kFastest, 0).traceCost, earliest) << property;
                  }
                });
}

// A shortest trace is as short as the fewest transitions of any run that reaches the goal, over
// either exact representation: the search over zones alone, which answers as the check without
// a trace does, gives that length wherever its list handed the states out by depth, and the
// second search, which keeps a state met at a smaller depth beside a larger one met deeper,
// finds it elsewhere. Half the networks lead P0 into one location both directly and by a detour
// that the breadth-first order takes first, which puts the shallowest goal behind such a state
// now and then, where some trace (the breadth-first search's own) is longer: the second search
// is not vacuous.
TEST(ShortestTraceOracle, TracesAreAsShortAsTheFewestTransitionsOfAnyRun) {
  const std::uint32_t seed = karvel::test::seed(12402);
  std::mt19937 random(seed);
  constexpr int kOracleModels = karvel::test::plainOrSanitized(400, 60);
  int goals = 0;
  int shorterThanSomeTrace = 0;
  for (int m = 0; m < kOracleModels && !testing::Test::HasFailure(); ++m) {
    // Every other network puts a detour before a shallower way into one location of P0.
    const Network net = randomNetwork(
        random, NetworkShape{.detour = m % 2 == 0, .minProcesses = 2, .maxProcesses = 4});
    const std::string xml = net.xml();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(m) + ":\n" + xml);
    BruteForce oracle(net);
    for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
      const int goal = net.processes[p].locations - 1;
      const int fewest = oracle.fewestSteps(p, goal, kOracleLimit);
      if (!oracle.complete) {
        continue;
      }
      const std::string property = "E<> P" + std::to_string(p) + ".L" + std::to_string(goal);
      for (const std::int32_t representation : {0, 1}) {
        const Answer shortest = check(xml, property, 0, kShortest, 0, representation);
        EXPECT_EQ(shortest.status,
                  fewest >= 0 ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED)
            << property;
        EXPECT_EQ(shortest.traceLength, fewest) << property << " representation " << representation;
      }
      if (fewest >= 0) {
        ++goals;
        Options some = symbolic_test::kitOptions();
        some.traceKind = 1;
        Kit kit(xml, some);
        KitJob &job = kit.job(property);
        kit.run(job);
        shorterThanSomeTrace += job.prefixTrace && job.prefixTrace->length() > fewest ? 1 : 0;
      }
    }
  }
  std::fprintf(stderr, "seed %u: %d goals reached, %d by a trace shorter than breadth-first's\n",
               seed, goals, shorterThanSomeTrace);
  EXPECT_GT(goals, kOracleModels) << "seed " << seed;
  EXPECT_GT(shorterThanSomeTrace, 0) << "seed " << seed;
}

// A search over convex hulls asked for an optimal trace goes on after its first goal, as the
// exact one does, over the states that might still lead to a cheaper goal; both must leave out
// the states that cost as much as the best goal found, or the search goes over every reachable
// state however far beyond the goal. On a model whose goal lies two steps and two time units
// away beside thousands of states further on, the hull search ends within a few times the states
// of the exact one, with the same answer and a trace that replays (here as short and as fast,
// every hull being exact).
TEST(HullOptimalTrace, EndsWithinAFewTimesTheExactSearchWithTheSameAnswer) {
  struct Case {
    const char *property;
    AbstractJob::Status status;
    std::int32_t length;
    std::int32_t cost;
  };
  const Case cases[] = {
      {"E<> W.Goal", AbstractJob::SATISFIED, 2, 2},
      {"A[] not W.Goal", AbstractJob::NOT_SATISFIED, 2, 2},
  };
  const std::string xml = symbolic_test::fixture("hull_optimal_counters.xml");
  for (const std::int32_t criterion : {kShortest, kFastest}) {
    for (const int order : {0, 1}) {
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) +
                     (criterion == kShortest ? ", shortest" : ", fastest") + ", order " +
                     std::to_string(order));
        const Answer exact = check(xml, c.property, order, criterion, 0);
        EXPECT_EQ(exact.status, c.status);
        EXPECT_EQ(exact.traceLength, c.length);
        EXPECT_EQ(exact.traceCost, c.cost);
        const Answer hull = check(xml, c.property, order, criterion, 4 * exact.explored + 16, 3);
        EXPECT_EQ(hull.status, c.status);
        EXPECT_EQ(hull.traceLength, c.length);
        EXPECT_EQ(hull.traceCost, c.cost);
      }
    }
  }
}

} // namespace
