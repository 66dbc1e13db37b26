// The broadcast successor stage: how a broadcast item's zone is split by its receivers' guards,
// how pieces of several combinations of one channel cut each other back at the flush, what a
// non-broadcast item becomes, and a stage left empty by an exception or a new search.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "exploration/broadcast_successor_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "model/exceptions.h"
#include "stage_kit.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "fixture_states.h"
#endif

namespace {

using namespace exploration_test;

/// A hand-built network with two broadcast channels: S sends on b to R1 and R2, T sends on c to
/// R2. R1's guard throws while `failing` is set. No XML needed, so that failures can be injected.
struct ThrowingNet {
  NetKit kit;
  bool failing = false;
  Edge *sendB = nullptr;
  Edge *sendC = nullptr;
  Edge *risky = nullptr;
  Edge *receiveB = nullptr;
  Edge *receiveC = nullptr;

  ThrowingNet() {
    const std::int32_t b = kit.channel("b", false, true);
    const std::int32_t c = kit.channel("c", false, true);
    Process *s = kit.process("S", {{"Go", Plain}, {"Done", Plain}});
    Process *t = kit.process("T", {{"Go", Plain}, {"Done", Plain}});
    Process *r1 = kit.process("R1", {{"Wait", Plain}, {"Done", Plain}});
    Process *r2 = kit.process("R2", {{"Wait", Plain}, {"Done", Plain}});
    sendB = kit.edge(*s, 0, 1, EdgeSpec().sync(b));
    sendC = kit.edge(*t, 0, 1, EdgeSpec().sync(c));
    ExpressionRef guard = fn([this](PublicState *) -> std::int32_t {
      if (failing) {
        throw std::runtime_error("guard failure");
      }
      return 1;
    });
    risky = kit.edge(*r1, 0, 1, EdgeSpec().sync(-b).constraint(guard));
    receiveB = kit.edge(*r2, 0, 1, EdgeSpec().sync(-b));
    receiveC = kit.edge(*r2, 0, 1, EdgeSpec().sync(-c));
  }
  /// S, R1 and R2 on b.
  Transition onB() { return transitionOf({sendB, risky, receiveB}); }
  /// T and R2 on c.
  Transition onC() { return transitionOf({sendC, receiveC}); }
};

/// Throws at the `limit`-th successor it is given (counting from 0), after giving its state
/// back; gives back the others.
struct FailingSink : pipeline::Sink<Successor> {
  int limit;
  int seen = 0;
  explicit FailingSink(int limit) : limit(limit) {}
  bool put(Successor *item) override {
    item->state->recycle();
    if (seen++ == limit) {
      throw std::runtime_error("downstream failure");
    }
    return true;
  }
};

// Both stages are kept between searches: whatever makes an exception leave this one, it must
// leave it empty, with every grouped source state back in the pool.
TEST(SuccessorFilterBroadcast, AnExceptionLeavesTheStageEmpty) {
  struct Case {
    const char *name;
    bool failingGuard;    ///< the first receiver's guard throws while the second item is grouped
    int failingSuccessor; ///< the sink throws at this successor of the flush (-1: never)
  };
  const Case cases[] = {
      {"a guard throws while grouping", true, -1},
      {"the first emitted successor throws", false, 0},
      {"a later emitted successor throws", false, 1},
  };
  for (const Case &c : cases) {
    ThrowingNet net;
    SuccessorFilterBroadcast stage;
    FailingSink sink(c.failingSuccessor);
    stage.setProperty(verifier::SYSTEM, net.kit.system.get());
    stage.connect(&sink);
    Successor a{net.kit.initial(), net.onC(), {}};
    EXPECT_TRUE(stage.put(&a)) << c.name;
    net.failing = c.failingGuard;
    Successor b{net.kit.initial(), net.onB(), {}};
    if (c.failingGuard) {
      EXPECT_THROW(stage.put(&b), std::runtime_error) << c.name;
    } else {
      EXPECT_TRUE(stage.put(&b)) << c.name;
      EXPECT_EQ(stage.groupCount(), 2u) << c.name;
      EXPECT_THROW(stage.put(nullptr), std::runtime_error) << c.name;
    }
    EXPECT_EQ(stage.groupCount(), 0u) << c.name;
    EXPECT_EQ(stage.pieceCount(), 0u) << c.name;
    EXPECT_EQ(net.kit.statesInUse(), 0) << c.name;
    // Nothing of the abandoned state comes out at the next flush.
    const int before = sink.seen;
    EXPECT_FALSE(stage.put(nullptr)) << c.name;
    EXPECT_EQ(sink.seen, before) << c.name;
  }
}

// A search that the transition stage ended after some broadcast items were grouped leaves them
// in the stage: the next search's `prepare` gives their states back, and so does destruction.
TEST(SuccessorFilterBroadcast, PrepareAndDestructionGiveGroupedStatesBack) {
  ThrowingNet net;
  RecordingSink sink(true);
  {
    SuccessorFilterBroadcast stage;
    stage.setProperty(verifier::SYSTEM, net.kit.system.get());
    stage.connect(&sink);
    Successor a{net.kit.initial(), net.onB(), {}};
    EXPECT_TRUE(stage.put(&a));
    EXPECT_EQ(net.kit.statesInUse(), 1);
    stage.prepare();
    EXPECT_EQ(stage.groupCount(), 0u);
    EXPECT_EQ(net.kit.statesInUse(), 0);
    EXPECT_FALSE(stage.put(nullptr));
    EXPECT_TRUE(sink.items.empty());

    Successor b{net.kit.initial(), net.onB(), {}};
    EXPECT_TRUE(stage.put(&b));
  }
  EXPECT_EQ(net.kit.statesInUse(), 0);
  EXPECT_TRUE(sink.items.empty());
}

TEST(SuccessorFilterBroadcast, TheFactoryBuildsIt) {
  FilterConfiguration configuration;
  std::unique_ptr<pipeline::Connectable> stage =
      createSuccessorFilterBroadcast(configuration, stagenames::SUCCESSOR_FILTER);
  EXPECT_NE(dynamic_cast<SuccessorFilterBroadcast *>(stage.get()), nullptr);
}

TEST(SuccessorFilterBroadcast, PiecesAreReused) {
  ThrowingNet net;
  RecordingSink sink(true);
  SuccessorFilterBroadcast stage;
  stage.setProperty(verifier::SYSTEM, net.kit.system.get());
  stage.connect(&sink);
  for (int round = 0; round < 3; ++round) {
    Successor a{net.kit.initial(), net.onB(), {}};
    Successor b{net.kit.initial(), net.onC(), {}};
    stage.put(&a);
    stage.put(&b);
    EXPECT_EQ(stage.pieceCount(), 2u);
    stage.flush();
    EXPECT_EQ(stage.freePieceCount(), 2u) << "round " << round;
  }
  const std::string b = "S:Go->Done,R1:Wait->Done,R2:Wait->Done";
  const std::string c = "T:Go->Done,R2:Wait->Done";
  EXPECT_EQ(sink.transitions(), (std::vector<std::string>{b, c, b, c, b, c}));
  sink.items.clear();
  EXPECT_EQ(net.kit.statesInUse(), 0);
}

#if KARVEL_HAVE_MODEL_LOADER

/// An edge of the broadcast fixture: process, source, target and which of several such edges.
using EdgeName = std::tuple<const char *, const char *, const char *, int>;

/// One successor as the sink sees it: its transition, the part of the source zone it was
/// computed from (recorded by the stage) and what its extra predicate leaves of the
/// unconstrained zone.
struct Piece {
  const char *transition;
  const char *source;
  const char *extra = "none";
};

TEST(SuccessorFilterBroadcast, PiecesOfBroadcastItems) {
  struct Row {
    const char *name;
    std::vector<std::pair<std::string, std::string>> locations;
    const char *zone;
    const char *itemExtra; ///< the predicate every item carries, or null
    std::vector<std::vector<EdgeName>> items;
    std::vector<bool> answers;      ///< what each put answers
    std::vector<Piece> beforeFlush; ///< computed while the items were put
    std::vector<Piece> atFlush;     ///< computed by the flush
  };
  const EdgeName send{"S", "Go", "Done", 0};
  const EdgeName all{"R1", "All", "Done", 0};
  const EdgeName none{"R1", "None", "Done", 0};
  const EdgeName half1{"R1", "Half", "Done", 0};
  const EdgeName half2{"R2", "Half", "Done", 0};
  const EdgeName twoLow{"R1", "Two", "Done", 0};
  const EdgeName twoHigh{"R1", "Two", "Half", 0};
  const char *box = "x <= 10 && R1.z <= 10 && R2.z <= 10";
  const Row rows[] = {
      {"the sender alone: its successor at once",
       {{"R1", "Off"}, {"R2", "Off"}},
       box,
       nullptr,
       {{send}},
       {true},
       {{"S:Go->Done", box}},
       {}},
      {"a receiver true everywhere: one piece with it",
       {{"R1", "All"}, {"R2", "Off"}},
       box,
       nullptr,
       {{send, all}},
       {true},
       {},
       {{"S:Go->Done,R1:All->Done", box}}},
      {"a receiver false everywhere: one piece without it, extra unchanged",
       {{"R1", "None"}, {"R2", "Off"}},
       box,
       "x <= 9",
       {{send, none}},
       {true},
       {},
       {{"S:Go->Done", "x <= 9 && R1.z <= 10 && R2.z <= 10", "x <= 9"}}},
      {"a receiver on half the zone: two pieces, the one without it gains its negated guard",
       {{"R1", "Half"}, {"R2", "Off"}},
       box,
       nullptr,
       {{send, half1}},
       {true},
       {},
       {{"S:Go->Done", "x <= 10 && R1.z > 5 && R1.z <= 10 && R2.z <= 10", "R1.z > 5"},
        {"S:Go->Done,R1:Half->Done", "x <= 10 && R1.z <= 5 && R2.z <= 10"}}},
      {"two receivers on half the zone each: four pieces",
       {{"R1", "Half"}, {"R2", "Half"}},
       box,
       nullptr,
       {{send, half1, half2}},
       {true},
       {},
       {{"S:Go->Done", "x <= 10 && R1.z > 5 && R1.z <= 10 && R2.z > 5 && R2.z <= 10",
         "R1.z > 5 && R2.z > 5"},
        {"S:Go->Done,R2:Half->Done", "x <= 10 && R1.z > 5 && R1.z <= 10 && R2.z <= 5", "R1.z > 5"},
        {"S:Go->Done,R1:Half->Done", "x <= 10 && R1.z <= 5 && R2.z > 5 && R2.z <= 10", "R2.z > 5"},
        {"S:Go->Done,R1:Half->Done,R2:Half->Done", "x <= 10 && R1.z <= 5 && R2.z <= 5"}}},
      {"an extra predicate false on the zone rejects the item",
       {{"R1", "All"}, {"R2", "Off"}},
       box,
       "x > 20",
       {{send, all}},
       {false},
       {},
       {}},
      // R1 can receive by z < 3 or by z > 5: where it could by the other combination, a piece
      // that leaves it out is cut back; the two pieces without it meet and one remains.
      {"pieces of two combinations of one channel cut each other back",
       {{"R1", "Two"}, {"R2", "Off"}},
       box,
       nullptr,
       {{send, twoLow}, {send, twoHigh}},
       {true, true},
       {},
       {{"S:Go->Done,R1:Two->Done", "x <= 10 && R1.z < 3 && R2.z <= 10"},
        {"S:Go->Done", "x <= 10 && R1.z >= 3 && R1.z <= 5 && R2.z <= 10", "R1.z <= 5"},
        {"S:Go->Done,R1:Two->Half", "x <= 10 && R1.z > 5 && R1.z <= 10 && R2.z <= 10"}}},
      {"identical pieces of two groups: one successor",
       {{"R1", "All"}, {"R2", "Off"}},
       box,
       nullptr,
       {{send, all}, {send, all}},
       {true, true},
       {},
       {{"S:Go->Done,R1:All->Done", box}}},
      {"a flush without groups", {}, box, nullptr, {}, {}, {}, {}},
  };
  for (const Row &row : rows) {
    LoadedModel model = loadModel(fixturePath("broadcast.xml"));
    System &system = *model.system;
    const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
    SymbolicState *recorded = system.getInitialState(nullptr);
    SuccessorFilterBroadcast stage;
    RecordingSink sink(true, true, recorded);
    stage.setProperty(verifier::SYSTEM, &system);
    stage.setProperty(verifier::RECORD_SOURCE, recorded);
    stage.connect(&sink);
    const ExpressionRef extra =
        row.itemExtra != nullptr ? predicateOf(system, row.itemExtra) : ExpressionRef();
    for (std::size_t k = 0; k < row.items.size(); ++k) {
      std::vector<Edge *> edges;
      for (const auto &[p, from, to, nth] : row.items[k]) {
        edges.push_back(edgeNamed(system, p, from, to, nth));
      }
      Successor item{stateAt(system, row.locations, row.zone), transitionOf(edges), extra};
      EXPECT_EQ(stage.put(&item), row.answers[k]) << row.name << ": item " << k;
    }
    const auto check = [&](const std::vector<Piece> &expected, const char *when) {
      std::vector<std::string> want;
      for (const Piece &p : expected) {
        want.push_back(p.transition);
      }
      ASSERT_EQ(sink.transitions(), want) << row.name << " " << when;
      for (std::size_t k = 0; k < expected.size(); ++k) {
        const Seen &c = sink.items[k];
        EXPECT_TRUE(sameZone(c.source, zoneOf(system, expected[k].source)))
            << row.name << " " << when << ": " << c.transition << " from " << zoneText(c.source);
        const std::string wantExtra = std::string(expected[k].extra) == "none"
                                          ? "none"
                                          : zoneText(zoneOf(system, expected[k].extra));
        EXPECT_EQ(predicateText(system, c.extra), wantExtra)
            << row.name << " " << when << ": " << c.transition;
      }
    };
    check(row.beforeFlush, "before the flush");
    sink.items.clear();
    EXPECT_FALSE(stage.put(nullptr)) << row.name;
    check(row.atFlush, "at the flush");
    if (row.itemExtra != nullptr && row.atFlush.size() == 1) {
      // Where no receiver split the piece, the item's predicate travels unchanged.
      EXPECT_EQ(sink.items.front().extra.get(), extra.get()) << row.name;
    }
    EXPECT_EQ(stage.groupCount(), 0u) << row.name;
    sink.items.clear();
    recorded->recycle();
    EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before) << row.name;
  }
}

// With exact extras, the piece that the flush cut back carries a predicate that narrows the whole
// source to exactly its zone (without, its extra "R1.z <= 5" would let the sender fire alone
// where R1 must receive by z < 3); the pieces nothing was cut from keep theirs. Zones and
// transitions are those of the default stage.
TEST(SuccessorFilterBroadcast, WithExactExtrasACutPieceCarriesItsZone) {
  LoadedModel model = loadModel(fixturePath("broadcast.xml"));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  const Transition low =
      transitionOf({edgeNamed(system, "S", "Go", "Done"), edgeNamed(system, "R1", "Two", "Done")});
  const Transition high =
      transitionOf({edgeNamed(system, "S", "Go", "Done"), edgeNamed(system, "R1", "Two", "Half")});
  const char *box = "x <= 10 && R1.z <= 10 && R2.z <= 10";
  std::vector<std::string> seen[2];
  for (const bool exact : {false, true}) {
    SymbolicState *recorded = system.getInitialState(nullptr);
    SuccessorFilterBroadcast stage;
    RecordingSink sink(true, true, recorded);
    stage.setProperty(verifier::SYSTEM, &system);
    stage.setProperty(verifier::RECORD_SOURCE, recorded);
    stage.setExactExtras(exact);
    stage.connect(&sink);
    for (const Transition t : {low, high}) {
      Successor item{stateAt(system, {{"R1", "Two"}, {"R2", "Off"}}, box), t, {}};
      stage.put(&item);
    }
    stage.flush();
    for (const Seen &s : sink.items) {
      seen[exact ? 1 : 0].push_back(s.transition + " from " + zoneText(s.source));
      if (exact && s.transition == "S:Go->Done") {
        EXPECT_NE(dynamic_cast<ZonePredicate *>(s.extra.get()), nullptr);
        EXPECT_EQ(predicateText(system, s.extra), zoneText(s.source));
      } else if (exact) {
        EXPECT_FALSE(s.extra) << s.transition;
      }
    }
    sink.items.clear();
    recorded->recycle();
  }
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[1].size(), 3u);
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before);
}

// An item that does not send on a broadcast channel is computed as the plain stage computes it.
TEST(SuccessorFilterBroadcast, OtherItemsAsOnThePlainStage) {
  LoadedModel model = loadModel(fixturePath("broadcast.xml"));
  System &system = *model.system;
  const std::uint64_t before = system.statesHandedOut() - system.statesReturned();
  const Transition solo = transitionOf({edgeNamed(system, "S", "Solo", "Go")});
  for (const char *zone : {"x <= 10", "x >= 6 && x <= 10"}) {
    std::vector<std::string> seen[2];
    std::vector<bool> answers;
    for (int broadcastStage = 0; broadcastStage < 2; ++broadcastStage) {
      SuccessorFilter plain;
      SuccessorFilterBroadcast broadcast;
      SuccessorFilter &stage = broadcastStage != 0 ? broadcast : plain;
      RecordingSink sink(true);
      stage.setProperty(verifier::SYSTEM, &system);
      const std::int32_t mode = 0;
      stage.setProperty(verifier::SPACEOPT, &mode);
      stage.connect(&sink);
      Successor item{stateAt(system, {{"S", "Solo"}}, zone), solo, {}};
      answers.push_back(stage.put(&item));
      for (const Seen &s : sink.items) {
        seen[broadcastStage].push_back(s.transition + " " + s.locations + " " + zoneText(s.zone) +
                                       " " + std::to_string(s.retain));
      }
    }
    EXPECT_EQ(seen[1], seen[0]) << zone;
    EXPECT_EQ(answers[1], answers[0]) << zone;
  }
  EXPECT_EQ(system.statesHandedOut() - system.statesReturned(), before);
}

#endif // KARVEL_HAVE_MODEL_LOADER

} // namespace
