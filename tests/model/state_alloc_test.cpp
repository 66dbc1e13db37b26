// Copying, comparing and the urgency tests of discrete states run for every successor of a
// search and must not touch the heap. This binary replaces the global allocation functions to
// count every call made while an operation runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "system_kit.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;
using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace model_test {
namespace {

TEST(StateAllocation, CounterSeesAllocations) {
  EXPECT_EQ(allocationsDuring([] { std::vector<int> v(3); }), 1);
}

TEST(StateAllocation, HotStateOperationsDoNotAllocate) {
  clearChannels();
  SystemKit kit;
  kit.system->addStateMeta("m", 0, 9, 0);
  kit.system->addFPVariable("d", 0.0, false);
  for (int channel = 1; channel <= 3; ++channel) {
    registerChannel(channel == 3, false, "c");
  }
  EdgeRef send(new Edge()), receive(new Edge());
  send->setGuard(constant(1), constant(1), "1");
  send->setSync(constant(3), {3}, "c!");
  receive->setGuard(constant(0), constant(0), "0");
  receive->setSync(constant(-3), {-3}, "c?");
  kit.a->addUrgentEdge(send.get());
  kit.a->getUrgentChannels() = ChannelBitPair(3);
  kit.a->getUrgentChannels().setSend(2);
  kit.c->addUrgentEdge(receive.get());
  kit.c->getUrgentChannels() = ChannelBitPair(3);
  kit.c->getUrgentChannels().setReceive(2);

  std::unique_ptr<KitState> a(kit.initialState());
  std::unique_ptr<KitState> b(kit.initialState());
  const std::uint8_t mask[] = {1, 1, 1};
  // The first urgency test sizes the reusable candidate list.
  EXPECT_FALSE(a->hasUrgentSynchronisation(-1, nullptr));

  bool equal = false, urgent = true;
  std::uint8_t masked = 1;
  const long calls = allocationsDuring([&] {
    for (int round = 0; round < 3; ++round) {
      b->copyLocationsAndVariables(*a);
      b->getDoubleArray().assign(a->getDoubleArray());
      equal = b->equalsDiscrete(*a);
      masked = b->isUrgentOrCommittedMasked(mask);
      urgent = b->hasUrgentSynchronisation(-1, nullptr) || b->isUrgentOrCommitted(-1);
    }
  });
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(equal);
  EXPECT_EQ(masked, 0);
  EXPECT_FALSE(urgent);
  clearChannels();
}

} // namespace
} // namespace model_test
