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

#include "dbm/bound.h"
#include "model/public_state.h"
#include "model/transition.h"

class Compiler;
class ConcreteState;
class DiscreteState;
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

/// A window of delays [lower, upper], each end open (strict) or closed.
struct DelayWindow {
  double lower = 0.0;
  double upper = 1.7976931348623157e308;
  bool lowerStrict = false;
  bool upperStrict = true;

  /// Moves the lower end up to `value` when that is higher; at an equal value the end is strict
  /// if either is.
  void raiseLower(double value, bool strict);
  /// Moves the upper end down to `value` when that is lower, alike.
  void lowerUpper(double value, bool strict);
  /// Narrows the window to what also lies in `other`; then `open()`.
  bool intersect(const DelayWindow &other);
  /// Whether some delay lies in the window.
  bool open() const;
};

/// Narrows a window of delays [lower, upper] in which the wrapped concrete valuation satisfies
/// every clock constraint it is given, instead of constraining a zone. Time passes as in the
/// wrapped state's locations: a clock they stop keeps its value through the window. Everything
/// else is read from the wrapped state (borrowed); clock writes are ignored.
class GuardCollector : public PublicState, public DelayWindow {
public:
  /// Reads which clocks the state's locations stop; a rate the model's code cannot give raises
  /// what the evaluation raises.
  explicit GuardCollector(ConcreteState &state);
  /// The window of the delays before a transition, measured on `state` as the transition leaves
  /// it when taken at once: clock k moves with that delay at `slopes[k]` (0 for a clock the
  /// transition sets, and beyond the table), so that the constraints on the state after the
  /// transition bound the delay before it.
  GuardCollector(ConcreteState &state, std::vector<std::int8_t> slopes);

  std::int32_t *getVariables() override;
  const std::int32_t *getVariables() const override;
  double *getDoubles() override;
  const double *getDoubles() const override;
  std::int32_t *getMetaVariables() override;
  const std::int32_t *getMetaVariables() const override;
  /// Applies the window rule to each constraint x_i - x_j < or <= c, where the difference moves
  /// with the delay at the rate of x_i less that of x_j (1 for a running clock, 0 for a stopped
  /// one and the reference clock): a difference that grows bounds the window from above, one
  /// that shrinks bounds it from below, one that stands still and is violated answers false at
  /// once, as does a growing one violated already. Then true while the window is not empty.
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override;
  /// A term of clocks that time moves in a straight line, d(t) < 0 or <= 0: d is read at the
  /// state's clock values and one time unit later, and the window narrowed to where the line
  /// keeps the comparison; false when nowhere.
  bool compareLinear(Expression &difference, bool negated, bool strict) override;
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  Location *getLocation(std::uint32_t slot) const override;
  System *getSystem() const override;
  void setClockValue(std::uint32_t, double) override {}
  /// The wrapped state: code evaluated on the window computes with its doubles and sees its
  /// spawned processes, as on the state itself.
  ConcreteState *asConcrete() override { return &state_; }
  /// The clock's value; read outside a term of `compareLinear` it marks `readClockValues`.
  void getClockValue(std::uint32_t clock, double &value) const override;

  /// From now on integer clock bounds (`constrain`) leave the window as it is: only the bounds
  /// of double values and the terms of clocks narrow it, for a window that zones give the rest of.
  void measureValueBoundsOnly() { valueBoundsOnly_ = true; }
  /// Whether an evaluation read a clock value as such (code that computes with it along a curve):
  /// what it answered holds at the state's clock values, not over a window.
  bool readClockValues() const { return readClockValues_; }

private:
  /// One constraint; false when the valuation violates it and the delay cannot mend that.
  bool narrow(std::uint32_t i, std::uint32_t j, double bound, bool strict);
  /// 1 when clock k advances with time in the wrapped state, 0 when it stands still.
  int rate(std::uint32_t k) const;

  ConcreteState &state_;
  std::vector<std::uint32_t> stopped_;
  bool anyStopped_ = false;
  bool bySlopes_ = false;
  std::vector<std::int8_t> slopes_;
  bool valueBoundsOnly_ = false;
  /// The delay at which clock values are read: 0, or 1 while `compareLinear` reads a term ahead.
  double ahead_ = 0.0;
  bool inTerm_ = false;
  mutable bool readClockValues_ = false;
};

/// A string stream that cannot grow stops taking text without a word: a text cut short must not
/// pass for the whole; `std::bad_alloc` for such a text.
void requireWhole(const std::ostringstream &text);
/// Whether the invariant of every occupied slot of `slots`, static and dynamic, holds when
/// evaluated on `state` (the slots' own state, or a window over it).
bool invariantsHold(PublicState &state, const DiscreteState &slots);
/// Whether time may pass in a concrete state: no urgent or committed location, spawned
/// processes included, and no urgent synchronisation.
bool timeMayPass(ConcreteState &state);

/// One transition of a concrete state's symbolic copy as the listing stages give it: the part of
/// the source from which it is taken (its guards, the receivers of a broadcast that take part,
/// the priorities), and the successor after the delay its locations allow, or null when its
/// updates cannot run on a symbolic state. Both states are borrowed for the visit.
struct ListedTransition {
  Transition transition;
  SymbolicState *source = nullptr;
  SymbolicState *successor = nullptr;
  /// Whether the successor satisfies the invariants of its locations.
  bool reached = false;
};

/// Called once per listed transition, in the order of the listing.
using ListingVisitor = std::function<void(const ListedTransition &)>;

/// Lists the transitions of `state` (the symbolic copy of a concrete state, taken over) through
/// the registry's transition, copy and successor stages, the stages that also make the symbolic
/// listing, and hands each to `visit`. With `priorities` false a plain copy stage stands in for
/// the registry's, so that transitions that only priorities hold back are listed too. A
/// transition whose updates cannot run on a symbolic state comes without a successor; any other
/// fault of the model's code leaves the call.
void listTransitions(System &system, FilterConfiguration &registry, SymbolicState *state,
                     bool priorities, const ListingVisitor &visit);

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
