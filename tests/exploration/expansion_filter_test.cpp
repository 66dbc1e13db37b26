#include "exploration/expansion_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exploration/css.h"
#include "exploration/filter_configuration.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/statistics.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "model/exceptions.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// The search order the registry's list factory sends to the lists it builds.
std::int32_t gOrder = 0;

std::unique_ptr<pipeline::Connectable> orderedList(FilterConfiguration &registry,
                                                   const char *name) {
  std::unique_ptr<pipeline::Connectable> list = createCSSPassedWaitingList(registry, name);
  list->setProperty(verifier::STATE_ORDER, &gOrder);
  return list;
}

/// States that entered a transition stage built by the registry.
int gTransitionPuts = 0;

class CountingTransitionFilter : public TransitionFilter {
public:
  bool put(SymbolicState *state) override {
    ++gTransitionPuts;
    return TransitionFilter::put(state);
  }
};

/// Null items (ends of a source state's group) that reached a successor stage built by the
/// registry.
int gGroupEnds = 0;

class CountingSuccessorFilter : public SuccessorFilter {
public:
  bool put(Successor *item) override {
    gGroupEnds += item == nullptr ? 1 : 0;
    return SuccessorFilter::put(item);
  }
};

/// Successors that passed a trace stage built by the registry.
int gTraced = 0;

class CountingTraceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  bool put(Successor *item) override {
    ++gTraced;
    return next->put(item);
  }
};

template <typename Stage>
std::unique_ptr<pipeline::Connectable> make(FilterConfiguration &, const char *) {
  return std::make_unique<Stage>();
}

/// A registry as the model checker fills it for a reachability run, over a hand-built network;
/// the stage is built from it by `prepare`.
struct Rig {
  NetKit kit;
  FilterConfiguration registry;
  base::ObjectRef<CSS> css;
  std::unique_ptr<ExpansionFilter> stage;
  RecordingSink sink{true};

  Rig() {
    gOrder = 0;
    gTransitionPuts = 0;
    gTraced = 0;
    gGroupEnds = 0;
    registry.replace(stagenames::PASSED_WAITING_LIST, orderedList);
    registry.replace(stagenames::TRANSITION_FILTER, make<CountingTransitionFilter>);
    registry.replace(stagenames::TRACESTORE_FILTER, make<CountingTraceFilter>);
  }
  ~Rig() { stage.reset(); }

  /// Builds, configures and prepares the stage; a negative reduction sends no "verifier:SPACEOPT".
  void prepare(std::int32_t reduction, const void *traceStore = nullptr) {
    css = new CSS(kit.system.get(), false);
    stage = std::make_unique<ExpansionFilter>(registry);
    stage->connect(&sink);
    stage->setProperty(verifier::SYSTEM, kit.system.get());
    stage->setProperty(verifier::COLOR_STATE_SET, css.get());
    stage->setProperty(verifier::TRACESTORE, traceStore);
    if (reduction >= 0) {
      stage->setProperty(verifier::SPACEOPT, &reduction);
    }
    stage->prepare();
  }

  /// What came out for one stored state: the locations of each state, " end" after the one that
  /// carried the empty transition ("null" for a null handle).
  std::vector<std::string> expand(SymbolicState *state) {
    sink.items.clear();
    stage->put(state);
    std::vector<std::string> out;
    for (const Seen &seen : sink.items) {
      const bool empty = seen.transition == "end" || seen.transition == "null";
      out.push_back(seen.locations + (empty ? " " + seen.transition : ""));
    }
    return out;
  }
};

/// From A, one edge to each kind of target: B committed loop entry, C committed, D plain loop
/// entry, E plain.
SymbolicState *fan(NetKit &kit) {
  Process *p = kit.process(
      "P", {{"A", Plain}, {"B", Committed}, {"C", Committed}, {"D", Plain}, {"E", Plain}});
  p->getLocation(1)->setLoopEntry(true);
  p->getLocation(3)->setLoopEntry(true);
  for (std::int32_t target = 1; target <= 4; ++target) {
    kit.edge(*p, 0, target);
  }
  return kit.initial();
}

/// A -> X -> Y -> Z, all plain, Z a loop entry.
SymbolicState *chain(NetKit &kit) {
  Process *p = kit.process("P", {{"A", Plain}, {"X", Plain}, {"Y", Plain}, {"Z", Plain}});
  p->getLocation(3)->setLoopEntry(true);
  kit.edge(*p, 0, 1);
  kit.edge(*p, 1, 2);
  kit.edge(*p, 2, 3);
  return kit.initial();
}

/// A committed source with a plain target: the target is retained under reduction 1, whatever
/// the source was.
SymbolicState *leavingCommitted(NetKit &kit) {
  Process *p = kit.process("P", {{"S", Committed}, {"T", Plain}});
  kit.edge(*p, 0, 1);
  return kit.initial();
}

TEST(ExpansionFilter, TheReductionDecidesWhatIsRegeneratedAndTheStoredStateComesLast) {
  struct Case {
    const char *name;
    SymbolicState *(*build)(NetKit &);
    std::int32_t reduction; // negative: never sent
    std::vector<std::string> expected;
    int transitionPuts;
  };
  const Case cases[] = {
      {"no reduction key", fan, -1, {"A end"}, 0},
      {"reduction 0", fan, 0, {"A end"}, 0},
      {"1: committed targets off loops", fan, 1, {"C", "A end"}, 2},
      {"2: every target off loops", fan, 2, {"C", "E", "A end"}, 3},
      {"3: every target, for nothing is retained", fan, 3, {"B", "C", "D", "E", "A end"}, 5},
      {"2: a path up to a loop entry", chain, 2, {"X", "Y", "A end"}, 3},
      {"1: leaving a committed location", leavingCommitted, 1, {"S end"}, 1},
  };
  for (const Case &c : cases) {
    Rig rig;
    SymbolicState *start = c.build(rig.kit);
    rig.prepare(c.reduction);
    EXPECT_EQ(rig.expand(start), c.expected) << c.name;
    EXPECT_EQ(gTransitionPuts, c.transitionPuts) << c.name;
    EXPECT_EQ(rig.stage->innerList().totalSize(), 0) << c.name;
    EXPECT_EQ(rig.kit.statesInUse(), 0) << c.name;
  }
}

// The broadcast successor stage holds the broadcasts of a source state until the end of its
// group and emits their successors only then: every state the stage expands must end its group
// there, with or without a copy stage in front (whose absence leaves the transition stage's end
// marker to do it). Along the chain every expanded state has a transition, so every one has a
// group.
TEST(ExpansionFilter, EveryExpandedStateEndsItsGroupAtTheSuccessorStage) {
  for (const bool copy : {true, false}) {
    Rig rig;
    rig.registry.replace(stagenames::SUCCESSOR_FILTER, make<CountingSuccessorFilter>);
    if (!copy) {
      rig.registry.erase(stagenames::COPY_FILTER);
    }
    SymbolicState *start = chain(rig.kit);
    rig.prepare(2);
    EXPECT_EQ(rig.expand(start), (std::vector<std::string>{"X", "Y", "A end"})) << copy;
    EXPECT_EQ(gTransitionPuts, 3) << copy;
    EXPECT_EQ(gGroupEnds, gTransitionPuts) << copy;
    EXPECT_EQ(rig.kit.statesInUse(), 0) << copy;
  }
}

TEST(ExpansionFilter, TheStoredStateGoesOnItselfWithTheInternedEmptyTransition) {
  for (const std::int32_t reduction : {0, 1}) {
    Rig rig;
    SymbolicState *start = fan(rig.kit);
    rig.prepare(reduction);
    struct Last : pipeline::Sink<Successor> {
      SymbolicState *state = nullptr;
      Transition transition;
      bool put(Successor *item) override {
        state = item->state;
        transition = item->transition;
        item->state->recycle();
        return false;
      }
    } last;
    rig.stage->connect(&last);
    rig.stage->prepare();
    EXPECT_FALSE(rig.stage->put(start)) << "the next stage's answer";
    EXPECT_EQ(last.state, start);
    Edge *const none[] = {nullptr};
    EXPECT_EQ(last.transition, Transition::intern(none)) << reduction;
    EXPECT_EQ(rig.kit.statesInUse(), 0);
  }
}

// The successor stage applies the guards to the source: a guard that reads a location must see
// the one the transition leaves, and the regenerated state must be the target all the same.
TEST(ExpansionFilter, GuardsSeeTheSourceLocationsOfARegeneratedSuccessor) {
  Rig rig;
  Process *p = rig.kit.process("P", {{"A", Plain}, {"B", Committed}});
  std::vector<std::string> seen;
  ExpressionRef atA = fn([&seen](PublicState *s) {
    const std::string name = s->getLocation(0)->getName();
    seen.push_back(name);
    return name == "A" ? 1 : 0;
  });
  rig.kit.edge(*p, 0, 1, EdgeSpec().guard(atA));
  SymbolicState *start = rig.kit.initial();
  rig.prepare(1);
  EXPECT_EQ(rig.expand(start), (std::vector<std::string>{"B", "A end"}));
  for (const std::string &location : seen) {
    EXPECT_EQ(location, "A");
  }
  EXPECT_GE(seen.size(), 2u) << "enabled by the transition stage, applied by the successor stage";
  EXPECT_EQ(rig.kit.statesInUse(), 0);
}

TEST(ExpansionFilter, TheInnerListTakesItsOrderFromTheRegistry) {
  // A -> B1, B2 and Bi -> Ci, every target committed: the list stores (and passes on) B1, B2,
  // then the successors of whichever of them its order hands out first.
  for (const auto &[order, expected] :
       {std::pair<std::int32_t, std::vector<std::string>>{0, {"B1", "B2", "C1", "C2", "A end"}},
        std::pair<std::int32_t, std::vector<std::string>>{1, {"B1", "B2", "C2", "C1", "A end"}}}) {
    Rig rig;
    gOrder = order;
    Process *p = rig.kit.process(
        "P",
        {{"A", Plain}, {"B1", Committed}, {"B2", Committed}, {"C1", Committed}, {"C2", Committed}});
    rig.kit.edge(*p, 0, 1);
    rig.kit.edge(*p, 0, 2);
    rig.kit.edge(*p, 1, 3);
    rig.kit.edge(*p, 2, 4);
    SymbolicState *start = rig.kit.initial();
    rig.prepare(1);
    EXPECT_EQ(rig.expand(start), expected) << "order " << order;
    EXPECT_EQ(rig.kit.statesInUse(), 0);
  }
}

TEST(ExpansionFilter, OptionalStagesMayBeMissingAndTheTraceStageNeedsATraceStore) {
  struct Case {
    const char *name;
    std::function<void(FilterConfiguration &)> edit;
    const void *traceStore;
    int traced;
  };
  int store = 0; // any non-null value stands for a trace store
  const Case cases[] = {
      {"all stages", [](FilterConfiguration &) {}, nullptr, 0},
      {"traced", [](FilterConfiguration &) {}, &store, 2},
      {"no copy stage", [](FilterConfiguration &r) { r.erase(stagenames::COPY_FILTER); }, nullptr,
       0},
      {"no delay stage", [](FilterConfiguration &r) { r.erase(stagenames::DELAY_FILTER); }, nullptr,
       0},
      {"no trace stage", [](FilterConfiguration &r) { r.erase(stagenames::TRACESTORE_FILTER); },
       &store, 0},
  };
  for (const Case &c : cases) {
    Rig rig;
    c.edit(rig.registry);
    SymbolicState *start = fan(rig.kit);
    rig.prepare(2, c.traceStore);
    EXPECT_EQ(rig.expand(start), (std::vector<std::string>{"C", "E", "A end"})) << c.name;
    EXPECT_EQ(gTraced, c.traced) << c.name;
    EXPECT_EQ(rig.kit.statesInUse(), 0) << c.name;
  }
}

TEST(ExpansionFilter, ARequiredStageMissingOrOfAnotherKindIsABugNamingIt) {
  struct Case {
    const char *name;
    std::function<void(FilterConfiguration &)> edit;
  };
  const Case cases[] = {
      {stagenames::TRANSITION_FILTER,
       [](FilterConfiguration &r) { r.erase(stagenames::TRANSITION_FILTER); }},
      {stagenames::SUCCESSOR_FILTER,
       [](FilterConfiguration &r) { r.replace(stagenames::SUCCESSOR_FILTER, nullptr); }},
      {stagenames::PASSED_WAITING_LIST,
       [](FilterConfiguration &r) { r.erase(stagenames::PASSED_WAITING_LIST); }},
      {stagenames::DELAY_FILTER,
       [](FilterConfiguration &r) {
         r.replace(stagenames::DELAY_FILTER, make<CountingTransitionFilter>);
       }},
  };
  for (const Case &c : cases) {
    Rig rig;
    c.edit(rig.registry);
    try {
      rig.registry.getFilter(stagenames::EXPANSION_FILTER);
      ADD_FAILURE() << c.name << ": no Bug";
    } catch (const Bug &e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
  // The default registry has no list factory: the model checker registers one.
  FilterConfiguration defaults;
  EXPECT_THROW(defaults.getFilter(stagenames::EXPANSION_FILTER), Bug);
  Rig complete;
  EXPECT_NE(complete.registry.getFilterAs<ExpansionFilter>(stagenames::EXPANSION_FILTER), nullptr);
}

TEST(ExpansionFilter, StatisticsReachNoMember) {
  Rig rig;
  fan(rig.kit)->recycle();
  rig.prepare(1);
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
  rig.stage->setProperty(verifier::STATISTICS, collector.get());
  EXPECT_EQ(collector->size(), 0u);
  // A list given the key registers its figures: the stage is what withholds it.
  rig.stage->innerList().setProperty(verifier::STATISTICS, collector.get());
  EXPECT_EQ(collector->size(), 2u);
}

TEST(ExpansionFilter, PreparedTwiceItRunsAsOnceWithOneAdapter) {
  Rig rig;
  SymbolicState *start = fan(rig.kit);
  rig.prepare(2);
  rig.stage->prepare();
  EXPECT_EQ(rig.expand(start), (std::vector<std::string>{"C", "E", "A end"}));
  EXPECT_EQ(rig.kit.statesInUse(), 0);
}

TEST(ExpansionFilter, AnErrorInTheInnerSearchLeavesNothingBehind) {
  Rig rig;
  Process *p = rig.kit.process("P", {{"A", Plain}, {"B", Committed}, {"C", Committed}});
  bool fail = true;
  rig.kit.edge(*p, 0, 1);
  rig.kit.edge(*p, 1, 2, EdgeSpec().update(fn([&fail](PublicState *) -> std::int32_t {
    if (fail) {
      throw RuntimeError("update failed");
    }
    return 1;
  })));
  rig.prepare(1);
  EXPECT_THROW(rig.stage->put(rig.kit.initial()), RuntimeError);
  EXPECT_EQ(rig.stage->innerList().totalSize(), 0);
  EXPECT_EQ(rig.kit.statesInUse(), 0);
  fail = false;
  EXPECT_EQ(rig.expand(rig.kit.initial()), (std::vector<std::string>{"B", "C", "A end"}));
  EXPECT_EQ(rig.kit.statesInUse(), 0);
}

} // namespace
