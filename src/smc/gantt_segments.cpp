#include "smc/gantt_segments.h"

#include "dbm/federation.h"
#include "model/concrete_state.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "smc/delay_line.h"
#include "smc/delay_window.h"
#include "smc/pooled_state.h"

namespace concrete {
namespace {

/// Narrows `window` to the delays in which the parts over doubles of a chart row's condition (a
/// `DoubleFormula`) hold, measured on the values `state` holds as a guard's window is; the zones
/// of its symbolic form give the rest. False when none. Where the condition reads clock values
/// along a curve or inside a disjunction, what it answers holds at the clock values alone: the
/// window ends at the delay 0.
bool conditionWindow(ConcreteState &state, Expression &condition, DelayWindow &window) {
  GuardCollector view(state);
  view.measureValueBoundsOnly();
  if (condition.evaluate(&view) == 0 || !window.intersect(view))
    return false;
  if (view.readClockValues())
    window.lowerUpper(0.0, false);
  return window.open();
}

/// The value a chart row shows where its condition holds. It is computed on the symbolic copy
/// where it can be; one computed from doubles, which symbolic states do not compute, is read on
/// the values the successor holds, and one that reads a clock's value (`x > d ? 1 : 0`) too,
/// which then holds at the clock values sent alone: `atValuesSent` says so.
std::int32_t rowValue(Expression &value, SymbolicState &symbolic, ConcreteState &successor,
                      bool &atValuesSent) {
  symbolic.forgetUnknownDoubles();
  try {
    const std::int32_t shown = value.evaluate(&symbolic);
    return symbolic.usedUnknownDoubles() ? value.evaluate(&successor) : shown;
  } catch (const CannotEvaluateExpression &) {
    // A zone cannot give a clock's value as a number; the successor can. A fault of the value's
    // own (a division by zero) is met there again and reported as before.
    atValuesSent = true;
    return value.evaluate(&successor);
  }
}

} // namespace

std::vector<GanttSegment> ganttSegments(System &system, ConcreteState &successor) {
  std::vector<GanttSegment> segments;
  const std::vector<GanttRow> &rows = system.getGanttRows();
  if (rows.empty())
    return segments;
  std::vector<std::uint32_t> words;
  const DelayLine line{successor.getClockValuation().values.data(),
                       static_cast<std::uint32_t>(system.getClockCount()),
                       stoppedClocks(system, successor, words), DelayWindow{}};
  const bool canDelay = timeMayPass(successor);
  PooledState symbolic;
  if (canDelay) {
    symbolic.reset(system.newSymbolicState());
    symbolic.state->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));
    successor.copyToSymbolic(*symbolic.state);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto row = static_cast<std::int32_t>(r);
    for (const auto &[predicate, value] : rows[r].entries) {
      if (!canDelay) {
        if (predicate->evaluate(&successor) != 0)
          segments.push_back({row, value->evaluate(&successor), 0.0, 0.0, false, false});
        continue;
      }
      DelayWindow values;
      const bool overDoubles = dynamic_cast<const DoubleFormula *>(predicate.get()) != nullptr;
      if (overDoubles && !conditionWindow(successor, *predicate, values))
        continue;
      PooledState copy(symbolic.state->clone());
      if (predicate->evaluate(copy.state) == 0)
        continue;
      bool atValuesSent = false;
      const std::int32_t shown = rowValue(*value, *copy.state, successor, atValuesSent);
      if (atValuesSent)
        values.lowerUpper(0.0, false);
      const dbm::fed_t zones = copy.state->getZone();
      for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
        // Measured as a guard's window is: every bound of the zone along the delay, so that a
        // difference with a stopped clock ends the row where it stops holding.
        DelayWindow part;
        if (!zoneWindow(line, node->zone, part))
          continue;
        if ((overDoubles || atValuesSent) && !part.intersect(values))
          continue;
        segments.push_back(
            {row, shown, part.lower, part.upper, part.lowerStrict, part.upperStrict});
      }
    }
  }
  return segments;
}

} // namespace concrete
