// Once warm, one step of a concrete run (delay step, transition step, query sink) allocates
// nothing: the delay step keeps the clock values it began with, not a copy of the state.
#include "../../counting_allocator.h"

#include <gtest/gtest.h>

#include "../train_gate.h"

namespace {

TEST(ConcreteStepsAllocation, AWarmStepAllocatesNothing) {
  smc_test::ConcreteRun run(smc_test::trainGate(4), 5);
  for (int k = 0; k < 2000; ++k) {
    ASSERT_TRUE(run.step()) << run.feedback;
  }
  for (int k = 0; k < 200; ++k) {
    bool ok = false;
    const long step = karvel::test::allocationsDuring([&] { ok = run.step(); });
    ASSERT_TRUE(ok) << run.feedback;
    EXPECT_EQ(step, 0) << "step " << k;
  }
  EXPECT_GT(run.steps, 2000);
  EXPECT_FALSE(run.abort);
}

} // namespace
