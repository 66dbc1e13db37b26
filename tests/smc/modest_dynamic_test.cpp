// Simultaneous updates ("modest") and the processes of dynamic templates: every update of a
// transition reads the values from before it, and the processes alive are such values. A sum,
// count or quantifier over the instances of a template sees those that lived before the
// transition, whatever the transition spawns or ends; the spawns and exits take effect after
// it. Without the option each update sees what the ones before it did. (Updates count the
// processes with a sum: `numOf` belongs to queries.)
#include <gtest/gtest.h>

#include <string>

#include "statistical_check.h"

namespace {

using smc_test::StatisticalCheck;

// P(k, v) starts with w = k + 5 in committed W0; the instance with v == 1 ends itself there,
// telling M on `go` (its update `exitUpdate`), any other goes on to W. M spawns P(1, 1) first
// (update `first`), then takes `go` (update `second`). Every step happens at time 0.
std::string handOver(const std::string &first, const std::string &exitUpdate,
                     const std::string &second) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic P(const int k, int[0,9] v); broadcast chan go;
int[0,9] n = 0; int[-1,90] tot = -1; int[-1,9] cnt = -1; int[-1,1] ex = -1; int[-1,1] fa = -1;</declaration>
<template><name>P</name><parameter>const int k, int[0,9] v</parameter>
  <declaration>int[0,9] w = k + 5;</declaration>
  <location id="w0"><name>W0</name><committed/></location>
  <location id="w"><name>W</name></location>
  <init ref="w0"/>
  <transition><source ref="w0"/><target ref="w"/><label kind="guard">v == 1</label>
    <label kind="synchronisation">go!</label><label kind="assignment">)" +
         exitUpdate + R"(</label></transition>
  <transition><source ref="w0"/><target ref="w"/><label kind="guard">v != 1</label></transition>
</template>
<template><name>M</name>
  <location id="a"><name>A</name><committed/></location>
  <location id="a2"><name>A2</name><label kind="exponentialrate">1</label></location>
  <location id="b"><name>B</name></location>
  <init ref="a"/>
  <transition><source ref="a"/><target ref="a2"/><label kind="assignment">)" +
         first + R"(</label></transition>
  <transition><source ref="a2"/><target ref="b"/><label kind="synchronisation">go?</label>
    <label kind="assignment">)" +
         second + R"(</label></transition>
</template><system>system M;</system></nta>)";
}

// Each observed value is set once, at time 0, from -1: its largest value over a run is the one
// the transition gave it.
TEST(ModestDynamic, UpdatesSeeTheProcessesFromBeforeTheTransition) {
  struct Case {
    const char *label;
    const char *first;
    const char *exitUpdate;
    const char *second;
    const char *observed;
    double modest;
    double plain;
  };
  const Case cases[] = {
      {"sum over the spawn of the same update",
       "n = n + 1, spawn P(n, n), tot = sum (q : P) (q.w) + n", "exit()", "", "tot", 0, 7},
      {"count after a spawn", "spawn P(1, 1), cnt = sum (q : P) (1)", "exit()", "", "cnt", 0, 1},
      {"count after two spawns", "spawn P(1, 1), spawn P(2, 2), cnt = sum (q : P) (1)", "exit()",
       "", "cnt", 0, 2},
      {"exists after a spawn", "spawn P(1, 1), ex = exists (q : P) (q.w == 6)", "exit()", "", "ex",
       0, 1},
      {"forall after a spawn", "spawn P(1, 1), fa = forall (q : P) (q.w != 6)", "exit()", "", "fa",
       1, 0},
      {"processes after the transition", "spawn P(1, 1), spawn P(2, 2)", "exit()", "", "numOf(P)",
       2, 2},
      {"count after an exit", "spawn P(1, 1)", "exit(), cnt = sum (q : P) (1)", "", "cnt", 1, 0},
      {"sum after an exit", "spawn P(1, 1)", "exit(), tot = sum (q : P) (q.w)", "", "tot", 6, 0},
      {"exists after an exit", "spawn P(1, 1)", "exit(), ex = exists (q : P) (q.v == 1)", "", "ex",
       1, 0},
      {"a spawn where an exit of the same transition was", "spawn P(1, 1)", "exit()",
       "spawn P(2, 2), tot = sum (q : P) (q.w), cnt = sum (q : P) (1)", "tot", 6, 7},
      {"the count there", "spawn P(1, 1)", "exit()",
       "spawn P(2, 2), tot = sum (q : P) (q.w), cnt = sum (q : P) (1)", "cnt", 1, 1},
      {"the processes after it", "spawn P(1, 1)", "exit()", "spawn P(2, 2)",
       "sum (q : P) (q.w) + 10 * numOf(P)", 17, 17},
  };
  for (const Case &k : cases) {
    for (const bool modest : {true, false}) {
      Options options = smc_test::statisticalOptions();
      options.modest = modest;
      StatisticalCheck c(handOver(k.first, k.exitUpdate, k.second), options);
      const std::string property = std::string("E[<=1; 2] (max: ") + k.observed + ")";
      base::ObjectRef<smc_test::CheckJob> job = c.check(property, 9);
      ASSERT_EQ(job->status, AbstractJob::SATISFIED)
          << k.label << (modest ? " (modest)" : "") << ": " << c.feedback();
      EXPECT_EQ(job->estimate, modest ? k.modest : k.plain)
          << k.label << (modest ? " (modest)" : "");
    }
  }
}

// A process ends once, also when its exit waits for the end of the transition.
TEST(ModestDynamic, SecondExitOfOneProcessIsAnError) {
  for (const bool modest : {true, false}) {
    Options options = smc_test::statisticalOptions();
    options.modest = modest;
    StatisticalCheck c(handOver("spawn P(1, 1)", "exit(), exit()", ""), options);
    base::ObjectRef<smc_test::CheckJob> job = c.check("E[<=1; 2] (max: numOf(P))", 9);
    EXPECT_EQ(job->status, AbstractJob::ERROR) << modest;
    ASSERT_FALSE(c.model().getErrors().empty()) << modest;
    EXPECT_EQ(c.model().getErrors().back().message, "Exit of a process that has already exited")
        << modest;
  }
}

} // namespace
