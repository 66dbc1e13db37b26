// The priority and broadcast stages against the semantics, point by point. For reachable states
// of the fixtures, integer clock valuations v of the state's zone are drawn, and the transitions
// whose emitted successors were computed from a source holding v (the source each successor
// stage records) must be exactly those the semantics lets fire at v:
// - priorities: the transitions enabled at v (a broadcast: its sender) over which no transition
//   enabled at v has priority;
// - broadcast: every sender enabled at v with one enabled receiving edge of each process that has
//   one at v, each combination once; other transitions where all their guards hold.

#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exploration/broadcast_successor_filter.h"
#include "exploration/delay_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/priority_filter.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "fixture_states.h"
#include "model/channel_table.h"
#include "test_seed.h"

namespace {

using namespace exploration_test;

/// The chain under test: transitions, then the priority stage or the copy stage, then the
/// broadcast or the plain successor stage; the successor stage records every source.
struct Chain {
  TransitionFilter transitions;
  std::unique_ptr<pipeline::AbstractFilter<Successor, Successor>> spread;
  std::unique_ptr<SuccessorFilter> successor;

  Chain(System &system, bool priorities, bool broadcast, SymbolicState *recorded) {
    if (priorities) {
      spread = std::make_unique<PriorityFilter>();
    } else {
      spread = std::make_unique<LazyCopyFilter>();
    }
    if (broadcast) {
      successor = std::make_unique<SuccessorFilterBroadcast>();
    } else {
      successor = std::make_unique<SuccessorFilter>();
    }
    for (pipeline::Connectable *stage : {static_cast<pipeline::Connectable *>(&transitions),
                                         static_cast<pipeline::Connectable *>(spread.get()),
                                         static_cast<pipeline::Connectable *>(successor.get())}) {
      stage->setProperty(verifier::SYSTEM, &system);
      if (recorded != nullptr) {
        stage->setProperty(verifier::RECORD_SOURCE, recorded);
      }
    }
    transitions.connect(spread.get());
    spread->connect(successor.get());
    transitions.prepare();
    spread->prepare();
    successor->prepare();
  }
  void connect(pipeline::Sink<Successor> *sink) { successor->connect(sink); }
};

/// States reached from the initial state (delayed) through the chain and the delay stage,
/// breadth first, to `depth` levels and at most `limit` states.
std::vector<SymbolicState *> reachable(System &system, bool priorities, bool broadcast, int depth,
                                       std::size_t limit) {
  Chain chain(system, priorities, broadcast, nullptr);
  DelayFilter delay;
  Keep kept;
  chain.connect(&delay);
  delay.connect(&kept);
  SymbolicState *initial = system.getInitialState(nullptr);
  initial->delay();
  std::vector<SymbolicState *> states{initial};
  std::size_t begin = 0;
  for (int level = 0; level < depth && states.size() < limit; ++level) {
    const std::size_t end = states.size();
    for (std::size_t k = begin; k < end && states.size() < limit; ++k) {
      kept.states.clear();
      chain.transitions.put(states[k]->clone());
      for (SymbolicState *s : kept.states) {
        if (states.size() < limit) {
          states.push_back(s);
        } else {
          s->recycle();
        }
      }
    }
    begin = end;
  }
  return states;
}

/// Whether the guard (constraint form) of `edge` holds at the single valuation of `point`.
bool holdsAt(const Edge &edge, const SymbolicState &point) {
  SymbolicState *probe = point.clone();
  const bool holds = edge.applyGuard(probe);
  probe->recycle();
  return holds;
}

std::int32_t channelOf(Edge &edge, SymbolicState &state) {
  return std::abs(edge.getSync()->evaluate(&state));
}

bool sendsOnBroadcast(Edge &edge, SymbolicState &state) {
  const std::int32_t v = edge.getSync()->evaluate(&state);
  return v > 0 && getChannels()[static_cast<std::size_t>(v - 1)].broadcast;
}

/// What the semantics lets fire at the point (a state whose zone is one valuation) of the
/// source state `source` whose listed transitions are `listed`.
std::vector<std::string> expectedWithPriorities(SymbolicState &source,
                                                const std::vector<Transition> &listed,
                                                const SymbolicState &point) {
  std::vector<bool> enabled;
  for (Transition t : listed) {
    bool all = true;
    const bool broadcast = sendsOnBroadcast(*t.edges()[0], source);
    for (Edge *const *e = t.edges(); *e != nullptr && all; ++e) {
      all = holdsAt(**e, point);
      if (broadcast) {
        break;
      }
    }
    enabled.push_back(all);
  }
  std::vector<std::string> out;
  for (std::size_t t = 0; t < listed.size(); ++t) {
    bool blocked = !enabled[t];
    for (std::size_t u = 0; u < listed.size() && !blocked; ++u) {
      blocked = enabled[u] && PriorityFilter::hasPriorityOver(source, listed[u], listed[t]);
    }
    if (!blocked) {
      out.push_back(describe(listed[t]));
    }
  }
  return out;
}

std::vector<std::string> expectedWithBroadcast(SymbolicState &source,
                                               const std::vector<Transition> &listed,
                                               const SymbolicState &point) {
  System &system = *source.getSystem();
  std::vector<std::string> out;
  std::vector<Edge *> senders;
  for (Transition t : listed) {
    Edge *first = t.edges()[0];
    if (!sendsOnBroadcast(*first, source)) {
      bool all = true;
      for (Edge *const *e = t.edges(); *e != nullptr && all; ++e) {
        all = holdsAt(**e, point);
      }
      if (all) {
        out.push_back(describe(t));
      }
    } else if (std::find(senders.begin(), senders.end(), first) == senders.end()) {
      senders.push_back(first);
    }
  }
  for (Edge *sender : senders) {
    if (!holdsAt(*sender, point)) {
      continue;
    }
    const std::int32_t c = channelOf(*sender, source);
    // The receiving edges enabled at the point, per process in increasing order.
    std::vector<std::vector<Edge *>> receivers;
    for (const ProcessRef &p : system.getProcesses()) {
      if (p.get() == sender->getProcess()) {
        continue;
      }
      std::vector<Edge *> enabled;
      const Location *at = source.getLocation(static_cast<std::uint32_t>(p->getIndex()));
      for (const EdgeRef &e : p->getEdges()) {
        if (e->getSource() == at && e->getSync()->evaluate(&source) == -c &&
            e->isEnabled(&source) && holdsAt(*e, point)) {
          enabled.push_back(e.get());
        }
      }
      if (!enabled.empty()) {
        receivers.push_back(enabled);
      }
    }
    std::vector<std::size_t> choice(receivers.size(), 0);
    for (bool more = true; more;) {
      std::vector<Edge *> combination{sender};
      for (std::size_t p = 0; p < receivers.size(); ++p) {
        combination.push_back(receivers[p][choice[p]]);
      }
      out.push_back(describe(transitionOf(combination)));
      more = false;
      for (std::size_t p = 0; p < receivers.size() && !more; ++p) {
        more = ++choice[p] < receivers[p].size();
        if (!more) {
          choice[p] = 0;
        }
      }
    }
  }
  return out;
}

/// Checks `points` sampled valuations of every reachable state of the fixture; returns the
/// number of valuations checked.
std::int64_t checkPoints(const char *fixture, bool priorities, bool broadcast, std::int32_t range,
                         std::uint32_t seed) {
  LoadedModel model = loadModel(fixturePath(fixture));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  const auto clocks = static_cast<std::size_t>(system.getClockCount());
  std::mt19937 random(seed);
  SymbolicState *recorded = system.getInitialState(nullptr);
  std::vector<SymbolicState *> states = reachable(system, priorities, broadcast, 5, 80);

  TransitionFilter lister;
  TransitionList listed;
  lister.setProperty(verifier::SYSTEM, &system);
  lister.connect(&listed);
  lister.prepare();
  Chain chain(system, priorities, broadcast, recorded);
  RecordingSink sink(true, true, recorded);
  chain.connect(&sink);

  std::int64_t checked = 0;
  for (SymbolicState *state : states) {
    listed.transitions.clear();
    lister.put(state->clone());
    sink.items.clear();
    chain.transitions.put(state->clone());

    SymbolicState *point = state->clone();
    // Without clocks the origin is the only valuation.
    const int attempts = clocks > 1 ? 300 : 1;
    for (int tries = 0; tries < attempts; ++tries) {
      std::vector<std::int32_t> v(clocks, 0);
      const auto draw = [&random, range] {
        return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(range + 1));
      };
      // Zones reached from the origin keep clocks equal: half the candidates start on the
      // diagonal and move some clocks off it.
      const std::int32_t diagonal = draw();
      for (std::size_t k = 1; k < clocks; ++k) {
        v[k] = (tries % 2 == 0 || random() % 3 == 0) ? draw() : diagonal;
      }
      if (!state->getZone().containsIntValuation(v.data(), static_cast<std::uint32_t>(clocks))) {
        continue;
      }
      setPoint(*point, v);
      std::vector<std::string> expected =
          priorities ? expectedWithPriorities(*state, listed.transitions, *point)
                     : expectedWithBroadcast(*state, listed.transitions, *point);
      std::vector<std::string> actual;
      for (const Seen &c : sink.items) {
        if (!c.null &&
            c.source.containsIntValuation(v.data(), static_cast<std::uint32_t>(clocks))) {
          actual.push_back(c.transition);
        }
      }
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
      std::string at;
      for (std::size_t k = 1; k < clocks; ++k) {
        at += (k > 1 ? "," : "") + std::to_string(v[k]);
      }
      EXPECT_EQ(actual, expected) << fixture << " seed " << seed << " at (" << at << ") of "
                                  << locationsOf(*state) << " " << zoneText(state->getZone());
      ++checked;
    }
    point->recycle();
  }
  sink.items.clear();
  for (SymbolicState *s : states) {
    s->recycle();
  }
  recorded->recycle();
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before) << fixture;
  return checked;
}

TEST(PrioritySemantics, EmittedSourcesAreWhereATransitionMayFire) {
  const std::uint32_t seed = karvel::test::seed(20261236);
  for (const char *fixture : {"priority_clocks.xml", "priority_partial.xml"}) {
    EXPECT_GT(checkPoints(fixture, true, false, 12, seed), 1000) << fixture;
  }
  // Without clocks each state has one valuation.
  EXPECT_GT(checkPoints("priority_channels.xml", true, false, 0, seed), 0);
}

TEST(BroadcastSemantics, EmittedSourcesAreWhereACombinationFires) {
  const std::uint32_t seed = karvel::test::seed(20261237);
  EXPECT_GT(checkPoints("broadcast.xml", false, true, 12, seed), 1000);
  // Several senders, and a sender with two sending edges, on one channel: the combinations of
  // one sending edge choose among themselves, and leave every other broadcast alone.
  EXPECT_GT(checkPoints("broadcast_senders.xml", false, true, 12, seed), 1000);
}

} // namespace

#endif // KARVEL_HAVE_MODEL_LOADER
