/*
 * Keeps the recorded steps as a forest of parent links and reads branches back as traces.
 * Appending fills fixed blocks, and a new block is made only when all existing ones are full. Both
 * trace makers settle the empty cases first and then share one upward walk that copies the values
 * out.
 */
#include "checker/trace_store.h"

#include "checker/trace.h"
#include "model/exceptions.h"

namespace {

const char kInvalidCreateTrace[] = "Invalid arguments in call to MemoryTraceStore::createTrace";

} // namespace

std::int32_t MemoryTraceStore::add(Transition value, std::int32_t parent) {
  if (parent < -1 || parent >= size_) {
    throw Bug("MemoryTraceStore::add: the parent is no entry of the store");
  }
  if (static_cast<std::size_t>(size_) == blocks_.size() * kBlockSize) {
    grow();
  }
  const auto i = static_cast<std::uint32_t>(size_);
  // The high bits pick the block and the low 15 bits the slot: index 40000 lands in block 1, slot
  // 7232.
  blocks_[i >> kBlockBits][i & (kBlockSize - 1)] = Entry{value.index(), parent};
  return size_++;
}

void MemoryTraceStore::grow() {
  if (size_ == INT32_MAX) {
    throw Bug("MemoryTraceStore::add: the store is full");
  }
  blocks_.reserve(blocks_.size() + 1);
  // The new entries start uninitialised; `add` writes each one before `size_` counts it.
  blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockSize));
}

void MemoryTraceStore::removeLast() {
  if (size_ == 0) {
    throw Bug("MemoryTraceStore::removeLast: the store is empty");
  }
  --size_;
}

std::size_t MemoryTraceStore::bytesAllocated() const {
  return blocks_.size() * kBlockSize * sizeof(Entry) +
         blocks_.capacity() * sizeof(std::unique_ptr<Entry[]>);
}

std::vector<std::uint32_t> MemoryTraceStore::collect(std::int32_t to, std::int32_t stop,
                                                     bool toRoot) const {
  // Two walks: the first counts, the second fills from the back, so the result is allocated
  // once and needs no reversing.
  std::size_t count = 0;
  for (std::int32_t i = to; i != stop; i = entry(i).parent) {
    // A root ends the walk uncounted. With parents 0 <- 1 <- 2, `getTrace(2)` yields the values of
    // 1 and 2, while `createTrace(2, 1)` reaches root 0 without meeting 2 and throws.
    if (entry(i).parent == -1) {
      if (!toRoot) {
        throw Bug(kInvalidCreateTrace);
      }
      break;
    }
    ++count;
  }
  std::vector<std::uint32_t> values(count);
  std::int32_t i = to;
  for (std::size_t k = count; k > 0; --k) {
    values[k - 1] = entry(i).value;
    i = entry(i).parent;
  }
  return values;
}

TraceRef MemoryTraceStore::getTrace(std::int32_t index) {
  if (index == -1) {
    return TraceRef(new NullTrace());
  }
  if (index < -1 || index >= size_) {
    throw Bug("MemoryTraceStore::getTrace: no entry of that index");
  }
  return TraceRef(new MTSTrace(collect(index, -1, true)));
}

std::int32_t MemoryTraceStore::ancestor(std::int32_t index, std::int32_t steps) {
  for (; steps > 0 && index >= 0 && index < size_; --steps) {
    index = parentAt(index);
  }
  // A last step taken from a root leaves `steps` at 0 but `index` at -1, so both need testing.
  if (steps != 0 || index < 0 || index >= size_) {
    throw Bug("MemoryTraceStore::ancestor: the branch has no such entry");
  }
  return index;
}

TraceRef MemoryTraceStore::createTrace(std::int32_t from, std::int32_t to) {
  if (to == -1 || to == from || from >= size_ || to >= size_) {
    return TraceRef(new NullTrace());
  }
  if (to < -1) {
    throw Bug(kInvalidCreateTrace);
  }
  return TraceRef(new MTSTrace(collect(to, from, false)));
}
