#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/edge.h"
#include "model/symbolic_state.h"
#include "model/system.h"

/// Lists the enabled transitions of a symbolic state. For each state it emits one `Successor` per
/// transition whose edges' guard predicates hold (the zone is not touched), all carrying the same
/// state and a transition it rebuilds for the next one: unsynchronised edges first (processes by
/// number, edges in list order), then per channel in increasing number the binary handshakes
/// (emitter by emitter, receivers in list order) or the broadcast groups (the lowest-numbered
/// receiving process varies fastest); then an item with the empty transition ends the group.
/// With a process in a committed location only transitions that involve a committed process are
/// listed; a broadcast counts a receiver by its enabled receiving edges, so where such a receiver's
/// clock guard fails the broadcast successor stage drops what is left without it. Priorities are
/// left to the stages behind.
///
/// The processes are scanned by slot: the static processes, then the dynamic processes that the
/// system has compiled so far (slot number = process index). The enumeration allocates nothing
/// per state: every table is sized by `prepare` from the edges' recorded synchronisation values,
/// over every process the system holds; only a state whose slots go beyond what was prepared
/// (the system compiled another dynamic process since) makes the stage prepare again.
class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor> {
public:
  /// Empty tables and no system until "verifier:SYSTEM" and `prepare`.
  TransitionFilter() = default;

  /// "verifier:SYSTEM" replaces the kept system (retained); other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Sizes the tables for the system's static and dynamic processes and its channels. Bug without
  /// a system.
  void prepare() override;
  /// Takes over `state`, emits its transitions and the end marker; returns the answer to the end
  /// marker. `SuccessorException` "$Combinatorial_explosion_caused_overflow" when the
  /// combinations of one broadcast exceed 2^32 - 1; `Bug` for a synchronisation value the edge
  /// did not record, or a live slot the system has no process for. On an exception before the end
  /// marker the state goes back to the pool; one from the end marker's `put` leaves it with the
  /// stages behind.
  bool put(SymbolicState *state) override;

protected:
  /// Can veto an enabled edge by its synchronisation value before it is used; true by default.
  virtual bool acceptsSynchronisation(std::int32_t value) {
    (void)value;
    return true;
  }

  /// Emits every enabled transition of the state through `item` (the end marker is `put`'s).
  /// A stage with another synchronisation rule replaces this scan and keeps the rest.
  virtual void enumerate(Successor &item, SymbolicState &state);
  /// Checks that the stage is prepared, prepares again when the state has live slots beyond the
  /// prepared processes, and resets the fill cursors of the edge blocks.
  void startScan(const SymbolicState &state);
  /// Appends an enabled edge to the block of its channel (emit side for value > 0). `Bug` for a
  /// value the edge did not record or a block that is full.
  void collect(Edge *edge, std::int32_t value);
  /// Puts the item with the first `length` entries of `transitionBuffer_` as its transition.
  void emit(Successor &item, std::size_t length);
  /// The number of transitions that take one of `counts[p]` edges of each process p listed in
  /// `processes` (1 for none). `SuccessorException` "$Combinatorial_explosion_caused_overflow"
  /// with the state's text and the channel's name when it exceeds 2^32 - 1.
  std::uint32_t combinationsOf(const std::vector<std::uint32_t> &processes,
                               const std::vector<std::uint32_t> &counts, SymbolicState &state,
                               std::uint32_t channel) const;
  [[noreturn]] void throwExplosion(SymbolicState &state, std::uint32_t channel) const;
  /// Calls `visit(edge, location, value)` for every enabled edge of the state's processes, the
  /// static ones then the dynamic ones, by slot number, and edges in list order; `value` is the
  /// edge's synchronisation value on the state, evaluated only once its guard predicate holds.
  template <typename Visit> void scanEnabledEdges(SymbolicState &state, Visit &&visit) {
    const auto slots = std::min(static_cast<std::uint32_t>(state.getSlotCount()), slotCount_);
    for (std::uint32_t i = 0; i < slots; ++i) {
      const Location *location = state.getLocation(i);
      if (location == nullptr) {
        continue;
      }
      for (const EdgeRef &ref : outgoingOf(processAt(i), *location)) {
        Edge *edge = ref.get();
        if (edge->isEnabled(&state)) {
          visit(edge, *location, edge->getSync()->evaluate(&state));
        }
      }
    }
  }

  /// The process of a slot: a static process, or the dynamic process of that index.
  const Process &processAt(std::uint32_t slot) const;

  SystemRef system_;
  /// Static processes.
  std::uint32_t processCount_ = 0;
  /// Static processes plus the dynamic processes the system held at `prepare`; the per-process
  /// tables have this many rows.
  std::uint32_t slotCount_ = 0;
  std::uint32_t channelCount_ = 0;
  /// The most receiving edges on one channel that leave one location of one process: the row
  /// length of the broadcast table.
  std::uint32_t maxReceivers_ = 0;
  /// One block per channel of its emitting edges, then one per channel of its receiving edges.
  std::vector<Edge *> edgeSlots_;
  /// Offsets into `edgeSlots_`, entry c - 1 for channel c: block starts and fill cursors. The
  /// block of a channel ends where the next one starts (one extra entry at the end of each).
  std::vector<std::uint32_t> sendBegin_;
  std::vector<std::uint32_t> sendEnd_;
  std::vector<std::uint32_t> receiveBegin_;
  std::vector<std::uint32_t> receiveEnd_;
  /// The transition being emitted, null-terminated: max(slots + 1, 3) entries.
  std::vector<Edge *> transitionBuffer_;

private:
  /// The outgoing edges of a location of a process; empty when the process has no list for it.
  static const std::vector<EdgeRef> &outgoingOf(const Process &process, const Location &location);
  void emitHandshakes(Successor &item, SymbolicState &state, std::uint32_t channel, bool committed);
  void emitBroadcasts(Successor &item, SymbolicState &state, std::uint32_t channel, bool committed);
  void resetBroadcastCounts();

  /// Broadcast scratch: receiving edges per process (rows of `maxReceivers_`), their counts and
  /// the processes that have some, in increasing order.
  std::vector<Edge *> broadcastTable_;
  std::vector<std::uint32_t> broadcastCounts_;
  std::vector<std::uint32_t> broadcastProcesses_;
};
