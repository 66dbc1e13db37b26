#pragma once
// An offer of a concrete state's listing: a window of delays in which a transition can be taken,
// with the window within it in which it leads somewhere; and how the offers of one transition
// are joined and cut by the transitions of higher priority.

#include <vector>

#include "smc/delay_window.h"

namespace concrete {

/// One window of delays in which a listed transition of the simulated state can be taken, and
/// the window within it in which it leads to a state whose invariants hold (`leads`).
struct Offer {
  DelayWindow guard;
  bool leads = false;
  DelayWindow successor;
};

/// The offer of the guard window `guard`, leading where `successor` does within it (when
/// `leads`).
Offer offerWithin(const DelayWindow &guard, bool leads, DelayWindow successor);

/// Whether a window holds the delay 0: the move can be taken at the state's clock values.
bool holdsNow(const DelayWindow &window);

/// Joins the offers of one transition into as few as the windows allow: two whose guard windows
/// meet become one, unless both lead somewhere in windows with a gap between them. The earliest
/// first.
void joinOffers(std::vector<Offer> &offers);

/// Cuts from `offers` the delays in `held` (where a transition of higher priority is enabled),
/// and everything but the delay 0 when that transition is judged at the clock values alone
/// (`atValues`): elsewhere nobody knows whether it holds back the others.
void holdBack(std::vector<Offer> &offers, const DelayWindow &held, bool atValues);

} // namespace concrete
