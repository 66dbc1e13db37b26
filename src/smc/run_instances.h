#pragma once
// What the concrete steps and the statistical checkers need of a run's state: the model time and
// the clock that bounds a run, the count of compiled dynamic processes, and a copy of the live
// instances that does not follow the run, and the edges leaving a process's location.

#include <cstddef>
#include <vector>

#include "model/concrete_state.h"
#include "model/edge.h"

class Expression;
class Location;
class Process;
class System;

/// The index of the clock that measures model time in `state`: the "#time" clock while the System
/// has one (it is the last static clock; the clocks of dynamic processes follow it), else the
/// last clock. Throws Bug for a state without clocks.
std::size_t modelTimeClock(const ConcreteState &state);
/// The value of `modelTimeClock` in `state`.
double modelTime(const ConcreteState &state);

/// The clock that bounds a run in time: the clock index `clock` evaluates to on `state`, or,
/// without a clock, the model time clock. Throws Bug when the index is beyond the valuation.
std::size_t boundClockIndex(Expression *clock, ConcreteState &state);
/// The value of `boundClockIndex` in `state`.
double boundClockValue(Expression *clock, ConcreteState &state);

/// The number of dynamic processes `system` has compiled; it grows when a run compiles one.
std::size_t dynamicProcessCount(const System &system);

/// A deep copy of the dynamic-instance table of `state`, for a copy of the state that must keep
/// the instances live now while the run goes on spawning and ending them (null when the state
/// has none).
DynamicInstancesRef snapshotInstances(const ConcreteState &state);

/// The edges leaving `location` in `process`: none for a null process or a location outside the
/// process's table.
const std::vector<EdgeRef> &outgoingOf(const Process *process, const Location &location);
