#pragma once
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

/// Whether some state of `system` can have a process in a committed location: a static process
/// has a committed location, or the system has dynamic templates (their processes are compiled
/// as they are spawned). Without one the successor stages ask no state about committed locations,
/// so that the rule costs nothing in the models that have none.
inline bool hasCommittedLocations(const System &system) {
  if (!system.getDynamicTemplates().empty()) {
    return true;
  }
  for (const ProcessRef &process : system.getProcesses()) {
    for (const Location *location : process->getLocations()) {
      if (location != nullptr && location->isCommitted()) {
        return true;
      }
    }
  }
  return false;
}
