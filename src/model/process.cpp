/*
 * Builds a process with null location slots, prints it, walks a visitor over its parts, and
 * records its channels in three bit sets. The marking methods share one helper, which creates or
 * widens a set on demand and ignores negative channel numbers. A visitor meets locations before
 * edges and the process last, so it has seen the parts when it reaches the whole.
 */
#include "model/process.h"

#include <ostream>
#include <utility>

#include "model/channel_table.h"
#include "model/location.h"

namespace {

void markChannel(std::vector<std::uint32_t> &set, std::int32_t channel) {
  if (channel < 0) {
    return;
  }
  if (set.empty()) {
    const auto channels = static_cast<std::size_t>(getChannels().size());
    // With 31 channels this gives one word, with 32 two, so a bit numbered like the channel count
    // still fits.
    set.assign((channels + 32) / 32, 0u);
  }
  const auto position = static_cast<std::uint32_t>(channel);
  if (position / 32u >= set.size()) {
    set.resize(position / 32u + 1, 0u);
  }
  set[position / 32u] |= std::uint32_t{1} << (position % 32u);
}

} // namespace

// A negative count is taken as 0. The edge lists take their size from locations_, which works
// because the class declares locations_ before them.
Process::Process(std::int32_t locations, std::string name)
    : locations_(static_cast<std::size_t>(locations > 0 ? locations : 0), nullptr),
      outgoing_(locations_.size()), incoming_(locations_.size()), name_(std::move(name)) {}

void Process::accept(ModelVisitor &visitor) {
  for (Location *location : locations_) {
    if (location != nullptr) {
      location->accept(visitor);
    }
  }
  for (const EdgeRef &edge : edges_) {
    edge->accept(visitor);
  }
  visitor.visitProcess(*this);
}

void Process::print(std::ostream &out) const {
  out << "Process: " << name_ << "\n"
      << "  Process with " << locations_.size() << " states.\n"
      << "States:\n";
  for (const Location *location : locations_) {
    if (location == nullptr) {
      continue;
    }
    if (location->isLoopEntry()) {
      out << "  +" << location->getName() << "+ ";
    } else {
      out << "  " << location->getName() << " ";
    }
    location->printInvariant(out);
  }
  out << "Edges: \n";
  for (const EdgeRef &edge : edges_) {
    out << "  ";
    edge->print(out, 0);
    out << std::endl;
  }
  out << std::endl;
}

void Process::setLocation(std::int32_t localIndex, Location *location) {
  locations_.at(static_cast<std::size_t>(localIndex)) = location;
}

void Process::markChannelInSet1(std::int32_t channel) { markChannel(inputs_, channel); }

void Process::markChannelInSet2(std::int32_t channel) { markChannel(outputs_, channel); }

void Process::markChannelInSet3(std::int32_t channel) { markChannel(csp_, channel); }
