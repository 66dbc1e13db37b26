/*
 * Exercises the small pipeline stages that carry a search state from the listing of its
 * transitions to the next consumer. The copy stage holds a transition back until the next one or
 * the end marker arrives, so that only the last needs no copy of the source state. The query stage
 * passes on or recycles a state by the value of an expression, and the last two stages hand the
 * same state through. A state belongs to whichever stage receives it, so each test ends by
 * requiring that none is still in use, also after an exception.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exploration/canonize_zone_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/property_keys.h"
#include "exploration/query_filter.h"
#include "exploration/transition_filter.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// P has n enabled tau edges A -> T1 .. Tn; the chain is transition, copy, recording sink.
struct CopyChain {
  // Declared first and therefore destroyed last: the stages below are given this kit's system and
  // edges.
  NetKit kit;
  TransitionFilter transitions;
  LazyCopyFilter copy;
  RecordingSink sink{true};

  explicit CopyChain(int n) {
    std::vector<std::pair<std::string, Kind>> locs{{"A", Plain}};
    for (int k = 1; k <= n; ++k) {
      locs.push_back({"T" + std::to_string(k), Plain});
    }
    Process *p = kit.process("P", locs);
    // A has index 0, so Tk has index k. With n = 0 the loop adds no edge and A has no transition
    // at all.
    for (int k = 1; k <= n; ++k) {
      kit.edge(*p, 0, k);
    }
    transitions.connect(&copy);
    copy.connect(&sink);
    transitions.setProperty(verifier::SYSTEM, kit.system.get());
    transitions.prepare();
    copy.prepare();
  }
};

TEST(LazyCopyFilter, EachTransitionGetsItsOwnStateAndTheLastTakesTheSource) {
  struct Case {
    int transitions;
    std::vector<std::string> expected;
    std::vector<bool> isSource; // per non-null item: the source object itself
  };
  // With three transitions, T1 and T2 travel on copies and T3 on the source. With none, not even
  // the end marker reaches the sink.
  const Case cases[] = {
      {0, {}, {}},
      {1, {"P:A->T1", "null"}, {true}},
      {3, {"P:A->T1", "P:A->T2", "P:A->T3", "null"}, {false, false, true}},
  };
  for (const Case &c : cases) {
    CopyChain chain(c.transitions);
    SymbolicState *source = chain.kit.initial();
    EXPECT_TRUE(chain.transitions.put(source)) << c.transitions;
    EXPECT_EQ(chain.sink.transitions(), c.expected) << c.transitions;
    for (std::size_t k = 0; k < c.isSource.size(); ++k) {
      // Only addresses are compared, as the state may already be recycled. The source stays in use
      // until the last transition, so no earlier copy can share its address.
      EXPECT_EQ(chain.sink.items[k].state == source, c.isSource[k]) << c.transitions << " " << k;
      EXPECT_EQ(chain.sink.items[k].locations, "A"); // copies of the source, not yet moved
    }
    EXPECT_FALSE(chain.copy.hasPending());
    EXPECT_EQ(chain.kit.statesInUse(), 0) << c.transitions;
  }
}

TEST(LazyCopyFilter, AnswersTrueWhateverTheNextStageAnswers) {
  CopyChain chain(2);
  // The second argument is the answer the sink gives to a put. All items must still arrive after
  // the first refusal.
  RecordingSink refusing(true, false);
  chain.copy.connect(&refusing);
  EXPECT_TRUE(chain.transitions.put(chain.kit.initial()));
  EXPECT_EQ(refusing.transitions(), (std::vector<std::string>{"P:A->T1", "P:A->T2", "null"}));
  EXPECT_EQ(chain.kit.statesInUse(), 0);
}

/// Fails on the first item it receives, after giving its state back.
struct FailingSink : pipeline::Sink<Successor> {
  // Only one failure, so the same sink can serve a second search and record what that one
  // delivers.
  int failures = 1;
  RecordingSink rest{true};
  bool put(Successor *item) override {
    if (failures > 0 && item != nullptr) {
      --failures;
      item->state->recycle();
      throw std::runtime_error("stage behind failed");
    }
    return rest.put(item);
  }
};

TEST(LazyCopyFilter, AnExceptionLeavesNoTransitionForTheNextSearch) {
  CopyChain chain(3);
  FailingSink failing;
  chain.copy.connect(&failing);
  EXPECT_THROW(chain.transitions.put(chain.kit.initial()), std::runtime_error);
  // Checked before prepare runs again, so the exception itself must have cleared the held
  // transition. T1 is passed on when T2 arrives, which is when the sink throws.
  EXPECT_FALSE(chain.copy.hasPending());
  EXPECT_EQ(chain.kit.statesInUse(), 0);

  // The next search: a state without transitions must not pick up T2 of the failed one.
  chain.kit.system->getProcesses()[0]->getOutgoing()[0].clear();
  chain.transitions.prepare();
  chain.copy.prepare();
  EXPECT_TRUE(chain.transitions.put(chain.kit.initial()));
  // The sink no longer fails by now, so anything passed on, even an end marker, would be recorded
  // here.
  EXPECT_TRUE(failing.rest.items.empty());
  EXPECT_EQ(chain.kit.statesInUse(), 0);
}

TEST(LazyCopyFilter, PrepareForgetsAPendingTransition) {
  CopyChain chain(1);
  SymbolicState *source = chain.kit.initial();
  Edge *edge = chain.kit.system->getProcesses()[0]->getEdges()[0].get();
  Edge *const one[] = {edge, nullptr};
  Edge *const none[] = {nullptr};
  Successor item{source, Transition::intern(one), {}};
  chain.copy.put(&item); // a group cut short: the end marker never came
  EXPECT_TRUE(chain.copy.hasPending());
  // Forgets the transition but must leave the state alone: the end marker below still carries the
  // same source, and handling it gives the state back.
  chain.copy.prepare();
  EXPECT_FALSE(chain.copy.hasPending());
  Successor end{source, Transition::intern(none), {}};
  EXPECT_TRUE(chain.copy.put(&end));
  EXPECT_TRUE(chain.sink.items.empty());
  EXPECT_EQ(chain.kit.statesInUse(), 0);
}

TEST(QueryFilter, PassesWhatHoldsAndRecyclesTheRest) {
  NetKit kit;
  kit.process("P", {{"A", Plain}});
  Variable *i = kit.integer("i", 0, 10, 4);
  // With i at 4, this query holds (4 < 5) and the next does not (4 > 5).
  ExpressionRef small = fn([i](PublicState *s) { return i->getValue(s) < 5 ? 1 : 0; });
  ExpressionRef large = fn([i](PublicState *s) { return i->getValue(s) > 5 ? 1 : 0; });
  ExpressionRef broken =
      fn([](PublicState *) -> std::int32_t { throw std::runtime_error("cannot evaluate"); });
  struct Case {
    const char *name;
    Expression *first;
    Expression *second; // set after the first; null drops the query
    // Tells "set once" apart from "set again to null", since `second` is null in both cases.
    bool setSecond;
    bool sinkAnswer;
    bool expected;
    std::size_t passed;
  };
  // In the last case the sink refuses, so the expected false comes from the sink and not from the
  // dropped query; the passed count of 1 shows the difference.
  const Case cases[] = {
      {"true query: the next stage's answer", small.get(), nullptr, false, true, true, 1},
      {"true query, refusing sink", small.get(), nullptr, false, false, false, 1},
      {"false query: false, state recycled", large.get(), nullptr, false, true, false, 0},
      {"the second setting replaces the first", large.get(), small.get(), true, true, true, 1},
      {"a null setting drops the query: all pass", large.get(), nullptr, true, false, false, 1},
  };
  for (const Case &c : cases) {
    QueryFilter query;
    RecordingSink sink(true, c.sinkAnswer);
    query.connect(&sink);
    query.setProperty(verifier::EXPRESSION, c.first);
    if (c.setSecond) {
      query.setProperty(verifier::EXPRESSION, c.second);
    }
    Successor item{kit.initial(), Transition(), {}};
    EXPECT_EQ(query.put(&item), c.expected) << c.name;
    EXPECT_EQ(sink.items.size(), c.passed) << c.name;
    EXPECT_EQ(kit.statesInUse(), 0) << c.name;
  }
  QueryFilter query;
  RecordingSink sink(true);
  query.connect(&sink);
  query.setProperty(verifier::EXPRESSION, broken.get());
  Successor item{kit.initial(), Transition(), {}};
  // The caller has handed over the state, so the filter must recycle it even when the evaluation
  // throws.
  EXPECT_THROW(query.put(&item), std::runtime_error);
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(CanonizeAndStateStages, PassTheSameItemAndState) {
  NetKit kit;
  kit.process("P", {{"A", Plain}});
  CanonizeZoneFilter canonize;
  SuccessorToSymbolicStateFilter toState;
  struct StateSink : pipeline::Sink<SymbolicState> {
    std::vector<SymbolicState *> seen;
    bool put(SymbolicState *s) override {
      seen.push_back(s);
      s->recycle();
      // Refuses on purpose, so that the false seen by the caller shows the answer travelling back
      // through both stages.
      return false;
    }
  } states;
  canonize.connect(&toState);
  toState.connect(&states);
  SymbolicState *s = kit.initial();
  Successor item{s, Transition(), {}};
  EXPECT_FALSE(canonize.put(&item));
  ASSERT_EQ(states.seen.size(), 1u);
  EXPECT_EQ(states.seen[0], s);
  // A null item is answered with true without reaching the sink, which would have said false and
  // recorded a second entry.
  EXPECT_TRUE(toState.put(nullptr));
  EXPECT_EQ(states.seen.size(), 1u);
  EXPECT_EQ(kit.statesInUse(), 0);
}

} // namespace
