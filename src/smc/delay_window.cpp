/*
 * Works out for which delays the clock constraints of a guard hold while time passes from a
 * concrete state. During evaluation a GuardCollector stands in for that state: variables and
 * locations come from the state, while a clock comparison becomes a straight line in the delay,
 * whose crossing of the bound cuts the collector's window. The narrowing calls answer false when a
 * constraint rules out every delay or the window has become empty. Where doubles move with time
 * too, movesWith must come before the evaluation, because lineOf takes its second reading of them
 * from that later state.
 */
#include "smc/delay_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/concrete_state.h"
#include "model/constraint_expression.h"
#include "model/discrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/system.h"

// Slots and locations come from `slots`, values from `state`; a missing location or invariant
// counts as holding, and the first invariant that evaluates to 0 ends the search.
bool invariantsHold(PublicState &state, const DiscreteState &slots) {
  // An idle location has no invariant.
  for (const std::int32_t p : slots.actingSlots()) {
    const Location *location = slots.getLocation(static_cast<std::uint32_t>(p));
    if (location != nullptr && location->getInvariant() != nullptr &&
        location->getInvariant()->evaluate(&state) == 0)
      return false;
  }
  return true;
}

// Both calls narrow the same window, so their bounds add up. After a false answer the window may
// be partly narrowed and must not be used as a result.
bool guardWindow(const Edge &edge, GuardCollector &window) {
  if (dynamic_cast<const DoubleFormula *>(edge.getGuard()) != nullptr)
    return edge.applyGuard(&window);
  return edge.isEnabled(&window) && edge.applyGuard(&window);
}

// Returns what is left of `window` before and after `taken`, in that order. Each cut flips
// strictness so that no delay is lost or listed twice: [0, 10] without (3, 5] gives [0, 3] and (5,
// 10]. `taken` must not be empty, or the parts would overlap.
std::vector<DelayWindow> outside(const DelayWindow &window, const DelayWindow &taken) {
  std::vector<DelayWindow> parts;
  DelayWindow before = window;
  before.lowerUpper(taken.lower, !taken.lowerStrict);
  if (before.open())
    parts.push_back(before);
  // An upper end at the largest double or at infinity means no end, so nothing can follow.
  if (taken.upper < 1.7976931348623157e308) {
    DelayWindow after = window;
    after.raiseLower(taken.upper, !taken.upperStrict);
    if (after.open())
      parts.push_back(after);
  }
  return parts;
}

// --- DelayWindow ------------------------------------------------------------------------------

void DelayWindow::raiseLower(double value, bool strict) {
  if (value > lower) {
    lower = value;
    lowerStrict = strict;
  } else if (value == lower) {
    // At equal values the strict bound wins, since it excludes the end point that the other one
    // admits.
    lowerStrict = lowerStrict || strict;
  }
}

void DelayWindow::lowerUpper(double value, bool strict) {
  if (value < upper) {
    upper = value;
    upperStrict = strict;
  } else if (value == upper) {
    upperStrict = upperStrict || strict;
  }
}

bool DelayWindow::intersect(const DelayWindow &other) {
  raiseLower(other.lower, other.lowerStrict);
  lowerUpper(other.upper, other.upperStrict);
  return open();
}

// A window of one point counts only if both ends include it: [3, 3] is open, [3, 3) is not.
bool DelayWindow::open() const {
  return upper > lower || (upper == lower && !lowerStrict && !upperStrict);
}

// --- GuardCollector ---------------------------------------------------------------------------

GuardCollector::GuardCollector(ConcreteState &state) : state_(state) {
  System &system = *state.getSystem();
  std::vector<std::uint32_t> stopped(system.stoppedClockWords(), 0);
  const bool anyStopped = system.computeStoppedClocks(&state, stopped.data());
  // Clocks run at rate 1 unless their bit is set: clock 35 is bit 3 of word 1.
  ownRates_.assign(state.getClockValuation().values.size(), 1.0);
  // Only the clocks of the static processes have rates; the stopped bits cover just those.
  for (std::size_t k = 1; anyStopped && k / 32 < stopped.size() / 2 && k < ownRates_.size(); ++k)
    if (((stopped[k / 32] >> (k % 32)) & 1U) != 0)
      ownRates_[k] = 0.0;
  // Points into ownRates_, which must therefore not be resized from here on.
  rates_ = ownRates_.data();
  rateCount_ = ownRates_.size();
}

GuardCollector::GuardCollector(ConcreteState &state, const std::vector<std::int8_t> &slopes)
    : state_(state), ownRates_(slopes.begin(), slopes.end()), rates_(ownRates_.data()),
      rateCount_(ownRates_.size()) {}

// The rates are borrowed here, not copied, so the array must outlive the collector.
GuardCollector::GuardCollector(ConcreteState &state, const double *rates, std::size_t count)
    : state_(state), rates_(rates), rateCount_(count) {}

std::int32_t *GuardCollector::getVariables() { return state_.getVariables(); }
const std::int32_t *GuardCollector::getVariables() const {
  return static_cast<const ConcreteState &>(state_).getVariables();
}
double *GuardCollector::getDoubles() { return const_cast<double *>(doublesRead()); }
const double *GuardCollector::getDoubles() const { return doublesRead(); }

const double *GuardCollector::doublesRead() const {
  if (later_ != nullptr) {
    if (ahead_ != 0.0)
      return later_->getDoubles();
    // A moving double read outside a term or bound follows no line the window knows, so the flag
    // records that the answer may change with the delay.
    if (doublesMove_ && !inTerm_ && !inBound_)
      readClockValues_ = true;
  }
  return static_cast<const ConcreteState &>(state_).getDoubles();
}

// `later` must be the state exactly one time unit on, because lineOf takes the difference of the
// two readings as the slope per unit. Only its address is kept, so it must outlive the
// evaluations.
void GuardCollector::movesWith(const ConcreteState &later) {
  later_ = &later;
  const ValueArray<double> &now = static_cast<const ConcreteState &>(state_).getDoubleArray();
  const ValueArray<double> &then = later.getDoubleArray();
  doublesMove_ =
      now.size() != then.size() || !std::equal(now.data(), now.data() + now.size(), then.data());
}

std::int32_t *GuardCollector::getMetaVariables() { return state_.getMetaVariables(); }
const std::int32_t *GuardCollector::getMetaVariables() const {
  return static_cast<const ConcreteState &>(state_).getMetaVariables();
}
Location *GuardCollector::getLocation(std::uint32_t slot) const { return state_.getLocation(slot); }
System *GuardCollector::getSystem() const { return state_.getSystem(); }
void GuardCollector::getClockValue(std::uint32_t clock, double &value) const {
  state_.getClockValue(clock, value);
  if (!inTerm_) {
    readClockValues_ = true;
    return;
  }
  // Within a term the clock is moved to the delay being read: value 4 at rate 2 reads as 6 when
  // ahead_ is 1.
  const double r = rate(clock);
  fastestRead_ = std::max(fastestRead_, std::fabs(r));
  if (alongLine_)
    value = r * ahead_;
  else if (ahead_ != 0.0)
    value += r * ahead_;
}

// With a difference of 2, a bound of 5 and slope 1 the window ends at delay 3; with 7, 5 and slope
// -2 it begins at 1. False means that no delay helps; true does not promise an open window, which
// callers test themselves.
bool GuardCollector::narrow(std::uint32_t i, std::uint32_t j, double c, bool strict) {
  const std::vector<double> &v = state_.getClockValuation().values;
  auto valueOf = [&v](std::uint32_t k) {
    if (k >= v.size())
      throw Bug("A clock constraint names a clock beyond the valuation");
    return k == 0 ? 0.0 : v[k];
  };
  // After a delay t the difference is d + slope * t.
  const double d = valueOf(i) - valueOf(j);
  const double slope = rate(i) - rate(j);
  const bool holdsNow = holds(d, c, strict);
  if (slope < 0) {
    // A shrinking difference: a lower bound on the delay. One that holds now within rounding
    // holds from now on; one that fails now within rounding of a strict bound, just after now.
    if (!holdsNow)
      raiseLower(d <= c ? 0.0 : slope == -1.0 ? d - c : (d - c) / -slope, strict);
    return true;
  }
  // A difference that stands still or grows: violated now, it stays violated.
  if (!holdsNow)
    return false;
  // A growing difference within the tolerance of its bound is on it, as the test sees it: the
  // window ends now, as the concrete state ends a stay at an integer bound.
  if (slope > 0)
    lowerUpper(d >= c - tolerance_ ? 0.0 : slope == 1.0 ? c - d : (c - d) / slope, strict);
  return true;
}

bool GuardCollector::constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) {
  // Clock constraints are passed over in this mode, and the window stays as it is.
  if (valueBoundsOnly_)
    return open();
  for (std::uint32_t k = 0; k < n; ++k) {
    const dbm::diffconstraint_t &constraint = constraints[k];
    if (constraint.value >= dbm::RAW_UNBOUNDED)
      continue;
    if (!narrow(constraint.i, constraint.j, static_cast<double>(dbm::boundOf(constraint.value)),
                dbm::isStrict(constraint.value)))
      return false;
  }
  return open();
}

bool GuardCollector::tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) {
  return narrow(i, j, bound, strict) && open();
}

bool GuardCollector::tightenDoubleBy(std::uint32_t i, std::uint32_t j, Expression &bound,
                                     bool negated, bool strict) {
  if (later_ == nullptr)
    return PublicState::tightenDoubleBy(i, j, bound, negated, strict);
  // Reading under inBound_ instead of inTerm_ leaves clocks inside the bound unmoved and still
  // sets readClockValues_.
  const Line limit = lineOf(bound, inBound_, negated);
  const std::vector<double> &v = state_.getClockValuation().values;
  if (i >= v.size() || j >= v.size())
    throw Bug("A clock constraint names a clock beyond the valuation");
  // x_i - x_j - bound(t) below 0, each moving in a straight line with the delay t.
  const double difference = (i == 0 ? 0.0 : v[i]) - (j == 0 ? 0.0 : v[j]);
  // A clock at 2 with rate 1 against a bound of 6 that falls by 1 per unit gives -4 with slope 2,
  // so the window ends at delay 2.
  return keepBelowZero(difference - limit.now, (rate(i) - rate(j)) - limit.slope, strict);
}

bool GuardCollector::compareLinear(Expression &difference, bool negated, bool strict) {
  const Line term = lineOf(difference, inTerm_, negated);
  return keepBelowZero(term.now, term.slope, strict);
}

bool GuardCollector::compareValues(Expression &test, Expression &difference, bool negated,
                                   bool strict) {
  if (later_ == nullptr || !doublesMove_)
    return PublicState::compareValues(test, difference, negated, strict);
  // `test` is not evaluated on this path: the line of the difference alone decides.
  const Line term = lineOf(difference, inTerm_, negated);
  return keepBelowZero(term.now, term.slope, strict);
}

// Evaluates the expression now and one unit later and takes the difference as its slope, which is
// right only for expressions linear in the delay.
GuardCollector::Line GuardCollector::lineOf(Expression &e, bool &reading, bool negated) {
  // The destructor resets the flag and ahead_ even when an evaluation throws, so later reads see
  // the present again.
  struct Reading {
    GuardCollector &view;
    bool &flag;
    Reading(GuardCollector &v, bool &f) : view(v), flag(f) { flag = true; }
    ~Reading() {
      flag = false;
      view.ahead_ = 0.0;
    }
  } scope(*this, reading);
  fastestRead_ = 0.0;
  e.evaluate(this);
  const double now = doubleResult;
  ahead_ = 1.0;
  e.evaluate(this);
  const double later = doubleResult;
  double slope = later - now;
  // Beside a large value a step of one unit can vanish in rounding: 1e17 + 1 equals 1e17 in a
  // double. The slope is then measured again with clocks starting from 0 over a longer or shorter
  // span: 2x + 3 over a span of 8 reads 3 and 19, giving 2.
  if (fastestRead_ > 0 && !doublesMove_ && unitStepLost(now, slope)) {
    struct Along {
      bool &flag;
      explicit Along(bool &f) : flag(f) { flag = true; }
      ~Along() { flag = false; }
    } along(alongLine_);
    ahead_ = 0.0;
    e.evaluate(this);
    const double start = doubleResult;
    const double span = lineSpan(start, fastestRead_);
    ahead_ = span;
    e.evaluate(this);
    slope = (doubleResult - start) / span;
  }
  return negated ? Line{-now, -slope} : Line{now, slope};
}

// Keeps the delays at which now + slope * t stays below 0, or at 0 if not strict. From -6 with
// slope 2 the window ends at 3; from 6 with slope -2 it begins at 3.
bool GuardCollector::keepBelowZero(double now, double slope, bool strict) {
  // Adding 0 turns the -0 of a line through 0 into 0.
  const double at = slope != 0 ? -now / slope + 0.0 : 0.0;
  // Whether it holds now decides, where rounding puts the line's crossing on the wrong side of
  // now: a comparison met within rounding is met now, one failed within rounding fails now.
  const bool holdsNow = holds(now, 0.0, strict);
  if (slope > 0) {
    // The bound is entered before the failure is answered: from 2 with slope 1 the upper end drops
    // to -2 or less.
    lowerUpper(holdsNow && now >= -tolerance_ ? 0.0 : at, strict);
    if (!holdsNow)
      return false;
  } else if (slope < 0) {
    if (!holdsNow)
      raiseLower(now <= 0 ? 0.0 : at, strict);
  } else if (!holdsNow) {
    // A line that stands still has one answer for the whole delay, so failing now rules out every
    // delay.
    return false;
  }
  return open();
}

// With no tolerance the comparison is exact: 5 against a bound of 5 fails if strict and holds
// otherwise.
bool GuardCollector::holds(double value, double bound, bool strict) const {
  if (tolerance_ > 0)
    return withinBound(value, bound, strict);
  return strict ? value < bound : value <= bound;
}
