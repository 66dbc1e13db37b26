#pragma once
// Global allocation functions that count the calls made while counting is on, for the binaries
// that show a hot path never touches the heap, and that can fail one of them as an exhausted heap
// would, for the binaries that show every allocation failure is reported as such. Include it
// from exactly one source file of such a binary: it replaces the allocation functions of the
// whole program.

#include <cstdlib>
#include <new>

// The replacements pair malloc with free on purpose; the compiler sees only the new/delete
// expressions around them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace karvel::test {
/// Allocations counted since the last reset.
inline long gAllocations = 0;
/// Whether allocations are being counted.
inline bool gCounting = false;
/// While counting: the allocation counted with this number (the first is 1) fails with
/// std::bad_alloc, as one does where memory runs out, and the ones after it succeed again, as
/// they do once memory is given back. 0: none fails.
inline long gFailingAllocation = 0;

/// Runs f with counting on and returns the number of allocations it made.
template <class F> long allocationsDuring(F &&f) {
  gAllocations = 0;
  gCounting = true;
  try {
    f();
  } catch (...) {
    gCounting = false;
    throw;
  }
  gCounting = false;
  return gAllocations;
}

/// Runs f with counting on, allocation number `failing` (1 the first) throwing std::bad_alloc as
/// an exhausted heap does; what f throws propagates, with counting off again.
template <class F> void failingAllocation(long failing, F &&f) {
  gFailingAllocation = failing;
  try {
    allocationsDuring(f);
  } catch (...) {
    gFailingAllocation = 0;
    throw;
  }
  gFailingAllocation = 0;
}
} // namespace karvel::test

void *operator new(std::size_t size) {
  if (karvel::test::gCounting) {
    if (++karvel::test::gAllocations == karvel::test::gFailingAllocation) {
      throw std::bad_alloc();
    }
  }
  if (void *p = std::malloc(size != 0 ? size : 1)) {
    return p;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
// The library's nothrow forms (std::stable_sort's buffer, for one) must come from the same malloc
// as the deletes below, or the sanitizer sees a new/free mismatch.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
