#pragma once
#include <cstdint>
#include <string>

namespace VEXA {

class ParserBuilder;

/// The process-wide character counter shared by the text parser and the XML model reader. The
/// position never goes back, so the positions recorded into a model's position index increase
/// across every fragment of an upload (and across uploads).
class PositionTracker {
public:
  /// Starts a fragment read from `path`: the position advances by one, the line becomes 1 and the
  /// offset 0, and the builder records that position.
  static void setPath(ParserBuilder *builder, const std::string &path);
  /// Moves over n characters: the builder's source range becomes (position, position + n).
  static void increment(ParserBuilder *builder, std::uint32_t n);
  /// Counts n line breaks and records where the new line starts.
  static void newlines(ParserBuilder *builder, std::uint32_t n);

  static std::uint32_t position();
  static std::uint32_t offset();
  static std::uint32_t line();
  static const std::string &path();
};

/// Formats a message (at most 255 characters; longer texts are cut) and hands it to the
/// builder's reportError / reportWarning at the builder's current source range. Callers that
/// already hold a finished text pass it as ("%s", text) so that a "%" in it stays as it is.
void reportParseError(ParserBuilder *builder, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void reportParseWarning(ParserBuilder *builder, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

} // namespace VEXA
