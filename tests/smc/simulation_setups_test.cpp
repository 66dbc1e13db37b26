// Simulate and MITL queries checked through the model checker: their set-ups' keys, verdicts,
// texts and results, and a simulation that starts from a given symbolic state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "concrete_run.h"
#include "dbm/bound.h"
#include "model/symbolic_state.h"
#include "smc/checker_frame.h"
#include "statistical_check.h"

namespace {

using smc_test::automaton;
using smc_test::document;
using smc_test::StatisticalCheck;

/// P leaves Start at a time uniform in [0, 10] for Goal.
const std::string kUniform =
    document("", automaton("P", {{"Start", "x <= 10"}, {"Goal"}}, {{"Start", "Goal"}}, "clock x;"),
             "system P;");

// One checker and one system serve every row, so a row also shows that the queries before it left
// nothing behind that changes its verdict or text.
TEST(SimulationSetups, VerdictsTextsAndResults) {
  struct Case {
    const char *property;
    AbstractJob::Status status;
    const char *feedbackStart;
  };
  // P.x > 30 cannot hold within a bound of 20, so 0 of 10 runs are kept; Goal is entered by time
  // 10 at the latest, so all 10 are.
  const Case cases[] = {
      {"simulate 3 [<=20] {P.x}", AbstractJob::SATISFIED, ""},
      {"simulate 10 [<=20] {P.x} : P.x > 30", AbstractJob::NOT_SATISFIED,
       "Tried 10 runs in total and found 0 accepting runs."},
      {"simulate 10 [<=20] {P.x} : P.Goal", AbstractJob::SATISFIED,
       "Tried 10 runs in total and found 10 accepting runs."},
      {"Pr (<>[0,20] P.Goal)", AbstractJob::SATISFIED, "(738 runs) "},
  };
  StatisticalCheck c(kUniform);
  for (const Case &k : cases) {
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 31);
    EXPECT_EQ(job->status, k.status) << k.property;
    // A prefix match: the empty text of the plain simulation matches any feedback, so that row
    // checks no text.
    EXPECT_EQ(c.feedback().rfind(k.feedbackStart, 0), 0u) << k.property << ": " << c.feedback();
    EXPECT_TRUE(job->errors.empty()) << k.property;
    EXPECT_FALSE(c.system().hasTimeClock()) << k.property;
  }
  // With a sure outcome the estimate is 1; the interval 1 ± 0.05 is cut off at 1, which leaves
  // [0.95, 1].
  base::ObjectRef<smc_test::CheckJob> mitl = c.check("Pr (<>[0,20] P.Goal)", 32);
  EXPECT_DOUBLE_EQ(mitl->estimate, 1.0);
  EXPECT_DOUBLE_EQ(mitl->lowerBound, 0.95);
  EXPECT_DOUBLE_EQ(mitl->upperBound, 1.0);
  base::ObjectRef<smc_test::CheckJob> none = c.check("simulate 10 [<=20] {P.x} : P.x > 30", 33);
  EXPECT_EQ(none->simulation.runsTried, 10u);
  ASSERT_EQ(none->simulation.series.size(), 1u);
  // Rejected runs count as tried but leave no points: the series for P.x stays, with an empty list
  // of runs.
  EXPECT_TRUE(none->simulation.series[0].runs.empty());
}

// Odd seeds start P in Start, seeds 2 and 4 in Goal. The first recorded point of each series shows
// which state the run began in.
TEST(SimulationSetups, SimulationStartsInsideTheStartState) {
  StatisticalCheck c(kUniform);
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    base::ObjectRef<smc_test::CheckJob> job = c.job("simulate 1 [<=1] {P.x, P.Goal}");
    // The start state: P still in Start, x anywhere in [3, 4]; or P already in Goal.
    SymbolicState *start = c.system().getInitialState(nullptr);
    // Lets x grow from its initial value; a zone that held x = 0 alone would have nothing in
    // common with the window, and constrain would fail.
    start->delay();
    // Index 0 is the reference clock and 1 is x: x - 0 <= 4 and 0 - x <= -3, that is 3 <= x <= 4.
    const dbm::diffconstraint_t window[] = {{1, 0, dbm::makeRaw(4, true)},
                                            {0, 1, dbm::makeRaw(-3, true)}};
    ASSERT_TRUE(start->constrain(window, 2));
    const bool inGoal = seed % 2 == 0;
    if (inGoal) {
      // Moves P to its second location, Goal; the window on x set above is to hold there too, as
      // the checks on the first value of x expect.
      start->setLocation(0, c.system().getProcesses().at(0)->getLocation(1));
    }
    job->setStartState(start);
    // The job is run by hand here because the start state has to be set between its creation and
    // its check, so the seed is set by hand too.
    base::RandomGenerator::setSeedBase(seed);
    c.checker().check(job.get());
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << seed;
    // Series follow the order of the query's list: 0 is P.x, 1 is P.Goal, recorded as 1 or 0.
    const auto &x = job->simulation.series.at(0).runs.at(0);
    const auto &goal = job->simulation.series.at(1).runs.at(0);
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(x.front().time, 0.0) << seed;
    EXPECT_GE(x.front().value, 3.0) << seed;
    EXPECT_LE(x.front().value, 4.0) << seed;
    ASSERT_FALSE(goal.empty());
    EXPECT_EQ(goal.front().value, inGoal ? 1.0 : 0.0) << seed;
  }
}

// ---- the keys of the set-ups ------------------------------------------------------------------

/// Records the keys it receives and answers true.
class KeyRecorder : public pipeline::AbstractFilter<ConcreteState, bool> {
public:
  // Static because the recorder is created through a factory and the test holds no pointer to it.
  // It stores the pointers, not copies of the text, and keeps growing until a test clears it.
  static inline std::vector<const char *> keys;
  void setProperty(const char *key, const void *) override { keys.push_back(key); }
  // Simulates nothing: passing true on to the next filter is enough for the job to end as
  // satisfied.
  bool put(ConcreteState *) override {
    bool verdict = true;
    next->put(&verdict);
    return verdict;
  }
};

std::unique_ptr<StatisticalChecker> createRecorder(FilterConfiguration &, const char *) {
  return std::make_unique<KeyRecorder>();
}

TEST(SimulationSetups, SetUpsSendTheirKeysInOrder) {
  using namespace verifier;
  // Plain and filtered simulations share this list: a query without a filter still sends
  // SMCSTOPCONDITION.
  const std::vector<const char *> simulation = {SYSTEM,        SILENT,           JOB,
                                                EXPRESSION,    SMCSTOPCONDITION, FEEDBACK,
                                                SMCRESOLUTION, DELTATIME,        SMCSAMPLINGTIME,
                                                SMCSTRATEGY,   STATISTICS};
  const std::vector<const char *> mitl = {
      SYSTEM,           SILENT,    JOB,      EXPRESSION, PROBABILITY,    DELTAMINUS,
      DELTAPLUS,        DELTATIME, ALPHA,    BETA,       EPSILON,        HISTOWIDTH,
      HISTOBARS,        SMCCOVER,  FEEDBACK, SMCLOG,     SMCLOGFILENAME, SMCSTRATEGY,
      MEASUREMITLDEPTH, STATISTICS};
  struct Case {
    const char *property;
    const std::vector<const char *> *keys;
  };
  const Case cases[] = {
      {"simulate 2 [<=20] {P.x}", &simulation},
      {"simulate 2 [<=20] {P.x} : P.Goal", &simulation},
      {"Pr (<>[0,20] P.Goal)", &mitl},
  };
  StatisticalCheck c(kUniform);
  StatisticalCheckerFactories recorders;
  recorders.simulator = createRecorder;
  recorders.mitl = createRecorder;
  // The factories are installed after the StatisticalCheck is built, so the test relies on the
  // checker being created during each check.
  installStatisticalCheckerFactories(recorders);
  for (const Case &k : cases) {
    KeyRecorder::keys.clear();
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 1);
    EXPECT_EQ(job->status, AbstractJob::SATISFIED) << k.property;
    // Stops on a different length first, since the loop below indexes the recorded keys by the
    // expected count.
    ASSERT_EQ(KeyRecorder::keys.size(), k.keys->size()) << k.property;
    for (std::size_t i = 0; i < k.keys->size(); ++i) {
      EXPECT_STREQ(KeyRecorder::keys[i], (*k.keys)[i]) << k.property << " key " << i;
    }
  }
  // Puts the regular checkers back, as the installed factories outlive this test's local variables
  // and would serve later checks too.
  installStatisticalCheckers();
}

} // namespace
