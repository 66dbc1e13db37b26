#pragma once
// The offers of a concrete state: every transition its listing holds, with the windows of delay
// in which it can be taken and in which it leads to a state whose invariants hold, measured
// along the delays from the state's clock values.

#include <vector>

#include "model/transition.h"
#include "smc/offer.h"

class ConcreteState;
class Edge;
class FilterConfiguration;
class SymbolicState;
class System;

namespace concrete {

/// The windows of one transition of a concrete state's listing, and whether its source forbids
/// delay. `joined`: its windows are joined with those of every other listing of the transition
/// (a broadcast without some of its receivers, measured for each variant of them).
struct ListedOffers {
  Transition transition;
  bool frozen;
  std::vector<Offer> offers;
  bool joined = false;
};

/// The edges of a transition as a set, for comparing transitions whatever the order of their
/// edges.
std::vector<const Edge *> edgeSet(Edge *const *edges);

/// The listing of `state` from its symbolic copy `copy` (taken over), every transition with its
/// windows, in the order of the listing; with `priorities` as the registry's stages resolve
/// them. Zones do not hold the guards over doubles, so in a model with priorities a transition
/// of higher priority enabled by its doubles is not seen to hold back the others: their windows
/// are cut here by the windows, measured on the concrete state, in which the guards of every
/// transition of higher priority hold. With `holding` (a sorted edge set), only the transitions
/// whose first edge it holds are listed, which are all those that can stand for a transition of
/// those edges.
std::vector<ListedOffers> listOffers(System &system, FilterConfiguration &registry,
                                     ConcreteState &state, SymbolicState *copy, bool priorities,
                                     const std::vector<const Edge *> *holding = nullptr);

/// Whether the listing of `state` from its symbolic copy `copy` (taken over) offers a transition
/// with exactly the edges of `wanted` (a sorted edge set) from its clock values, without a
/// delay: one of its windows holds the delay 0.
bool offeredNow(System &system, FilterConfiguration &registry, ConcreteState &state,
                SymbolicState *copy, const std::vector<const Edge *> &wanted, bool priorities);

} // namespace concrete
