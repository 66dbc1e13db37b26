/*
 * Keeps waiting states in the state store under one colour and remembers explored ones as bits of
 * a hash table. A store and an order must be set before put, which stores each new zone and queues
 * an element naming its entry and its bit. get pops elements until one still has the waiting
 * colour and a clear bit, and holds it in current_; release then removes the entry and, unless
 * told to discard, sets the bit. Only one element can be held at a time, and clear undoes the
 * three places where entries can remain: held, queued and merely stored.
 */
#include "exploration/bit_state_passed_waiting_list.h"

#include "exploration/list_records.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

// Clamps the request as the table does, so asking for 40 bits gives the same index as asking for
// 32.
std::uint32_t CSSBitStateHashingPassedWaitingList::bitIndex(const CSS::StateKey &key,
                                                            const dbm::zone_t &zone,
                                                            std::uint32_t hashBits) {
  return BitStateTable::indexOf(BitStateTable::discreteHash(key.locationHash, *key.state), zone,
                                BitStateTable::clampBits(static_cast<std::int32_t>(hashBits)));
}

// ---- Settings

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList() {
  table_.drop(); // no need to zero what goes anyway
  clear();
}

void CSSBitStateHashingPassedWaitingList::setProperty(const char *key, const void *value) {
  CompoundPassedWaitingList::setProperty(key, value);
  if (key == verifier::COLOR_STATE_SET) {
    takeStore(verifier::objectValue<CSS>(value));
  } else if (key == verifier::STATE_ORDER) {
    takeOrder(listrecords::orderKind(value));
  } else if (key == verifier::PASSEDSIZE) {
    if (value != nullptr) {
      table_.setBits(*static_cast<const std::int32_t *>(value));
    }
  } else if (key == verifier::STATISTICS) {
    static const Figure kFigures[] = {{1, "Passed/Waiting set", "Load", "states"}};
    registerStatistics(verifier::objectValue<StatisticsCollector>(value), kFigures,
                       std::size(kFigures));
  } else {
    cost_.take(key, value);
  }
}

void CSSBitStateHashingPassedWaitingList::takeStore(CSS *store) {
  // Runs while store_ and colours_ still describe the old store, because clear needs both to let
  // its entries go. Without an order nothing can have been stored, so there is nothing to empty.
  if (store_ && order_ != nullptr) {
    clear();
  }
  store_ = store;
  colours_.clear();
  waitingColor_ = 0;
  if (store_) {
    waitingColor_ = store_->newColor();
    colours_.insert(waitingColor_);
  }
}

void CSSBitStateHashingPassedWaitingList::takeOrder(int kind) {
  // The old order must still be in order_ here, as clear empties the queue through it.
  if (store_ && order_ != nullptr) {
    clear();
  }
  // The earlier order stays a member until the list goes; it is empty and no longer used.
  order_ = members.add(listrecords::makeOrder<Element>(kind));
}

void CSSBitStateHashingPassedWaitingList::prepare() {
  CompoundPassedWaitingList::prepare();
  table_.allocate();
}

// ---- Storing

bool CSSBitStateHashingPassedWaitingList::put(Successor *item) {
  return listrecords::acceptSuccessor(item, next, [&](SymbolicState *state) {
    listrecords::checkCanStore(bool(store_), order_ != nullptr,
                               "CSSBitStateHashingPassedWaitingList");
    // Tested first, so a state that is too expensive costs no key and no store lookup.
    if (cost_.prunes(state)) {
      return false;
    }
    // Only waiting entries cover: whether the state is passed is left to `get`.
    const CSS::StateKey key = store_->makeKey(state);
    // The emptiness test comes second so that it sees the zone as checkCovered leaves it.
    if (store_->checkCovered(key, &state->getZone(), colours_, colours_) ||
        state->getZone().isEmpty()) {
      return false;
    }
    const std::int32_t retainFlag = state->getLoopMark();
    const std::int32_t traceIndex = state->getTraceIndex();
    // Computed once per state and used as the seed for each of its zones, so a successor with
    // three zones queues three elements, each with a bit from its own matrix.
    const std::uint32_t discrete = BitStateTable::discreteHash(key.locationHash, *state);
    listrecords::storeZones(
        *store_, key, state, waitingColor_, sizeof(CSS::Node), *order_,
        [&](CSS::Node *node, const dbm::zone_t &zone) {
          return Element{table_.indexOf(discrete, zone), retainFlag, CSS::keyOf(node), traceIndex};
        });
    return true;
  });
}

// ---- Handing out

bool CSSBitStateHashingPassedWaitingList::get(SymbolicStateReference *&reference) {
  if (holding_) {
    throw Bug("CSSBitStateHashingPassedWaitingList: get before the last reference was released");
  }
  if (order_ == nullptr) {
    return false;
  }
  // Testing the bit here rather than in put also catches states explored since the element was
  // queued: if two waiting elements share a bit, releasing the first without discard makes the
  // second be skipped. With no table allocated, bitSet answers false and nothing is skipped on
  // that ground.
  while (listrecords::popWanted(store_.get(), *order_, current_, [&](const Element &element) {
    return CSS::colorOf(listrecords::queuedNode(element)) == waitingColor_ && !bitSet(element.bit);
  })) {
    // Set before the cost check because release does nothing unless an element is held.
    holding_ = true;
    if (!listrecords::leadsNowhereCheaper(cost_, *store_, current_.key)) {
      reference = this;
      return true;
    }
    // No successor of it can beat the best goal: it counts as explored, its edges never run.
    release(current_.retainFlag == 0);
  }
  return false;
}

void CSSBitStateHashingPassedWaitingList::getState(SymbolicState *target) {
  if (!holding_) {
    throw Bug("CSSBitStateHashingPassedWaitingList: no state handed out");
  }
  store_->getState(current_.key, target);
  // The loop mark and trace index travel in the queued element, so they are written after the
  // store has filled the target.
  target->setLoopMark(current_.retainFlag);
  target->setTraceIndex(current_.traceIndex);
}

void CSSBitStateHashingPassedWaitingList::release(bool discard) {
  if (!holding_) {
    return;
  }
  // Cleared at once, which makes a second release of the same reference do nothing.
  holding_ = false;
  // The entry goes first: a table that cannot be had must not leave it behind.
  CSS::Node *node = CSS::nodeOf(current_.key);
  node->colorWord &= ~CSS::kQueuedBit;
  // The colour decides how the node goes: a coloured one is taken out through remove, one of
  // colour 0 is handed straight to freeNode.
  if (CSS::colorOf(node) != 0) {
    store_->remove(node);
  } else {
    store_->freeNode(node);
  }
  if (!discard) {
    // Does nothing when the table exists; it is needed because a changed PASSEDSIZE drops the
    // table and set must have one.
    table_.allocate();
    table_.set(current_.bit);
  }
}

unsigned CSSBitStateHashingPassedWaitingList::size() const {
  return store_ ? static_cast<unsigned>(store_->entryCount(waitingColor_)) : 0;
}

std::int32_t CSSBitStateHashingPassedWaitingList::getStatistic(std::int32_t id) {
  if (id != 1) {
    unknownStatistic();
  }
  return static_cast<std::int32_t>(size());
}

std::unique_ptr<pipeline::Source<SymbolicStateReference *>>
CSSBitStateHashingPassedWaitingList::enumerate() {
  return nullptr;
}

// ---- Emptying

void CSSBitStateHashingPassedWaitingList::clear() {
  if (store_) {
    // The held element has already left the order, so emptying the queue would not reach its
    // entry.
    if (holding_) {
      listrecords::letGo(*store_, listrecords::queuedNode(current_));
    }
    if (order_ != nullptr) {
      listrecords::letGoQueued(store_.get(), *order_);
    }
    // Takes the waiting colour from entries that are neither held nor queued, such as those get
    // skipped because their bit was set. The colour itself stays reserved in waitingColor_, so the
    // list can be filled again afterwards.
    store_->recolor(colours_, 0);
  }
  holding_ = false;
  table_.clear();
  cost_.reset();
}

std::unique_ptr<pipeline::Connectable>
createCSSBitStateHashingPassedWaitingList(FilterConfiguration &, const char *) {
  return std::make_unique<CSSBitStateHashingPassedWaitingList>();
}
