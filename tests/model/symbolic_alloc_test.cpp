// A clock constraint with constant operands is evaluated on every successor of a search: after its
// first evaluation it must reach the state without touching the heap, and states come from the
// pool instead of the heap. This binary replaces the global allocation functions to count every
// call made while an operation runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "symbolic_kit.h"

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
long gAllocations = 0;
bool gCounting = false;
} // namespace

void *operator new(std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  if (void *p = std::malloc(size ? size : 1)) {
    return p;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace model_test {
namespace {

template <class F> long allocationsDuring(F &&f) {
  gAllocations = 0;
  gCounting = true;
  f();
  gCounting = false;
  return gAllocations;
}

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
