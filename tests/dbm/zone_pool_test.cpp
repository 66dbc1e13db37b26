/*
 * Checks how zone handles come by their blocks: sharing, recycling through free lists per
 * dimension, interning of equal matrices, and the chunked object pool. The state behind zonePool()
 * and zoneInternTable() outlives a single test, so the tests read a counter first and compare the
 * change against it.
 */
#include "dbm/zone_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "dbm/raw.h"
#include "dbm/zone.h"

namespace dbm {
namespace {

// Valid for a non-empty zone; the word of an empty one is an odd number and not an address.
const ZoneBlock *blockOf(const zone_t &z) { return reinterpret_cast<const ZoneBlock *>(z.word()); }

zone_t unconstrainedZone(std::uint32_t n) {
  zone_t z(n);
  z.makeUnconstrained();
  return z;
}

TEST(ZonePool, UnitZoneIsSharedAndInterned) {
  const ZoneBlock *unit = zonePool().unit;
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->isInterned());
  EXPECT_EQ(unit->dimension(), 1u);
  EXPECT_EQ(unit->matrix()[0], RAW_WEAK_ZERO);
  const std::uint32_t before = unit->count;
  {
    zone_t a = zone_t::unit();
    zone_t b(1);
    // In dimension 1 the origin is the unit zone, so b must land on the shared block, and a and b
    // together raise its count by 2.
    b.makeOrigin();
    EXPECT_EQ(a.word(), reinterpret_cast<std::uintptr_t>(unit));
    EXPECT_EQ(b.word(), a.word());
    EXPECT_EQ(unit->count, before + 2);
  }
  EXPECT_EQ(unit->count, before);
}

TEST(ZonePool, BlocksAreRecycledPerDimension) {
  zone_t z = unconstrainedZone(40);
  const std::uintptr_t word = z.word();
  const std::uint32_t tableBefore = zonePool().tableSize;
  const std::uint32_t pooledBefore = pooledZoneBlocks(40);
  // Assigning an empty zone drops the last handle, which sends the block to free list 40; that
  // index needs a table of at least 41 entries.
  z = zone_t(40);
  EXPECT_EQ(pooledZoneBlocks(40), pooledBefore + 1);
  if (tableBefore <= 40) {
    EXPECT_EQ(zonePool().tableSize, 48u);
  }
  EXPECT_GT(zonePool().tableSize, 40u);
  z.makeUnconstrained();
  EXPECT_EQ(z.word(), word);
  EXPECT_EQ(pooledZoneBlocks(40), pooledBefore);
}

TEST(ZonePool, InterningEqualMatricesSharesOneBlock) {
  const std::uint32_t n = 4;
  std::vector<rawbound_t> m(n * n);
  initUnconstrained(m.data(), n);
  ASSERT_TRUE(constrainOne(m.data(), n, 2, 0, makeRaw(987654, true)));
  zone_t a, b;
  a.assignMatrix(m.data(), n);
  b.assignMatrix(m.data(), n);
  ASSERT_NE(a.word(), b.word());
  const std::uintptr_t second = b.word();
  const std::uint32_t interned = zoneInternTable().count;
  const std::uint32_t pooled = pooledZoneBlocks(n);

  a.intern();
  EXPECT_EQ(zoneInternTable().count, interned + 1);
  a.intern(); // already interned: nothing changes
  EXPECT_EQ(zoneInternTable().count, interned + 1);
  EXPECT_EQ(a.shareCount(), 1u);

  // The table already has an equal block, so b moves over to a's and its own goes to the head of
  // the free list.
  b.intern();
  EXPECT_EQ(a.word(), b.word());
  EXPECT_EQ(a.shareCount(), 2u);
  EXPECT_EQ(zoneInternTable().count, interned + 1);
  EXPECT_EQ(pooledZoneBlocks(n), pooled + 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zonePool().freeLists[n]), second);
  EXPECT_EQ(findInternedBlock(m.data(), n), blockOf(a));

  // Changing a zone that holds an interned block alone takes the block out of the table.
  b = zone_t(n);
  // The entry has to go when the matrix changes, or a lookup by the old contents could reach a
  // block that no longer matches.
  EXPECT_TRUE(a.addConstraint(1, 0, makeRaw(3, true)));
  EXPECT_FALSE(a.isInterned());
  EXPECT_EQ(zoneInternTable().count, interned);
  EXPECT_EQ(findInternedBlock(m.data(), n), nullptr);
}

TEST(ZonePool, InternTableDoublesAndKeepsEveryBlockFindable) {
  ZoneInternTable &table = zoneInternTable();
  const std::uint32_t mask = table.mask;
  ASSERT_TRUE(table.growthEnabled);
  // The table grows on the first entry beyond mask >> shift. With mask 1023, shift 1 and 12
  // entries, that takes 511 + 1 - 12 = 500 new ones.
  const std::uint32_t needed = (mask >> table.shift) + 1 - table.count;
  const std::uint32_t n = 3;
  std::vector<zone_t> zones;
  zones.reserve(needed);
  std::vector<rawbound_t> m(n * n);
  for (std::uint32_t k = 0; k < needed; ++k) {
    initUnconstrained(m.data(), n);
    // A different bound per k keeps the matrices distinct; equal ones would share an entry and the
    // table would not fill up.
    ASSERT_TRUE(
        constrainOne(m.data(), n, 1, 0, makeRaw(100000 + static_cast<std::int32_t>(k), true)));
    zones.emplace_back(n);
    zones.back().assignMatrix(m.data(), n);
    zones.back().intern();
    if (k + 1 < needed) {
      ASSERT_EQ(table.mask, mask) << k;
    }
  }
  EXPECT_EQ(table.mask, 2 * mask + 1);
  for (const zone_t &z : zones) {
    ASSERT_TRUE(z.isInterned());
    ASSERT_EQ(findInternedBlock(z.matrix(), n), blockOf(z));
  }
  const std::uint32_t count = table.count;
  zones.clear(); // every block leaves the table when its last handle goes
  EXPECT_EQ(table.count, count - needed);
}

TEST(ZonePool, ObjectPoolChainsItemsInChunks) {
  ObjectPool pool(ZONE_NODE_WORDS * sizeof(void *), 600);
  std::set<void *> items;
  for (int k = 0; k < 601; ++k)
    items.insert(pool.allocate());
  EXPECT_EQ(items.size(), 601u);
  EXPECT_EQ(pool.chunkCount(), 2u);
  void *item = *items.begin();
  pool.release(item);
  EXPECT_EQ(pool.allocate(), item); // last released, first reused
  // Unlike clearIfIdle(), clear() gives up the chunks with items still out, so the pointers in the
  // set are dead from here.
  pool.clear();
  EXPECT_EQ(pool.chunkCount(), 0u);

  EXPECT_EQ(zoneNodePool().itemsPerChunk(), 600u);
  EXPECT_EQ(fedRecordPool().itemsPerChunk(), 200u);
  EXPECT_GE(fedRecordPool().itemBytes(), 4 * sizeof(void *));
}

// A pool gives its chunks back only when no item is in use: one item still held, in the first
// chunk or in the last, keeps them all.
TEST(ZonePool, ObjectPoolClearsOnlyWhenIdle) {
  ObjectPool pool(ZONE_NODE_WORDS * sizeof(void *), 4);
  EXPECT_TRUE(pool.clearIfIdle()); // no chunk, nothing in use
  // With 4 items a chunk, 9 items fill two chunks and start a third. The second round also shows
  // that a cleared pool can be filled again.
  for (const std::size_t held : {std::size_t{0}, std::size_t{8}}) {
    std::vector<void *> items;
    for (int k = 0; k < 9; ++k)
      items.push_back(pool.allocate());
    ASSERT_EQ(pool.chunkCount(), 3u);
    for (std::size_t k = 0; k < items.size(); ++k)
      if (k != held)
        pool.release(items[k]);
    EXPECT_FALSE(pool.clearIfIdle()) << held;
    EXPECT_EQ(pool.chunkCount(), 3u) << held;
    pool.release(items[held]);
    EXPECT_TRUE(pool.clearIfIdle()) << held;
    EXPECT_EQ(pool.chunkCount(), 0u) << held;
  }
}

} // namespace
} // namespace dbm
