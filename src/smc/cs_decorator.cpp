#include "smc/cs_decorator.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include "dbm/bound.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "smc/delay_window.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/system_clock_accessor.h"

namespace {

// A strict bound is met a little after (or left a little before) the exact time.
constexpr double kStrictMargin = 1e-9;
// Clock values this close to an integer are snapped to it, so that bounds are met exactly.
constexpr double kSnap = 1e-10;
// ... but never more than this share of the step that led there: a step is snapped to the
// integer it was meant to reach, while a slow clock's steps of less than kSnap are kept rather
// than snapped back to where they started.
constexpr double kSnapShareOfStep = 1e-6;
// Rounding in the sum itself, in units of the sum's magnitude: always snapped.
constexpr double kSumRounding = 64 * std::numeric_limits<double>::epsilon();

} // namespace

double clockAfter(double value, double rate, double delay) {
  // A stopped clock keeps its value, through a delay without end too (0 times infinity is no
  // number).
  if (rate == 0.0) {
    return value;
  }
  const double step = rate * delay;
  double v = value + step;
  const double nearest = std::round(v);
  if (nearest == value) {
    // A step that began on the whole number is never undone, however small: a bound a little
    // past a whole number (5.000000000000001, or 300.00000000000006 computed from doubles) is
    // reached by a step of that little, and a run snapped back each time would never get there.
    return v;
  }
  const double tolerance =
      std::min(kSnap, std::max(kSnapShareOfStep * std::fabs(step),
                               kSumRounding * std::max(std::fabs(value), std::fabs(v))));
  if (std::fabs(v - nearest) <= tolerance) {
    v = nearest;
  }
  return v;
}

CSDecorator::CSDecorator(ConcreteState *state, const double *rates, double ahead)
    : StateDecorator(state), rates(rates), values_(state->getClockValuation().values.data()),
      count_(static_cast<std::uint32_t>(state->getClockValuation().values.size())), ahead_(ahead) {}

double CSDecorator::value(std::uint32_t clock) const {
  if (clock == 0) {
    return 0.0;
  }
  if (alongLine_) {
    return rates[clock] * ahead_;
  }
  if (ahead_ == 0.0) {
    return values_[clock];
  }
  return snap_ ? clockAfter(values_[clock], rates[clock], ahead_)
               : values_[clock] + rates[clock] * ahead_;
}

bool CSDecorator::satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const {
  if (!answersConstraints) {
    return true;
  }
  if (i >= count_ || j >= count_) {
    throw Bug("CSDecorator: clock beyond the valuation");
  }
  if (rate(i) != rate(j)) {
    readsMovingClock = true;
  }
  // The same test as the concrete state's own.
  return withinBound(value(i) - value(j), rawBound >> 1, (rawBound & 1) == 0);
}

void CSDecorator::getClockValue(std::uint32_t clock, double &v) const {
  if (clock >= count_) {
    throw Bug("CSDecorator: clock beyond the valuation");
  }
  if (rate(clock) != 0.0) {
    readsMovingClock = true;
    fastestRead_ = std::max(fastestRead_, std::fabs(rate(clock)));
  }
  v = value(clock);
}

namespace {

/// How long past the moment d reaches 0, moving at `slope`, a look waits to see the answer on the
/// far side of the rule's band: past the snap onto whole numbers, and past the tolerance however
/// slowly d moves.
double beyondBand(double slope) {
  return std::max(kStrictMargin, 2 * kClockTolerance / std::fabs(slope));
}

} // namespace

void CSDecorator::noteChange(double d, double slope, bool strict) {
  if (exactChanges) {
    noteExactChange(d, slope);
    return;
  }
  // Whether it holds is the rule every clock test follows (`withinBound`); it changes where d
  // leaves the band of the tolerance on the other side. Looked at where d reaches 0 (inside the
  // band, a weak bound holds and a strict one fails there) or beyond the band.
  const bool holds = withinBound(d, 0.0, strict);
  double at = 0.0;
  if (holds && slope > 0) {
    // Held until d reaches 0: a strict one fails there, a weak one past the band.
    at = -d / slope + (strict ? 0.0 : beyondBand(slope));
  } else if (!holds && slope < 0) {
    // Holds from where d reaches 0: a weak one there, a strict one past the band.
    at = -d / slope + (strict ? beyondBand(slope) : 0.0);
  } else {
    return;
  }
  if (at > 0 && at < change) {
    change = at;
  }
}

void CSDecorator::noteExactChange(double d, double slope) {
  if (slope == 0.0) {
    return;
  }
  if (std::fabs(d) <= kClockTolerance) {
    // On the bound: whether the answer just after now differs depends on the strictness and on
    // how the comparison rounds here; whoever asked looks just after.
    changesRightAfter = true;
    return;
  }
  // Off the bound, d reaches 0 later when it moves towards it; the answer changes there (a weak
  // one just after, a strict one at the moment itself).
  const double at = -d / slope;
  if (at > 0 && at < change) {
    change = at;
  }
}

bool CSDecorator::compareLinear(Expression &difference, bool negated, bool strict) {
  // The clocks the term reads move along a straight line: the change of its answer is worked
  // out below.
  const bool moving = readsMovingClock;
  fastestRead_ = 0.0;
  difference.evaluate(this);
  double now = doubleResult;
  const double saved = ahead_;
  ahead_ = saved + 1.0;
  snap_ = false;
  difference.evaluate(this);
  double slope = doubleResult - now;
  if (fastestRead_ > 0 && unitStepLost(now, slope)) {
    alongLine_ = true;
    ahead_ = 0.0;
    difference.evaluate(this);
    const double start = doubleResult;
    const double span = lineSpan(start, fastestRead_);
    ahead_ = span;
    difference.evaluate(this);
    slope = (doubleResult - start) / span;
    alongLine_ = false;
  }
  ahead_ = saved;
  snap_ = true;
  readsMovingClock = moving;
  if (negated) {
    now = -now;
    slope = -slope;
  }
  const bool holds = withinBound(now, 0.0, strict);
  noteChange(now, slope, strict);
  if (slope != 0.0) {
    const double at = -now / slope;
    if (holds && slope > 0 && at < upper) {
      upper = at;
    } else if (!holds && slope < 0 && at > lower) {
      lower = at;
    }
  }
  return holds;
}

bool CSDecorator::constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) {
  bool holds = true;
  for (std::uint32_t k = 0; k < n; ++k) {
    const dbm::diffconstraint_t &c = constraints[k];
    if (!tightenDouble(c.i, c.j, static_cast<double>(c.value >> 1), (c.value & 1) == 0)) {
      holds = false;
      if (!exactChanges) {
        return false;
      }
    }
  }
  return holds;
}

bool CSDecorator::tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) {
  if (i >= count_ || j >= count_) {
    throw Bug("CSDecorator: clock beyond the valuation");
  }
  noteChange(value(i) - value(j) - bound, rate(i) - rate(j), strict);
  if (j == 0 && i != 0) {
    return upperBound(value(i), rates[i], bound, strict);
  }
  if (i == 0 && j != 0) {
    return lowerBound(value(j), rates[j], bound, strict);
  }
  if (i == 0) {
    return strict ? 0.0 < bound : 0.0 <= bound;
  }
  const double d = value(i) - value(j);
  const double dr = rates[i] - rates[j];
  if (!withinBound(d, bound, strict)) {
    if (dr != 0.0) {
      const double h = (bound - d) / dr;
      if (h > 0 && h > lower) {
        lower = h;
      }
    }
    return false;
  }
  if (dr != 0.0) {
    const double h = (bound - d) / dr;
    if (h > 0 && h < upper) {
      upper = h;
    }
  }
  return true;
}

// x <= b or x < b, for a clock at v moving at rate r. Whether it holds now is the concrete
// state's own test; a clock on the bound that moves out of it must leave at once.
bool CSDecorator::upperBound(double v, double r, double b, bool strict) {
  const bool holds = withinBound(v, b, strict);
  if (r == 0) {
    return holds;
  }
  // When the clock meets the bound.
  const double g = (b - v) / r;
  if (r < 0) {
    // A falling clock above the bound comes within it from g on (a strict one just after).
    if (!holds && g >= lower) {
      lower = strict ? g + kStrictMargin : g;
    }
    return holds;
  }
  if (!holds) {
    return false;
  }
  if (strict ? g <= kStrictMargin : b <= v + kClockTolerance) {
    mustLeave = true;
    return true;
  }
  const double until = strict ? g - kStrictMargin : g;
  if (until < upper) {
    upper = until;
  }
  return true;
}

// -x <= b or -x < b, that is x >= -b or x > -b, for a clock at v moving at rate r, alike.
bool CSDecorator::lowerBound(double v, double r, double b, bool strict) {
  const bool holds = withinBound(-v, b, strict);
  if (r == 0) {
    return holds;
  }
  const double e = -b;
  // When the clock meets the bound.
  const double o = (e - v) / r;
  if (r > 0) {
    // A rising clock comes within the bound from o on (a strict one just after), and stays.
    if (o >= lower) {
      lower = strict ? o + kStrictMargin : o;
    }
    return holds;
  }
  if (!holds) {
    return false;
  }
  if (strict ? o <= kStrictMargin : e >= v - kClockTolerance) {
    mustLeave = true;
    return true;
  }
  const double until = strict ? o - kStrictMargin : o;
  if (until < upper) {
    upper = until;
  }
  return true;
}

Process *slotProcess(const System &system, const ConcreteState &state, std::int32_t slot) {
  if (slot < 0) {
    return nullptr;
  }
  const std::vector<ProcessRef> &statics = system.getProcesses();
  if (static_cast<std::size_t>(slot) < statics.size()) {
    return statics[static_cast<std::size_t>(slot)].get();
  }
  const DynamicInstances *instances = state.getDynamicInstances();
  if (instances == nullptr) {
    return nullptr;
  }
  // The System keeps its dynamic processes in slot order, and each knows its place in its
  // template's record: the steps ask this for every slot, so a run that spawns on and on must
  // not pay for a search through all its processes each time.
  const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
  const std::size_t at = static_cast<std::size_t>(slot) - statics.size();
  if (at < dynamics.size()) {
    Process *process = dynamics[at].get();
    const SpawnRecord *record = instances->find(process->getDynamicTemplateIndex());
    const std::int32_t pos = process->getInstanceNumber();
    if (process->getIndex() == slot && record != nullptr && pos >= 0 &&
        static_cast<std::size_t>(pos) < record->processes.size() &&
        record->processes[static_cast<std::size_t>(pos)].get() == process) {
      return process;
    }
  }
  for (std::size_t t = 0; t < instances->size(); ++t) {
    const SpawnRecord *record = instances->find(static_cast<std::int32_t>(t));
    if (record == nullptr) {
      continue;
    }
    for (const ProcessRef &process : record->processes) {
      if (process->getIndex() == slot) {
        return process.get();
      }
    }
  }
  return nullptr;
}

void SimuError::report(ConcreteState &state, std::int32_t process, const std::string &closing) {
  if (abort != nullptr) {
    *abort = true;
  }
  if (feedback == nullptr || system == nullptr) {
    return;
  }
  std::ostringstream out;
  const Location *location = process >= 0 && process < state.getSlotCount()
                                 ? state.getLocation(static_cast<std::uint32_t>(process))
                                 : nullptr;
  if (process >= 0) {
    const Process *owner = slotProcess(*system, state, process);
    out << "Location " << (owner != nullptr ? owner->getName() : std::string()) << "."
        << (location != nullptr ? location->getName() : std::string());
  } else {
    out << "State\n";
    system->printLocations(state, out, nullptr);
  }
  out << "\n[ ";
  const std::vector<double> &values = state.getClockValuation().values;
  SystemClockAccessor names(*system, &state);
  out << std::setprecision(32);
  for (std::size_t c = 1; c < values.size(); ++c) {
    out << names.getClockName(static_cast<std::uint32_t>(c)) << "=" << values[c] << " ";
  }
  out << "]\n";
  system->printVariables(state, out);
  out << closing;
  *feedback = out.str();
}

void SimuError::reportSanityViolation(ConcreteState &state, Edge *const *transition,
                                      std::int32_t process) {
  std::ostringstream closing;
  closing << "\nviolates model sanity with transition\n";
  for (Edge *const *e = transition; e != nullptr && *e != nullptr; ++e) {
    (*e)->print(closing, 0);
    closing << "\n";
  }
  report(state, process, closing.str());
}

void SimuError::reportInputNondeterminism(ConcreteState &state, std::int32_t process) {
  report(state, process, "\nviolates input determinism.");
}

void SimuError::reportGeneralHybridGuard(ConcreteState &state, std::int32_t process) {
  report(state, process, "\nhas a general hybrid guard enabled without urgent channel.");
}

void SimuError::reportTimeLock(ConcreteState &state, std::int32_t process) {
  report(state, process, "\nis time-locked.\n");
}

void SimuError::reportUnknownChannel(ConcreteState &state, std::int32_t process,
                                     std::int32_t channel) {
  report(state, process,
         "\nsynchronises on channel " + std::to_string(channel) +
             ", which the model does not declare.\n");
}
