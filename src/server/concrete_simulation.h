#pragma once
// The concrete simulator's two questions: the initial concrete state, and for a concrete state
// and a chosen transition, the successor with the transitions enabled from it and their windows
// of delay, and the segments of the model's Gantt charts. The windows are measured on symbolic
// states: the successor's discrete part with an unconstrained zone runs through the stages of
// the model checker's registry, and the zones that come out are measured against the concrete
// clock valuation.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/transition.h"
#include "smc/delay_window.h"

class Compiler;
class ConcreteState;
class DiscreteState;
class Edge;
class FilterConfiguration;
class SymbolicState;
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

/// Whether time may pass in a concrete state: no urgent or committed location, spawned
/// processes included, and no urgent synchronisation.
bool timeMayPass(ConcreteState &state);

/// One transition of a concrete state's symbolic copy as the listing stages give it: the part of
/// the source from which it is taken (its guards, the receivers of a broadcast that take part,
/// the priorities), and the successor after the delay its locations allow, or null when its
/// updates cannot run on a symbolic state or make an integer out of a comparison of doubles,
/// which a symbolic state does not compute. Both states are borrowed for the visit.
struct ListedTransition {
  Transition transition;
  SymbolicState *source = nullptr;
  SymbolicState *successor = nullptr;
  /// Whether the successor satisfies the invariants of its locations.
  bool reached = false;
};

/// Called once per listed transition, in the order of the listing.
using ListingVisitor = std::function<void(const ListedTransition &)>;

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

/// Whether the guards of `edges`, evaluated on `state` as the listing's zones take them, may hold
/// at some delay along `line`: each clock bound they give is read along the line instead of
/// narrowing a zone, with a margin well above the rounding of both measures. False only where
/// every window the listing would measure for the transition is empty. The receivers of a
/// broadcast are not asked (where they cannot take part, the sender goes without them), nor a
/// guard that is not convex; a guard that cannot be evaluated answers true. Costs the guards'
/// evaluation, nothing in the number of clocks.
bool mayHoldAlong(const DelayLine &line, SymbolicState &state, Edge *const *edges);

/// Says whether a transition of the listing (its edges, on its source) is to be measured at all.
using ListingSelection = std::function<bool(SymbolicState &source, Edge *const *edges)>;

/// Lists the transitions of `state` (the symbolic copy of a concrete state, taken over) through
/// the registry's transition, copy and successor stages, the stages that also make the symbolic
/// listing, and hands each to `visit`. With `priorities` false a plain copy stage stands in for
/// the registry's, so that transitions that only priorities hold back are listed too. A
/// transition whose updates cannot run on a symbolic state comes without a successor; any other
/// fault of the model's code leaves the call. With a `select`ion, a transition it refuses is left
/// out before its successor is computed: the zones of a state with many clocks make each
/// successor cost in the square of their number, so a listing should compute those it needs.
void listTransitions(System &system, FilterConfiguration &registry, SymbolicState *state,
                     bool priorities, const ListingVisitor &visit,
                     const ListingSelection &select = nullptr);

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
