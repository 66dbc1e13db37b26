#include "checker/path.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker/checker_stages.h"
#include "exploration/filter_configuration.h"
#include "exploration/priority_filter.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "replay_kit.h"

namespace {

using namespace checker_test;

constexpr std::uint32_t X = 1;
constexpr std::uint32_t Y = 2;

class PathReconstruction : public ::testing::Test {
protected:
  static void SetUpTestSuite() { installCheckerStages(); }
};

/// The elements of the path ending in `last`, first to last, through the forward links.
std::vector<Path *> forward(const PathRef &last) {
  std::vector<Path *> elements;
  for (Path *p = Path::linkForward(last.get()); p != nullptr; p = p->next) {
    elements.push_back(p);
  }
  return elements;
}

/// A copy of the state delayed as the start of a path is.
StatePtr delayed(const SymbolicState &start) {
  StatePtr s(start.clone());
  s->delay();
  start.getSystem()->checkInvariants(s.get(), nullptr);
  return s;
}

bool isEmptyTransition(Transition t) { return t.isNull() || t.edges()[0] == nullptr; }

struct ChainCase {
  const char *name;
  const char *fixture;
  /// Edges of the first process by source and target; the transition is the listed one taking
  /// that edge, looked up on the state the trace has reached.
  std::vector<std::pair<const char *, const char *>> steps;
};

const ChainCase kChains[] = {
    {"no transition", "path_steps.xml", {}},
    {"a loop taken twice",
     "path_steps.xml",
     {{"A", "B"}, {"B", "A"}, {"A", "B"}, {"B", "A"}, {"A", "B"}}},
    {"handshakes under channel priorities",
     "path_priority.xml",
     {{"A", "B"}, {"B", "A"}, {"A", "B"}}},
};

TEST_F(PathReconstruction, ATraceOfNValuesGivesNPlusOneExactElements) {
  for (const ChainCase &c : kChains) {
    SCOPED_TRACE(c.name);
    LoadedModel model = loadFixture(c.fixture);
    System &system = *model.system;
    FilterConfiguration registry;
    if (system.hasPriorities()) {
      registry.replace("copy-filter", createPriorityFilter);
    }
    StatePtr start(system.getInitialState(nullptr));
    // The trace's transitions as the transition stage lists them along the way.
    std::vector<Transition> values;
    {
      StatePtr at(delayed(*start).release());
      for (auto [source, target] : c.steps) {
        const std::string first = system.getProcesses()[0]->getName();
        values.push_back(transitionWith(enabledTransitions(registry, system, *at),
                                        edge(system, first, source, target)));
        const PathRef step = generatePath(registry, system, *at, traceOf({values.back()}), {});
        ASSERT_TRUE(step);
        at.reset(step->state->clone());
      }
    }
    const PathRef last = generatePath(registry, system, *start, traceOf(values), {});
    ASSERT_TRUE(last);
    const std::vector<Path *> elements = forward(last);
    ASSERT_EQ(elements.size(), values.size() + 1);
    EXPECT_EQ(elements.back(), last.get());
    EXPECT_FALSE(elements.front()->previous);
    EXPECT_TRUE(isEmptyTransition(elements.front()->transition));
    EXPECT_EQ(elements.front()->state->relation(*delayed(*start)), dbm::Equal);
    for (std::size_t k = 0; k < elements.size(); ++k) {
      EXPECT_EQ(elements[k]->state->getZone().size(), 1U) << "element " << k;
      if (k > 0) {
        EXPECT_EQ(elements[k]->transition, values[k - 1]) << "element " << k;
        EXPECT_EQ(elements[k]->previous.get(), elements[k - 1]);
      }
    }
  }
}

TEST_F(PathReconstruction, AStartWhoseInvariantsFail) {
  LoadedModel model = loadFixture("path_steps.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  StatePtr start(stateAt(system, {"A"}, zoneOf(n, {le(0, X, -5)})));
  EXPECT_FALSE(generatePath(registry, system, *start, traceOf({}), {}));

  const Transition a = single(edge(system, "p", "A", "B"));
  testing::internal::CaptureStdout();
  try {
    generatePath(registry, system, *start, traceOf({a}), {});
    ADD_FAILURE() << "a trace that cannot be followed was replayed";
  } catch (const Bug &e) {
    EXPECT_STREQ(e.what(), "Cannot generate the trace");
  }
  // Standard output carries the protocol: a failed replay writes nothing there.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(statesInUse(system), 1); // the start
}

/// A start in S holding two zones that delay into incomparable ones: x - y = 2 and y - x = 2.
struct TwoZones {
  explicit TwoZones(System &system, bool swapped) {
    const auto n = static_cast<std::uint32_t>(system.getClockCount());
    dbm::fed_t a = zoneOf(n, {le(X, 0, 2), le(0, X, -2), le(Y, 0, 0)});
    dbm::fed_t b = zoneOf(n, {le(Y, 0, 2), le(0, Y, -2), le(X, 0, 0)});
    dbm::fed_t zone = swapped ? b : a;
    zone.unionWith(swapped ? a : b);
    start.reset(stateAt(system, {"S"}, zone));
    StatePtr d = delayed(*start);
    members = d->getZone().members();
  }
  StatePtr start;
  /// The delayed start's zones, in the federation's order.
  std::vector<dbm::zone_t> members;
};

TEST_F(PathReconstruction, ChoosesAnEndByTheGoal) {
  LoadedModel model = loadFixture("path_steps.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  TwoZones two(system, false);
  ASSERT_EQ(two.members.size(), 2U);
  // x - y >= 1 holds in the delayed zone with x - y = 2 only, y - x >= 1 in the other one;
  // x - y >= 3 holds in neither.
  ExpressionRef ahead(new SimpleConstraintExpr(Y, X, dbm::makeRaw(-1, true)));
  ExpressionRef behind(new SimpleConstraintExpr(X, Y, dbm::makeRaw(-1, true)));
  ExpressionRef farAhead(new SimpleConstraintExpr(Y, X, dbm::makeRaw(-3, true)));
  struct Case {
    const char *name;
    ExpressionRef goal;
    int member; // -1: no path
  };
  const bool firstIsAhead =
      dbm::fed_t(two.members[0])
          .intersects(zoneOf(static_cast<std::uint32_t>(system.getClockCount()), {le(Y, X, -1)}));
  const Case cases[] = {
      {"without a goal the zone pushed first, the second one", ExpressionRef(), 1},
      {"the end that satisfies the goal, listed second", firstIsAhead ? ahead : behind, 0},
      {"no end satisfies the goal", farAhead, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const PathRef end = generatePath(registry, system, *two.start, traceOf({}), c.goal);
    if (c.member < 0) {
      EXPECT_FALSE(end);
      continue;
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state->getZone().exactRelationTo(dbm::fed_t(two.members[c.member])), dbm::Equal);
  }
  EXPECT_EQ(statesInUse(system), 1);
}

TEST_F(PathReconstruction, PrunesEqualAndIncludedEnds) {
  LoadedModel model = loadFixture("path_steps.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  const Transition resetY = single(edge(system, "p", "S", "S", 0));
  const Transition resetBoth = single(edge(system, "p", "S", "S", 1));
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  // After resetting y, the end from y - x = 2 (x - y >= 0) includes the end from x - y = 2
  // (x - y >= 2), whichever of the two comes first.
  const dbm::fed_t yAhead = zoneOf(n, {le(Y, X, 2), le(X, Y, -2)});
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "federation swapped" : "federation in order");
    TwoZones two(system, swapped);
    ASSERT_EQ(two.members.size(), 2U);
    // The level after the start lists the second zone first.
    const dbm::fed_t firstListed(two.members[1]);

    PathList ends;
    TraceRef equal = traceOf({resetBoth});
    replayTrace(registry, *two.start, *equal, ends);
    ASSERT_EQ(ends.size(), 1U) << "equal ends";
    EXPECT_EQ(ends.front()->previous->state->getZone().exactRelationTo(firstListed), dbm::Equal)
        << "of equal ends the first stays";

    TraceRef including = traceOf({resetY});
    replayTrace(registry, *two.start, *including, ends);
    ASSERT_EQ(ends.size(), 1U) << "included ends";
    EXPECT_TRUE(ends.front()->previous->state->getZone().isSubsetOf(yAhead))
        << "the including end stays";
  }
}

struct StuckCase {
  const char *name;
  std::vector<std::pair<const char *, const char *>> steps; // with the edge index 0 or 1
  std::vector<int> edgeIndex;
  bool found;
  const char *stuckAt;   // location of the stuck paths
  const char *relaxedAt; // location of the relaxed end, null: none
};

const StuckCase kStuck[] = {
    {"the clocks break the second step; the rest follows from the discrete part",
     {{"A", "B"}, {"B", "C"}, {"C", "D"}},
     {0, 0, 0},
     false,
     "B",
     "D"},
    {"the rest cannot be followed from the discrete part either",
     {{"A", "B"}, {"B", "C"}, {"C", "E"}},
     {0, 0, 0},
     false,
     "B",
     nullptr},
    {"a replay that succeeds keeps the paths of its last step",
     {{"A", "B"}, {"B", "A"}, {"A", "B"}},
     {0, 0, 0},
     true,
     "A",
     nullptr},
};

TEST_F(PathReconstruction, StuckPathsAndRelaxedEnds) {
  LoadedModel model = loadFixture("path_steps.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  StatePtr start(system.getInitialState(nullptr));
  for (const StuckCase &c : kStuck) {
    SCOPED_TRACE(c.name);
    std::vector<Transition> values;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      values.push_back(
          single(edge(system, "p", c.steps[k].first, c.steps[k].second, c.edgeIndex[k])));
    }
    PathList stuck;
    PathList relaxed{PathRef()}; // anything left over is cleared
    const PathRef end = reconstructPath(registry, *start, traceOf(values), {}, &stuck, &relaxed);
    EXPECT_EQ(static_cast<bool>(end), c.found);
    ASSERT_FALSE(stuck.empty());
    for (const PathRef &p : stuck) {
      EXPECT_EQ(p->state->getLocation(0)->getName(), c.stuckAt);
    }
    if (c.relaxedAt == nullptr) {
      EXPECT_TRUE(relaxed.empty());
      continue;
    }
    ASSERT_EQ(relaxed.size(), 1U);
    const PathRef &r = relaxed.front();
    EXPECT_EQ(r->state->getLocation(0)->getName(), c.relaxedAt);
    // The relaxed end continues a stuck path.
    ASSERT_TRUE(r->previous && r->previous->previous);
    EXPECT_EQ(r->previous->previous.get(), stuck.front().get());
  }
  EXPECT_EQ(statesInUse(system), 1);
}

// With channel priorities the replay lists every transition, so a step that priority blocks
// cannot be replayed, however the successor stage alone would take it.
TEST_F(PathReconstruction, PrioritiesBlockAStep) {
  LoadedModel model = loadFixture("path_priority.xml");
  System &system = *model.system;
  ASSERT_TRUE(system.hasPriorities());
  FilterConfiguration registry;
  registry.replace("copy-filter", createPriorityFilter);
  StatePtr start(system.getInitialState(nullptr));
  Edge *blocked = edge(system, "p", "A", "C");
  Edge *receive = edge(system, "q", "R", "R", 1);
  Edge *const pair[3] = {blocked, receive, nullptr};
  const Transition lo = Transition::intern(pair);
  // The transition itself is listed; only priority removes it.
  ASSERT_EQ(transitionWith(enabledTransitions(registry, system, *start), blocked), lo);
  EXPECT_THROW(generatePath(registry, system, *start, traceOf({lo}), {}), Bug);
}

TEST_F(PathReconstruction, ReplaysEveryStateASearchFinds) {
  for (const char *fixture : {"deadlock_pair.xml", "path_steps.xml", "path_priority.xml"}) {
    SCOPED_TRACE(fixture);
    LoadedModel model = loadFixture(fixture);
    System &system = *model.system;
    FilterConfiguration registry;
    if (system.hasPriorities()) {
      registry.replace("copy-filter", createPriorityFilter);
    }
    StatePtr start(system.getInitialState(nullptr));
    std::vector<Found> found = exactSearch(registry, system, *start, 7, 400);
    ASSERT_GT(found.size(), 5U);
    for (std::size_t i = 0; i < found.size(); ++i) {
      const Found &f = found[i];
      const PathRef last = generatePath(registry, system, *start, traceOf(f.trace), {});
      ASSERT_TRUE(last) << "state " << i;
      const std::vector<Path *> elements = forward(last);
      ASSERT_EQ(elements.size(), f.trace.size() + 1) << "state " << i;
      for (std::size_t k = 0; k < elements.size(); ++k) {
        EXPECT_EQ(elements[k]->state->getZone().size(), 1U) << "state " << i << " element " << k;
        if (k > 0) {
          EXPECT_EQ(elements[k]->transition, f.trace[k - 1]);
        }
      }
      EXPECT_TRUE(f.state->equalsDiscrete(*last->state)) << "state " << i;
      EXPECT_TRUE(f.state->getZone().isSubsetOf(last->state->getZone())) << "state " << i;
    }
  }
}

// Letting go of the last element releases the whole chain without one nested destructor call
// per element, which would overflow the stack on long traces.
TEST_F(PathReconstruction, ReleasesALongPathWithoutDeepRecursion) {
  LoadedModel model = loadFixture("path_steps.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  const Transition a = single(edge(system, "p", "A", "B"));
  const Transition back = single(edge(system, "p", "B", "A"));
  std::vector<Transition> values;
  for (int i = 0; i < 100000; ++i) {
    values.push_back(i % 2 == 0 ? a : back);
  }
  StatePtr start(system.getInitialState(nullptr));
  PathRef last = generatePath(registry, system, *start, traceOf(values), {});
  ASSERT_TRUE(last);
  EXPECT_EQ(statesInUse(system), 100002);
  last = PathRef();
  EXPECT_EQ(statesInUse(system), 1);
}

} // namespace
