/*
 * Keeps the bucket heads of a chained hash table and doubles them on request. Growth relinks the
 * entries where they lie, so their addresses, and the handles made from them, stay valid.
 */
#include "storage/chain_table.h"

#include <algorithm>
#include <utility>

#include "base/spare_blocks.h"

namespace storage::detail {
namespace {

/// The arrays of tables that never grew, kept for the next tables (2 MiB at most).
using SpareArrays = base::SpareBlocks<std::unique_ptr<std::uint32_t *[]>, 4>;

} // namespace

ChainTable::ChainTable(std::uint32_t shift)
    : shift_(shift & 0xffu), buckets_(SpareArrays::take()) {
  if (buckets_) {
    std::fill_n(buckets_.get(), std::size_t{kInitialMask} + 1, nullptr);
  } else {
    buckets_.reset(new std::uint32_t *[std::size_t{kInitialMask} + 1]());
  }
}

ChainTable::~ChainTable() {
  // The constructor refills a spare array without knowing its size, so only arrays of the initial
  // size may be handed on.
  if (mask_ == kInitialMask) {
    SpareArrays::give(std::move(buckets_));
  }
}

void ChainTable::clear() noexcept {
  std::fill_n(buckets_.get(), std::size_t{mask_} + 1, nullptr);
  count_ = 0;
}

void ChainTable::grow(std::uint32_t headerWord, bool backLinks) {
  const std::uint32_t size = mask_ + 1;
  std::unique_ptr<std::uint32_t *[]> doubled(new std::uint32_t *[2 * std::size_t{size}]());
  for (std::uint32_t i = 0; i < size; ++i) {
    std::uint32_t *entry = buckets_[i];
    while (entry != nullptr) {
      // Read before storeLink overwrites it, or the rest of the chain would be lost.
      std::uint32_t *following = loadLink<std::uint32_t>(entry);
      // With 65536 buckets, bit 16 sends an entry of bucket 5 to 5 or 65541.
      std::uint32_t **head = &doubled[(entry[headerWord] & size) == 0 ? i : i + size];
      storeLink(entry, *head);
      if (backLinks) {
        storeLink(entry + kLinkWords, head);
        if (*head != nullptr) {
          storeLink(*head + kLinkWords, entry);
        }
      }
      *head = entry;
      entry = following;
    }
  }
  buckets_ = std::move(doubled);
  mask_ = 2 * size - 1;
  growable_ = mask_ < kLastMask;
}

} // namespace storage::detail
