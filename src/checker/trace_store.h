#pragma once
// The store of how every recorded state was reached: a forest of entries, one per state, each the
// transition that led to the state and the index of its predecessor's entry. Every symbolic
// state carries the index of its entry (its trace index).

#include <cstdint>
#include <memory>
#include <vector>

#include "exploration/trace_source.h"
#include "model/transition.h"

/// The abstract store. Entries are only appended, or removed from the end, so the index of an
/// entry never changes while it exists. Traces handed out are copies: later changes to the store
/// do not alter them.
class TraceStore : public TraceSource {
public:
  /// Appends the entry {value, parent} and returns its index (the number of entries before it).
  /// `parent` is -1 for a root, else an existing entry.
  virtual std::int32_t add(Transition value, std::int32_t parent) = 0;
  /// Removes the last entry.
  virtual void removeLast() = 0;
  /// The values on the branch from entry `from` (exclusive) to entry `to` (inclusive), from to
  /// to. A `NullTrace` when `to` is -1 or equals `from`, or either index is not below the size.
  virtual TraceRef createTrace(std::int32_t from, std::int32_t to) = 0;
};

using TraceStoreRef = base::ObjectRef<TraceStore>;

/// The store in memory: two 32-bit words per entry (the transition's index and the parent),
/// held in fixed blocks so that appending allocates only once per block and never moves
/// entries. The root and the empty transition are both value 0.
class MemoryTraceStore : public TraceStore {
public:
  MemoryTraceStore() = default;
  MemoryTraceStore(const MemoryTraceStore &) = delete;
  MemoryTraceStore &operator=(const MemoryTraceStore &) = delete;

  /// Bug when `parent` is neither -1 nor an existing entry, since a trace walk would then not
  /// end. Allocates one block when the last one is full.
  std::int32_t add(Transition value, std::int32_t parent) override;
  /// Bug on an empty store. Keeps its blocks for the next appends.
  void removeLast() override;
  /// -1: a new `NullTrace`. Otherwise the values from the root down to entry `index`, the root's
  /// own value left out, as a rewound `MTSTrace`; a root gives an empty one. Bug for an index
  /// that is not in the store. Cost: two walks of the branch, one allocation.
  TraceRef getTrace(std::int32_t index) override;
  /// As `TraceStore::createTrace`. Bug "Invalid arguments in call to
  /// MemoryTraceStore::createTrace" when `from` is not an ancestor of `to`.
  TraceRef createTrace(std::int32_t from, std::int32_t to) override;
  /// Bug when the walk up leaves the store (`index` not an entry, or `steps` beyond its root).
  /// Cost: `steps` parent links.
  std::int32_t ancestor(std::int32_t index, std::int32_t steps) override;

  /// Number of entries.
  std::int32_t size() const { return size_; }
  /// The transition index and the parent of entry `index` (which must exist).
  std::uint32_t valueAt(std::int32_t index) const { return entry(index).value; }
  std::int32_t parentAt(std::int32_t index) const { return entry(index).parent; }
  /// Bytes held by the entry blocks and the block table.
  std::size_t bytesAllocated() const;

private:
  struct Entry {
    std::uint32_t value;
    std::int32_t parent;
  };
  static constexpr std::uint32_t kBlockBits = 15;
  static constexpr std::uint32_t kBlockSize = 1U << kBlockBits;

  const Entry &entry(std::int32_t index) const {
    const auto i = static_cast<std::uint32_t>(index);
    return blocks_[i >> kBlockBits][i & (kBlockSize - 1)];
  }
  /// Adds a block when the next entry would not fit; the slow path of `add`.
  void grow();
  /// The values from `to` up the parents until `stop`, in root-to-`to` order.
  std::vector<std::uint32_t> collect(std::int32_t to, std::int32_t stop, bool toRoot) const;

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::int32_t size_ = 0;
};
