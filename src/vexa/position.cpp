/*
 * Resolves counted character positions to lines of their texts and prints errors with them.
 * Entries stay sorted because add refuses a smaller position, and the binary search in find
 * depends on that order.
 */
#include "vexa/position.h"

#include <cstddef>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace VEXA {

void PositionIndex::add(std::uint32_t position, std::uint32_t offset, std::uint32_t line,
                        const std::string &path) {
  if (!lines_.empty() && position < lines_.back().position) {
    throw std::logic_error("Positions must be monotonically increasing");
  }
  lines_.push_back(line_t{position, offset, line, path});
}

void PositionIndex::truncate(std::size_t count) {
  if (count < lines_.size()) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(count), lines_.end());
  }
}

const PositionIndex::line_t &PositionIndex::find(std::uint32_t position) const {
  if (lines_.empty()) {
    throw std::logic_error("No positions have been added");
  }
  std::size_t lo = 0;
  std::size_t hi = lines_.size();
  // The wanted entry stays within lo up to but excluding hi. With entries at 1, 10 and 20,
  // position 15 moves lo to 1, then hi to 2, and yields the entry at 10.
  while (lo + 1 < hi) {
    std::size_t mid = (lo + hi) / 2;
    // Accepting equality lets the entry added last win among equal positions.
    if (position >= lines_[mid].position) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lines_[lo];
}

void PositionIndex::dump(std::ostream &out) const {
  for (const line_t &l : lines_) {
    out << l.position << ' ' << l.offset << ' ' << l.line << ' ' << l.path << std::endl;
  }
}

void PositionIndex::dump() const { dump(std::cerr); }

std::string error_t::toString() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

// Columns count from 0: position 47 on a line starting at 41 prints column 6.
std::ostream &operator<<(std::ostream &out, const error_t &e) {
  out << e.message;
  if (!e.start.path.empty()) {
    out << " in " << e.start.path;
  }
  // Columns are unsigned differences, as the positions themselves are unsigned.
  out << " at line " << e.start.line << " column " << (e.startPosition - e.start.position)
      << " to line " << e.end.line << " column " << (e.endPosition - e.end.position);
  return out;
}

} // namespace VEXA
