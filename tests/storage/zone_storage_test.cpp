/*
 * Checks that zones, kept as difference bound matrices, survive being stored behind 32-bit handles
 * in the four storage types. `store` returns a handle and adds a reference, `release` gives one
 * back, and the last release frees the entry's words. Queries on a handle are answered from a
 * cache, where a handle's slot is its remainder by `kCacheSlots`, or else from the compact entry,
 * so several tests run both ways and use `displace` to push a handle out. Results are compared
 * with plain matrix operations, and memory use with the allocator's own statistics.
 */
#include "storage/zone_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "dbm/raw.h"
#include "storage/random_zone.h"
#include "test_seed.h"

namespace storage {
namespace {

using testing::entries;
using testing::randomZone;
using testing::zoneHash;

// Indexed by the type number given to `createZoneStorage`, to name the type in failure messages.
const char *const kTypeNames[] = {"DBM", "DBM16", "MinDBM", "MinDBM16"};

// `zones` is the same object as `storage`, seen through the class that exposes counts, cache state
// and capacities. Members are built in declaration order, so the allocator must stay ahead of the
// storage that takes it, and the storage ahead of the reference to it.
struct Fixture {
  explicit Fixture(std::uint32_t type)
      : storage(createZoneStorage(allocator.get(), 0, type)),
        zones(static_cast<AbstractZoneStorage &>(*storage)) {}
  base::ObjectRef<base::DataAllocator> allocator{new base::DataAllocator};
  base::ObjectRef<ZoneStorage> storage;
  AbstractZoneStorage &zones;
};

/// x1 in [lo, hi] and x2 unconstrained above x1 - 1: a small family of nested zones.
dbm::zone_t box(std::int32_t lo, std::int32_t hi) {
  // Entry (i, j) bounds xi - xj, with x0 standing for zero. A lower bound is therefore negated: x1
  // >= 2 is written as x0 - x1 <= -2.
  dbm::zone_t z(3);
  z.makeUnconstrained();
  z.addConstraint(1, 0, dbm::makeRaw(hi, true));
  z.addConstraint(0, 1, dbm::makeRaw(-lo, true));
  z.addConstraint(1, 2, dbm::makeRaw(1, true));
  return z;
}

/// Stores zones of dimension 2 until one of them takes the cache slot of `handle`.
void displace(Fixture &f, std::uint32_t handle) {
  // Each bound makes another zone and so another handle, until one falls into the wanted slot. The
  // zones stay stored, so a test that calls this can no longer predict the entry count. Nothing is
  // stored if the handle is already out of the cache.
  for (std::int32_t i = 1000; f.zones.isCached(handle); ++i) {
    dbm::zone_t z(2);
    z.makeUnconstrained();
    z.addConstraint(1, 0, dbm::makeRaw(i, true));
    f.storage->store(z, zoneHash(z));
  }
}

/// Bytes the allocator has handed out and not taken back.
std::uint64_t allocatedBytes(const base::DataAllocator &allocator) {
  std::ostringstream out;
  allocator.printStats(out);
  const std::string text = out.str();
  // Must match the text of `printStats` to the character, padding included; `stoull` then reads
  // the digits that follow and stops at the first other character.
  const std::string label = "Memory allocated         : ";
  return std::stoull(text.substr(text.find(label) + label.size()));
}

// For types 0 to 3, bit 0 allows 16-bit values and bit 1 picks the minimal form. The larger
// numbers tried, 4 and 99, behave like type 1.
TEST(ZoneStorage, CreationPicksClassAndValueWidth) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  const struct {
    std::uint32_t type;
    bool minimal;
    bool allow16;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, false},
               {3, true, true},   {4, false, true}, {99, false, true}};
  for (const auto &c : cases) {
    auto s = createZoneStorage(allocator.get(), 0, c.type);
    EXPECT_EQ(dynamic_cast<MinDBMStorage *>(s.get()) != nullptr, c.minimal) << c.type;
    EXPECT_EQ(static_cast<AbstractZoneStorage *>(s.get())->allows16(), c.allow16) << c.type;
    EXPECT_TRUE(s->isExactRelation());
  }
}

// Two stores of one zone share an entry with two references, so the first release must leave it
// readable and the second must free it. `before` is read after the storage is built, so that the
// storage's own memory does not count as a leak.
TEST(ZoneStorage, StoredTwiceOneHandleFreedBySecondRelease) {
  for (std::uint32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    Fixture f(type);
    const std::uint64_t before = allocatedBytes(*f.allocator);
    const dbm::zone_t z = box(2, 5);
    const std::uint32_t h = f.storage->store(z, zoneHash(z));
    EXPECT_NE(h, 0u);
    EXPECT_EQ(f.storage->store(z, zoneHash(z)), h);
    EXPECT_EQ(f.zones.count(), 1u);
    EXPECT_EQ(f.zones.referenceCount(h), 2u);
    // Found without a reference more; a zone stored nowhere is not found.
    std::uint32_t found = 0;
    EXPECT_TRUE(f.storage->find(z, zoneHash(z), found));
    EXPECT_EQ(found, h);
    EXPECT_EQ(f.zones.referenceCount(h), 2u);
    EXPECT_FALSE(f.storage->find(box(2, 6), zoneHash(box(2, 6)), found));
    EXPECT_TRUE(f.zones.isCached(h));
    f.storage->release(h);
    EXPECT_EQ(f.zones.count(), 1u);
    dbm::zone_t out;
    EXPECT_EQ(f.storage->decode(out, h), 3u);
    EXPECT_EQ(entries(out), entries(z));
    f.storage->release(h);
    EXPECT_EQ(f.zones.count(), 0u);
    // The slot has to be emptied together with the entry: the freed words can be handed out again
    // under the same handle, and a record left behind would then answer for the wrong zone.
    EXPECT_FALSE(f.zones.isCached(h));
    EXPECT_FALSE(f.storage->find(z, zoneHash(z), found));
    EXPECT_EQ(allocatedBytes(*f.allocator), before) << "the entry's words went back";
    // Stored again, it is found again through a fresh entry.
    const std::uint32_t again = f.storage->store(z, zoneHash(z));
    EXPECT_EQ(f.zones.referenceCount(again), 1u);
  }
}

// Dimension 1 has one non-empty zone, so handle 0 stands for it without an entry or a count, and
// releasing it does nothing. Against a zone of another dimension the relation is Different and a
// convex union changes nothing.
TEST(ZoneStorage, DimensionOneIsHandleZero) {
  Fixture f(3);
  dbm::zone_t unit = dbm::zone_t::unit();
  EXPECT_EQ(f.storage->store(unit, zoneHash(unit)), 0u);
  EXPECT_EQ(f.zones.count(), 0u);
  // Starts with dimension 3, so decoding has to shrink the target as well as fill it.
  dbm::zone_t out = box(1, 2);
  EXPECT_EQ(f.storage->decode(out, 0), 1u);
  ASSERT_EQ(out.dimension(), 1u);
  EXPECT_EQ(out.matrix()[0], dbm::RAW_WEAK_ZERO);
  EXPECT_EQ(f.storage->relation(unit, 0), dbm::Equal);
  EXPECT_EQ(f.storage->relation(box(1, 2), 0), dbm::Different);
  EXPECT_TRUE(f.storage->includes(unit, 0));
  EXPECT_FALSE(f.storage->includes(box(1, 2), 0));
  std::uint32_t found = 7;
  EXPECT_TRUE(f.storage->find(unit, zoneHash(unit), found));
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(f.storage->dimension(0), 1u);
  EXPECT_TRUE(f.storage->containsOrigin(0));
  f.storage->release(0); // nothing
  dbm::zone_t widened = box(1, 2);
  f.storage->convexUnion(widened, 0);
  EXPECT_EQ(entries(widened), entries(box(1, 2)));
}

// The count stops at 65535, the largest 16-bit number, and from then on releases no longer lower
// it. Once stores go uncounted the true number of holders is unknown, and counting down could free
// an entry still in use, so the entry stays even after 70000 releases.
TEST(ZoneStorage, ReferenceCountSaturatesAndTheEntryStays) {
  Fixture f(1);
  const dbm::zone_t z = box(0, 9);
  const std::uint32_t hash = zoneHash(z);
  std::uint32_t h = 0;
  for (int i = 0; i < 65534; ++i) {
    h = f.storage->store(z, hash);
  }
  EXPECT_EQ(f.zones.referenceCount(h), 65534u);
  f.storage->store(z, hash);
  EXPECT_EQ(f.zones.referenceCount(h), 65535u);
  f.storage->store(z, hash);
  EXPECT_EQ(f.zones.referenceCount(h), 65535u);
  for (int i = 0; i < 70000; ++i) {
    f.storage->release(h);
  }
  EXPECT_EQ(f.zones.count(), 1u);
  EXPECT_EQ(f.zones.referenceCount(h), 65535u);
  EXPECT_EQ(f.storage->relation(z, h), dbm::Equal);
}

// The relation is that of the argument to the stored zone, and `includes` is true when the
// argument lies inside it or equals it. Against [2, 5], the range [3, 4] is a Subset, while [4, 8]
// overlaps without either containing the other and is Different.
TEST(ZoneStorage, RelationToStoredZone) {
  const struct {
    std::int32_t lo, hi;
    dbm::Relation relation;
  } cases[] = {
      {2, 5, dbm::Equal},     {3, 4, dbm::Subset}, {0, 9, dbm::Superset},
      {4, 8, dbm::Different}, {2, 4, dbm::Subset}, {1, 5, dbm::Superset},
  };
  for (std::uint32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    for (bool cached : {true, false}) {
      Fixture f(type);
      const dbm::zone_t stored = box(2, 5);
      const std::uint32_t h = f.storage->store(stored, zoneHash(stored));
      for (const auto &c : cases) {
        if (!cached) {
          // Repeated for each case, because the queries of the case before may have brought the
          // handle back into the cache.
          displace(f, h);
        }
        EXPECT_EQ(f.storage->includes(box(c.lo, c.hi), h),
                  c.relation == dbm::Subset || c.relation == dbm::Equal)
            << c.lo << ".." << c.hi << (cached ? " cached" : "");
        EXPECT_EQ(f.storage->relation(box(c.lo, c.hi), h), c.relation)
            << c.lo << ".." << c.hi << (cached ? " cached" : "");
      }
      // A zone of another dimension is different.
      dbm::zone_t wide(4);
      wide.makeUnconstrained();
      EXPECT_EQ(f.storage->relation(wide, h), dbm::Different);
      EXPECT_FALSE(f.storage->includes(wide, h));
    }
  }
}

// Two handles in one cache slot displace each other; both still decode, relate and widen.
TEST(ZoneStorage, HandlesSharingACacheSlotBothDecode) {
  for (std::uint32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    Fixture f(type);
    std::map<std::uint32_t, std::pair<std::uint32_t, dbm::zone_t>> bySlot;
    std::uint32_t a = 0, b = 0;
    dbm::zone_t za, zb;
    // Stores zones with growing upper bounds until two handles fall into one slot, which takes at
    // most `kCacheSlots` + 1 distinct handles. A zone of dimension 3 never gets handle 0, so `a ==
    // 0` can mean that no pair has been found.
    for (std::int32_t hi = 1; a == 0; ++hi) {
      dbm::zone_t z = box(0, hi);
      const std::uint32_t h = f.storage->store(z, zoneHash(z));
      const std::uint32_t slot = h % AbstractZoneStorage::kCacheSlots;
      if (auto it = bySlot.find(slot); it != bySlot.end()) {
        a = it->second.first;
        za = it->second.second;
        b = h;
        zb = z;
      } else {
        bySlot.emplace(slot, std::make_pair(h, z));
      }
    }
    EXPECT_TRUE(f.zones.isCached(b));
    EXPECT_FALSE(f.zones.isCached(a));
    // Decoding `a` takes the slot from `b`, so the relation to `b` starts from its compact entry.
    // Decoding `b` at the end sets up the next round, in which `a` has to win the slot again.
    for (int round = 0; round < 2; ++round) {
      dbm::zone_t out;
      f.storage->decode(out, a);
      EXPECT_EQ(entries(out), entries(za));
      EXPECT_TRUE(f.zones.isCached(a));
      EXPECT_FALSE(f.zones.isCached(b));
      EXPECT_EQ(f.storage->relation(zb, b), dbm::Equal);
      f.storage->decode(out, b);
      EXPECT_EQ(entries(out), entries(zb));
    }
  }
}

// With 65535 entries the table still has 65536 buckets, and the store of the last zone doubles it.
TEST(ZoneStorage, TableDoublesAtTheThreshold) {
  Fixture f(1);
  std::vector<std::uint32_t> handles;
  for (std::int32_t i = 0; i < 65536; ++i) {
    if (i == 65535) {
      EXPECT_EQ(f.zones.bucketCount(), 65536u);
    }
    dbm::zone_t z(2);
    z.makeUnconstrained();
    z.addConstraint(1, 0, dbm::makeRaw(i, true));
    handles.push_back(f.storage->store(z, zoneHash(z)));
  }
  EXPECT_EQ(f.zones.bucketCount(), 131072u);
  EXPECT_EQ(f.zones.count(), 65536u);
  for (std::int32_t i = 0; i < 65536; i += 97) {
    dbm::zone_t z(2);
    z.makeUnconstrained();
    z.addConstraint(1, 0, dbm::makeRaw(i, true));
    ASSERT_EQ(f.storage->store(z, zoneHash(z)), handles[i]) << i;
    // Gives back the reference that the check just added, so that one release per handle is enough
    // to empty the table below.
    f.storage->release(handles[i]);
  }
  // Release every entry: the back links written by the doubling must unlink correctly.
  for (std::uint32_t h : handles) {
    f.storage->release(h);
  }
  EXPECT_EQ(f.zones.count(), 0u);
}

// A cached relation leaves the scratch matrix at its first capacity of 13. Once the handle is
// displaced, the zone of dimension 40 has to be unpacked and the capacity grows to 42. The union
// is then checked uncached as well, against the plain matrix operation.
TEST(ZoneStorage, LargeDimensionGrowsTheScratchMatrix) {
  for (std::uint32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    Fixture f(type);
    std::mt19937 rng(7);
    const dbm::zone_t z = randomZone(rng, 40, 1000);
    const std::uint32_t h = f.storage->store(z, zoneHash(z));
    EXPECT_EQ(f.storage->relation(z, h), dbm::Equal); // cached: no scratch needed
    EXPECT_EQ(f.zones.scratchCapacity(), 13u);
    displace(f, h);
    EXPECT_EQ(f.storage->relation(z, h), dbm::Equal);
    EXPECT_EQ(f.zones.scratchCapacity(), 42u);
    displace(f, h);
    dbm::zone_t widened = randomZone(rng, 40, 1000);
    std::vector<dbm::rawbound_t> expected = entries(widened);
    dbm::convexUnionMatrix(expected.data(), z.matrix(), 40);
    f.storage->convexUnion(widened, h);
    EXPECT_EQ(entries(widened), expected);
  }
}

/// Random closed zones of dimension 1-20 in every storage type: decoding gives them back, and
/// relation and convex union agree with the matrix operations, cached or not.
TEST(ZoneStorage, RandomZonesAgreeWithMatrixOperations) {
  const std::uint32_t seed = karvel::test::seed(0x3c6ef372u);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (std::uint32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    Fixture f(type);
    std::vector<std::pair<std::uint32_t, dbm::zone_t>> stored;
    std::uint32_t cachedQueries = 0, uncachedQueries = 0;
    for (int round = 0; round < 1500; ++round) {
      const std::uint32_t n = 1 + rng() % 20;
      // Bounds up to 40000 do not all fit in 16 signed bits, while those up to 50 do, so the
      // storages that allow 16-bit values meet both kinds of zone.
      const std::int32_t maxBound = rng() % 3 == 0 ? 40000 : 50;
      dbm::zone_t z = randomZone(rng, n, maxBound);
      const std::uint32_t h = f.storage->store(z, zoneHash(z));
      ASSERT_EQ(f.storage->dimension(h), n);
      // Appended before the older zone is picked, since growing the vector would invalidate the
      // references bound to its elements. It also means that the pick can be the zone just stored.
      stored.emplace_back(h, z);
      std::uint32_t found = 0;
      ASSERT_TRUE(f.storage->find(z, zoneHash(z), found));
      ASSERT_EQ(found, h);
      // Query an older zone of the same dimension (often displaced from the cache).
      const auto &[oh, oz] = stored[rng() % stored.size()];
      if (oz.dimension() != n) {
        continue;
      }
      (f.zones.isCached(oh) ? cachedQueries : uncachedQueries)++;
      // Inclusion first: it must not depend on what the relation leaves in the cache.
      ASSERT_EQ(f.storage->includes(z, oh), dbm::matrixIsSubset(z.matrix(), oz.matrix(), n))
          << "n " << n << " round " << round;
      ASSERT_EQ(f.storage->relation(z, oh), dbm::compareMatrices(z.matrix(), oz.matrix(), n))
          << "n " << n << " round " << round;
      ASSERT_EQ(f.storage->containsOrigin(oh), oz.containsOrigin() || n == 1);
      if (rng() % 2 == 0 && f.zones.isCached(oh)) {
        dbm::zone_t tmp;
        f.storage->decode(tmp, h); // displace nothing useful; keeps both paths in play
      }
      dbm::zone_t widened = z;
      f.storage->convexUnion(widened, oh);
      std::vector<dbm::rawbound_t> expected = entries(z);
      dbm::convexUnionMatrix(expected.data(), oz.matrix(), n);
      ASSERT_EQ(entries(widened), expected) << "n " << n << " round " << round;
      // `widened` began as a copy of `z`, so this shows that writing the union did not reach the
      // zone it was copied from.
      ASSERT_EQ(entries(z), entries(stored.back().second)) << "the argument is unchanged";
      // A target of random dimension makes decoding both grow and shrink it.
      dbm::zone_t out = randomZone(rng, 1 + rng() % 20, 9);
      ASSERT_EQ(f.storage->decode(out, oh), n);
      ASSERT_EQ(entries(out), entries(oz));
    }
    // Without hits on both sides the comparisons above would have tested a single path.
    EXPECT_GT(cachedQueries, 0u);
    EXPECT_GT(uncachedQueries, 0u);
  }
}

/// Random store and release sequences against a model of the reference counts: the live
/// entries, the count and the allocator's words agree at every step.
TEST(ZoneStorage, StoreAndReleaseFollowAReferenceCountModel) {
  const std::uint32_t seed = karvel::test::seed(0xdaa66d2bu);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (std::uint32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    Fixture f(type);
    const std::uint64_t base = allocatedBytes(*f.allocator);
    std::vector<dbm::zone_t> pool;
    for (int i = 0; i < 60; ++i) {
      // Dimensions 2 to 9 leave out handle 0, which has no entry and would upset the count and the
      // sum of words.
      pool.push_back(randomZone(rng, 2 + rng() % 8, 30));
    }
    std::map<std::uint32_t, std::uint32_t> model;    // handle -> references
    std::map<std::uint32_t, std::uint32_t> handleOf; // pool index -> handle while live
    for (int step = 0; step < 3000; ++step) {
      const std::uint32_t i = rng() % pool.size();
      auto live = handleOf.find(i);
      // A zone that is not live has to be stored; a live one is stored again or released with
      // equal chance.
      if (live == handleOf.end() || rng() % 2 == 0) {
        const std::uint32_t h = f.storage->store(pool[i], zoneHash(pool[i]));
        if (live != handleOf.end()) {
          ASSERT_EQ(h, live->second);
        }
        handleOf[i] = h;
        ++model[h];
      } else {
        const std::uint32_t h = live->second;
        f.storage->release(h);
        if (--model[h] == 0) {
          model.erase(h);
          // Equal zones in the pool share a handle, so several indices can point at the freed
          // entry. All of them have to go, or a later step would release a handle that is no
          // longer live or belongs to another zone.
          for (auto it = handleOf.begin(); it != handleOf.end();) {
            it = it->second == h ? handleOf.erase(it) : std::next(it);
          }
        }
      }
      ASSERT_EQ(f.zones.count(), model.size()) << "step " << step;
      std::uint64_t words = 0;
      for (const auto &[h, refs] : model) {
        ASSERT_EQ(f.zones.referenceCount(h), refs) << "step " << step;
        // An entry costs the reserved words plus its compact matrix, whose size is read from the
        // matrix at the handle's word address. The factor 4 below turns words into bytes.
        words += AbstractZoneStorage::kReservedWords +
                 dbm::compactSizeWords(f.allocator->wordAddress(h));
      }
      ASSERT_EQ(allocatedBytes(*f.allocator), base + 4 * words) << "step " << step;
    }
    // Clearing must return the words of the entries that still have references, too.
    f.zones.clear();
    EXPECT_EQ(allocatedBytes(*f.allocator), base);
  }
}

} // namespace
} // namespace storage

namespace storage {
namespace {

// An empty zone is refused by store (it would otherwise be read as a matrix), is a subset of
// every stored zone of its dimension, and widened by a stored zone becomes that zone.
TEST(ZoneStorage, EmptyZonesAreRefusedOrHandledSoundly) {
  // A zone built from just a dimension is empty. Storing it throws even for dimension 1, so it is
  // not mistaken for handle 0, and the count shows that the failed stores left nothing behind. The
  // dimension is still compared: an empty zone of dimension 4 is Different from the stored one of
  // dimension 3, not a Subset.
  for (std::uint32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    Fixture f(type);
    const dbm::zone_t stored = box(1, 4);
    const std::uint32_t h = f.storage->store(stored, zoneHash(stored));
    for (std::uint32_t n : {1u, 3u}) {
      EXPECT_THROW(f.storage->store(dbm::zone_t(n), 0), RuntimeException) << n;
    }
    EXPECT_EQ(f.zones.count(), 1u);
    EXPECT_EQ(f.storage->relation(dbm::zone_t(3), h), dbm::Subset);
    EXPECT_EQ(f.storage->relation(dbm::zone_t(4), h), dbm::Different);
    EXPECT_TRUE(f.storage->includes(dbm::zone_t(3), h));
    EXPECT_FALSE(f.storage->includes(dbm::zone_t(4), h));
    std::uint32_t found = 0;
    EXPECT_FALSE(f.storage->find(dbm::zone_t(3), 0, found));
    dbm::zone_t empty(3);
    f.storage->convexUnion(empty, h);
    EXPECT_EQ(entries(empty), entries(stored));
  }
}

} // namespace
} // namespace storage
