/*
 * Works out, per location of the model, which clocks still matter there, and removes the
 * constraints on all others from each successor passing through. A system has to be set before
 * prepare, which sizes the per-location lists and the shared scratch mask and then walks the
 * model, so that visitLocation fills in one list per static location. For each item, put combines
 * the lists of the current locations into the mask, frees the clocks left at 0 and hands the item
 * on. Because put writes to the member mask, one instance handles one item at a time.
 */
#include "exploration/active_clock_reduction_filter.h"

#include <algorithm>
#include <set>
#include <string>

#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"

namespace {

constexpr std::int32_t kNoBound = -1073741823;

// Clocks missing from the map get kNoBound, so callers can take the maximum of two maps without
// asking whether an entry exists.
std::int32_t boundOf(const ExtrapolationInfo::BoundMap &bounds, std::int32_t clock) {
  const auto found = bounds.find(clock);
  return found == bounds.end() ? kNoBound : found->second;
}

} // namespace

void ActiveClockReductionFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
    clockCount_ = system_ ? system_->getClockCount() : 0;
  } else if (key == verifier::EXPRESSION_INFO) {
    info_ = value != nullptr ? *static_cast<const ExtrapolationInfo *>(value) : ExtrapolationInfo();
  }
}

void ActiveClockReductionFilter::requireSystem(const char *stage) const {
  if (!system_) {
    throw Bug(std::string(stage) + " prepared without a system");
  }
}

void ActiveClockReductionFilter::prepare() {
  requireSystem("Active-clock reduction");
  clockCount_ = system_->getClockCount();
  activeClocks_.assign(static_cast<std::size_t>(system_->getLocationTable().size()), {});
  // At least one byte even for a clock count of 0, because put compares zone dimensions with this
  // size before it writes.
  mask_.assign(static_cast<std::size_t>(std::max(clockCount_, 1)), 0);
  system_->accept(*static_cast<ModelVisitor *>(this));
}

void ActiveClockReductionFilter::visitLocation(Location &location) {
  const std::int32_t number = location.getNumber();
  if (number < 0 || static_cast<std::size_t>(number) >= activeClocks_.size()) {
    return; // a location of a dynamic process: the reduction looks at static processes only
  }
  // Merging into a fresh object leaves info_ unchanged for the next location visited.
  ExtrapolationInfo merged;
  merged.merge(info_);
  const Process &process =
      *system_->getProcesses().at(static_cast<std::size_t>(location.getProcessIndex()));
  merged.merge(process.getBounds(location.getLocalIndex()));

  std::set<std::int32_t> active;
  for (std::int32_t i = 1; i < clockCount_; ++i) {
    const std::int32_t bound =
        std::max(boundOf(merged.getLowerBounds(), i), boundOf(merged.getUpperBounds(), i));
    // One bound on either side is enough. With 3 clocks, a lower bound of 5 on clock 1 and no
    // entry for clock 2, only clock 1 becomes active here.
    if (bound > kNoBound) {
      active.insert(i);
    }
  }
  // A difference constraint keeps both of its clocks even when neither has a bound of its own.
  // Clock 0 is left out because it is the reference clock.
  for (const dbm::diffconstraint_t &c : merged.getDifferenceConstraints()) {
    for (const std::uint32_t clock : {c.i, c.j}) {
      if (clock != 0 && clock < static_cast<std::uint32_t>(clockCount_)) {
        active.insert(static_cast<std::int32_t>(clock));
      }
    }
  }
  activeClocks_[static_cast<std::size_t>(number)].assign(active.begin(), active.end());
}

const std::vector<std::int32_t> &
ActiveClockReductionFilter::activeClocksOf(std::int32_t location) const {
  static const std::vector<std::int32_t> none;
  if (location < 0 || static_cast<std::size_t>(location) >= activeClocks_.size()) {
    return none;
  }
  return activeClocks_[static_cast<std::size_t>(location)];
}

void ActiveClockReductionFilter::computeActiveMask(const SymbolicState &state,
                                                   std::uint8_t *mask) const {
  const std::uint32_t n = state.getZone().dimension();
  const auto known = std::min(n, static_cast<std::uint32_t>(std::max(clockCount_, 0)));
  std::fill(mask, mask + n, std::uint8_t{1});
  // Clears only the clocks from 1 up to the prepared count. With a zone of dimension 5 and 3
  // prepared clocks, entries 1 and 2 become 0 while 0, 3 and 4 stay 1. The min with 1 keeps the
  // range valid when the known count is 0.
  std::fill(mask + std::min(1U, known), mask + known, std::uint8_t{0});
  if (hiddenClock >= 0 && static_cast<std::uint32_t>(hiddenClock) < n) {
    mask[hiddenClock] = 1;
  }
  const std::int32_t processes = state.getStaticProcessCount();
  for (std::int32_t p = 0; p < processes; ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location == nullptr) {
      continue;
    }
    for (const std::int32_t clock : activeClocksOf(location->getNumber())) {
      if (static_cast<std::uint32_t>(clock) < n) {
        mask[clock] = 1;
      }
    }
  }
}

bool ActiveClockReductionFilter::put(Successor *item) {
  SymbolicState *state = item->state;
  dbm::fed_t &zone = state->getZone();
  const std::uint32_t n = zone.dimension();
  // Checked before the mask is filled, since computeActiveMask writes n bytes into it.
  if (n > mask_.size()) {
    // A zone wider than the model prepared for: the stage was not prepared for this system.
    state->recycle();
    throw Bug("Active-clock reduction got a zone of dimension " + std::to_string(n) +
              " for a model of " + std::to_string(clockCount_) + " clocks");
  }
  computeActiveMask(*state, mask_.data());
  for (std::uint32_t i = 1; i < n; ++i) {
    if (mask_[i] == 0) {
      zone.unconstrainClock(i);
    }
  }
  return next->put(item);
}
