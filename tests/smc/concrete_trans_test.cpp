// The concrete transition step: no move, edge choice, branch points, receivers on the sender's
// channel, firing, the sanity check and its reports.
#include <gtest/gtest.h>

#include <string>

#include "concrete_run.h"
#include "model/expression.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::ConcreteRun;
using smc_test::document;
using smc_test::Loc;

/// Hands the transition step an item for `process` on the run's state.
bool move(ConcreteRun &run, std::int32_t process, bool immediate = false) {
  ConcreteSuccessor item;
  item.state = run.state.get();
  item.process = process;
  item.immediate = immediate;
  return run.trans->put(&item);
}

TEST(ConcreteTrans, NoProcessOrNoEnabledEdge) {
  ConcreteRun run(
      document("int v;", automaton("P", {{"A"}, {"B"}}, {{"A", "B", "v > 0"}}), "system P;"), 3);
  EXPECT_TRUE(move(run, -1));
  EXPECT_EQ(run.query.count, 0);

  // After a delay: the state goes on unchanged and the process draws afresh next time.
  // The table grows after the steps were wired: the transition step still reaches it.
  PendingDelays &pending = *run.delay->pendingDelays();
  pending.resize(1000);
  pending.bits[0] = 1;
  EXPECT_TRUE(move(run, 0));
  EXPECT_EQ(run.query.count, 1);
  EXPECT_EQ(run.at(0), "A");
  EXPECT_EQ(pending.bits[0], 0);
  EXPECT_EQ(run.steps, 0);

  // A process that had to move at once but cannot: the state is time-locked.
  EXPECT_FALSE(move(run, 0, true));
  EXPECT_TRUE(run.abort);
  EXPECT_EQ(run.feedback, "State\n( P.A )\n[ ]\nv=0 \nis time-locked.\n");
  EXPECT_EQ(run.query.count, 1);
}

TEST(ConcreteTrans, ASenderTakesOneReceiverOfEveryOtherProcessInSlotOrder) {
  // Six processes; P0 sends on c[2] (channel 3). P2 and P5 receive it, P3's receiving guard is
  // false, P1 listens on another channel and P4 has only an internal edge. The target of P0
  // breaks an invariant, so the report shows the fired transition.
  const std::string receiver = automaton("R", {{"A"}, {"B"}}, {{"A", "B", "", "c[2]?"}});
  const std::string text = document(
      "broadcast chan c[3]; int v;",
      automaton("S", {{"A"}, {"B", "v == 0"}}, {{"A", "B", "", "c[2]!", "v = 1"}}) +
          automaton("O", {{"A"}, {"B"}}, {{"A", "B", "", "c[1]?"}}) + receiver +
          automaton("F", {{"A"}, {"B"}}, {{"A", "B", "v > 5", "c[2]?"}}) +
          automaton("I", {{"A"}, {"B"}}, {{"A", "B"}}),
      "P0 = S(); P1 = O(); P2 = R(); P3 = F(); P4 = I(); P5 = R(); system P0, P1, P2, P3, P4, P5;");
  ConcreteRun run(text, 3);
  EXPECT_FALSE(move(run, 0));
  EXPECT_EQ(run.steps, 1); // counted although the sanity check failed
  const char *const at[] = {"B", "A", "B", "A", "A", "B"};
  for (std::int32_t p = 0; p < 6; ++p) {
    EXPECT_EQ(run.at(p), at[p]) << p;
  }
  EXPECT_EQ(run.feedback, "Location P0.B\n[ ]\nv=1 \nviolates model sanity with transition\n"
                          "P0.A->P0.B { 1, c[2]!, v := 1 }\n"
                          "P2.A->P2.B { 1, c[2]?, 1 }\n"
                          "P5.A->P5.B { 1, c[2]?, 1 }\n");
}

TEST(ConcreteTrans, SendersWithoutReceiversAndInternalEdgesFireAlone) {
  const std::string text =
      document("broadcast chan c; int v;",
               automaton("S", {{"A"}, {"B"}}, {{"A", "B", "", "c!", "v = v + 1"}}) +
                   automaton("I", {{"A"}, {"B"}}, {{"A", "B", "", "", "v = v + 10"}}),
               "system S, I;");
  ConcreteRun run(text, 3);
  EXPECT_TRUE(move(run, 0));
  EXPECT_TRUE(move(run, 1));
  EXPECT_EQ(run.at(0), "B");
  EXPECT_EQ(run.at(1), "B");
  EXPECT_EQ(run.model.system->findVariable("v")->evaluate(run.state.get()), 11);
  EXPECT_EQ(run.steps, 2);
  EXPECT_EQ(run.query.count, 2);
}

TEST(ConcreteTrans, TwoEnabledReceiversOfOneProcessViolateInputDeterminism) {
  ConcreteRun run(document("broadcast chan c;",
                           automaton("S", {{"A"}, {"B"}}, {{"A", "B", "", "c!"}}) +
                               automaton("R", {{"A"}, {"B"}, {"C"}},
                                         {{"A", "B", "", "c?"}, {"A", "C", "", "c?"}}),
                           "system S, R;"),
                  3);
  EXPECT_FALSE(move(run, 0));
  EXPECT_TRUE(run.abort);
  EXPECT_EQ(run.feedback, "Location R.A\n[ ]\n\nviolates input determinism.");
  EXPECT_EQ(run.steps, 0);
}

TEST(ConcreteTrans, AChannelNumberOutsideTheTableIsReportedNotIndexed) {
  ConcreteRun run(document("broadcast chan c;",
                           automaton("S", {{"A"}, {"B"}}, {{"A", "B", "", "c!"}}) +
                               automaton("R", {{"A"}, {"B"}}, {{"A", "B", "", "c?"}}),
                           "system S, R;"),
                  3);
  run.edge(1, 0).setSync(ExpressionRef(new Constant(-7)), {-7}, "broken?");
  EXPECT_FALSE(move(run, 0));
  EXPECT_TRUE(run.abort);
  EXPECT_NE(run.feedback.find("channel -7"), std::string::npos) << run.feedback;
  EXPECT_EQ(run.at(0), "A");
}

TEST(ConcreteTrans, BranchesOfZeroTotalWeightDropTheirCandidate) {
  ConcreteRun run(document("int v;",
                           automaton("P", {{"A"}, {"bp", "", "", false, false, true}, {"B"}, {"C"}},
                                     {{"A", "bp"},
                                      {"bp", "B", "", "", "", "0"},
                                      {"bp", "C", "", "", "", "0"},
                                      {"A", "C", "", "", "v = 1"}}),
                           "system P;"),
                  3);
  auto initial = std::make_unique<ConcreteState>(*run.state);
  for (int k = 0; k < 32; ++k) {
    run.state = std::make_unique<ConcreteState>(*initial);
    ASSERT_TRUE(move(run, 0));
    EXPECT_EQ(run.at(0), "C");
    EXPECT_EQ(run.model.system->findVariable("v")->evaluate(run.state.get()), 1);
  }
}

} // namespace
