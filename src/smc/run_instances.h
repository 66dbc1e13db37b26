#pragma once
// The dynamic processes of the runs of one statistical check: one table that every run starts
// afresh, so that the processes compiled by earlier runs are reused rather than compiled again.

#include <memory>

#include "model/concrete_state.h"

class System;

/// The spawn records shared by the runs of one check. `build` enters every dynamic process the
/// System has compiled so far; `startRun` gives each run a copy of the initial state with no live
/// instance, whose spawns reuse the recorded processes. A model without dynamic templates gets
/// no table.
class RunInstances {
public:
  /// One record per dynamic template, each listing the template's compiled processes.
  void build(System &system);
  /// A copy of `initial` that uses the table, with a location slot (empty) for every dynamic
  /// process of the System and every record's live instances cleared.
  std::unique_ptr<ConcreteState> startRun(const ConcreteState &initial);
  /// A deep copy of the table of `state` for a state that must keep the live instances it has
  /// now while the run goes on (null when the state has none).
  static DynamicInstancesRef snapshot(const ConcreteState &state);

private:
  System *system_ = nullptr;
  DynamicInstancesRef table_;
};

/// The model time of `state`: the "#time" clock while the System has one (it is the last static
/// clock; the clocks of dynamic processes follow it), else the last clock.
double modelTime(const ConcreteState &state);

/// The number of dynamic processes `system` has compiled; it grows when a run compiles one.
std::size_t dynamicProcessCount(const System &system);
