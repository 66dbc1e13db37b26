#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace server {

/// The two streams of the line protocol: requests come in on `in`, replies go out on `out`.
/// Every reader drops nothing but what the protocol says; every writer writes at once (or into
/// the open `Staging`) and flushes only through `flush`. Borrows both streams.
class Wire {
public:
  Wire(std::FILE *in, std::FILE *out) : in_(in), out_(out) {}
  Wire(const Wire &) = delete;
  Wire &operator=(const Wire &) = delete;

  /// Holds a reply back while it is built: everything written through the wire while the scope
  /// is open is kept in memory, `commit` sends it on, and a scope that ends without `commit`
  /// drops it. A reply that runs out of memory half way thus leaves nothing of itself on the
  /// output for the memory reply to follow. One scope at a time.
  class Staging {
  public:
    explicit Staging(Wire &wire);
    ~Staging();
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;
    /// Sends what was written so far and ends the holding back. Allocates nothing.
    void commit();

  private:
    Wire &wire_;
  };

  enum class Line { Read, Overlong, End };

  /// Reads one line of at most `limit` characters into `line`; the newline is consumed and not
  /// stored, and a last line without newline counts as a line. A longer line leaves its first
  /// `limit` characters in `line`, the rest of it is read and dropped, and `Overlong` is
  /// returned. `End` when the input ended before any character. A command line that ended a
  /// refused request (below) comes first.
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

  /// Tells whether a whole line is a command line.
  using CommandTest = bool (*)(std::string_view line);
  /// The command words the server answers (none until set): see the readers of a refused
  /// request below.
  void setCommandTest(CommandTest isCommand) { isCommand_ = isCommand; }

  /// The rest of a request refused half way is read away with these three, so that a request
  /// cut short (a state text without its values, a missing property) does not take the next
  /// request with it: a whole line that the command test takes for a command line ends the
  /// refused request unread and stays for the command loop's next `readLine`. While it stays,
  /// every reader but `readLine` reads nothing and answers as at the end of the input. The rest
  /// of a line a reader stopped in the middle of is never taken for a command line.
  ///
  /// `skipToDotLine` for a refused request.
  void skipToDotLineOfRefused();
  /// `readLine` for a refused request: `End` also before a command line.
  Line readLineOfRefused(std::string &line, std::size_t limit);
  /// `skipBody` for a refused request.
  void skipBodyOfRefused();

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

  /// Writes `text` as it is. While a `Staging` is open, std::bad_alloc when the text cannot be
  /// kept; what was kept before stays.
  void write(std::string_view text);

  /// Writes `text` to the output at once and flushes it, past any reply held back: for lines
  /// that belong to no reply and that the front end must see while the command still runs
  /// (progress lines, which come before the reply). Allocates nothing.
  void writeNow(std::string_view text);

  void flush();

  /// Whether a `Staging` is open.
  bool staging() const { return staging_; }
  /// Bytes held by the open `Staging` (0 without one).
  std::size_t stagedSize() const;
  /// Drops what was held back after its first `size` bytes (a reply to be made again), with the
  /// memory of the blocks that held it. Allocates nothing.
  void dropStagedFrom(std::size_t size) noexcept;

private:
  /// The next input character with carriage returns skipped, or EOF.
  int nextBodyChar();
  /// Reads one line of a refused request (see `readLineOfRefused`): its first `limit`
  /// characters into `line`, and whether its last character other than a carriage return is a
  /// ".". A command line is kept and `End` returned.
  Line refusedLine(std::string &line, std::size_t limit, bool &endsInDot);
  /// Hands each character of the next body to `keep`, its terminator as one newline; false
  /// when the input ends first.
  template <typename Keep> bool scanBody(Keep &&keep);
  void stage(std::string_view text);
  void sendStaged();
  void dropStaged() noexcept;

  /// Staged text lives in blocks of this size, so that a reply of many megabytes is never
  /// copied to grow and needs no single large allocation.
  static constexpr std::size_t kStagedBlock = std::size_t{64} * 1024;

  std::FILE *in_;
  std::FILE *out_;
  /// Lines of a refused request are looked at up to this length: longer than any command line.
  static constexpr std::size_t kRefusedLineLimit = 128;
  /// Whether the next character read begins a line.
  bool atLineStart_ = true;
  CommandTest isCommand_ = nullptr;
  /// A command line that ended a refused request, for the next `readLine`.
  std::string keptLine_;
  bool lineKept_ = false;
  bool staging_ = false;
  std::vector<std::unique_ptr<char[]>> staged_;
  /// Bytes used in the last block of `staged_`.
  std::size_t stagedTail_ = 0;
};

/// An output stream onto the wire, for the printers that write to a std::ostream (states,
/// plots): their text goes through `Wire::write`, dot-doubled when `dotDoubled` is set, without
/// a copy in a string of its own. A failure of the wire (memory, while staged) leaves the
/// printer as that exception instead of as a quietly failed stream. Call `flush` at the end:
/// the destructor drops what is still buffered.
class WireStream : public std::ostream {
public:
  WireStream(Wire &wire, bool dotDoubled);

private:
  class Buffer : public std::streambuf {
  public:
    Buffer(Wire &wire, bool dotDoubled);

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    void send();

    Wire &wire_;
    bool dotDoubled_;
    char text_[1024];
  };
  Buffer buffer_;
};

} // namespace server
