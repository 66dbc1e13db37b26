/*
 * Runs the transition stage on small hand-built networks and checks which transitions it emits, in
 * what order, and how it fails. A table of cases turns the emitted successors into text, such as
 * "P:A->X1,Q:C->Y1" for an emitter and its receiver, with "end" for the closing marker. The
 * separate tests cover evaluation order, overflow, wrong channels, exceptions from the next stage
 * and dynamic processes. Beside the output they check that no state stays in use, because the
 * stage takes over the state it is given and has to release or hand on that state on failing paths
 * too.
 */
#include "exploration/transition_filter.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

// Fixes the stage type of the shared helper, so the rows and tests below need only a network and a
// state. An exception from the stage passes through to the caller, which the tests with
// EXPECT_THROW rely on.
std::vector<std::string> enumerate(NetKit &kit, SymbolicState *state) {
  return enumerateWith<TransitionFilter>(kit, state);
}

// Every row builds a network, picks a state and lists what the stage emits for it.
const EnumerationCase kEnumeration[] = {
    {"nothing enabled gives only the end marker",
     [](NetKit &k) {
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       // A constant 0 guard disables the edge while leaving it in the process, so the stage has an
       // edge to look at and reject. The end marker is still due.
       k.edge(*p, 0, 1, EdgeSpec().guard(constant(0)));
       return k.initial();
     },
     {"end"}},
    {"receivers without an emitter give only the end marker",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       const std::int32_t b = k.channel("b", false, true);
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       // A positive channel number sends and its negation receives. P waits on a handshake channel
       // and Q on a broadcast one, and neither kind may fire without a sender.
       k.edge(*p, 0, 1, EdgeSpec().sync(-c));
       k.edge(*q, 0, 1, EdgeSpec().sync(-b));
       return k.initial();
     },
     {"end"}},
    {"handshakes pair every emitter with every receiver of another process, internal first",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       Process *p = k.process("P", {{"A", Plain}, {"X1", Plain}, {"X2", Plain}, {"Z", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"Y1", Plain}});
       Process *r = k.process("R", {{"E", Plain}, {"Y2", Plain}, {"T", Plain}});
       // Two emitters in P times one receiver each in Q and R give four handshakes. The emitter
       // varies slowest: X1 meets Q and then R before X2 gets its turn. R's internal edge is added
       // last yet comes out first.
       k.edge(*p, 0, 1, EdgeSpec().sync(c));
       k.edge(*p, 0, 2, EdgeSpec().sync(c));
       k.edge(*p, 0, 3, EdgeSpec().sync(-c)); // never pairs with P's own emitters
       k.edge(*q, 0, 1, EdgeSpec().sync(-c));
       k.edge(*r, 0, 1, EdgeSpec().sync(-c));
       k.edge(*r, 0, 2);
       return k.initial();
     },
     {"R:E->T", "P:A->X1,Q:C->Y1", "P:A->X1,R:E->Y2", "P:A->X2,Q:C->Y1", "P:A->X2,R:E->Y2", "end"}},
    {"a broadcast varies the lowest-numbered receiving process fastest",
     [](NetKit &k) {
       const std::int32_t b = k.channel("b", false, true);
       Process *x = k.process("X", {{"S", Plain}, {"T", Plain}});
       Process *p = k.process("P", {{"A", Plain}, {"a", Plain}, {"b", Plain}});
       // Q has no edges and sits between the two receivers, so the enumeration has to step over a
       // process that cannot take part without losing its place.
       k.process("Q", {{"Idle", Plain}});
       Process *r = k.process("R", {{"C", Plain}, {"c", Plain}, {"d", Plain}, {"e", Plain}});
       // P offers 2 receiving edges and R offers 3, so 2 * 3 = 6 combinations follow. P, created
       // before R, changes at every step, and R moves on only once P has gone through both of its
       // edges.
       k.edge(*x, 0, 1, EdgeSpec().sync(b));
       k.edge(*p, 0, 1, EdgeSpec().sync(-b));
       k.edge(*p, 0, 2, EdgeSpec().sync(-b));
       k.edge(*r, 0, 1, EdgeSpec().sync(-b));
       k.edge(*r, 0, 2, EdgeSpec().sync(-b));
       k.edge(*r, 0, 3, EdgeSpec().sync(-b));
       return k.initial();
     },
     {"X:S->T,P:A->a,R:C->c", "X:S->T,P:A->b,R:C->c", "X:S->T,P:A->a,R:C->d",
      "X:S->T,P:A->b,R:C->d", "X:S->T,P:A->a,R:C->e", "X:S->T,P:A->b,R:C->e", "end"}},
    {"a broadcast without an enabled receiver fires alone",
     [](NetKit &k) {
       const std::int32_t b = k.channel("b", false, true);
       Process *x = k.process("X", {{"S", Plain}, {"T", Plain}});
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       k.edge(*x, 0, 1, EdgeSpec().sync(b));
       // The only possible receiver is disabled by its guard. Unlike a handshake, a broadcast does
       // not wait for a partner, so X moves by itself.
       k.edge(*p, 0, 1, EdgeSpec().guard(constant(0)).sync(-b));
       return k.initial();
     },
     {"X:S->T", "end"}},
    {"with a committed process only transitions that involve a committed process fire",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       const std::int32_t b = k.channel("b", false, true);
       const std::int32_t d = k.channel("d", false, true);
       Process *p = k.process("P", {{"K", Committed}, {"P1", Plain}, {"P2", Plain}, {"P3", Plain}});
       Process *q = k.process("Q", {{"A", Plain}, {"Q1", Plain}, {"Q2", Plain}, {"Q3", Plain}});
       Process *r = k.process("R", {{"E", Plain}, {"R1", Plain}, {"R2", Plain}, {"R3", Plain}});
       // Only P starts in a committed location. The three expected lines also show the order of
       // the kinds: internal, then handshake, then broadcast. A committed receiver is enough to
       // let an uncommitted sender fire.
       k.edge(*p, 0, 1);                     // internal, committed: fires
       k.edge(*q, 0, 1);                     // internal, not committed: blocked
       k.edge(*q, 0, 2, EdgeSpec().sync(c)); // pairs with P (committed) and R (not)
       k.edge(*p, 0, 2, EdgeSpec().sync(-c));
       k.edge(*r, 0, 1, EdgeSpec().sync(-c));
       k.edge(*r, 0, 2, EdgeSpec().sync(b)); // P receives: fires with every combination
       k.edge(*p, 0, 3, EdgeSpec().sync(-b));
       k.edge(*q, 0, 3, EdgeSpec().sync(-b));
       k.edge(*r, 0, 3, EdgeSpec().sync(d)); // only Q receives: blocked
       k.edge(*q, 0, 3, EdgeSpec().sync(-d));
       return k.initial();
     },
     {"P:K->P1", "Q:A->Q2,P:K->P2", "R:E->R2,P:K->P3,Q:A->Q3", "end"}},
};

// Each row gets its own network, so channel numbers, process order and the count of states in use
// never carry over from the row before.
TEST(TransitionFilter, EnumerationOrderAndRules) {
  for (const EnumerationCase &c : kEnumeration) {
    NetKit kit;
    SymbolicState *state = c.build(kit);
    EXPECT_EQ(enumerate(kit, state), c.expected) << c.name;
    EXPECT_EQ(kit.statesInUse(), 0) << c.name;
  }
}

TEST(TransitionFilter, AFalseGuardKeepsTheSynchronisationFromBeingEvaluated) {
  NetKit kit;
  const std::int32_t c = kit.channel("c");
  Variable *i = kit.integer("i", 0, 10, 5);
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
  // c[i] with i out of range: evaluating it is an error the guard i < 1 protects against.
  ExpressionRef outOfRange = fn([i](PublicState *s) -> std::int32_t {
    // With i at 5 the guard is false and this branch would throw. If the stage evaluated the
    // synchronisation first, the exception would leave enumerate and fail the test instead of
    // giving a lone end marker.
    if (i->getValue(s) >= 1) {
      throw std::out_of_range("array index out of range");
    }
    return 1;
  });
  kit.edge(*p, 0, 1,
           EdgeSpec()
               .guard(fn([i](PublicState *s) { return i->getValue(s) < 1 ? 1 : 0; }))
               .syncExpr(outOfRange, {c}));
  EXPECT_EQ(enumerate(kit, kit.initial()), std::vector<std::string>{"end"});
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(TransitionFilter, BroadcastCombinationsBeyondThirtyTwoBitsAreRefused) {
  NetKit kit;
  const std::int32_t b = kit.channel("flood", false, true);
  Process *x = kit.process("X", {{"S", Plain}, {"T", Plain}});
  kit.edge(*x, 0, 1, EdgeSpec().sync(b));
  // Five receivers, each with a select over 100 values: 10^10 combinations.
  for (int r = 0; r < 5; ++r) {
    Process *p = kit.process("R" + std::to_string(r), {{"Wait", Plain}, {"Got", Plain}});
    for (int v = 0; v < 100; ++v) {
      // A hundred parallel edges have the same effect on the count as a select over 100 values.
      // Four such receivers give 10^8 combinations, which still fits in 32 bits; the fifth brings
      // 10^10, above 2^32 (about 4.29 * 10^9).
      kit.edge(*p, 0, 1, EdgeSpec().sync(-b));
    }
  }
  RecordingSink sink(false);
  const std::string failure =
      successorFailureOf(*preparedStage<TransitionFilter>(kit, sink), kit.initial());
  // rfind with position 0 can match only at the start, so this is a prefix test: the message has
  // to open with the error key and the channel's name. The rest is only searched for the
  // receivers' location.
  EXPECT_EQ(failure.rfind("$Combinatorial_explosion_caused_overflow|flood|", 0), 0u) << failure;
  EXPECT_NE(failure.find("Wait"), std::string::npos) << failure;
  // The refusal comes before the first combination is passed on, so the next stage never sees part
  // of an oversized broadcast.
  EXPECT_TRUE(sink.items.empty());
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(TransitionFilter, ASynchronisationOutsideTheRecordedChannelsIsABugNotAWrite) {
  NetKit kit;
  const std::int32_t c = kit.channel("c");
  const std::int32_t d = kit.channel("d");
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
  Process *q = kit.process("Q", {{"C", Plain}, {"D", Plain}});
  // Recorded as a send on c, but it sends on d (or on a channel that does not exist).
  std::int32_t value = d;
  // The lambda holds value by reference, so each assignment below changes what the edge
  // synchronises on without rebuilding the network. The list {c} is what the edge is recorded
  // under and stays fixed.
  kit.edge(*p, 0, 1, EdgeSpec().syncExpr(fn([&value](PublicState *) { return value; }), {c}));
  kit.edge(*q, 0, 1, EdgeSpec().sync(-c));
  // d exists but is not recorded for this edge, while 7 is no channel at all. The negative values
  // try the same two numbers as receives.
  for (const std::int32_t bad : {d, -d, 7, -7}) {
    value = bad;
    EXPECT_THROW(enumerate(kit, kit.initial()), Bug) << bad;
    EXPECT_EQ(kit.statesInUse(), 0) << bad;
  }
  // Back on the recorded channel, the same network yields its handshake, so the failures above
  // came from the value alone.
  value = c;
  EXPECT_EQ(enumerate(kit, kit.initial()), (std::vector<std::string>{"P:A->B,Q:C->D", "end"}));
}

TEST(TransitionFilter, AnExceptionBehindTheStageReturnsTheStateOnce) {
  NetKit kit;
  Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
  kit.edge(*p, 0, 1);
  struct Thrower : pipeline::Sink<Successor> {
    bool onEnd = false;
    bool put(Successor *item) override {
      // The end marker is recognised by its empty first edge slot. Ownership depends on it: with a
      // real transition the state still belongs to the stage, with the end marker it passes to the
      // sink.
      const bool end = item->transition.edges()[0] == nullptr;
      if (end == onEnd) {
        if (end) {
          item->state->recycle(); // the end marker's state is ours: give it back, then fail
        }
        throw std::runtime_error("downstream");
      }
      if (end) {
        item->state->recycle();
      }
      return true;
    }
  };
  // With false the sink throws at the transition, and the stage must recycle the state itself.
  // With true the transition is accepted and the sink recycles at the end marker before throwing,
  // so a second recycle by the stage would be wrong.
  for (const bool onEnd : {false, true}) {
    TransitionFilter stage;
    Thrower sink;
    sink.onEnd = onEnd;
    stage.connect(&sink);
    stage.setProperty(verifier::SYSTEM, kit.system.get());
    stage.prepare();
    EXPECT_THROW(stage.put(kit.initial()), std::runtime_error);
    EXPECT_EQ(kit.statesInUse(), 0) << (onEnd ? "end marker" : "transition");
  }
}

TEST(TransitionFilter, ALiveDynamicProcessIsRefused) {
  NetKit kit;
  kit.process("P", {{"A", Plain}});
  SymbolicState *state = kit.initial();
  // P fills slot 0, so the added dynamic slot is number 1. Giving it a location is what makes the
  // process live, and the stage then has to throw and still give the state back.
  state->addDynamicSlots(1);
  state->setLocation(1, kit.system->getProcesses()[0]->getLocation(0));
  EXPECT_THROW(enumerate(kit, state), Bug);
  EXPECT_EQ(kit.statesInUse(), 0);
}

} // namespace
