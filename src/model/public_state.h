#pragma once
#include <cstdint>

namespace dbm {
struct diffconstraint_t;
}

class Expression;
class Location;
class System;
class SymbolicState;
class ConcreteState;

/// How far clock values may stand from a bound and still count as on it: clock values are sums of
/// double delays, and a guard x <= 5 must not fail on the rounding of 2.5 + 2.5.
inline constexpr double kClockTolerance = 1e-14;

/// Whether `value` (a clock, a difference of clocks, a term that follows them) keeps within
/// `bound` as clock values are tested: up to `kClockTolerance` past a weak bound, and at least
/// that far short of a strict one. A bound and its complement (x <= c and x > c, -x < -c) thus
/// never both hold and never both fail, whatever the rounding.
inline bool withinBound(double value, double bound, bool strict) {
  return strict ? value < bound - kClockTolerance : value <= bound + kClockTolerance;
}

/// The state-access interface through which runtime expressions read and change a state:
/// variables, clock constraints, resets and copies, the current location of each process slot.
/// Implemented by the discrete state and its subclasses (symbolic, concrete, polyhedral) and by the
/// state decorators, which forward to a wrapped state. Every object, decorators included, has its
/// own `doubleResult`.
class PublicState {
public:
  virtual ~PublicState() = default;

  /// Integer state variables, addressed by the slot numbers of the system's layout.
  virtual std::int32_t *getVariables() = 0;
  virtual const std::int32_t *getVariables() const = 0;
  /// Double variables.
  virtual double *getDoubles() = 0;
  virtual const double *getDoubles() const = 0;
  /// Meta variables (state-carried values that never distinguish two states).
  virtual std::int32_t *getMetaVariables() = 0;
  /// Read-only meta variables. Reads of state variables go through the read-only accessors, so a
  /// decorator can send writes elsewhere while reads still see the wrapped state.
  virtual const std::int32_t *getMetaVariables() const {
    return const_cast<PublicState *>(this)->getMetaVariables();
  }

  /// Applies n clock constraints; false when the state becomes (or is found) empty.
  virtual bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) = 0;
  /// The constraint x_i - x_j < bound (strict) or <= bound with a double bound.
  virtual bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) = 0;
  /// The same with the bound the double value of `bound`, negated when asked. The default
  /// evaluates it on this object and calls `tightenDouble`; a view in which doubles move with
  /// the delay reads it where it needs.
  virtual bool tightenDoubleBy(std::uint32_t i, std::uint32_t j, Expression &bound, bool negated,
                               bool strict);
  /// Whether the double value of `difference` (a term that follows the clocks in a straight line),
  /// negated when asked, is below 0 (strict) or at most 0, as `withinBound` tests it. The default
  /// evaluates it on this object; a view that lets time pass also records when the answer
  /// changes.
  virtual bool compareLinear(Expression &difference, bool negated, bool strict);
  /// Whether the comparison `test` of values that read no clock holds; `difference` is the same
  /// comparison as a term below 0 (strict) or at most 0, negated when asked, which follows the
  /// doubles it reads in a straight line. The default evaluates `test` on this object, exactly; a
  /// view in which doubles move with the delay measures the term along its line instead.
  virtual bool compareValues(Expression &test, Expression &difference, bool negated, bool strict);
  /// Whether x_i - x_j bounded by the raw bound can hold in the state; the state is not changed.
  virtual bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const = 0;
  /// clock := value.
  virtual void resetClock(std::uint32_t clock, std::int32_t value) = 0;
  /// clock := other clock.
  virtual void copyClock(std::uint32_t clock, std::uint32_t other) = 0;
  /// The current location of a process slot; null for an empty dynamic slot.
  virtual Location *getLocation(std::uint32_t slot) const = 0;
  virtual System *getSystem() const = 0;
  /// Clock values as doubles; states without real clock values throw CannotEvaluateExpression.
  virtual void setClockValue(std::uint32_t clock, double value) = 0;
  virtual void getClockValue(std::uint32_t clock, double &value) const = 0;

  virtual SymbolicState *asSymbolic() { return nullptr; }
  virtual ConcreteState *asConcrete() { return nullptr; }
  /// The number of dynamic process slots (only concrete states have any).
  virtual std::int32_t getDynamicProcessCount() const { return 0; }
  /// Told after a spawn has started process `slot` in the concrete state behind this object and
  /// given its variables their starting values there.
  virtual void processStarted(std::uint32_t /*slot*/) {}
  /// How many of the `live` instances of the dynamic template with record `dynamicIndex` in the
  /// concrete state behind this object an evaluation sees: the first ones, in spawn order. All
  /// of them, unless a decorator hides those its transition started.
  virtual std::int32_t visibleInstances(std::int32_t /*dynamicIndex*/, std::int32_t live) const {
    return live;
  }
  /// How an exit of a process, live in the concrete state behind this object, is taken: at once,
  /// held by a decorator that ends the process itself once its transition's updates are done,
  /// or refused because an exit of the same process is held already.
  enum class ExitTaking { Now, Held, Repeated };
  virtual ExitTaking takeExit(std::uint32_t /*slot*/) { return ExitTaking::Now; }
  /// Hooks around each summand of a sum over dynamically created processes.
  virtual void beginSubEvaluation() {}
  virtual void endSubEvaluation() {}
  /// Told by a run of model code that skips doubles (on a symbolic state) each time it makes an
  /// integer out of a comparison of doubles it did not compute: that integer, and whatever the
  /// code then wrote or chose with it, stands for an unknown value. Nothing by default.
  virtual void comparedUnknownDoubles() {}

  /// Where a double-valued evaluation on this object leaves its value; the caller reads it right
  /// after the evaluation.
  double doubleResult = 0.0;
};
