#pragma once
// How a list over the state store turns the zones of a state into stored, queued entries. The
// convex-hull, bit-state and sweep-line lists all store a state the same way: one store entry per
// zone, each in a record from the store's pool that begins with the node, each queued on a search
// order with an element that names the record. Also the rule by which the lists that keep one
// convex hull per discrete part meet a new hull with the stored one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dbm/federation.h"
#include "exploration/cost_bound.h"
#include "exploration/css.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/state_order.h"
#include "exploration/successor.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace listrecords {

/// Unpacks a record that carries a trace index and a retain flag behind its node: the stored
/// state, then those two.
template <typename Record> void unpackTraced(CSS &store, Record *record, SymbolicState *target) {
  store.getState(record, target);
  target->setLoopMark(record->retainFlag);
  target->setTraceIndex(record->traceIndex);
}

/// `unpackTraced` of the record that `list` handed out last; `Bug` when it holds none.
template <typename Record>
void unpackHandedOut(CSS *store, Record *held, SymbolicState *target, const char *list) {
  if (held == nullptr) {
    throw Bug(std::string(list) + ": no state handed out");
  }
  unpackTraced(*store, held, target);
}

/// The search order of a "verifier:STATE_ORDER" value: 0 breadth-first, 1 depth-first, 2 by
/// priority; null for any other value.
template <typename T> std::unique_ptr<StateOrder<T>> makeOrder(int kind) {
  switch (kind) {
  case 0:
    return std::make_unique<QueueOrder<T>>();
  case 1:
    return std::make_unique<StackOrder<T>>();
  case 2:
    return std::make_unique<PriorityOrder<T>>();
  default:
    return nullptr;
  }
}

/// The kind a "verifier:STATE_ORDER" value names (-1 for none).
inline int orderKind(const void *value) {
  return value != nullptr ? *static_cast<const int *>(value) : -1;
}

/// Hands an accepted successor to the next stage, which then owns its state (whatever it
/// answers), or gives the state back to the pool when nothing is connected. True.
inline bool passOn(pipeline::Sink<Successor> *next, Successor *item) {
  if (next == nullptr) {
    item->state->recycle();
  } else {
    next->put(item);
  }
  return true;
}

/// `Bug` "`list`: put without a state store" (or "... a search order") unless the list has both.
inline void checkCanStore(bool hasStore, bool hasOrder, const char *list) {
  if (!hasStore) {
    throw Bug(std::string(list) + ": put without a state store");
  }
  if (!hasOrder) {
    throw Bug(std::string(list) + ": put without a search order");
  }
}

/// The frame of a list's `put`, which takes over the successor's state. A null item is ignored
/// (true). Otherwise `store(state)` stores what is new of the state and answers whether anything
/// was: if not, or when it throws, the state goes back to the pool; else the item goes on to
/// `next` (`passOn`).
template <typename Store>
bool acceptSuccessor(Successor *item, pipeline::Sink<Successor> *next, Store &&store) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState *state = item->state;
  bool stored = false;
  try {
    stored = store(state);
  } catch (...) {
    state->recycle();
    throw;
  }
  if (!stored) {
    state->recycle();
    return false;
  }
  return passOn(next, item);
}

/// Stores every zone of `state`'s federation, in list order, as a new entry of `colour`: a record
/// of `recordBytes` (at least a node) from the store's pool. `fill` (node, zone) writes the
/// list's part of the record and returns the element that `order` queues. The order reads a state
/// only for a priority, so it gets the state of that zone alone: `state` itself when it has one
/// zone, else a pooled copy that goes back to the pool right after. An entry whose push fails
/// leaves the store again before the exception goes on; `state` is left to the caller.
template <typename T, typename Fill>
void storeZones(CSS &store, const CSS::StateKey &key, SymbolicState *state, std::uint32_t colour,
                std::size_t recordBytes, StateOrder<T> &order, Fill &&fill) {
  const dbm::fed_t &fed = state->getZone();
  const bool single = fed.size() == 1;
  for (const dbm::ZoneNode *member = fed.head(); member != nullptr; member = member->next) {
    CSS::Node *node = store.allocateNode(recordBytes);
    try {
      store.insert(key, member->zone, colour, node);
    } catch (...) {
      store.freeNode(node);
      throw;
    }
    const T element = fill(node, member->zone);
    SymbolicState *scratch = state;
    try {
      if (!single) {
        scratch = state->cloneDiscrete();
        scratch->getZone().assignZone(member->zone);
      }
      order.push(scratch, element);
    } catch (...) {
      if (scratch != state) {
        scratch->recycle();
      }
      node->colorWord &= ~CSS::kQueuedBit;
      store.remove(node);
      throw;
    }
    if (scratch != state) {
      scratch->recycle();
    }
  }
}

/// `storeZones` for lists whose records carry the state's trace index and a retain flag right
/// behind the node (`Record` has `traceIndex` and `retainFlag`); `marks` (colour-word bits above
/// the colour, such as the exact mark) go onto each new entry.
template <typename Record>
void storeTracedZones(CSS &store, const CSS::StateKey &key, SymbolicState *state,
                      std::uint32_t colour, std::int32_t retainFlag, std::uint32_t marks,
                      StateOrder<Record *> &order) {
  const std::int32_t traceIndex = state->getTraceIndex();
  storeZones(store, key, state, colour, sizeof(CSS::Node) + sizeof(Record), order,
             [&](CSS::Node *node, const dbm::zone_t &) {
               node->colorWord |= marks;
               auto *record = static_cast<Record *>(CSS::keyOf(node));
               record->traceIndex = traceIndex;
               record->retainFlag = retainFlag;
               return record;
             });
}

/// The trace check's refinement of a hull list: the hull stored for the state's discrete part
/// under `colours` (nothing happens without one) leaves the store, and the state's own zones take
/// its colour, marked exact, queued in `order` (`Bug` naming `list` when it is null). A part
/// already stored exactly (its first entry carries the exact mark, or `exactly`) keeps its
/// entries: they may hold real zones, which, taken out, would come back and be refined again
/// without end; only the zones of the state they do not cover are added, in the first entry's
/// colour.
template <typename Record>
void refineHull(CSS &store, const CSS::ColorSet &colours, SymbolicState *state,
                StateOrder<Record *> *order, const char *list, bool exactly) {
  const CSS::StateKey key = store.makeKey(state);
  const CSS::Iterator found = store.find(key, colours);
  if (found.node == nullptr) {
    return;
  }
  if (order == nullptr) {
    throw Bug(std::string(list) + ": refine without a search order");
  }
  const std::uint32_t colour = CSS::colorOf(found.node);
  if (!exactly && (found.node->colorWord & CSS::kExactBit) == 0) {
    store.setColor(found.node, 0);
    storeTracedZones(store, key, state, colour, 1, CSS::kExactBit, *order);
    return;
  }
  SymbolicState *rest = state->clone();
  try {
    const CSS::StateKey own = store.makeKey(rest);
    if (!store.checkCovered(own, &rest->getZone(), CSS::ColorSet(), colours)) {
      storeTracedZones(store, own, rest, colour, 1, CSS::kExactBit, *order);
    }
  } catch (...) {
    rest->recycle();
    throw;
  }
  rest->recycle();
}

/// Marks every entry of the state's discrete part under `colours` exact: the part is no longer
/// merged into a hull.
inline void markPartExact(CSS &store, const CSS::ColorSet &colours, const SymbolicState *state) {
  for (CSS::Iterator it = store.find(store.makeKey(state), colours); it.node != nullptr;
       CSS::findNext(it)) {
    it.node->colorWord |= CSS::kExactBit;
  }
}

/// Meets the hull in `fed` (one zone; `measure` is its state's) with `entry`, the stored hull of
/// the same discrete part: false when the entry covers it. Otherwise true, and `fed` is widened
/// to the convex union with the entry unless it dominates the entry, so that it may replace the
/// entry. The entry itself is left to the caller.
inline bool meetHull(CSS &store, dbm::fed_t &fed, std::int32_t measure, CSS::Node *entry) {
  switch (store.relateAndEliminate(&fed, measure, entry)) {
  case 2:
    return false;
  case 0:
    store.mergeHull(&fed, CSS::keyOf(entry));
    return true;
  default: // the stored hull is dominated
    return true;
  }
}

/// What becomes of a record that an order gives up or a list lets go: its memory goes when its
/// entry was removed from the store meanwhile, else it only loses its queued mark.
inline void letGo(CSS &store, CSS::Node *node) noexcept {
  if (CSS::colorOf(node) == 0) {
    store.freeNode(node);
  } else {
    node->colorWord &= ~CSS::kQueuedBit;
  }
}

/// Gives back the record a list handed out (`held`, null afterwards; nothing happens when it
/// holds none): `settle(node, record)` decides what becomes of its entry, then the record is let
/// go (`letGo`).
template <typename Record, typename Settle>
void releaseHandedOut(CSS *store, Record *&held, Settle &&settle) {
  Record *record = std::exchange(held, nullptr);
  if (record == nullptr) {
    return;
  }
  CSS::Node *node = CSS::nodeOf(record);
  settle(node, record);
  letGo(*store, node);
}

/// The node of a queued element: the element is a pointer to its record (which begins right
/// behind its node), or carries the key of its entry as `key`.
template <typename Record> CSS::Node *queuedNode(Record *record) noexcept {
  return CSS::nodeOf(record);
}
template <typename Element>
requires requires(const Element &element) { element.key; }
CSS::Node *queuedNode(const Element &element) noexcept { return CSS::nodeOf(element.key); }

/// Pops `order` until an element that `wanted` accepts, which goes to `element` (true); every
/// element popped on the way is let go (`letGo`). False when the order runs dry; `element` is
/// then left as it was. `store` is read only to let an element go (null will do for an empty
/// order).
template <typename T, typename Wanted>
bool popWanted(CSS *store, StateOrder<T> &order, T &element, Wanted &&wanted) {
  T popped{};
  while (order.pop(popped)) {
    if (wanted(popped)) {
      element = popped;
      return true;
    }
    letGo(*store, queuedNode(popped));
  }
  return false;
}

/// Whether every successor of the state stored under `key` would be refused by `cost`
/// (`CostBound::prunesSuccessors`). While no bound is set the answer is false at once; with one,
/// the entry is unpacked into a state from the pool of the store's system, given back after.
inline bool leadsNowhereCheaper(const CostBound &cost, CSS &store, void *key) {
  if (!cost.active()) {
    return false;
  }
  SymbolicState *scratch = store.system()->newSymbolicState();
  bool hopeless = false;
  try {
    store.getState(key, scratch);
    hopeless = cost.prunesSuccessors(scratch);
  } catch (...) {
    scratch->recycle();
    throw;
  }
  scratch->recycle();
  return hopeless;
}

/// Empties `order`, letting go of every element's record (`letGo`); `store` is read only for
/// those (null will do for an empty order).
template <typename T> void letGoQueued(CSS *store, StateOrder<T> &order) {
  T popped{};
  while (order.pop(popped)) {
    letGo(*store, queuedNode(popped));
  }
}

} // namespace listrecords
