// The reachability stage run as the model checker runs it (through the test driver): the chain
// it wires, sup and inf, reuse of a kept list, the trace check behind the convex hull, the stop
// sinks at its end and the dump of the reached state.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "checker/reachability_filter.h"
#include "checker/stop_sinks.h"
#include "exploration/passed_waiting_list.h"
#include "reachability_driver.h"

namespace {

using namespace checker_test;
using exploration_test::compileModelText;
using exploration_test::statesInUse;

std::string fixtureText(const std::string &name) {
  std::ifstream in(std::string(KARVEL_TEST_DIR) + "/fixtures/" + name + ".xml");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The counter fixture with its LIMIT set.
LoadedModel counter(int limit) {
  std::string text = fixtureText("reachability_counter");
  const std::string from = "LIMIT = 7";
  text.replace(text.find(from), from.size(), "LIMIT = " + std::to_string(limit));
  return compileModelText(text, "reachability_counter");
}

TEST(ReachabilityFilter, HeadOfTheMainChain) {
  struct Case {
    const char *name;
    int order;
    bool progress;
    const char *head;
  };
  const Case cases[] = {
      {"silent, no sorting: the transition stage", 0, false, "transition"},
      {"progress, no sorting: the progress stage", 0, true, "progress"},
      {"sorting: the observable stage", 2, true, "observable"},
      {"sorting, silent: the observable stage", 2, false, "observable"},
  };
  for (const Case &c : cases) {
    LoadedModel model = counter(7);
    RunOptions options;
    options.order = c.order;
    options.progress = c.progress;
    ReachabilityRun run(model, options);
    pipeline::Sink<SymbolicState> *head = nullptr;
    const Outcome outcome =
        run.check("E<> n == 7", [&](ReachabilityFilter &f) { head = f.head(); });
    ReachabilityFilter &f = run.filter();
    const std::string seen = head == f.transitionStage()                        ? "transition"
                             : head == static_cast<void *>(f.progressStage())   ? "progress"
                             : head == static_cast<void *>(f.observableStage()) ? "observable"
                                                                                : "other";
    EXPECT_EQ(seen, c.head) << c.name;
    EXPECT_TRUE(outcome.reached) << c.name;
    // Every explored state passes the progress stage when there is one.
    EXPECT_EQ(run.testJob().ticks, c.progress ? outcome.explored : 0u) << c.name;
  }
}

TEST(ReachabilityFilter, SupAndInfBounds) {
  struct Case {
    const char *name;
    int limit;
    const char *property;
    bool reached; // the search ended early on a state meeting every bound
    std::uint64_t explored;
    std::int32_t low, high;
    bool found;
  };
  // Breadth-first over n = 0..LIMIT: the state n = k is stored while n = k - 1 or k - 2 is
  // explored, and the search ends as soon as a stored state meets every bound.
  const Case cases[] = {
      {"largest value 7 of [0,10]: to the end", 7, "sup{true}: n", false, 8, 7, 10, true},
      {"largest value 10 of [0,10]: ends at once", 10, "sup{true}: n", true, 9, 10, 10, true},
      {"a condition no state meets", 7, "sup{P.Dead}: n", false, 8, 0, 10, false},
      {"clock below the invariant x < 5: raw strict 5", 7, "sup{true}: P.x", false, 8, 10,
       0x7ffffffe, true},
      {"inf under a condition", 7, "inf{n >= 3}: n", false, 8, 0, 3, true},
      {"inf reaching the smallest value ends at once", 7, "inf{true}: n", true, 0, 0, 0, true},
  };
  for (const Case &c : cases) {
    LoadedModel model = counter(c.limit);
    ReachabilityRun run(model, RunOptions{});
    const Outcome outcome = run.check(c.property);
    EXPECT_TRUE(outcome.found) << c.name << ": a sup or inf query always reports found";
    EXPECT_EQ(outcome.reached, c.reached) << c.name;
    EXPECT_EQ(outcome.explored, c.explored) << c.name;
    ASSERT_EQ(outcome.bounds.size(), 1u) << c.name;
    EXPECT_EQ(outcome.bounds[0].low, c.low) << c.name;
    EXPECT_EQ(outcome.bounds[0].high, c.high) << c.name;
    EXPECT_EQ(outcome.bounds[0].found, c.found) << c.name;
    EXPECT_EQ(statesInUse(*model.system), 0) << c.name;
  }
}

} // namespace
