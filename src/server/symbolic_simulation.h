#pragma once
// The symbolic simulator's two questions: the initial symbolic state, and the enabled
// transitions of a state with their successors. The successors come from the same stages as a
// search, taken from the model checker's registry and ended by two stages that print.

#include <cstdint>
#include <string_view>

#include "exploration/pipeline.h"
#include "exploration/successor.h"

namespace dbm {
class zone_t;
}
namespace VEXA {
class TimedAutomataSystem;
}
class FilterConfiguration;
class SymbolicState;
class System;

namespace server {

class Wire;

/// How the simulation stages write states: where to and in which zone form.
struct StateOutput {
  Wire &wire;
  std::int32_t zoneFormat;
};

/// Writes a transition line: the number of edges, then each edge's identity, then a "." line.
void writeTransitionLine(Wire &wire, Transition transition);

/// Splits each transition's source state into one item per zone, and holds the state
/// `recordedSource()` (of its own, from the system's pool) into which the successor stage
/// records the source of each transition it computes: the part of the source zone from which
/// that transition is taken.
class SourceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  explicit SourceFilter(System &system);
  /// Gives the recorded source back to the pool.
  ~SourceFilter() override;

  /// A null item is passed on. Otherwise the item's state (owned by the filter from here) is
  /// given back to its pool once every zone has been passed on; answers whether any zone was
  /// accepted.
  bool put(Successor *item) override;

  SymbolicState *recordedSource() const { return recordedSource_; }

private:
  SymbolicState *recordedSource_;
};

/// Stands right behind the successor stage. When the stages behind it refuse a successor (its
/// target invariant cannot hold), writes an item of kind 2 for each zone of the source that
/// `source` recorded: "2", that zone of the source and the transition line. Whether the
/// successor stage computes a transition at once or, for a broadcast, at the end of the state's
/// transitions, the refusal is seen here.
class RefusalFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  RefusalFilter(const SourceFilter &source, const StateOutput &output)
      : source_(source), output_(output) {}

  /// Passes the item on and answers what the next stage answers.
  bool put(Successor *item) override;

private:
  const SourceFilter &source_;
  StateOutput output_;
};

/// Prints every successor that reaches it as items of kind 0, one per zone: "0", the source
/// that `source` recorded, the transition line, the successor. A recorded source of several
/// zones is written zone by zone, each with the part of the successor that the transition
/// leads to from that zone (time passing there as the delay stage lets it); a zone from which
/// it leads to no part of the successor gets an item of kind 2, as when the source state itself
/// has several zones. Takes each successor's state back to the pool and accepts everything.
class PrintTransitionSink : public pipeline::Sink<Successor> {
public:
  PrintTransitionSink(const SourceFilter &source, const StateOutput &output)
      : source_(source), output_(output) {}

  bool put(Successor *item) override;

private:
  void writeKindZero(const SymbolicState &source, Transition transition,
                     const SymbolicState &successor, const dbm::zone_t &zone) const;

  const SourceFilter &source_;
  StateOutput output_;
};

/// The initial symbolic state of `system`, from its pool and owned by the caller: delayed unless
/// time may not pass there, then restricted by the invariants. `ProtocolError`
/// "$The_initial_state_is_not_defined" when the invariants do not hold.
SymbolicState *initialSymbolicState(System &system);

/// Writes the items of the transitions enabled from `state` (borrowed, unchanged): the
/// successors (kind 0) and the successors refused by the target's invariant (kind 2) in the
/// order the transition stage produces them, then one item of kind 1 per zone of the deadlocked
/// part. A run-time error of the model's code ends the list with an item of kind 3, an error
/// record whose positions are looked up in `model` and whose text is quoted from `modelText`;
/// the items before it stay. The caller writes "ok" before and the closing lines after.
void writeTransitions(const StateOutput &output, FilterConfiguration &registry, System &system,
                      const SymbolicState &state, const VEXA::TimedAutomataSystem &model,
                      std::string_view modelText);

} // namespace server
