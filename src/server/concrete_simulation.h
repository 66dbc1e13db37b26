#pragma once
// The concrete simulator's two questions: the initial concrete state, and for a concrete state
// and a chosen transition, the successor with the transitions enabled from it and their windows
// of delay, and the segments of the model's Gantt charts. The windows are measured on symbolic
// states: the successor's discrete part with an unconstrained zone runs through the stages of
// the model checker's registry, and the zones that come out are measured against the concrete
// clock valuation.

#include <cstdint>
#include <memory>
#include <string>

#include "dbm/bound.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/public_state.h"

class ConcreteState;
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

/// Narrows a window of delays [lower, upper] in which the wrapped concrete valuation satisfies
/// every clock constraint it is given, instead of constraining a zone. Everything else is read
/// from the wrapped state (borrowed); clock writes are ignored.
class GuardCollector : public PublicState {
public:
  explicit GuardCollector(ConcreteState &state);

  std::int32_t *getVariables() override;
  const std::int32_t *getVariables() const override;
  double *getDoubles() override;
  const double *getDoubles() const override;
  std::int32_t *getMetaVariables() override;
  const std::int32_t *getMetaVariables() const override;
  /// Applies the window rule to each constraint x_i - x_j < or <= c: a lower bound on clock j
  /// raises `lower`, an upper bound on clock i lowers `upper`; a difference of two clocks that
  /// the valuation already violates answers false at once (time does not change it). Then true
  /// while the window is not empty.
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override;
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  Location *getLocation(std::uint32_t slot) const override;
  System *getSystem() const override;
  void setClockValue(std::uint32_t, double) override {}
  void getClockValue(std::uint32_t clock, double &value) const override;

  double lower = 0.0;
  double upper = 1.7976931348623157e308;
  bool lowerStrict = false;
  bool upperStrict = true;

private:
  /// One constraint; false when the valuation violates a clock difference.
  bool narrow(std::uint32_t i, std::uint32_t j, double bound, bool strict);
  bool open() const;

  ConcreteState &state_;
};

/// Writes the concrete state text: slots and their locations (-1 for an empty dynamic slot), the
/// value count, the integer variables (static then dynamic) and the visible meta variables each
/// with 0, every clock with 1 when it runs and 0 when stopped, and the largest delay the
/// invariants allow as a bound pair. The value count counts the values written. `Bug`
/// "writeConcreteState: State does not satisfy the invariant" when an invariant does not hold.
void writeConcreteState(Wire &wire, ConcreteState &state);
/// The same text appended to `out`.
void writeConcreteState(std::string &out, ConcreteState &state);

/// Turns every transition of the symbolic copy of the simulated state into one item: the
/// controllability flag, the window of delays in which the guards hold, the window in which the
/// transition leads to a state that satisfies its invariants, 0, the edges' identities and a "."
/// line, appended to the reply being built. Transitions whose guards cannot hold at any delay
/// are dropped.
class SuccessorSink;
class PrintConcreteTransitionFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// `sink` is the end of the chain behind, which hands back the successor it received.
  PrintConcreteTransitionFilter(ConcreteState &simulated, std::string &out, SuccessorSink &sink)
      : simulated_(simulated), out_(out), sink_(sink) {}

  /// Takes the item's state over (a copy of its own, from the copy stage) and gives it back.
  bool put(Successor *item) override;

private:
  ConcreteState &simulated_;
  std::string &out_;
  SuccessorSink &sink_;
};

/// Lets time pass on each successor unless its locations forbid it, and answers whether its
/// invariants hold. The state stays with the item; `received` names it so that the stage that
/// passed the item on can take it back.
class SuccessorSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override;

  SymbolicState *received = nullptr;
};

/// The reply of "concreteGetInitial" after "ok": the initial concrete state of `system`, then
/// newline, "." and newline. The state is built before anything is written.
std::unique_ptr<ConcreteState> initialConcreteState(System &system);

/// Reads a "concreteGetSuccessor" request and writes its whole reply (two "ok" parts and the
/// chart segments), or throws `ProtocolError` with nothing written: the reply is built in full
/// before it is written, so that it stays framed whatever step fails.
void concreteGetSuccessor(Wire &wire, FilterConfiguration &registry, System &system);

} // namespace server
