/*
 * Widens the zones of successors by the largest constants their clocks are compared with, in three
 * variants: one bound per clock for the whole model, one per clock and location, and separate
 * lower and upper bounds per clock and location. In each variant `prepare` walks the model and
 * builds the bound tables, so it must run after the system and the run's expression bounds have
 * been set and before the first item. `put` then widens the zone in place through `extrapolate`
 * and passes the item on; if the widening throws, the state goes back to the pool first. The two
 * local variants rebuild their working bounds for each state from its current locations.
 */
#include "exploration/extrapolation_filter.h"

#include <algorithm>
#include <string>

#include "base/exceptions.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"

namespace {

// Lies below the real bounds, so a `std::max` with it leaves the other operand unchanged; the
// joins below rely on this.
constexpr std::int32_t kNoBound = -1073741823;

// A clock missing from the map counts as unbounded on that side, so joining both sides picks
// whichever side has a bound.
std::int32_t boundOf(const ExtrapolationInfo::BoundMap &bounds, std::int32_t clock) {
  const auto found = bounds.find(clock);
  return found == bounds.end() ? kNoBound : found->second;
}

bool flagOf(const void *value) { return value != nullptr && *static_cast<const bool *>(value); }

ExtrapolationInfo infoOf(const void *value) {
  return value != nullptr ? *static_cast<const ExtrapolationInfo *>(value) : ExtrapolationInfo();
}

/// The run's bounds joined with the location's own; refuses difference constraints, which the
/// local stages cannot keep.
ExtrapolationInfo localBounds(const System &system, const ExtrapolationInfo &run,
                              const Location &location) {
  // Merging into a fresh object leaves both the run's bounds and the process's own table
  // unchanged, so every location starts from the same run bounds.
  ExtrapolationInfo merged;
  merged.merge(run);
  const Process &process =
      *system.getProcesses().at(static_cast<std::size_t>(location.getProcessIndex()));
  merged.merge(process.getBounds(location.getLocalIndex()));
  // Tested after both merges, so a difference constraint from either source stops `prepare`.
  if (!merged.getDifferenceConstraints().empty()) {
    throw RuntimeException("$Local_extrapolation_is_used_with_diagonal_constraints");
  }
  return merged;
}

/// The drift relaxation: a zone with a member that bounds no clock from above also gets every
/// valuation above the bounds.
void addDrift(dbm::fed_t &zone, const std::int32_t *bounds) {
  // Takes effect only when the zone is open upwards; a zone that bounds some clock from above in
  // all its members is left as it is.
  if (zone.isUnboundedAbove()) {
    const dbm::zone_t above = zone.zoneAboveBounds(bounds);
    zone.unionWithZone(above);
  }
}

[[noreturn]] void throwDimension(const char *stage, std::uint32_t n, std::size_t clocks) {
  throw Bug(std::string(stage) + " got a zone of dimension " + std::to_string(n) +
            " for a model of " + std::to_string(clocks) + " clocks");
}

void requireSystem(const SystemRef &system, const char *stage) {
  if (!system) {
    throw Bug(std::string(stage) + " prepared without a system");
  }
}

/// Hands the item on after `work`, giving the state back to the pool when `work` throws.
template <typename Work>
bool extrapolateThenPass(Successor *item, Work &&work, pipeline::Sink<Successor> *next) {
  // Only the widening is guarded. Once `next->put` is called the item has been handed over, and
  // recycling its state here as well could return it to the pool twice.
  try {
    work(*item->state, item->state->getZone());
  } catch (...) {
    item->state->recycle();
    throw;
  }
  return next->put(item);
}

} // namespace

// ---- ExtrapolationFilter ---------------------------------------------------------------------

void ExtrapolationFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::DORVU_DRIFT) {
    drift_ = flagOf(value);
  } else {
    ActiveClockReductionFilter::setProperty(key, value);
  }
}

// Clears the results of an earlier call first, so preparing again does not pile up constraints.
// The base class goes first because it readies the clock reduction that `put` ends in.
void ExtrapolationFilter::prepare() {
  ActiveClockReductionFilter::prepare();
  differences_.clear();
  maxBounds_.clear();
  // A copy, so the model's bounds gathered below do not stay behind in the run's own `info_`.
  ExtrapolationInfo collected = info_;
  // The bounds object is itself a model visitor and collects from what it is shown.
  system_->accept(static_cast<ModelVisitor &>(collected));
  if (system_->hasClockCopies()) {
    // A clock copied into another takes over its bounds, and only the local bounds carry them
    // back over the copy: without them the copied clock would be freed before it is copied.
    for (const ProcessRef &process : system_->getProcesses()) {
      for (const Location *location : process->getLocations()) {
        if (location != nullptr) {
          collected.merge(process->getBounds(location->getLocalIndex()));
        }
      }
    }
  }
  // Holds at least the entry of clock 0, even for a model without clocks.
  maxBounds_.resize(static_cast<std::size_t>(std::max(clockCount_, 1)), kNoBound);
  for (std::int32_t i = 0; i < clockCount_; ++i) {
    // Both sides collapse into one bound: lower 5 and upper 7 give 7, and a clock with neither
    // keeps -1073741823.
    maxBounds_[static_cast<std::size_t>(i)] =
        std::max(boundOf(collected.getLowerBounds(), i), boundOf(collected.getUpperBounds(), i));
  }
  const std::uint32_t clocks = static_cast<std::uint32_t>(std::max(clockCount_, 1));
  for (const dbm::diffconstraint_t &c : collected.getDifferenceConstraints()) {
    // Drops constraints that name a clock outside the bound array, since the zone operation is
    // given both together.
    if (c.i < clocks && c.j < clocks) {
      differences_.push_back(c);
    }
  }
}

// The dimension must match exactly, because the bounds are passed as a bare pointer without a
// length. An empty zone returns before that test, as there is nothing to widen.
void ExtrapolationFilter::extrapolate(const SymbolicState &, dbm::fed_t &zone) {
  if (zone.isEmpty()) {
    return;
  }
  if (zone.dimension() != maxBounds_.size()) {
    throwDimension("Extrapolation", zone.dimension(), maxBounds_.size());
  }
  zone.extrapolateByMaxKeepingDifferences(
      differences_.data(), differences_.data() + differences_.size(), maxBounds_.data());
  if (drift_) {
    addDrift(zone, maxBounds_.data());
  }
}

// Widening comes before the base `put`, which frees the inactive clocks and hands the item on;
// that call stays outside the guard because the state is no longer this method's to recycle.
bool ExtrapolationFilter::put(Successor *item) {
  SymbolicState *state = item->state;
  try {
    extrapolate(*state, state->getZone());
  } catch (...) {
    state->recycle();
    throw;
  }
  return ActiveClockReductionFilter::put(item);
}

// ---- LocalExtrapolationFilter ----------------------------------------------------------------

void LocalExtrapolationFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::DORVU_DRIFT) {
    drift_ = flagOf(value);
  } else if (key == verifier::SYSTEM) {
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
    clockCount_ = system_ ? std::max(system_->getClockCount(), 1) : 1;
  } else if (key == verifier::EXPRESSION_INFO) {
    info_ = infoOf(value);
  }
}

// The tables are sized before the visit because `visitLocation` writes into them and reads
// `clockCount_`. Assigning empty lists also discards those of an earlier call.
void LocalExtrapolationFilter::prepare() {
  requireSystem(system_, "Local extrapolation");
  clockCount_ = std::max(system_->getClockCount(), 1);
  locationBounds_.assign(static_cast<std::size_t>(system_->getLocationTable().size()), {});
  bounds_.assign(static_cast<std::size_t>(clockCount_), kNoBound);
  system_->accept(*static_cast<ModelVisitor *>(this));
}

void LocalExtrapolationFilter::visitLocation(Location &location) {
  const std::int32_t number = location.getNumber();
  if (number < 0 || static_cast<std::size_t>(number) >= locationBounds_.size()) {
    return;
  }
  const ExtrapolationInfo merged = localBounds(*system_, info_, location);
  std::vector<Entry> &list = locationBounds_[static_cast<std::size_t>(number)];
  list.clear();
  const std::int32_t zero =
      std::max(boundOf(merged.getLowerBounds(), 0), boundOf(merged.getUpperBounds(), 0));
  // `extrapolate` starts clock 0 at 0, so a bound of 0 or less could never win the maximum and
  // needs no entry.
  if (zero > 0) {
    list.push_back({0, zero});
  }
  for (std::int32_t i = 1; i < clockCount_; ++i) {
    const std::int32_t bound =
        std::max(boundOf(merged.getLowerBounds(), i), boundOf(merged.getUpperBounds(), i));
    // Unbounded clocks get no entry, which keeps the lists short for the loop run on every state.
    // With bounds 3 and 10 on clock 1 and none on clock 2, the list holds only {1, 10}.
    if (bound > kNoBound) {
      list.push_back({i, bound});
    }
  }
}

const std::vector<LocalExtrapolationFilter::Entry> &
LocalExtrapolationFilter::boundsOf(std::int32_t location) const {
  // A shared empty list lets the method return a reference for an unknown number too.
  static const std::vector<Entry> none;
  if (location < 0 || static_cast<std::size_t>(location) >= locationBounds_.size()) {
    return none;
  }
  return locationBounds_[static_cast<std::size_t>(location)];
}

// Uses `bounds_` as scratch space sized in `prepare`, so a call allocates no array of its own, but
// two calls on one stage must not overlap. The zone may have fewer clocks than the model, not
// more.
void LocalExtrapolationFilter::extrapolate(const SymbolicState &state, dbm::fed_t &zone) {
  const std::uint32_t n = zone.dimension();
  if (zone.isEmpty()) {
    return;
  }
  if (n > bounds_.size()) {
    throwDimension("Local extrapolation", n, bounds_.size());
  }
  std::int32_t *bounds = bounds_.data();
  bounds[0] = 0;
  // Resets only the part this zone uses, so nothing from the previous state leaks in.
  std::fill(bounds + 1, bounds + n, kNoBound);
  const std::int32_t processes = state.getStaticProcessCount();
  for (std::int32_t p = 0; p < processes; ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location == nullptr) {
      continue;
    }
    for (const Entry &e : boundsOf(location->getNumber())) {
      if (static_cast<std::uint32_t>(e.clock) < n) {
        // The largest bound among the current locations wins: with 5 in one process and 8 in
        // another, the clock gets 8. A clock named in none of the lists stays unbounded.
        bounds[e.clock] = std::max(bounds[e.clock], e.bound);
      }
    }
  }
  zone.extrapolateByMaxPlus(bounds);
  if (drift_) {
    addDrift(zone, bounds);
  }
}

bool LocalExtrapolationFilter::put(Successor *item) {
  return extrapolateThenPass(
      item, [this](const SymbolicState &s, dbm::fed_t &z) { extrapolate(s, z); }, next);
}

// ---- LULocalExtrapolationFilter --------------------------------------------------------------

void LULocalExtrapolationFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::DORVU_DRIFT) {
    drift_ = flagOf(value);
  } else if (key == verifier::SYSTEM) {
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
    clockCount_ = system_ ? system_->getClockCount() : 0;
    processCount_ = system_ ? system_->getProcessCount() : 0;
  } else if (key == verifier::EXPRESSION_INFO) {
    info_ = infoOf(value);
  } else if (key == verifier::EXTRAPOLATE_LU) {
    useLowerUpper_ = flagOf(value);
  }
}

// Visiting must come before the collapse below, which rewrites the finished lists. The working
// arrays get at least one element, since `extrapolate` always writes entry 0.
void LULocalExtrapolationFilter::prepare() {
  requireSystem(system_, "Lower/upper extrapolation");
  clockCount_ = system_->getClockCount();
  processCount_ = system_->getProcessCount();
  locationBounds_.assign(static_cast<std::size_t>(system_->getLocationTable().size()), {});
  lower_.assign(static_cast<std::size_t>(std::max(clockCount_, 1)), kNoBound);
  upper_.assign(static_cast<std::size_t>(std::max(clockCount_, 1)), kNoBound);
  system_->accept(*static_cast<ModelVisitor *>(this));
  if (!useLowerUpper_) {
    // One bound for both sides, except for the fastest-trace clock whose lower bounds are what
    // the cost of a trace is read from.
    for (std::vector<Entry> &list : locationBounds_) {
      for (Entry &e : list) {
        if (e.clock != hiddenClock) {
          // For example {2, 3, 10} becomes {2, 10, 10}; a side without a bound takes over the
          // other side's.
          e.lower = e.upper = std::max(e.lower, e.upper);
        }
      }
    }
  }
}

void LULocalExtrapolationFilter::visitLocation(Location &location) {
  const std::int32_t number = location.getNumber();
  if (number < 0 || static_cast<std::size_t>(number) >= locationBounds_.size()) {
    return;
  }
  const ExtrapolationInfo merged = localBounds(*system_, info_, location);
  std::vector<Entry> &list = locationBounds_[static_cast<std::size_t>(number)];
  list.clear();
  const std::int32_t lower0 = boundOf(merged.getLowerBounds(), 0);
  const std::int32_t upper0 = boundOf(merged.getUpperBounds(), 0);
  if (std::max(lower0, upper0) > 0) {
    list.push_back({0, lower0, upper0});
  }
  for (std::int32_t i = 1; i < clockCount_; ++i) {
    const std::int32_t lower = boundOf(merged.getLowerBounds(), i);
    const std::int32_t upper = boundOf(merged.getUpperBounds(), i);
    // One bounded side is enough for an entry, so the other may still hold -1073741823; the
    // maximum in `extrapolate` then ignores it.
    if (std::max(lower, upper) > kNoBound) {
      list.push_back({i, lower, upper});
    }
  }
}

const std::vector<LULocalExtrapolationFilter::Entry> &
LULocalExtrapolationFilter::boundsOf(std::int32_t location) const {
  static const std::vector<Entry> none;
  if (location < 0 || static_cast<std::size_t>(location) >= locationBounds_.size()) {
    return none;
  }
  return locationBounds_[static_cast<std::size_t>(location)];
}

// Works like the local stage, but joins the two sides independently: entries (3, 10) and (6, 4)
// for one clock give lower 6 and upper 10.
void LULocalExtrapolationFilter::extrapolate(const SymbolicState &state, dbm::fed_t &zone) {
  const std::uint32_t n = zone.dimension();
  if (zone.isEmpty()) {
    return;
  }
  if (n > lower_.size()) {
    throwDimension("Lower/upper extrapolation", n, lower_.size());
  }
  std::int32_t *lower = lower_.data();
  std::int32_t *upper = upper_.data();
  lower[0] = upper[0] = 0;
  std::fill(lower + 1, lower + n, kNoBound);
  std::fill(upper + 1, upper + n, kNoBound);
  // Stays within both the model's process count and the number of static processes the state has.
  const std::int32_t processes = std::min(processCount_, state.getStaticProcessCount());
  for (std::int32_t p = 0; p < processes; ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location == nullptr) {
      continue;
    }
    for (const Entry &e : boundsOf(location->getNumber())) {
      if (static_cast<std::uint32_t>(e.clock) < n) {
        lower[e.clock] = std::max(lower[e.clock], e.lower);
        upper[e.clock] = std::max(upper[e.clock], e.upper);
      }
    }
  }
  zone.extrapolateByLowerUpperPlus(lower, upper);
  if (drift_) {
    // The drift relaxation takes the upper bounds only, after the zone has been widened.
    addDrift(zone, upper);
  }
}

bool LULocalExtrapolationFilter::put(Successor *item) {
  return extrapolateThenPass(
      item, [this](const SymbolicState &s, dbm::fed_t &z) { extrapolate(s, z); }, next);
}
