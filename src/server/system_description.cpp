/*
 * Sends the front end the labels for a compiled model, section by section: value names, clock
 * names, processes with their arguments, Gantt rows. Names stand in the order in which
 * `readSymbolicState` reads the values, since those carry no names.
 */
#include "server/system_description.h"

#include <string>
#include <vector>

#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/error_records.h"
#include "server/wire.h"

namespace server {

void writeSystemDescription(Wire &wire, const System &system, int variant) {
  std::vector<std::string> names;
  // The variables whose values the state texts carry, in their order.
  for (std::int32_t number : system.getModelIntVariables())
    names.push_back(system.getVariable(number)->getName());
  for (std::int32_t number : system.getMetaVariables()) {
    // Meta variables of the checker's own ("#depth", "#dist") mean nothing to the user.
    std::string name = system.getVariable(number)->getName();
    // The same test as in `readSymbolicState`; if only one changes, later values fall under wrong
    // names.
    if (name.empty() || name[0] != '#')
      names.push_back(std::move(name));
  }
  writeNameList(wire, names);

  names.clear();
  const std::vector<std::int32_t> &clocks = system.getClocks();
  for (std::size_t clock = 0; clock < clocks.size(); ++clock) {
    // `hiddenClock` is compared with the position in the list, not with the variable number stored
    // there.
    if (static_cast<std::int32_t>(clock) != hiddenClock)
      names.push_back(system.getVariable(clocks[clock])->getName());
  }
  writeNameList(wire, names);

  for (const ProcessRef &process : system.getProcesses()) {
    wire.write(process->getName());
    wire.write("\n");
    wire.write(process->getTemplateName());
    wire.write("\n");
    for (const auto &[parameter, argument] : process->getParameterTexts()) {
      wire.write(parameter);
      wire.write("\n");
      // "1.5" goes out as "1..5", then a single dot and newline end it.
      wire.writeEscaped(argument);
    }
    wire.write(".\n");
    if (variant == 3)
      wire.write(".\n");
  }
  wire.write(".\n");

  const std::vector<GanttRow> &rows = system.getGanttRows();
  // Rows a and b give "2 a b", no rows "0".
  std::string line = std::to_string(rows.size());
  for (const GanttRow &row : rows)
    line += ' ' + row.name;
  wire.write(line);
  wire.write("\n.\n");
}

} // namespace server
