#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "exploration/pipeline.h"
#include "exploration/statistics.h"
#include "exploration/successor.h"

/// The pending (state, transition) pairs of the depth-first liveness search, newest first. The
/// search expands a state through the successor-to-state stage and the liveness transition stage
/// into this stack and takes the pairs off again one by one. Each pair keeps the extra object
/// its item carried (the predicate with which the priority or broadcast stages restrict the
/// successor), so the blocking successor stage can still apply it when the pair comes off.
///
/// The stack neither copies nor recycles states: the state pointers it holds belong to the
/// search. Items live in fixed blocks that are kept once taken, so a warm stack allocates
/// nothing per push or pop. The search builds it directly; it has no registry name.
class WaitingStack : public pipeline::Buffer<Successor, Successor>,
                     public AbstractStatisticsProvider {
public:
  WaitingStack() = default;
  /// Releases the extra objects of the items left, frees every block, and leaves the collector.
  ~WaitingStack() override;

  /// "verifier:STATISTICS" (`StatisticsCollector` pointer): moves the figure "Waiting stack",
  /// "Load", "states" (id 2) to that collector. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Pushes {state, transition, extra} and answers true. An item with the empty transition (the
  /// end of a state's transitions) or a null item stores nothing. `std::bad_alloc` when a new
  /// block cannot be had leaves the stack as it was.
  bool put(Successor *item) override;
  /// Moves the newest item into `item` (whose earlier extra object is released) and answers true;
  /// false, with `item` untouched, when the stack is empty.
  bool get(Successor &item) override;
  unsigned size() const override { return static_cast<unsigned>(size_); }
  /// Id 2: `size`; any other id: `Bug` "Unknown statistics ID".
  std::int32_t getStatistic(std::int32_t id) override;

  /// Removes every item, releasing its extra object, and gives back every block but the first.
  void clear();

  /// Items per block.
  static constexpr std::size_t kBlockItems = 1024;
  /// Blocks held (for the tests of what `clear` gives back).
  std::size_t blockCount() const noexcept { return blocks_.size(); }

private:
  Successor &slot(std::size_t index) noexcept {
    return blocks_[index / kBlockItems][index % kBlockItems];
  }

  std::vector<std::unique_ptr<Successor[]>> blocks_;
  std::size_t size_ = 0;
};
