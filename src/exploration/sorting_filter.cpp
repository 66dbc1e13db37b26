/*
 * Holds back the successors of one state and releases them in a chosen order. put copies items
 * into a buffer; afterPut orders them through release, which feeds the next stage and leaves the
 * buffer empty for the following state. A buffered state belongs to the stage, so a throwing put,
 * a failed release and the destructor each have to recycle what is left, exactly once.
 */
#include "exploration/sorting_filter.h"

#include <algorithm>
#include <cstdlib>

#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

std::uint32_t draw() { return static_cast<std::uint32_t>(lrand48()); }

SymbolicState *stateOf(Successor &item) { return item.state; }
SymbolicState *stateOf(CostSortingFilter::Entry &entry) { return entry.item.state; }
Successor &itemOf(Successor &item) { return item; }
Successor &itemOf(CostSortingFilter::Entry &entry) { return entry.item; }

/// Gives the states of buffer[from, to) back to the pool; the extras go when the buffer is
/// emptied.
template <typename T> void recycleRange(std::vector<T> &buffer, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    if (SymbolicState *state = stateOf(buffer[k])) {
      state->recycle();
    }
  }
}

/// Hands buffer entries on in the order of `index(k)` for k = 0 .. size - 1, then empties the
/// buffer (keeping its storage). On an exception the entries not yet handed on are recycled.
template <typename T, typename Index>
void release(std::vector<T> &buffer, pipeline::Sink<Successor> *next, Index index) {
  const std::size_t n = buffer.size();
  std::size_t k = 0;
  try {
    // index must visit each position exactly once. k lives outside the try so that the handler
    // knows where delivery stopped.
    for (; k < n; ++k) {
      next->put(&itemOf(buffer[index(k)]));
    }
  } catch (...) {
    // Entries index(k + 1) .. are still ours; entry index(k) went to the next stage.
    for (std::size_t r = k + 1; r < n; ++r) {
      // With four entries in reverse order and a failure at k = 1, entry 2 has already gone on,
      // and entries 1 and 0 are recycled here.
      const std::size_t at = index(r);
      recycleRange(buffer, at, at + 1);
    }
    // Cleared before rethrowing, or the destructor would recycle the same states again.
    buffer.clear();
    throw;
  }
  buffer.clear();
}

} // namespace

void SortingFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
  }
}

// ---- CostSortingFilter -----------------------------------------------------------------------

CostSortingFilter::~CostSortingFilter() { recycleRange(buffer_, 0, buffer_.size()); }

void CostSortingFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::PRUNING) {
    costFunction_ = value != nullptr ? static_cast<const CostFunction *>(value)->function : nullptr;
  } else {
    SortingFilter::setProperty(key, value);
  }
}

bool CostSortingFilter::put(Successor *item) {
  std::int32_t cost = 0;
  const std::uint32_t random = draw();
  try {
    if (costFunction_ == nullptr) {
      throw Bug("Cost-sorted successors need a cost function");
    }
    cost = costFunction_(item->state);
    // Inside the try because growing the vector can throw, which would leave the state in no
    // buffer.
    buffer_.push_back({cost, random, *item});
  } catch (...) {
    item->state->recycle();
    throw;
  }
  return true;
}

bool CostSortingFilter::afterPut(bool) {
  if (buffer_.empty()) {
    return true;
  }
  std::sort(buffer_.begin(), buffer_.end(), [](const Entry &a, const Entry &b) {
    return a.cost != b.cost ? a.cost < b.cost : a.random < b.random;
  });
  const std::size_t n = buffer_.size();
  // Costs 5, 2, 9 sort to 2, 5, 9 and go on as 9, 5, 2, so a last-in, first-out list takes 2
  // first.
  release(buffer_, next, [n](std::size_t k) { return n - 1 - k; });
  return true;
}

// ---- RandomSortingFilter ---------------------------------------------------------------------

RandomSortingFilter::~RandomSortingFilter() { recycleRange(buffer_, 0, buffer_.size()); }

bool RandomSortingFilter::put(Successor *item) {
  try {
    buffer_.push_back(*item);
  } catch (...) {
    item->state->recycle();
    throw;
  }
  return true;
}

bool RandomSortingFilter::afterPut(bool) {
  const std::size_t n = buffer_.size();
  for (std::size_t i = 1; i < n; ++i) {
    // j lies in 0..i, and j == i leaves the entry in place. Three entries take two draws, the
    // first modulo 2, the second modulo 3.
    const std::size_t j = draw() % static_cast<std::uint32_t>(i + 1);
    if (j != i) {
      std::swap(buffer_[i], buffer_[j]);
    }
  }
  release(buffer_, next, [](std::size_t k) { return k; });
  return true;
}

// ---- Factories -------------------------------------------------------------------------------

std::unique_ptr<pipeline::Connectable> createCostSortingFilter(FilterConfiguration &,
                                                               const char *) {
  return std::make_unique<CostSortingFilter>();
}

std::unique_ptr<pipeline::Connectable> createRandomSortingFilter(FilterConfiguration &,
                                                                 const char *) {
  return std::make_unique<RandomSortingFilter>();
}
