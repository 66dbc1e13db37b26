#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/expression.h"
#include "model/transition.h"

class FilterConfiguration;
class SymbolicState;
class System;

/// Applies channel and process priorities to the enabled transitions of one source state. It
/// stands where the copy stage stands: it collects the transitions of a state up to the end
/// marker, then hands on the transitions that may fire, each with a state of its own, and closes
/// the group with a null item. Where clocks decide whether a transition of higher priority is
/// enabled, a lower one keeps only the part of the source zone in which none is, and carries that
/// condition as its extra object for the blocking successor stage.
///
/// In a total order the transitions are put in priority order by a stable sort, so the
/// transitions of one level keep the order in which they arrived, in every run.
class PriorityFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// Forgets the transitions of a state whose end marker never came (the transition stage threw
  /// half-way), so that none is applied to a state of the next search. Drops the cached
  /// conditions, which belong to one compiled model.
  void prepare() override;
  /// "verifier:SYSTEM": whether the model's priority order is partial. The System is not kept;
  /// the cached conditions are dropped. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// A transition is kept (interned) until the end marker; the end marker's state is taken over
  /// and resolved, then a null item is sent. Always true, whatever the stages behind answer. An
  /// exception leaves nothing pending and the source state back in the pool.
  bool put(Successor *item) override;

  /// Whether t has priority over u in the source state: by the channels of their first edges in
  /// the channel-priority relation, else by the highest process priority among their processes
  /// (a broadcast counts its sender only). False when both are the same transition.
  static bool hasPriorityOver(SymbolicState &source, Transition t, Transition u);
  /// The condition under which t is not enabled: the disjunction of its negated guards (the
  /// sender's only when `broadcast`). With `committedReceivers` (a broadcast whose sender is
  /// outside the committed locations of a state that has one, which happens only with a receiver
  /// from a committed location) also where the guards of all of t's receivers from committed
  /// locations fail. Built once per transition and kind and kept until the next model.
  const ExpressionRef &notEnabled(Transition t, bool broadcast, bool committedReceivers = false);

  /// Whether `less` is a strict weak ordering over the indices 0 .. n - 1: irreflexive,
  /// asymmetric, transitive, with transitive incomparability. Cubic: triples are checked over the
  /// first 128 indices only. Sanitizer builds run it before every sort, because sorting with a
  /// comparator that is not one is undefined.
  template <typename Less> static bool isStrictWeakOrdering(std::size_t n, Less less);

  /// Transitions waiting for the end marker of their state.
  std::size_t pendingCount() const { return pending_.size(); }
  bool isPartialOrder() const { return partialOrder_; }

private:
  /// A pending transition with what its priority depends on, computed once per state.
  struct Entry {
    Transition transition;
    std::int32_t channel;   ///< absolute synchronisation value of the first edge
    std::uint32_t priority; ///< highest process priority that counts
    bool broadcast;         ///< the first edge sends on a broadcast channel
    /// A broadcast from outside the committed locations of a state that has one.
    bool committedReceivers;
  };
  struct Conditions {
    ExpressionRef all;       ///< every edge's negated guard
    ExpressionRef sender;    ///< the first edge's only (broadcast)
    ExpressionRef committed; ///< the sender's, or all of the committed receivers' (broadcast)
  };

  /// `committed`: whether the source has a process in a committed location.
  static Entry entryOf(SymbolicState &source, Transition t, bool committed);
  static bool before(const System &system, const Entry &t, const Entry &u);

  void resolve(SymbolicState *source);
  void sortEntries(const System &system);
  void totalWithoutClocks(const System &system, SymbolicState *&source);
  void totalWithClocks(const System &system, SymbolicState *&source);
  void partialWithoutClocks(const System &system, SymbolicState *&source);
  void partialWithClocks(const System &system, SymbolicState *&source);
  /// Hands {state, transition, extra} to the next stage, ignoring its answer.
  void emit(SymbolicState *state, Transition transition, const ExpressionRef &extra);
  void clear();

  std::vector<Transition> pending_;
  bool partialOrder_ = false;
  /// Whether the system has a committed location at all (see `hasCommittedLocations`).
  bool committedLocations_ = true;
  // Scratch kept between states so that resolving allocates nothing once warm.
  std::vector<Entry> entries_;
  std::vector<Entry> mergeBuffer_;
  std::vector<std::uint8_t> maximal_;
  std::unordered_map<const Edge *const *, Conditions> conditions_;
};

/// The registry factory of "priority-filter".
std::unique_ptr<pipeline::Connectable> createPriorityFilter(FilterConfiguration &,
                                                            const char *name);

template <typename Less> bool PriorityFilter::isStrictWeakOrdering(std::size_t n, Less less) {
  for (std::size_t a = 0; a < n; ++a) {
    if (less(a, a)) {
      return false;
    }
    for (std::size_t b = a + 1; b < n; ++b) {
      if (less(a, b) && less(b, a)) {
        return false;
      }
    }
  }
  const std::size_t m = n < 128 ? n : 128;
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t b = 0; b < m; ++b) {
      for (std::size_t c = 0; c < m; ++c) {
        if (less(a, b) && less(b, c) && !less(a, c)) {
          return false;
        }
        const bool abEqual = !less(a, b) && !less(b, a);
        const bool bcEqual = !less(b, c) && !less(c, b);
        if (abEqual && bcEqual && (less(a, c) || less(c, a))) {
          return false;
        }
      }
    }
  }
  return true;
}
