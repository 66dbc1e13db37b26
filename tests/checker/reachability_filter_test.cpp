// The reachability stage run as the model checker runs it (through the test driver): the chain
// it wires, sup and inf, reuse of a kept list, the trace check behind the convex hull, the stop
// sinks at its end and the dump of the reached state.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "checker/path.h"
#include "checker/reachability_filter.h"
#include "checker/stop_sinks.h"
#include "exploration/passed_waiting_list.h"
#include "model/exceptions.h"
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
      // Of eleven states, eight are explored when n = 10 is stored.
      {"largest value 10 of [0,10]: ends at once", 10, "sup{true}: n", true, 8, 10, 10, true},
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

namespace {

/// Keeps what reaches it and answers `answer`.
class KeepingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    if (item == nullptr) {
      ++nulls;
      return answer;
    }
    kept.push_back(item->state);
    return answer;
  }
  ~KeepingSink() override {
    for (SymbolicState *s : kept) {
      s->recycle();
    }
  }
  std::vector<SymbolicState *> kept;
  int nulls = 0;
  bool answer = true;
};

/// Puts states with the given values of n through a sup or inf stage over the run's job; returns
/// what each put answered.
std::vector<bool> feed(ReachabilitySup &stage, System &system, const std::vector<int> &values) {
  Variable *n = system.findVariable("n");
  std::vector<bool> answers;
  for (const int v : values) {
    Successor item;
    item.state = system.getInitialState(nullptr);
    n->setValue(item.state, v);
    answers.push_back(stage.put(&item));
  }
  return answers;
}

TEST(ReachabilitySup, PassesAStateOnlyWhenEveryBoundIsMet) {
  struct Case {
    const char *name;
    bool inf;
    bool withList;
    std::vector<int> values;
    std::vector<bool> answers;
    BoundEntry after;
  };
  // The condition is n >= 2; the list is n itself over [0, 10].
  const Case cases[] = {
      {"sup, no list: the first state meeting the condition",
       false,
       false,
       {1, 2, 3},
       {false, true, true},
       {0, 10, false}},
      {"sup: the largest value so far, passed at the top of the range",
       false,
       true,
       {3, 1, 7, 5, 10},
       {false, false, false, false, true},
       {10, 10, true}},
      {"inf: the smallest value so far, never at the bottom under this condition",
       true,
       true,
       {5, 1, 3, 4, 2},
       {false, false, false, false, false},
       {0, 2, true}},
      {"a condition no state meets leaves found false",
       false,
       true,
       {0, 1, 0},
       {false, false, false},
       {0, 10, false}},
  };
  for (const Case &c : cases) {
    LoadedModel model = counter(7);
    ReachabilityRun run(model, RunOptions{});
    run.check(c.inf ? "inf{n >= 2}: n" : "sup{n >= 2}: n");
    AbstractJob &job = run.job();
    if (!c.withList) {
      job.expressions.pop_back();
    }
    std::vector<BoundEntry> bounds{{0, 10, false}};
    KeepingSink sink;
    std::unique_ptr<ReachabilitySup> stage =
        c.inf ? std::make_unique<ReachabilityInf>() : std::make_unique<ReachabilitySup>();
    stage->setProperty(verifier::JOB, &job);
    stage->setProperty(verifier::SUP_FEEDBACK, bounds.data());
    stage->connect(&sink);
    EXPECT_EQ(feed(*stage, *model.system, c.values), c.answers) << c.name;
    EXPECT_EQ(bounds[0].low, c.after.low) << c.name;
    EXPECT_EQ(bounds[0].high, c.after.high) << c.name;
    EXPECT_EQ(bounds[0].found, c.after.found) << c.name;
    EXPECT_EQ(statesInUse(*model.system), static_cast<std::int64_t>(sink.kept.size())) << c.name;
  }
}

// A kept list (reuse on) checks the states it stored before anything else: a second query that
// some stored state satisfies is answered without exploring a single state.
TEST(ReachabilityFilter, ReuseAnswersFromTheKeptListFirst) {
  LoadedModel model = counter(7);
  RunOptions options;
  options.reuse = true;
  ReachabilityRun run(model, options);
  const Outcome first = run.check("E<> n == 7");
  ASSERT_TRUE(first.reached);
  EXPECT_GT(first.explored, 0u);
  const Outcome second = run.check("E<> n == 3");
  EXPECT_TRUE(second.reached);
  EXPECT_EQ(second.explored, 0u) << "the initial state was never expanded";
  const Outcome third = run.check("E<> P.Dead");
  EXPECT_FALSE(third.found);
  EXPECT_EQ(statesInUse(*model.system), 0);
}

/// The replay the over-approximation tests install: real goals, or spurious ones stuck at a copy
/// of the initial state, or spurious ones with nowhere to refine.
enum class Replay { Real, Stuck, Nowhere };
Replay gReplay = Replay::Real;
int gReplays = 0;
bool fakeReplay(FilterConfiguration &, SymbolicState *initial, Trace &, Expression *,
                std::vector<SymbolicState *> &stuck, std::int32_t &stuckSteps,
                std::vector<SymbolicState *> &) {
  ++gReplays;
  if (gReplay == Replay::Stuck) {
    stuck.push_back(initial->clone());
    stuckSteps = 0;
  }
  return gReplay == Replay::Real;
}

std::int32_t nCost(const SymbolicState *state) {
  return state->getSystem()->findVariable("n")->getValue(const_cast<SymbolicState *>(state));
}

TEST(ReachabilityFilter, TraceCheckBehindTheConvexHull) {
  struct Case {
    const char *name;
    Replay replay;
    int traceKind;
    bool reached;
  };
  const Case cases[] = {
      {"a replayable goal ends the search", Replay::Real, 1, true},
      {"a goal that cannot be replayed is dropped and the search goes on", Replay::Stuck, 1, false},
      {"a goal without an exact path to refine is dropped too", Replay::Nowhere, 1, false},
      // The cost sink keeps the first goal (n = 5, the cheapest); the later, dearer ones are
      // not worth a replay.
      {"the cheapest goal: replayed before the sink keeps it", Replay::Real, 2, true},
      {"the cheapest goal: one that cannot be replayed never reaches the sink", Replay::Stuck, 2,
       false},
  };
  for (const Case &c : cases) {
    LoadedModel model = counter(7);
    RunOptions options;
    options.representation = 3;
    options.traceKind = c.traceKind;
    options.cost = c.traceKind == 2 ? nCost : nullptr;
    ReachabilityRun run(model, options);
    run.onConfigured([](ReachabilityFilter &f) { f.setTraceReplay(fakeReplay); });
    gReplay = c.replay;
    gReplays = 0;
    const Outcome outcome = run.check("E<> n >= 5");
    EXPECT_EQ(outcome.reached, c.reached) << c.name;
    if (c.reached) {
      EXPECT_EQ(gReplays, 1) << c.name;
      EXPECT_FALSE(outcome.undecided) << c.name;
      EXPECT_EQ(outcome.cost, c.traceKind == 2 ? 5 : 0) << c.name;
    } else {
      // Every goal was checked and dropped, and the search ran through the whole space twice:
      // over hulls, then once more storing exactly, since a dropped goal leaves "not found"
      // unsure after the hulls. There too every goal was dropped: the run cannot decide.
      EXPECT_GE(gReplays, 2) << c.name;
      EXPECT_EQ(outcome.explored, 16u) << c.name;
      EXPECT_TRUE(outcome.undecided) << c.name;
      if (c.traceKind == 2) {
        EXPECT_EQ(outcome.cost, MinCostSink::kNoCost) << c.name << ": the bound never fell";
      }
    }
    EXPECT_EQ(statesInUse(*model.system), 0) << c.name;
  }
}

/// A stage that records the keys it receives and the state of "verifier:REACHEDSTATE".
class KeyRecorder : public pipeline::Connectable {
public:
  void setProperty(const char *key, const void *value) override {
    keys.push_back(key);
    if (key == verifier::REACHEDSTATE) {
      reached = static_cast<const SymbolicState *>(value);
    } else if (key == verifier::MINCOST) {
      bound = static_cast<const std::int32_t *>(value);
    }
  }
  std::vector<const char *> keys;
  const SymbolicState *reached = nullptr;
  const std::int32_t *bound = nullptr;
};

TEST(StopSinks, StopSinkKeepsTheLastGoalAndANullDropsIt) {
  LoadedModel model = counter(7);
  System &system = *model.system;
  KeyRecorder target;
  {
    StopSink sink(&target, nCost);
    EXPECT_FALSE(sink.put(nullptr)) << "nothing kept, nothing to drop";
    EXPECT_EQ(sink.state(), nullptr);
    EXPECT_TRUE(target.keys.empty());
    for (const int v : {4, 2}) {
      Successor item;
      item.state = system.getInitialState(nullptr);
      system.findVariable("n")->setValue(item.state, v);
      EXPECT_TRUE(sink.put(&item));
      EXPECT_EQ(sink.state(), item.state);
      EXPECT_EQ(sink.cost(), v);
      EXPECT_EQ(target.reached, item.state);
    }
    EXPECT_EQ(target.keys, (std::vector<const char *>{verifier::STOP, verifier::REACHEDSTATE,
                                                      verifier::STOP, verifier::REACHEDSTATE}));
    EXPECT_EQ(statesInUse(system), 1) << "the goal replaced went back to the pool";
    EXPECT_FALSE(sink.put(nullptr));
    EXPECT_EQ(sink.state(), nullptr);
    EXPECT_EQ(statesInUse(system), 0);
    Successor last;
    last.state = system.getInitialState(nullptr);
    sink.put(&last);
  }
  EXPECT_EQ(statesInUse(system), 0) << "the sink gives its goal back when it goes";
}

TEST(StopSinks, MinCostSinkKeepsTheCheapestAndNeverStops) {
  LoadedModel model = counter(7);
  System &system = *model.system;
  KeyRecorder target;
  MinCostSink sink(&target, nCost);
  ASSERT_EQ(target.keys, (std::vector<const char *>{verifier::MINCOST}));
  EXPECT_EQ(*target.bound, 1073741823);
  for (const int v : {5, 3, 6, 3, 1}) {
    Successor item;
    item.state = system.getInitialState(nullptr);
    system.findVariable("n")->setValue(item.state, v);
    EXPECT_TRUE(sink.put(&item));
  }
  EXPECT_TRUE(sink.put(nullptr)) << "a null item changes nothing";
  EXPECT_EQ(sink.cost(), 1);
  EXPECT_EQ(*target.bound, 1) << "the stages read the bound through the pointer";
  EXPECT_EQ(nCost(sink.state()), 1);
  // One bound per better cost, and never a stop.
  EXPECT_EQ(target.keys, (std::vector<const char *>(4, verifier::MINCOST)));
  EXPECT_EQ(statesInUse(system), 1);
}

TEST(StopSinks, TraceStopSinkKeepsThePairAndStops) {
  KeyRecorder target;
  TraceStopSink sink(&target);
  EXPECT_FALSE(sink.found);
  std::pair<int, int> cycle{3, 9};
  std::pair<int, int> deadlock{9, 9};
  EXPECT_TRUE(sink.put(&cycle));
  EXPECT_TRUE(sink.put(&deadlock));
  EXPECT_TRUE(sink.found);
  EXPECT_EQ(sink.first, 9);
  EXPECT_EQ(sink.second, 9);
  EXPECT_EQ(target.keys, (std::vector<const char *>{verifier::STOP, verifier::STOP}));
}

/// Depth of a state: the meta variable "#depth" the search keeps.
std::int32_t depthCost(const SymbolicState *state) {
  return state->getSystem()->findVariable("#depth")->getValue(const_cast<SymbolicState *>(state));
}

// n = 4 is reached after two, three or four steps; depth-first search meets a deeper one first.
// As for a shortest trace, the depth is also the state measure, so that a deeper stored state
// does not cover a shallower one.
TEST(StopSinks, AMinCostSinkOverTheDepthRunsOnAndKeepsTheShallowestGoal) {
  LoadedModel model = counter(7);
  model.system->addDepthCounter();
  model.system->clearStatePool();
  SymbolicState::setMeasure(depthCost);
  std::uint64_t firstGoal = 0;
  for (const int traceKind : {1, 2}) {
    RunOptions options;
    options.order = 1;
    options.traceKind = traceKind;
    options.cost = depthCost;
    ReachabilityRun run(model, options);
    const Outcome outcome = run.check("E<> n == 4");
    ASSERT_TRUE(outcome.reached) << traceKind;
    if (traceKind == 1) {
      EXPECT_GT(outcome.cost, 2) << "the first goal depth-first search meets";
      firstGoal = outcome.explored;
    } else {
      EXPECT_EQ(outcome.cost, 2);
      EXPECT_GT(outcome.explored, firstGoal) << "the search went on past the first goal";
      EXPECT_EQ(run.store()->getTrace(outcome.traceIndex)->length(), 2);
    }
  }
  SymbolicState::setMeasure(nullptr);
  EXPECT_EQ(statesInUse(*model.system), 0);
}

TEST(ReachabilityFilter, DumpsTheReachedStateToStandardErrorOnly) {
  LoadedModel model = counter(7);
  ReachabilityRun run(model, RunOptions{});
  ::setenv("KARVEL_DUMP_STATE", "1", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const Outcome outcome = run.check("E<> n == 2");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  ::unsetenv("KARVEL_DUMP_STATE");
  ASSERT_TRUE(outcome.reached);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Reached:\n( P.A ) n=2 \n(0<=P.x)\n");
  // Without the switch, nothing.
  testing::internal::CaptureStderr();
  ReachabilityRun quiet(model, RunOptions{});
  quiet.check("E<> n == 2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

namespace {

// The convex hull of the two zones of B reaches Goal, which no exact zone does. Without a trace
// the over-approximation reports it; with one, the replay finds no exact path, the list is
// refined and the search ends without a goal, as the exact search does.
TEST(ReachabilityFilter, AGoalOnlyTheHullReachesIsRefinedAway) {
  struct Case {
    const char *name;
    int representation;
    int traceKind;
    bool reached;
  };
  const Case cases[] = {
      {"exact zones", 0, 1, false},
      {"convex hull, no trace: the spurious goal stands", 3, 0, true},
      {"convex hull, trace checked: refined away", 3, 1, false},
  };
  for (const Case &c : cases) {
    LoadedModel model = exploration_test::loadModel(std::string(KARVEL_TEST_DIR) +
                                                    "/fixtures/reachability_hull.xml");
    RunOptions options;
    options.representation = c.representation;
    options.traceKind = c.traceKind;
    ReachabilityRun run(model, options);
    EXPECT_EQ(run.check("E<> P.Goal").reached, c.reached) << c.name;
    EXPECT_EQ(statesInUse(*model.system), 0) << c.name;
  }
}

// The opposite fault: the goal is reachable, but the hull that first reaches it carries the
// trace of an order of resets that cannot. The trace check drops that goal and refines; the
// zones the hull covered for the other order are never stored again, so the search must be
// repeated with exact storage to find the goal with a trace that replays.
TEST(ReachabilityFilter, AReachableGoalBehindASpuriousTraceIsStillFound) {
  struct Case {
    const char *name;
    int representation;
    int traceKind;
  };
  const Case cases[] = {
      {"exact zones", 0, 1},
      {"convex hull, no trace", 3, 0},
      {"convex hull, trace checked", 3, 1},
  };
  for (const Case &c : cases) {
    LoadedModel model =
        exploration_test::loadModel(std::string(KARVEL_TEST_DIR) + "/fixtures/hull_refinement.xml");
    RunOptions options;
    options.representation = c.representation;
    options.traceKind = c.traceKind;
    ReachabilityRun run(model, options);
    const Outcome outcome = run.check("E<> P0.L2");
    EXPECT_TRUE(outcome.reached) << c.name;
    if (outcome.reached && c.traceKind != 0) {
      SymbolicState *initial = model.system->getInitialState(nullptr);
      const PathRef path =
          reconstructPath(run.registry(), *initial, run.store()->getTrace(outcome.traceIndex),
                          run.job().getExpression(0));
      initial->recycle();
      EXPECT_TRUE(path) << c.name << ": the trace does not replay to the goal";
    }
    EXPECT_EQ(statesInUse(*model.system), 0) << c.name;
  }
}

} // namespace

namespace {

TEST(ReachabilityFilter, RefusesAChainItCannotRun) {
  struct Case {
    const char *name;
    const char *erased; // null: nothing erased
    bool connected;
  };
  const Case cases[] = {
      {"output not connected", nullptr, false},
      {"no transition stage", stagenames::TRANSITION_FILTER, true},
      {"no passed/waiting list", stagenames::PASSED_WAITING_LIST, true},
      {"no expansion stage", stagenames::EXPANSION_FILTER, true},
  };
  installCheckerStages();
  for (const Case &c : cases) {
    // The model checker gives the list its factory; the default registry has none.
    FilterConfiguration registry;
    registry.replace(stagenames::PASSED_WAITING_LIST, createCSSPassedWaitingList);
    if (c.erased != nullptr) {
      registry.erase(c.erased);
    }
    KeepingSink sink;
    // Refused when it is built (a member that needs the missing stage) or prepared.
    EXPECT_ANY_THROW({
      ReachabilityFilter filter(registry);
      if (c.connected) {
        filter.connect(&sink);
      }
      filter.prepare();
    }) << c.name;
  }
  // The registry builds the stage under its name once the hook is installed.
  FilterConfiguration registry;
  registry.replace(stagenames::PASSED_WAITING_LIST, createCSSPassedWaitingList);
  std::unique_ptr<ReachabilityFilter> built =
      registry.getFilterAs<ReachabilityFilter>(stagenames::REACHABILITY_FILTER);
  EXPECT_NE(built, nullptr);
}

} // namespace
