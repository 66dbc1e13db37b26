// Statistical properties through the model checker: the keys each set-up sends and their order,
// the worked figures of the sequential tests on outcomes fixed whatever the seed, the run frame
// (goal at the start, step bound 0, a goal exactly at the time bound, Zeno runs, a stop before
// the first run), expected values, and what a failing set-up leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "checker/statistical_checkers.h"
#include "checker/user_fault.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "concrete_run.h"
#include "exploration/property_keys.h"
#include "smc/proba_checker.h"
#include "smc/proba_compare_checker.h"
#include "smc/proba_e_checker.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::document;
using smc_test::Loc;
using smc_test::StatisticalCheck;

const std::string &closedForm() {
  static const std::string text = smc_test::readExample("closed-form.xml");
  return text;
}

// P reaches Goal exactly at time 5; Z loops in an urgent location, so time never passes.
const std::string kExact =
    document("", automaton("P", {{"A", "x <= 5"}, {"Goal"}}, {{"A", "Goal", "x >= 5"}}, "clock x;"),
             "system P;");
const std::string kZeno =
    document("", automaton("Z", {{"L", "", "", true}, {"M"}}, {{"L", "L"}}), "system Z;");

// ---- worked figures -----------------------------------------------------------------------------

struct Figure {
  const char *property;
  const char *runsText;
  AbstractJob::Status status;
};

TEST(StatisticalChecks, WorkedFiguresOfTheSequentialTests) {
  // Defaults: delta- = delta+ = 0.01, alpha = beta = epsilon = 0.05, u0 = 0.9, u1 = 1.1.
  const Figure figures[] = {
      {"Pr[<=20](<> true) >= 0.5", "(74 runs) ", AbstractJob::SATISFIED},
      {"Pr[<=20](<> Walker.Goal && Slow.Done && Fast.Done) >= 0.5", "(74 runs) ",
       AbstractJob::NOT_SATISFIED},
      {"Pr[<=20](<> Walker.Goal)", "(36 runs) ", AbstractJob::SATISFIED},
      {"Pr[<=20](<> Walker.Goal) >= Pr[<=20](<> Walker.Goal)", "(582 runs) ",
       AbstractJob::SATISFIED},
      {"Pr[<=20](<> true) >= Pr[<=20](<> Slow.Done && Fast.Done)", "(60 runs) ",
       AbstractJob::SATISFIED},
      {"Pr[<=20](<> Slow.Done && Fast.Done) >= Pr[<=20](<> true)", "(60 runs) ",
       AbstractJob::NOT_SATISFIED},
  };
  for (const std::uint32_t seed : {3u, 1234u}) {
    Options options = smc_test::statisticalOptions();
    options.smcParametric = false;
    StatisticalCheck c(closedForm(), options);
    for (const Figure &f : figures) {
      base::ObjectRef<smc_test::CheckJob> job = c.check(f.property, seed);
      EXPECT_EQ(job->status, f.status) << f.property;
      EXPECT_EQ(c.feedback().substr(0, std::string(f.runsText).size()), f.runsText)
          << f.property << ": " << c.feedback();
    }
    base::ObjectRef<smc_test::CheckJob> sure = c.check("Pr[<=20](<> Walker.Goal)", seed);
    EXPECT_EQ(sure->estimate, 1.0);
    EXPECT_NEAR(sure->lowerBound, 0.9026, 1e-4);
    EXPECT_EQ(sure->upperBound, 1.0);
    EXPECT_EQ(sure->histogram.runs, 36u);
    EXPECT_EQ(sure->histogram.title, "run duration in time");
  }
}

TEST(StatisticalChecks, ComparisonCurvePoints) {
  struct Case {
    const char *property;
    double width;
    std::uint32_t count;
    std::uint32_t points;
    double end;
  };
  const Case cases[] = {
      {"Pr[<=10](<> true) >= Pr[<=10](<> Slow.Done && Fast.Done)", 2.0, 0, 6, 12.0},
      {"Pr[<=10](<> true) >= Pr[<=10](<> Slow.Done && Fast.Done)", 0.0, 5, 5, 10.0},
      {"Pr[<=10](<> true) >= Pr[<=10](<> Slow.Done && Fast.Done)", 0.0, 0, 200, 10.0},
      {"Pr[<=10](<> true) >= Pr[<=12](<> Slow.Done && Fast.Done)", 2.0, 0, 0, 0.0},
      {"Pr[<=10](<> true) >= Pr[#<=10](<> Slow.Done && Fast.Done)", 2.0, 0, 0, 0.0},
  };
  for (const Case &k : cases) {
    Options options = smc_test::statisticalOptions();
    options.smcParametric = true;
    options.bucketWidth = k.width;
    options.bucketCount = static_cast<std::int32_t>(k.count);
    StatisticalCheck c(closedForm(), options);
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 11);
    EXPECT_EQ(job->status, AbstractJob::SATISFIED) << k.property;
    const ComparisonCurve &curve = job->comparison;
    ASSERT_EQ(curve.count, k.points) << k.property << " width " << k.width;
    if (k.points == 0) {
      continue;
    }
    EXPECT_EQ(curve.title, "time");
    EXPECT_DOUBLE_EQ(curve.end, k.end);
    EXPECT_DOUBLE_EQ(curve.step, k.end / k.points);
    for (std::uint32_t i = 0; i < curve.count; ++i) {
      EXPECT_EQ(curve.values[i], 1.0) << "point " << i;
    }
  }
}

TEST(StatisticalChecks, ParameterFaultsAreUserFaultsAndLeaveTheSystemAsItWas) {
  struct Case {
    const char *property;
    double deltaPlus;
    double u0;
    const char *message;
  };
  const Case cases[] = {
      {"Pr[<=20](<> true) >= 0.995", 0.01, 0.9, "Invalid theta+delta = 1.005"},
      {"Pr[<=20](<> true) >= 0.005", 0.0, 0.9, "Invalid theta-delta = -0.005"},
      {"Pr[<=20](<> true) >= Pr[<=20](<> true)", 1.5, 0.9, "Invalid theta+delta = -0.5"},
      {"Pr[<=20](<> true) >= Pr[<=20](<> true)", 0.01, 1.1, "u0 and u1 must respect u0 < u1"},
      {"Pr[<=20](<> true) >= Pr[<=20](<> true)", 0.01, -1, "u0 must be > 0"},
  };
  for (const Case &k : cases) {
    Options options = smc_test::statisticalOptions();
    options.deltaPlus = k.deltaPlus;
    options.u0 = k.u0;
    StatisticalCheck c(closedForm(), options);
    const std::size_t variables = c.system().getVariables().size();
    const std::int32_t clocks = c.system().getClockCount();
    base::ObjectRef<smc_test::CheckJob> job = c.job(k.property);
    try {
      c.checker().check(job.get());
      ADD_FAILURE() << k.property << ": no fault";
    } catch (const UserFault &e) {
      EXPECT_STREQ(e.what(), k.message) << k.property;
    }
    EXPECT_FALSE(c.system().hasTimeClock()) << k.property;
    EXPECT_EQ(c.system().getVariables().size(), variables) << k.property;
    EXPECT_EQ(c.system().getClockCount(), clocks) << k.property;
    EXPECT_EQ(c.checker().getActiveStage(), nullptr);
    // The checker goes on with the next property.
    base::ObjectRef<smc_test::CheckJob> next = c.check("Pr[<=20](<> Walker.Goal)", 1);
    EXPECT_EQ(next->status, AbstractJob::SATISFIED) << k.property;
  }
}

// The statistical properties compile into the program of the compiled model as the symbolic ones
// do: each takes the place of the one before, so that a session of checks does not grow the
// program, and the runs give the same figures on code written over that of other properties.
TEST(StatisticalChecks, EachPropertyTakesThePlaceOfTheOneBefore) {
  const char *const properties[] = {
      "simulate 3 [<=10] { Walker.x, Walker.x * 2 }",
      "Pr[<=20](<> Walker.Goal)",
      "E[<=20; 30] (max: Walker.x)",
      "Pr[<=20](<> Walker.Goal) >= 0.5",
      "Pr[<=10](<> Walker.Goal) >= Pr[<=20](<> Walker.Goal)",
      "Pr(<>[0,20] Walker.Goal)",
  };
  StatisticalCheck c(closedForm());
  std::vector<Program::Extent> firstRound;
  std::vector<std::string> firstFeedback;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < std::size(properties); ++k) {
      const char *const property = properties[k];
      SCOPED_TRACE(std::string(property) + ", round " + std::to_string(round));
      base::ObjectRef<smc_test::CheckJob> job = c.check(property, 7);
      EXPECT_GE(job->status, AbstractJob::SATISFIED);
      EXPECT_LE(job->status, AbstractJob::NOT_SATISFIED);
      const Program::Extent now = c.checker().getCompiler()->getProgram()->extent();
      if (round == 0) {
        firstRound.push_back(now);
        firstFeedback.push_back(c.feedback());
        continue;
      }
      EXPECT_EQ(now.codeSize, firstRound[k].codeSize);
      EXPECT_EQ(now.intNeed, firstRound[k].intNeed);
      EXPECT_EQ(now.doubleNeed, firstRound[k].doubleNeed);
      EXPECT_EQ(c.feedback(), firstFeedback[k]);
    }
  }
}

TEST(StatisticalChecks, ExampleQueriesAreDecided) {
  // Where an example's outcome is sure, the figures are pinned. On the broadcast bridge the
  // controller queues every approaching train, so no run ever has two trains on the bridge, and
  // every run sees one approach (the trains' rates add up to 10: none within 100 time units has
  // probability e^-1000), so its longest queue is 1 to 4. Train 0 approaches after an Exp(1)
  // time T and, FIFO behind at most three trains (at most 25 for the one on the bridge, 20 for
  // each stopped one), crosses by T + 80: a run misses Cross within 100 with probability at most
  // e^-20, so 74 runs all hit with probability above 1 - 1e-6. All hits end an estimate after 36
  // runs (the Clopper-Pearson interval [0.025^(1/36), 1] is then narrower than 2 epsilon) and a
  // test of >= 0.5 after 74 (ln 19 / ln(0.51 / 0.49) = 73.6 steps of the likelihood ratio).
  struct Case {
    const char *example;
    const char *property;
    const char *runsText; // null: the outcome is left to chance
    double low;           // bounds of the estimate, for estimates with a sure outcome
    double high;
  };
  const Case cases[] = {
      {"train-gate-broadcast.xml", "Pr[<=100] (<> Train(0).Cross)", "(36 runs) ", 1, 1},
      {"train-gate-broadcast.xml", "Pr[<=100] (<> Train(0).Cross) >= 0.5", "(74 runs) ", 0, 0},
      {"train-gate-broadcast.xml", "Pr[<=100] (<> Train(3).Cross) >= Pr[<=100] (<> Train(0).Cross)",
       nullptr, 0, 0},
      {"train-gate-broadcast.xml", "E[<=100; 200] (max: Gate.len)", "(200 runs) ", 1, 4},
      {"train-gate-broadcast.xml",
       "Pr[<=100] ([] forall (i : id_t) forall (j : id_t) "
       "Train(i).Cross && Train(j).Cross imply i == j)",
       "(36 runs) ", 1, 1},
      {"closed-form.xml", "Pr[<=20] (<> winner == 1 && Slow.Done)", nullptr, 0, 0},
  };
  for (const Case &k : cases) {
    StatisticalCheck c(smc_test::readExample(k.example));
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 29);
    if (k.runsText == nullptr) {
      EXPECT_TRUE(job->status == AbstractJob::SATISFIED ||
                  job->status == AbstractJob::NOT_SATISFIED)
          << k.property << ": status " << job->status << ", " << c.feedback();
      continue;
    }
    EXPECT_EQ(job->status, AbstractJob::SATISFIED) << k.property << ": " << c.feedback();
    EXPECT_EQ(c.feedback().substr(0, std::string(k.runsText).size()), k.runsText)
        << k.property << ": " << c.feedback();
    if (k.high > 0) {
      EXPECT_GE(job->estimate, k.low) << k.property;
      EXPECT_LE(job->estimate, k.high) << k.property;
    }
  }
}

// ---- the run frame ----------------------------------------------------------------------------

TEST(StatisticalChecks, RunFrameEdges) {
  struct Case {
    const std::string *model;
    const char *property;
    double estimate;
    std::int64_t ticks; // -1: not checked
  };
  const Case cases[] = {
      // The goal holds at the start: every run ends before its first step.
      {&closedForm(), "Pr[<=20](<> true)", 1.0, 0},
      // A step bound of 0 ends every run at once, as not reaching the goal.
      {&closedForm(), "Pr[#<=0](<> Walker.Goal)", 0.0, 0},
      // A goal reached exactly at the time bound counts; one unit earlier it does not.
      {&kExact, "Pr[<=5](<> P.Goal)", 1.0, 36},
      {&kExact, "Pr[<=4](<> P.Goal)", 0.0, -1},
      // Step bounds count transitions.
      {&kExact, "Pr[#<=1](<> P.Goal)", 1.0, 36},
  };
  for (const Case &k : cases) {
    Options options = smc_test::statisticalOptions();
    options.progress = true;
    StatisticalCheck c(*k.model, options);
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 5);
    EXPECT_EQ(job->status, AbstractJob::SATISFIED) << k.property;
    EXPECT_EQ(job->estimate, k.estimate) << k.property;
    if (k.ticks >= 0) {
      EXPECT_EQ(job->ticks, k.ticks) << k.property;
    }
  }
  // A silent check never ticks the job.
  StatisticalCheck silent(kExact);
  EXPECT_EQ(silent.check("Pr[<=5](<> P.Goal)", 5)->ticks, 0);
}

TEST(StatisticalChecks, AnAbortedRunLeavesItsReportAlone) {
  // A Zeno run, or a step that fails (P must leave L by x = 1 but has no way out), ends the
  // check: the report is the whole feedback, with no verdict on the property after it.
  const std::string timeLock =
      document("", automaton("P", {{"L", "x <= 1"}, {"M"}}, {}, "clock x;"), "system P;");
  const std::string zeno = "Run exceeds 100000 steps: probably Zeno behavior.\n";
  const std::string locked = "Location P.L\n[ P.x=0 #time=0 ]\n\nis time-locked.\n";
  struct Case {
    const std::string *model;
    const char *property;
    const std::string *report;
  };
  const Case cases[] = {
      {&kZeno, "Pr[<=5](<> Z.M)", &zeno},
      {&kZeno, "E[<=5; 3](max: 1)", &zeno},
      {&kZeno, "Pr[<=5](<> Z.M) >= 0.5", &zeno},
      {&kZeno, "Pr[<=5](<> Z.M) >= Pr[<=5](<> true)", &zeno},
      {&timeLock, "Pr[<=5](<> P.M)", &locked},
      {&timeLock, "E[<=5; 3](max: P.x)", &locked},
      {&timeLock, "Pr[<=5](<> P.M) >= 0.5", &locked},
      {&timeLock, "Pr[<=5](<> P.M) >= Pr[<=5](<> true)", &locked},
      {&timeLock, "Pr (<>[0,5] P.M)", &locked},
  };
  for (const Case &k : cases) {
    StatisticalCheck c(*k.model);
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 1);
    EXPECT_EQ(c.feedback(), *k.report) << k.property;
    EXPECT_TRUE(job->runsAborted) << k.property;
    EXPECT_EQ(job->status, AbstractJob::NOT_SATISFIED) << k.property;
    EXPECT_FALSE(job->histogram.present()) << k.property;
    EXPECT_FALSE(c.system().hasTimeClock());
  }
  // A check whose runs end normally keeps its verdict line.
  StatisticalCheck c(closedForm());
  base::ObjectRef<smc_test::CheckJob> job = c.check("Pr[<=20](<> true) >= 0.5", 1);
  EXPECT_FALSE(job->runsAborted);
  EXPECT_NE(c.feedback().find("H0: Pr(<> ...) >= "), std::string::npos) << c.feedback();
}

TEST(StatisticalChecks, StopBeforeTheFirstRun) {
  struct Case {
    const char *property;
    decltype(&createProbaChecker) factory;
    bool verdict;
  };
  const Case cases[] = {
      {"Pr[<=20](<> Walker.Goal)", createProbaChecker, false},
      {"E[<=20; 5](max: winner)", createProbaEChecker, true},
      {"Pr[<=20](<> true) >= Pr[<=20](<> true)", createProbaCompareChecker, false},
  };
  for (const Case &k : cases) {
    StatisticalCheck c(closedForm());
    base::ObjectRef<smc_test::CheckJob> job = c.job(k.property);
    c.checker().compileProperty(job.get());
    std::unique_ptr<pipeline::Filter<ConcreteState, bool>> checker =
        k.factory(c.checker().getFilterConfiguration(), "checker");
    SimpleStop sink;
    sink.result = !k.verdict;
    std::string feedback = "before";
    const bool silent = true;
    const bool stop = true;
    checker->connect(&sink);
    checker->setProperty(verifier::SYSTEM, &c.system());
    checker->setProperty(verifier::SILENT, &silent);
    checker->setProperty(verifier::JOB, job.get());
    ExpressionRef query = job->getExpression(0);
    checker->setProperty(verifier::EXPRESSION, query.get());
    checker->setProperty(verifier::FEEDBACK, &feedback);
    checker->setProperty(verifier::STOP, &stop);
    checker->prepare();
    std::unique_ptr<ConcreteState> initial = c.system().getInitialConcreteState();
    EXPECT_EQ(checker->put(initial.get()), k.verdict) << k.property;
    checker->finish();
    EXPECT_EQ(sink.result, k.verdict) << k.property;
    EXPECT_EQ(feedback, "(0 runs) ") << k.property;
    EXPECT_EQ(job->estimate, -1) << k.property;
  }
}

// ---- expected values --------------------------------------------------------------------------

TEST(StatisticalChecks, ExpectedValueEdges) {
  struct Case {
    const char *property;
    double mean; // NaN: only checked to lie within [low, high]
    double low;
    double high;
    bool realValued;
  };
  const double any = std::nan("");
  const Case cases[] = {
      // One run: the mean is that run's extreme.
      {"E[<=20; 1](max: winner)", any, 1, 2, false},
      // A value that never changes.
      {"E[<=20; 40](max: 3)", 3, 3, 3, false},
      // With a step bound of 0 only the initial value counts.
      {"E[#<=0; 40](max: winner)", 0, 0, 0, false},
      // The minimum of a value that only grows is its initial value.
      {"E[<=20; 40](min: winner)", 0, 0, 0, false},
      // A clock gives real values; Walker.x runs on to the bound, through the infinite delay
      // that ends every run.
      {"E[<=20; 40](max: Walker.x)", 20, 20, 20, true},
  };
  for (const Case &k : cases) {
    StatisticalCheck c(closedForm());
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 17);
    EXPECT_EQ(job->status, AbstractJob::SATISFIED) << k.property;
    if (!std::isnan(k.mean)) {
      EXPECT_EQ(job->estimate, k.mean) << k.property;
    }
    EXPECT_GE(job->estimate, k.low) << k.property;
    EXPECT_LE(job->estimate, k.high) << k.property;
    EXPECT_EQ(job->histogram.realValued, k.realValued) << k.property;
    EXPECT_EQ(job->histogram.runs, static_cast<std::uint32_t>(job->runCount)) << k.property;
    EXPECT_EQ(c.feedback().substr(0, c.feedback().find(')') + 2),
              "(" + std::to_string(job->runCount) + " runs) ")
        << k.property;
  }
}

// The extreme of a run covers every value up to the bound: the end of each delay, the value
// after each step, and the value at a time bound or after the last step of a step bound.
// Estimates are means of N independent extremes that lie in an interval of width w, so by
// Hoeffding's inequality the mean lies farther than w sqrt(ln(2e6) / (2N)) from the truth with
// probability below 1e-6.
TEST(StatisticalChecks, ExpectedExtremesCoverTheWholeRun) {
  // P resets x at a time uniform on [1, 3] after the last reset.
  const std::string resets = document(
      "", automaton("P", {{"A", "x <= 3"}}, {{"A", "A", "x >= 1", "", "x = 0"}}, "clock x;"),
      "system P;");
  // P enters G at a time uniform on [0, 10]; x is never reset.
  const std::string uniform = document(
      "", automaton("P", {{"A", "x <= 10"}, {"G"}}, {{"A", "G"}}, "clock x;"), "system P;");
  // One step per time unit, which adds 1 to n with probability 1/2.
  Loc branch{"B"};
  branch.branch = true;
  const std::string coin = document("int n;",
                                    automaton("P", {{"L", "x <= 1"}, branch},
                                              {{"L", "B", "x >= 1", "", "x = 0"},
                                               {"B", "L", "", "", "n = n + 1", "1"},
                                               {"B", "L", "", "", "", "1"}},
                                              "clock x;"),
                                    "system P;");
  struct Case {
    const std::string *model;
    const char *property;
    double truth;
    double width; // of the interval that holds every extreme; 0: every extreme is the truth
  };
  const Case cases[] = {
      // The first reset at D: x reaches D, or 2 at the bound when D > 2; 2 - D < 1 after it.
      // E[min(D, 2)] = 1/2 * 3/2 + 1/2 * 2.
      {&resets, "E[<=2; 4000](max: P.x)", 1.75, 1},
      // x runs on to the bound, as much after G is entered as before.
      {&uniform, "E[<=20; 100](max: P.x)", 20, 0},
      {&uniform, "E[P.x <= 20; 100](max: P.x)", 20, 0},
      {&uniform, "E[<=20; 100](min: P.x)", 0, 0},
      // n after 10 steps is Binomial(10, 1/2); the tenth step is at time 10.
      {&coin, "E[#<=10; 40000](max: n)", 5, 10},
      {&coin, "E[<=10; 40000](max: n)", 5, 10},
  };
  const std::uint32_t seed = karvel::test::seed(4400);
  for (const Case &k : cases) {
    StatisticalCheck c(*k.model);
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, seed);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << k.property << ": " << c.feedback();
    const double tolerance =
        k.width * std::sqrt(std::log(2e6) / (2.0 * static_cast<double>(job->runCount)));
    EXPECT_NEAR(job->estimate, k.truth, tolerance + 1e-9) << k.property << ", seed " << seed;
  }
  // With resets at most 3 apart, every run's largest x is at least 1 (the first reset comes
  // before the bound) and at most 3.
  StatisticalCheck c(resets);
  base::ObjectRef<smc_test::CheckJob> job = c.check("E[<=10; 1000](max: P.x)", seed);
  ASSERT_EQ(job->status, AbstractJob::SATISFIED) << c.feedback();
  EXPECT_GE(job->histogram.min, 1.0);
  EXPECT_LE(job->histogram.max, 3.0);
}

// ---- the keys of the set-ups ------------------------------------------------------------------

/// Records the keys it receives and answers a fixed verdict.
class KeyRecorder : public pipeline::AbstractFilter<ConcreteState, bool> {
public:
  static std::vector<const char *> keys;
  static std::int32_t runs;
  static bool silent;
  void setProperty(const char *key, const void *value) override {
    keys.push_back(key);
    if (key == verifier::NBRUNS) {
      runs = *static_cast<const std::int32_t *>(value);
    } else if (key == verifier::SILENT) {
      silent = *static_cast<const bool *>(value);
    }
  }
  bool put(ConcreteState *) override {
    bool verdict = true;
    next->put(&verdict);
    return verdict;
  }
};
std::vector<const char *> KeyRecorder::keys;
std::int32_t KeyRecorder::runs = 0;
bool KeyRecorder::silent = false;

std::unique_ptr<StatisticalChecker> createRecorder(FilterConfiguration &, const char *) {
  return std::make_unique<KeyRecorder>();
}

TEST(StatisticalChecks, SetUpsSendTheirKeysInOrder) {
  using namespace verifier;
  const std::vector<const char *> probability = {
      SYSTEM,     SILENT,         JOB,         EXPRESSION,  PROBABILITY,
      DELTAMINUS, DELTAPLUS,      DELTATIME,   ALPHA,       BETA,
      EPSILON,    HISTOWIDTH,     HISTOBARS,   SMCCOVER,    FEEDBACK,
      SMCLOG,     SMCLOGFILENAME, SMCSTRATEGY, OPTIONTRACE, STATISTICS};
  const std::vector<const char *> expected = {SYSTEM,   SILENT,      JOB,       EXPRESSION,
                                              NBRUNS,   HISTOWIDTH,  HISTOBARS, FEEDBACK,
                                              SMCCOVER, SMCSTRATEGY, DELTATIME, STATISTICS};
  const std::vector<const char *> comparison = {
      SYSTEM, SILENT,     JOB,       RATIO_U0, RATIO_U1, DELTAMINUS, DELTAPLUS,   DELTATIME, ALPHA,
      BETA,   HISTOWIDTH, HISTOBARS, FEEDBACK, CMPPARAM, SMCCOVER,   SMCSTRATEGY, STATISTICS};
  struct Case {
    const char *property;
    const std::vector<const char *> *keys;
  };
  const Case cases[] = {
      {"Pr[<=20](<> Walker.Goal) >= 0.5", &probability},
      {"Pr[<=20]([] Walker.Goal)", &probability},
      {"E[<=20; 7](max: winner)", &expected},
      {"Pr[<=20](<> true) >= Pr[<=20](<> true)", &comparison},
  };
  StatisticalCheck c(closedForm());
  installStatisticalCheckerFactories({createRecorder, createRecorder, createRecorder});
  for (const Case &k : cases) {
    KeyRecorder::keys.clear();
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 1);
    EXPECT_EQ(job->status, AbstractJob::SATISFIED) << k.property;
    ASSERT_EQ(KeyRecorder::keys.size(), k.keys->size()) << k.property;
    for (std::size_t i = 0; i < k.keys->size(); ++i) {
      EXPECT_STREQ(KeyRecorder::keys[i], (*k.keys)[i]) << k.property << " key " << i;
    }
    EXPECT_TRUE(KeyRecorder::silent);
  }
  EXPECT_EQ(KeyRecorder::runs, 7);
  installStatisticalCheckers();
}

} // namespace
