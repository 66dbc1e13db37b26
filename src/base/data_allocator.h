#pragma once
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <utility>
#include <vector>

#include "base/object.h"

namespace base {

/// Pool allocator of blocks of 32-bit words for the many small records of a state store. Carves
/// blocks from 16 MiB pools with a bump pointer and recycles freed blocks through exact-size free
/// lists; memory goes back to the heap only when the allocator is reset or destroyed (the one
/// pool of an allocator that used little of it to the thread's spares, for the next allocator:
/// `SpareBlocks`). Shared by the storages of one store through counted references.
///
/// A free block keeps its list link in its first bytes, so every block is at least one pointer
/// wide: on a 64-bit host a 1-word request takes a 2-word block (still given back with size 1).
/// Blocks are 4-byte aligned.
class DataAllocator : public Object {
public:
  /// Words of storage in one pool (16 MiB).
  static constexpr std::uint32_t kPoolWords = 0x400000;
  /// Free lists that exist from the start (sizes 0 to 144 words).
  static constexpr std::uint32_t kInitialListCount = 145;

  /// One pool allocated; every free list empty.
  DataAllocator();
  DataAllocator(const DataAllocator &) = delete;
  DataAllocator &operator=(const DataAllocator &) = delete;
  /// Frees every pool at once.
  ~DataAllocator() override;

  /// An uninitialised block of `words` words; null for 0. A few instructions unless a new pool is
  /// needed. Throws std::bad_alloc when the heap is exhausted (nothing changed) and
  /// std::length_error for a request larger than a pool.
  std::uint32_t *allocate(std::uint32_t words);
  /// Takes back a block obtained with the same `words`; nothing for 0. Undoes the last bump when
  /// the block is the last one carved, otherwise pushes it on the list of its size.
  void deallocate(std::uint32_t *block, std::uint32_t words);
  /// Keeps only the newest pool, frees the older ones and empties every free list.
  void reset() noexcept;
  /// Consistency test: the block lies in the carved part of the newest pool or inside an older
  /// pool, and is not on the free list of its size. Cost: the pools and that list.
  bool isLiveBlock(const std::uint32_t *block, std::uint32_t words) const noexcept;

  /// Writes the statistics text (pools, memory totals, free lists by size).
  void printStats(std::ostream &out) const;
  void printStats(std::FILE *out) const;

  std::uint32_t poolCount() const noexcept { return poolCount_; }
  /// Number of free lists (grows to size + 8 when a larger block is freed).
  std::uint32_t listCount() const noexcept { return static_cast<std::uint32_t>(freeLists_.size()); }
  /// Bytes sitting on the free lists.
  std::uint64_t freeListedBytes() const noexcept;
  /// Bytes handed out and not given back: the pools less their uncarved rest and the free lists.
  std::uint64_t allocatedBytes() const noexcept;

  /// Returned by `wordNumber` for an address that lies in no pool.
  static constexpr std::uint64_t kNoWord = ~std::uint64_t{0};
  /// Stable number of the word at `address`: its pool's number times kPoolWords plus its offset
  /// in the pool. Pools are numbered 0, 1, ... in creation order and keep their number until
  /// `reset`, which renumbers the kept pool 0. Lets a store name a block in fewer bits than its
  /// address. O(1) in the newest pool, O(log pools) elsewhere; kNoWord outside every pool.
  std::uint64_t wordNumber(const std::uint32_t *address) const noexcept {
    const std::uint32_t *newest = poolStorage_.back();
    if (address >= newest && address < poolEnd_) {
      return (std::uint64_t{poolStorage_.size() - 1} * kPoolWords) +
             static_cast<std::uint64_t>(address - newest);
    }
    return olderWordNumber(address);
  }
  /// The word that `wordNumber` numbered `number`; the number must name a word of a live pool.
  std::uint32_t *wordAddress(std::uint64_t number) const noexcept {
    return poolStorage_[number / kPoolWords] + (number % kPoolWords);
  }

private:
  struct Pool;

  std::uint32_t *allocateFromNewPool(std::uint32_t words);
  void pushFree(std::uint32_t *block, std::uint32_t words) noexcept;
  void growLists(std::uint32_t words);
  std::uint64_t olderWordNumber(const std::uint32_t *address) const noexcept;
  void numberPool(std::uint32_t *storage) noexcept;

  std::vector<std::uint32_t *> freeLists_; ///< head of the free blocks of each size in words
  Pool *pools_;                            ///< newest pool; each links to the one before it
  std::uint32_t *bump_;                    ///< first word of the newest pool not handed out
  std::uint32_t *poolEnd_;                 ///< one past the newest pool's last word
  std::uint32_t poolCount_;
  std::vector<std::uint32_t *> poolStorage_; ///< first storage word of each pool, by number
  /// (first storage word, number) of every pool, ordered by address, for `wordNumber`.
  std::vector<std::pair<const std::uint32_t *, std::uint32_t>> poolsByAddress_;
};

/// Callback pair through which writers of compact forms obtain and return memory; `context` is
/// the allocator the caller passed along.
using AllocateWordsFn = std::uint32_t *(*)(std::uint32_t words, void *context);
using ReleaseWordsFn = void (*)(std::uint32_t *block, std::uint32_t words, void *context);

/// `context` is a DataAllocator: allocate from / give back to it.
std::uint32_t *allocateFromPool(std::uint32_t words, void *context);
void releaseToPool(std::uint32_t *block, std::uint32_t words, void *context);
/// The same on the plain heap (`context` unused): new[] of `words` words; release frees non-null.
std::uint32_t *allocateFromHeap(std::uint32_t words, void *context);
void releaseToHeap(std::uint32_t *block, std::uint32_t words, void *context);

} // namespace base
