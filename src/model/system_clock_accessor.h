#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dbm/clock_accessor.h"

class PublicState;
class System;

/// Names the clocks of one state of a system for the text of its zones and valuations. Each clock
/// variable (static clocks, then dynamic ones) is resolved once, at construction, by evaluating it
/// on the state, which gives the clock number it stands for. A number that no clock gives (one of
/// a dynamic process that was never spawned there, the free place of "#time", a number beyond
/// the clocks) is named "#absent" followed by the number, so a printed constraint still names
/// every clock it mentions.
class SystemClockAccessor : public dbm::ClockAccessor {
public:
  /// The system must outlive the accessor; the state is read only here.
  SystemClockAccessor(const System &system, PublicState *state);
  std::string getClockName(std::uint32_t clock) const override;

private:
  const System &system_;
  std::vector<std::int32_t> entries_;
};
