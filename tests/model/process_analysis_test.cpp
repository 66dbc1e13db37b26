// Process analysis: edge and channel tables, urgent edges, loop entries, the backward fixpoints
// of clock bounds and live variables, active clocks and edge clock sets.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "model/channel_table.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

namespace {

using dbm::makeRaw;

ExpressionRef constant(std::int32_t value) { return ExpressionRef(new Constant(value)); }

/// Does nothing; reads and writes the variables it is given, as an update or guard would.
class Effect : public TrivialExpression {
public:
  Effect(std::set<std::int32_t> read, std::set<std::int32_t> written) {
    reads = std::move(read);
    writes = std::move(written);
  }
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *) override { return 1; }
};

/// x_i - x_j bounded by the raw bound, as the compiler builds a simple clock guard.
ExpressionRef bound(std::uint32_t i, std::uint32_t j, std::int32_t c) {
  return ExpressionRef(new SimpleConstraintExpr(i, j, makeRaw(c, true)));
}

/// Clocks x, y and a hybrid clock h; ints i, j, k; one process P with n plain locations L0..,
/// L0 initial.
struct AnalysisModel {
  SystemRef system{new System()};
  Variable *x = nullptr, *y = nullptr, *h = nullptr;
  Variable *i = nullptr, *j = nullptr, *k = nullptr;
  Process *p = nullptr;
  std::vector<Location *> at;

  explicit AnalysisModel(std::int32_t n) {
    clearChannels();
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    x = s.addClock("x", 0.0, false);
    y = s.addClock("y", 0.0, false);
    h = s.addClock("h", 0.0, false);
    h->setHybrid(true);
    i = s.addStateVariable("i", 0, 9, 0, false);
    j = s.addStateVariable("j", 0, 9, 0, false);
    k = s.addStateVariable("k", 0, 9, 0, false);
    s.reserveLocations(static_cast<std::size_t>(n));
    ProcessRef process(new Process(n, "P"));
    s.addProcess(process, false);
    p = process.get();
    for (std::int32_t l = 0; l < n; ++l) {
      at.push_back(s.getLocationTable().addLocation(p->getIndex(), l, "L" + std::to_string(l),
                                                    false, false, false));
      p->setLocation(l, at.back());
    }
    p->setInitialLocation(at[0]);
  }
  ~AnalysisModel() { clearChannels(); }

  /// An edge from..to with the guard constraint, synchronisation channels (signed) and update.
  Edge *edge(std::int32_t from, std::int32_t to, ExpressionRef guard = constant(1),
             std::set<std::int32_t> channels = {}, ExpressionRef update = constant(0)) {
    EdgeRef e(new Edge());
    e->setSource(at[static_cast<std::size_t>(from)]);
    e->setTarget(at[static_cast<std::size_t>(to)]);
    e->setGuard(constant(1), std::move(guard), "g");
    const std::int32_t sync = channels.empty() ? 0 : *channels.begin();
    e->setSync(constant(sync), channels, channels.empty() ? "tau" : "c");
    e->setUpdate(std::move(update), "u");
    e->setProbability(constant(1), "1");
    std::vector<EdgeRef> edges = p->getEdges();
    edges.push_back(e);
    p->setEdges(std::move(edges));
    return e.get();
  }

  ExpressionRef effect(std::set<const Variable *> read, std::set<const Variable *> written) {
    std::set<std::int32_t> r, w;
    for (const Variable *v : read) {
      r.insert(v->getNumber());
    }
    for (const Variable *v : written) {
      w.insert(v->getNumber());
    }
    return ExpressionRef(new Effect(std::move(r), std::move(w)));
  }

  std::int32_t upper(std::int32_t location, const Variable *clock) const {
    const auto &map = p->getBounds(location).getUpperBounds();
    const auto found = map.find(clock->getValue(nullptr));
    return found == map.end() ? INT32_MIN : found->second;
  }
};

TEST(ProcessAnalysis, LoopEntriesAreTargetsOfBackEdges) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> edges;
    std::vector<bool> loopEntry; // per location L0..L4
  };
  const Case cases[] = {
      {"chain", {{0, 1}, {1, 2}}, {false, false, false, false, false}},
      {"back to L1", {{0, 1}, {1, 2}, {2, 1}}, {false, true, false, false, false}},
      {"back to the initial", {{0, 1}, {1, 2}, {2, 0}}, {true, false, false, false, false}},
      {"self loop", {{0, 0}}, {true, false, false, false, false}},
      {"diamond is no loop", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {false, false, false, false, false}},
      {"unreachable cycle", {{0, 1}, {3, 4}, {4, 3}}, {false, false, false, false, false}},
  };
  for (const Case &c : cases) {
    AnalysisModel model(5);
    for (const auto &[from, to] : c.edges) {
      model.edge(from, to);
    }
    model.system->analyseProcesses();
    for (std::size_t l = 0; l < 5; ++l) {
      EXPECT_EQ(model.at[l]->isLoopEntry(), c.loopEntry[l]) << c.name << " L" << l;
    }
  }
}

void *analyseOnThisThread(void *system) {
  static_cast<System *>(system)->analyseProcesses();
  return nullptr;
}

// The depth-first search keeps its path on the heap: a cycle of 20000 locations is analysed on a
// thread with a 256 KiB stack, where one call frame per location would overflow.
TEST(ProcessAnalysis, LongChainsAreSearchedWithoutRecursion) {
  constexpr std::int32_t kLength = 20000;
  AnalysisModel model(kLength);
  std::vector<EdgeRef> edges;
  for (std::int32_t l = 0; l < kLength; ++l) {
    EdgeRef e(new Edge());
    e->setSource(model.at[static_cast<std::size_t>(l)]);
    e->setTarget(model.at[static_cast<std::size_t>((l + 1) % kLength)]);
    e->setGuard(constant(1), constant(1), "1");
    e->setSync(constant(0), {}, "tau");
    e->setUpdate(constant(0), "");
    edges.push_back(e);
  }
  model.p->setEdges(std::move(edges));
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, analyseOnThisThread, model.system.get()), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(model.at[0]->isLoopEntry());
  EXPECT_FALSE(model.at[kLength / 2]->isLoopEntry());
}

TEST(ProcessAnalysis, UpperBoundsFlowBackwardsUntilAReset) {
  struct Case {
    const char *name;
    bool copies;                 // propagateCopies
    std::set<const char *> read; // of the update, by clock name
    std::set<const char *> written;
    std::int32_t xAtSource; // upper bound of x at L0, INT32_MIN for none
    std::int32_t yAtSource;
  };
  const Case cases[] = {
      {"no update", false, {}, {}, 5, INT32_MIN},
      {"reads x", false, {"x"}, {}, 5, INT32_MIN},
      {"resets x", false, {}, {"x"}, INT32_MIN, INT32_MIN},
      {"x := y without copies", false, {"y"}, {"x"}, INT32_MIN, INT32_MIN},
      {"x := y with copies", true, {"y"}, {"x"}, INT32_MIN, 5},
  };
  for (const Case &c : cases) {
    AnalysisModel model(3);
    auto pick = [&model](const std::set<const char *> &names) {
      std::set<const Variable *> out;
      for (const char *name : names) {
        out.insert(std::string(name) == "x" ? model.x : model.y);
      }
      return out;
    };
    // L0 -update-> L1 -> L2, where L2's invariant bounds x by 5.
    model.at[2]->setInvariant(bound(1, 0, 5), "x <= 5");
    model.edge(0, 1, constant(1), {}, model.effect(pick(c.read), pick(c.written)));
    model.edge(1, 2);
    model.system->setClockCopies(c.copies);
    model.system->analyseProcesses();
    EXPECT_EQ(model.upper(2, model.x), 5) << c.name;
    EXPECT_EQ(model.upper(1, model.x), 5) << c.name;
    EXPECT_EQ(model.upper(0, model.x), c.xAtSource) << c.name;
    EXPECT_EQ(model.upper(0, model.y), c.yAtSource) << c.name;
  }
}

// A copy passes the bounds of the clock it writes to the clocks it reads: for an update that
// writes x only perhaps (in a function, through a reference) as for one that certainly does, and
// for the bounds of the checked property too, which a later check without them must not keep.
TEST(ProcessAnalysis, CopiesCarryTheBoundsOfTheRunAndOfWhatMayBeWritten) {
  struct Case {
    const char *name;
    bool certain;           // x is in the write set, else only among the variables it may write
    std::int32_t runBound;  // the run's upper bound of x, INT32_MIN for none
    std::int32_t yAtSource; // upper bound of y at L0
    std::int32_t xAtSource;
  };
  const Case cases[] = {
      {"certain copy", true, INT32_MIN, 5, INT32_MIN},
      {"copy that may happen", false, INT32_MIN, 5, 5},
      {"certain copy, the run's larger bound", true, 9, 9, INT32_MIN},
      {"copy that may happen, the run's larger bound", false, 9, 9, 5},
  };
  for (const Case &c : cases) {
    // L0 -x := y-> L1, where L1's invariant bounds x by 5.
    AnalysisModel model(2);
    model.at[1]->setInvariant(bound(1, 0, 5), "x <= 5");
    std::set<const Variable *> written;
    if (c.certain) {
      written.insert(model.x);
    }
    Edge *copy = model.edge(0, 1, constant(1), {}, model.effect({model.y}, written));
    copy->setMayWrites({model.x->getNumber()});
    model.system->setClockCopies(true);
    model.system->analyseProcesses();
    EXPECT_EQ(model.upper(0, model.y), 5) << c.name << ", the model alone";
    ExtrapolationInfo run;
    if (c.runBound != INT32_MIN) {
      run.addUpperBound(model.x->getValue(nullptr), c.runBound);
    }
    model.system->boundClockCopies(run);
    EXPECT_EQ(model.upper(0, model.y), c.yAtSource) << c.name;
    EXPECT_EQ(model.upper(0, model.x), c.xAtSource) << c.name;
    model.system->boundClockCopies(ExtrapolationInfo());
    EXPECT_EQ(model.upper(0, model.y), 5) << c.name << ", after a run without bounds";
  }
}

TEST(ProcessAnalysis, BoundsOfGuardsAndLocationsWithoutEdges) {
  AnalysisModel model(2);
  model.at[0]->setInvariant(bound(2, 0, 7), "y <= 7");
  model.system->analyseProcesses();
  EXPECT_EQ(model.upper(0, model.y), 7);
  EXPECT_EQ(model.upper(0, model.x), INT32_MIN);
  EXPECT_EQ(model.upper(1, model.y), INT32_MIN);

  // A guard on a cycle reaches every location of the cycle.
  AnalysisModel cycle(3);
  cycle.edge(0, 1);
  cycle.edge(1, 2, bound(1, 0, 4));
  cycle.edge(2, 0);
  cycle.system->analyseProcesses();
  for (std::int32_t l = 0; l < 3; ++l) {
    EXPECT_EQ(cycle.upper(l, cycle.x), 4) << "L" << l;
  }
}

TEST(ProcessAnalysis, LiveVariablesFlowBackwardsUntilWritten) {
  struct Case {
    const char *name;
    bool secondWritesK;
    std::vector<std::set<const char *>> live; // per location
  };
  const Case cases[] = {
      {"k read at the end", false, {{"i", "j", "k"}, {"j", "k"}, {"k"}}},
      {"k written on the way", true, {{"i", "j"}, {"j"}, {"k"}}},
  };
  for (const Case &c : cases) {
    AnalysisModel model(3);
    // L0 -reads i-> L1 -reads j (writes k)-> L2, whose invariant reads k.
    model.at[2]->setInvariant(model.effect({model.k}, {}), "k");
    model.edge(0, 1, constant(1), {}, model.effect({model.i}, {}));
    std::set<const Variable *> written;
    if (c.secondWritesK) {
      written.insert(model.k);
    }
    model.edge(1, 2, constant(1), {}, model.effect({model.j}, written));
    model.system->analyseProcesses();
    for (std::size_t l = 0; l < 3; ++l) {
      std::set<std::int32_t> expected;
      for (const char *name : c.live[l]) {
        expected.insert(model.system->findVariable(name)->getNumber());
      }
      EXPECT_EQ(model.at[l]->getLiveVariables(), expected) << c.name << " L" << l;
    }
  }
}

TEST(ProcessAnalysis, UrgentEdgesAndChannelTables) {
  AnalysisModel model(2);
  const std::int32_t urgent = registerChannel(true, false, "u");
  const std::int32_t urgentBroadcast = registerChannel(true, true, "ub");
  const std::int32_t plain = registerChannel(false, false, "c");
  Edge *sendUrgent = model.edge(0, 1, constant(1), {urgent});
  Edge *receiveUrgent = model.edge(0, 1, constant(1), {-urgent});
  Edge *sendBroadcast = model.edge(0, 1, constant(1), {urgentBroadcast});
  model.edge(0, 1, constant(1), {-urgentBroadcast});
  model.edge(0, 1, constant(1), {plain});
  model.edge(1, 0, constant(1), {-plain});

  for (int run = 0; run < 2; ++run) { // a repeated analysis rebuilds the same tables
    model.system->analyseProcesses();
    const Location &l0 = *model.at[0];
    ASSERT_EQ(l0.getUrgentEdges().size(), 2U) << run;
    EXPECT_EQ(l0.getUrgentEdges()[0].get(), sendUrgent);
    EXPECT_EQ(l0.getUrgentEdges()[1].get(), receiveUrgent);
    ASSERT_EQ(l0.getUrgentBroadcastSends().size(), 1U) << run;
    EXPECT_EQ(l0.getUrgentBroadcastSends()[0].get(), sendBroadcast);
    // Bits c - 1: urgent 0, urgent broadcast 1 (never set), plain 2.
    EXPECT_EQ(l0.getUrgentChannels().sendBits(), std::vector<std::uint32_t>{0b001U});
    EXPECT_EQ(l0.getUrgentChannels().receiveBits(), std::vector<std::uint32_t>{0b001U});
    EXPECT_EQ(l0.getChannels().sendBits(), std::vector<std::uint32_t>{0b101U});
    EXPECT_EQ(l0.getChannels().receiveBits(), std::vector<std::uint32_t>{0b001U});
    EXPECT_EQ(model.at[1]->getChannels().receiveBits(), std::vector<std::uint32_t>{0b100U});
    EXPECT_TRUE(model.at[1]->getUrgentEdges().empty());
    ASSERT_EQ(model.p->getOutgoing()[0].size(), 5U) << run;
    ASSERT_EQ(model.p->getIncoming()[0].size(), 1U) << run;
    ASSERT_EQ(model.p->getIncoming()[1].size(), 5U) << run;
    for (const EdgeRef &e : model.p->getEdges()) {
      EXPECT_EQ(e->getProcess(), model.p);
    }
  }

  AnalysisModel stray(1);
  stray.edge(0, 0, constant(1), {7});
  EXPECT_THROW(stray.system->analyseProcesses(), Bug);
}

TEST(ProcessAnalysis, RepeatedAnalysisGivesTheSameResults) {
  AnalysisModel model(3);
  model.at[2]->setInvariant(bound(1, 0, 5), "x <= 5");
  model.edge(0, 1, bound(2, 0, 3), {}, model.effect({model.i}, {model.x}));
  model.edge(1, 2, constant(1), {}, model.effect({model.j}, {}));
  model.edge(2, 0);
  model.system->analyseProcesses();
  std::vector<ExtrapolationInfo> bounds;
  std::vector<std::set<std::int32_t>> live;
  for (std::int32_t l = 0; l < 3; ++l) {
    bounds.push_back(model.p->getBounds(l));
    live.push_back(model.at[static_cast<std::size_t>(l)]->getLiveVariables());
  }
  model.system->analyseProcesses();
  for (std::int32_t l = 0; l < 3; ++l) {
    EXPECT_TRUE(model.p->getBounds(l).equals(bounds[static_cast<std::size_t>(l)])) << l;
    EXPECT_EQ(model.at[static_cast<std::size_t>(l)]->getLiveVariables(),
              live[static_cast<std::size_t>(l)]);
    EXPECT_EQ(model.p->getOutgoing()[static_cast<std::size_t>(l)].size(), 1U);
  }
  EXPECT_TRUE(model.at[0]->isLoopEntry());
}

TEST(ProcessAnalysis, TablesOnlyLeavesBoundsAndLoopsAlone) {
  AnalysisModel model(2);
  model.edge(0, 1, bound(1, 0, 3));
  model.edge(1, 0);
  model.p->analyse(*model.system, false, true);
  EXPECT_EQ(model.p->getOutgoing()[0].size(), 1U);
  EXPECT_FALSE(model.at[0]->isLoopEntry());
  EXPECT_EQ(model.upper(0, model.x), INT32_MIN);
}

TEST(ClockUsage, ActiveClocksAndEdgeClockSets) {
  AnalysisModel model(2);
  model.at[1]->setInvariant(bound(1, 0, 5), "x <= 5");
  Edge *e = model.edge(0, 1, constant(1), {}, model.effect({model.y}, {model.x, model.i}));
  model.system->analyseProcesses();
  model.system->computeClockUsage();
  // Clock bits: t(0) 0, x 1, y 2, h 3. x is reset on the way to L1, so inactive at L0.
  EXPECT_EQ(model.at[0]->getActiveClocks(), std::vector<std::uint32_t>{0b0001U});
  EXPECT_EQ(model.at[1]->getActiveClocks(), std::vector<std::uint32_t>{0b0011U});
  EXPECT_EQ(e->getClocks(), std::vector<std::uint32_t>{0b0110U});
  model.system->computeClockUsage(); // replaces, does not accumulate
  EXPECT_EQ(model.at[1]->getActiveClocks(), std::vector<std::uint32_t>{0b0011U});

  AnalysisModel hybrid(1);
  hybrid.at[0]->setInvariant(bound(3, 0, 2), "h <= 2");
  hybrid.system->analyseProcesses();
  try {
    hybrid.system->computeClockUsage();
    FAIL() << "a bounded hybrid clock was accepted";
  } catch (const RuntimeException &error) {
    EXPECT_STREQ(error.what(), "Hybrid clock h should not be active in P");
  }
}

} // namespace
