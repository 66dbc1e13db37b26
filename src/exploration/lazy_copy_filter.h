#pragma once
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/transition.h"

/// Gives every transition of a state its own state object, copying as late as possible: each
/// transition is held back until the next one (or the end marker) arrives, so a state with n
/// transitions costs n - 1 copies and the source state itself travels with the last one. Behind
/// it every group ends with a null item; a state without transitions goes back to the pool and
/// nothing is passed on. `put` answers true whatever the stages behind answer.
class LazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// Forgets a transition left pending by a search that an exception ended, so that it is never
  /// applied to a state of the next search.
  void prepare() override { pending_ = Transition(); }
  /// Takes over `item->state` at the end marker; the extra object of an item is never passed on.
  /// An exception from behind leaves nothing pending.
  bool put(Successor *item) override;

  /// Whether a transition is held back (between a group's first transition and its end marker).
  bool hasPending() const { return !isEmpty(pending_); }

private:
  static bool isEmpty(Transition transition) {
    return transition.isNull() || transition.edges()[0] == nullptr;
  }

  /// The transition waiting for the next item; null (nothing pending) between two groups. A
  /// null handle rather than the interned empty array, so that a registry kept across a cleared
  /// transition table holds no stale pointer.
  Transition pending_;
};
