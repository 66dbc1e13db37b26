#include "exploration/ch_passed_waiting_list.h"

#include "exploration/list_records.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

bool isExact(const CSS::Node *node) { return (node->colorWord & CSS::kExactBit) != 0; }

} // namespace

bool CHPassedWaitingList::put(Successor *item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState *state = item->state;
  try {
    listrecords::checkCanStore(store() != nullptr, order() != nullptr, "CHPassedWaitingList");
    CSS &css = *store();
    if (exactly_) {
      // The exact list takes the state over from here, refusals and failures included.
      state = nullptr;
      return CSSPassedWaitingList::put(item);
    }
    // A search for a shortest or a fastest trace goes on after its first goal, over the states
    // that might still lead to a cheaper one. The measure only grows along a run, so a state
    // that costs as much as the best goal found leads to none: without this test the hulls
    // would take the search over every reachable state, however far beyond that goal.
    if (prunedByCost(state)) {
      state->recycle();
      return false;
    }
    const CSS::StateKey key = css.makeKey(state);
    const CSS::Iterator found = css.find(key, colours());
    dbm::fed_t &fed = state->getZone();
    fed.convexHull();
    if (found.node != nullptr && isExact(found.node)) {
      // The same for a part the trace check made exact.
      state = nullptr;
      return putExactly(item);
    }
    if (fed.isEmpty()) {
      state->recycle();
      return false;
    }
    if (found.node != nullptr) {
      if (!listrecords::meetHull(css, fed, SymbolicState::getMeasure(state), found.node)) {
        state->recycle();
        return false;
      }
      // A waiting entry stays queued with colour 0 and `get` frees it; a passed one goes now,
      // and its widened successor is explored again.
      css.setColor(found.node, 0);
    }
    storeRecords(key, state, waitingColor(), state->getLoopMark(), 0);
  } catch (...) {
    if (state != nullptr) {
      state->recycle();
    }
    throw;
  }
  return listrecords::passOn(next, item);
}

bool CHPassedWaitingList::putExactly(Successor *item) {
  // A part that the trace check made exact keeps its entries whatever the reduction: without
  // them the mark would go, and the part would be hulled again.
  item->state->setLoopMark(1);
  // The new entries are known only after the exact list has passed the state on, which may
  // recycle it; a copy of its discrete part finds them.
  SymbolicState *part = nullptr;
  try {
    part = item->state->cloneDiscrete();
  } catch (...) {
    item->state->recycle();
    throw;
  }
  try {
    const bool accepted = CSSPassedWaitingList::put(item);
    if (accepted) {
      CSS &css = *store();
      for (CSS::Iterator it = css.find(css.makeKey(part), colours()); it.node != nullptr;
           CSS::findNext(it)) {
        it.node->colorWord |= CSS::kExactBit;
      }
    }
    part->recycle();
    return accepted;
  } catch (...) {
    part->recycle();
    throw;
  }
}

void CHPassedWaitingList::storeRecords(const CSS::StateKey &key, SymbolicState *state,
                                       std::uint32_t colour, std::int32_t retainFlag,
                                       std::uint32_t marks) {
  listrecords::storeTracedZones(*store(), key, state, colour, retainFlag, marks, *order());
}

void CHPassedWaitingList::refine(SymbolicState *state) {
  if (store() != nullptr) {
    listrecords::refineHull(*store(), colours(), state, order(), "CHPassedWaitingList", exactly_);
  }
}

void CHPassedWaitingList::markExact(SymbolicState *state) {
  if (store() != nullptr) {
    listrecords::markPartExact(*store(), colours(), state);
  }
}

void CHPassedWaitingList::forget(SymbolicState *state) {
  if (store() == nullptr) {
    return;
  }
  CSS &css = *store();
  const CSS::Iterator found = css.find(css.makeKey(state), colours());
  if (found.node != nullptr) {
    css.setColor(found.node, 0);
  }
}

std::unique_ptr<pipeline::Connectable> createCHPassedWaitingList(FilterConfiguration &,
                                                                 const char *) {
  return std::make_unique<CHPassedWaitingList>();
}
