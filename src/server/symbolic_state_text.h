#pragma once
// Symbolic states as the protocol carries them: the text the server writes and the slightly
// different text the front end sends back.

#include <cstdint>

class SymbolicState;
class System;

namespace server {

class Wire;

/// Reads a state text of the front end into a state from `system`'s pool, owned by the caller:
/// one location number per static process and a "." line; constraints, each a line whose first
/// integer is the first clock, then the second clock and the encoded bound (2c for "<= c",
/// 2c + 1 for "< c") and a "." line, ended by a line "."; the model's own integer variables
/// (not those checks added since) and the visible meta variables and a "." line. The clocks are
/// those the written texts show, the model's (0 the reference clock), whatever the trace option:
/// never the clock that fastest traces add. Clocks without constraints are unconstrained (>= 0).
///
/// A number that cannot be read: `ProtocolError` "Bad integer value". A location, clock, bound
/// or value that does not fit the system (also bounds at or beyond the infinity code, and
/// constraints that leave no valuation): `ProtocolError`
/// "$State_inconsistent_with_current_system". Either way the rest of the text is read away as
/// `skipSymbolicState` reads a text, so that one request gets one error reply and none of its
/// lines is taken for a command. Stops at end of input.
SymbolicState *readSymbolicState(Wire &wire, System &system);

/// Reads one state text of the front end and drops it, for a request that is refused before
/// there is a system to read it with: the locations up to their "." line, each constraint up to
/// its "." line until a line "." alone, the values up to their "." line. Stops at end of input,
/// and before a command line (a text that lacks a part ends there, see `Wire`).
void skipSymbolicState(Wire &wire);

/// Writes the state text of `state`: the clock constraints of its first zone as every finite
/// entry (`zoneFormat` 0) or the minimal constraint graph (1); `Bug` for any other format.
void writeSymbolicState(Wire &wire, const SymbolicState &state, std::int32_t zoneFormat);

} // namespace server
