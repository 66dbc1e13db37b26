#pragma once
// How a list over the state store turns the zones of a state into stored, queued entries. The
// convex-hull, bit-state and sweep-line lists all store a state the same way: one store entry per
// zone, each in a record from the store's pool that begins with the node, each queued on a search
// order with an element that names the record.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dbm/federation.h"
#include "exploration/css.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/state_order.h"
#include "exploration/successor.h"
#include "model/symbolic_state.h"

namespace listrecords {

/// The function behind a cost key ("verifier:PRUNING"), or null. Out of line: inlined into a
/// caller that passes another key's value, the compiler would warn about reading a
/// `CostFunction` out of that (never read) value.
[[gnu::noinline]] inline std::int32_t (*costFunctionOf(const void *value))(const SymbolicState *) {
  const auto *cost = static_cast<const CostFunction *>(value);
  return cost != nullptr ? cost->function : nullptr;
}

/// The cost bound of a search and the cost function it bounds: a state whose cost reaches the
/// bound is refused. 0x3fffffff bounds nothing.
struct CostBound {
  std::int32_t bound = CSSPassedWaitingList::kNoCostBound;
  std::int32_t (*function)(const SymbolicState *) = nullptr;

  /// "verifier:MINCOST" (the bound) and "verifier:PRUNING" (the function); false for other keys.
  bool take(const char *key, const void *value) {
    if (key == verifier::MINCOST) {
      if (value != nullptr) {
        bound = *static_cast<const std::int32_t *>(value);
      }
      return true;
    }
    if (key == verifier::PRUNING) {
      function = costFunctionOf(value);
      return true;
    }
    return false;
  }
  bool prunes(const SymbolicState *state) const {
    return function != nullptr && bound < CSSPassedWaitingList::kNoCostBound &&
           function(state) >= bound;
  }
  void reset() { bound = CSSPassedWaitingList::kNoCostBound; }
};

/// Unpacks a record that carries a trace index and a retain flag behind its node: the stored
/// state, then those two.
template <typename Record> void unpackTraced(CSS &store, Record *record, SymbolicState *target) {
  store.getState(record, target);
  target->setLoopMark(record->retainFlag);
  target->setTraceIndex(record->traceIndex);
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

/// What becomes of a record that an order gives up or a list lets go: its memory goes when its
/// entry was removed from the store meanwhile, else it only loses its queued mark.
inline void letGo(CSS &store, CSS::Node *node) noexcept {
  if (CSS::colorOf(node) == 0) {
    store.freeNode(node);
  } else {
    node->colorWord &= ~CSS::kQueuedBit;
  }
}

} // namespace listrecords
