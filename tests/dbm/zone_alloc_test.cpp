// Zone operations run in the innermost loop of exploration: once the block pool is warm they
// must not touch the heap. This file counts every global allocation of the test binary.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "dbm/raw.h"
#include "dbm/zone.h"

namespace {
bool g_counting = false;
long g_allocations = 0;

void *countedAllocate(std::size_t size) {
  if (g_counting)
    ++g_allocations;
  if (void *p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size) { return countedAllocate(size); }
void *operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace dbm {
namespace {

/// One successor-like step on a stored (shared, interned) zone and on a private one.
void successorSteps(zone_t (&stored)[8], std::uint32_t n, int it) {
  zone_t s = stored[it % 8]; // copy: shares the stored block
  s.future();
  s.addConstraint(1, 0, makeRaw(10 + it % 5, true));
  s.addConstraint(1, 0, makeRaw(10 + it % 5, true)); // equal bound: nothing to do
  s.assignClock(n - 1, 0);
  s.intern();
  stored[(it + 3) % 8] = s;

  zone_t u(n);
  u.makeUnconstrained();
  const diffconstraint_t cs[] = {{1, 0, makeRaw(7 + it % 3, true)}, {0, 2, makeRaw(-1, true)}};
  u.addConstraints(cs, 2);
  u.future();
  u.assignClock(1, 0);
  u.intern();
}

TEST(ZoneAllocation, SuccessorLoopAllocatesNothingAfterWarmUp) {
  // The counter itself must see heap allocations (also under the sanitizer runtime).
  g_allocations = 0;
  g_counting = true;
  delete new int(1);
  g_counting = false;
  ASSERT_EQ(g_allocations, 1);

  for (std::uint32_t n : {3u, 11u, 31u}) {
    zone_t stored[8];
    for (zone_t &z : stored) {
      z = zone_t(n);
      z.makeUnconstrained();
      z.intern();
    }
    for (int it = 0; it < 100; ++it)
      successorSteps(stored, n, it);
    g_allocations = 0;
    g_counting = true;
    for (int it = 100; it < 2100; ++it)
      successorSteps(stored, n, it);
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << "n " << n;
  }
}

} // namespace
} // namespace dbm
