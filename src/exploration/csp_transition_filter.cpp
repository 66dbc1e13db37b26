/*
 * Builds, for one state at a time, the transitions in which every process that knows a shared
 * channel moves together. The preparation step derives from the processes' channel sets which
 * channels are shared and who belongs to each. The enumeration then makes one scan over the
 * enabled edges, emitting solo edges at once and collecting the others per channel. Only after the
 * scan are the collected edges combined, because a channel's partners are not known earlier.
 */
#include "exploration/csp_transition_filter.h"

#include <algorithm>
#include <cstdint>

#include "exploration/filter_configuration.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/symbolic_state.h"

namespace {

// A bit beyond the end of the set counts as clear, so sets shorter than the channel range need no
// padding. Bit 37, for example, is bit 5 of word 1.
bool hasBit(const std::vector<std::uint32_t> &set, std::uint32_t bit) {
  const std::size_t word = bit / 32u;
  return word < set.size() && (set[word] & (std::uint32_t{1} << (bit % 32u))) != 0;
}

} // namespace

void CSPTransitionFilter::prepare() {
  TransitionFilter::prepare();
  const std::vector<ProcessRef> &processes = system_->getProcesses();
  // Channels count from 1 and bit 0 stays in the range, so 31 channels fit in one word while 32
  // need two.
  const std::size_t words = (static_cast<std::size_t>(channelCount_) + 32) / 32;

  // A bit set in two or more processes' sets: seen once before and seen again.
  sharedChannels_.assign(words, 0);
  std::vector<std::uint32_t> seen(words, 0);
  for (const ProcessRef &process : processes) {
    const std::vector<std::uint32_t> &set = process->getCspChannels();
    for (std::size_t w = 0; w < words && w < set.size(); ++w) {
      // The test against `seen` must come before the update below it; otherwise a channel of a
      // single process would already count as shared.
      sharedChannels_[w] |= seen[w] & set[w];
      seen[w] |= set[w];
    }
  }

  memberBegin_.assign(static_cast<std::size_t>(channelCount_) + 1, 0);
  members_.clear();
  for (std::uint32_t c = 1; c <= channelCount_; ++c) {
    // The offset is written for channels that are not shared too, which gives them an empty range.
    memberBegin_[c - 1] = static_cast<std::uint32_t>(members_.size());
    if (!hasBit(sharedChannels_, c)) {
      continue;
    }
    for (std::uint32_t p = 0; p < processCount_; ++p) {
      if (hasBit(processes[p]->getCspChannels(), c)) {
        members_.push_back(p);
      }
    }
  }
  memberBegin_[channelCount_] = static_cast<std::uint32_t>(members_.size());

  counts_.assign(slotCount_, 0);
  starts_.assign(slotCount_, 0);
  participants_.clear();
  participants_.reserve(slotCount_);
}

bool CSPTransitionFilter::isSharedChannel(std::uint32_t channel) const {
  return channel <= channelCount_ && hasBit(sharedChannels_, channel);
}

void CSPTransitionFilter::enumerate(Successor &item, SymbolicState &state) {
  startScan(state);
  const bool committed = state.hasCommittedLocation();
  bool anyJoint = false;

  scanEnabledEdges(state, [&](Edge *edge, const Location &location, std::int32_t value) {
    if (value > 0 && isSharedChannel(static_cast<std::uint32_t>(value))) {
      // Collected even when another process is committed and this one is not: a partner may be the
      // committed one, which `emitJoint` decides.
      collect(edge, value);
      anyJoint = true;
    } else if (!committed || location.isCommitted()) {
      transitionBuffer_[0] = edge;
      emit(item, 1);
    }
  });
  if (!anyJoint) {
    return;
  }
  for (std::uint32_t c = 0; c < channelCount_; ++c) {
    if (sendEnd_[c] != sendBegin_[c]) {
      emitJoint(item, state, c, committed);
    }
  }
}

void CSPTransitionFilter::emitJoint(Successor &item, SymbolicState &state, std::uint32_t c,
                                    bool committed) {
  // Counts of an earlier channel are cleared here rather than after it, so that an exception
  // thrown behind this stage leaves nothing stale for the next state.
  resetCounts();
  for (std::uint32_t y = sendBegin_[c]; y < sendEnd_[c]; ++y) {
    const auto p = static_cast<std::uint32_t>(edgeSlots_[y]->getProcess()->getIndex());
    if (counts_[p] == 0) {
      starts_[p] = y;
      participants_.push_back(p);
    }
    ++counts_[p];
  }

  for (std::uint32_t m = memberBegin_[c]; m < memberBegin_[c + 1]; ++m) {
    if (counts_[members_[m]] == 0) {
      return; // a member that cannot take part blocks the channel
    }
  }
  if (committed) {
    const bool anyCommitted =
        std::any_of(participants_.begin(), participants_.end(),
                    [&state](std::uint32_t p) { return state.getLocation(p)->isCommitted(); });
    if (!anyCommitted) {
      return;
    }
  }
  const std::uint32_t combinations = combinationsOf(participants_, counts_, state, c);
  const std::size_t length = participants_.size();
  // Reads k as a mixed-radix number with one digit per participant. With 2 and 3 edges, k = 3
  // gives digits 1 and 1, so both processes take their second edge.
  for (std::uint64_t k = 0; k < combinations; ++k) {
    std::uint64_t r = k;
    std::size_t at = 0;
    for (const std::uint32_t p : participants_) {
      transitionBuffer_[at++] = edgeSlots_[starts_[p] + static_cast<std::uint32_t>(r % counts_[p])];
      r /= counts_[p];
    }
    emit(item, length);
  }
}

void CSPTransitionFilter::resetCounts() {
  for (const std::uint32_t p : participants_) {
    counts_[p] = 0;
  }
  participants_.clear();
}

std::unique_ptr<pipeline::Connectable> createCSPTransitionFilter(FilterConfiguration &,
                                                                 const char *) {
  return std::make_unique<CSPTransitionFilter>();
}
