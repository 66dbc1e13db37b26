#include "exploration/passed_waiting_list.h"

#include <utility>

#include "exploration/list_records.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"

// ---- The interface

void PassedWaitingList::connect(pipeline::Sink<Successor> *sink) { next = sink; }

// ---- Enumeration

CSSPassedWaitingList::Enum::Enum(CSS *store, const CSS::ColorSet &colours)
    : store_(store), colours_(colours) {}

bool CSSPassedWaitingList::Enum::get(SymbolicStateReference *&reference) {
  constexpr std::uint64_t kHashes = std::uint64_t{1} << 32;
  while (position_ == bucket_.size()) {
    if (store_ == nullptr || nextHash_ >= kHashes) {
      current_ = nullptr;
      return false;
    }
    // A bucket covers a range of hash values; a doubled table splits each range in two, so the
    // ranges not yet taken are whole buckets of the table as it is now.
    const auto &table = store_->table();
    const std::uint32_t bucket = table.bucketOf(static_cast<std::uint32_t>(nextHash_));
    nextHash_ = (std::uint64_t{bucket} + 1) * (kHashes / table.bucketCount());
    bucket_.clear();
    position_ = 0;
    for (CSS::Node *node = table.bucket(bucket); node != nullptr; node = node->next) {
      if (colours_.matches(CSS::colorOf(node))) {
        bucket_.push_back(node);
      }
    }
  }
  current_ = bucket_[position_++];
  reference = this;
  return true;
}

void CSSPassedWaitingList::Enum::getState(SymbolicState *target) {
  if (current_ == nullptr) {
    throw Bug("CSSPassedWaitingList::Enum: no state handed out");
  }
  listrecords::unpackTraced(*store_, recordOf(current_), target);
}

// ---- Settings

CSSPassedWaitingList::~CSSPassedWaitingList() { clear(); }

void CSSPassedWaitingList::setProperty(const char *key, const void *value) {
  if (key == verifier::COLOR_STATE_SET) {
    takeStore(verifier::objectValue<CSS>(value));
  } else if (key == verifier::STATE_ORDER) {
    takeOrder(listrecords::orderKind(value));
  } else if (cost_.take(key, value)) {
    // A new bound prunes the whole store once, a while later.
    if (key == verifier::MINCOST && value != nullptr && cost_.bound < kNoCostBound) {
      pruneCountdown_ = kCountdownReload;
    }
  } else if (key == verifier::SYSTEM) {
    system_ = verifier::objectValue<System>(value);
  } else if (key == verifier::STATISTICS) {
    static const Figure kFigures[] = {
        {1, "Passed/Waiting set", "Size", "states"},
        {2, "Passed/Waiting set", "Load", "states"},
    };
    registerStatistics(verifier::objectValue<StatisticsCollector>(value), kFigures,
                       std::size(kFigures));
  }
  CompoundPassedWaitingList::setProperty(key, value);
}

void CSSPassedWaitingList::takeStore(CSS *store) {
  if (store_ && order_ != nullptr) {
    clear();
  }
  store_ = store;
  colours_.clear();
  passedColor_ = 0;
  waitingColor_ = 0;
  if (store_) {
    passedColor_ = store_->newColor();
    waitingColor_ = store_->newColor();
    colours_.insert(passedColor_);
    colours_.insert(waitingColor_);
    displacedBefore_ = store_->displacedBetter();
  }
}

void CSSPassedWaitingList::takeOrder(std::int32_t kind) {
  if (store_ && order_ != nullptr) {
    clear();
  }
  // The earlier order stays a member until the list goes; it is empty and no longer used.
  order_ = members.add(listrecords::makeOrder<key_t *>(kind));
  orderKind_ = kind;
}

// ---- Storing

bool CSSPassedWaitingList::eliminateCovered(const CSS::StateKey &key, dbm::fed_t *fed) {
  const CSS::ZonesOnly zonesOnly(*store_, zonesOnly_);
  return store_->checkCovered(key, fed, colours_, colours_);
}

bool CSSPassedWaitingList::compareZonesOnly(bool on) {
  zonesOnly_ = on;
  return true;
}

bool CSSPassedWaitingList::keptArrivalOrder() const {
  return orderKind_ == 0 && (!store_ || store_->displacedBetter() == displacedBefore_);
}

bool CSSPassedWaitingList::put(Successor *item) {
  return listrecords::acceptSuccessor(item, next, [&](SymbolicState *state) {
    listrecords::checkCanStore(bool(store_), order_ != nullptr, "CSSPassedWaitingList");
    if (cost_.prunes(state)) {
      return false;
    }
    const CSS::StateKey key = store_->makeKey(state);
    if (eliminateCovered(key, &state->getZone()) || state->getZone().isEmpty()) {
      return false;
    }
    listrecords::storeTracedZones(*store_, key, state, waitingColor_, state->getLoopMark(), 0,
                                  *order_);
    return true;
  });
}

// ---- Handing out

bool CSSPassedWaitingList::get(SymbolicStateReference *&reference) {
  if (current_ != nullptr) {
    throw Bug("CSSPassedWaitingList: get before the last reference was released");
  }
  if (pruneCountdown_ >= 0 && pruneCountdown_-- == 0) {
    prune();
  }
  if (order_ == nullptr) {
    return false;
  }
  key_t *record = nullptr;
  while (listrecords::popWanted(store_.get(), *order_, record, [&](key_t *popped) {
    return CSS::colorOf(nodeOf(popped)) == waitingColor_;
  })) {
    current_ = record;
    if (!listrecords::leadsNowhereCheaper(cost_, *store_, record)) {
      reference = this;
      return true;
    }
    // No successor of it can beat the best goal. Expanding it would run the guards and updates
    // of its edges, whose errors would end a search that has its answer, for successors the
    // bound refuses all the same: it counts as explored.
    release(record->retainFlag == 0);
  }
  return false;
}

void CSSPassedWaitingList::getState(SymbolicState *target) {
  listrecords::unpackHandedOut(store_.get(), current_, target, "CSSPassedWaitingList");
}

void CSSPassedWaitingList::release(bool discard) {
  listrecords::releaseHandedOut(store_.get(), current_, [&](CSS::Node *node, key_t *record) {
    // A successor may have removed the entry since it was handed out; then only its memory is
    // left.
    if (CSS::colorOf(node) == 0) {
      return;
    }
    if (discard) {
      store_->remove(node);
    } else {
      store_->dropMetaVariables(record);
      store_->setColor(node, passedColor_);
    }
  });
}

unsigned CSSPassedWaitingList::size() const {
  return store_ ? static_cast<unsigned>(store_->entryCount(waitingColor_)) : 0;
}

std::int32_t CSSPassedWaitingList::totalSize() const {
  if (!store_) {
    return 0;
  }
  // A run beyond 2^31 states reports the largest count rather than a negative one.
  const std::int64_t n = store_->entryCount64(passedColor_) + store_->entryCount64(waitingColor_);
  return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
}

std::int32_t CSSPassedWaitingList::getStatistic(std::int32_t id) {
  switch (id) {
  case 1:
    return totalSize();
  case 2:
    return static_cast<std::int32_t>(size());
  default:
    unknownStatistic();
  }
}

std::unique_ptr<pipeline::Source<SymbolicStateReference *>> CSSPassedWaitingList::enumerate() {
  return std::make_unique<Enum>(store_.get(), colours_);
}

// ---- Emptying and pruning

void CSSPassedWaitingList::clear() {
  if (current_ != nullptr) {
    listrecords::letGo(*store_, nodeOf(std::exchange(current_, nullptr)));
  }
  if (order_ != nullptr) {
    listrecords::letGoQueued(store_.get(), *order_);
  }
  if (store_) {
    store_->recolor(colours_, 0);
    displacedBefore_ = store_->displacedBetter();
  }
  cost_.reset();
  pruneCountdown_ = -1;
}

void CSSPassedWaitingList::prune() {
  if (!store_ || cost_.function == nullptr || cost_.bound >= kNoCostBound) {
    return;
  }
  if (system_ == nullptr) {
    throw Bug("CSSPassedWaitingList: pruning without a system");
  }
  // Every entry of the store, whatever list it belongs to, is measured against the bound.
  SymbolicState *scratch = system_->newSymbolicState();
  try {
    CSS::Iterator it = store_->first(CSS::ColorSet::none());
    while (it.node != nullptr) {
      CSS::Node *node = it.node;
      store_->next(it);
      store_->getState(CSS::keyOf(node), scratch);
      if (cost_.prunes(scratch)) {
        store_->setColor(node, 0);
      }
    }
  } catch (...) {
    scratch->recycle();
    throw;
  }
  scratch->recycle();
}

std::unique_ptr<pipeline::Connectable> createCSSPassedWaitingList(FilterConfiguration &,
                                                                  const char *) {
  return std::make_unique<CSSPassedWaitingList>();
}
