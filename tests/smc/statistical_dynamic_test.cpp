// Statistical checks of a model with dynamic templates: runs reuse the processes earlier runs
// compiled, so the compiled model stops growing, and a query compiled in between does not change
// what the processes read and write.
#include <gtest/gtest.h>

#include <string>

#include "statistical_check.h"

namespace {

using smc_test::StatisticalCheck;

const std::string &jobs() {
  static const std::string text = smc_test::readExample("jobs.xml");
  return text;
}

const char *const kProbability = "Pr[<=20] (<> numOf(Job) == MAX)";

TEST(StatisticalDynamic, RunsReuseCompiledProcesses) {
  struct Figures {
    std::size_t processes;
    std::size_t variables;
  };
  auto after = [](std::int32_t runs) {
    StatisticalCheck c(jobs());
    base::ObjectRef<smc_test::CheckJob> job =
        c.check("E[<=10; " + std::to_string(runs) + "] (max: load)", 21);
    EXPECT_EQ(job->status, AbstractJob::SATISFIED);
    return Figures{c.system().getDynamicTemplates().size(),
                   c.system().getDynamicVariables().size()};
  };
  // Ten times the runs compile nothing more: at most three jobs run at once, and an ended
  // job's process serves the next spawn, in this run or a later one.
  const Figures few = after(100);
  const Figures many = after(1000);
  EXPECT_GT(few.processes, 0u);
  EXPECT_EQ(many.processes, few.processes);
  EXPECT_EQ(many.variables, few.variables);
}

TEST(StatisticalDynamic, AQueryCompiledInBetweenChangesNothing) {
  StatisticalCheck plain(jobs());
  base::ObjectRef<smc_test::CheckJob> first = plain.check(kProbability, 8);
  base::ObjectRef<smc_test::CheckJob> again = plain.check(kProbability, 8);
  ASSERT_EQ(first->status, AbstractJob::SATISFIED);
  EXPECT_EQ(again->estimate, first->estimate);

  // The same checks with other queries compiled before and between them: the query's own
  // variables come after the model's, but the processes' data must stay where it was.
  StatisticalCheck mixed(jobs());
  const char *other = "simulate 1 [<=20] { numOf(Job), sum (j : Job) (j.left), load }";
  mixed.checker().compileProperty(mixed.job(other).get());
  base::ObjectRef<smc_test::CheckJob> before = mixed.check(kProbability, 8);
  EXPECT_EQ(before->estimate, first->estimate);
  mixed.checker().compileProperty(
      mixed.job("E[<=20; 5] (max: sum (j : Job) (j.left) + load)").get());
  mixed.checker().compileProperty(mixed.job(other).get());
  base::ObjectRef<smc_test::CheckJob> between = mixed.check(kProbability, 8);
  EXPECT_EQ(between->status, AbstractJob::SATISFIED) << mixed.feedback();
  EXPECT_EQ(between->estimate, first->estimate);
  EXPECT_EQ(between->lowerBound, first->lowerBound);
}

// Each query over the jobs' members adds variables of its own to the model after the earlier
// checks compiled the jobs; every check must still start from the initial state and read the
// jobs' own data. No job's clock passes 1 (its invariant) and at most three jobs run, so both
// probabilities are 0 in every check, whatever ran before.
TEST(StatisticalDynamic, RepeatedQueriesOverMembersStartAfresh) {
  const char *const queries[] = {
      "Pr[<=20] (<> exists (j : Job) (j.c > 1.5))",
      "Pr[<=20] (<> sum (j : Job) (j.c * 1.0) > 3)",
      "Pr[<=20] (<> exists (j : Job) (j.left > 3))",
  };
  StatisticalCheck c(jobs());
  c.check(kProbability, 30);
  for (int round = 0; round < 2; ++round) {
    for (const char *query : queries) {
      base::ObjectRef<smc_test::CheckJob> job = c.check(query, 31 + round);
      EXPECT_EQ(job->status, AbstractJob::SATISFIED) << query << " round " << round << ": "
                                                     << c.feedback();
      EXPECT_EQ(job->lowerBound, 0.0) << query << " round " << round;
      EXPECT_LT(job->upperBound, 0.5) << query << " round " << round;
    }
  }
}

// A starter spawns one worker at time 2, then nothing has to move: the next step waits until
// the run bound. The worker's clock, compiled after the model time clock, starts at the spawn
// and so lags model time by 2; bounded by that clock, a run would wait until model time 7.1 and
// meet t == 6 on the way. The model is deterministic, so every run is the same.
const char *const kLateSpawn = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock t;
dynamic Worker();</declaration>
  <template>
    <name>Worker</name>
    <declaration>clock c;</declaration>
    <location id="idle"><name>Idle</name></location>
    <init ref="idle"/>
  </template>
  <template>
    <name>Starter</name>
    <location id="wait"><name>Wait</name><label kind="invariant">t &lt;= 2</label></location>
    <location id="done"><name>Done</name></location>
    <init ref="wait"/>
    <transition><source ref="wait"/><target ref="done"/>
      <label kind="guard">t &gt;= 2</label>
      <label kind="assignment">spawn Worker()</label></transition>
  </template>
  <system>system Starter;</system>
</nta>)";

TEST(StatisticalDynamic, TimeBoundFollowsModelTimeNotADynamicClock) {
  StatisticalCheck c(kLateSpawn);
  base::ObjectRef<smc_test::CheckJob> job = c.check("Pr[<=5] (<> t >= 6)", 3);
  EXPECT_GT(c.system().getDynamicTemplates().size(), 0u);
  EXPECT_EQ(job->lowerBound, 0.0) << c.feedback();
  EXPECT_LT(job->upperBound, 0.5) << c.feedback();
}

} // namespace
