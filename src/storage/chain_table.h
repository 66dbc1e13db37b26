#pragma once
// Bucket array shared by the stores of this folder: chains of entries that live in
// `base::DataAllocator` memory, bucket = hash AND mask, doubling by the next hash bit.
//
// An entry starts with a pointer-sized link to the next entry of its chain (and, in doubly
// linked chains, a second one: the address of the link that points to it). Allocator blocks
// are only 4-byte aligned, so links are moved with memcpy rather than read as pointers.

#include <cstdint>
#include <cstring>
#include <memory>

namespace storage::detail {

/// 32-bit words taken by one link.
inline constexpr std::uint32_t kLinkWords = sizeof(void *) / sizeof(std::uint32_t);
static_assert(kLinkWords * sizeof(std::uint32_t) == sizeof(void *));

/// Bucket count - 1 at construction, and the mask at which a table stops growing.
inline constexpr std::uint32_t kInitialMask = 65535;
inline constexpr std::uint32_t kLastMask = 67108863;

/// The pointer held in a link slot (an entry's link word or a bucket).
template <typename T> T *loadLink(const void *slot) noexcept {
  T *p;
  std::memcpy(&p, slot, sizeof p);
  return p;
}
template <typename T> void storeLink(void *slot, T *p) noexcept { std::memcpy(slot, &p, sizeof p); }

/// Chains of entries (pointers to their first word). The growth threshold follows the mask:
/// the table doubles when the count would exceed mask >> shift.
class ChainTable {
public:
  /// 65536 empty buckets; `shift` is the growth shift (low 8 bits used). The array of a table
  /// that never grew is kept for the next table of the thread (`base::SpareBlocks`, a few at
  /// most), which saves the fresh pages every new store would otherwise cost.
  explicit ChainTable(std::uint32_t shift);
  ~ChainTable();
  ChainTable(const ChainTable &) = delete;
  ChainTable &operator=(const ChainTable &) = delete;

  std::uint32_t *first(std::uint32_t hash) const noexcept { return buckets_[hash & mask_]; }
  std::uint32_t **slot(std::uint32_t hash) noexcept { return &buckets_[hash & mask_]; }
  std::uint32_t **bucketArray() const noexcept { return buckets_.get(); }

  std::uint32_t count() const noexcept { return count_; }
  std::uint32_t mask() const noexcept { return mask_; }
  std::uint32_t bucketCount() const noexcept { return mask_ + 1; }
  bool growable() const noexcept { return growable_; }
  /// True when one more entry would exceed the threshold of a growable table.
  bool wantsGrowth() const noexcept { return growable_ && count_ + 1 > threshold(); }

  void added() noexcept { ++count_; }
  void removed() noexcept { --count_; }
  /// Every bucket emptied, count 0; the size stays.
  void clear() noexcept;

  /// Doubles the buckets: chain i splits into i and i + old size by hash bit old size, read
  /// from the header word `headerWord` words into each entry (its high 16 bits hold the hash's).
  /// With `backLinks`, word kLinkWords of each entry is rewritten to the slot that points to it.
  /// Throws std::bad_alloc and changes nothing when the new array cannot be had.
  void grow(std::uint32_t headerWord, bool backLinks);

private:
  std::uint32_t threshold() const noexcept { return shift_ < 32 ? mask_ >> shift_ : 0; }

  std::uint32_t count_ = 0;
  std::uint32_t mask_ = kInitialMask;
  std::uint32_t shift_;
  bool growable_ = true;
  std::unique_ptr<std::uint32_t *[]> buckets_;
};

} // namespace storage::detail
