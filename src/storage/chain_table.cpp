#include "storage/chain_table.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace storage::detail {
namespace {

using Array = std::unique_ptr<std::uint32_t *[]>;

Array freshArray() { return Array(new std::uint32_t *[kInitialMask + 1]()); }

/// Bucket arrays of the first size that tables let go of, kept for the next tables. Every check
/// builds fresh stores; an array taken from the system each time comes as fresh pages, and
/// whether the C library gave the last one back to the system depends on where it lay in the
/// heap, so that the same run of checks took eight times as long from one run to the next.
/// A reused array is resident and only needs emptying. At most `kKept` are kept per thread.
class SpareArrays {
public:
  static constexpr std::size_t kKept = 8;

  SpareArrays() { spare_.reserve(kKept); }
  ~SpareArrays();

  Array take() {
    if (spare_.empty()) {
      return freshArray();
    }
    Array array = std::move(spare_.back());
    spare_.pop_back();
    std::fill_n(array.get(), std::size_t{kInitialMask} + 1, nullptr);
    return array;
  }
  void give(Array array) noexcept {
    if (spare_.size() < kKept) {
      spare_.push_back(std::move(array)); // within the reserved capacity: no allocation
    }
  }

private:
  std::vector<Array> spare_;
};

/// Set once the thread's spare arrays are gone: a table that outlives them frees its own.
thread_local bool spareArraysGone = false;

SpareArrays::~SpareArrays() { spareArraysGone = true; }

SpareArrays *spareArrays() {
  if (spareArraysGone) {
    return nullptr;
  }
  thread_local SpareArrays spare;
  return &spare;
}

} // namespace

ChainTable::ChainTable(std::uint32_t shift) : shift_(shift & 0xffu) {
  SpareArrays *spare = spareArrays();
  buckets_ = spare != nullptr ? spare->take() : freshArray();
}

ChainTable::~ChainTable() {
  SpareArrays *spare = mask_ == kInitialMask ? spareArrays() : nullptr;
  if (spare != nullptr && buckets_) {
    spare->give(std::move(buckets_));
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
      std::uint32_t *following = loadLink<std::uint32_t>(entry);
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
