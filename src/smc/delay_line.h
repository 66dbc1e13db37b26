#pragma once
// The line along which a concrete state's clocks move while time passes: every running clock
// gains the delay, a clock the state's locations stop keeps its value. The measure of a state's
// moves reads guards, invariants and chart rows along it.

#include <cstdint>
#include <vector>

#include "smc/delay_window.h"

class ConcreteState;
class Edge;
class SymbolicState;
class System;

namespace dbm {
class fed_t;
class zone_t;
} // namespace dbm

namespace concrete {

/// The delays along which the listing of a concrete state measures its transitions: the state's
/// clock values (`clocks` of them, the reference clock first, borrowed), the clocks its locations
/// stop (bits, null for none; borrowed) and the window of delays in which the zone of its
/// symbolic copy (its invariants) holds them.
struct DelayLine {
  const double *values = nullptr;
  std::uint32_t clocks = 0;
  const std::uint32_t *stopped = nullptr;
  DelayWindow allowed;
};

/// The delays along `line` at which its clock values lie in `zone`, each bound of the zone read
/// along the line (a difference with a stopped clock moves with the delay, one of two running
/// clocks does not) and decided exactly: the one measure of a condition over clocks along the
/// delay, which the windows of guards and invariants and the segments of chart rows all take.
/// False, `window` unchanged, where no delay does. O(n^2) in the clocks; allocates nothing.
bool zoneWindow(const DelayLine &line, const dbm::zone_t &zone, DelayWindow &window);
/// The same for a federation: the window that begins with the earliest delay of any member and
/// runs on across the members as long as their windows meet.
bool federationWindow(const DelayLine &line, const dbm::fed_t &fed, DelayWindow &window);

/// Whether time may pass in a concrete state: no urgent or committed location, spawned
/// processes included, and no urgent synchronisation.
bool timeMayPass(ConcreteState &state);

/// The clocks that the locations of `state` stop, as bits in `words` (resized); null when every
/// clock runs.
const std::uint32_t *stoppedClocks(System &system, ConcreteState &state,
                                   std::vector<std::uint32_t> &words);

/// Whether the guards of `edges`, evaluated on `state` as the listing's zones take them, may hold
/// at some delay along `line`: each clock bound they give is read along the line instead of
/// narrowing a zone, with a margin well above the rounding of both measures. False only where
/// every window the listing would measure for the transition is empty. The receivers of a
/// broadcast are not asked (where they cannot take part, the sender goes without them), nor a
/// guard that is not convex; a guard that cannot be evaluated answers true. Costs the guards'
/// evaluation, nothing in the number of clocks.
bool mayHoldAlong(const DelayLine &line, SymbolicState &state, Edge *const *edges);

/// Narrows the zone of `source`, before a broadcast of `edges` with two or more receivers whose
/// guards bound clocks is split into the combinations of its receivers, to the band of
/// valuations around the delays along `line`: only windows along those delays are listed, and
/// the combinations that some delay gives are as many as the ends of the receivers' guard
/// windows, where over the whole zone they would be every subset of receivers. Nothing changes
/// where the band would leave nothing (the clock values lie outside the zone).
void narrowForReceivers(const DelayLine &line, SymbolicState &source, Edge *const *edges);

} // namespace concrete
