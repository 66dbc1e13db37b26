#pragma once
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

namespace VEXA {

/// A character range in the model text. Positions count characters over all texts parsed into
/// one model, one after the other. Constructs without a source of their own carry
/// (0, position_t::noEnd).
struct position_t {
  static constexpr std::int32_t noEnd = std::numeric_limits<std::int32_t>::max();

  std::int32_t start = 0;
  std::int32_t end = noEnd;

  constexpr position_t() = default;
  constexpr position_t(std::int32_t s, std::int32_t e) : start(s), end(e) {}
  constexpr bool operator==(const position_t &) const = default;
};

/// Translates a character position back to the line and column of the text it came from.
/// Entries are added in increasing position order, one at the start of every text and one after
/// every run of line breaks.
class PositionIndex {
public:
  struct line_t {
    std::uint32_t position; ///< where the line begins, counted over all texts
    std::uint32_t offset;   ///< the same place counted from the beginning of its own text
    std::uint32_t line;     ///< line number within its own text, from 1
    std::string path;       ///< where the text comes from (XML path); may be empty
  };

  /// Appends an entry. Throws std::logic_error "Positions must be monotonically increasing" when
  /// the position is below the last entry's (an equal one is accepted).
  void add(std::uint32_t position, std::uint32_t offset, std::uint32_t line,
           const std::string &path);

  /// The entry with the greatest position not above the given one (the first entry when the
  /// position is below all). Positions compare unsigned, so position_t::noEnd finds the last.
  /// Throws std::logic_error "No positions have been added" on an empty index. O(log n).
  const line_t &find(std::uint32_t position) const;

  /// Debugging: every entry as "position offset line path", one per line, flushed. Goes to
  /// standard error by default: standard output belongs to the protocol.
  void dump(std::ostream &out) const;
  void dump() const;

  std::size_t size() const { return lines_.size(); }
  /// Keeps the first `count` entries and drops the rest (nothing when there are no more).
  void truncate(std::size_t count);

private:
  std::vector<line_t> lines_;
};

/// One model error or warning with both ends of its range resolved to path and line.
struct error_t {
  PositionIndex::line_t start;
  PositionIndex::line_t end;
  std::uint32_t startPosition;
  std::uint32_t endPosition;
  std::string message; ///< usually a "$" message key with its placeholders filled in
  std::string context; ///< extra text given with an error; empty for warnings

  /// message [" in " path] " at line " L " column " C " to line " L " column " C
  std::string toString() const;
};

std::ostream &operator<<(std::ostream &out, const error_t &error);

} // namespace VEXA
