#pragma once
// How time passes in a state, as the liveness search and its detectors see it.

#include "dbm/federation.h"

class SymbolicState;

/// Time may pass in `state` when none of its locations is urgent or committed and no urgent
/// synchronisation is enabled. Evaluates guards only when the urgent-channel sets leave it open.
bool timeMayPass(SymbolicState &state);

/// Replaces `fed` by its past in `state`'s locations: the clocks stopped there stay still when
/// the model has stop-watches and some clock is stopped, else every clock runs backwards. The
/// caller decides whether time may pass at all. Allocates nothing beyond the federation's own.
void pastInState(SymbolicState &state, dbm::fed_t &fed);
