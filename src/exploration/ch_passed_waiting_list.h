#pragma once
// The passed/waiting list of the over-approximating representation: for every discrete part it
// keeps one zone, the convex hull of all zones reached with that discrete part. Successors are
// hulled before they are compared; a hull that the stored one does not cover replaces it, widened
// by it, and is queued again. The search explores fewer, larger states and may find traces that
// do not exist; for those, the trace check of the search puts exact zones back with `refine`.

#include <cstdint>
#include <memory>

#include "exploration/passed_waiting_list.h"

class FilterConfiguration;

/// The convex-hull list. Everything but storing (handing out, releasing, enumeration, clearing,
/// sizes, statistics, settings, the cost bound and its pruning pass) is that of
/// `CSSPassedWaitingList`.
///
/// A discrete part whose entries carry the exact mark is stored exactly: its successors are
/// compared and stored as `CSSPassedWaitingList` does (after the hull of their own zones), never
/// merged into a hull. `refine` sets the mark, and the entries later stored for that part keep
/// it, with retain flag 1, so the part stays exact until the list is cleared. While
/// `storeExactly` is on, every successor is stored as `CSSPassedWaitingList` stores it, zones
/// apart, retain flag its own, no mark.
class CHPassedWaitingList : public CSSPassedWaitingList {
public:
  /// Takes over the successor's state and replaces its federation by its hull. A state whose
  /// cost reaches the cost bound is refused (recycled, false), as `CSSPassedWaitingList` refuses
  /// it. With no entry of its discrete part stored, or one that it dominates, the hull is stored
  /// and queued; with one that covers it, the state is refused; otherwise the hull widened by the
  /// stored zone replaces the entry. An accepted state goes on with its (widened) hull. An empty
  /// state is refused; `Bug` (state recycled) without a store or an order; a null item: true.
  bool put(Successor *item) override;
  /// Replaces the first stored entry of the state's discrete part by one entry per zone of the
  /// state, of the removed entry's colour (waiting or passed), retain flag 1, the state's trace
  /// index and the exact mark; waiting ones are queued again. A part stored exactly loses no
  /// entry: only the zones that its entries do not cover are added so. Nothing when the part is
  /// not stored. The state stays the caller's.
  void refine(SymbolicState *state) override;
  /// Sets the exact mark on every stored entry of the state's discrete part; their zones stay.
  /// Nothing when the part is not stored. The state stays the caller's.
  void markExact(SymbolicState *state) override;
  /// Removes the first stored entry of the state's discrete part, if any.
  void forget(SymbolicState *state) override;
  /// From now on every successor is stored exactly (on) or as above (off).
  void storeExactly(bool on) override { exactly_ = on; }
  /// Hulls keep comparing measures: false.
  bool compareZonesOnly(bool) override { return false; }

private:
  /// The successor of an exact discrete part: stored as the exact list does, and the entries it
  /// adds get the exact mark.
  bool putExactly(Successor *item);
  /// Stores and queues each zone of the state with the given colour, retain flag and marks.
  void storeRecords(const CSS::StateKey &key, SymbolicState *state, std::uint32_t colour,
                    std::int32_t retainFlag, std::uint32_t marks);

  bool exactly_ = false;
};

/// The registry factory of the list above; its caller sends "verifier:STATE_ORDER" next.
std::unique_ptr<pipeline::Connectable> createCHPassedWaitingList(FilterConfiguration &,
                                                                 const char *name);
