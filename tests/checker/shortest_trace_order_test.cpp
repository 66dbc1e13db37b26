// A check asked for a shortest trace measures each state by its depth and explores a state again
// when it meets it at a smaller depth. Whatever search order the options name, such a check must
// answer as the breadth-first one does, with a trace exactly as short, and without exploring the
// same states over and over: on seeded random networks, depth-first and random depth-first orders
// against breadth-first, with a budget of explored states a small multiple of breadth-first's.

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
constexpr std::size_t kOracleLimit = 50000;

struct Answer {
  AbstractJob::Status status;
  std::int32_t traceLength;
  std::uint64_t explored;
};

Options shortestTraceOptions(int order) {
  Options options = symbolic_test::kitOptions();
  options.order = order;
  options.traceKind = 2;
  options.traceCriterion = 3;
  options.progress = true;
  return options;
}

/// The answer of `property` under `order`, or a failure once the search explores more than
/// `limit` states (0: no limit).
Answer check(const std::string &xml, const std::string &property, int order, std::uint64_t limit) {
  Kit kit(xml, shortestTraceOptions(order));
  KitJob &job = kit.job(property);
  job.limit = limit;
  try {
    kit.run(job);
  } catch (const KitJob::StateLimit &) {
    ADD_FAILURE() << property << " order " << order << ": no end within " << limit << " states";
    return {AbstractJob::NOT_RUN, -1, limit};
  }
  const std::int32_t length = job.prefixTrace ? job.prefixTrace->length() : -1;
  return {job.status, length, job.ticks};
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
    // A reachable goal gives an E<> witness and an A[] counter-example; an unreachable one makes
    // both searches go over the whole state space, as a model without deadlocks does.
    std::vector<std::string> properties{"A[] not deadlock"};
    for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
      const std::string goal =
          "P" + std::to_string(p) + ".L" + std::to_string(net.processes[p].locations - 1);
      properties.push_back("E<> " + goal);
      properties.push_back("A[] not " + goal);
    }
    for (const std::string &property : properties) {
      const Answer breadth = check(xml, property, 0, 0);
      const std::uint64_t budget = 2 * breadth.explored + 16;
      for (const int order : {1, 2}) {
        const Answer other = check(xml, property, order, budget);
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

} // namespace
