#pragma once
// Hand-built networks for the tests of the successor-generating stages: processes with plain,
// urgent and committed locations, edges with any guard, synchronisation and update, channels of
// every kind; a recording sink; and the pool-balance check (states handed out by the System's
// pool minus states given back is 0 once a test has let go of everything).

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "dbm/federation.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "model/channel_table.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"
#include "model/variable.h"

namespace exploration_test {

/// An expression computed by a test function on the state (guards, synchronisations, updates).
class FnExpr : public TrivialExpression {
public:
  explicit FnExpr(std::function<std::int32_t(PublicState *)> fn) : fn_(std::move(fn)) {}
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *state) override { return fn_(state); }

private:
  std::function<std::int32_t(PublicState *)> fn_;
};

inline ExpressionRef fn(std::function<std::int32_t(PublicState *)> f) {
  return ExpressionRef(new FnExpr(std::move(f)));
}
inline ExpressionRef constant(std::int32_t value) { return ExpressionRef(new Constant(value)); }

/// x_i - x_j <= c (or < c) as a clock constraint that narrows the zone.
inline ExpressionRef clockBound(std::uint32_t i, std::uint32_t j, std::int32_t c,
                                bool strict = false) {
  return ExpressionRef(new SimpleConstraintExpr(i, j, dbm::makeRaw(c, !strict)));
}

/// A guard that counts its evaluations and answers `answer`.
inline ExpressionRef counting(int &count, std::int32_t answer) {
  return fn([&count, answer](PublicState *) {
    ++count;
    return answer;
  });
}

/// What an edge is built from; the default is a tau edge with a true guard and no update.
/// Set parts by chaining: EdgeSpec().guard(g).sync(c).
struct EdgeSpec {
  /// The guard predicate (`Edge::isEnabled`); null: true.
  EdgeSpec &guard(ExpressionRef e) {
    guard_ = std::move(e);
    return *this;
  }
  /// The guard in constraint form (`Edge::applyGuard`); null: the predicate.
  EdgeSpec &constraint(ExpressionRef e) {
    constraint_ = std::move(e);
    return *this;
  }
  /// A constant signed channel number (recorded as the edge's only channel).
  EdgeSpec &sync(std::int32_t value) {
    sync_ = value;
    return *this;
  }
  /// Any synchronisation expression, with the values the compiler would have recorded for it.
  EdgeSpec &syncExpr(ExpressionRef e, std::set<std::int32_t> recorded) {
    syncExpr_ = std::move(e);
    channels_ = std::move(recorded);
    return *this;
  }
  EdgeSpec &update(ExpressionRef e) {
    update_ = std::move(e);
    return *this;
  }

  ExpressionRef guard_;
  ExpressionRef constraint_;
  std::int32_t sync_ = 0;
  ExpressionRef syncExpr_;
  std::set<std::int32_t> channels_;
  ExpressionRef update_;
};

/// Location kinds.
enum Kind { Plain = 0, Urgent = 1, Committed = 2 };

/// A network built by hand. The channel table is process-wide: a kit empties it when it is made
/// and when it goes.
struct NetKit {
  SystemRef system{new System()};
  std::int32_t channelCount = 0;

  NetKit() {
    clearChannels();
    system->addClock("t(0)", 0.0, false);
    system->reserveLocations(512);
  }
  ~NetKit() { clearChannels(); }
  NetKit(const NetKit &) = delete;
  NetKit &operator=(const NetKit &) = delete;

  std::int32_t channel(const std::string &name, bool urgent = false, bool broadcast = false) {
    channelCount = registerChannel(urgent, broadcast, name);
    return channelCount;
  }
  /// A clock; its index is the returned variable's `evaluate(nullptr)`.
  std::uint32_t clock(const std::string &name) {
    system->addClock(name, 0.0, false);
    return static_cast<std::uint32_t>(system->getClockCount() - 1);
  }
  Variable *integer(const std::string &name, std::int32_t lower, std::int32_t upper,
                    std::int32_t initial) {
    return system->addStateVariable(name, lower, upper, initial, false);
  }

  /// A process whose locations are named and of the given kinds; the first is initial.
  Process *process(const std::string &name, const std::vector<std::pair<std::string, Kind>> &locs) {
    ProcessRef p(new Process(static_cast<std::int32_t>(locs.size()), name));
    p->setTemplateName(name);
    system->addProcess(p, false);
    p->getOutgoing().resize(locs.size());
    p->getIncoming().resize(locs.size());
    for (std::size_t k = 0; k < locs.size(); ++k) {
      Location *l = system->getLocationTable().addLocation(
          p->getIndex(), static_cast<std::int32_t>(k), locs[k].first, locs[k].second == Committed,
          locs[k].second == Urgent, false);
      l->getChannels() = ChannelBitPair(64);
      l->getUrgentChannels() = ChannelBitPair(64);
      p->setLocation(static_cast<std::int32_t>(k), l);
    }
    p->setInitialLocation(p->getLocation(0));
    return p.get();
  }

  Edge *edge(Process &p, std::int32_t from, std::int32_t to, const EdgeSpec &spec = EdgeSpec()) {
    EdgeRef e(new Edge());
    Location *source = p.getLocation(from);
    e->setSource(source);
    e->setTarget(p.getLocation(to));
    e->setProcess(&p);
    ExpressionRef guard = spec.guard_ ? spec.guard_ : constant(1);
    e->setGuard(guard, spec.constraint_ ? spec.constraint_ : guard, "guard");
    std::set<std::int32_t> channels = spec.channels_;
    if (!spec.syncExpr_ && spec.sync_ != 0) {
      channels.insert(spec.sync_);
    }
    e->setSync(spec.syncExpr_ ? spec.syncExpr_ : constant(spec.sync_), channels, "sync");
    e->setUpdate(spec.update_ ? spec.update_ : constant(1), "update");
    e->setProbability(constant(1), "1");
    for (const std::int32_t value : channels) {
      if (value == 0) {
        continue;
      }
      const std::int32_t c = value > 0 ? value : -value;
      const ChannelInfo &info = getChannels().at(static_cast<std::size_t>(c - 1));
      if (info.urgent && info.broadcast && value > 0) {
        source->addUrgentBroadcastSend(e.get());
      } else if (info.urgent && !info.broadcast) {
        source->addUrgentEdge(e.get());
        value > 0 ? source->getUrgentChannels().setSend(c - 1)
                  : source->getUrgentChannels().setReceive(c - 1);
      }
    }
    std::vector<EdgeRef> edges = p.getEdges();
    edges.push_back(e);
    p.setEdges(std::move(edges));
    p.getOutgoing()[static_cast<std::size_t>(from)].push_back(e);
    p.getIncoming()[static_cast<std::size_t>(to)].push_back(e);
    return e.get();
  }

  /// The initial state, from the pool: every process in its first location, the origin zone.
  SymbolicState *initial() { return system->getInitialState(nullptr); }
  /// The initial state with process p in its location number locs[p].
  SymbolicState *at(const std::vector<std::int32_t> &locs) {
    SymbolicState *s = initial();
    for (std::size_t p = 0; p < locs.size(); ++p) {
      s->setLocation(static_cast<std::uint32_t>(p),
                     system->getProcesses()[p]->getLocation(locs[p]));
    }
    return s;
  }

  /// States handed out by the pool and not given back.
  std::int64_t statesInUse() const {
    return static_cast<std::int64_t>(system->statesHandedOut()) -
           static_cast<std::int64_t>(system->statesReturned());
  }
};

/// The edges of a transition by their guard text positions: "P:A->B" per edge, joined by ",".
inline std::string describe(Transition t) {
  if (t.isNull()) {
    return "null";
  }
  std::string out;
  for (Edge *const *e = t.edges(); *e != nullptr; ++e) {
    if (!out.empty()) {
      out += ",";
    }
    out += (*e)->getProcess()->getName() + ":" + (*e)->getSource()->getName() + "->" +
           (*e)->getTarget()->getName();
  }
  return out.empty() ? "end" : out;
}

/// The locations of a state, "A B C".
inline std::string locationsOf(const SymbolicState &s) {
  std::string out;
  for (std::int32_t p = 0; p < s.getStaticProcessCount(); ++p) {
    if (!out.empty()) {
      out += " ";
    }
    const Location *l = s.getLocation(static_cast<std::uint32_t>(p));
    out += l == nullptr ? "-" : l->getName();
  }
  return out;
}

/// One item as the recording sink saw it.
struct Seen {
  bool null = false;
  const SymbolicState *state = nullptr; ///< compared only, never read after the put
  std::string transition;
  std::string locations;
  std::int32_t retain = 0;
  dbm::fed_t zone;
  base::ObjectRef<base::Object> extra;
  dbm::fed_t source; ///< the zone of the recorded source at the time of the item, if one is set
};

/// Records every item. With `owns` set it takes over each non-null item's state (a stage behind
/// the copy stage) and gives it back; without, only the end marker's state (right behind the
/// transition stage). Answers `answer`. With `recorded` set it also keeps the zone of that state,
/// which a successor stage overwrites with each item's guard-restricted source.
class RecordingSink : public pipeline::Sink<Successor> {
public:
  explicit RecordingSink(bool owns, bool answer = true, const SymbolicState *recorded = nullptr)
      : owns_(owns), answer_(answer), recorded_(recorded) {}

  bool put(Successor *item) override {
    Seen seen;
    if (item == nullptr) {
      seen.null = true;
      items.push_back(seen);
      return answer_;
    }
    seen.state = item->state;
    seen.transition = describe(item->transition);
    seen.locations = locationsOf(*item->state);
    seen.retain = item->state->getLoopMark();
    seen.zone = item->state->getZone();
    seen.extra = item->extra;
    if (recorded_ != nullptr) {
      seen.source = recorded_->getZone();
    }
    items.push_back(seen);
    const bool end = item->transition.isNull() || item->transition.edges()[0] == nullptr;
    if (owns_ || end) {
      item->state->recycle();
    }
    return answer_;
  }

  /// The transitions seen, in order ("null" for a null item, "end" for the end marker).
  std::vector<std::string> transitions() const {
    std::vector<std::string> out;
    for (const Seen &s : items) {
      out.push_back(s.null ? "null" : s.transition);
    }
    return out;
  }

  std::vector<Seen> items;

private:
  bool owns_;
  bool answer_;
  const SymbolicState *recorded_;
};

/// The interned transition of the given edges, in order.
inline Transition transitionOf(std::vector<Edge *> edges) {
  edges.push_back(nullptr);
  return Transition::intern(edges.data());
}

/// A transition stage of type Stage over the kit's system, connected to `sink` and prepared.
template <typename Stage>
std::unique_ptr<Stage> preparedStage(NetKit &kit, pipeline::Sink<Successor> &sink) {
  auto stage = std::make_unique<Stage>();
  stage->connect(&sink);
  stage->setProperty(verifier::SYSTEM, kit.system.get());
  stage->prepare();
  return stage;
}

/// Runs one state through a freshly prepared transition stage of type Stage into a recording
/// sink; the transitions it emitted, end marker included.
template <typename Stage>
std::vector<std::string> enumerateWith(NetKit &kit, SymbolicState *state) {
  RecordingSink sink(false);
  preparedStage<Stage>(kit, sink)->put(state);
  return sink.transitions();
}

/// What a `put` raised as `SuccessorException`: "message|context|state text", or "returned".
template <typename Stage> std::string successorFailureOf(Stage &stage, SymbolicState *state) {
  try {
    stage.put(state);
  } catch (const SuccessorException &e) {
    return std::string(e.what()) + "|" + e.context() + "|" + e.state();
  }
  return "returned";
}

/// A row of an enumeration table: it builds a network, picks a state and names what a
/// transition stage emits for it.
struct EnumerationCase {
  const char *name;
  std::function<SymbolicState *(NetKit &)> build;
  std::vector<std::string> expected;
};

/// Keeps the interned transitions of one state; gives the state back at the end marker.
struct TransitionList : pipeline::Sink<Successor> {
  std::vector<Transition> transitions;
  bool put(Successor *item) override {
    if (item->transition.edges()[0] == nullptr) {
      item->state->recycle();
    } else {
      transitions.push_back(item->transition);
    }
    return true;
  }
};

/// Keeps the states it receives.
struct Keep : pipeline::Sink<Successor> {
  std::vector<SymbolicState *> states;
  bool put(Successor *item) override {
    if (item != nullptr) {
      states.push_back(item->state);
    }
    return true;
  }
};

/// Makes the zone of `s` the single valuation v (v[0] for the reference clock is ignored).
inline void setPoint(SymbolicState &s, const std::vector<std::int32_t> &v) {
  dbm::fed_t &zone = s.getZone();
  zone.setEmpty(static_cast<std::uint32_t>(v.size()));
  zone.makeUnconstrained();
  for (std::uint32_t k = 1; k < v.size(); ++k) {
    zone.constrainClockTo(k, v[k]);
  }
}

} // namespace exploration_test
