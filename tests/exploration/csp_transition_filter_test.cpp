/*
 * Builds small nets of processes by hand and checks which transitions the CSP filter enumerates,
 * in which order, and how it fails. Each table case fills a fresh kit and returns the initial
 * state, and the enumeration of that state is compared with a list of expected strings. The
 * remaining tests work on the stage directly: which channels count as shared, what happens when
 * the number of joint transitions overflows, and whether the registered factory yields this stage.
 * Along the way the kit's count of states in use must return to zero, so a state that is kept or
 * lost fails the test.
 */
#include "exploration/csp_transition_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// Puts the channels into the process's CSP set.
void cspSet(Process *p, std::initializer_list<std::int32_t> channels) {
  // Membership is separate from the edges: marking a channel adds no edge, and an edge may use a
  // channel its process never marked.
  for (const std::int32_t c : channels) {
    p->markChannelInSet3(c);
  }
}

// A joint transition is one string with its parts joined by commas, and "end" closes each list.
// Since the lists are compared as vectors, the order of the strings matters as much as their
// content.
const EnumerationCase kCases[] = {
    {"a shared channel joins one edge of each process, the lower process first",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       cspSet(p, {c});
       cspSet(q, {c});
       // Q's edge is added before P's, so the expected "P:A->B,Q:C->D" can't come from the order
       // in which the edges were made.
       k.edge(*q, 0, 1, EdgeSpec().sync(c));
       k.edge(*p, 0, 1, EdgeSpec().sync(c));
       return k.initial();
     },
     {"P:A->B,Q:C->D", "end"}},
    {"a member without an enabled edge on the channel blocks it",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       Process *r = k.process("R", {{"E", Plain}, {"F", Plain}});
       cspSet(p, {c});
       cspSet(q, {c});
       cspSet(r, {c});
       k.edge(*p, 0, 1, EdgeSpec().sync(c));
       k.edge(*q, 0, 1, EdgeSpec().sync(c));
       // The guard is constantly 0, so R belongs to the channel's members but can never take part.
       // P and Q are ready, yet they may not go without it.
       k.edge(*r, 0, 1, EdgeSpec().sync(c).guard(constant(0)));
       return k.initial();
     },
     {"end"}},
    {"a channel of one process's set goes alone, in scan order, before joint transitions",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       const std::int32_t own = k.channel("own");
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}, {"E", Plain}});
       cspSet(p, {c});
       cspSet(q, {c, own});
       k.edge(*p, 0, 1, EdgeSpec().sync(c));
       k.edge(*q, 0, 1, EdgeSpec().sync(c));
       // Only Q has this channel in its set, so no partner is needed. Although added last, the
       // edge is expected first.
       k.edge(*q, 0, 2, EdgeSpec().sync(own));
       return k.initial();
     },
     {"Q:C->E", "P:A->B,Q:C->D", "end"}},
    {"two edges each: the lowest process varies fastest, a non-member stays out",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       Process *p = k.process("P", {{"A", Plain}, {"a0", Plain}, {"a1", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       Process *r = k.process("R", {{"E", Plain}, {"b0", Plain}, {"b1", Plain}});
       cspSet(p, {c});
       cspSet(r, {c});
       k.edge(*p, 0, 1, EdgeSpec().sync(c));
       k.edge(*p, 0, 2, EdgeSpec().sync(c));
       // Q is not a member of the channel, so its edge appears once by itself and does not
       // multiply the combinations.
       k.edge(*q, 0, 1);
       k.edge(*r, 0, 1, EdgeSpec().sync(c));
       // Two edges of P times two of R give four transitions. P's choice changes at each step and
       // R's only after both of P's: a0 b0, a1 b0, a0 b1, a1 b1.
       k.edge(*r, 0, 2, EdgeSpec().sync(c));
       return k.initial();
     },
     {"Q:C->D", "P:A->a0,R:E->b0", "P:A->a1,R:E->b0", "P:A->a0,R:E->b1", "P:A->a1,R:E->b1", "end"}},
    {"a receive and an unshared channel fire alone like internal edges",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       const std::int32_t d = k.channel("d");
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}, {"X", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       cspSet(p, {c});
       cspSet(q, {c});
       // The negated channel is the receiving side. It does not pair with Q's send even though
       // both sets contain the channel.
       k.edge(*p, 0, 1, EdgeSpec().sync(-c));
       k.edge(*p, 0, 2, EdgeSpec().sync(d));
       k.edge(*q, 0, 1, EdgeSpec().sync(c)); // P has no enabled send: blocked
       return k.initial();
     },
     {"P:A->B", "P:A->X", "end"}},
    {"with a committed process only transitions involving one fire",
     [](NetKit &k) {
       const std::int32_t c = k.channel("c");
       const std::int32_t d = k.channel("d");
       Process *p = k.process("P", {{"K", Committed}, {"P1", Plain}, {"P2", Plain}});
       Process *q = k.process("Q", {{"A", Plain}, {"Q1", Plain}, {"Q2", Plain}, {"Q3", Plain}});
       Process *r = k.process("R", {{"E", Plain}, {"R1", Plain}});
       cspSet(p, {c});
       cspSet(q, {c, d});
       cspSet(r, {d});
       k.edge(*p, 0, 1);                     // internal, committed: fires
       k.edge(*q, 0, 1);                     // internal, not committed: blocked
       k.edge(*p, 0, 2, EdgeSpec().sync(c)); // with committed P: fires
       // Q's own location is not committed; one committed participant is enough for the joint
       // transition.
       k.edge(*q, 0, 2, EdgeSpec().sync(c));
       k.edge(*q, 0, 3, EdgeSpec().sync(d)); // Q and R, neither committed: blocked
       k.edge(*r, 0, 1, EdgeSpec().sync(d));
       return k.initial();
     },
     {"P:K->P1", "P:K->P2,Q:A->Q2", "end"}},
};

TEST(CSPTransitionFilter, EnumerationRules) {
  for (const EnumerationCase &c : kCases) {
    NetKit kit;
    SymbolicState *state = c.build(kit);
    EXPECT_EQ(enumerateWith<CSPTransitionFilter>(kit, state), c.expected) << c.name;
    // The initial state is handed over to the enumeration, so the test doesn't recycle it; a count
    // above zero means some state was not given back.
    EXPECT_EQ(kit.statesInUse(), 0) << c.name;
  }
}

TEST(CSPTransitionFilter, SharedChannelsAreThoseOfTwoOrMoreSets) {
  NetKit kit;
  const std::int32_t a = kit.channel("a");
  const std::int32_t b = kit.channel("b");
  const std::int32_t c = kit.channel("c");
  // Channels past the first word of a set, so the words beyond the first are combined too.
  std::int32_t far = 0;
  for (int k = 0; k < 40; ++k) {
    far = kit.channel("far" + std::to_string(k));
  }
  cspSet(kit.process("P", {{"A", Plain}}), {a, b, far});
  cspSet(kit.process("Q", {{"A", Plain}}), {a, c});
  kit.process("R", {{"A", Plain}});
  cspSet(kit.process("S", {{"A", Plain}}), {b, far});
  CSPTransitionFilter stage;
  stage.setProperty(verifier::SYSTEM, kit.system.get());
  stage.prepare();
  std::vector<std::int32_t> shared;
  // Going one past the last channel created also covers an id that no process marked. Channel c,
  // marked by Q alone, must be missing from the result.
  for (std::int32_t k = 0; k <= far + 1; ++k) {
    if (stage.isSharedChannel(static_cast<std::uint32_t>(k))) {
      shared.push_back(k);
    }
  }
  EXPECT_EQ(shared, (std::vector<std::int32_t>{a, b, far}));
}

TEST(CSPTransitionFilter, CombinationsBeyondThirtyTwoBitsAreRefused) {
  NetKit kit;
  const std::int32_t c = kit.channel("flood");
  kit.integer("wide", 0, 1, 1);
  const ExpressionRef wide = fn([](PublicState *s) { return s->getVariables()[0]; });
  // Five members, each with 100 edges on the channel: 10^10 joint transitions while "wide" is 1,
  // one when it is 0.
  for (int r = 0; r < 5; ++r) {
    Process *p = kit.process("R" + std::to_string(r), {{"Wait", Plain}, {"Got", Plain}});
    cspSet(p, {c});
    for (int v = 0; v < 100; ++v) {
      // The first edge of each process stays unguarded, so with "wide" at 0 every member still has
      // exactly one enabled edge and 1^5 = 1 transition remains. With "wide" at 1 the product
      // passes 2^32 = 4294967296 only with the fifth member, as four give 10^8.
      kit.edge(*p, 0, 1, v == 0 ? EdgeSpec().sync(c) : EdgeSpec().sync(c).guard(wide));
    }
  }
  RecordingSink sink(false);
  std::unique_ptr<CSPTransitionFilter> stage = preparedStage<CSPTransitionFilter>(kit, sink);
  const std::string failure = successorFailureOf(*stage, kit.initial());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(failure.rfind("$Combinatorial_explosion_caused_overflow|flood|", 0), 0u) << failure;
  EXPECT_NE(failure.find("Wait"), std::string::npos) << failure;
  // The refusal must come before any transition is passed on, not after part of them.
  EXPECT_TRUE(sink.items.empty());
  EXPECT_EQ(kit.statesInUse(), 0);
  // Nothing of the refused state's counts is left for the next one.
  SymbolicState *narrow = kit.initial();
  narrow->getVariables()[0] = 0;
  // The same stage is used again on purpose: counts left over from the refused state would show up
  // here as another failure or a wrong list.
  stage->put(narrow);
  EXPECT_EQ(sink.transitions(),
            (std::vector<std::string>{"R0:Wait->Got,R1:Wait->Got,R2:Wait->Got,R3:Wait->Got,"
                                      "R4:Wait->Got",
                                      "end"}));
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(CSPTransitionFilter, TheFactoryBuildsTheStage) {
  FilterConfiguration registry;
  registry.replace(stagenames::TRANSITION_FILTER_LIVENESS, createCSPTransitionFilter);
  std::unique_ptr<TransitionFilter> stage =
      registry.getFilterAs<TransitionFilter>(stagenames::TRANSITION_FILTER_LIVENESS);
  // The cast gives null if the registry returned some other kind of transition filter.
  EXPECT_NE(dynamic_cast<CSPTransitionFilter *>(stage.get()), nullptr);
}

} // namespace
