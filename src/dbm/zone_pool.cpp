/*
 * Supplies the memory behind zones: matrix blocks recycled through one free list per dimension, a
 * hash table that shares equal matrices, and chunked pools for small fixed-size objects. A block
 * whose count reaches zero is unlinked from the intern table if it is there, then pooled for the
 * next allocation of its dimension. All state is global and becomes usable when the first
 * ZoneLibraryLifetime is constructed; the last one destroyed tears it down.
 */
#include "dbm/zone_pool.h"

#include <cstring>
#include <new>

#include "base/hash.h"
#include "base/hash_table.h"

namespace dbm {
namespace {

// Constant initialization puts these in place before any dynamic initializer runs, so a
// ZoneLibraryLifetime constructed in another translation unit finds them ready.
constinit ZonePool g_pool{nullptr, 0, nullptr};
constinit ZoneInternTable g_intern{0, 0, 0, false, nullptr};
constinit ObjectPool g_nodePool(ZONE_NODE_WORDS * sizeof(void *), 600);
constinit ObjectPool g_recordPool(FED_RECORD_WORDS * sizeof(void *), 200);
constinit std::uint32_t g_lifetimeRefs = 0;

/// Growth stops before the mask would need hash bits that the info word does not keep.
constexpr std::uint32_t kInternMaskLimit = 0x3ffffff;

ZoneBlock *heapBlock(std::uint32_t n) {
  return static_cast<ZoneBlock *>(::operator new(zoneBlockBytes(n)));
}

// Requires size >= tableSize. The new array starts zeroed and is allocated before the old one is
// touched, so a throw leaves the lists intact.
void growFreeLists(std::uint32_t size) {
  ZoneBlock **table = new ZoneBlock *[size]();
  if (g_pool.freeLists != nullptr) {
    std::memcpy(table, g_pool.freeLists, g_pool.tableSize * sizeof(ZoneBlock *));
    delete[] g_pool.freeLists;
  }
  g_pool.freeLists = table;
  g_pool.tableSize = size;
}

void startUp() {
  g_intern = ZoneInternTable{0, INITIAL_INTERN_BUCKETS - 1, 0, true,
                             base::newBucketArray<ZoneBlock>(INITIAL_INTERN_BUCKETS)};
  growFreeLists(INITIAL_FREE_LISTS);
  ZoneBlock *unit = allocateZoneBlock(1);
  unit->info = 1;
  unit->count = 1;
  unit->matrix()[0] = RAW_WEAK_ZERO;
  g_pool.unit = internZoneBlock(unit);
}

void shutDown() {
  g_nodePool.clear();
  g_recordPool.clear();
  // Must precede freeing the buckets: unlinking the interned unit writes through its back pointer,
  // which can point into that array.
  if (ZoneBlock *unit = g_pool.unit) {
    g_pool.unit = nullptr;
    if (--unit->count == 0)
      releaseZoneBlock(unit);
  }
  // Pooled blocks are freed too, so that nothing is left unreachable at exit.
  clearZonePool();
  delete[] g_pool.freeLists;
  g_pool.freeLists = nullptr;
  g_pool.tableSize = 0;
  base::freeBucketArray(g_intern.buckets);
  g_intern.buckets = nullptr;
  g_intern.growthEnabled = false;
}

} // namespace

ZonePool &zonePool() { return g_pool; }
ZoneInternTable &zoneInternTable() { return g_intern; }

// Only the storage is provided: the caller must set info and count and fill the matrix, since a
// heap block is uninitialized and a recycled one holds old entries.
ZoneBlock *allocateZoneBlock(std::uint32_t n) {
  if (n < g_pool.tableSize) {
    if (ZoneBlock *block = g_pool.freeLists[n]) {
      g_pool.freeLists[n] = block->next;
      return block;
    }
  }
  return heapBlock(n);
}

void poolZoneBlock(ZoneBlock *block) noexcept {
  const std::uint32_t n = block->dimension();
  if (n >= g_pool.tableSize) {
    try {
      // The spare slots save regrowth for nearby dimensions: n = 20 gives 28 slots, covering up to
      // 27.
      growFreeLists(n + 8);
    } catch (const std::bad_alloc &) {
      // Blocks are pooled as zones let go of them, on paths that must not fail.
      ::operator delete(block);
      return;
    }
  }
  block->info = n; // no longer interned; hash bits dropped
  block->next = g_pool.freeLists[n];
  g_pool.freeLists[n] = block;
}

void releaseZoneBlock(ZoneBlock *block) noexcept {
  if (block->isInterned())
    unlinkInternedBlock(block);
  poolZoneBlock(block);
}

void clearZonePool() {
  for (std::uint32_t n = 0; n < g_pool.tableSize; ++n) {
    ZoneBlock *block = g_pool.freeLists[n];
    while (block != nullptr) {
      ZoneBlock *following = block->next;
      ::operator delete(block);
      block = following;
    }
    g_pool.freeLists[n] = nullptr;
  }
}

std::uint32_t pooledZoneBlocks(std::uint32_t n) {
  std::uint32_t count = 0;
  if (n < g_pool.tableSize)
    for (const ZoneBlock *b = g_pool.freeLists[n]; b != nullptr; b = b->next)
      ++count;
  return count;
}

// The back field holds the address of whichever pointer leads here, a bucket slot or the previous
// block's next, so unlinking needs neither the hash nor a chain walk.
void unlinkInternedBlock(ZoneBlock *block) {
  *block->back = block->next;
  if (block->next != nullptr)
    block->next->back = block->back;
  block->info &= ~ZoneBlock::INFO_INTERNED;
  --g_intern.count;
}

// Takes over one reference of the caller, who must continue with the returned block, as the
// argument may already be pooled.
ZoneBlock *internZoneBlock(ZoneBlock *block) {
  if (block->isInterned())
    return block;
  const std::uint32_t n = block->dimension();
  const std::size_t bytes = std::size_t{n} * n * sizeof(rawbound_t);
  const std::uint32_t hash = base::murmurHash2(block->matrix(), bytes, 0);
  block->info = (hash & ZoneBlock::INFO_HASH) | (block->info & ~ZoneBlock::INFO_HASH) |
                ZoneBlock::INFO_INTERNED;

  ZoneBlock **slot = &g_intern.buckets[hash & g_intern.mask];
  for (ZoneBlock *twin = *slot; twin != nullptr; twin = twin->next) {
    // One info comparison covers dimension, kept hash bits and flag, so memcmp runs only on likely
    // matches of equal size.
    if (twin->info == block->info && std::memcmp(twin->matrix(), block->matrix(), bytes) == 0) {
      ++twin->count;
      // This block was never linked; if other holders remain, a flag left set would make their
      // final release unlink it through an unset back pointer.
      block->info &= ~ZoneBlock::INFO_INTERNED;
      if (--block->count == 0)
        poolZoneBlock(block);
      return twin;
    }
  }
  block->back = slot;
  block->next = *slot;
  if (*slot != nullptr)
    (*slot)->back = &block->next;
  *slot = block;
  ++g_intern.count;

  // With shift 0 and mask 1023, the 1024th block triggers growth. Once growth is disabled, chains
  // simply lengthen.
  if (g_intern.count > (g_intern.mask >> g_intern.shift) && g_intern.growthEnabled) {
    base::growLinkedBuckets(g_intern.buckets, g_intern.mask,
                            [](const ZoneBlock *b) { return b->info; });
    g_intern.growthEnabled = g_intern.mask < kInternMaskLimit;
  }
  return block;
}

// Leaves the count unchanged, so a caller keeping the block must add its own reference.
ZoneBlock *findInternedBlock(const rawbound_t *matrix, std::uint32_t n) {
  const std::size_t bytes = std::size_t{n} * n * sizeof(rawbound_t);
  const std::uint32_t hash = base::murmurHash2(matrix, bytes, 0);
  const std::uint32_t info = (hash & ZoneBlock::INFO_HASH) | n | ZoneBlock::INFO_INTERNED;
  for (ZoneBlock *b = g_intern.buckets[hash & g_intern.mask]; b != nullptr; b = b->next)
    if (b->info == info && std::memcmp(b->matrix(), matrix, bytes) == 0)
      return b;
  return nullptr;
}

// ---- ObjectPool

void ObjectPool::addChunk() {
  const std::size_t bytes = sizeof(void *) + itemBytes_ * itemsPerChunk_;
  char *chunk = static_cast<char *>(::operator new(bytes));
  *reinterpret_cast<void **>(chunk) = chunks_;
  chunks_ = chunk;
  char *first = chunk + sizeof(void *);
  // Threads the items in address order and links the last to the old free list; three items give
  // 0, 1, 2, then the previous head.
  for (std::uint32_t i = 0; i < itemsPerChunk_; ++i) {
    char *item = first + i * itemBytes_;
    *reinterpret_cast<void **>(item) = i + 1 < itemsPerChunk_ ? item + itemBytes_ : free_;
  }
  free_ = first;
}

// Frees every chunk even if items are still in use, which invalidates pointers to them.
void ObjectPool::clear() {
  while (chunks_ != nullptr) {
    void *previous = *static_cast<void **>(chunks_);
    ::operator delete(chunks_);
    chunks_ = previous;
  }
  free_ = nullptr;
}

bool ObjectPool::clearIfIdle() {
  const std::uint64_t items = std::uint64_t{chunkCount()} * itemsPerChunk_;
  std::uint64_t free = 0;
  // The bound ends the walk at one more than the item total. With two chunks of 200, 399 free
  // items mean one is in use, so nothing is freed.
  for (void *item = free_; item != nullptr && free <= items; item = *static_cast<void **>(item))
    ++free;
  if (free != items)
    return false;
  clear();
  return true;
}

std::uint32_t ObjectPool::chunkCount() const {
  std::uint32_t count = 0;
  for (void *c = chunks_; c != nullptr; c = *static_cast<void **>(c))
    ++count;
  return count;
}

ObjectPool &zoneNodePool() { return g_nodePool; }
ObjectPool &fedRecordPool() { return g_recordPool; }

namespace detail {

ZoneLibraryLifetime::ZoneLibraryLifetime() {
  if (g_lifetimeRefs++ == 0)
    startUp();
}

ZoneLibraryLifetime::~ZoneLibraryLifetime() {
  if (--g_lifetimeRefs == 0)
    shutDown();
}

} // namespace detail
} // namespace dbm
