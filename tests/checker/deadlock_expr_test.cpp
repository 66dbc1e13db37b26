#include "checker/deadlock_expr.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker/checker_stages.h"
#include "dbm/clock_accessor.h"
#include "exploration/broadcast_successor_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/function_to_sink_adapter.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/system_clock_accessor.h"
#include "replay_kit.h"
#include "test_seed.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/typechecker/type_checker.h"

namespace {

using namespace checker_test;

constexpr std::uint32_t X = 1;
constexpr std::uint32_t Y = 2;

/// The part of clock x between lo and hi (hi < 0: unbounded), with strict ends when asked.
struct Band {
  std::int32_t lo;
  std::int32_t hi;
  bool loStrict = false;
  bool hiStrict = false;
};

dbm::fed_t bands(std::uint32_t n, const std::vector<Band> &parts) {
  dbm::fed_t fed(n);
  for (const Band &b : parts) {
    std::vector<dbm::diffconstraint_t> c{le(0, X, -b.lo, b.loStrict)};
    if (b.hi >= 0) {
      c.push_back(le(X, 0, b.hi, b.hiStrict));
    }
    fed.unionWith(zoneOf(n, c));
  }
  return fed;
}

std::string text(System &system, const dbm::fed_t &fed) {
  if (fed.isEmpty()) {
    return "false";
  }
  SymbolicState *probe = system.newSymbolicState();
  const std::string s = fed.toConstraintString(SystemClockAccessor(system, probe));
  probe->recycle();
  return s;
}

struct DeadlockCase {
  const char *name;
  const char *location;
  Band zone;
  /// The deadlocked part; its complement in the zone is the part `NotDeadlockExpr` keeps.
  std::vector<Band> deadlocked;
  std::uint32_t members; // zones in the deadlocked part
};

const DeadlockCase kCases[] = {
    {"no enabled transition keeps the whole zone", "Stuck", {0, 10}, {{0, 10}}, 1},
    {"a clock-free transition into a holding invariant", "Free", {0, 10}, {}, 0},
    {"a committed location may not wait for x >= 5", "K", {0, 10}, {{0, 5, false, true}}, 1},
    {"a normal location waits for x >= 5", "N", {0, 10}, {}, 0},
    {"a window in a committed location leaves two zones",
     "W",
     {0, 10},
     {{0, 3, false, true}, {5, 10, true, false}},
     2},
    {"the target invariant bounds the enabled part", "T", {0, 10}, {{2, 10, true, false}}, 1},
    {"a reset leaves the enabled part inside the zone", "R", {7, 7}, {}, 0},
    {"past the last guard", "R", {6, 12}, {{8, 12, true, false}}, 1},
};

class DeadlockPredicate : public ::testing::Test {
protected:
  static void SetUpTestSuite() { installCheckerStages(); }
};

TEST_F(DeadlockPredicate, CasesOfOneProcess) {
  LoadedModel model = loadFixture("deadlock_single.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
  ExpressionRef alive = deadlock->negate();
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  for (const DeadlockCase &c : kCases) {
    SCOPED_TRACE(c.name);
    const dbm::fed_t zone = bands(n, {c.zone});
    const dbm::fed_t expected = bands(n, c.deadlocked);
    StatePtr s(stateAt(system, {c.location}, zone));
    EXPECT_EQ(deadlock->evaluate(s.get()), expected.isEmpty() ? 0 : 1);
    EXPECT_EQ(s->getZone().exactRelationTo(expected), dbm::Equal)
        << text(system, s->getZone()) << " expected " << text(system, expected);
    if (c.members > 0) {
      EXPECT_EQ(s->getZone().size(), c.members) << text(system, s->getZone());
    }

    dbm::fed_t rest = zone;
    rest.subtract(expected);
    StatePtr t(stateAt(system, {c.location}, zone));
    EXPECT_EQ(alive->evaluate(t.get()), rest.isEmpty() ? 0 : 1);
    EXPECT_EQ(t->getZone().exactRelationTo(rest), dbm::Equal)
        << text(system, t->getZone()) << " expected " << text(system, rest);
  }
  EXPECT_EQ(statesInUse(system), 0);
}

// Where priorities or the receivers of a broadcast let a transition fire on part of its guards'
// zone only, that part may be a union of zones (before and after a window): the deadlocked part
// must leave out all of it, and must keep where the only transition leads into a failing
// invariant. The registry is set up as the model checker sets it up for such a model.
TEST_F(DeadlockPredicate, TransitionsTakenFromPartOfTheirGuards) {
  LoadedModel model = loadFixture("deadlock_narrowed.xml");
  System &system = *model.system;
  ASSERT_TRUE(system.hasPriorities());
  ASSERT_TRUE(system.hasGuardedBroadcastReceivers());
  FilterConfiguration registry;
  registry.alias(stagenames::COPY_FILTER, stagenames::PRIORITY_FILTER);
  registry.replace(stagenames::SUCCESSOR_FILTER, &createSuccessorFilterBroadcast);
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  struct Case {
    const char *name;
    std::vector<std::string> locations; // P, Q, S, R
    Band zone;
    std::vector<Band> deadlocked;
  };
  const Case cases[] = {
      {"lo fires before and after the window of hi", {"A", "A", "Off", "Off"}, {0, 10}, {}},
      {"S sends alone before and after R's window", {"Off", "Off", "A", "A"}, {0, 6}, {}},
      {"from x >= 3 on R must take part, into a failing invariant",
       {"Off", "Off", "A", "Trap"},
       {0, 6},
       {{3, 6}}},
  };
  {
    ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
    ExpressionRef alive = deadlock->negate();
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      const dbm::fed_t zone = bands(n, {c.zone});
      const dbm::fed_t expected = bands(n, c.deadlocked);
      StatePtr s(stateAt(system, c.locations, zone));
      EXPECT_EQ(deadlock->evaluate(s.get()), expected.isEmpty() ? 0 : 1);
      EXPECT_EQ(s->getZone().exactRelationTo(expected), dbm::Equal)
          << text(system, s->getZone()) << " expected " << text(system, expected);
      dbm::fed_t rest = zone;
      rest.subtract(expected);
      StatePtr t(stateAt(system, c.locations, zone));
      EXPECT_EQ(alive->evaluate(t.get()), rest.isEmpty() ? 0 : 1);
      EXPECT_EQ(t->getZone().exactRelationTo(rest), dbm::Equal)
          << text(system, t->getZone()) << " expected " << text(system, rest);
    }
  }
  EXPECT_EQ(statesInUse(system), 0);
}

// Transitions without clock guards are tried first, and a refusal of the output stops the
// helper: only the transition the copy stage already holds follows.
TEST_F(DeadlockPredicate, HelperTriesClockFreeTransitionsFirstAndStops) {
  LoadedModel model = loadFixture("deadlock_single.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the output refuses" : "the output accepts");
    std::vector<dbm::fed_t> received;
    auto record = [&received, refuse](dbm::fed_t *enabled) {
      received.push_back(*enabled);
      return !refuse;
    };
    pipeline::FunctionToSinkAdapter<decltype(record), dbm::fed_t> sink(record);
    DeadlockHelper helper(registry);
    helper.connect(&sink);
    helper.setProperty(verifier::SYSTEM, &system);
    helper.prepare();
    StatePtr s(stateAt(system, {"Three"}, bands(n, {{0, 10}})));
    EXPECT_EQ(helper.put(s.get()), !refuse);
    ASSERT_EQ(received.size(), refuse ? 2U : 3U);
    // The unguarded transition first (the whole zone, waiting to its bound), then x <= 3 and
    // x <= 6 in the order found.
    const std::vector<Band> expected = {{0, 10}, {0, 3}, {0, 6}};
    for (std::size_t k = 0; k < received.size(); ++k) {
      EXPECT_EQ(received[k].exactRelationTo(bands(n, {expected[k]})), dbm::Equal)
          << k << ": " << text(system, received[k]);
    }
    EXPECT_EQ(s->getZone().exactRelationTo(bands(n, {{0, 10}})), dbm::Equal);
    helper.finish();
  }
  EXPECT_EQ(statesInUse(system), 0);
}

TEST_F(DeadlockPredicate, VisitsAndNegatesIntoTheOtherPredicate) {
  LoadedModel model = loadFixture("deadlock_single.xml");
  FilterConfiguration registry;
  struct Seen : ExpressionVisitor {
    int deadlock = 0;
    int alive = 0;
    void visitDeadlockExpr(DeadlockExpr &) override { ++deadlock; }
    void visitNotDeadlockExpr(NotDeadlockExpr &) override { ++alive; }
  } seen;
  ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
  ExpressionRef alive = deadlock->negate();
  ExpressionRef again = alive->negate();
  deadlock->accept(seen);
  alive->accept(seen);
  again->accept(seen);
  EXPECT_EQ(seen.deadlock, 2);
  EXPECT_EQ(seen.alive, 1);
  EXPECT_FALSE(deadlock->trivial);
  EXPECT_FALSE(deadlock->convex);
  EXPECT_FALSE(alive->trivial);
}

TEST_F(DeadlockPredicate, ANonSymbolicStateIsABug) {
  LoadedModel model = loadFixture("deadlock_single.xml");
  FilterConfiguration registry;
  ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
  ExpressionRef alive = deadlock->negate();
  std::unique_ptr<ConcreteState> concrete = model.system->getInitialConcreteState();
  for (Expression *e : {deadlock.get(), alive.get()}) {
    EXPECT_THROW(e->evaluate(concrete.get()), Bug);
    EXPECT_THROW(e->evaluate(nullptr), Bug);
  }
}

TEST_F(DeadlockPredicate, NormaliseIsAnInternalFault) {
  LoadedModel model = loadFixture("deadlock_single.xml");
  FilterConfiguration registry;
  DeadlockExpr deadlock(registry, model.system);
  NotDeadlockExpr alive(registry, model.system);
  const auto message = [](const auto &predicate) {
    try {
      predicate.normalise();
    } catch (const Bug &fault) {
      return std::string(fault.what());
    }
    return std::string("no fault");
  };
  EXPECT_EQ(message(deadlock), "DeadlockExpr::normalise() is not implemented");
  EXPECT_EQ(message(alive), "NotDeadlockExpr::normalise() is not implemented");
}

/// Keeps each query the parser finishes instead of filing it with the model.
class QueryReader : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

// A guard that cannot be evaluated fails the evaluation; the state stays the caller's and the
// pool loses and gains nothing.
TEST_F(DeadlockPredicate, AFailingGuardLeavesTheStateToTheCaller) {
  LoadedModel model = loadFixture("deadlock_fault.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
  ExpressionRef alive = deadlock->negate();
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  for (Expression *e : {deadlock.get(), alive.get()}) {
    StatePtr s(stateAt(system, {"L"}, bands(n, {{0, 10}})));
    EXPECT_ANY_THROW(e->evaluate(s.get()));
    EXPECT_EQ(s->getZone().exactRelationTo(bands(n, {{0, 10}})), dbm::Equal);
    EXPECT_EQ(statesInUse(system), 1);
  }
  EXPECT_EQ(statesInUse(system), 0);
}

// The compiler puts the predicate it is given wherever a query says "deadlock".
TEST_F(DeadlockPredicate, CompiledIntoAQuery) {
  LoadedModel model = loadFixture("deadlock_single.xml");
  System &system = *model.system;
  QueryReader reader(model.parsed.get());
  VEXA::parsePropertyBuffer("E<> deadlock && x > 5", &reader);
  ASSERT_EQ(reader.queries.size(), 1U);
  VEXA::TypeChecker checker(model.parsed.get());
  checker.checkProperty(reader.queries.front());
  ASSERT_FALSE(model.parsed->hasErrors());
  FilterConfiguration registry;
  ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
  ExpressionRef formula = model.compiler->createStateFormula(reader.queries.front()[0], deadlock);
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  struct Case {
    const char *location;
    std::vector<Band> expected;
  };
  const Case cases[] = {{"Stuck", {{5, 10, true, false}}}, {"K", {}}, {"T", {{5, 10, true}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location);
    StatePtr s(stateAt(system, {c.location}, bands(n, {{0, 10}})));
    const dbm::fed_t expected = bands(n, c.expected);
    EXPECT_EQ(formula->evaluate(s.get()) != 0, !expected.isEmpty());
    EXPECT_EQ(s->getZone().exactRelationTo(expected), dbm::Equal) << text(system, s->getZone());
  }
}

// ---- Point oracle --------------------------------------------------------------------------

/// Whether, from the valuation v (clock 0 first) of the state's discrete part, some delay
/// allowed by the invariants reaches a valuation where one of the listed transitions is enabled
/// and the target invariants hold after it. The points are half-integers and the constants
/// integers, so every region a delay passes through is met on the quarter-step grid.
bool canAct(System &system, const SymbolicState &state, const std::vector<Transition> &transitions,
            const std::vector<double> &v, bool frozen, ConcreteState &probe) {
  const std::size_t n = v.size();
  for (int quarter = 0; quarter <= (frozen ? 0 : 64); ++quarter) {
    const double d = quarter * 0.25;
    probe.copyLocationsAndVariables(state);
    for (std::size_t k = 1; k < n; ++k) {
      probe.setClockValue(static_cast<std::uint32_t>(k), v[k] + d);
    }
    if (!system.checkInvariants(&probe, nullptr)) {
      return false; // invariants are upper bounds here: waiting longer does not help
    }
    for (Transition t : transitions) {
      probe.copyLocationsAndVariables(state);
      for (std::size_t k = 1; k < n; ++k) {
        probe.setClockValue(static_cast<std::uint32_t>(k), v[k] + d);
      }
      bool enabled = true;
      for (Edge *const *e = t.edges(); enabled && *e != nullptr; ++e) {
        enabled = (*e)->applyGuard(&probe);
      }
      if (!enabled) {
        continue;
      }
      system.applyUpdates(&probe, t.edges());
      for (Edge *const *e = t.edges(); *e != nullptr; ++e) {
        probe.setLocation(static_cast<std::uint32_t>((*e)->getProcess()->getIndex()),
                          (*e)->getTarget());
      }
      if (system.checkInvariants(&probe, nullptr)) {
        return true;
      }
    }
  }
  return false;
}

/// A random zone over x and y with integer bounds up to 9, maybe a difference bound.
dbm::fed_t randomZone(std::mt19937 &rng, std::uint32_t n) {
  std::uniform_int_distribution<int> bound(0, 9);
  std::uniform_int_distribution<int> coin(0, 1);
  std::vector<dbm::diffconstraint_t> c;
  for (std::uint32_t k = 1; k < n; ++k) {
    const int lo = bound(rng);
    c.push_back(le(0, k, -lo, coin(rng) == 1 && lo > 0));
    if (coin(rng) == 1) {
      c.push_back(le(k, 0, lo + bound(rng) / 2, coin(rng) == 1));
    }
  }
  if (n > 2 && coin(rng) == 1) {
    c.push_back(le(X, Y, bound(rng) - 4, coin(rng) == 1));
  }
  return zoneOf(n, c);
}

TEST_F(DeadlockPredicate, AgreesWithThePointOracle) {
  const std::uint32_t seed = karvel::test::seed(51091);
  std::mt19937 rng(seed);
  LoadedModel model = loadFixture("deadlock_pair.xml");
  System &system = *model.system;
  FilterConfiguration registry;
  ExpressionRef deadlock(new DeadlockExpr(registry, model.system));
  ExpressionRef alive = deadlock->negate();
  std::unique_ptr<ConcreteState> probe = system.getInitialConcreteState();
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  const std::vector<std::vector<std::string>> places = {{"A", "E"}, {"A", "F"}, {"B", "E"},
                                                        {"B", "F"}, {"K", "E"}, {"K", "F"},
                                                        {"D", "E"}, {"D", "F"}};
  int checkedPoints = 0;
  int deadlockedPoints = 0;
  for (int round = 0; round < 400; ++round) {
    const std::vector<std::string> &at = places[static_cast<std::size_t>(round) % places.size()];
    StatePtr s(stateAt(system, at, randomZone(rng, n)));
    // The states a search meets have waited as long as the invariants allow.
    const bool frozen = s->isUrgentOrCommitted(-1) || s->hasUrgentSynchronisation(-1, nullptr);
    if (!frozen) {
      s->delay();
    }
    if (s->getZone().isEmpty() || !system.checkInvariants(s.get(), nullptr)) {
      continue;
    }
    const std::vector<Transition> transitions = enabledTransitions(registry, system, *s);
    StatePtr part(s->clone());
    deadlock->evaluate(part.get());
    StatePtr rest(s->clone());
    alive->evaluate(rest.get());
    std::vector<double> v(n, 0.0);
    for (int hx = 0; hx <= 24; ++hx) {
      for (int hy = 0; hy <= 24; ++hy) {
        v[X] = hx * 0.5;
        v[Y] = hy * 0.5;
        if (!s->getZone().containsValuation(v.data(), n)) {
          continue;
        }
        ++checkedPoints;
        const bool acts = canAct(system, *s, transitions, v, frozen, *probe);
        deadlockedPoints += acts ? 0 : 1;
        ASSERT_EQ(part->getZone().containsValuation(v.data(), n), !acts)
            << "seed " << seed << " round " << round << " at " << at[0] << "," << at[1]
            << " x=" << v[X] << " y=" << v[Y] << " zone " << text(system, s->getZone())
            << " deadlocked " << text(system, part->getZone());
        ASSERT_EQ(rest->getZone().containsValuation(v.data(), n), acts)
            << "seed " << seed << " round " << round << " x=" << v[X] << " y=" << v[Y];
      }
    }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(deadlockedPoints, 200);
  EXPECT_GT(checkedPoints - deadlockedPoints, 200);
  EXPECT_EQ(statesInUse(system), 0);
}

} // namespace
