#pragma once
// The item of the symbolic exploration: a discrete part and a zone of clock valuations held as a
// federation. Every state comes from its System's pool (`System::newSymbolicState`) and goes back
// there with `recycle`; nothing on the hot path allocates or frees a state.

#include <cstdint>
#include <iosfwd>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "model/discrete_state.h"

class SymbolicState;

/// A clock that state texts leave out, -1 for none. Process-wide; changed only between checks
/// (the fastest-trace clock is hidden while it exists).
inline std::int32_t hiddenClock = -1;

/// The state measure: a number per state such that a state includes another only when its
/// measure is not larger. Null: no measure.
using StateMeasure = std::int32_t (*)(const SymbolicState *state);

class SymbolicState : public DiscreteState {
public:
  /// The destructor releases the zone, then the discrete part. Only the pool deletes states.
  ~SymbolicState() override;
  SymbolicState &operator=(const SymbolicState &) = delete;

  // --- The clock part through PublicState. -----------------------------------------------------

  /// Intersects the federation with all n constraints; false when it becomes empty.
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  /// Double bounds do not act on symbolic states: true, the zone unchanged.
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override;
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const override;
  void resetClock(std::uint32_t clock, std::int32_t value) override;
  void copyClock(std::uint32_t clock, std::uint32_t other) override;
  /// Clock values as doubles exist only on concrete states: both throw CannotEvaluateExpression
  /// "SymbolicState: clock: <name> <- double" (set) or "... -> double" (get).
  void setClockValue(std::uint32_t clock, double value) override;
  void getClockValue(std::uint32_t clock, double &value) const override;
  SymbolicState *asSymbolic() override { return this; }
  /// Notes that code run on the state made an integer from doubles it skipped.
  void comparedUnknownDoubles() override { usedUnknownDoubles_ = true; }
  /// The discrete part, then the federation as constraint text (minimal graph), a newline.
  void print(std::ostream &out) override;

  // --- Fields. ----------------------------------------------------------------------------------

  dbm::fed_t &getZone() { return zone_; }
  const dbm::fed_t &getZone() const { return zone_; }
  /// Set by the successor stage; saved and restored with the state by the passed/waiting lists.
  std::int32_t getLoopMark() const { return loopMark_; }
  void setLoopMark(std::int32_t mark) { loopMark_ = mark; }
  /// Index of the state's entry in the trace store; -1 when none.
  std::int32_t getTraceIndex() const { return traceIndex_; }
  void setTraceIndex(std::int32_t index) { traceIndex_ = index; }
  /// Whether code run on the state since `forgetUnknownDoubles` made an integer out of a
  /// comparison of doubles, which a symbolic state does not compute: the successor stage asks
  /// it of the updates of a transition, so that a concrete listing measures such a transition on
  /// the concrete state, where the comparison has its true value. Not copied with the state.
  bool usedUnknownDoubles() const { return usedUnknownDoubles_; }
  void forgetUnknownDoubles() { usedUnknownDoubles_ = false; }

  // --- Pool, copies and time. -------------------------------------------------------------------

  /// Gives the state back to its System's pool; it keeps its contents (zone included) until the
  /// pool hands it out again. Never throws.
  void recycle() noexcept;
  /// Copies the static locations, the integer and meta variables, the trace index and the loop
  /// mark into the target; its zone and doubles stay.
  void copyDiscreteTo(SymbolicState &target) const;
  /// A state from the pool with this discrete part; its zone is whatever the pooled state held.
  SymbolicState *cloneDiscrete() const;
  /// `cloneDiscrete`, then the new state shares this federation (copy-on-write).
  SymbolicState *cloneSharingZone() const;
  /// Becomes a full copy of the other: shares its federation, copies the integer and meta
  /// variables, trace index, loop mark and static locations.
  void assign(const SymbolicState &other);
  /// A state from the pool made a full copy of this one.
  SymbolicState *clone() const;
  /// Lets time pass: the future of every zone, with the stopped clocks of the current locations
  /// held still when the system has stop-watches.
  void delay();
  /// Notifications of the canonising stage and of the state store; nothing to do here.
  void canonize() {}
  void zoneChanged() {}

  // --- Comparison and texts. --------------------------------------------------------------------

  /// Different unless the discrete parts are equal; else the federation relation, refined by the
  /// state measure when one is installed. Bug "Strange result from relation" for a code outside
  /// 0 to 3.
  dbm::Relation relation(const SymbolicState &other) const;
  static void setMeasure(StateMeasure measure);
  /// The installed measure of the state; 0 when none is installed.
  static std::int32_t getMeasure(const SymbolicState *state);
  /// Whether a measure is installed.
  static bool hasMeasure();

  /// The protocol text: location indices, ".", the constraints of the first zone (the minimal
  /// graph, or every finite entry with the diagonal), ".", the values of the model's own
  /// integers (`System::getModelIntVariables`) and visible meta variables, ".". The
  /// `hiddenClock` is left out. Bug when the federation has no zone.
  void writeState(std::ostream &out, bool minimalGraph) const;
  /// The diagnostic text: the locations of the processes the mask selects (null: all), the zones
  /// joined by " or ", the variables.
  void printWithMask(std::ostream &out, const std::uint8_t *mask);

private:
  friend class System;
  /// Only the System's pool builds states: the empty federation of the system's clock count,
  /// loop mark 0, trace index -1.
  explicit SymbolicState(System &system);

  dbm::fed_t zone_;
  std::int32_t loopMark_ = 0;
  std::int32_t traceIndex_ = -1;
  bool usedUnknownDoubles_ = false;
};
