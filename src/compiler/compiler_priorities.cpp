// Channel priorities: the model's priority declarations become the system's relation between
// channels, number 0 standing for the default level.
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "vexa/system.h"

namespace {

// Priority faults concern the declarations as a whole, not one piece of text.
constexpr std::int32_t kWholeTextStart = 0;
constexpr std::int32_t kWholeTextEnd = 2147483647;

} // namespace

void Compiler::resolvePriorityChannels(const VEXA::expression_t &item,
                                       std::vector<std::int32_t> &level,
                                       std::vector<bool> &mentioned) {
  if (item.empty()) {
    mentioned.at(0) = true;
    level.push_back(0);
    return;
  }
  std::vector<std::int32_t> ints;
  std::vector<double> doubles;
  evaluateInitialiser(item, ints, doubles, false);
  // The value of a channel array is the numbers of its cells, which are consecutive. The type
  // checker lets only channels through; a number outside the table would be ours.
  const auto size = static_cast<std::int64_t>(mentioned.size());
  const std::int64_t first = ints.empty() ? 0 : ints.front();
  if (first < 1 || first + static_cast<std::int64_t>(ints.size()) > size) {
    throw Bug("A channel priority names no channel of the channel table");
  }
  numberArrayCells(item.getType(), ints.front(), level, mentioned);
}

void Compiler::compileChannelPriorities() {
  System &system = *system_;
  system.setPriorities(true);
  const auto channels = static_cast<std::int32_t>(getChannels().size());
  system.resizeChannelPriorities(channels);
  std::vector<bool> mentioned(static_cast<std::size_t>(channels) + 1, false);

  const std::list<VEXA::chan_priority_t> &records = model_->getChanPriorities();
  for (const VEXA::chan_priority_t &record : records) {
    std::vector<std::int32_t> previous;
    std::vector<std::int32_t> current;
    resolvePriorityChannels(record.head, current, mentioned);
    for (const auto &[separator, item] : record.tail) {
      if (separator == '<') {
        system.addChannelPriority(current, previous);
        previous = std::move(current);
        current.clear();
      }
      resolvePriorityChannels(item, current, mentioned);
    }
    system.addChannelPriority(current, previous);
  }

  if (fullPriorityOrder()) {
    if (records.size() > 1) {
      throw CompileError("$Priority_declaration_must_be_on_single_line", kWholeTextStart,
                         kWholeTextEnd);
    }
    if (!mentioned[0] && !records.empty()) {
      // Without a place for the default, the first level sits directly above it.
      std::vector<std::int32_t> level;
      resolvePriorityChannels(records.front().head, level, mentioned);
      system.addChannelPriority(level, std::vector<std::int32_t>{0});
      mentioned[0] = true;
    }
  }
  if (mentioned[0]) {
    system.applyDefaultPriority(mentioned);
  }
  std::string error;
  if (!system.computeChannelPriorities(error)) {
    throw CompileError(error, kWholeTextStart, kWholeTextEnd);
  }
  if (fullPriorityOrder() && !system.isPriorityOrderTotal()) {
    throw Bug("Priority-order not total");
  }
}
