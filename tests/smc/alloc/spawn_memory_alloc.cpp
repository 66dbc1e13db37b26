// Random runs that spawn processes with every allocation failing in turn: wherever memory runs
// out (the compile of an instance, the growth of the run's state by its values, clocks and slot,
// the copies of the state), the check fails with std::bad_alloc, which the server answers with
// its memory reply, and never with another fault, which would end the server.
#include "../../counting_allocator.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <string>

#include "../statistical_check.h"

namespace {

/// A clock that spawns an instance of W every time unit; W holds an array, a double and a clock,
/// so that every spawn grows every part of the run's state.
const char *const kSpawner = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>dynamic W(); int[0,1000] k;</declaration>
  <template><name>W</name><declaration>int a[10]; double d = 1.5; clock c;</declaration>
    <location id="s"><name>S</name></location><init ref="s"/>
  </template>
  <template><name>Tm</name><declaration>clock z;</declaration>
    <location id="a"><name>A</name><label kind="invariant">z &lt;= 1</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="a"/><label kind="guard">z &gt;= 1</label>
      <label kind="assignment">z = 0, k++, spawn W()</label></transition>
  </template>
  <system>M = Tm(); system M;</system>
</nta>
)";

TEST(SpawnMemory, EveryFailedAllocationOfASpawningRunIsReportedAsExhaustedMemory) {
  for (const char *property :
       {"E[<=4; 2] (max: k)", "simulate 2 [<=4] { k }", "Pr[<=4] (<> k > 100)"}) {
    long total = 0;
    {
      smc_test::StatisticalCheck check(kSpawner);
      base::ObjectRef<smc_test::CheckJob> job = check.job(property);
      total = karvel::test::allocationsDuring([&] { check.checker().check(job.get()); });
      ASSERT_EQ(job->status, AbstractJob::SATISFIED) << property;
    }
    ASSERT_GT(total, 0) << property;
    int exhausted = 0;
    for (long failing = 1; failing <= total; ++failing) {
      // The server drops its checker after running out of memory: every failure starts afresh.
      smc_test::StatisticalCheck check(kSpawner);
      base::ObjectRef<smc_test::CheckJob> job = check.job(property);
      try {
        karvel::test::failingAllocation(failing, [&] { check.checker().check(job.get()); });
        // An allocation whose failure the check can do without.
        EXPECT_EQ(job->status, AbstractJob::SATISFIED) << property << ", allocation " << failing;
      } catch (const std::bad_alloc &) {
        ++exhausted;
      } catch (const std::exception &e) {
        ADD_FAILURE() << property << ", allocation " << failing << " of " << total << ": "
                      << e.what();
      } catch (...) {
        ADD_FAILURE() << property << ", allocation " << failing << " of " << total
                      << ": a failure of no known kind";
      }
    }
    EXPECT_GT(exhausted, 0) << property;
  }
}

} // namespace
