#include "server/symbolic_state_text.h"

#include <algorithm>
#include <string>

#include "dbm/bound.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/protocol_error.h"
#include "server/wire.h"

namespace server {
namespace {

constexpr std::size_t kConstraintLineLimit = 98;

[[noreturn]] void inconsistent() { throw ProtocolError("$State_inconsistent_with_current_system"); }

/// Gives a half-read state back to its pool when the reader fails.
struct PooledState {
  SymbolicState *state;
  ~PooledState() {
    if (state != nullptr)
      state->recycle();
  }
  SymbolicState *release() { return std::exchange(state, nullptr); }
};

/// The next integer of the text; "Bad integer value" for anything else, the non-number left
/// for the caller to skip with the rest of the text.
std::int64_t nextInteger(Wire &wire) {
  std::int64_t value = 0;
  if (wire.readInteger(value) != Wire::Number::Read)
    throw ProtocolError("Bad integer value");
  return value;
}

/// What a refused text still holds from where its reader stands: the "." line of the locations
/// or of the constraint being read, or only the values with their "." line.
enum class Rest { Locations, Constraint, Values };

/// Reads the rest of a state text away, so that none of its lines is taken for a command: up
/// to the pending "." line, then each constraint up to its "." line until a line "." alone, then
/// the values up to their "." line. Stops at end of input, and before a command line: a text
/// that lacks a part must not take the next request with it.
void skipRest(Wire &wire, Rest rest) {
  if (rest != Rest::Values) {
    wire.skipToDotLineOfRefused();
    std::string line;
    for (;;) {
      if (wire.readLineOfRefused(line, kConstraintLineLimit) == Wire::Line::End)
        return;
      if (line == ".")
        break;
      wire.skipToDotLineOfRefused();
    }
  }
  wire.skipToDotLineOfRefused();
}

/// The first integer of a line, as the constraint lines carry their first clock.
bool firstInteger(const std::string &line, std::int64_t &value) {
  std::size_t at = line.find_first_not_of(" \t\v\f");
  if (at == std::string::npos)
    return false;
  const bool negative = line[at] == '-';
  if (line[at] == '-' || line[at] == '+')
    ++at;
  if (at >= line.size() || line[at] < '0' || line[at] > '9')
    return false;
  std::int64_t magnitude = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
    magnitude = std::min<std::int64_t>(magnitude * 10 + (line[at] - '0'), INT64_MAX / 20);
  value = negative ? -magnitude : magnitude;
  return true;
}

/// Whether clock `c` is one a state text can name: a clock of the model. The clock that fastest
/// traces add to measure time is the checker's own; no text the server writes shows it, so none
/// the server reads may constrain it, whatever the trace option.
bool modelClock(std::int64_t c, std::int64_t clocks) {
  return c >= 0 && c < clocks && c != hiddenClock;
}

void readValue(Wire &wire, SymbolicState &state, Variable &variable) {
  const std::int64_t value = nextInteger(wire);
  if (value < variable.getLower() || value > variable.getUpper() ||
      !variable.setValue(&state, static_cast<std::int32_t>(value)))
    inconsistent();
}

} // namespace

SymbolicState *readSymbolicState(Wire &wire, System &system) {
  PooledState pooled{system.newSymbolicState()};
  SymbolicState &state = *pooled.state;
  // A pooled state keeps what it held last; everything the text does not give starts at 0, the
  // doubles, which no text carries, at their initial values.
  std::fill_n(state.getVariableArray().data(), state.getVariableArray().fixedCount(), 0);
  std::fill_n(state.getMetaArray().data(), state.getMetaArray().fixedCount(), 0);
  std::fill_n(state.getDoubleArray().data(), state.getDoubleArray().fixedCount(), 0.0);
  system.assignInitialDoubles(&state);
  state.setLoopMark(0);
  state.setTraceIndex(-1);

  Rest rest = Rest::Locations;
  try {
    const std::vector<ProcessRef> &processes = system.getProcesses();
    for (std::int32_t p = 0; p < state.getStaticProcessCount(); ++p) {
      const std::int64_t location = nextInteger(wire);
      Process &process = *processes[static_cast<std::size_t>(p)];
      if (location < 0 || location >= process.getLocationCount())
        inconsistent();
      state.setLocation(static_cast<std::uint32_t>(p),
                        process.getLocations()[static_cast<std::size_t>(location)]);
    }
    wire.skipToDotLine();

    const std::int64_t clocks = system.getClockCount();
    dbm::fed_t &zone = state.getZone();
    zone.setEmpty(static_cast<std::uint32_t>(clocks));
    zone.makeUnconstrained();
    std::string line;
    for (;;) {
      if (wire.readLine(line, kConstraintLineLimit) == Wire::Line::End)
        throw ProtocolError("Bad integer value");
      if (line == ".")
        break;
      rest = Rest::Constraint;
      std::int64_t i = 0;
      if (!firstInteger(line, i))
        throw ProtocolError("Bad integer value");
      const std::int64_t j = nextInteger(wire);
      const std::int64_t encoded = nextInteger(wire);
      // The bound must be finite: the codes at and beyond infinity are not constraints.
      const std::int64_t bound = encoded >> 1;
      if (!modelClock(i, clocks) || !modelClock(j, clocks) || bound <= dbm::BOUND_MINUS_INFINITY ||
          bound >= dbm::BOUND_INFINITY)
        inconsistent();
      const auto raw = static_cast<dbm::rawbound_t>(encoded ^ 1);
      zone.addConstraint(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), raw);
      wire.skipToDotLine();
    }
    rest = Rest::Values;
    if (zone.isEmpty())
      inconsistent();

    for (std::int32_t number : system.getModelIntVariables())
      readValue(wire, state, *system.getVariable(number));
    for (std::int32_t number : system.getMetaVariables()) {
      Variable &variable = *system.getVariable(number);
      const std::string name = variable.getName();
      if (name.empty() || name[0] != '#')
        readValue(wire, state, variable);
    }
  } catch (const ProtocolError &) {
    skipRest(wire, rest);
    throw;
  }
  wire.skipToDotLine();
  return pooled.release();
}

void skipSymbolicState(Wire &wire) { skipRest(wire, Rest::Locations); }

void writeSymbolicState(Wire &wire, const SymbolicState &state, std::int32_t zoneFormat) {
  if (zoneFormat != 0 && zoneFormat != 1)
    throw Bug("Invalid zone format");
  // Straight onto the wire: a string stream that cannot grow would cut the text without a word.
  WireStream text(wire, false);
  state.writeState(text, zoneFormat == 1);
  text.flush();
}

} // namespace server
