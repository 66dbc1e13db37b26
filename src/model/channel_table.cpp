/*
 * Keeps one process-wide list of channels plus a running count of the urgent ones; registering and
 * clearing update both together, so the count can be read without a scan.
 */
#include "model/channel_table.h"

#include <ostream>
#include <utility>

namespace {

std::vector<ChannelInfo> &channels() {
  // Built on first call, so it exists whenever a caller needs it.
  static std::vector<ChannelInfo> table;
  return table;
}

std::int32_t gUrgentChannels = 0;

} // namespace

std::int32_t registerChannel(bool urgent, bool broadcast, std::string name) {
  std::vector<ChannelInfo> &table = channels();
  // Taken before the append: with two entries stored, the new channel is number 3, at position 2.
  const auto number = static_cast<std::int32_t>(table.size()) + 1;
  table.push_back(ChannelInfo{number, urgent, broadcast, std::move(name)});
  if (urgent) {
    ++gUrgentChannels;
  }
  return number;
}

void clearChannels() {
  channels().clear();
  gUrgentChannels = 0;
}

const std::vector<ChannelInfo> &getChannels() { return channels(); }

std::int32_t urgentChannelCount() { return gUrgentChannels; }

void printChannels(std::ostream &out) {
  const std::vector<ChannelInfo> &table = channels();
  out << "Number of channels: " << table.size() << "\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    out << "  " << table[i].name << " (" << (table[i].urgent ? "true" : "false") << ", " << i
        << ")\n";
  }
}
