#pragma once
// The item of the symbolic pipeline, passed by pointer and owned by the stage that built it.

#include "base/object.h"
#include "model/transition.h"

class SymbolicState;

/// One transition out of a state, or an end marker. The transition stage fills in the source
/// state; the successor stage turns it into the target in place. An item whose transition is
/// empty (first entry null) ends the items of one state at the transition stage; a null item
/// ends them behind the stages that buffer transitions.
struct Successor {
  /// The state the item is about (not owned by the item).
  SymbolicState *state = nullptr;
  /// The transition taken: one edge per participating process, null-terminated.
  Transition transition;
  /// An object a stage attaches to the item (may be null); the stage that built the item
  /// drops it when it is done with the item.
  base::ObjectRef<base::Object> extra;
};
