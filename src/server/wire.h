#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace server {

/// The two streams of the line protocol: requests come in on `in`, replies go out on `out`.
/// Every reader drops nothing but what the protocol says; every writer writes at once and
/// flushes only through `flush`. Borrows both streams.
class Wire {
public:
  Wire(std::FILE *in, std::FILE *out) : in_(in), out_(out) {}

  enum class Line { Read, Overlong, End };

  /// Reads one line of at most `limit` characters into `line`; the newline is consumed and not
  /// stored, and a last line without newline counts as a line. A longer line leaves its first
  /// `limit` characters in `line`, the rest of it is read and dropped, and `Overlong` is
  /// returned. `End` when the input ended before any character.
  Line readLine(std::string &line, std::size_t limit);

  /// Appends the next request body (up to newline, ".", newline, carriage returns dropped
  /// everywhere) to `sink`, ending it with one newline. False when the input ends first; `sink`
  /// then holds what was read. When `sink` cannot grow, the body is still read to its
  /// terminator, `sink` is emptied with its memory given back, and `std::bad_alloc` is thrown
  /// (at the end of the input: false, `sink` empty).
  bool readBody(std::string &sink);
  /// Reads the next request body as `readBody` does, keeping nothing. False when the input ends
  /// first.
  bool skipBody();

  /// Reads and drops input up to and including the first "." directly followed by a newline
  /// (carriage returns ignored); returns at the end of input.
  void skipToDotLine();

  enum class Number { Read, NotANumber, End };

  /// Skips white space, then reads an optional sign and decimal digits into `value`. A number
  /// beyond the 64-bit range saturates (its digits are all read). `NotANumber` when something
  /// else stands there; that character is left unread. `End` when the input ends first.
  Number readInteger(std::int64_t &value);

  /// Skips white space, then reads characters up to the next white space (left unread) or the
  /// end of the input into `token`; beyond `limit` characters the rest of the token is dropped.
  /// False when the input ends before any character.
  bool readToken(std::string &token, std::size_t limit);

  /// Writes `text` with every "." doubled, then ".\n": one escaped text.
  void writeEscaped(std::string_view text);

  /// Writes `text` with every "." doubled and nothing after it.
  void writeDotDoubled(std::string_view text);

  /// Writes `text` as it is.
  void write(std::string_view text);

  void flush();

private:
  /// The next input character with carriage returns skipped, or EOF.
  int nextBodyChar();
  /// Hands each character of the next body to `keep`, its terminator as one newline; false
  /// when the input ends first.
  template <typename Keep> bool scanBody(Keep &&keep);

  std::FILE *in_;
  std::FILE *out_;
};

} // namespace server
