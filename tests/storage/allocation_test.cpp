// The storages run in the innermost loop of every search: once warm, no operation may touch
// the heap (new entries come from the pool allocator). This binary replaces the global
// allocation functions to count every call made while an operation runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "storage/discrete_storage.h"
#include "storage/random_zone.h"
#include "storage/zone_storage.h"

#include "counting_allocator.h"

using karvel::test::allocationsDuring;
using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace storage {
namespace {

TEST(StorageAllocation, CounterSeesAllocations) {
  EXPECT_EQ(allocationsDuring([] { std::vector<int> v(3); }), 1);
}

TEST(StorageAllocation, DiscreteOperationsAllocateNothingOnceWarm) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  for (std::uint32_t type : {0u, 1u}) {
    auto s = createDiscreteStorage(allocator.get(), 0, type);
    std::vector<std::int32_t> v(200), out(200);
    const std::uint32_t mask[7] = {0xffffffffu, 0x5555u, 0, 0, 0, 0, 0x1u};
    for (std::int32_t i = 0; i < 200; ++i) {
      v[i] = i * 37;
    }
    s->storeMasked(v.data(), mask, 7, 1); // warms the gather space
    const long count = allocationsDuring([&] {
      for (std::uint32_t round = 0; round < 100; ++round) {
        v[round] += 1; // a new vector each round: a miss, then hits
        const std::uint32_t h = s->store(v.data(), 200, round * 2654435761u);
        s->store(v.data(), 200, round * 2654435761u);
        EXPECT_TRUE(s->equals(v.data(), 200, h));
        s->decode(out.data(), h);
        const std::uint32_t hl = s->storeLocations(v.data(), 200, round);
        s->decodeLocations(out.data(), hl);
        const std::uint32_t hm = s->storeMasked(v.data(), mask, 7, round);
        EXPECT_TRUE(s->equalsMasked(v.data(), hm, mask, 7));
        s->decodeMasked(out.data(), 200, hm, mask);
      }
    });
    EXPECT_EQ(count, 0) << "type " << type;
  }
}

TEST(StorageAllocation, ZoneOperationsAllocateNothingOnceWarm) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  std::mt19937 rng(11);
  for (std::uint32_t type = 0; type < 4; ++type) {
    auto s = createZoneStorage(allocator.get(), 0, type);
    std::vector<dbm::zone_t> zones;
    for (int i = 0; i < 800; ++i) {
      zones.push_back(testing::randomZone(rng, 12, 100));
    }
    // Warm-up: every cache slot gets a record, the zone pool gets blocks.
    std::vector<std::uint32_t> handles;
    for (const auto &z : zones) {
      handles.push_back(s->store(z, testing::zoneHash(z)));
    }
    dbm::zone_t target(12), widened;
    for (std::uint32_t h : handles) {
      s->decode(target, h);
    }
    auto traffic = [&] {
      for (std::size_t i = 0; i < zones.size(); ++i) {
        const std::uint32_t h = handles[i];
        s->relation(zones[(i * 7) % zones.size()], h);
        s->decode(target, h);
        widened = zones[i];
        s->convexUnion(widened, handles[(i + 1) % handles.size()]);
        s->release(h); // frees the entry and empties its cache slot
        handles[i] = s->store(zones[i], testing::zoneHash(zones[i]));
        s->store(zones[i], testing::zoneHash(zones[i]));
        s->release(handles[i]);
      }
    };
    traffic(); // the zone pool keeps the blocks that the widened copies needed
    const long count = allocationsDuring(traffic);
    EXPECT_EQ(count, 0) << "type " << type;
  }
}

} // namespace
} // namespace storage
