#pragma once
// What the simulate and MITL checkers need of a run's state beyond the checker frame: the model
// time, the count of compiled dynamic processes, and a copy of the live instances that does not
// follow the run.

#include <cstddef>

#include "model/concrete_state.h"

class System;

/// The model time of `state`: the "#time" clock while the System has one (it is the last static
/// clock; the clocks of dynamic processes follow it), else the last clock.
double modelTime(const ConcreteState &state);

/// The number of dynamic processes `system` has compiled; it grows when a run compiles one.
std::size_t dynamicProcessCount(const System &system);

/// A deep copy of the dynamic-instance table of `state`, for a copy of the state that must keep
/// the instances live now while the run goes on spawning and ending them (null when the state
/// has none).
DynamicInstancesRef snapshotInstances(const ConcreteState &state);
