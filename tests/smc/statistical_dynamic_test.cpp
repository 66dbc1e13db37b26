// Statistical checks of a model with dynamic templates: runs reuse the processes earlier runs
// compiled, so the compiled model stops growing, and a query compiled in between does not change
// what the processes read and write.
#include <gtest/gtest.h>

#include <string>

#include "smc/proba_e_checker.h"
#include "statistical_check.h"
#include "statistical_kit.h"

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
  // The checker stage alone: a whole check takes back what its runs compiled when it ends.
  auto after = [](std::int32_t runs) {
    smc_test::StatisticalKit kit(jobs(), "E[<=10; " + std::to_string(runs) + "] (max: load)");
    ProbaEChecker checker;
    const ExpressionRef value = kit.job->getExpression(0);
    base::RandomGenerator::setSeedBase(21);
    EXPECT_TRUE(kit.run(checker, {{verifier::EXPRESSION, value.get()}, {verifier::NBRUNS, &runs}}));
    return Figures{kit.system().getDynamicTemplates().size(),
                   kit.system().getDynamicVariables().size()};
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
      EXPECT_EQ(job->status, AbstractJob::SATISFIED)
          << query << " round " << round << ": " << c.feedback();
      EXPECT_EQ(job->lowerBound, 0.0) << query << " round " << round;
      EXPECT_LT(job->upperBound, 0.5) << query << " round " << round;
    }
  }
}

// How far the compiled model reaches: its code, its layout, the member reads of the jobs and
// the processes compiled for them.
struct Reach {
  std::int32_t code;
  System::Extent layout;
  std::size_t memberReads;
  std::size_t processes;
  bool operator==(const Reach &) const = default;
};

Reach reachOf(StatisticalCheck &c) {
  return Reach{c.checker().getCompiler()->getProgram()->getCodeSize(), c.system().extent(),
               c.checker().getTimedAutomataSystem()->getDynamicTemplate("Job")->dynamicEvals.size(),
               c.system().getDynamicTemplates().size()};
}

// A check over the members of spawned processes leaves the compiled model as it found it: what
// its property and its runs compiled goes when it ends. So the hundredth such check costs what
// the first did, and each answers as it does on a checker that ran nothing before.
TEST(StatisticalDynamic, ChecksLeaveTheCompiledModelAsTheyFoundIt) {
  const char *const properties[] = {
      "E[<=10; 20] (max: sum (j : Job) (j.left))",
      "Pr[<=10] (<> exists (j : Job) (j.left > 5))",
      "Pr[<=10] ([] forall (j : Job) (j.c <= 1))",
      "simulate 3 [<=10] { sum (j : Job) (j.c), numOf(Job) }",
      "Pr (<>[0,10] exists (j : Job) (j.c > 0.5 && j.left >= 2))",
      "E[<=10; 20] (min: sum (j : Job) (sum (k : Job) (j.left * k.left)))",
  };
  StatisticalCheck c(jobs());
  const Reach start = reachOf(c);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < std::size(properties); ++k) {
      const std::uint32_t seed = 70 + static_cast<std::uint32_t>(k);
      base::ObjectRef<smc_test::CheckJob> job = c.check(properties[k], seed);
      ASSERT_EQ(job->status, AbstractJob::SATISFIED) << properties[k] << ": " << c.feedback();
      EXPECT_TRUE(reachOf(c) == start) << properties[k] << " round " << round;
      if (round == 2) {
        StatisticalCheck fresh(jobs());
        base::ObjectRef<smc_test::CheckJob> alone = fresh.check(properties[k], seed);
        EXPECT_EQ(job->estimate, alone->estimate) << properties[k];
        EXPECT_EQ(job->lowerBound, alone->lowerBound) << properties[k];
        EXPECT_EQ(c.feedback(), fresh.feedback()) << properties[k];
      }
    }
  }
}

// One job, spawned at an exponential time (rate 1); its clock runs from 0 to 1 and is reset.
const char *const kOneJob = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic Job();</declaration>
<template><name>Job</name><declaration>clock c;</declaration>
  <location id="w"><name>W</name><label kind="invariant">c &lt;= 1</label></location>
  <init ref="w"/>
  <transition><source ref="w"/><target ref="w"/><label kind="guard">c &gt;= 1</label>
    <label kind="assignment">c = 0</label></transition>
</template>
<template><name>D</name>
  <location id="i"><name>I</name><label kind="exponentialrate">1</label></location>
  <location id="e"><name>E</name></location>
  <init ref="i"/>
  <transition><source ref="i"/><target ref="e"/><label kind="assignment">spawn Job()</label></transition>
</template>
<system>system D;</system></nta>)";

// A sum over the jobs' clocks is the sum of their values, never a clock index. Truths: the one
// job's clock reaches 1 and never passes it, unless the job is spawned after time 19 (e^-19 per
// run: below 1e-6 over all runs here); on jobs.xml at most three jobs run, each clock <= 1.
// Where the truth is 0 or 1, every run agrees, so the interval is the extreme one.
TEST(StatisticalDynamic, SumsOverMemberClocksAddTheirValues) {
  struct Case {
    const char *model;
    const char *property;
    double truth; // a probability, or the mean for an expected value
  };
  const Case cases[] = {
      {kOneJob, "E[<=20; 20] (max: sum (j : Job) (j.c))", 1.0},
      {kOneJob, "Pr[<=20] (<> sum (j : Job) (j.c) > 1)", 0.0},
      {kOneJob, "Pr[<=20] ([] sum (j : Job) (j.c) <= 1)", 1.0},
      {nullptr, "Pr[<=20] (<> sum (j : Job) (j.c) > 3)", 0.0},
      {nullptr, "E[<=20; 50] (max: sum (j : Job) (j.c) - 3)", -1.0},
  };
  for (const Case &k : cases) {
    StatisticalCheck c(k.model != nullptr ? std::string(k.model) : jobs());
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 40);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << k.property << ": " << c.feedback();
    if (std::string(k.property).starts_with("E[")) {
      if (k.truth >= 0) {
        EXPECT_EQ(job->estimate, k.truth) << k.property;
      } else {
        // At most three jobs with clocks <= 1: the maximum never passes 0.
        EXPECT_LE(job->estimate, 0.0) << k.property;
        EXPECT_GT(job->estimate, -3.0) << k.property;
      }
    } else if (k.truth == 0.0) {
      EXPECT_EQ(job->lowerBound, 0.0) << k.property;
      EXPECT_LT(job->upperBound, 0.5) << k.property;
    } else {
      EXPECT_GT(job->lowerBound, 0.5) << k.property;
      EXPECT_EQ(job->upperBound, 1.0) << k.property;
    }
  }
}

// A model fault met during the runs answers every check with an error and leaves the compiled
// model as it was: a refused spawn compiles no process, and a second exit on one edge does not
// take another instance out of the live ones.
TEST(StatisticalDynamic, SpawnAndExitFaultsAnswerEveryCheck) {
  struct Case {
    const char *label;
    const char *declaration;
    const char *parameter;
    const char *jobUpdate;
    const char *spawn;
    const char *message;
  };
  const Case cases[] = {
      {"argument out of range", "dynamic Job(int[0,3] size);",
       "<parameter>int[0,3] size</parameter>", "c = 0", "spawn Job(5)",
       "$Initial_value_out_of_range"},
      {"constant argument out of range", "dynamic Job(const int[0,3] size);",
       "<parameter>const int[0,3] size</parameter>", "c = 0", "spawn Job(4)",
       "$Initial_value_out_of_range"},
      {"exit twice", "dynamic Job();", "", "exit(), exit()", "spawn Job()",
       "Exit of a process that has already exited"},
  };
  for (const Case &k : cases) {
    const std::string model =
        std::string(R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>)") + k.declaration +
        "</declaration><template><name>Job</name>" + k.parameter +
        R"(<declaration>clock c;</declaration>
  <location id="s"><name>S</name><label kind="invariant">c &lt;= 1</label></location>
  <init ref="s"/>
  <transition><source ref="s"/><target ref="s"/><label kind="guard">c &gt;= 1</label>
    <label kind="assignment">)" +
        k.jobUpdate + R"(</label></transition></template>
<template><name>D</name>
  <location id="i"><name>I</name><label kind="exponentialrate">1</label></location>
  <init ref="i"/>
  <transition><source ref="i"/><target ref="i"/><label kind="assignment">)" +
        k.spawn + R"(</label></transition>
</template><system>system D;</system></nta>)";
    StatisticalCheck c(model);
    // Built before any check: the checks leave their errors in the model.
    base::ObjectRef<smc_test::CheckJob> jobs[] = {c.job("Pr[<=5] (<> numOf(Job) > 5)"),
                                                  c.job("Pr[<=5] (<> numOf(Job) > 5)"),
                                                  c.job("Pr[<=5] (<> D.I)")};
    const std::size_t compiled = c.system().getDynamicTemplates().size();
    for (int i = 0; i < 2; ++i) {
      base::RandomGenerator::setSeedBase(50 + i);
      c.checker().check(jobs[i].get());
      EXPECT_EQ(jobs[i]->status, AbstractJob::ERROR) << k.label << " check " << i;
    }
    if (std::string(k.label) != "exit twice") {
      EXPECT_EQ(c.system().getDynamicTemplates().size(), compiled) << k.label;
    }
    ASSERT_FALSE(c.model().getErrors().empty()) << k.label;
    EXPECT_EQ(c.model().getErrors().back().message, k.message) << k.label;
    c.checker().check(jobs[2].get());
    EXPECT_EQ(jobs[2]->status, AbstractJob::SATISFIED) << k.label;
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
  EXPECT_EQ(job->lowerBound, 0.0) << c.feedback();
  EXPECT_LT(job->upperBound, 0.5) << c.feedback();
  // The worker is spawned in every run.
  EXPECT_EQ(c.check("E[<=5; 3] (max: numOf(Worker))", 3)->estimate, 1.0) << c.feedback();
}

// Each job swaps p and b on its first edge and reports them on its last, which hands over to
// the dispatcher: the job writes a = 7 and ends, and in the same transition the dispatcher
// spawns the next job, which must start from a == 0. Without simultaneous updates the job has
// ended when the spawn comes, and the new one takes its process; with them it ends after the
// transition's updates, and the new one gets a process of its own.
const char *const kHandOver = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic Job(int v);
broadcast chan go;
int r;
int started;
int swapped = -1;</declaration>
<template><name>Job</name><parameter>int v</parameter>
  <declaration>int a; int b = 2; int p = 1;</declaration>
  <location id="s"><name>S</name><committed/></location>
  <location id="x"><name>Work</name><label kind="exponentialrate">1</label></location>
  <location id="e"><name>Done</name><label kind="exponentialrate">1</label></location>
  <init ref="s"/>
  <transition><source ref="s"/><target ref="x"/>
    <label kind="assignment">started++, r = r + a, p = b, b = p</label></transition>
  <transition><source ref="x"/><target ref="e"/><label kind="synchronisation">go!</label>
    <label kind="assignment">swapped = p * 10 + b, a = 7, exit()</label></transition>
</template>
<template><name>D</name>
  <location id="i0"><name>I0</name><committed/></location>
  <location id="i"><name>I</name><label kind="exponentialrate">1</label></location>
  <init ref="i0"/>
  <transition><source ref="i0"/><target ref="i"/>
    <label kind="assignment">spawn Job(1)</label></transition>
  <transition><source ref="i"/><target ref="i"/><label kind="synchronisation">go?</label>
    <label kind="assignment">spawn Job(2)</label></transition>
</template>
<system>system D;</system></nta>)";

// Simultaneous updates reach the variables of spawned processes: every update of a transition
// reads the values from before it, the writes land in the processes' own variables (they lie
// beyond the static ones), and a process that takes an ended one's place starts from its own
// values. Truths: the swap reports p * 10 + b = 21 with simultaneous updates and 22 without;
// r adds every started job's a, which is 0 at its start; a job ends after an exponential delay
// (rate 1), so in 20 time units three start unless fewer than two delays fit (about 4e-8).
TEST(StatisticalDynamic, SimultaneousUpdatesOfSpawnedProcesses) {
  struct Case {
    bool simultaneous;
    const char *property;
    bool holds; // in every run, or in none
  };
  const Case cases[] = {
      {true, "Pr[<=20] (<> swapped == 21)", true},  {true, "Pr[<=20] (<> swapped == 22)", false},
      {true, "Pr[<=20] (<> r != 0)", false},        {true, "Pr[<=20] (<> started >= 3)", true},
      {false, "Pr[<=20] (<> swapped == 22)", true}, {false, "Pr[<=20] (<> r != 0)", false},
  };
  for (const Case &k : cases) {
    Options options = smc_test::statisticalOptions();
    options.modest = k.simultaneous;
    StatisticalCheck c(kHandOver, options);
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 60);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << k.property << ": " << c.feedback();
    if (k.holds) {
      EXPECT_GT(job->lowerBound, 0.5) << k.simultaneous << " " << k.property;
      EXPECT_EQ(job->upperBound, 1.0) << k.simultaneous << " " << k.property;
    } else {
      EXPECT_EQ(job->lowerBound, 0.0) << k.simultaneous << " " << k.property;
      EXPECT_LT(job->upperBound, 0.5) << k.simultaneous << " " << k.property;
    }
  }
}

// The queries of the jobs example under simultaneous updates: at most three jobs run, each
// with at most 3 units left.
TEST(StatisticalDynamic, JobsExampleUnderSimultaneousUpdates) {
  Options options = smc_test::statisticalOptions();
  options.modest = true;
  StatisticalCheck c(jobs(), options);
  base::ObjectRef<smc_test::CheckJob> reach = c.check("Pr[<=20] (<> running == 3)", 61);
  EXPECT_EQ(reach->status, AbstractJob::SATISFIED) << c.feedback();
  EXPECT_GT(reach->upperBound, 0.0);
  base::ObjectRef<smc_test::CheckJob> over = c.check("Pr[<=20] (<> running > 3)", 62);
  EXPECT_EQ(over->status, AbstractJob::SATISFIED) << c.feedback();
  EXPECT_EQ(over->lowerBound, 0.0);
  base::ObjectRef<smc_test::CheckJob> load = c.check("E[<=20; 200] (max: load)", 63);
  EXPECT_EQ(load->status, AbstractJob::SATISFIED) << c.feedback();
  EXPECT_GE(load->estimate, 0.0);
  EXPECT_LE(load->estimate, 9.0);
}

} // namespace
