// The polyhedra stage: goals replayed along their traces, which a test trace store hands out,
// on hand-built networks and on a compiled stop-watch model whose zones reach a goal that no
// run reaches.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exploration/polyhedra_filter.h"
#include "exploration/property_keys.h"
#include "exploration/trace_source.h"
#include "model/exceptions.h"
#include "stage_kit.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "exploration/delay_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/query_filter.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "query_kit.h"
#endif

namespace {

using namespace exploration_test;

/// A trace over a list of transitions.
class ListTrace : public Trace {
public:
  explicit ListTrace(std::vector<Transition> steps) : steps_(std::move(steps)) {}
  void rewind() override { at_ = 0; }
  bool atEnd() const override { return at_ >= steps_.size(); }
  Transition current() const override { return steps_.at(at_); }
  void next() override { ++at_; }
  std::int32_t length() const override { return static_cast<std::int32_t>(steps_.size()); }

private:
  std::vector<Transition> steps_;
  std::size_t at_ = 0;
};

/// Traces filed by hand under indices of their own; -1 is the empty trace.
class TestTraces : public TraceSource {
public:
  std::int32_t add(const std::vector<std::vector<Edge *>> &steps) {
    std::vector<Transition> trace;
    for (std::vector<Edge *> edges : steps) {
      edges.push_back(nullptr);
      trace.push_back(Transition::intern(edges.data()));
    }
    traces_.push_back(std::move(trace));
    return static_cast<std::int32_t>(traces_.size()) - 1;
  }
  TraceRef getTrace(std::int32_t index) override {
    ++requests;
    return TraceRef(new ListTrace(index < 0 ? std::vector<Transition>{}
                                            : traces_.at(static_cast<std::size_t>(index))));
  }
  /// Traces filed by hand have no entries between them.
  std::int32_t ancestor(std::int32_t, std::int32_t) override { return -1; }
  int requests = 0;

private:
  std::vector<std::vector<Transition>> traces_;
};

/// A polyhedra stage with all four settings, in front of a recording sink.
struct Replay {
  base::ObjectRef<TestTraces> traces{new TestTraces()};
  PolyhedraFilter stage;
  RecordingSink sink{true};
  bool flag = false;

  Replay(System &system, Expression *query) {
    stage.connect(&sink);
    stage.setProperty(verifier::SYSTEM, &system);
    stage.setProperty(verifier::TRACESTORE, static_cast<TraceSource *>(traces.get()));
    stage.setProperty(verifier::EXPRESSION, query);
    stage.setProperty(verifier::DBM_OK_POL_NOK, &flag);
  }

  /// Puts `goal` with the given trace index; the answer of the stage.
  bool put(SymbolicState *goal, std::int32_t trace) {
    goal->setTraceIndex(trace);
    Successor item{goal, Transition(), {}};
    return stage.put(&item);
  }
};

/// Process P of a network with one clock x: its locations by name and kind, and the query
/// "P is in `at` and the clock constraint holds".
struct ClockNet {
  NetKit kit;
  std::uint32_t x = kit.clock("x");
  Process *p = nullptr;

  explicit ClockNet(const std::vector<std::pair<std::string, Kind>> &locations) {
    p = kit.process("P", locations);
  }
  void invariant(std::int32_t location, ExpressionRef constraint) {
    p->getLocation(location)->setInvariant(std::move(constraint), "invariant");
  }
  /// x >= c, x <= c and x > c as clock constraints.
  ExpressionRef atLeast(std::int32_t c) { return clockBound(0, x, -c); }
  ExpressionRef atMost(std::int32_t c) { return clockBound(x, 0, c); }
  ExpressionRef above(std::int32_t c) { return clockBound(0, x, -c, true); }
  ExpressionRef query(std::int32_t at, ExpressionRef constraint) {
    const Location *target = p->getLocation(at);
    return fn([target, constraint](PublicState *s) {
      return s->getLocation(0) == target && constraint->evaluate(s) != 0 ? 1 : 0;
    });
  }
};

TEST(PolyhedraFilter, AGoalWithoutStepsHoldsOrNotAfterTheFirstTimeStep) {
  struct Case {
    const char *name;
    Kind kind;
    std::int32_t invariantBound; // -1: none
    bool wantAtLeastFive;        // else: the query is x <= 0
    bool confirmed;
  };
  const Case cases[] = {
      {"time passes without bound", Plain, -1, true, true},
      {"the invariant stops time short of the query", Plain, 3, true, false},
      {"an urgent location lets no time pass", Urgent, -1, true, false},
      {"a committed one neither", Committed, -1, true, false},
      {"the origin holds in an urgent location", Urgent, -1, false, true},
      {"and in a plain one, after time passed", Plain, -1, false, true},
  };
  for (const Case &c : cases) {
    ClockNet net({{"A", c.kind}});
    if (c.invariantBound >= 0) {
      net.invariant(0, net.atMost(c.invariantBound));
    }
    const ExpressionRef query = net.query(0, c.wantAtLeastFive ? net.atLeast(5) : net.atMost(0));
    Replay replay(*net.kit.system, query.get());
    SymbolicState *goal = net.kit.initial();
    EXPECT_EQ(replay.put(goal, -1), c.confirmed) << c.name;
    EXPECT_EQ(replay.sink.items.size(), c.confirmed ? 1u : 0u) << c.name;
    EXPECT_TRUE(replay.flag) << c.name;
    EXPECT_EQ(net.kit.statesInUse(), 0) << c.name;
  }
}

TEST(PolyhedraFilter, AGuardThePolyhedronCannotMeetRefutesTheGoal) {
  // A: x <= 3, then A -> B needs x > 5.
  ClockNet net({{"A", Plain}, {"B", Plain}});
  net.invariant(0, net.atMost(3));
  Edge *step = net.kit.edge(*net.p, 0, 1, EdgeSpec().constraint(net.above(5)));
  const ExpressionRef query = net.query(1, constant(1));
  Replay replay(*net.kit.system, query.get());
  EXPECT_FALSE(replay.put(net.kit.at({1}), replay.traces->add({{step}})));
  EXPECT_TRUE(replay.sink.items.empty());
  EXPECT_TRUE(replay.flag); // a goal arrived, refuted or not
  EXPECT_EQ(net.kit.statesInUse(), 0);
}

TEST(PolyhedraFilter, TheFirstStateThatHoldsConfirmsWithoutReplayingTheRest) {
  ClockNet net({{"A", Plain}, {"B", Plain}, {"C", Plain}});
  int laterGuards = 0;
  Edge *first = net.kit.edge(*net.p, 0, 1);
  Edge *second = net.kit.edge(*net.p, 1, 2, EdgeSpec().constraint(counting(laterGuards, 0)));
  const ExpressionRef query = net.query(1, constant(1));
  Replay replay(*net.kit.system, query.get());
  SymbolicState *goal = net.kit.at({2});
  const dbm::fed_t zone = goal->getZone();
  EXPECT_TRUE(replay.put(goal, replay.traces->add({{first}, {second}})));
  EXPECT_EQ(laterGuards, 0); // the failing guard of the second step was never tried
  // The goal itself goes on: the zone-based state, not the polyhedral one.
  ASSERT_EQ(replay.sink.items.size(), 1u);
  EXPECT_EQ(replay.sink.items[0].state, goal);
  EXPECT_EQ(replay.sink.items[0].locations, "C");
  EXPECT_EQ(replay.sink.items[0].zone.exactRelationTo(zone), dbm::Equal);
  EXPECT_EQ(net.kit.statesInUse(), 0);
}

TEST(PolyhedraFilter, TestingTheQueryDoesNotNarrowTheReplayedState) {
  // A (x <= 3) -> B with x unbounded; the query x >= 5 fails in A and holds in B. Were the
  // failed test in A to narrow the replayed polyhedron to x >= 5, it would be empty, and B
  // could never be reached.
  ClockNet net({{"A", Plain}, {"B", Plain}});
  net.invariant(0, net.atMost(3));
  Edge *step = net.kit.edge(*net.p, 0, 1);
  const ExpressionRef query = fn([&net](PublicState *s) { return net.atLeast(5)->evaluate(s); });
  Replay replay(*net.kit.system, query.get());
  EXPECT_TRUE(replay.put(net.kit.at({1}), replay.traces->add({{step}})));
  EXPECT_EQ(net.kit.statesInUse(), 0);
}

TEST(PolyhedraFilter, UpdatesAndResetsFollowTheTrace) {
  // A -> B resets x and sets i; B -> C needs i == 1 and x <= 2 at once, C has x <= 2 too. The
  // query wants C with x <= 2: only a replay that resets x gets there.
  ClockNet net({{"A", Plain}, {"B", Plain}, {"C", Plain}});
  Variable *i = net.kit.integer("i", 0, 1, 0);
  net.invariant(0, net.atMost(10));
  const std::uint32_t x = net.x;
  Edge *reset = net.kit.edge(
      *net.p, 0, 1, EdgeSpec().constraint(net.atLeast(7)).update(fn([x, i](PublicState *s) {
        s->resetClock(x, 0);
        return i->setValue(s, 1) ? 1 : 0;
      })));
  ExpressionRef iIsOne = fn([i](PublicState *s) { return i->getValue(s) == 1 ? 1 : 0; });
  Edge *use =
      net.kit.edge(*net.p, 1, 2, EdgeSpec().constraint(makeConjunction(iIsOne, net.atMost(2))));
  net.invariant(2, net.atMost(2));
  const ExpressionRef query = net.query(2, net.atMost(2));
  Replay replay(*net.kit.system, query.get());
  EXPECT_TRUE(replay.put(net.kit.at({2}), replay.traces->add({{reset}, {use}})));
  // Without the reset, the guard x >= 7 and then x <= 2 cannot both hold.
  Edge *noReset = net.kit.edge(*net.p, 0, 1, EdgeSpec().constraint(net.atLeast(7)));
  EXPECT_FALSE(replay.put(net.kit.at({2}), replay.traces->add({{noReset}, {use}})));
  EXPECT_EQ(net.kit.statesInUse(), 0);
}

TEST(PolyhedraFilter, AGoalWithoutTheSettingsOfARunIsABug) {
  struct Case {
    const char *missing;
    const char *key;
  };
  const Case cases[] = {{"trace store", verifier::TRACESTORE},
                        {"query", verifier::EXPRESSION},
                        {"system", verifier::SYSTEM},
                        {"result flag", verifier::DBM_OK_POL_NOK}};
  for (const Case &c : cases) {
    ClockNet net({{"A", Plain}});
    const ExpressionRef query = constant(1);
    Replay replay(*net.kit.system, query.get());
    replay.stage.setProperty(c.key, nullptr);
    EXPECT_THROW(replay.put(net.kit.initial(), -1), Bug) << c.missing;
    EXPECT_FALSE(replay.flag) << c.missing;
    EXPECT_EQ(replay.traces->requests, 0) << c.missing;
    EXPECT_EQ(net.kit.statesInUse(), 0) << c.missing;
  }
}

TEST(PolyhedraFilter, FailuresOfTheReplayPropagateAfterTheStateWentBack) {
  {
    // The initial state violates its invariant.
    ClockNet net({{"A", Plain}});
    net.invariant(0, net.above(1));
    const ExpressionRef query = constant(1);
    Replay replay(*net.kit.system, query.get());
    SymbolicState *goal = net.kit.system->newSymbolicState();
    goal->setLocation(0, net.p->getLocation(0));
    EXPECT_THROW(replay.put(goal, -1), InitialStateUndefinedException);
    EXPECT_EQ(net.kit.statesInUse(), 0);
  }
  {
    // An update cannot be evaluated.
    ClockNet net({{"A", Plain}, {"B", Plain}});
    Edge *broken =
        net.kit.edge(*net.p, 0, 1, EdgeSpec().update(fn([](PublicState *) -> std::int32_t {
          throw std::runtime_error("cannot evaluate");
        })));
    const ExpressionRef query = net.query(1, constant(1));
    Replay replay(*net.kit.system, query.get());
    EXPECT_THROW(replay.put(net.kit.at({1}), replay.traces->add({{broken}})), std::runtime_error);
    EXPECT_TRUE(replay.sink.items.empty());
    EXPECT_EQ(net.kit.statesInUse(), 0);
  }
}

TEST(PolyhedraFilter, ANullItemPassesAndSettingsAreReplaced) {
  ClockNet net({{"A", Plain}});
  const ExpressionRef never = constant(0);
  const ExpressionRef always = constant(1);
  Replay replay(*net.kit.system, never.get());
  EXPECT_TRUE(replay.stage.put(nullptr));
  EXPECT_FALSE(replay.flag);
  replay.stage.setProperty(verifier::EXPRESSION, always.get());
  base::ObjectRef<TestTraces> other(new TestTraces());
  replay.stage.setProperty(verifier::TRACESTORE, static_cast<TraceSource *>(other.get()));
  EXPECT_TRUE(replay.put(net.kit.initial(), -1));
  EXPECT_EQ(replay.traces->requests, 0);
  EXPECT_EQ(other->requests, 1);
  // The stage keeps its own reference: the store outlives the test's.
  EXPECT_EQ(other->referenceCount(), 2);
  EXPECT_EQ(net.kit.statesInUse(), 0);
}

#if KARVEL_HAVE_MODEL_LOADER

/// Gives each state the trace index of a trace store entry, as the trace-store stage would.
class TraceIndexStage : public pipeline::AbstractFilter<Successor, Successor> {
public:
  explicit TraceIndexStage(std::int32_t index) : index_(index) {}
  bool put(Successor *item) override {
    item->state->setTraceIndex(index_);
    return next->put(item);
  }

private:
  std::int32_t index_;
};

/// Takes the state of the one item it receives and keeps it for the test.
struct KeepingSink : pipeline::Sink<Successor> {
  bool put(Successor *item) override {
    state = item->state;
    return true;
  }
  SymbolicState *state = nullptr;
};

TEST(PolyhedraFilter, ZonesReachAStopWatchGoalThatPolyhedraRefute) {
  struct Case {
    const char *query;
    bool confirmed;
  };
  const Case cases[] = {
      // In Hold, x - y grows exactly as z does, so x - y >= 2 needs z >= 2.
      {"P.Hold && z <= 1 && x - y >= 2", false},
      {"P.Hold && z >= 2 && x - y >= 2", true},
  };
  for (const Case &c : cases) {
    LoadedModel model = loadModel(fixturePath("polyhedra_stopwatch.xml"));
    System &system = *model.system;
    ASSERT_TRUE(system.hasStopWatches());
    const ExpressionRef query = compileQuery(model, c.query);
    Edge *reset = system.getProcesses()[0]->getEdges()[0].get();

    // The zone search from the initial state, one step deep.
    DelayFilter initialDelay;
    KeepingSink initial;
    initialDelay.connect(&initial);
    Successor start{system.getInitialState(nullptr), Transition(), {}};
    ASSERT_TRUE(initialDelay.put(&start));
    ASSERT_NE(initial.state, nullptr);
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successors;
    DelayFilter delay;
    QueryFilter goals;
    TraceIndexStage traced(0);
    copy.connect(&successors);
    transitions.connect(&copy);
    successors.connect(&delay);
    delay.connect(&goals);
    goals.connect(&traced);
    Replay replay(system, query.get());
    ASSERT_EQ(replay.traces->add({{reset}}), 0);
    traced.connect(&replay.stage);
    for (pipeline::Connectable *stage : std::initializer_list<pipeline::Connectable *>{
             &transitions, &copy, &successors, &delay, &goals, &replay.stage}) {
      stage->setProperty(verifier::SYSTEM, &system);
      stage->setProperty(verifier::EXPRESSION, query.get());
      stage->prepare();
    }
    transitions.put(initial.state);

    // The zones found the goal in both cases: it reached the stage and raised the flag.
    EXPECT_TRUE(replay.flag) << c.query;
    EXPECT_EQ(replay.sink.items.size(), c.confirmed ? 1u : 0u) << c.query;
    EXPECT_EQ(system.statesHandedOut(), system.statesReturned()) << c.query;
  }
}

#endif

} // namespace
