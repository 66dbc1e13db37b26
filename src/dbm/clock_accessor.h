#pragma once
// dbm::ClockAccessor: how the constraint text of zones and federations names its clocks. The
// runtime model implements it for a compiled system; the DBM library only concatenates names.

#include <cstdint>
#include <string>

#include "base/object.h"

namespace dbm {

class ClockAccessor : public base::Object {
public:
  /// The name of clock `clock` (1 .. dimension - 1; 0 is the reference clock).
  virtual std::string getClockName(std::uint32_t clock) const = 0;
};

} // namespace dbm
