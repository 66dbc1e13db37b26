#include "exploration/waiting_stack.h"

#include <utility>

#include "exploration/property_keys.h"

WaitingStack::~WaitingStack() { clear(); }

void WaitingStack::setProperty(const char *key, const void *value) {
  if (key == verifier::STATISTICS) {
    static const Figure kLoad = {2, "Waiting stack", "Load", "states"};
    registerStatistics(verifier::objectValue<StatisticsCollector>(value), &kLoad, 1);
  }
}

bool WaitingStack::put(Successor *item) {
  if (item == nullptr || item->transition.isNull() || item->transition.edges()[0] == nullptr) {
    return true;
  }
  if (size_ == blocks_.size() * kBlockItems) {
    // Room for the block's pointer first, so a failure at either step changes nothing.
    if (blocks_.size() == blocks_.capacity()) {
      blocks_.reserve(blocks_.empty() ? 8 : 2 * blocks_.size());
    }
    blocks_.push_back(std::make_unique<Successor[]>(kBlockItems));
  }
  // The transition is already interned (a `Transition` is never a working buffer), so it stays
  // valid as long as the transition table.
  Successor &top = slot(size_);
  top.state = item->state;
  top.transition = item->transition;
  top.extra = item->extra;
  ++size_;
  return true;
}

bool WaitingStack::get(Successor &item) {
  if (size_ == 0) {
    return false;
  }
  Successor &top = slot(--size_);
  item.state = top.state;
  item.transition = top.transition;
  item.extra = std::move(top.extra);
  top.extra = nullptr;
  return true;
}

std::int32_t WaitingStack::getStatistic(std::int32_t id) {
  if (id != 2) {
    unknownStatistic();
  }
  return static_cast<std::int32_t>(size_);
}

void WaitingStack::clear() {
  for (std::size_t k = 0; k < size_; ++k) {
    slot(k).extra = nullptr;
  }
  size_ = 0;
  if (blocks_.size() > 1) {
    blocks_.resize(1);
  }
}
