#pragma once
// The segments of a model's Gantt charts from a concrete state: for each row and each of its
// entries, the windows of delay in which the entry's condition holds, with the value it shows.

#include <cstdint>
#include <vector>

class ConcreteState;
class System;

namespace concrete {

/// One segment of a chart row: the entry's value, shown from delay `from` to `to` (each end
/// strict or not).
struct GanttSegment {
  std::int32_t row;
  std::int32_t value;
  double from;
  double to;
  bool fromStrict;
  bool toStrict;
};

/// The chart segments of `state` (a successor of the concrete simulator), in row and entry
/// order. A row's segments follow its condition as a listed guard's windows do: the zones of its
/// symbolic form, and for a condition over doubles, which symbolic states do not compute, the
/// window of its parts over doubles on the values the state holds. A value computed from doubles
/// is read there too. Where time may not pass, a segment is the delay 0 alone.
std::vector<GanttSegment> ganttSegments(System &system, ConcreteState &state);

} // namespace concrete
