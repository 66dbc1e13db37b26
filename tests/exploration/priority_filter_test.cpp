// The priority stage: which transitions of a state fire under channel and process priorities,
// with which zone and which extra predicate, on compiled fixtures; the stable order of a level;
// the strict-weak-ordering check; and a stage left empty by an exception or a new search.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exploration/filter_configuration.h"
#include "exploration/priority_filter.h"
#include "exploration/property_keys.h"
#include "exploration/transition_filter.h"
#include "model/exceptions.h"
#include "stage_kit.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "fixture_states.h"
#endif

namespace {

using namespace exploration_test;

TEST(PriorityFilter, TheRegistryBuildsIt) {
  FilterConfiguration configuration;
  auto stage = configuration.getFilterAs<PriorityFilter>(stagenames::PRIORITY_FILTER);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->pendingCount(), 0u);
}

TEST(PriorityFilter, StrictWeakOrderingCheck) {
  struct Case {
    const char *name;
    std::vector<int> keys; ///< less(a, b) compares keys, except where the row says otherwise
    bool (*less)(const std::vector<int> &, std::size_t, std::size_t);
    bool expected;
  };
  const auto byKey = [](const std::vector<int> &k, std::size_t a, std::size_t b) {
    return k[a] > k[b];
  };
  const Case cases[] = {
      {"levels with ties", {3, 1, 3, 2, 1}, byKey, true},
      {"nothing to order", {}, byKey, true},
      {"reflexive",
       {1, 2},
       [](const std::vector<int> &k, std::size_t a, std::size_t b) { return k[a] >= k[b]; },
       false},
      // 0 is over 3 only: 0 ~ 1 and 1 ~ 3, yet 0 and 3 are ordered.
      {"incomparability not transitive",
       {0, 1, 2, 3},
       [](const std::vector<int> &, std::size_t a, std::size_t b) { return a == 0 && b == 3; },
       false},
      {"not transitive",
       {0, 1, 2},
       [](const std::vector<int> &, std::size_t a, std::size_t b) {
         return (a == 0 && b == 1) || (a == 1 && b == 2);
       },
       false},
      {"cyclic",
       {0, 1},
       [](const std::vector<int> &, std::size_t a, std::size_t b) { return a != b; },
       false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(
        PriorityFilter::isStrictWeakOrdering(
            c.keys.size(), [&](std::size_t a, std::size_t b) { return c.less(c.keys, a, b); }),
        c.expected)
        << c.name;
  }
}

#if KARVEL_HAVE_MODEL_LOADER

/// A compiled fixture with a transition stage in front of a priority stage.
struct PriorityRig {
  LoadedModel model;
  TransitionFilter transitions;
  PriorityFilter priority;

  explicit PriorityRig(const std::string &fixture) : model(loadModel(fixturePath(fixture))) {
    transitions.setProperty(verifier::SYSTEM, model.system.get());
    priority.setProperty(verifier::SYSTEM, model.system.get());
    transitions.connect(&priority);
    transitions.prepare();
    priority.prepare();
  }
  System &system() { return *model.system; }
  std::int64_t statesInUse() const {
    return static_cast<std::int64_t>(model.system->statesHandedOut()) -
           static_cast<std::int64_t>(model.system->statesReturned());
  }
};

TEST(PriorityFilter, FixturesHaveTheOrderTheyClaim) {
  const std::pair<const char *, bool> fixtures[] = {
      {"priority_channels.xml", true},
      {"priority_processes.xml", true},
      {"priority_clocks.xml", true},
      {"priority_partial.xml", false},
  };
  for (const auto &[fixture, total] : fixtures) {
    PriorityRig rig(fixture);
    EXPECT_TRUE(rig.system().hasPriorities()) << fixture;
    EXPECT_EQ(rig.system().isPriorityOrderTotal(), total) << fixture;
    EXPECT_EQ(rig.priority.isPartialOrder(), !total) << fixture;
  }
}

/// One emitted item: its transition, the zone it carries and what its extra predicate leaves of
/// the unconstrained zone ("none" for no predicate). Zones of fixtures without clocks are "true".
struct Emitted {
  const char *transition;
  const char *zone = "true";
  const char *extra = "none";
};

TEST(PriorityFilter, WhichTransitionsFire) {
  struct Row {
    const char *name;
    const char *fixture;
    std::vector<std::pair<std::string, std::string>> locations;
    const char *zone;
    std::vector<Emitted> emitted; ///< before the closing null item
  };
  const Row rows[] = {
      // A total channel order without clocks.
      {"c1 > c2 > c3: only c1",
       "priority_channels.xml",
       {{"S", "Three"}},
       "true",
       {{"S:Three->D1,Rc:R->R"}}},
      {"two on c1 both fire, in arrival order",
       "priority_channels.xml",
       {{"S", "Both"}},
       "true",
       {{"S:Both->D1,Rc:R->R"}, {"S:Both->D2,Rc:R->R"}}},
      {"the highest level present fires",
       "priority_channels.xml",
       {{"S", "Low"}},
       "true",
       {{"S:Low->D2,Rc:R->R"}}},
      // Process priorities: no channel is related to another.
      {"the higher process wins",
       "priority_processes.xml",
       {{"Low", "Go"}, {"High", "Go"}},
       "true",
       {{"High:Go->Done"}}},
      {"unrelated channels: the higher process wins",
       "priority_processes.xml",
       {{"Low", "Go"}, {"Mid", "Send"}},
       "true",
       {{"Mid:Send->Done,Ears:E->E"}}},
      {"equal process priorities make one level",
       "priority_processes.xml",
       {{"High", "Go"}, {"High2", "Go"}},
       "true",
       {{"High:Go->Done"}, {"High2:Go->Done"}}},
      {"a broadcast counts its sender's priority only",
       "priority_processes.xml",
       {{"Snd", "Go"}, {"Rcv", "Go"}, {"Mid", "Go"}},
       "true",
       {{"Mid:Go->Done"}}},
      {"a broadcast on its sender's level",
       "priority_processes.xml",
       {{"Snd", "Go"}, {"Rcv", "Go"}, {"Low", "Go"}},
       "true",
       {{"Low:Go->Done"}, {"Snd:Go->Done,Rcv:Go->Done"}}},
      // A total order with clocks.
      {"under x > 5 the lower fires where x <= 5",
       "priority_clocks.xml",
       {{"M", "Idle"}},
       "x <= 10 && y <= 10",
       {{"H:Go->Done,Hb:H->H", "x <= 10 && y <= 10"},
        {"L:Go->Done,Hb:H->H", "x <= 5 && y <= 10", "x <= 5"}}},
      {"a higher guard covering the zone leaves no lower level",
       "priority_clocks.xml",
       {{"M", "Idle"}},
       "x >= 6 && x <= 10 && y <= 10",
       {{"H:Go->Done,Hb:H->H", "x >= 6 && x <= 10 && y <= 10"}}},
      {"three levels",
       "priority_clocks.xml",
       {},
       "x <= 10 && y <= 10",
       {{"H:Go->Done,Hb:H->H", "x <= 10 && y <= 10"},
        {"M:Go->Done,Hb:H->H", "x <= 5 && y <= 10", "x <= 5"},
        {"L:Go->Done,Hb:H->H", "x <= 5 && y <= 2", "x <= 5 && y <= 2"}}},
      {"a level of two shares its blocking",
       "priority_clocks.xml",
       {{"M", "Idle"}, {"L", "Go2"}},
       "x <= 10 && y <= 10",
       {{"H:Go->Done,Hb:H->H", "x <= 10 && y <= 10"},
        {"L:Go2->Done,Hb:H->H", "x <= 5 && y <= 10", "x <= 5"},
        {"L:Go2->Go,Hb:H->H", "x <= 5 && y <= 10", "x <= 5"}}},
      // A partial order with clocks: hi and mid over lo, in arrival order (lo first).
      {"dominated by two: restricted by both",
       "priority_partial.xml",
       {},
       "x <= 10 && y <= 10",
       {{"L:Go->Done,Hb:H->H", "x <= 5 && y <= 2", "x <= 5 && y <= 2"},
        {"M:Go->Done,Hb:H->H", "x <= 10 && y <= 10"},
        {"H:Go->Done,Hb:H->H", "x <= 10 && y <= 10"}}},
      {"dominated by two: dropped where one covers the zone",
       "priority_partial.xml",
       {},
       "x >= 6 && x <= 10 && y <= 10",
       {{"M:Go->Done,Hb:H->H", "x >= 6 && x <= 10 && y <= 10"},
        {"H:Go->Done,Hb:H->H", "x >= 6 && x <= 10 && y <= 10"}}},
      // Nothing enabled: the state goes back, the null item still comes.
      {"no enabled transition", "priority_channels.xml", {{"S", "Off"}}, "true", {}},
      {"no enabled transition with clocks",
       "priority_clocks.xml",
       {{"H", "Idle"}, {"M", "Idle"}, {"L", "Idle"}},
       "x <= 3",
       {}},
  };
  for (const Row &row : rows) {
    // The stage answers true whatever the stage behind answers: try both.
    for (const bool answer : {true, false}) {
      PriorityRig rig(row.fixture);
      const std::int64_t before = rig.statesInUse();
      RecordingSink sink(true, answer);
      rig.priority.connect(&sink);
      SymbolicState *s = stateAt(rig.system(), row.locations, row.zone);
      EXPECT_TRUE(rig.transitions.put(s)) << row.name;

      std::vector<std::string> expected;
      for (const Emitted &e : row.emitted) {
        expected.push_back(e.transition);
      }
      expected.push_back("null");
      ASSERT_EQ(sink.transitions(), expected) << row.name;
      for (std::size_t k = 0; k < row.emitted.size(); ++k) {
        const Seen &c = sink.items[k];
        const Emitted &e = row.emitted[k];
        EXPECT_TRUE(sameZone(c.zone, zoneOf(rig.system(), e.zone)))
            << row.name << ": " << e.transition << " carries " << zoneText(c.zone);
        const std::string extra =
            std::string(e.extra) == "none" ? "none" : zoneText(zoneOf(rig.system(), e.extra));
        EXPECT_EQ(predicateText(rig.system(), c.extra), extra) << row.name << ": " << e.transition;
      }
      EXPECT_EQ(rig.priority.pendingCount(), 0u) << row.name;
      sink.items.clear();
      EXPECT_EQ(rig.statesInUse(), before) << row.name;
    }
  }
}

TEST(PriorityFilter, PriorityBetweenTwoTransitions) {
  PriorityRig rig("priority_processes.xml");
  System &system = rig.system();
  SymbolicState *s = stateAt(system, {}, "true");
  const Transition low = transitionOf({edgeNamed(system, "Low", "Go", "Done")});
  const Transition high = transitionOf({edgeNamed(system, "High", "Go", "Done")});
  const Transition high2 = transitionOf({edgeNamed(system, "High2", "Go", "Done")});
  const Transition broadcast = transitionOf(
      {edgeNamed(system, "Snd", "Go", "Done"), edgeNamed(system, "Rcv", "Go", "Done")});
  EXPECT_TRUE(PriorityFilter::hasPriorityOver(*s, high, low));
  EXPECT_FALSE(PriorityFilter::hasPriorityOver(*s, low, high));
  EXPECT_FALSE(PriorityFilter::hasPriorityOver(*s, high, high2));
  EXPECT_FALSE(PriorityFilter::hasPriorityOver(*s, high2, high));
  EXPECT_FALSE(PriorityFilter::hasPriorityOver(*s, high, high));
  EXPECT_TRUE(PriorityFilter::hasPriorityOver(*s, high, broadcast));
  s->recycle();
}

TEST(PriorityFilter, NotEnabledIsBuiltOncePerTransition) {
  PriorityRig rig("priority_clocks.xml");
  System &system = rig.system();
  const Transition hi =
      transitionOf({edgeNamed(system, "H", "Go", "Done"), edgeNamed(system, "Hb", "H", "H")});
  const ExpressionRef &first = rig.priority.notEnabled(hi, false);
  const ExpressionRef &again = rig.priority.notEnabled(hi, false);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(predicateText(system, first), zoneText(zoneOf(system, "x <= 5")));
  // A new model drops what was built for the old one.
  const Expression *kept = first.get();
  rig.priority.setProperty(verifier::SYSTEM, &system);
  EXPECT_NE(rig.priority.notEnabled(hi, false).get(), kept);
}

/// Hands on the first `limit` items, then throws; gives back the states it was given.
struct ThrowingSink : pipeline::Sink<Successor> {
  int limit;
  int seen = 0;
  explicit ThrowingSink(int limit) : limit(limit) {}
  bool put(Successor *item) override {
    if (item == nullptr) {
      return true;
    }
    item->state->recycle();
    if (++seen > limit) {
      throw std::runtime_error("downstream failure");
    }
    return true;
  }
};

// The stage is kept between searches: an exception that ends one must not leave transitions of
// its state pending for the next, nor lose the source state.
TEST(PriorityFilter, AnExceptionLeavesTheStageEmpty) {
  for (const char *fixture : {"priority_clocks.xml", "priority_partial.xml"}) {
    for (int limit = 0; limit < 3; ++limit) {
      PriorityRig rig(fixture);
      const std::int64_t before = rig.statesInUse();
      ThrowingSink failing(limit);
      rig.priority.connect(&failing);
      SymbolicState *s = stateAt(rig.system(), {}, "x <= 10 && y <= 10");
      EXPECT_THROW(rig.transitions.put(s), std::runtime_error) << fixture << " " << limit;
      EXPECT_EQ(rig.priority.pendingCount(), 0u) << fixture << " " << limit;
      EXPECT_EQ(rig.statesInUse(), before) << fixture << " " << limit;

      // The next state yields its own transitions only.
      RecordingSink sink(true);
      rig.priority.connect(&sink);
      rig.transitions.put(stateAt(rig.system(), {{"M", "Idle"}, {"L", "Idle"}}, "x <= 10"));
      EXPECT_EQ(sink.transitions(), (std::vector<std::string>{"H:Go->Done,Hb:H->H", "null"}))
          << fixture << " " << limit;
      sink.items.clear();
      EXPECT_EQ(rig.statesInUse(), before) << fixture << " " << limit;
    }
  }
}

// A search that the transition stage itself ended (after some transitions reached this stage)
// leaves them pending; the next search's `prepare` forgets them.
TEST(PriorityFilter, PrepareForgetsAnAbandonedState) {
  PriorityRig rig("priority_channels.xml");
  System &system = rig.system();
  RecordingSink sink(true);
  rig.priority.connect(&sink);
  SymbolicState *abandoned = stateAt(system, {{"S", "Three"}}, "true");
  Successor item{
      abandoned,
      transitionOf({edgeNamed(system, "S", "Three", "D1"), edgeNamed(system, "Rc", "R", "R", 0)}),
      {}};
  rig.priority.put(&item);
  abandoned->recycle();
  EXPECT_EQ(rig.priority.pendingCount(), 1u);
  rig.priority.prepare();
  EXPECT_EQ(rig.priority.pendingCount(), 0u);
  rig.transitions.put(stateAt(system, {{"S", "Low"}}, "true"));
  EXPECT_EQ(sink.transitions(), (std::vector<std::string>{"S:Low->D2,Rc:R->R", "null"}));
}

#if defined(__SANITIZE_ADDRESS__)
// Sorting with a comparator that is not a strict weak ordering is undefined; the sanitizer build
// refuses it. A partial order announced as total is such a comparator.
TEST(PriorityFilter, SanitizerBuildRefusesAnOrderThatIsNotStrictWeak) {
  PriorityRig rig("priority_partial.xml");
  rig.system().setPriorityOrderTotal(true);
  rig.priority.setProperty(verifier::SYSTEM, rig.model.system.get());
  const std::int64_t before = rig.statesInUse();
  RecordingSink sink(true);
  rig.priority.connect(&sink);
  // hi is over lo, but an internal edge (channel 0) is related to neither: lo ~ internal ~ hi
  // while hi > lo, so incomparability is not transitive.
  System &system = rig.system();
  SymbolicState *s = stateAt(system, {}, "x <= 10 && y <= 10");
  const Transition lo =
      transitionOf({edgeNamed(system, "L", "Go", "Done"), edgeNamed(system, "Hb", "H", "H", 2)});
  const Transition back = transitionOf({edgeNamed(system, "M", "Done", "Go")});
  const Transition hi =
      transitionOf({edgeNamed(system, "H", "Go", "Done"), edgeNamed(system, "Hb", "H", "H", 0)});
  for (const Transition t : {lo, back, hi}) {
    Successor item{s, t, {}};
    rig.priority.put(&item);
  }
  Successor end{s, Transition::intern(std::vector<Edge *>{nullptr}.data()), {}};
  EXPECT_THROW(rig.priority.put(&end), Bug);
  EXPECT_EQ(rig.priority.pendingCount(), 0u);
  EXPECT_EQ(rig.statesInUse(), before);
}
#endif

#endif // KARVEL_HAVE_MODEL_LOADER

} // namespace
