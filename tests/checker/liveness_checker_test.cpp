// The depth-first liveness search on small models whose witnesses are derived by hand: cycles
// (also without time progress), deadlocked and time-divergent states, and the runs that are no
// witness because zones shrink to nothing, time is stopped with an exit, or p cuts time short.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "checker/deadlock_detector.h"
#include "checker/liveness_checker.h"
#include "model/exceptions.h"

#include "../exploration/generated_models.h"
#include "../exploration/liveness_explorer.h"
#include "liveness_kit.h"

namespace {

using liveness_test::checkerFixture;
using liveness_test::Extrapolation;
using liveness_test::LivenessRun;
using liveness_test::RunOptions;
using Pairs = std::vector<std::pair<int, int>>;

std::int64_t statesInUse(const System &system) {
  return static_cast<std::int64_t>(system.statesHandedOut()) -
         static_cast<std::int64_t>(system.statesReturned());
}

exploration_test::LoadedModel load(const std::string &fixture) {
  return exploration_test::loadModel(checkerFixture(fixture));
}

/// Replaces the one occurrence of `from` in `text`; fails the test when there is none.
void replaceOnce(std::string &text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

/// Fischer's protocol of `n` processes with P(1)'s clock held at 5 or less by an invariant in
/// every location: the states along which "P(1).x <= 5" holds at every moment, as a model.
std::string fischerWithBoundedFirstClock(std::int32_t n) {
  const std::string text = exploration_test::generatedModel("fischer " + std::to_string(n));
  const std::size_t begin = text.find("<template>");
  const std::size_t end = text.find("</template>");
  if (begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "the generated model has no template";
    return text;
  }
  std::string bounded = text.substr(begin, end + 11 - begin);
  replaceOnce(bounded, "<name>P</name>", "<name>Q</name>");
  const std::string five = "<label kind=\"invariant\">x &lt;= 5</label>";
  replaceOnce(bounded, "<name>A</name>", "<name>A</name>" + five);
  replaceOnce(bounded, "<label kind=\"invariant\">x &lt;= K</label>", five);
  replaceOnce(bounded, "<name>wait</name>", "<name>wait</name>" + five);
  replaceOnce(bounded, "<name>cs</name>", "<name>cs</name>" + five);
  std::string out = text;
  out.insert(end + 11, "\n  " + bounded);
  replaceOnce(out, "<system>system P;</system>",
              "<system>P1 = Q(1);\nPo(const int[2,N] p) = P(p);\nsystem P1, Po;</system>");
  return out;
}

struct WitnessCase {
  const char *fixture;
  const char *predicate;
  Extrapolation extrapolation;
  Pairs expected; ///< every pair the stopping sink received, in order
};

// State 0 is the initial state; the others are numbered as the search records them.
const WitnessCase kWitnessCases[] = {
    // The initial state violates p: refused before anything is stacked.
    {"liveness_self_loop.xml", "x > 5", Extrapolation::Automatic, {}},
    // The loop's target zone [0, 2] includes the source's: a cycle at once.
    {"liveness_self_loop.xml", "P.A", Extrapolation::Automatic, {{0, 1}}},
    // Same location, zones y - x = 0, 1, 2, 3 that never meet: pushed, never a cycle.
    {"liveness_disjoint_zone.xml", "P.A", Extrapolation::Automatic, {}},
    // Zones meet, but each turn costs a time unit under y <= 3: refined to nothing.
    {"liveness_shrinking_cycle.xml", "P.A", Extrapolation::Automatic, {}},
    // A cycle without time progress is a witness of its own.
    {"liveness_zeno_cycle.xml", "!P.C", Extrapolation::Automatic, {{0, 3}}},
    // Time stops and nothing leaves: deadlocked at once.
    {"liveness_timelock.xml", "true", Extrapolation::Automatic, {{0, 0}}},
    // Time stops but an edge leaves, into a state that violates p: no witness.
    {"liveness_timelock_exit.xml", "P.A", Extrapolation::Automatic, {}},
    // Time may pass for ever in A.
    {"liveness_unbounded.xml", "P.A", Extrapolation::Automatic, {{0, 0}}},
    // ... unless p cuts the delay short.
    {"liveness_unbounded.xml", "P.A && x <= 3", Extrapolation::Automatic, {}},
    // Urgent and committed states are not delayed, so x stays 0: a cycle, never unbounded.
    {"liveness_urgent.xml", "true", Extrapolation::Automatic, {{0, 1}}},
    {"liveness_committed.xml", "true", Extrapolation::Automatic, {{0, 1}}},
    // The successor that closes the cycle is deadlocked and time-divergent too: the cycle pair,
    // then the detectors' pairs, all from the one successor before the stop is seen.
    {"liveness_closing_stuck.xml",
     "x <= 3 || x > y",
     Extrapolation::None,
     {{0, 1}, {1, 1}, {1, 1}}},
};

TEST(LivenessChecker, WitnessesOfHandDerivedModels) {
  for (const WitnessCase &c : kWitnessCases) {
    SCOPED_TRACE(std::string(c.fixture) + " / " + c.predicate);
    auto model = load(c.fixture);
    RunOptions options;
    options.extrapolation = c.extrapolation;
    const std::int64_t before = statesInUse(*model.system);
    {
      LivenessRun run(model, c.predicate, options);
      EXPECT_EQ(run.run(), c.expected);
      EXPECT_TRUE(run.checker().searchStack().empty());
    }
    // Every state of the search, the one that closed a cycle included, is back in the pool.
    EXPECT_EQ(statesInUse(*model.system), before);
  }
}

TEST(LivenessChecker, RefusedInitialStateStacksNothing) {
  auto model = load("liveness_self_loop.xml");
  LivenessRun run(model, "x > 5");
  EXPECT_TRUE(run.run().empty());
  EXPECT_EQ(run.figures().pushes, 0u);
}

TEST(LivenessChecker, ZonesOfOneDiscretePartThatDoNotMeetArePushed) {
  auto model = load("liveness_disjoint_zone.xml");
  LivenessRun run(model, "P.A");
  EXPECT_TRUE(run.run().empty());
  EXPECT_EQ(run.figures().pushes, 4u);
  // Each new zone met every stacked one of its location (1 + 2 + 3), and never got as far as
  // the cycle check.
  EXPECT_EQ(run.figures().discreteMatches, 6u);
  EXPECT_EQ(run.figures().cycleChecks, 0u);
}

TEST(LivenessChecker, ShrinkingCycleIsRefinedAwayAndStableOneIsKept) {
  {
    auto model = load("liveness_shrinking_cycle.xml");
    LivenessRun run(model, "P.A");
    EXPECT_TRUE(run.run().empty());
    EXPECT_GT(run.figures().cycleChecks, 0u);
    EXPECT_EQ(run.figures().cycles, 0u);
  }
  {
    // A comes back with x in [3, 5]; only [3, 4] goes round again, and stays.
    auto model = load("liveness_zeno_cycle.xml");
    LivenessRun run(model, "!P.C");
    ASSERT_EQ(run.run().size(), 1u);
    EXPECT_EQ(run.figures().cycles, 1u);
    EXPECT_GE(run.figures().passes, 2u);
  }
}

// D is reached twice; the second time a passed state covers it, so it is neither tested for
// deadlock again nor expanded, and D's pair comes once.
TEST(LivenessChecker, CoveredSuccessorIsNeitherTestedNorExpanded) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "ticking");
    auto model = load("liveness_diamond.xml");
    RunOptions options;
    options.stopping = false;
    options.silent = silent;
    LivenessRun run(model, "true", options);
    const Pairs &pairs = run.run();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, pairs[0].second);
    EXPECT_EQ(run.figures().pushes, 4u);
    EXPECT_EQ(run.checker().deadlockDetector().tested(), 4u);
    // One tick per transition taken (A-B, A-C, B-D, C-D), none when silent.
    EXPECT_EQ(run.ticks(), silent ? 0 : 4);
  }
}

TEST(LivenessChecker, PassedStatesStayUntilFinish) {
  auto model = load("liveness_diamond.xml");
  RunOptions options;
  options.stopping = false;
  LivenessRun run(model, "true", options);
  ASSERT_EQ(run.run().size(), 1u);
  // The second search from the initial state finds it passed.
  ASSERT_EQ(run.run().size(), 1u);
  EXPECT_EQ(run.figures().pushes, 4u);
  run.checker().finish();
  ASSERT_EQ(run.run().size(), 2u);
  EXPECT_EQ(run.figures().pushes, 8u);
}

// The search behind "A<> P(1).x > 5" on Fischer's protocol holds, so it covers every state in
// which P(1)'s clock stays at 5 or less. With local extrapolation those are many zones per
// discrete part (one per order of the waiting clocks), and none closes back onto the path. The
// search must stack each of them once: exactly the states that the plain depth-first
// exploration of the same space adds to its passed list, with p written as an invariant. A
// search that expanded a state twice (a lost passed entry, a popped state not recorded) would
// stack more.
TEST(LivenessChecker, SearchesEveryStateOfTheRestrictedSpaceOnce) {
  struct Case {
    std::int32_t n;
    std::uint64_t states;
  };
  for (const Case c : {Case{3, 51}, Case{4, 291}, Case{5, 1979}}) {
    SCOPED_TRACE("fischer " + std::to_string(c.n));
    auto plain = exploration_test::loadNamedModel("fischer " + std::to_string(c.n));
    LivenessRun run(plain, "P(1).x <= 5");
    EXPECT_TRUE(run.run().empty());
    EXPECT_EQ(run.figures().discreteMatches, 0u);

    auto bounded =
        exploration_test::compileModelText(fischerWithBoundedFirstClock(c.n), "bounded fischer");
    exploration_test::LivenessOptions options;
    options.extrapolation = Extrapolation::Local;
    exploration_test::LivenessExplorer explorer(bounded, options);
    const exploration_test::LivenessResult reference = explorer.run();
    EXPECT_EQ(reference.onStack, 0u);
    EXPECT_EQ(reference.added, c.states);
    EXPECT_EQ(run.figures().pushes, c.states);
  }
}

TEST(DFSStack, HashIsOfLocationNumbersNotAddresses) {
  auto first = load("liveness_diamond.xml");
  auto second = load("liveness_diamond.xml");
  DFSStack stack(nullptr);
  SymbolicState *a = first.system->getInitialState(nullptr);
  SymbolicState *b = second.system->getInitialState(nullptr);
  EXPECT_EQ(stack.hashOf(*a), stack.hashOf(*b));
  // Another location of the same model hashes elsewhere.
  a->setLocation(0, first.system->getProcesses()[0]->getLocation(3));
  EXPECT_NE(stack.hashOf(*a), stack.hashOf(*b));
  a->recycle();
  b->recycle();
}

TEST(DFSStack, PoppingToAnAbsentStateIsABug) {
  auto model = load("liveness_self_loop.xml");
  DFSStack stack(nullptr);
  liveness_test::WitnessSink sink;
  stack.connect(&sink);
  Successor item;
  item.state = model.system->getInitialState(nullptr);
  stack.put(&item);
  SymbolicState *absent = item.state->clone();
  EXPECT_THROW(stack.popUntil(absent), Bug);
  EXPECT_EQ(stack.depth(), 1u);
  EXPECT_NO_THROW(stack.popUntil(item.state));
  absent->recycle();
  stack.clear();
  EXPECT_TRUE(stack.empty());
}

} // namespace
