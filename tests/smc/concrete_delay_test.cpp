// The concrete delay step: must-move situations, the race of drawn delays, pending delays,
// fixed-step mode, the run bound, the crossing and stop cut, and its faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "checker/user_fault.h"
#include "concrete_run.h"
#include "model/exceptions.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::ConcreteRun;
using smc_test::document;
using smc_test::Loc;

constexpr bool kCapture = true;

TEST(ConcreteDelay, ACommittedStateWithoutAnEnabledCommittedEdgeIsTimeLocked) {
  ConcreteRun run(
      document("int v; clock x;",
               automaton("P", {{"C", "", "", false, true}, {"D"}}, {{"C", "D", "v > 0"}}) +
                   automaton("Q", {{"A", "x <= 3"}, {"B"}}, {{"A", "B", "x >= 1"}}),
               "system P, Q;"),
      7, kCapture);
  EXPECT_FALSE(run.step());
  EXPECT_TRUE(run.abort);
  EXPECT_EQ(run.items.count, 0);
  EXPECT_EQ(run.feedback.rfind("State\n( P.C Q.A )\n", 0), 0U) << run.feedback;
  EXPECT_EQ(run.feedback.substr(run.feedback.size() - 17), "\nis time-locked.\n");
}

// With R in committed C a step takes only a move that R is in: S's broadcast on b where R's
// receiving guard holds, or R's own move. S's other moves, and Q's, never come: not e, on which
// only Q listens, and not S alone on b where R's guard fails.
TEST(ConcreteDelay, ACommittedStateMovesOnlyWithACommittedProcess) {
  const std::string text =
      document("clock x; broadcast chan b, e;",
               automaton("S", {{"A", "x <= 9"}, {"B"}, {"N"}},
                         {{"A", "B", "", "b!"}, {"A", "N"}, {"A", "N", "", "e!"}}) +
                   automaton("R", {{"C", "", "", false, true}, {"D"}, {"E"}},
                             {{"C", "D", "x >= 1", "b?"}, {"C", "E", "x >= 2"}}) +
                   automaton("Q", {{"A", "x <= 9"}, {"B"}}, {{"A", "B", "", "e?"}, {"A", "B"}}),
               "system S, R, Q;");
  struct Case {
    double x;
    const char *outcomes; ///< the locations of S, R and Q after one step, or a time lock
  };
  const Case cases[] = {
      {0.5, "time-locked"},
      {1.5, "B D A"},
      {2.5, "A E A | B D A"},
  };
  for (const Case &c : cases) {
    std::set<std::string> seen;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      ConcreteRun run(text, seed);
      run.clock("x") = c.x;
      if (run.step()) {
        seen.insert(run.at(0) + " " + run.at(1) + " " + run.at(2));
      } else if (run.abort && run.feedback.find("is time-locked") != std::string::npos) {
        seen.insert("time-locked");
      } else {
        seen.insert("failed: " + run.feedback);
      }
    }
    std::string outcomes;
    for (const std::string &outcome : seen) {
      outcomes += (outcomes.empty() ? "" : " | ") + outcome;
    }
    EXPECT_EQ(outcomes, c.outcomes) << "x = " << c.x;
  }
}

TEST(ConcreteDelay, MustMoveProcessesGoAtOnceWithoutTime) {
  // P is urgent, Q sits on its invariant bound with its clock rising, R could wait.
  ConcreteRun run(document("clock x, y;",
                           automaton("P", {{"U", "", "", true}, {"V"}}, {{"U", "V"}}) +
                               automaton("Q", {{"A", "y <= 0"}, {"B"}}, {{"A", "B"}}) +
                               automaton("R", {{"A", "x <= 5"}, {"B"}}, {{"A", "B", "x >= 1"}}),
                           "system P, Q, R;"),
                  7, kCapture);
  bool seen[2] = {false, false};
  for (int k = 0; k < 64; ++k) {
    ASSERT_TRUE(run.step());
    ASSERT_TRUE(run.items.immediate);
    ASSERT_TRUE(run.items.process == 0 || run.items.process == 1) << run.items.process;
    seen[run.items.process] = true;
    EXPECT_EQ(run.clock("x"), 0.0);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(ConcreteDelay, FixedStepModeAdvancesByTheTimeStepWhenEveryDrawIsLater) {
  ConcreteRun run(document("clock x;",
                           automaton("P", {{"A", "x <= 10"}, {"B"}}, {{"A", "B", "x >= 4"}}),
                           "system P;"),
                  7, kCapture);
  run.system().setFixedStepModel(true);
  const double dt = 0.5;
  run.delay->setProperty(verifier::DELTATIME, &dt);
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(run.step());
    EXPECT_EQ(run.items.process, -1);
    EXPECT_FALSE(run.items.immediate);
    EXPECT_DOUBLE_EQ(run.items.delay, 0.5);
    EXPECT_DOUBLE_EQ(run.clock("x"), 0.5 * k);
    // Nothing stays pending in fixed-step mode.
    EXPECT_EQ(run.delay->pendingDelays()->bits[0], 0);
  }
}

TEST(ConcreteDelay, TheRunBoundEndsADelayThatNoProcessBounds) {
  const std::string text = document(
      "clock x;", automaton("P", {{"A"}}, {}) + automaton("Q", {{"A"}}, {}), "system P, Q;");
  {
    ConcreteRun run(text, 7, kCapture, true);
    run.delay->runBound = 10;
    run.clock("#time") = 3.5;
    bool seen[2] = {false, false};
    for (int k = 0; k < 32; ++k) {
      run.clock("#time") = 3.5;
      ASSERT_TRUE(run.step());
      EXPECT_DOUBLE_EQ(run.items.delay, 6.6);
      EXPECT_DOUBLE_EQ(run.clock("#time"), 10.1);
      ASSERT_TRUE(run.items.process == 0 || run.items.process == 1);
      seen[run.items.process] = true;
    }
    // Both infinite draws tie, so both processes are candidates.
    EXPECT_TRUE(seen[0] && seen[1]);
    EXPECT_FALSE(run.infinite);
  }
  {
    // Bounded by steps: the infinite delay goes through and the run learns of it.
    ConcreteRun run(text, 7, kCapture);
    ASSERT_TRUE(run.step());
    EXPECT_TRUE(run.infinite);
    EXPECT_EQ(run.items.delay, std::numeric_limits<double>::infinity());
  }
}

TEST(ConcreteDelay, UnboundedLocationsAndTheirExponentialRates) {
  // Rate 0: the process takes no part, so no process is chosen at all.
  ConcreteRun still(
      document("clock x;", automaton("P", {{"A", "", "0"}, {"B"}}, {{"A", "B"}}), "system P;"), 7,
      kCapture);
  ASSERT_TRUE(still.step());
  EXPECT_EQ(still.items.process, -1);
  EXPECT_TRUE(still.infinite);

  // No rate at all is a fault of the model, answered to the user.
  ConcreteRun missing(
      document("clock x;", automaton("P", {{"A"}, {"B"}}, {{"A", "B"}}), "system P;"), 7, kCapture);
  try {
    missing.step();
    ADD_FAILURE() << "accepted";
  } catch (const UserFault &e) {
    EXPECT_STREQ(e.what(), "Location P.A has unbounded delay but no positive rate.");
  }
}

TEST(ConcreteDelay, AQueryThatBecomesTrueCutsTheDelayAndStopsThere) {
  // P must wait exactly 4; the query y >= 3 (Q's receiving edge, which takes no part in the
  // race) becomes true after 3.
  ConcreteRun run(document("clock x, y; chan c;",
                           automaton("P", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x >= 4"}}) +
                               automaton("Q", {{"A"}, {"B"}}, {{"A", "B", "y >= 3", "c?"}}),
                           "system P, Q;"),
                  7, kCapture);
  ExpressionRef query(run.edge(1, 0).getGuardConstraint());
  run.delay->setProperty(verifier::EXPRESSION, query.get());
  EXPECT_TRUE(run.step());
  EXPECT_EQ(run.items.count, 0);
  EXPECT_EQ(run.stop.count, 1);
  EXPECT_DOUBLE_EQ(run.clock("x"), 3);

  // The same as a stop condition: the flag is raised as well.
  ConcreteRun stop(document("clock x, y; chan c;",
                            automaton("P", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x >= 4"}}) +
                                automaton("Q", {{"A"}, {"B"}}, {{"A", "B", "y >= 3", "c?"}}),
                            "system P, Q;"),
                   7, kCapture);
  ExpressionRef condition(stop.edge(1, 0).getGuardConstraint());
  stop.delay->setProperty(verifier::SMCSTOPCONDITION, condition.get());
  EXPECT_TRUE(stop.step());
  EXPECT_TRUE(stop.stopped);
  EXPECT_EQ(stop.stop.count, 1);
  EXPECT_DOUBLE_EQ(stop.clock("y"), 3);
}

TEST(ConcreteDelay, ClockValuesNextToAnIntegerSnapToIt) {
  ConcreteRun run(document("clock x, y;",
                           automaton("P", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x >= 4"}}),
                           "system P;"),
                  7, kCapture);
  run.clock("y") = 0.99999999995;
  ASSERT_TRUE(run.step());
  EXPECT_EQ(run.items.delay, 4.0);
  EXPECT_EQ(run.clock("y"), 5.0);
  EXPECT_EQ(run.clock("x"), 4.0);
}

TEST(ConcreteDelay, APendingDelayIsCountedDownAndReused) {
  // Q must move every time unit and resets its clock; P's pending 2.5 wins in the third step.
  ConcreteRun run(
      document("clock x, y;",
               automaton("P", {{"A", "x <= 10"}, {"B"}}, {{"A", "B", "x >= 0"}}) +
                   automaton("Q", {{"A", "y <= 1"}}, {{"A", "A", "y >= 1", "", "y = 0"}}),
               "system P, Q;"),
      7);
  PendingDelays &pending = *run.delay->pendingDelays();
  pending.resize(2);
  pending.keep(0, 2.5);
  // Drawn under the invariant bound of the initial state, 10.
  pending.origins[0] = {10.0 - 2.5, 0.0};
  ASSERT_TRUE(run.step());
  EXPECT_EQ(run.at(0), "A");
  EXPECT_DOUBLE_EQ(pending.delays[0], 1.5);
  EXPECT_EQ(pending.bits[0], 1);
  ASSERT_TRUE(run.step());
  EXPECT_EQ(run.at(0), "A");
  ASSERT_TRUE(run.step());
  EXPECT_EQ(run.at(0), "B");
  EXPECT_DOUBLE_EQ(run.clock("x"), 2.5);
  EXPECT_EQ(run.steps, 3);
  // The move dropped the pending delay.
  EXPECT_EQ(pending.bits[0], 0);
}

// The table counts down only the slots that hold a delay: against a table that counts down every
// slot, on seeded random keeps, drops, spends and resizes, every delay held has the same value
// to the bit, and the same slots hold one.
TEST(ConcreteDelay, PendingDelaysCountDownTheHeldDelaysAsEverySlot) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    PendingDelays pending;
    std::vector<std::uint8_t> bits;
    std::vector<double> delays;
    std::size_t size = 1 + random() % 40;
    pending.resize(size);
    bits.resize(size, 0);
    delays.resize(size, 0.0);
    for (std::int32_t op = 0; op < 3000; ++op) {
      const std::size_t slot = random() % size;
      switch (random() % 8) {
      case 0:
      case 1:
      case 2: {
        const double delay = std::ldexp(static_cast<double>(random() % 100000), -10);
        pending.keep(slot, delay);
        bits[slot] = 1;
        delays[slot] = delay;
        break;
      }
      case 3:
        pending.clear(static_cast<std::int32_t>(slot));
        bits[slot] = 0;
        break;
      case 4:
      case 5: {
        const double spent = std::ldexp(static_cast<double>(random() % 1000), -7) / 3.0;
        pending.spend(spent);
        for (double &d : delays) {
          d -= spent;
        }
        break;
      }
      case 6:
        if (random() % 20 == 0) {
          pending.clearAll();
          std::fill(bits.begin(), bits.end(), std::uint8_t{0});
        }
        break;
      default:
        if (random() % 10 == 0) {
          size = 1 + random() % 40;
          pending.resize(size);
          bits.resize(size, 0);
          delays.resize(size, 0.0);
        }
        break;
      }
      ASSERT_EQ(pending.bits, bits) << "seed " << seed << ", operation " << op;
      for (std::size_t k = 0; k < size; ++k) {
        if (bits[k] != 0) {
          ASSERT_EQ(pending.delays[k], delays[k])
              << "seed " << seed << ", operation " << op << ", slot " << k;
        }
      }
    }
  }
}

TEST(ConcreteDelay, DrawsBeginWhereEveryBoundOfAGuardHolds) {
  // Each guard is a conjunction whose first violated bound is not its latest: the draw is
  // uniform over [E, 5] with E where the last of them is met. Of 600 draws the smallest lies
  // beyond E + (5 - E) / 20 with chance 0.95^600, below 1e-13.
  struct Case {
    const char *guard;
    double earliest;
  };
  const Case cases[] = {
      {"x >= 1 && x > 2", 2},
      {"x >= 1 && y >= 3", 3},
      {"n == 0 && x >= 1 && 4 <= y", 4},
      {"x >= 1 && x > d", 2.5},
  };
  for (const Case &c : cases) {
    ConcreteRun run(document("clock x, y; int n; double d = 2.5;",
                             automaton("P", {{"A", "x <= 5"}, {"B"}}, {{"A", "B", c.guard}}),
                             "system P;"),
                    7, kCapture);
    const ConcreteState start(*run.state);
    double smallest = 10;
    for (int k = 0; k < 600; ++k) {
      run.state = std::make_unique<ConcreteState>(start);
      run.delay->resetRun();
      ASSERT_TRUE(run.step()) << c.guard;
      ASSERT_EQ(run.items.process, 0) << c.guard;
      smallest = std::min(smallest, run.items.delay);
    }
    EXPECT_GE(smallest, c.earliest) << c.guard;
    EXPECT_LE(smallest, c.earliest + (5 - c.earliest) / 20) << c.guard;
  }
}

TEST(ConcreteDelay, AStateOutsideItsInvariantIsAnInternalFault) {
  ConcreteRun run(
      document("clock x;", automaton("P", {{"A", "x <= 5"}, {"B"}}, {{"A", "B"}}), "system P;"), 7,
      kCapture);
  run.clock("x") = 7;
  try {
    run.step();
    ADD_FAILURE() << "accepted";
  } catch (const Bug &e) {
    EXPECT_STREQ(e.what(), "State does not satisfy invariant");
  }
}

TEST(ConcreteDelay, AnInvariantThatBoundsTimeWithoutAnyEdgeIsATimeLock) {
  ConcreteRun run(document("clock x; int v;",
                           automaton("P", {{"A", "x <= 5"}, {"B"}}, {{"A", "B", "v > 0"}}),
                           "system P;"),
                  7, kCapture);
  EXPECT_FALSE(run.step());
  EXPECT_TRUE(run.abort);
  EXPECT_EQ(run.feedback, "Location P.A\n[ x=0 ]\nv=0 \nis time-locked.\n");
}

TEST(ConcreteDelay, AWaitingProcessIsTimeLockedOnlyWhenNothingMovesBeforeItsBound) {
  // P waits under x <= 10 for n == 1, which only Q sets.
  struct Case {
    const char *name;
    std::string q;
    bool locked;
    double leavesAt; // < 0: any time up to 10
  };
  const std::string lock = "Location P.A\n[ x=0 y=0 ]\nn=0 \nis time-locked.\n";
  const Case cases[] = {
      {"Q moves only after the bound",
       automaton("Q", {{"A", "y <= 20"}, {"B"}}, {{"A", "B", "y >= 15", "", "n = 1"}}), true, 0},
      {"Q never moves", automaton("Q", {{"A"}}, {}), true, 0},
      {"Q moves exactly at the bound",
       automaton("Q", {{"A", "y <= 10"}, {"B"}}, {{"A", "B", "y >= 10", "", "n = 1"}}), false, 10},
      {"Q must move at once",
       automaton("Q", {{"A", "", "", true}, {"B"}}, {{"A", "B", "", "", "n = 1"}}), false, -1},
  };
  for (const Case &c : cases) {
    ConcreteRun run(
        document("clock x, y; int n;",
                 automaton("P", {{"A", "x <= 10"}, {"G"}}, {{"A", "G", "n == 1"}}) + c.q,
                 "system P, Q;"),
        7);
    const bool left = run.stepUntilLeft(0, "A");
    EXPECT_EQ(left, !c.locked) << c.name;
    EXPECT_EQ(run.abort, c.locked) << c.name;
    if (c.locked) {
      EXPECT_EQ(run.feedback, lock) << c.name;
    } else if (c.leavesAt >= 0) {
      EXPECT_EQ(run.clock("x"), c.leavesAt) << c.name;
    } else {
      EXPECT_LE(run.clock("x"), 10.0) << c.name;
    }
  }
}

TEST(ConcreteDelay, AGeneralGuardSwitchesToFixedStepsAndIsReportedOnceEnabled) {
  // A curve: the clock rates do not tell when it becomes enabled.
  ConcreteRun run(document("double d = 1.5; clock x;",
                           automaton("P", {{"A"}, {"B"}}, {{"A", "B", "x * x > d"}}), "system P;"),
                  7, kCapture);
  ASSERT_TRUE(run.system().getProcesses()[0]->getLocation(0)->hasGeneralGuard());
  ASSERT_TRUE(run.step());
  EXPECT_EQ(run.items.process, -1);
  EXPECT_DOUBLE_EQ(run.items.delay, run.delay->getDeltaTime());
  run.clock("x") = 2;
  EXPECT_FALSE(run.step());
  EXPECT_TRUE(run.abort);
  EXPECT_EQ(run.feedback, "Location P.A\n[ x=2 ]\nd=1.5 \nhas a general hybrid "
                          "guard enabled without urgent channel.");
}

} // namespace
