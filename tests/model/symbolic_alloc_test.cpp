// A clock constraint with constant operands is evaluated on every successor of a search: after its
// first evaluation it must reach the state without touching the heap, and states come from the
// pool instead of the heap. This binary replaces the global allocation functions to count every
// call made while an operation runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "symbolic_kit.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;
using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace model_test {
namespace {

TEST(SymbolicAllocation, CounterSeesAllocations) {
  EXPECT_EQ(allocationsDuring([] { std::vector<int> v(3); }), 1);
}

TEST(SymbolicAllocation, CachedConstraintsAndPooledStatesDoNotAllocate) {
  ClockSystem cs(4);
  // x1 - x2 <= 3 && x3 <= 9 && x4 >= 1 && x1 <= 20.
  ExpressionRef guard =
      makeConjunction(makeConjunction(clockExpr(1, 2, 3, false), clockExpr(3, 0, 9, false)),
                      makeConjunction(clockExpr(0, 4, -1, false), clockExpr(1, 0, 20, false)));
  SymbolicState *state = cs.system->getInitialState(nullptr);
  state->delay();
  SymbolicState *scratch = state->clone();
  ASSERT_EQ(guard->evaluate(scratch), 1); // the first evaluation fills the cache
  scratch->recycle();

  // Warm the zone pools with one full round.
  for (int round = 0; round < 2; ++round) {
    const long count = allocationsDuring([&] {
      SymbolicState *copy = state->clone();
      copy->delay();
      guard->evaluate(copy);
      copy->recycle();
    });
    if (round == 1) {
      EXPECT_EQ(count, 0);
    }
  }
  state->recycle();
}

} // namespace
} // namespace model_test
