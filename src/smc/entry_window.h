#pragma once
// The entry window of a transition of a concrete state: the delays after which taking it leads
// to a state whose invariants hold, measured on the concrete state itself where its symbolic
// copy cannot tell (updates that only a concrete state can run, invariants over doubles).

#include <cstdint>

#include "smc/delay_window.h"

class ConcreteState;
class Edge;
class System;

namespace concrete {

/// The window of delays, from the clock values of `state`, after which taking `edges` leads to
/// a state whose invariants hold: within the delays the state allows, the transition is taken at
/// once on a copy of the state, and the invariants after it bound the delay before it, the clocks
/// that `stopped` names (the source's stopped clocks) standing still. They must hold both with
/// the doubles the updates give and with those the successor's text reads back as (their initial
/// values). Updates that read clock values are taken after a delay of one and of two time units
/// as well: where what they write follows the delay in a straight line, the bounds and terms of
/// the invariants move with it; anywhere else (a curve, a comparison, code that tests such a
/// double, a move that starts a process) the window holds at the clock values alone and is cut
/// to the delay 0 (`atValues`), as it is where the invariants themselves read clock values along
/// a curve. For a transition whose updates only a concrete state can run (a spawn, an exit, a
/// sum over spawned processes) every bound counts; with `valueBoundsOnly`, for a transition whose
/// zones give the rest, only the bounds of double values. False when the updates, or the
/// invariants, cannot be evaluated there, the successor's text cannot be written, or no delay
/// leads anywhere; `atValues` is set all the same where the invariants were measured.
bool entryWindow(System &system, ConcreteState &state, Edge *const *edges,
                 const std::uint32_t *stopped, bool valueBoundsOnly, DelayWindow &window,
                 bool &atValues);

} // namespace concrete
