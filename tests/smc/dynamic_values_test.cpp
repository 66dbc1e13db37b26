// Expected values over the instances of a dynamic template: a sum, a count or a quantifier over
// spawned processes is worth the same whether it stands alone, inside an operator or inside
// another sum, and a run waiting for ever after its last step is valued at its time bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "statistical_check.h"

namespace {

using smc_test::StatisticalCheck;

// S spawns J (clock c, n = 3) at a time in [`earliest`, `latest`], and a second one at time 2
// when `twice`; then nothing moves again, so every run waits for ever in its last state.
std::string spawner(const std::string &earliest, const std::string &latest, bool twice) {
  const std::string waitInB = twice ? R"(<label kind="invariant">x &lt;= 2</label>)" : "";
  const std::string locationC = twice ? R"(<location id="c"><name>C</name></location>)" : "";
  const std::string secondSpawn =
      twice ? R"(<transition><source ref="b"/><target ref="c"/><label kind="guard">x &gt;= 2</label>
    <label kind="assignment">spawn J()</label></transition>)"
            : "";
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic J();</declaration>
<template><name>J</name><declaration>clock c; int[0,9] n = 3;</declaration>
  <location id="w"><name>W</name></location><init ref="w"/></template>
<template><name>S</name><declaration>clock x;</declaration>
  <location id="a"><name>A</name><label kind="invariant">x &lt;= )" +
         latest + R"(</label></location>
  <location id="b"><name>B</name>)" +
         waitInB + "</location>" + locationC + R"(
  <init ref="a"/>
  <transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= )" +
         earliest + R"(</label>
    <label kind="assignment">spawn J()</label></transition>)" +
         secondSpawn + R"(
</template><system>system S;</system></nta>)";
}

// One J spawned at time 1: at the bound 3 its clock reads 2. Two, at 1 and 2: 2 and 1.
TEST(DynamicValues, ExtremesOverSpawnedProcessesAtTheBound) {
  struct Case {
    bool twice;
    const char *property;
    double truth;
  };
  const Case cases[] = {
      {false, "E[<=3; 4] (max: sum (j : J) (j.c))", 2.0},
      {false, "E[<=3; 4] (max: sum (j : J) (j.c) + 0)", 2.0},
      {false, "E[<=3; 4] (max: (sum (j : J) (j.c)))", 2.0},
      {false, "E[<=3; 4] (max: sum (j : J) (j.c * j.c))", 4.0},
      {false, "E[<=3; 4] (max: sum (j : J) (j.c) * sum (j : J) (j.c))", 4.0},
      {false, "E[<=3; 4] (max: 3 * sum (j : J) (j.c))", 6.0},
      {false, "E[<=3; 4] (min: sum (j : J) (0 - j.c))", -2.0},
      {false, "E[<=3; 4] (min: 0 - sum (j : J) (j.c))", -2.0},
      {false, "E[<=3; 4] (min: -sum (j : J) (j.c))", -2.0},
      {false, "E[<=3; 4] (min: sum (j : J) (j.c))", 0.0},
      {false, "E[<=3; 4] (max: sum (j : J) (j.n))", 3.0},
      {false, "E[<=3; 4] (max: sum (j : J) (j.n + j.c))", 5.0},
      {false, "E[<=3; 4] (min: sum (j : J) (j.c - j.n))", -3.0},
      {false, "E[<=3; 4] (max: sum (j : J) (sum (k : J) (j.c + k.c)))", 4.0},
      {false, "E[<=3; 4] (max: exists (j : J) (j.c > 1))", 1.0},
      {false, "E[<=3; 4] (max: exists (j : J) (j.c > 1) + 0)", 1.0},
      {false, "E[<=3; 4] (min: exists (j : J) (j.c >= 0))", 0.0},
      {false, "E[<=3; 4] (min: forall (j : J) (j.c < 1))", 0.0},
      {false, "E[<=3; 4] (max: forall (j : J) (j.c < 1))", 1.0},
      {false, "E[<=3; 4] (max: numOf(J))", 1.0},
      {true, "E[<=3; 4] (max: sum (j : J) (j.c))", 3.0},
      {true, "E[<=3; 4] (max: sum (j : J) (j.c) + 0)", 3.0},
      {true, "E[<=3; 4] (max: sum (j : J) (j.c * j.c))", 5.0},
      {true, "E[<=3; 4] (min: sum (j : J) (0 - j.c))", -3.0},
      {true, "E[<=3; 4] (max: sum (j : J) (sum (k : J) (j.c * k.c)))", 9.0},
      {true, "E[<=3; 4] (max: numOf(J) + sum (j : J) (j.n))", 8.0},
  };
  for (const Case &k : cases) {
    StatisticalCheck c(spawner("1", "1", k.twice));
    base::ObjectRef<smc_test::CheckJob> job = c.check(k.property, 17);
    ASSERT_EQ(job->status, AbstractJob::SATISFIED) << k.property << ": " << c.feedback();
    EXPECT_NEAR(job->estimate, k.truth, 1e-9) << k.property << (k.twice ? " (two)" : "");
  }
}

// J spawned at a time uniform in [1, 2]: at the bound 3 its clock reads 3 - U, of mean 1.5 and
// variance 1/12. The bare sum and the sum in an operator see the same runs (one seed), so they
// answer alike; the mean lies within 5.3 standard errors of the truth (chance of a miss below
// 1e-7 for a normal mean; the runs' values are bounded, so the tail is thinner still).
TEST(DynamicValues, RandomSpawnTimeGivesTheMeanClock) {
  constexpr int kRuns = 2000;
  const double tolerance = 5.3 * std::sqrt(1.0 / 12.0 / kRuns);
  const std::string runs = std::to_string(kRuns);
  struct Case {
    const char *bare;
    const char *wrapped;
    double truth;
  };
  const Case cases[] = {
      {"(max: sum (j : J) (j.c))", "(max: sum (j : J) (j.c) + 0)", 1.5},
      {"(min: sum (j : J) (0 - j.c))", "(min: 0 - sum (j : J) (j.c))", -1.5},
  };
  for (std::uint32_t seed : {5u, 6u}) {
    for (const Case &k : cases) {
      StatisticalCheck c(spawner("1", "2", false));
      base::ObjectRef<smc_test::CheckJob> bare = c.check("E[<=3; " + runs + "] " + k.bare, seed);
      base::ObjectRef<smc_test::CheckJob> wrapped =
          c.check("E[<=3; " + runs + "] " + k.wrapped, seed);
      ASSERT_EQ(bare->status, AbstractJob::SATISFIED) << k.bare << ": " << c.feedback();
      EXPECT_EQ(bare->estimate, wrapped->estimate) << k.bare << " seed " << seed;
      EXPECT_NEAR(bare->estimate, k.truth, tolerance) << k.bare << " seed " << seed;
    }
  }
}

} // namespace
