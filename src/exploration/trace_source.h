#pragma once
// What the exploration stages read of the model checker's trace store: the transitions that led
// from the initial state to a stored state. The store itself, with its entries and the stage that
// fills it, belongs to the model checker, which implements these two interfaces; stages here only
// walk a trace.

#include <cstdint>

#include "base/object.h"
#include "model/transition.h"

/// The transitions from the initial state to one state, walked in the order they were taken.
/// A fresh trace stands on its first transition (or at its end when it has none).
class Trace : public base::Object {
public:
  /// Back to the first transition.
  virtual void rewind() = 0;
  /// True once `next` has moved past the last transition; true at once for an empty trace.
  virtual bool atEnd() const = 0;
  /// The transition the trace stands on; only while not `atEnd`.
  virtual Transition current() const = 0;
  /// Moves on by one transition.
  virtual void next() = 0;
  /// The number of transitions in the whole trace, wherever the cursor stands.
  virtual std::int32_t length() const = 0;
};

using TraceRef = base::ObjectRef<Trace>;

/// The run's store of traces, as the stages see it. "verifier:TRACESTORE" carries a pointer to
/// this interface (or null when no trace is wanted); a stage that keeps it retains it.
class TraceSource : public base::Object {
public:
  /// The trace of the state whose trace index is `index`: every transition from the one after
  /// the initial state's entry up to that entry; -1 gives an empty trace. Never null.
  virtual TraceRef getTrace(std::int32_t index) = 0;
  /// The index of the entry `steps` entries up from entry `index` (`index` itself for 0): the
  /// entry of the state that the trace of `index` reaches with all but its last `steps`
  /// transitions. Needs 0 <= `steps` <= the length of that trace.
  virtual std::int32_t ancestor(std::int32_t index, std::int32_t steps) = 0;
};

using TraceSourceRef = base::ObjectRef<TraceSource>;
