// Clock rates, stepping back over a transition, and the channel priority relation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "base/exceptions.h"
#include "dbm/federation.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/state_decorator.h"
#include "model/system.h"

namespace {

// The rate as an int for the message: truncated toward zero, NaN as 0 and out-of-range values
// clamped, so no rate makes the conversion undefined.
std::int32_t rateForMessage(double rate) {
  // NaN has to be tested first: it fails both comparisons below and would reach the cast.
  if (std::isnan(rate)) {
    return 0;
  }
  // Both limits are exact as doubles, and the comparisons catch the infinities too.
  if (rate >= 2147483647.0) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rate <= -2147483648.0) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rate);
}

std::string clockName(const Variable *variable) {
  return variable != nullptr ? variable->getName() : std::string();
}

// The upper bits of the index choose the word and the low five the bit: bit 37 is bit 5 of word 1.
void setBit(std::uint32_t *words, std::uint32_t bit) { words[bit >> 5] |= 1U << (bit & 31); }
bool testBit(const std::uint32_t *words, std::uint32_t bit) {
  return ((words[bit >> 5] >> (bit & 31)) & 1U) != 0;
}

} // namespace

// Room for two bit sets of the static clocks, one behind the other: the stopped clocks, then the
// clocks given a rate. For 40 clocks each needs 2 words, so the result is 4.
std::size_t System::stoppedClockWords() const { return 2 * ((clocks_.size() + 31) / 32); }

// The words are not cleared here; computeStoppedClocks does that when it needs them. A later call
// may move the buffer if the number of clocks has grown.
std::uint32_t *System::stoppedClockBuffer() {
  stoppedClocks_.resize(stoppedClockWords());
  return stoppedClocks_.data();
}

// Collects the rates set by the current location of each process and reports whether any clock is
// stopped. The buffer must have stoppedClockWords() words. If no rate is met it is left unwritten,
// so after a false result its contents should not be relied on.
bool System::computeStoppedClocks(PublicState *state, std::uint32_t *stopped) {
  const std::size_t b = (clocks_.size() + 31) / 32;
  std::uint32_t *given = stopped + b;
  bool cleared = false;
  bool anyStopped = false;
  for (std::size_t p = 0; p < processes_.size(); ++p) {
    const Location *location = state->getLocation(static_cast<std::uint32_t>(p));
    if (location == nullptr) {
      continue;
    }
    for (const ClockRate &record : location->getRates()) {
      const std::int32_t clock = record.clock->evaluate(state);
      // The checked access turns a clock number outside the static clocks, negative ones included,
      // into an exception instead of a stray read.
      const Variable *variable = getVariable(clocks_.at(static_cast<std::size_t>(clock)));
      // Hybrid clocks are left out of both sets, and their rates are not limited to 0 and 1.
      if (variable != nullptr && variable->isHybrid()) {
        continue;
      }
      // A rate is double code whatever its flag says (the flag only marks a rate that varies):
      // its value is the double result the evaluation leaves. Reading the int result instead
      // would take the shared constant 1.0, whose int result is 0, for a stopped clock.
      record.rate->evaluate(state);
      const double rate = state->doubleResult;
      // Clearing waits for the first rate that counts, so states without rates cost no writes.
      if (!cleared) {
        std::fill_n(stopped, 2 * b, 0U);
        cleared = true;
      }
      const auto bit = static_cast<std::uint32_t>(clock);
      if (rate == 0.0) {
        setBit(stopped, bit);
        setBit(given, bit);
        anyStopped = true;
      } else if (rate == 1.0) {
        if (testBit(given, bit) && testBit(stopped, bit)) {
          throw RuntimeException("[%s.%s] Conflicting %s'==1", processes_[p]->getName().c_str(),
                                 location->getName().c_str(), clockName(variable).c_str());
        }
        setBit(given, bit);
      } else {
        throw RuntimeException("[%s.%s:%s] Clock rate(%d) must be 0 or 1.",
                               processes_[p]->getName().c_str(), location->getName().c_str(),
                               clockName(variable).c_str(), rateForMessage(rate));
      }
    }
  }
  return anyStopped;
}

// Turns the zones after a transition into those before it, in place. Invariants, the extra
// condition and guards are evaluated first, then the updates, all through the recorder, which
// collects clock constraints and assignments. A non-null mask, with one entry per process,
// overrides owner; otherwise a negative owner selects every process. The transition is an array of
// edges ended by a null pointer.
void System::stepBack(PublicState *state, Edge *const *transition, dbm::fed_t &fed,
                      Expression *extra, std::int32_t owner, const std::uint8_t *mask) {
  if (stepBackLog_ == nullptr) {
    stepBackLog_ = std::make_unique<StepBackLog>();
  }
  // The buffers have one entry per static slot. They must reach full size before the recorder is
  // built, because it is handed their raw addresses.
  stepBackInts_.resize(static_cast<std::size_t>(intSlots_));
  stepBackMetas_.resize(static_cast<std::size_t>(metaSlots_));
  stepBackDoubles_.resize(static_cast<std::size_t>(doubleSlots_));
  StepBackRecorder recorder(state, stepBackInts_.data(), stepBackMetas_.data(),
                            stepBackDoubles_.data(), *stepBackLog_);

  // The recorder accepts every clock constraint, so a false result comes from the discrete part:
  // then no valuation leads through the transition.
  bool possible = true;
  for (std::size_t p = 0; possible && p < processes_.size(); ++p) {
    const bool selected =
        mask != nullptr ? mask[p] != 0 : owner < 0 || processes_[p]->getOwner() == owner;
    const Location *location = state->getLocation(static_cast<std::uint32_t>(p));
    if (selected && location != nullptr && location->getInvariant() != nullptr) {
      possible = location->getInvariant()->evaluate(&recorder) != 0;
    }
  }
  if (possible && extra != nullptr) {
    possible = extra->evaluate(&recorder) != 0;
  }
  for (Edge *const *edge = transition; possible && *edge != nullptr; ++edge) {
    possible = (*edge)->applyGuard(&recorder);
  }
  if (!possible) {
    fed.setEmpty();
    return;
  }
  // Updates come after all conditions, since guards and invariants here speak of the values before
  // the transition.
  applyUpdates(&recorder, transition);

  // Undo the assignments from the last to the first: the clock had the assigned value (or the
  // other clock's value) after the transition, and any value before it.
  const auto &assignments = recorder.getAssignments();
  // For x := 5 followed by y := x, going backwards first ties y to x and frees y, then fixes x at
  // 5 and frees x. Forwards, x would be freed before y could pass its bound on to it.
  for (auto it = assignments.rbegin(); it != assignments.rend(); ++it) {
    const auto clock = static_cast<std::uint32_t>(it->first);
    // The sign tells the two kinds apart: (2, 5) means clock 2 was set to 5, (2, -3) that it was
    // copied from clock 3. A copy is expressed by two differences of at most 0, which together
    // force equality.
    if (it->second >= 0) {
      fed.constrainClockTo(clock, it->second);
    } else {
      const auto other = static_cast<std::uint32_t>(-it->second);
      fed.addConstraint(clock, other, dbm::RAW_WEAK_ZERO);
      fed.addConstraint(other, clock, dbm::RAW_WEAK_ZERO);
    }
    fed.unconstrainClock(clock);
  }
  const auto &constraints = recorder.getConstraints();
  // The recorded constraints hold before the assignments, so they may only be added once those are
  // undone; earlier, freeing a clock would wipe them out.
  if (!constraints.empty()) {
    fed.addConstraints(constraints.data(), static_cast<std::uint32_t>(constraints.size()));
  }
}

// Index 0 stands for the default priority, hence one row and column more than there are channels:
// 3 channels need 16 bits, one word. All earlier relations are lost.
void System::resizeChannelPriorities(std::int32_t channels) {
  priorityChannels_ = channels;
  const std::size_t n = static_cast<std::size_t>(channels) + 1;
  priorityMatrix_.assign((n * n + 31) / 32, 0U);
  priorityOrderTotal_ = false;
}

void System::setPriorityBit(std::int32_t a, std::int32_t b, bool value) {
  // Rows are the higher side, columns the lower. With 3 channels, "2 over 1" is bit 2 * 4 + 1 = 9.
  const auto bit = static_cast<std::size_t>(a) * static_cast<std::size_t>(priorityChannels_ + 1) +
                   static_cast<std::size_t>(b);
  if (value) {
    priorityMatrix_[bit >> 5] |= 1U << (bit & 31);
  } else {
    priorityMatrix_[bit >> 5] &= ~(1U << (bit & 31));
  }
}

// Enters only the direct pairs; what follows from chains of levels is added by
// computeChannelPriorities.
void System::addChannelPriority(const std::vector<std::int32_t> &level,
                                const std::vector<std::int32_t> &lower) {
  for (std::int32_t a : level) {
    for (std::int32_t b : lower) {
      setPriorityBit(a, b, true);
    }
  }
}

// Gives each unlisted channel the standing of index 0 towards the listed ones. If 1 is above 0 and
// 2 is unlisted, 1 also comes to be above 2. Relations to 0 must already be entered. They are only
// read here, as both loops start at 1. A channel past the end of the list counts as unlisted.
void System::applyDefaultPriority(const std::vector<bool> &listed) {
  const std::int32_t n = priorityChannels_;
  auto isListed = [&listed](std::int32_t c) {
    return static_cast<std::size_t>(c) < listed.size() && listed[static_cast<std::size_t>(c)];
  };
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!isListed(i)) {
      continue;
    }
    for (std::int32_t j = 1; j <= n; ++j) {
      if (isListed(j)) {
        continue;
      }
      setPriorityBit(i, j, hasPriorityOver(i, 0));
      setPriorityBit(j, i, hasPriorityOver(0, i));
    }
  }
}

bool System::computeChannelPriorities(std::string &error) {
  const std::int32_t size = priorityChannels_ + 1;
  // Transitive closure: 1 over 2 and 2 over 3 give 1 over 3. The middle channel k must be the
  // outermost loop, or longer chains could be missed in a single pass.
  for (std::int32_t k = 0; k < size; ++k) {
    for (std::int32_t i = 0; i < size; ++i) {
      if (!hasPriorityOver(i, k)) {
        continue;
      }
      for (std::int32_t j = 0; j < size; ++j) {
        if (hasPriorityOver(k, j)) {
          setPriorityBit(i, j, true);
        }
      }
    }
  }
  // After the closure, any cycle shows up as a pair with priority both ways, so this test finds
  // cycles of every length.
  for (std::int32_t i = 0; i < size; ++i) {
    for (std::int32_t j = 0; j < size; ++j) {
      if (hasPriorityOver(i, j) && hasPriorityOver(j, i)) {
        error = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") % i % j).str();
        return false;
      }
    }
  }
  // Splits the channels into groups: each round moves the later channels of the same group that
  // are comparable with channel i - 1 into a new group i. If only channel 1 is above 0 and 2, the
  // levels become 0, 1, 0.
  std::vector<std::int32_t> levels(static_cast<std::size_t>(size), 0);
  for (std::int32_t i = 1; i < size; ++i) {
    for (std::int32_t j = i; j < size; ++j) {
      if (levels[static_cast<std::size_t>(j)] == levels[static_cast<std::size_t>(i - 1)] &&
          (hasPriorityOver(i - 1, j) || hasPriorityOver(j, i - 1))) {
        levels[static_cast<std::size_t>(j)] = i;
      }
    }
  }
  // The order counts as total when channels of different groups are always comparable. One pair
  // that is not still means success, but priorityOrderTotal_ is then left unset.
  for (std::int32_t c = 0; c < size; ++c) {
    for (std::int32_t i = 0; i < size; ++i) {
      if (levels[static_cast<std::size_t>(c)] != levels[static_cast<std::size_t>(i)] &&
          !hasPriorityOver(c, i) && !hasPriorityOver(i, c)) {
        return true;
      }
    }
  }
  priorityOrderTotal_ = true;
  return true;
}
