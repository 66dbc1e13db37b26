// The liveness transition stage: how it is built and wired, what reaches its next stage (the
// very state given to it, with each surviving transition or broadcast piece and its extra
// predicate), and, for the whole liveness expansion (this stage, the waiting stack, the blocking
// successor stage and the delay stage), the same successors as the reachability chain gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "exploration/broadcast_successor_filter.h"
#include "exploration/delay_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/liveness_transition_filter.h"
#include "exploration/priority_filter.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "exploration/waiting_stack.h"
#include "model/exceptions.h"
#include "stage_kit.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "fixture_states.h"
#endif

namespace {

using namespace exploration_test;

struct Configuration {
  const char *name;
  bool priorities;
  bool broadcast;
};
const Configuration kConfigurations[] = {
    {"priorities and broadcast", true, true},
    {"priorities only", true, false},
    {"broadcast only", false, true},
    {"neither", false, false},
};

TEST(SpecialLivenessTransitionFilter, FactoriesBuildTheirConfigurations) {
  struct Case {
    FilterConfiguration::Factory factory;
    bool priorities;
    bool broadcast;
  };
  const Case cases[] = {
      {createPriorityBroadcastLivenessTransitionFilter, true, true},
      {createPriorityLivenessTransitionFilter, true, false},
      {createBroadcastLivenessTransitionFilter, false, true},
  };
  for (const Case &c : cases) {
    FilterConfiguration registry;
    registry.replace(stagenames::TRANSITION_FILTER_LIVENESS, c.factory);
    auto stage = registry.getFilterAs<SpecialLivenessTransitionFilter>(
        stagenames::TRANSITION_FILTER_LIVENESS);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->getPriorityStage() != nullptr, c.priorities);
    EXPECT_EQ(stage->getBroadcastStage() != nullptr, c.broadcast);
    ASSERT_NE(dynamic_cast<TransitionFilter *>(stage->getTransitionStage()), nullptr);
    if (c.broadcast) {
      EXPECT_TRUE(stage->getBroadcastStage()->hasExactExtras());
    }
  }
}

// Settings reach the members newest first: restore, broadcast, priority, copy, transition, copy
// source. The transition member is prepared only once it has the system, so a prepare that goes
// through shows the setting reached it.
TEST(SpecialLivenessTransitionFilter, SettingsReachTheMembersNewestFirst) {
  for (const Configuration &c : kConfigurations) {
    NetKit kit;
    FilterConfiguration registry;
    SpecialLivenessTransitionFilter stage(c.priorities, c.broadcast, registry);
    std::vector<const pipeline::Connectable *> expected;
    for (const pipeline::Connectable *member :
         {static_cast<const pipeline::Connectable *>(stage.getRestoreSource()),
          static_cast<const pipeline::Connectable *>(stage.getBroadcastStage()),
          static_cast<const pipeline::Connectable *>(stage.getPriorityStage()),
          static_cast<const pipeline::Connectable *>(stage.getCopyStage()),
          static_cast<const pipeline::Connectable *>(stage.getTransitionStage()),
          static_cast<const pipeline::Connectable *>(stage.getCopySource())}) {
      if (member != nullptr) {
        expected.push_back(member);
      }
    }
    std::vector<const pipeline::Connectable *> order;
    stage.getMembers().forEach([&](const pipeline::Connectable &m) { order.push_back(&m); });
    EXPECT_EQ(order, expected) << c.name;
    RecordingSink sink(false);
    stage.connect(&sink);
    stage.setProperty(verifier::SYSTEM, kit.system.get());
    EXPECT_NO_THROW(stage.prepare()) << c.name;
  }
}

TEST(SpecialLivenessTransitionFilter, PrepareNeedsATransitionStage) {
  FilterConfiguration registry;
  registry.erase(stagenames::TRANSITION_FILTER);
  SpecialLivenessTransitionFilter stage(true, true, registry);
  EXPECT_EQ(stage.getTransitionStage(), nullptr);
  RecordingSink sink(false);
  stage.connect(&sink);
  EXPECT_THROW(stage.prepare(), Bug);
}

/// Throws after giving the state back when it is not the one it must leave alone.
struct ThrowingSink : pipeline::Sink<Successor> {
  const SymbolicState *caller = nullptr;
  bool put(Successor *item) override {
    if (item->state != caller) {
      item->state->recycle();
    }
    throw std::runtime_error("downstream failure");
  }
};

// A hand-built network: P has an internal edge and sends on the broadcast channel b, which R
// receives; with every configuration each transition reaches the next stage with the caller's
// state, and nothing is lost or given back twice, not even when the next stage throws.
TEST(SpecialLivenessTransitionFilter, EveryItemCarriesTheCallersState) {
  for (const Configuration &c : kConfigurations) {
    NetKit kit;
    const std::int32_t b = kit.channel("b", false, true);
    Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
    Process *r = kit.process("R", {{"A", Plain}, {"B", Plain}});
    kit.edge(*p, 0, 1);
    kit.edge(*p, 0, 1, EdgeSpec().sync(b));
    kit.edge(*r, 0, 1, EdgeSpec().sync(-b));
    FilterConfiguration registry;
    SpecialLivenessTransitionFilter stage(c.priorities, c.broadcast, registry);
    RecordingSink sink(false);
    stage.connect(&sink);
    stage.setProperty(verifier::SYSTEM, kit.system.get());
    stage.prepare();
    SymbolicState *s = kit.initial();
    EXPECT_TRUE(stage.put(s)) << c.name;
    EXPECT_EQ(sink.transitions(), (std::vector<std::string>{"P:A->B", "P:A->B,R:A->B"})) << c.name;
    for (const Seen &seen : sink.items) {
      EXPECT_EQ(seen.state, s) << c.name;
    }
    EXPECT_EQ(kit.statesInUse(), 1) << c.name << ": only the caller's state is out";

    ThrowingSink failing;
    failing.caller = s;
    stage.connect(&failing);
    stage.prepare();
    EXPECT_THROW(stage.put(s), std::runtime_error) << c.name;
    EXPECT_EQ(kit.statesInUse(), 1) << c.name << ": after an exception";
    s->recycle();
  }
}

#if KARVEL_HAVE_MODEL_LOADER

/// A liveness transition stage over a loaded model, recording what reaches its next stage.
struct LivenessRig {
  FilterConfiguration registry;
  SpecialLivenessTransitionFilter stage;
  RecordingSink sink{false};

  LivenessRig(System &system, bool priorities, bool broadcast)
      : stage(priorities, broadcast, registry) {
    stage.connect(&sink);
    stage.setProperty(verifier::SYSTEM, &system);
    stage.prepare();
  }
};

TEST(SpecialLivenessTransitionFilter, AStateWithoutTransitionsYieldsNothing) {
  LoadedModel model = loadModel(fixturePath("broadcast.xml"));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  for (const Configuration &c : kConfigurations) {
    LivenessRig rig(system, c.priorities, c.broadcast);
    // The sender waits for x >= 2; the receivers have no edges.
    SymbolicState *s = stateAt(system, {{"S", "Done"}, {"R1", "Off"}, {"R2", "Off"}}, "x <= 1");
    rig.stage.put(s);
    EXPECT_TRUE(rig.sink.items.empty()) << c.name;
    s->recycle();
  }
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before);
}

// With priorities only, the items are those the priority stage emits (a level below a higher
// one carries the condition that none above is enabled), each with the caller's state itself.
TEST(SpecialLivenessTransitionFilter, WithPrioritiesTheSurvivorsComeWithTheGivenState) {
  LoadedModel model = loadModel(fixturePath("priority_clocks.xml"));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  const char *zone = "x <= 10 && y <= 10";
  TransitionFilter transitions;
  PriorityFilter priority;
  RecordingSink direct(true);
  transitions.setProperty(verifier::SYSTEM, &system);
  priority.setProperty(verifier::SYSTEM, &system);
  transitions.connect(&priority);
  priority.connect(&direct);
  transitions.prepare();
  transitions.put(stateAt(system, {}, zone));

  LivenessRig rig(system, true, false);
  SymbolicState *s = stateAt(system, {}, zone);
  rig.stage.put(s);
  std::vector<std::string> expected;
  for (const Seen &seen : direct.items) {
    if (!seen.null) {
      expected.push_back(seen.transition + " if " + predicateText(system, seen.extra));
    }
  }
  std::vector<std::string> actual;
  for (const Seen &seen : rig.sink.items) {
    EXPECT_EQ(seen.state, s) << seen.transition;
    actual.push_back(seen.transition + " if " + predicateText(system, seen.extra));
  }
  EXPECT_EQ(expected.size(), 3u) << joined(expected);
  EXPECT_EQ(actual, expected);
  s->recycle();
  direct.items.clear();
  rig.sink.items.clear();
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before);
}

// A receiver whose guard holds on half the zone splits the broadcast into two pieces, which come
// one by one, each with the given state and the predicate of its part.
TEST(SpecialLivenessTransitionFilter, ABroadcastComesPieceByPiece) {
  LoadedModel model = loadModel(fixturePath("broadcast.xml"));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  for (const bool priorities : {false, true}) {
    LivenessRig rig(system, priorities, true);
    SymbolicState *s =
        stateAt(system, {{"R1", "Half"}, {"R2", "Off"}}, "x <= 10 && R1.z <= 10 && R2.z <= 10");
    rig.stage.put(s);
    std::vector<std::string> pieces;
    for (const Seen &seen : rig.sink.items) {
      EXPECT_EQ(seen.state, s);
      pieces.push_back(seen.transition + " if " + predicateText(system, seen.extra));
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{
                          "R1:Half->Two if none",
                          "S:Go->Done if " + zoneText(zoneOf(system, "R1.z > 5")),
                          "S:Go->Done,R1:Half->Done if none",
                      }))
        << (priorities ? "behind the priority stage" : "behind the copy stage");
    s->recycle();
    rig.sink.items.clear();
  }
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before);
}

/// Keeps, per transition and target locations, the union of the zones of the successors that
/// reach it; keeps the states when asked (to walk on), else gives them back.
struct Gather : pipeline::Sink<Successor> {
  std::map<std::string, dbm::fed_t> zones;
  std::vector<SymbolicState *> states;
  bool keep = false;

  bool put(Successor *item) override {
    const std::string key = describe(item->transition) + " to " + locationsOf(*item->state);
    auto [entry, fresh] = zones.try_emplace(key, item->state->getZone());
    if (!fresh) {
      entry->second.unionWith(item->state->getZone());
    }
    if (keep) {
      states.push_back(item->state);
    } else {
      item->state->recycle();
    }
    return true;
  }
};

/// The successors of a state as the reachability search makes them: transitions, the priority
/// or copy stage, the broadcast or plain successor stage, delay.
struct ReachabilityExpansion {
  TransitionFilter transitions;
  PriorityFilter priority;
  LazyCopyFilter copy;
  SuccessorFilterBroadcast broadcast;
  SuccessorFilter plain;
  DelayFilter delay;
  Gather gather;

  ReachabilityExpansion(System &system, bool priorities, bool broadcasts) {
    pipeline::AbstractFilter<Successor, Successor> &spread =
        priorities ? static_cast<pipeline::AbstractFilter<Successor, Successor> &>(priority) : copy;
    SuccessorFilter &successor = broadcasts ? broadcast : plain;
    for (pipeline::Connectable *stage : {static_cast<pipeline::Connectable *>(&transitions),
                                         static_cast<pipeline::Connectable *>(&spread),
                                         static_cast<pipeline::Connectable *>(&successor)}) {
      stage->setProperty(verifier::SYSTEM, &system);
    }
    transitions.connect(&spread);
    spread.connect(&successor);
    successor.connect(&delay);
    delay.connect(&gather);
    transitions.prepare();
    gather.keep = true;
  }
  void expand(const SymbolicState &s) { transitions.put(s.clone()); }
};

/// The successors of a state as the liveness search makes them: the liveness transition stage
/// into a waiting stack, then each pair off the stack through the blocking successor stage (on
/// a copy of the source, as every pair of a state shares it) and delay.
struct LivenessExpansion {
  FilterConfiguration registry;
  SpecialLivenessTransitionFilter stage;
  WaitingStack stack;
  BlockingSuccessorFilter blocking;
  DelayFilter delay;
  Gather gather;

  LivenessExpansion(System &system, bool priorities, bool broadcasts)
      : stage(priorities, broadcasts, registry) {
    stage.connect(&stack);
    blocking.connect(&delay);
    delay.connect(&gather);
    stage.setProperty(verifier::SYSTEM, &system);
    stage.prepare();
  }
  void expand(SymbolicState &s) {
    stage.put(&s);
    Successor pair;
    while (stack.get(pair)) {
      Successor item{pair.state->clone(), pair.transition, pair.extra};
      blocking.put(&item);
    }
    pair.extra = nullptr;
  }
};

using Locations = std::vector<std::pair<std::string, std::string>>;

/// Walks the states the reachability chain reaches from the initial state and from the `starts`
/// (delayed), breadth first, and compares for each the successors of both expansions, zone by
/// zone per transition. Returns the number of states compared.
int compareExpansions(const char *fixture, bool priorities, bool broadcasts,
                      const std::vector<Locations> &starts) {
  LoadedModel model = loadModel(fixturePath(fixture));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  int compared = 0;
  {
    ReachabilityExpansion reach(system, priorities, broadcasts);
    LivenessExpansion live(system, priorities, broadcasts);
    std::vector<SymbolicState *> level{system.getInitialState(nullptr)};
    for (const Locations &start : starts) {
      level.push_back(stateAt(system, start, "true"));
    }
    for (SymbolicState *s : level) {
      s->getZone().makeOrigin();
      s->delay();
    }
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
      reach.gather.states.clear();
      for (SymbolicState *s : level) {
        if (compared == 400) {
          s->recycle();
          continue;
        }
        reach.gather.zones.clear();
        live.gather.zones.clear();
        reach.expand(*s);
        live.expand(*s);
        ++compared;
        std::vector<std::string> wanted;
        std::vector<std::string> got;
        for (const auto &[key, zone] : reach.gather.zones) {
          wanted.push_back(key + ": " + zoneText(zone));
        }
        for (const auto &[key, zone] : live.gather.zones) {
          got.push_back(key + ": " + zoneText(zone));
        }
        bool same = reach.gather.zones.size() == live.gather.zones.size();
        for (auto a = reach.gather.zones.begin(), b = live.gather.zones.begin();
             same && a != reach.gather.zones.end(); ++a, ++b) {
          same = a->first == b->first && sameZone(a->second, b->second);
        }
        EXPECT_TRUE(same) << fixture << " from " << locationsOf(*s) << " " << zoneText(s->getZone())
                          << "\n  reachability: " << joined(wanted)
                          << "\n  liveness:     " << joined(got);
        s->recycle();
      }
      level = reach.gather.states;
    }
    for (SymbolicState *s : level) {
      s->recycle();
    }
  }
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before) << fixture;
  return compared;
}

TEST(LivenessExpansion, GivesTheSuccessorsOfTheReachabilityChain) {
  struct Case {
    const char *fixture;
    bool priorities;
    bool broadcast;
    std::vector<Locations> starts; ///< besides the initial state
    int minimum;                   ///< states compared at least
  };
  const Locations allGo = {{"Low", "Go"},   {"Mid", "Send"}, {"High", "Go"},
                           {"High2", "Go"}, {"Snd", "Go"},   {"Rcv", "Go"}};
  const Case cases[] = {
      {"priority_channels.xml",
       true,
       false,
       {{{"S", "Three"}}, {{"S", "Both"}}, {{"S", "Low"}}},
       9},
      {"priority_clocks.xml", true, false, {}, 400},
      {"priority_partial.xml", true, false, {}, 400},
      {"priority_processes.xml",
       true,
       true,
       {allGo, {{"Snd", "Go"}, {"Rcv", "Go"}, {"Low", "Go"}}},
       9},
      {"broadcast.xml", false, true, {}, 400},
      {"broadcast.xml", true, true, {}, 400},
      {"broadcast_senders.xml", false, true, {}, 100},
  };
  for (const Case &c : cases) {
    EXPECT_GE(compareExpansions(c.fixture, c.priorities, c.broadcast, c.starts), c.minimum)
        << c.fixture;
  }
}

// The broadcast stage cuts a piece back where another combination of the channel lets a process
// receive that the piece leaves out. R1 in Two receives by z < 3 or by z > 5, so the sender
// fires alone only where 3 <= z <= 5; the liveness expansion, which applies the piece's extra
// and guards to the whole source again, must keep the cut-away parts out.
TEST(LivenessExpansion, ThePartsCutFromABroadcastPieceStayOut) {
  LoadedModel model = loadModel(fixturePath("broadcast.xml"));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  for (const bool priorities : {false, true}) {
    SymbolicState *recorded = system.getInitialState(nullptr);
    {
      LivenessExpansion live(system, priorities, true);
      RecordingSink sink(true, true, recorded);
      live.blocking.setProperty(verifier::RECORD_SOURCE, recorded);
      live.blocking.connect(&sink);
      SymbolicState *s =
          stateAt(system, {{"R1", "Two"}, {"R2", "Off"}}, "x <= 10 && R1.z <= 10 && R2.z <= 10");
      live.expand(*s);
      std::map<std::string, std::string> sources;
      for (const Seen &seen : sink.items) {
        sources[seen.transition] = zoneText(seen.source);
      }
      const std::map<std::string, std::string> expected = {
          {"S:Go->Done",
           zoneText(zoneOf(system, "x <= 10 && R1.z >= 3 && R1.z <= 5 && R2.z <= 10"))},
          {"S:Go->Done,R1:Two->Done",
           zoneText(zoneOf(system, "x <= 10 && R1.z < 3 && R2.z <= 10"))},
          {"S:Go->Done,R1:Two->Half",
           zoneText(zoneOf(system, "x <= 10 && R1.z > 5 && R1.z <= 10 && R2.z <= 10"))},
      };
      EXPECT_EQ(sources, expected) << (priorities ? "with" : "without") << " the priority stage";
      EXPECT_EQ(sink.items.size(), 3u);
      sink.items.clear();
      s->recycle();
    }
    recorded->recycle();
  }
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before);
}

#endif // KARVEL_HAVE_MODEL_LOADER

} // namespace
