#pragma once
// What a concrete state keeps from one step of the concrete simulator to the next: the front
// end holds each clock as running or stopped and holds no doubles, so the windows of a state's
// moves are measured on states that it can carry.

#include <cstdint>
#include <string>
#include <vector>

class ConcreteState;
class Process;
class PublicState;
class System;

namespace concrete {

/// Gives every double variable of `state` the value a carried state reads back as: each holds
/// its initial value (the declared one, or its process's argument), those of the live spawned
/// processes included.
void readBackDoubles(System &system, ConcreteState &state);

/// Why `state` (a concrete state or a copy of one) cannot be carried, which holds each clock as
/// running (rate 1) or stopped (rate 0) only: the first clock that its locations give another
/// rate, named with its location and the rate. Empty when every rate is 0 or 1.
std::string unwritableRate(System &system, PublicState &state);

/// The clock numbers of a dynamic process, in the order a carried state holds their values.
std::vector<std::int32_t> ownClocks(Process &process);

} // namespace concrete
