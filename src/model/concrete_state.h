#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "base/object.h"
#include "model/discrete_state.h"
#include "model/process.h"

class SymbolicState;

/// The real value of every clock of a concrete state, indexed by clock number: the static clocks
/// first (clock 0, the reference clock, stays 0), then the place of "#time" and the clocks of
/// dynamic processes (`System::getValuationSize`). The total is `values.size()`; spawning a
/// process appends its clocks and counts them, with that place, as dynamic.
struct ClockValuation {
  std::vector<double> values;
  std::int32_t dynamicCount = 0;
  std::int32_t staticCount = 0;

  std::int32_t total() const { return static_cast<std::int32_t>(values.size()); }
};

/// The processes of one dynamic template in a run: every compiled process, the live ones first,
/// and the slot numbers of the live ones in the same order. A process's instance number is its
/// position in `processes`.
struct SpawnRecord {
  std::int32_t live = 0;
  std::vector<ProcessRef> processes;
  std::vector<std::int32_t> slots;
};

/// The dynamic processes of one run, one spawn record per dynamic template (by its dynamic
/// index). Shared, counted, by a concrete state and its copies: it lives as long as any of them.
class DynamicInstances : public base::Object {
public:
  /// `templates` empty records.
  explicit DynamicInstances(std::size_t templates) : records_(templates) {}

  std::size_t size() const { return records_.size(); }
  /// The record of a dynamic index; Bug when there is no such record.
  SpawnRecord &record(std::int32_t dynamicIndex);
  /// The record of a dynamic index; null when there is none.
  const SpawnRecord *find(std::int32_t dynamicIndex) const;

private:
  std::vector<SpawnRecord> records_;
};

using DynamicInstancesRef = base::ObjectRef<DynamicInstances>;

/// A discrete part with one real value per clock, for statistical checking and concrete
/// simulation. Clock constraints are tests of the valuation as `withinBound` makes them (a
/// tolerance of 1e-14 past weak bounds and short of strict ones), never operations on a set:
/// `constrain` does not change the state. Only concrete states
/// read and write clocks as doubles and hold processes created and ended during a run.
///
/// Clock numbers beyond the valuation throw Bug. Not pooled.
class ConcreteState : public DiscreteState {
public:
  /// The discrete part of the system and every clock (static and dynamic) at 0; no dynamic
  /// processes.
  explicit ConcreteState(System &system);
  /// The discrete part, and a valuation sized by the system's current clock counts that holds
  /// the source's values, clocks the source lacks at 0. Shares the source's dynamic processes.
  ConcreteState(const ConcreteState &source);
  ConcreteState &operator=(const ConcreteState &) = delete;
  ~ConcreteState() override;

  /// Fails at the first constraint the valuation violates; the valuation never changes.
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override;
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const override;
  void resetClock(std::uint32_t clock, std::int32_t value) override;
  void copyClock(std::uint32_t clock, std::uint32_t other) override;
  void setClockValue(std::uint32_t clock, double value) override;
  void getClockValue(std::uint32_t clock, double &value) const override;
  ConcreteState *asConcrete() override { return this; }
  /// Dynamic slots, exited processes' included: the count never drops.
  std::int32_t getDynamicProcessCount() const override { return getDynamicSlotCount(); }
  /// The discrete part, then "name=value" for every clock but the reference clock, separated by
  /// blanks, and a newline.
  void print(std::ostream &out) override;

  ClockValuation &getClockValuation() { return valuation_; }
  const ClockValuation &getClockValuation() const { return valuation_; }

  /// The dynamic processes of the run; null while none are attached.
  DynamicInstances *getDynamicInstances() const { return instances_.get(); }
  /// Attaches the table (shared with every copy made afterwards).
  void setDynamicInstances(DynamicInstancesRef instances) { instances_ = std::move(instances); }

  /// Copies the static locations and the integer, meta and double variables into `target` and
  /// makes its zone unconstrained, so that symbolic successors of this state can be computed.
  void copyToSymbolic(SymbolicState &target) const;
  /// Whether time may pass: no selected static process (mask byte non-zero; null: all) is in an
  /// urgent or committed location and no urgent synchronisation among them is enabled.
  bool canDelay(const std::uint8_t *mask);
  /// Whether `slot` holds a live instance of a dynamic template.
  bool isLiveInstance(std::uint32_t slot) const;
  /// Ends the dynamic process of `slot`: its slot empties and the last live instance of its
  /// template takes its place among the live ones; the exited process is kept after them for
  /// reuse. The slot and the arrays stay. Bug when the slot holds no live dynamic process.
  void exitProcess(std::uint32_t slot);

private:
  void checkClock(std::uint32_t clock) const {
    if (clock >= valuation_.values.size()) {
      throwClockOutOfRange();
    }
  }
  [[noreturn]] static void throwClockOutOfRange();

  ClockValuation valuation_;
  DynamicInstancesRef instances_;
};
