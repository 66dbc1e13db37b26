// The reachability search against the brute-force oracle on seeded random networks: goal
// reachability and clock suprema for breadth- and depth-first search over exact and compact
// zones, the convex hull never missing a goal, recorded traces that replay to a goal (with the
// convex hull too, whose goals the trace check confirms), and the target-distance order deciding
// as breadth-first search does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "checker/path.h"
#include "oracle/brute_force.h"
#include "oracle/random_network.h"
#include "reachability_driver.h"
#include "test_seed.h"

namespace {

using namespace checker_test;
using exploration_test::compileModelText;
using exploration_test::statesInUse;

constexpr int kModels = 300;
/// The suprema take a search per clock and order: fewer networks.
constexpr int kSupModels = 150;
/// Oracle points beyond which a model is skipped as too large for a quick test.
constexpr std::size_t kOracleLimit = 100000;
/// Networks of the hull trace check, each goal checked under eighteen option sets; fewer under
/// the address sanitizer, which makes every run's fresh stores slow.
constexpr int kHullTraceModels = karvel::test::plainOrSanitized(60, 12);

/// The cost of the cheapest-trace runs: the first process's integer.
std::int32_t firstIntegerCost(const SymbolicState *state) {
  return state->getSystem()->findVariable("v0")->getValue(const_cast<SymbolicState *>(state));
}

struct Goal {
  int process;
  int location;
  std::string query() const {
    return "E<> P" + std::to_string(process) + ".L" + std::to_string(location);
  }
};

/// The networks of one seed with their oracles, skipping those the oracle cannot finish.
/// Returns the number checked.
template <typename Check>
int forEachNetwork(std::uint32_t seed, int models, Check &&check, const NetworkShape &shape = {}) {
  int checked = 0;
  std::mt19937 random(seed);
  for (int m = 0; m < models; ++m) {
    const Network net = randomNetwork(random, shape);
    BruteForce oracle(net);
    oracle.explore(kOracleLimit);
    if (!oracle.complete) {
      continue;
    }
    // The last location of every process: often behind synchronisations and clock guards.
    std::vector<Goal> goals;
    for (int p = 0; p < static_cast<int>(net.processes.size()); ++p) {
      goals.push_back({p, net.processes[p].locations - 1});
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(m) + ":\n" +
                 net.xml());
    check(net, oracle, goals);
    ++checked;
    if (testing::Test::HasFailure()) {
      break;
    }
  }
  return checked;
}

TEST(ReachabilityDifferential, GoalsAgreeWithTheOracle) {
  const std::uint32_t seed = karvel::test::seed(5201);
  int reachable = 0;
  int unreachable = 0;
  const int checked = forEachNetwork(
      seed, kModels,
      [&](const Network &net, const BruteForce &oracle, const std::vector<Goal> &goals) {
        LoadedModel model = compileModelText(net.xml(), "random network");
        for (const Goal &goal : goals) {
          const bool expected = oracle.reachable(goal.process, goal.location);
          ++(expected ? reachable : unreachable);
          for (const int order : {0, 1}) {
            for (const int representation : {0, 1}) {
              RunOptions options;
              options.order = order;
              options.representation = representation;
              ReachabilityRun run(model, options);
              EXPECT_EQ(run.check(goal.query()).reached, expected)
                  << goal.query() << " order " << order << " representation " << representation;
            }
          }
          // The convex hull over-approximates: it may find more, never less.
          RunOptions hull;
          hull.representation = 3;
          ReachabilityRun over(model, hull);
          if (expected) {
            EXPECT_TRUE(over.check(goal.query()).reached) << goal.query() << " convex hull";
          }
          // A recorded trace replays exactly to a goal state. With the convex hull the trace of
          // a goal is checked on exact zones and the list refined when it does not replay, so
          // the verdict is exact there too.
          for (const int representation : {0, 3}) {
            RunOptions traced;
            traced.traceKind = 1;
            traced.representation = representation;
            ReachabilityRun run(model, traced);
            const Outcome outcome = run.check(goal.query());
            EXPECT_EQ(outcome.reached, expected)
                << goal.query() << " with a trace, representation " << representation;
            if (outcome.reached) {
              SymbolicState *initial = model.system->getInitialState(nullptr);
              const PathRef path = reconstructPath(run.registry(), *initial,
                                                   run.store()->getTrace(outcome.traceIndex),
                                                   run.job().getExpression(0));
              initial->recycle();
              EXPECT_TRUE(path) << goal.query() << ": the trace does not replay to a goal, "
                                << "representation " << representation;
            }
          }
        }
        EXPECT_EQ(statesInUse(*model.system), 0);
      });
  // Not a vacuous comparison: most networks are checked, with goals of both kinds.
  EXPECT_GT(checked, kModels / 2) << "seed " << seed;
  EXPECT_GT(reachable, kModels / 10) << "seed " << seed;
  EXPECT_GT(unreachable, kModels / 10) << "seed " << seed;
}

// Under convex hulls a goal stands only once its trace replays exactly; one that does not refines
// the hulls, and a search that dropped goals runs again storing exactly. Whatever the order and
// however few states the list keeps, such a search must end, within a budget of explored states
// far above what the exact search needs, and with the oracle's answer, or, where it cannot
// decide, with none. Networks whose hulls reach a goal by traces that no run follows, over and
// over as the other processes interleave.
TEST(ReachabilityDifferential, HullTraceChecksEndWithTheOracleAnswer) {
  const std::uint32_t seed = karvel::test::seed(5204);
  // The random depth-first order draws from the C library's generator.
  srand48(seed);
  constexpr std::uint64_t kBudget = 20000;
  int runs = 0;
  int undecided = 0;
  std::uint64_t mostExplored = 0;
  forEachNetwork(
      seed, kHullTraceModels,
      [&](const Network &net, const BruteForce &oracle, const std::vector<Goal> &goals) {
        LoadedModel model = compileModelText(net.xml(), "random network");
        for (const Goal &goal : goals) {
          const bool expected = oracle.reachable(goal.process, goal.location);
          for (const int order : {0, 1, 2}) {
            for (const std::int32_t reduction : {0, 1, 2}) {
              // Some trace, and the cheapest trace by the first process's integer.
              for (const int traceKind : {1, 2}) {
                RunOptions options;
                options.representation = 3;
                options.order = order;
                options.reduction = reduction;
                options.traceKind = traceKind;
                options.cost = traceKind == 2 ? firstIntegerCost : nullptr;
                options.progress = true;
                options.stateLimit = kBudget;
                const std::string what = goal.query() + " order " + std::to_string(order) +
                                         " reduction " + std::to_string(reduction) +
                                         " trace kind " + std::to_string(traceKind);
                ReachabilityRun run(model, options);
                Outcome outcome;
                try {
                  outcome = run.check(goal.query());
                } catch (const TestJob::StateLimit &) {
                  ADD_FAILURE() << what << ": no end within " << kBudget << " states";
                  continue;
                }
                ++runs;
                mostExplored = std::max(mostExplored, run.testJob().ticks);
                if (outcome.undecided) {
                  // Undecided: the answer is the hulls', which found a goal.
                  EXPECT_FALSE(outcome.reached) << what;
                  ++undecided;
                } else {
                  EXPECT_EQ(outcome.reached, expected) << what;
                }
              }
            }
          }
        }
        EXPECT_EQ(statesInUse(*model.system), 0);
      },
      NetworkShape{.minClocks = 2, .hullLoop = true});
  std::fprintf(stderr, "seed %u: %d runs, %d undecided, at most %llu states explored\n", seed, runs,
               undecided, static_cast<unsigned long long>(mostExplored));
  EXPECT_GT(runs, kHullTraceModels) << "seed " << seed;
}

// A clock's supremum is compared while the oracle's largest value stays below its cap; a clock
// that reaches the cap must have a supremum beyond the largest constant.
TEST(ReachabilityDifferential, ClockSupremaAgreeWithTheOracleBelowTheCap) {
  const std::uint32_t seed = karvel::test::seed(5202);
  int compared = 0;
  forEachNetwork(seed, kSupModels,
                 [&](const Network &net, const BruteForce &oracle, const std::vector<Goal> &) {
                   LoadedModel model = compileModelText(net.xml(), "random network");
                   for (int c = 0; c < net.clocks; ++c) {
                     for (const int order : {0, 1}) {
                       RunOptions options;
                       options.order = order;
                       options.progress = true;
                       // Without extrapolation of the observed clock, a clock that grows while
                       // others are reset around it makes the zone graph infinite: a clock the
                       // oracle sees reach its cap gets a short search, which only has to show
                       // a value beyond the largest constant.
                       options.stateLimit = oracle.clockMax(c) < oracle.cap() ? 20000 : 300;
                       ReachabilityRun run(model, options);
                       Outcome outcome;
                       try {
                         outcome = run.check("sup{true}: c" + std::to_string(c));
                       } catch (const TestJob::StateLimit &) {
                         EXPECT_EQ(oracle.clockMax(c), oracle.cap())
                             << "c" << c << ": a bounded clock";
                         continue;
                       }
                       const std::int32_t raw = outcome.bounds.at(0).low;
                       const int largest = oracle.clockMax(c);
                       if (largest < oracle.cap()) {
                         EXPECT_EQ(raw, (largest << 1) | 1) << "c" << c << " order " << order;
                         ++compared;
                       } else {
                         EXPECT_GT(raw, ((oracle.cap() - 1) << 1) | 1)
                             << "c" << c << " order " << order;
                       }
                     }
                   }
                   EXPECT_EQ(statesInUse(*model.system), 0);
                 });
  EXPECT_GT(compared, kSupModels / 20) << "too few suprema below the cap to tell anything";
}

// The distance analysis cannot see dependencies through time; its order may only change which
// states come first, never the verdict.
TEST(ReachabilityDifferential, TargetOrderDecidesAsBreadthFirst) {
  const std::uint32_t seed = karvel::test::seed(5203);
  forEachNetwork(
      seed, kModels,
      [&](const Network &net, const BruteForce &oracle, const std::vector<Goal> &goals) {
        LoadedModel model = compileModelText(net.xml(), "random network");
        for (const Goal &goal : goals) {
          RunOptions options;
          options.order = 5;
          ReachabilityRun run(model, options);
          EXPECT_EQ(run.check(goal.query()).reached, oracle.reachable(goal.process, goal.location))
              << goal.query() << " in the target order";
        }
        EXPECT_EQ(statesInUse(*model.system), 0);
      });
}

} // namespace
