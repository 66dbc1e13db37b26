/*
 * Remembers explored states in three ways: as bits in a hash table, as one store entry per zone,
 * or as one convex hull per discrete part. In each, `put` is a filter that gives a known successor
 * back to the pool and sends the rest on, without recording it; only `add` records. The two
 * store-based lists need a state store set as a property first, and the bit table must be
 * prepared. A null item goes straight through `put`.
 */
#include "exploration/passed_list.h"

#include "exploration/filter_configuration.h"
#include "exploration/list_records.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

/// Gives the state back to the pool and throws `Bug` with the text.
[[noreturn]] void refuseWith(SymbolicState *state, const char *text) {
  // For the `put` path, which has taken over the state. `add` throws directly instead, since there
  // the state stays with the caller.
  state->recycle();
  throw Bug(text);
}

} // namespace

// ---- BitStatePassedList

void BitStatePassedList::setProperty(const char *key, const void *value) {
  if (key == verifier::PASSEDSIZE) {
    table_.setBits(*static_cast<const std::int32_t *>(value));
  }
}

// Until the table is allocated here, `put` and `add` throw.
void BitStatePassedList::prepare() { table_.allocate(); }

bool BitStatePassedList::put(Successor *item) {
  if (item == nullptr) {
    return next->put(item);
  }
  SymbolicState *state = item->state;
  if (!table_.allocated()) {
    refuseWith(state, "The bit-state passed list was used before it was prepared");
  }
  // Computed once, then combined with each zone: a state with three zones tests three positions.
  // Different zones may share a position, so a zone never added can count as passed.
  const std::uint32_t discrete = table_.discreteHash(*state);
  dbm::fed_t &fed = state->getZone();
  // The usual successor is wholly new or wholly passed; only a mixed one has its federation
  // rebuilt (which unshares it).
  std::uint32_t passed = 0;
  for (const dbm::ZoneNode *member = fed.head(); member != nullptr; member = member->next) {
    passed += table_.test(table_.indexOf(discrete, member->zone)) ? 1 : 0;
  }
  // An empty federation also ends here, as 0 equals 0.
  if (passed == fed.size()) {
    state->recycle();
    return false;
  }
  if (passed > 0) {
    // The buffer is kept between calls and only grows. It is enlarged before any node is detached,
    // so a failed allocation leaves the federation whole.
    if (members_.size() < fed.size()) {
      try {
        members_.resize(fed.size());
      } catch (...) {
        state->recycle();
        throw;
      }
    }
    dbm::ZoneNode **members = members_.data();
    // From here the array alone holds the nodes, so each must be either released or attached
    // again.
    const std::uint32_t count = fed.detachNodes(members);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (table_.test(table_.indexOf(discrete, members[i]->zone))) {
        dbm::fed_t::releaseNode(members[i]);
      } else {
        // Compacts in place; `kept` never exceeds `i`, so no unread node is overwritten. With
        // zones new, passed, new, the third moves to position 1 and `kept` ends at 2. At least one
        // zone remains, because a wholly passed state has already returned.
        members[kept++] = members[i];
      }
    }
    fed.attachNodes(members, kept);
  }
  return next->put(item);
}

void BitStatePassedList::add(SymbolicState *state) {
  if (!table_.allocated()) {
    throw Bug("The bit-state passed list was used before it was prepared");
  }
  const std::uint32_t discrete = table_.discreteHash(*state);
  for (const dbm::ZoneNode *member = state->getZone().head(); member != nullptr;
       member = member->next) {
    table_.set(table_.indexOf(discrete, member->zone));
  }
}

// ---- CSSPassedList

CSSPassedList::~CSSPassedList() { clear(); }

void CSSPassedList::setProperty(const char *key, const void *value) {
  if (key != verifier::COLOR_STATE_SET) {
    return;
  }
  // Must come before the store is exchanged: the old entries are known only by the old store and
  // the old colours.
  clear();
  store_ = verifier::objectValue<CSS>(value);
  colours_.clear();
  colour_ = 0;
  if (store_) {
    // A colour of its own lets the list find and drop its entries apart from others in the same
    // store.
    colour_ = store_->newColor();
    colours_.insert(colour_);
  }
}

void CSSPassedList::clear() {
  if (store_) {
    // Colour 0 marks an entry as removed.
    store_->recolor(colours_, 0);
  }
}

CSS &CSSPassedList::store(SymbolicState *state) {
  if (!store_) {
    refuseWith(state, "The passed list has no state store");
  }
  return *store_;
}

void CSSPassedList::insert(const CSS::StateKey &key, const dbm::zone_t &zone) {
  // Just a node with no record behind it, as these entries are never queued.
  CSS::Node *node = store_->allocateNode(sizeof(CSS::Node));
  try {
    store_->insert(key, zone, colour_, node);
  } catch (...) {
    store_->freeNode(node);
    throw;
  }
  // No search order holds this entry, so none would ever let go of a node that kept its queued
  // mark.
  node->colorWord &= ~CSS::kQueuedBit;
}

bool CSSPassedList::put(Successor *item) {
  if (item == nullptr) {
    return next->put(item);
  }
  SymbolicState *state = item->state;
  CSS &css = store(state);
  bool covered = false;
  try {
    // Zones already covered are taken out of the federation, so a partly covered successor travels
    // on with its new zones only.
    covered =
        css.checkCovered(css.makeKey(state), &state->getZone(), CSS::ColorSet::none(), colours_);
  } catch (...) {
    state->recycle();
    throw;
  }
  if (covered) {
    state->recycle();
    return false;
  }
  return next->put(item);
}

void CSSPassedList::add(SymbolicState *state) {
  if (!store_) {
    throw Bug("The passed list has no state store");
  }
  const CSS::StateKey key = store_->makeKey(state);
  // This also narrows the caller's state: if one of three zones is covered, the loop below stores
  // the other two.
  if (store_->checkCovered(key, &state->getZone(), colours_, colours_)) {
    return;
  }
  for (const dbm::ZoneNode *member = state->getZone().head(); member != nullptr;
       member = member->next) {
    insert(key, member->zone);
  }
}

// ---- CHPassedList

bool CHPassedList::put(Successor *item) {
  if (item == nullptr) {
    return next->put(item);
  }
  SymbolicState *state = item->state;
  CSS &css = store(state);
  dbm::fed_t &fed = state->getZone();
  try {
    const CSS::Iterator found = css.find(css.makeKey(state), colours_);
    // `meetHull` expects a single zone. If the stored hull is x in [0,2], a successor with [1,1]
    // is dropped, while one with [3,5] goes on widened to [0,5]. The stored entry stays as it is
    // until `add` replaces it.
    fed.convexHull();
    if (found.node != nullptr &&
        !listrecords::meetHull(css, fed, SymbolicState::getMeasure(state), found.node)) {
      state->recycle();
      return false;
    }
  } catch (...) {
    state->recycle();
    throw;
  }
  return next->put(item);
}

void CHPassedList::add(SymbolicState *state) {
  if (!store_) {
    throw Bug("The passed list has no state store");
  }
  const CSS::StateKey key = store_->makeKey(state);
  dbm::fed_t &fed = state->getZone();
  const CSS::Iterator found = store_->find(key, colours_);
  // Changes the caller's state, which keeps the hull afterwards.
  fed.convexHull();
  if (found.node != nullptr) {
    // A passed hull must hold explored valuations only. The stored one may have grown since the
    // state was widened by it (a state of the same part below it finished first), so the hull
    // of both may hold valuations that neither search went through: the state replaces the
    // stored hull only when it covers it.
    if (store_->relateAndEliminate(&fed, SymbolicState::getMeasure(state), found.node) != 1) {
      // Reached when the stored hull covers the state, and also when neither covers the other; the
      // stored hull then stays unchanged.
      return;
    }
    // The comparison leaves the dominated entry in place, so it is removed here to keep one hull
    // per discrete part.
    store_->remove(found.node);
  }
  // An empty federation has no head zone to store.
  if (!fed.isEmpty()) {
    insert(key, fed.head()->zone);
  }
}

// ---- Factories

std::unique_ptr<pipeline::Connectable> createCSSPassedList(FilterConfiguration &, const char *) {
  // The new list has no store yet; until the property supplies one, `add` and any `put` of a real
  // item throw.
  return std::make_unique<CSSPassedList>();
}

std::unique_ptr<pipeline::Connectable> createBitStatePassedList(FilterConfiguration &,
                                                                const char *) {
  return std::make_unique<BitStatePassedList>();
}

std::unique_ptr<pipeline::Connectable> createCHPassedList(FilterConfiguration &, const char *) {
  return std::make_unique<CHPassedList>();
}
