/*
 * Builds offers from guard and successor windows, merges the offers of one transition, and cuts
 * them by a window of higher priority. The two list functions collect their result in a new vector
 * and move it over the caller's. A cut passes the remaining pieces through offerWithin again, so
 * that each successor window is fitted to its smaller guard.
 */
#include "smc/offer.h"

#include <algorithm>
#include <utility>

namespace concrete {
namespace {

/// Whether `a` begins no later than `b`.
bool beginsFirst(const DelayWindow &a, const DelayWindow &b) {
  return a.lower < b.lower || (a.lower == b.lower && !a.lowerStrict && b.lowerStrict);
}

/// Makes `a` the union of `a` and `b` where that is one window: they overlap or one begins where
/// the other ends. False, `a` unchanged, where a gap lies between them.
bool unite(DelayWindow &a, const DelayWindow &b) {
  if (!b.open())
    return true;
  if (!a.open()) {
    a = b;
    return true;
  }
  const DelayWindow &first = beginsFirst(a, b) ? a : b;
  const DelayWindow &second = beginsFirst(a, b) ? b : a;
  // A shared end closes the gap if either side includes it: [0,2) and [2,5] unite to [0,5], while
  // [0,2) and (2,5] both leave out 2 and stay apart.
  if (second.lower > first.upper ||
      (second.lower == first.upper && first.upperStrict && second.lowerStrict))
    return false;
  DelayWindow both = first;
  if (second.upper > first.upper || (second.upper == first.upper && !second.upperStrict)) {
    both.upper = second.upper;
    both.upperStrict = second.upperStrict;
  }
  a = both;
  return true;
}

} // namespace

Offer offerWithin(const DelayWindow &guard, bool leads, DelayWindow successor) {
  // Without `leads` the successor window is stored as passed, not narrowed, so read it only after
  // `leads`.
  const bool within = leads && successor.intersect(guard);
  return {guard, within, successor};
}

bool holdsNow(const DelayWindow &window) {
  return window.open() && window.lower == 0.0 && !window.lowerStrict;
}

void joinOffers(std::vector<Offer> &offers) {
  std::stable_sort(offers.begin(), offers.end(),
                   [](const Offer &a, const Offer &b) { return beginsFirst(a.guard, b.guard); });
  std::vector<Offer> joined;
  for (const Offer &offer : offers) {
    if (!joined.empty()) {
      Offer &last = joined.back();
      // These are copies because the successors may unite before the guards turn out to have a
      // gap; `last` must then stay as it was.
      DelayWindow guard = last.guard;
      DelayWindow successor = last.leads ? last.successor : offer.successor;
      const bool leadsMeet = !last.leads || !offer.leads || unite(successor, offer.successor);
      if (leadsMeet && unite(guard, offer.guard)) {
        last = Offer{guard, last.leads || offer.leads, successor};
        continue;
      }
    }
    joined.push_back(offer);
  }
  offers = std::move(joined);
}

void holdBack(std::vector<Offer> &offers, const DelayWindow &held, bool atValues) {
  DelayWindow now;
  now.lowerUpper(0.0, false);
  std::vector<Offer> rest;
  for (const Offer &offer : offers)
    for (const DelayWindow &guard :
         held.open() ? outside(offer.guard, held) : std::vector<DelayWindow>{offer.guard}) {
      // With guard [0,10], successor [4,6] and held [3,7], the pieces [0,3) and (7,10] remain and
      // neither leads.
      DelayWindow part = guard;
      if (!atValues || part.intersect(now))
        rest.push_back(offerWithin(part, offer.leads, offer.successor));
    }
  offers = std::move(rest);
}

} // namespace concrete
