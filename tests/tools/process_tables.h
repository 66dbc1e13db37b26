#pragma once
// The process-wide tables that compiling a model fills, emptied when the tool drops the model.

#include "model/channel_table.h"
#include "model/transition.h"

namespace model_tools {

/// Empties the channel table and the interned transitions when it goes, as the model checker does
/// when it drops a model, so that a later model starts from channel 1.
struct ProcessTables {
  ProcessTables() = default;
  ProcessTables(const ProcessTables &) = delete;
  ProcessTables &operator=(const ProcessTables &) = delete;
  ~ProcessTables() {
    clearChannels();
    Transition::clearTable();
  }
};

} // namespace model_tools
