#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "exploration/transition_filter.h"

class FilterConfiguration;

/// The transition stage for processes that synchronise in the CSP manner: every process that has
/// a channel in its CSP channel set takes part in each synchronisation on it, with one edge each,
/// and no edge sends or receives. The items and their order follow the plain transition stage:
/// edges that need no partner first, one at a time, then per channel in increasing number each
/// combination of one enabled edge per participating process (the lowest-numbered process varies
/// fastest), then the end marker.
///
/// An edge needs partners when its synchronisation value names a channel that at least two static
/// processes have in their CSP sets; every other enabled edge (no synchronisation, a receive, a
/// channel of one process only) goes alone. A channel is blocked in a state when some process with
/// it in its set has no enabled edge on it. With a process in a committed location only
/// transitions that involve a committed process are listed.
///
/// Allocates nothing per state: the per-process counts and the member table are sized by
/// `prepare`.
class CSPTransitionFilter : public TransitionFilter {
public:
  /// Sizes the tables as the plain stage does and computes the shared channels and, for each of
  /// them, the processes that have it in their sets. Bug without a system.
  void prepare() override;

  /// Whether channel c is shared by the CSP sets of two or more static processes (after
  /// `prepare`).
  bool isSharedChannel(std::uint32_t channel) const;

protected:
  void enumerate(Successor &item, SymbolicState &state) override;

private:
  /// The joint transitions of one shared channel whose emit block holds at least one edge.
  void emitJoint(Successor &item, SymbolicState &state, std::uint32_t channel, bool committed);
  void resetCounts();

  /// Bit c set when channel c lies in the CSP sets of at least two static processes;
  /// (channels + 32) / 32 words.
  std::vector<std::uint32_t> sharedChannels_;
  /// Per channel c (entry c - 1), the static processes with c in their CSP sets, in increasing
  /// order: `members_[memberBegin_[c - 1] .. memberBegin_[c])`; empty for channels not shared.
  std::vector<std::uint32_t> memberBegin_;
  std::vector<std::uint32_t> members_;
  /// Scratch of one channel: per static process its number of listed edges and the offset of the
  /// first in `edgeSlots_` (a process's edges are contiguous, the scan visits processes in order),
  /// and the processes with edges, in increasing order.
  std::vector<std::uint32_t> counts_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> participants_;
};

/// The registry factory the model checker registers under "transition-filter" and
/// "transition-filter-liveness" for models that synchronise in the CSP manner.
std::unique_ptr<pipeline::Connectable> createCSPTransitionFilter(FilterConfiguration &,
                                                                 const char *name);
