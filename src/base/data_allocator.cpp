#include "base/data_allocator.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/print.h"
#include "base/spare_blocks.h"

namespace base {

/// One heap block: the link to the previous pool, then the storage words.
struct DataAllocator::Pool {
  Pool *previous;
  std::uint32_t *storage() noexcept { return reinterpret_cast<std::uint32_t *>(this + 1); }
};

namespace {

constexpr std::uint64_t kPoolBytes = std::uint64_t{DataAllocator::kPoolWords} * 4;
/// A free block must hold its list link.
constexpr std::uint32_t kMinWords = (sizeof(std::uint32_t *) + 3) / 4;
static_assert(kMinWords >= 1 && kMinWords <= 2);

std::uint32_t blockWords(std::uint32_t words) noexcept { return std::max(words, kMinWords); }

// Free blocks are only 4-byte aligned, so their links are moved bytewise.
std::uint32_t *linkOf(const std::uint32_t *block) noexcept {
  std::uint32_t *next;
  std::memcpy(&next, block, sizeof next);
  return next;
}
void setLink(std::uint32_t *block, std::uint32_t *next) noexcept {
  std::memcpy(block, &next, sizeof next);
}

bool within(const void *p, const void *begin, const void *end) noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return a >= reinterpret_cast<std::uintptr_t>(begin) && a < reinterpret_cast<std::uintptr_t>(end);
}

struct PoolRelease {
  void operator()(void *memory) const noexcept { ::operator delete(memory); }
};
/// The last pools of small allocators gone, kept for the next allocators.
using SparePools = SpareBlocks<std::unique_ptr<void, PoolRelease>, 4>;
/// The most words an allocator may have carved from its last pool for the pool to be kept: only
/// carved pages were ever touched, so the kept pools hold little memory that the system counts.
constexpr std::uint32_t kSpareCarvedWords = 0x10000;

void *newPoolMemory() {
  if (void *spare = SparePools::take().release()) {
    return spare;
  }
  return ::operator new(sizeof(void *) + kPoolBytes);
}

} // namespace

DataAllocator::DataAllocator()
    : freeLists_(kInitialListCount, nullptr), pools_(nullptr), bump_(nullptr), poolEnd_(nullptr),
      poolCount_(0) {
  // The lists first: the pool is taken last, so that running out of memory here leaves no pool
  // behind (no destructor runs for an allocator that was never made).
  poolStorage_.reserve(8);
  poolsByAddress_.reserve(8);
  pools_ = new (newPoolMemory()) Pool{nullptr};
  bump_ = pools_->storage();
  poolEnd_ = bump_ + kPoolWords;
  poolCount_ = 1;
  numberPool(bump_);
}

DataAllocator::~DataAllocator() {
  if (pools_->previous == nullptr &&
      static_cast<std::uint64_t>(bump_ - pools_->storage()) <= kSpareCarvedWords) {
    SparePools::give(std::unique_ptr<void, PoolRelease>(pools_));
    return;
  }
  while (pools_ != nullptr) {
    Pool *previous = pools_->previous;
    ::operator delete(pools_);
    pools_ = previous;
  }
}

std::uint32_t *DataAllocator::allocate(std::uint32_t words) {
  if (words == 0) {
    return nullptr;
  }
  const std::uint32_t n = blockWords(words);
  if (n < freeLists_.size() && freeLists_[n] != nullptr) {
    std::uint32_t *block = freeLists_[n];
    freeLists_[n] = linkOf(block);
    return block;
  }
  if (n <= static_cast<std::uint64_t>(poolEnd_ - bump_)) {
    std::uint32_t *block = bump_;
    bump_ += n;
    return block;
  }
  return allocateFromNewPool(n);
}

std::uint32_t *DataAllocator::allocateFromNewPool(std::uint32_t words) {
  if (words > kPoolWords) {
    throw std::length_error("DataAllocator: block larger than a pool");
  }
  // Everything that can throw comes first, so that running out of memory changes nothing.
  const auto rest = static_cast<std::uint32_t>(poolEnd_ - bump_);
  if (rest >= kMinWords && rest >= freeLists_.size()) {
    growLists(rest);
  }
  poolStorage_.reserve(poolStorage_.size() + 1);
  poolsByAddress_.reserve(poolsByAddress_.size() + 1);
  Pool *pool = new (newPoolMemory()) Pool{pools_};
  if (rest >= kMinWords) {
    pushFree(bump_, rest);
  }
  // A rest narrower than a list link (one word on a 64-bit host) stays unused.
  pools_ = pool;
  ++poolCount_;
  std::uint32_t *block = pool->storage();
  bump_ = block + words;
  poolEnd_ = block + kPoolWords;
  numberPool(block);
  return block;
}

// Both tables have room for one more pool (reserved before the pool was taken).
void DataAllocator::numberPool(std::uint32_t *storage) noexcept {
  const auto number = static_cast<std::uint32_t>(poolStorage_.size());
  poolStorage_.push_back(storage);
  const std::pair<const std::uint32_t *, std::uint32_t> entry{storage, number};
  poolsByAddress_.insert(std::upper_bound(poolsByAddress_.begin(), poolsByAddress_.end(), entry,
                                          [](const auto &a, const auto &b) {
                                            return std::less<>{}(a.first, b.first);
                                          }),
                         entry);
}

std::uint64_t DataAllocator::olderWordNumber(const std::uint32_t *address) const noexcept {
  // The last pool that starts at or before the address is the only one that can hold it.
  auto after = std::upper_bound(
      poolsByAddress_.begin(), poolsByAddress_.end(), address,
      [](const std::uint32_t *a, const auto &pool) { return std::less<>{}(a, pool.first); });
  if (after == poolsByAddress_.begin()) {
    return kNoWord;
  }
  const auto &[storage, number] = *(after - 1);
  if (!within(address, storage, storage + kPoolWords)) {
    return kNoWord;
  }
  return (std::uint64_t{number} * kPoolWords) + static_cast<std::uint64_t>(address - storage);
}

void DataAllocator::deallocate(std::uint32_t *block, std::uint32_t words) {
  if (words == 0 || block == nullptr) {
    return;
  }
  const std::uint32_t n = blockWords(words);
  if (block + n == bump_) {
    bump_ = block;
    return;
  }
  if (n >= freeLists_.size()) {
    growLists(n);
  }
  pushFree(block, n);
}

void DataAllocator::growLists(std::uint32_t words) { freeLists_.resize(words + 8, nullptr); }

void DataAllocator::pushFree(std::uint32_t *block, std::uint32_t words) noexcept {
  setLink(block, freeLists_[words]);
  freeLists_[words] = block;
}

void DataAllocator::reset() noexcept {
  Pool *older = pools_->previous;
  pools_->previous = nullptr;
  while (older != nullptr) {
    Pool *previous = older->previous;
    ::operator delete(older);
    older = previous;
  }
  poolCount_ = 1;
  bump_ = pools_->storage();
  std::fill(freeLists_.begin(), freeLists_.end(), nullptr);
  // Every block is gone, so the kept pool can take number 0 again.
  poolStorage_.clear();
  poolsByAddress_.clear();
  numberPool(bump_);
}

bool DataAllocator::isLiveBlock(const std::uint32_t *block, std::uint32_t words) const noexcept {
  bool inPool = within(block, pools_->storage(), bump_);
  for (Pool *pool = pools_->previous; !inPool && pool != nullptr; pool = pool->previous) {
    inPool = within(block, pool->storage(), pool->storage() + kPoolWords);
  }
  if (!inPool) {
    return false;
  }
  const std::uint32_t n = blockWords(words);
  if (n < freeLists_.size()) {
    for (const std::uint32_t *free = freeLists_[n]; free != nullptr; free = linkOf(free)) {
      if (free == block) {
        return false;
      }
    }
  }
  return true;
}

std::uint64_t DataAllocator::freeListedBytes() const noexcept {
  std::uint64_t bytes = 0;
  for (std::size_t size = 0; size < freeLists_.size(); ++size) {
    for (const std::uint32_t *free = freeLists_[size]; free != nullptr; free = linkOf(free)) {
      bytes += size * 4;
    }
  }
  return bytes;
}

std::uint64_t DataAllocator::allocatedBytes() const noexcept {
  return std::uint64_t{poolCount_} * kPoolBytes - static_cast<std::uint64_t>(poolEnd_ - bump_) * 4 -
         freeListedBytes();
}

void DataAllocator::printStats(std::ostream &out) const {
  const std::uint64_t total = std::uint64_t{poolCount_} * kPoolBytes;
  const std::uint64_t available = static_cast<std::uint64_t>(poolEnd_ - bump_) * 4;
  const std::uint64_t freed = freeListedBytes();
  out << "DataAllocator stats: " << poolCount_ << " pools allocated\n";
  const struct {
    const char *label;
    std::uint64_t amount;
  } lines[] = {
      {"Total memory             ", total},
      {"Memory allocated         ", allocatedBytes()},
      {"Available in current pool", available},
      {"Deallocated available    ", freed},
  };
  for (const auto &line : lines) {
    out << line.label << ": " << line.amount << 'B';
    if (line.amount > 1024) {
      out << "\t= ";
      printSize(out, line.amount);
    }
    out << '\n';
  }
  out << "Details of deallocated memory:";
  for (std::size_t size = 0; size < freeLists_.size(); ++size) {
    std::uint64_t bytes = 0;
    for (const std::uint32_t *free = freeLists_[size]; free != nullptr; free = linkOf(free)) {
      bytes += size * 4;
    }
    if (bytes != 0) {
      out << " [" << size << "]=";
      printSize(out, bytes);
    }
  }
  out << '\n';
}

void DataAllocator::printStats(std::FILE *out) const {
  std::ostringstream text;
  printStats(text);
  const std::string s = text.str();
  std::fwrite(s.data(), 1, s.size(), out);
  std::fflush(out);
}

std::uint32_t *allocateFromPool(std::uint32_t words, void *context) {
  return static_cast<DataAllocator *>(context)->allocate(words);
}

void releaseToPool(std::uint32_t *block, std::uint32_t words, void *context) {
  static_cast<DataAllocator *>(context)->deallocate(block, words);
}

std::uint32_t *allocateFromHeap(std::uint32_t words, void *) { return new std::uint32_t[words]; }

void releaseToHeap(std::uint32_t *block, std::uint32_t, void *) { delete[] block; }

} // namespace base
