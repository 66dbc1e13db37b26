#pragma once
// The listing of a concrete state's moves: its symbolic copy (the state's locations and
// variables, every clock valuation its invariants allow) runs through the model checker's
// transition, copy and successor stages, the stages that also make the symbolic listing, and
// each transition comes out with the part of the copy it is taken from and its successor.

#include <functional>

#include "model/transition.h"

class ConcreteState;
class Edge;
class FilterConfiguration;
class SymbolicState;
class System;

namespace concrete {

/// One transition of a concrete state's symbolic copy as the listing stages give it: the part of
/// the source from which it is taken (its guards, the receivers of a broadcast that take part,
/// the priorities), and the successor after the delay its locations allow, or null when its
/// updates cannot run on a symbolic state or make an integer out of a comparison of doubles,
/// which a symbolic state does not compute. Both states are borrowed for the visit.
struct ListedTransition {
  Transition transition;
  SymbolicState *source = nullptr;
  SymbolicState *successor = nullptr;
  /// Whether the successor satisfies the invariants of its locations.
  bool reached = false;
};

/// Called once per listed transition, in the order of the listing.
using ListingVisitor = std::function<void(const ListedTransition &)>;

/// Says whether a transition of the listing (its edges, on its source) is to be measured at all.
using ListingSelection = std::function<bool(SymbolicState &source, Edge *const *edges)>;

/// A pooled symbolic state with the locations and variables of `state` and every clock valuation
/// its invariants allow (static processes only: a pooled state keeps the slots it had); null,
/// with nothing left taken, when they exclude the concrete clock values.
SymbolicState *symbolicCopy(System &system, ConcreteState &state);

/// Lists the transitions of `state` (the symbolic copy of a concrete state, taken over) through
/// the registry's transition, copy and successor stages, the stages that also make the symbolic
/// listing, and hands each to `visit`. With `priorities` false a plain copy stage stands in for
/// the registry's, so that transitions that only priorities hold back are listed too. A
/// transition whose updates cannot run on a symbolic state comes without a successor; any other
/// fault of the model's code leaves the call. With a `select`ion, a transition it refuses is left
/// out before its successor is computed: the zones of a state with many clocks make each
/// successor cost in the square of their number, so a listing should compute those it needs.
void listTransitions(System &system, FilterConfiguration &registry, SymbolicState *state,
                     bool priorities, const ListingVisitor &visit,
                     const ListingSelection &select = nullptr);

} // namespace concrete
