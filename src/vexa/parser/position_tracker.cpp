/*
 * Keeps one running character position for the process and reports source ranges, line starts and
 * messages to a builder. A fragment begins with setPath; increment then moves over the characters,
 * and newlines records whatever position increment has left, so line break characters must be
 * counted first for the entry to mark the start of the next line.
 */
#include "vexa/parser/position_tracker.h"

#include "vexa/builders/parser_builder.h"

#include <cstdarg>
#include <cstdio>

namespace VEXA {

namespace {

struct Tracker {
  std::string path;
  std::uint32_t position = 0;
  std::uint32_t offset = 0;
  std::uint32_t line = 0;
};

Tracker &tracker() {
  static Tracker instance;
  return instance;
}

// Reports are cut to what fits a 256-byte buffer.
constexpr std::size_t kReportBuffer = 256;

} // namespace

// The extra step keeps fragments apart: if one ends at position 40, the next begins at 41, so
// position 40 still resolves to the earlier text.
void PositionTracker::setPath(ParserBuilder *builder, const std::string &path) {
  Tracker &t = tracker();
  t.position += 1;
  t.offset = 0;
  t.line = 1;
  t.path = path;
  builder->recordPosition(t.position, t.offset, t.line, t.path);
}

void PositionTracker::increment(ParserBuilder *builder, std::uint32_t n) {
  Tracker &t = tracker();
  // The range is set before the position moves: at position 41 with n = 3 the builder gets (41,
  // 44).
  builder->setSourceRange(t.position, t.position + n);
  t.position += n;
  t.offset += n;
}

void PositionTracker::newlines(ParserBuilder *builder, std::uint32_t n) {
  Tracker &t = tracker();
  t.line += n;
  builder->recordPosition(t.position, t.offset, t.line, t.path);
}

std::uint32_t PositionTracker::position() { return tracker().position; }
std::uint32_t PositionTracker::offset() { return tracker().offset; }
std::uint32_t PositionTracker::line() { return tracker().line; }
const std::string &PositionTracker::path() { return tracker().path; }

void reportParseError(ParserBuilder *builder, const char *format, ...) {
  char text[kReportBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  builder->reportError(text);
}

void reportParseWarning(ParserBuilder *builder, const char *format, ...) {
  char text[kReportBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  builder->reportWarning(text);
}

} // namespace VEXA
