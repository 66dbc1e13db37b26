#include "smc/state_offers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "dbm/federation.h"
#include "exploration/priority_filter.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "smc/concrete_listing.h"
#include "smc/delay_line.h"
#include "smc/entry_window.h"
#include "smc/pooled_state.h"
#include "smc/value_windows.h"

namespace concrete {
namespace {

/// The windows of one listed transition of the simulated state along `line`, at least one per zone
/// of its source, since a source of several zones (a broadcast sent alone before and after its
/// receivers' window) is taken in several windows: where the transition can be taken from that
/// zone, what `values` allow, and where it leads from there to a state that satisfies its
/// invariants. `entry` is the window of a transition whose updates only a concrete state can run.
/// Where what the successor window says holds at the clock values alone (`entryAtValues` for
/// `entry`, or as `values` measure it), both windows are cut to the delay 0. Nothing for a zone the
/// delays never reach.
std::vector<Offer> measureListed(const ListedTransition &listed, const DelayLine &line,
                                 const DelayWindow *entry, bool entryAtValues,
                                 const ValueWindows &values) {
  std::vector<Offer> offers;
  Edge *const *edges = listed.transition.edges();
  if (edges == nullptr || edges[0] == nullptr)
    return offers;
  SymbolicState &source = *listed.source;
  dbm::fed_t before(line.clocks);
  DelayWindow valueEntry;
  bool atValues = false;
  const bool reached =
      listed.reached && listed.successor != nullptr && values.entry(edges, valueEntry, atValues);
  atValues = atValues || entryAtValues;
  if (reached) {
    before = listed.successor->getZone();
    source.getSystem()->stepBack(&source, edges, before, nullptr, -1, nullptr);
  }
  const dbm::fed_t zones = source.getZone();
  for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
    DelayWindow zone;
    if (!zoneWindow(line, node->zone, zone))
      continue;
    DelayWindow leads;
    bool have = false;
    if (reached) {
      dbm::fed_t leading = before;
      leading.intersectWith(dbm::fed_t(node->zone));
      have = federationWindow(line, leading, leads) && leads.intersect(valueEntry);
    } else if (entry != nullptr) {
      leads = zone;
      have = leads.intersect(*entry);
    }
    for (DelayWindow guard : values.guardWindows(edges, zone)) {
      if (atValues)
        guard.lowerUpper(0.0, false);
      if (guard.open())
        offers.push_back(offerWithin(guard, have, leads));
    }
  }
  return offers;
}

/// Called with the windows of each transition that a listed one stands for; `without` for a
/// broadcast that leaves out receivers whose doubles make them fail.
using OfferVisitor = std::function<void(Transition, const std::vector<Offer> &, bool without)>;

/// Hands `visit` the windows of a transition of the listing of `state` (measured on its symbolic
/// copy and by `values`), and of those it stands for: the zones hold no guard over doubles, so a
/// broadcast lists the receivers whose guards use doubles wherever their data and integer clock
/// bounds hold; where their doubles make them fail, the broadcast goes without them, each set of
/// them left out one more transition. Their successor windows come from the concrete state
/// (`entryWindow`), as do those of a transition whose updates only a concrete state can run.
void offersOf(System &system, ConcreteState &state, const ListedTransition &listed,
              const DelayLine &line, const ValueWindows &values, const OfferVisitor &visit) {
  Edge *const *edges = listed.transition.edges();
  if (edges == nullptr || edges[0] == nullptr)
    return;
  const std::uint32_t *stopped = line.stopped;
  DelayWindow entry;
  bool entryAtValues = false;
  const bool concrete = listed.successor == nullptr &&
                        entryWindow(system, state, edges, stopped, false, entry, entryAtValues);
  visit(listed.transition,
        measureListed(listed, line, concrete ? &entry : nullptr, entryAtValues, values), false);

  const std::vector<std::size_t> receivers = values.doubleReceivers(edges);
  if (receivers.empty())
    return;
  // The sets to leave out, each receiver in turn kept (where its guard holds) or left out (where
  // it fails): a branch whose delays run out is dropped, so that only the sets that some delay
  // gives are tried, a few per receiver however many there are.
  std::vector<DelayWindow> holds;
  for (const std::size_t r : receivers) {
    bool atValues = false;
    holds.push_back(values.enabled(edges + r, false, atValues));
  }
  std::vector<bool> leftOut(receivers.size(), false);
  const auto length = static_cast<std::size_t>(Transition::length(listed.transition) - 1);
  const bool committed = state.hasCommittedLocation();
  auto without = [&] {
    std::vector<Edge *> kept;
    bool anyCommitted = false;
    for (std::size_t k = 0, r = 0; k < length; ++k) {
      const bool receiver = r < receivers.size() && receivers[r] == k;
      if (!receiver || !leftOut[r]) {
        kept.push_back(edges[k]);
        anyCommitted = anyCommitted || edges[k]->getSource()->isCommitted();
      }
      r += receiver ? 1 : 0;
    }
    // Without its receivers from committed locations a broadcast cannot go in a committed state.
    if (committed && !anyCommitted)
      return;
    kept.push_back(nullptr);
    const Transition transition = Transition::intern(kept.data());
    const ListedTransition derived{transition, listed.source, nullptr, false};
    DelayWindow leads;
    bool leadsAtValues = false;
    const bool have = entryWindow(system, state, kept.data(), stopped, false, leads, leadsAtValues);
    visit(transition, measureListed(derived, line, have ? &leads : nullptr, leadsAtValues, values),
          true);
  };
  std::function<void(std::size_t, const std::vector<DelayWindow> &, bool)> choose =
      [&](std::size_t r, const std::vector<DelayWindow> &delays, bool any) {
        if (delays.empty())
          return;
        if (r == receivers.size()) {
          if (any)
            without();
          return;
        }
        std::vector<DelayWindow> kept;
        std::vector<DelayWindow> dropped;
        for (const DelayWindow &window : delays) {
          DelayWindow both = window;
          if (both.intersect(holds[r]))
            kept.push_back(both);
          const std::vector<DelayWindow> rest =
              holds[r].open() ? outside(window, holds[r]) : std::vector<DelayWindow>{window};
          dropped.insert(dropped.end(), rest.begin(), rest.end());
        }
        leftOut[r] = false;
        choose(r + 1, kept, any);
        leftOut[r] = true;
        choose(r + 1, dropped, true);
        leftOut[r] = false;
      };
  choose(0, {DelayWindow{}}, false);
}

} // namespace

std::vector<const Edge *> edgeSet(Edge *const *edges) {
  std::vector<const Edge *> set;
  for (Edge *const *edge = edges; edge != nullptr && *edge != nullptr; ++edge)
    set.push_back(*edge);
  std::sort(set.begin(), set.end());
  return set;
}

std::vector<ListedOffers> listOffers(System &system, FilterConfiguration &registry,
                                     ConcreteState &state, SymbolicState *copy, bool priorities,
                                     const std::vector<const Edge *> *holding) {
  PooledState start(copy);
  std::vector<std::uint32_t> words;
  const std::uint32_t *stopped = stoppedClocks(system, state, words);
  const ValueWindows values(system, state, stopped);
  // Every window is measured along the delays from the state's clock values, within those that
  // its copy's zone and the bounds over doubles of its invariants allow: a transition whose
  // guards miss them is left out at once.
  DelayLine line{state.getClockValuation().values.data(),
                 static_cast<std::uint32_t>(system.getClockCount()), stopped, DelayWindow{}};
  const bool lined = federationWindow(line, copy->getZone(), line.allowed);
  line.allowed.intersect(values.stay());
  std::vector<ListedOffers> listing;
  // Whether time may pass is decided at the state's clock values, as for the delay its text ends
  // with and for the step that follows: an urgent edge with a clock guard forbids delay where its
  // guard holds, not wherever the zone of the state's locations lets it hold.
  const bool frozen = !timeMayPass(state);
  // The same receivers left out of each variant of a broadcast (a receiver's select value, a
  // branch) give the same transition, each within the zone of its own variant, whose clock bounds
  // say nothing of the transition without it; so may a listed transition of the same edges, where
  // no variant's clock bounds hold. The transition is listed once, with those windows joined.
  const OfferVisitor add = [&](Transition transition, const std::vector<Offer> &offers,
                               bool without) {
    for (ListedOffers &earlier : listing)
      if (earlier.transition == transition && (without || earlier.joined)) {
        earlier.offers.insert(earlier.offers.end(), offers.begin(), offers.end());
        joinOffers(earlier.offers);
        earlier.joined = true;
        return;
      }
    listing.push_back({transition, frozen, offers, without});
    if (without)
      joinOffers(listing.back().offers);
  };
  listTransitions(
      system, registry, std::exchange(start.state, nullptr), priorities,
      [&](const ListedTransition &listed) { offersOf(system, state, listed, line, values, add); },
      [&](SymbolicState &source, Edge *const *edges) {
        // A transition stands only for transitions with its first edge (a broadcast's sender),
        // and a broadcast's combinations of receivers cut each other only with one sender.
        if (holding != nullptr && !std::binary_search(holding->begin(), holding->end(), edges[0]))
          return false;
        // Listed, a transition whose guards miss the delays would have no window.
        if (lined && !mayHoldAlong(line, source, edges))
          return false;
        narrowForReceivers(line, source, edges);
        return true;
      });
  if (!priorities || !system.hasPriorities() || !values.active())
    return listing;
  // The copy the listing started from held the clock values, and so does this one.
  SymbolicState *again = symbolicCopy(system, state);
  if (again == nullptr)
    return listing;
  listTransitions(system, registry, again, false, [&](const ListedTransition &higher) {
    Edge *const *edges = higher.transition.edges();
    if (edges == nullptr || edges[0] == nullptr)
      return;
    bool atValues = false;
    const DelayWindow held = values.enabled(edges, true, atValues);
    for (ListedOffers &lower : listing)
      if (PriorityFilter::hasPriorityOver(*higher.source, higher.transition, lower.transition))
        holdBack(lower.offers, held, atValues);
  });
  return listing;
}

bool offeredNow(System &system, FilterConfiguration &registry, ConcreteState &state,
                SymbolicState *copy, const std::vector<const Edge *> &wanted, bool priorities) {
  for (const ListedOffers &listed : listOffers(system, registry, state, copy, priorities, &wanted))
    if (edgeSet(listed.transition.edges()) == wanted)
      for (const Offer &offer : listed.offers)
        if (holdsNow(offer.guard))
          return true;
  return false;
}

} // namespace concrete
