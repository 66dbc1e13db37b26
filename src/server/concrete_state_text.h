#pragma once
// Concrete states as the protocol carries them: the text the server writes, and the state and
// transition texts of a "concreteGetSuccessor" request that the front end sends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Compiler;
class ConcreteState;
class Edge;
class Process;
class PublicState;
class System;

namespace server {

class Wire;

/// Writes the concrete state text: slots and their locations, the value count, the integer
/// variables and the visible meta variables each with 0, every clock with 1 when it runs and 0
/// when stopped, and the largest delay the invariants allow as a bound pair. The value count
/// counts the values written. The slots after the static processes hold the live instances of
/// the dynamic templates, taking the templates in turn: slot k of them instance k / T of
/// template k % T (T templates), -1 where that template has fewer; a process's integers are its
/// parameters (for a constant or reference parameter what its instance was compiled with) and
/// then its own variables, its clocks follow the static clocks. What the text holds so depends on
/// the state alone. `Bug` "writeConcreteState: State does not satisfy the invariant" when an
/// invariant does not hold; a `ProtocolError` with the message when the model's code fails on
/// the way (an invariant, or the guard of an urgent edge that decides whether time may pass).
void writeConcreteState(Wire &wire, ConcreteState &state);
/// The same text appended to `out`.
void writeConcreteState(std::string &out, ConcreteState &state);

/// A "concreteGetSuccessor" request: the state its text describes (owned) and the edges of its
/// transition, closed by a null.
struct ConcreteRequest {
  std::unique_ptr<ConcreteState> state;
  std::vector<Edge *> edges;
};

/// Reads a whole request, the concrete state text and the transition text up to the request's
/// "." line, and makes its state in `system`. The state text: a number nothing uses, the slot
/// count and a location per slot, the value count and the values (the model's integers, each
/// dynamic process's parameters and integers, the meta variables, every written or every one,
/// and the clocks, as `writeConcreteState` writes them); the transition text: a component count
/// and per component a process (a slot of the text), an edge number, a select count and the
/// select values, the components of one process making one edge.
///
/// The dynamic processes of the text are started afresh, reusing the idle processes `compiler`
/// made before or compiling new ones, so that every server with the model reads a text alike;
/// nothing is compiled before the request is read whole, and a process only once its arguments
/// fit its template and the values left can hold what it needs. The expansion the model may
/// still make (`Compiler::getExpansionCounts`) is the same after the call as before.
///
/// Refusals (`ProtocolError`), each with the request read to its end: "Bad number value" for a
/// token that is no number or a request cut short; "$State_inconsistent_with_current_system" for
/// a count, location or value that does not fit the model: a value outside the bounds its
/// variable or parameter is declared with (the compiler's own loop counters and the checker's
/// meta counters take any), a reference that names no storage of the model of its parameter's
/// kind, arguments its template refuses, fewer or more values than the processes need, a clock
/// value that is negative or not finite; "Invalid process number" for a component whose process
/// names no live slot; "Invalid edge!!!" for a process with no edge of exactly the components'
/// instances. Takes time in proportion to the length of the request and the instances it needs.
ConcreteRequest readConcreteRequest(Wire &wire, System &system, Compiler &compiler);

/// Refuses (`ProtocolError`) a state whose text cannot be written for its rates, with the reason
/// `concrete::unwritableRate` gives.
void requireWritableRates(System &system, PublicState &state);

} // namespace server
