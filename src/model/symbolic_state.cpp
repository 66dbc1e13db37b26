/*
 * Pairs a discrete state with a federation of clock zones and carries out guards, updates, delay
 * and comparison on it. Constraints and clock assignments act on zone_ directly, while delay first
 * asks the System which clocks stand still. Copies come from the System's pool: copyDiscreteTo
 * fills the discrete side and leaves the target's zone as it was, so its callers decide which zone
 * the copy gets. Comparison checks the discrete parts first, then the zones, then a measure shared
 * by the whole process.
 */
#include "model/symbolic_state.h"

#include <ostream>
#include <string>
#include <vector>

#include "dbm/mingraph.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/system.h"
#include "model/system_clock_accessor.h"
#include "model/variable.h"

namespace {

// Shared by the states of every System; changing it between two comparisons can change how the
// same pair of states relates.
StateMeasure gMeasure = nullptr;

// The largest raw bound written in the full form: every finite bound (the unbounded raw value is
// one above).
constexpr dbm::rawbound_t kLargestFinite = 2147483645;

std::string clockName(const System &system, std::uint32_t clock) {
  const Variable *variable = system.getClockVariable(clock);
  return variable != nullptr ? variable->getName() : "#absent" + std::to_string(clock);
}

// The sign is tested first because -1 cast to unsigned becomes 4294967295 and would no longer mean
// that nothing is hidden.
bool hidden(std::uint32_t clock) {
  return hiddenClock >= 0 && clock == static_cast<std::uint32_t>(hiddenClock);
}

void writeConstraint(std::ostream &out, std::uint32_t i, std::uint32_t j, dbm::rawbound_t raw) {
  // The protocol's bit is 1 for strict, the encoding's 1 for weak.
  out << i << ' ' << j << ' ' << (raw ^ 1) << "\n.\n";
}

void printZone(std::ostream &out, const System &system, const dbm::zone_t &zone) {
  const std::uint32_t n = zone.dimension();
  const dbm::rawbound_t *m = zone.matrix();
  bool first = true;
  auto separate = [&] {
    if (!first) {
      out << ", ";
    }
    first = false;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      const dbm::rawbound_t raw = m[i * n + j];
      if (i == j || raw == dbm::RAW_UNBOUNDED) {
        continue;
      }
      const std::int64_t c = dbm::boundOf(raw);
      if (i == 0) {
        if (raw == dbm::RAW_WEAK_ZERO) {
          continue; // x >= 0 holds for every clock
        }
        separate();
        // Row 0 bounds 0 - x, so the sign turns round: a weak entry of -3 means 0 - x <= -3 and
        // prints as x>=3.
        out << clockName(system, j) << (dbm::isStrict(raw) ? ">" : ">=") << -c;
      } else {
        separate();
        out << clockName(system, i);
        if (j != 0) {
          out << '-' << clockName(system, j);
        }
        out << (dbm::isStrict(raw) ? "<" : "<=") << c;
      }
    }
  }
}

} // namespace

SymbolicState::SymbolicState(System &system)
    : DiscreteState(system), zone_(static_cast<std::uint32_t>(system.getClockCount())) {}

SymbolicState::~SymbolicState() = default;

bool SymbolicState::constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) {
  return zone_.addConstraints(constraints, n);
}

bool SymbolicState::tightenDouble(std::uint32_t, std::uint32_t, double, bool) { return true; }

// Asks whether some valuation meets the bound, not whether all do, and leaves the zones as they
// are.
bool SymbolicState::satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const {
  return zone_.intersectsBound(i, j, rawBound);
}

void SymbolicState::resetClock(std::uint32_t clock, std::int32_t value) {
  zone_.assignClock(clock, value);
}

void SymbolicState::copyClock(std::uint32_t clock, std::uint32_t other) {
  zone_.copyClock(clock, other);
}

void SymbolicState::setClockValue(std::uint32_t clock, double) {
  const std::string name = clockName(*getSystem(), clock);
  throw CannotEvaluateExpression("SymbolicState: clock: " + name + " <- double", 0, 2147483647,
                                 name);
}

void SymbolicState::getClockValue(std::uint32_t clock, double &) const {
  const std::string name = clockName(*getSystem(), clock);
  throw CannotEvaluateExpression("SymbolicState: clock: " + name + " -> double", 0, 2147483647,
                                 name);
}

void SymbolicState::print(std::ostream &out) {
  DiscreteState::print(out);
  const SystemClockAccessor accessor(*getSystem(), this);
  out << zone_.toConstraintString(accessor) << '\n';
}

void SymbolicState::recycle() noexcept { getSystem()->returnToPool(this); }

void SymbolicState::copyDiscreteTo(SymbolicState &target) const {
  target.copyLocationsAndVariables(*this);
  target.traceIndex_ = traceIndex_;
  target.loopMark_ = loopMark_;
}

SymbolicState *SymbolicState::cloneDiscrete() const {
  SymbolicState *copy = getSystem()->newSymbolicState();
  copyDiscreteTo(*copy);
  return copy;
}

SymbolicState *SymbolicState::cloneSharingZone() const {
  SymbolicState *copy = cloneDiscrete();
  copy->zone_ = zone_;
  return copy;
}

void SymbolicState::assign(const SymbolicState &other) {
  if (&other == this) {
    return;
  }
  zone_ = other.zone_;
  other.copyDiscreteTo(*this);
}

SymbolicState *SymbolicState::clone() const {
  SymbolicState *copy = getSystem()->newSymbolicState();
  copy->assign(*this);
  return copy;
}

void SymbolicState::delay() {
  System &system = *getSystem();
  if (!system.hasStopWatches()) {
    zone_.future();
    return;
  }
  std::uint32_t *stopped = system.stoppedClockBuffer();
  // The stopped clocks depend on the state's locations, so they are computed anew at each delay;
  // when the call returns false the plain future serves.
  if (system.computeStoppedClocks(this, stopped)) {
    system.setStoppedClocksSeen(true);
    zone_.futureWithStopped(stopped);
  } else {
    zone_.future();
  }
}

dbm::Relation SymbolicState::relation(const SymbolicState &other) const {
  if (!equalsDiscrete(other)) {
    return dbm::Different;
  }
  const std::int32_t r = zone_.relationTo(other.zone_);
  if (r < dbm::Different || r > dbm::Equal) {
    throw Bug("Strange result from relation");
  }
  if (gMeasure == nullptr) {
    return static_cast<dbm::Relation>(r);
  }
  const std::int32_t mine = gMeasure(this);
  const std::int32_t theirs = gMeasure(&other);
  // A state covers another only if its zone is at least as large and its measure no larger. With
  // equal zones, 6 here against 4 there gives Subset; a larger zone here with the same numbers
  // gives Different, since neither state covers the other.
  switch (r) {
  case dbm::Superset:
    return theirs >= mine ? dbm::Superset : dbm::Different;
  case dbm::Subset:
    return mine >= theirs ? dbm::Subset : dbm::Different;
  case dbm::Equal:
    if (theirs < mine) {
      return dbm::Subset;
    }
    return mine < theirs ? dbm::Superset : dbm::Equal;
  default:
    return dbm::Different;
  }
}

void SymbolicState::setMeasure(StateMeasure measure) { gMeasure = measure; }

std::int32_t SymbolicState::getMeasure(const SymbolicState *state) {
  return gMeasure != nullptr ? gMeasure(state) : 0;
}

bool SymbolicState::hasMeasure() { return gMeasure != nullptr; }

void SymbolicState::writeState(std::ostream &out, bool minimalGraph) const {
  // The first zone node is dereferenced below, and an empty federation has none.
  if (zone_.isEmpty()) {
    throw Bug("SymbolicState: cannot write a state without a zone");
  }
  const System &system = *getSystem();
  for (std::int32_t p = 0; p < getStaticProcessCount(); ++p) {
    const Location *location = getLocation(static_cast<std::uint32_t>(p));
    out << (location != nullptr ? location->getLocalIndex() : -1) << ' ';
  }
  out << "\n.\n";

  // Works on a copy, because freeing the hidden clock changes the matrix and this state must keep
  // its own.
  dbm::zone_t zone = zone_.head()->zone;
  const std::uint32_t n = zone.dimension();
  if (minimalGraph) {
    if (hiddenClock >= 0 && static_cast<std::uint32_t>(hiddenClock) < n) {
      // The hidden clock h must lose its bounds before the reduction. If x-h<=2 and h-y<=3 imply
      // x-y<=5, the minimal graph may leave out x-y, and with the entries of h skipped below the
      // text would lose that bound altogether.
      zone.unconstrainClock(static_cast<std::uint32_t>(hiddenClock));
    }
    std::vector<std::uint32_t> bits(dbm::graphWords(n));
    dbm::analyzeMinimalGraph(zone.matrix(), n, bits.data());
    const dbm::rawbound_t *m = zone.matrix();
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t b = i * n + j;
        // The graph holds one bit per matrix entry in row order, 32 to a word: for n = 6, entry
        // (5, 4) is number 34, found as bit 2 of word 1.
        if (((bits[b >> 5] >> (b & 31)) & 1U) != 0 && !hidden(i) && !hidden(j)) {
          writeConstraint(out, i, j, m[b]);
        }
      }
    }
  } else {
    const dbm::rawbound_t *m = zone.matrix();
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        if (m[i * n + j] <= kLargestFinite && !hidden(i) && !hidden(j)) {
          writeConstraint(out, i, j, m[i * n + j]);
        }
      }
    }
  }
  out << ".\n";

  auto *self = const_cast<SymbolicState *>(this); // values are read through PublicState
  for (std::int32_t number : system.getModelIntVariables()) {
    out << system.getVariable(number)->getValue(self) << ' ';
  }
  for (std::int32_t number : system.getMetaVariables()) {
    const Variable *variable = system.getVariable(number);
    const std::string name = variable->getName();
    // A leading # keeps a meta variable out of the text, while an unnamed one is still written.
    // Values carry no names, so a reader has to rely on their order.
    if (name.empty() || name[0] != '#') {
      out << variable->getValue(self) << ' ';
    }
  }
  out << "\n.\n";
}

void SymbolicState::printWithMask(std::ostream &out, const std::uint8_t *mask) {
  const System &system = *getSystem();
  out << '\n';
  system.printLocations(*this, out, mask);
  out << '\n';
  const bool several = zone_.size() >= 2;
  bool first = true;
  // Unlike writeState, this walks every zone. One zone prints bare, two print as (x>=1) or (x<5),
  // and an empty federation leaves just the blank before the variables.
  for (const dbm::ZoneNode *node = zone_.head(); node != nullptr; node = node->next) {
    if (!first) {
      out << " or ";
    }
    first = false;
    out << (several ? "(" : "");
    printZone(out, system, node->zone);
    out << (several ? ")" : "");
  }
  out << ' ';
  system.printVariables(*this, out);
  out << '\n';
}
