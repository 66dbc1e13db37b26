#pragma once
// The concrete simulator's two commands: the initial concrete state, and for a concrete state
// and a chosen transition, the successor with the transitions enabled from it and their windows
// of delay, and the segments of the model's Gantt charts. The commands read requests and write
// replies; the windows and segments are the measure of `smc` (`concrete::listOffers`,
// `concrete::ganttSegments`).

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class Compiler;
class ConcreteState;
class FilterConfiguration;
class System;

namespace server {

class Wire;

/// Appends a bound token pair: "-inf 1 " for the smallest positive normal double, "inf 1 " for a
/// value of at least the largest finite double, else the value with six decimals, a blank, 1 or
/// 0 for `strict`, and a blank.
void writeBound(std::string &out, double value, bool strict);
void writeBound(Wire &wire, double value, bool strict);

/// A string stream that cannot grow stops taking text without a word: a text cut short must not
/// pass for the whole; `std::bad_alloc` for such a text.
void requireWhole(const std::ostringstream &text);
/// Runs `body`; a fault of the model's code met on the way (an evaluation that fails, a spawn
/// whose arguments its template refuses or whose instance does not compile) becomes a
/// `ProtocolError` with its message: an error reply, and the server goes on with its model,
/// since the front end can go on with another state.
void modelCodeAsProtocolError(const std::function<void()> &body);

/// The reply of "concreteGetInitial" after "ok": the initial concrete state of `system`, then
/// newline, "." and newline. The state is built before anything is written.
std::unique_ptr<ConcreteState> initialConcreteState(System &system);

/// Reads a "concreteGetSuccessor" request and writes its whole reply (two "ok" parts and the
/// chart segments), or throws `ProtocolError` with nothing written: the reply is built in full
/// before it is written, so that it stays framed whatever step fails. A request refused while it
/// is read is read on to its "." line first. A transition is taken
/// only where the state offers it at its clock values: its edges leave the current locations,
/// their guards hold, and the listing of the state holds it (committed locations, complete
/// synchronisations, the receivers of a broadcast, priorities); else the reply is an error that
/// names the first rule it breaks. The dynamic processes of the state text are started afresh
/// by `compiler`, so that a text reads alike whatever this server ran before.
void concreteGetSuccessor(Wire &wire, FilterConfiguration &registry, System &system,
                          Compiler &compiler);

} // namespace server
