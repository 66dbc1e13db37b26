#pragma once
// Process-wide memory of the zone library: matrix blocks recycled per dimension, the intern
// table that hash-conses equal matrices, and the chunked pools of federation list nodes and
// records. All of it is set up before main (by the first translation unit that includes this
// header) and released at process exit, after every static zone of those units is gone.
// Single-threaded: the structures are unsynchronised globals.

#include <cstddef>
#include <cstdint>

#include "dbm/bound.h"

namespace dbm {

/// Shared matrix block of a zone: header and n*n raw bounds in one heap allocation.
struct ZoneBlock {
  /// Next block in the same intern bucket, or in the same free list while pooled.
  ZoneBlock *next;
  /// The link that points to this block (bucket slot or previous `next`), while interned.
  ZoneBlock **back;
  /// Bits 0-14 dimension, bits 15-30 the matching bits of the matrix hash (valid while
  /// interned, stale afterwards), bit 31 set while the block is in the intern table.
  std::uint32_t info;
  /// Number of zone handles sharing the block; below 2 means not shared.
  std::uint32_t count;

  rawbound_t *matrix() { return reinterpret_cast<rawbound_t *>(this + 1); }
  const rawbound_t *matrix() const { return reinterpret_cast<const rawbound_t *>(this + 1); }
  std::uint32_t dimension() const { return info & INFO_DIMENSION; }
  bool isInterned() const { return (info & INFO_INTERNED) != 0; }

  static constexpr std::uint32_t INFO_DIMENSION = 0x7fff;
  static constexpr std::uint32_t INFO_HASH = 0x7fff8000;
  static constexpr std::uint32_t INFO_INTERNED = 0x80000000;
};
static_assert(sizeof(ZoneBlock) % alignof(rawbound_t) == 0, "matrix follows the header");

/// Bytes of one block of dimension n.
constexpr std::size_t zoneBlockBytes(std::uint32_t n) {
  return sizeof(ZoneBlock) + std::size_t{n} * n * sizeof(rawbound_t);
}

/// Per-dimension free lists of blocks and the shared unit zone.
struct ZonePool {
  ZoneBlock **freeLists;   ///< head of the pooled blocks of each dimension
  std::uint32_t tableSize; ///< entries of `freeLists`
  ZoneBlock *unit;         ///< interned block of dimension 1 (entry RAW_WEAK_ZERO); one ref held
};

/// Global table of interned blocks: bucket = hash AND mask, doubly linked chains.
struct ZoneInternTable {
  std::uint32_t count; ///< interned blocks
  std::uint32_t mask;  ///< buckets - 1
  std::uint32_t shift; ///< load-factor shift: grows when count > (mask >> shift)
  bool growthEnabled;
  ZoneBlock **buckets;
};

/// Free lists that exist from start-up (dimensions 0 to 15), and the initial bucket count.
inline constexpr std::uint32_t INITIAL_FREE_LISTS = 16;
inline constexpr std::uint32_t INITIAL_INTERN_BUCKETS = 32768;

/// The global instances (constant-initialised, so reachable at any point of start-up).
ZonePool &zonePool();
ZoneInternTable &zoneInternTable();

/// A block of dimension n: the head of free list n when there is one, else a heap block.
/// The caller sets info := n and count := 1; the matrix is left as it was.
ZoneBlock *allocateZoneBlock(std::uint32_t n);

/// Pushes a block whose count reached 0 on the free list of its dimension (growing the list
/// table to dimension + 8 entries when needed; when that table cannot grow, the block is freed
/// instead). Never throws: zones let go of their blocks in destructors.
void poolZoneBlock(ZoneBlock *block) noexcept;

/// Called when a block's count reaches 0: unlinks it from the intern table if it is interned,
/// then pools it. Never throws.
void releaseZoneBlock(ZoneBlock *block) noexcept;

/// Frees every pooled block to the heap and empties the lists.
void clearZonePool();

/// Number of pooled blocks of dimension n (a diagnostic; walks the list).
std::uint32_t pooledZoneBlocks(std::uint32_t n);

/// Removes an interned block from the intern table (count - 1, interned bit cleared); the
/// block lives on. Needed before a block held alone is changed in place.
void unlinkInternedBlock(ZoneBlock *block);

/// Hash-conses a block held by one handle (count >= 1): returns the block the handle must
/// hold from now on. Either `block` itself, now interned (or already interned), or an equal
/// interned twin whose count was incremented, in which case `block` lost the handle's
/// reference.
ZoneBlock *internZoneBlock(ZoneBlock *block);

/// Looks up an interned block equal to the matrix of dimension n; null when there is none.
/// A diagnostic used to check that interned blocks stay findable.
ZoneBlock *findInternedBlock(const rawbound_t *matrix, std::uint32_t n);

/// Fixed-size items (federation list nodes and records) from chunks that go back to the heap
/// only at process exit. Each chunk begins with a link word to the previous chunk; free items
/// are linked through their first word.
class ObjectPool {
public:
  constexpr ObjectPool(std::size_t itemBytes, std::uint32_t itemsPerChunk)
      : itemBytes_(itemBytes), itemsPerChunk_(itemsPerChunk) {}
  ObjectPool(const ObjectPool &) = delete;
  ObjectPool &operator=(const ObjectPool &) = delete;

  /// An uninitialised item; a new chunk is taken from the heap when the free list is empty.
  void *allocate() {
    if (free_ == nullptr)
      addChunk();
    void *item = free_;
    free_ = *static_cast<void **>(item);
    return item;
  }
  /// Gives an item back to the free list.
  void release(void *item) {
    *static_cast<void **>(item) = free_;
    free_ = item;
  }
  /// Frees every chunk; the free list becomes empty (every item is gone).
  void clear();
  /// `clear` when every item is free (none is in use), and then true; else nothing. Walks the
  /// free list: for the moments a process gives memory back, not for the hot path.
  bool clearIfIdle();

  std::size_t itemBytes() const { return itemBytes_; }
  std::uint32_t itemsPerChunk() const { return itemsPerChunk_; }
  std::uint32_t chunkCount() const;

private:
  void addChunk();

  std::size_t itemBytes_;
  std::uint32_t itemsPerChunk_;
  void *chunks_ = nullptr; ///< newest chunk; its first word links to the previous one
  void *free_ = nullptr;
};

/// Item sizes of the federation pools, in pointer-sized words: a list node {next, zone} and a
/// record {size, head, count, dimension}.
inline constexpr std::size_t ZONE_NODE_WORDS = 2;
inline constexpr std::size_t FED_RECORD_WORDS = 4;

/// Pool of federation list nodes (600 per chunk) and of federation records (200 per chunk).
ObjectPool &zoneNodePool();
ObjectPool &fedRecordPool();

namespace detail {
/// Sets the zone library up on first construction and releases it when the last instance is
/// destroyed at exit; one instance lives in every translation unit that includes this header,
/// so zones held by static objects of those units are released before the pools go.
struct ZoneLibraryLifetime {
  ZoneLibraryLifetime();
  ~ZoneLibraryLifetime();
  ZoneLibraryLifetime(const ZoneLibraryLifetime &) = delete;
  ZoneLibraryLifetime &operator=(const ZoneLibraryLifetime &) = delete;
};
static ZoneLibraryLifetime zoneLibraryLifetime;
} // namespace detail

} // namespace dbm
