#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

/// One channel of the model: its number (from 1, in declaration order), its kind and its name.
struct ChannelInfo {
  std::int32_t number;
  bool urgent;
  bool broadcast;
  std::string name;
};

/// The process-wide channel table: the compiler registers every channel (each element of a channel
/// array on its own) while compiling, and the model checker empties it when it releases the
/// compiled system. Single-threaded.

/// Appends a channel and returns its number: the table size before it, plus 1.
std::int32_t registerChannel(bool urgent, bool broadcast, std::string name);
/// Empties the table; the next channel registered is number 1 again.
void clearChannels();
/// The entries, channel c at position c - 1.
const std::vector<ChannelInfo> &getChannels();
/// The number of urgent channels; the urgency tests of states skip their work when it is 0.
std::int32_t urgentChannelCount();
/// "Number of channels: n", then one line per channel: "  name (urgent, position)".
void printChannels(std::ostream &out);
