#pragma once
// Windows of delay: from a concrete clock valuation, the delays after which a guard or an
// invariant over clocks and doubles holds. The concrete listing and the statistical delay step
// both measure with this piece, so that a random run and a listing cannot disagree on a window.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbm/bound.h"
#include "model/public_state.h"

class ConcreteState;
class DiscreteState;
class Edge;
class Expression;
class Location;
class System;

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

/// Whether the change `slope` that one time unit makes to a term of clocks whose value is `now`
/// is lost in the rounding of that value (a bound beyond 2^53, a clock at 1e-17): the slope is
/// then read off the line itself, over `lineSpan`.
inline bool unitStepLost(double now, double slope) {
  return !(std::fabs(slope) > std::fabs(now) * 0x1p-26);
}

/// The time over which such a slope is read: the clocks from 0 to where their rates take them in
/// a time that moves the fastest clock the term reads (rate `fastest`) as far as the term's size
/// `start` at 0.
inline double lineSpan(double start, double fastest) {
  return std::min(std::max(1.0, std::fabs(start)) / fastest, 0x1p1000);
}

/// Narrows a window of delays [lower, upper] in which the wrapped concrete valuation satisfies
/// every clock constraint it is given, instead of constraining a zone. Time passes at a rate per
/// clock (the reference clock stands still): a clock that stands still keeps its value through
/// the window, one at another rate moves along a straight line. Everything else is read from the
/// wrapped state (borrowed); clock writes are ignored.
class GuardCollector : public PublicState, public DelayWindow {
public:
  /// Time passes as in the state's locations: each clock they stop stands still, every other one
  /// runs at rate 1. Reads which clocks they stop (allocates); a rate the model's code cannot give
  /// raises what the evaluation raises.
  explicit GuardCollector(ConcreteState &state);
  /// The window of the delays before a transition, measured on `state` as the transition leaves
  /// it when taken at once: clock k moves with that delay at `slopes[k]` (0 for a clock the
  /// transition sets, and beyond the table), so that the constraints on the state after the
  /// transition bound the delay before it.
  GuardCollector(ConcreteState &state, const std::vector<std::int8_t> &slopes);
  /// Clock k moves at `rates[k]` (0 beyond `count`); the rates are borrowed and must outlive the
  /// collector. Allocates nothing: the window of a random run's delay step.
  GuardCollector(ConcreteState &state, const double *rates, std::size_t count);

  std::int32_t *getVariables() override;
  const std::int32_t *getVariables() const override;
  double *getDoubles() override;
  const double *getDoubles() const override;
  std::int32_t *getMetaVariables() override;
  const std::int32_t *getMetaVariables() const override;
  /// Applies the window rule to each constraint x_i - x_j < or <= c, where the difference moves
  /// with the delay at the rate of x_i less that of x_j: a difference that grows bounds the window
  /// from above, one that shrinks bounds it from below, one that stands still and is violated
  /// answers false at once, as does a growing one violated already. Then true while the window is
  /// not empty.
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override;
  /// With `movesWith`, the bound read at the delay 0 and one time unit later and the window
  /// narrowed to where x_i - x_j keeps below the line through the two; else `tightenDouble`.
  bool tightenDoubleBy(std::uint32_t i, std::uint32_t j, Expression &bound, bool negated,
                       bool strict) override;
  /// A term of clocks that time moves in a straight line, d(t) < 0 or <= 0: d is read at the
  /// state's clock values and one time unit later, and the window narrowed to where the line
  /// keeps the comparison; false when nowhere.
  bool compareLinear(Expression &difference, bool negated, bool strict) override;
  /// With `movesWith`, while some double moves, the term read at the delay 0 and one time unit
  /// later and the window narrowed to where the line keeps the comparison, as for a term of
  /// clocks; else the test, exactly.
  bool compareValues(Expression &test, Expression &difference, bool negated, bool strict) override;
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
  /// From now on whether a bound holds at the delay 0 is the concrete state's own test
  /// (`withinBound`: up to 1e-14 past a weak bound, that far short of a strict one), and the
  /// window starts or ends at 0 where rounding would place the bound's crossing on the wrong side
  /// of it: a run whose clocks a computed delay brought onto a bound may stand a rounding error
  /// past it. A weak bound that a growing term is within that tolerance of is reached: the
  /// window ends at 0, as the concrete state ends a stay there. Without it a bound holds exactly.
  void tolerateRounding() { tolerance_ = kClockTolerance; }
  /// The doubles move with the delay, in a straight line: `later` (borrowed) holds what they are
  /// one time unit later, where the wrapped state holds them at the delay 0, as for a transition
  /// whose updates compute doubles from clock values. Bounds and terms read both; code that
  /// reads doubles otherwise, while some differ, marks `readClockValues`.
  void movesWith(const ConcreteState &later);
  /// Whether an evaluation read a clock value as such (code that computes with it along a curve):
  /// what it answered holds at the state's clock values, not over a window.
  bool readClockValues() const { return readClockValues_; }

private:
  /// One constraint; false when the valuation violates it and the delay cannot mend that.
  bool narrow(std::uint32_t i, std::uint32_t j, double bound, bool strict);
  /// The rate at which clock k moves with the delay; the reference clock stands still.
  double rate(std::uint32_t k) const { return k != 0 && k < rateCount_ ? rates_[k] : 0.0; }
  /// Narrows the window to where now + slope * t stays below 0 (at most 0 when weak); false
  /// when nowhere.
  bool keepBelowZero(double now, double slope, bool strict);
  /// Whether `value` keeps within `bound` now: exactly, or as the concrete state tests it once
  /// `tolerateRounding` was asked.
  bool holds(double value, double bound, bool strict) const;
  /// A value that moves in a straight line with the delay: where it is now, and its change over
  /// one time unit.
  struct Line {
    double now, slope;
  };
  /// `e` read now and one time unit ahead with `reading` set meanwhile (which of the two readings
  /// it is tells how clocks are read), negated when `negated`.
  Line lineOf(Expression &e, bool &reading, bool negated);
  /// Where reads of doubles go: the later state's while a bound or term is read ahead.
  const double *doublesRead() const;

  ConcreteState &state_;
  /// The rates of the first two constructors, which `rates_` points into.
  std::vector<double> ownRates_;
  const double *rates_ = nullptr;
  std::size_t rateCount_ = 0;
  double tolerance_ = 0.0;
  bool valueBoundsOnly_ = false;
  /// The delay at which clock values are read: 0, or 1 while `compareLinear` reads a term ahead.
  double ahead_ = 0.0;
  bool inTerm_ = false;
  /// While a term is read along its line: each clock reads as its rate times `ahead_`, as if it
  /// had started at 0.
  bool alongLine_ = false;
  /// The largest rate of a clock a term read.
  mutable double fastestRead_ = 0.0;
  /// While a bound of `tightenDoubleBy` is read.
  bool inBound_ = false;
  const ConcreteState *later_ = nullptr;
  /// Whether some double of `later_` differs from the wrapped state's.
  bool doublesMove_ = false;
  mutable bool readClockValues_ = false;
};

/// The windows within `window` that are not in `taken`: up to two, before and after it.
std::vector<DelayWindow> outside(const DelayWindow &window, const DelayWindow &taken);

/// Whether the invariant of every occupied slot of `slots`, static and dynamic, holds when
/// evaluated on `state` (the slots' own state, or a window over it).
bool invariantsHold(PublicState &state, const DiscreteState &slots);

/// Whether the guard of `edge` can hold on `window`, narrowing it to the delays in which it
/// does. Every part counts: its data, its clock bounds and its comparisons of clocks with
/// doubles (the constraint of a guard over doubles holds all of them; its predicate would read
/// the clocks at the state's own values).
bool guardWindow(const Edge &edge, GuardCollector &window);
