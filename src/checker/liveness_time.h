#pragma once
// How time passes in a state, as the liveness search and its detectors see it.

#include "dbm/federation.h"

class PolyhedralRemainder;
class SymbolicState;

/// Time may pass in `state` when none of its locations is urgent or committed and no urgent
/// synchronisation is enabled. Evaluates guards only when the urgent-channel sets leave it open.
bool timeMayPass(SymbolicState &state);

/// The clocks stopped in `state`'s locations (bit i of word i / 32) in the system's buffer, which
/// the next call overwrites; null when the model has no stop-watches or no clock is stopped there.
std::uint32_t *stoppedClocksIn(SymbolicState &state);

/// Replaces `fed` by its past in `state`'s locations: the clocks stopped there stay still when
/// the model has stop-watches and some clock is stopped, else every clock runs backwards. The
/// caller decides whether time may pass at all. Allocates nothing beyond the federation's own.
void pastInState(SymbolicState &state, dbm::fed_t &fed);

/// Takes from `from` the valuations that reach `fed` by letting time pass in `state`'s locations
/// (the caller decides whether time may pass). Where some clock stands still there such a past
/// need not be a union of zones: where it is not, it is taken away exactly over polyhedra in
/// `scratch` and what remains is widened to zones, so nothing that cannot reach `fed` is taken
/// away.
void removePastInState(SymbolicState &state, dbm::fed_t &from, dbm::fed_t fed,
                       PolyhedralRemainder &scratch);
