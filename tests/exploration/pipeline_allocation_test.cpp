// Every successor of a search passes through these stages, so passing an item on and
// broadcasting a setting must never touch the heap. This binary replaces the global allocation
// functions to count every call made while a put or a broadcast runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "exploration/function_to_sink_adapter.h"
#include "exploration/observable_filter.h"
#include "exploration/property_keys.h"
#include "exploration/test_stages.h"
#include "exploration/while.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;
using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace pipeline::testing {
namespace {

TEST(PipelineAllocation, CounterSeesAllocations) {
  EXPECT_EQ(allocationsDuring([] { std::vector<int> v(3); }), 1);
}

class CountingObserver : public ObservableFilter<int>::Observer {
public:
  bool beforePut(int *) override {
    ++before;
    return true;
  }
  long before = 0;
};

TEST(PipelineAllocation, PutAndBroadcastAllocateNothing) {
  CountingSink a, b, c;
  While<int> loop;
  loop.connect(&a);
  loop.connect(&b);
  loop.connect(&c);

  CountingObserver observer;
  ObservableFilter<int> observed(&observer);
  observed.connect(&loop);

  struct Receiver {
    Sink<int> *next;
    bool take(int *item) { return next->put(item); }
  } receiver{&observed};
  MemberSinkAdapter<Receiver, int> adapter({&receiver, &Receiver::take});

  AddChain chain({1, 2, 3, 4});
  chain.connect(&adapter);
  chain.prepare();

  const int order = 1;
  long putAllocations = allocationsDuring([&] {
    for (int i = 0; i < 1000; ++i) {
      int item = i;
      chain.put(&item);
    }
  });
  long broadcastAllocations = allocationsDuring([&] {
    for (int i = 0; i < 1000; ++i) {
      chain.setProperty(verifier::STATE_ORDER, &order);
      chain.setProperty(verifier::TARGET_ORDER, nullptr);
    }
  });
  EXPECT_EQ(putAllocations, 0);
  EXPECT_EQ(broadcastAllocations, 0);
  EXPECT_EQ(a.count, 1000);
  EXPECT_EQ(c.count, 1000);
  EXPECT_EQ(observer.before, 1000);
  EXPECT_EQ(chain.chain().front()->keysSeen, 2000);
}

} // namespace
} // namespace pipeline::testing
