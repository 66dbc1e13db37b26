#pragma once
// Shared by the scanner, the grammar and the parse entries; not part of the public interface.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace VEXA {
class ParserBuilder;
}

namespace VEXA::parsing {

/// Location of a token or grammar symbol: positions before and after its characters.
struct ParserLocation {
  std::uint32_t first;
  std::uint32_t last;
};

/// Semantic value of a token or grammar symbol: a number, a double or a name. Names point into
/// the parse's WordArena and stay valid until the next parse starts.
struct ParserValue {
  std::int32_t number;
  double floating;
  const char *string;
};

/// Keeps the words of one parse in large chunks, so that scanning allocates nothing per token
/// once the chunks exist; names stay valid while their rule waits to be reduced.
class WordArena {
public:
  /// Copies `length` characters (at most kMaxWord) and a NUL.
  const char *keep(const char *text, std::size_t length);
  /// Forgets every word; keeps a few chunks for the next parse.
  void clear();

  static constexpr std::size_t kMaxWord = 4000;

private:
  static constexpr std::size_t kChunk = 64 * 1024;
  static constexpr std::size_t kKeptChunks = 4;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t current_ = 0;
  std::size_t used_ = 0;
};

/// Syntax mask bits: which keywords are keywords and a few lexical switches.
constexpr int kOldSyntax = 1;
constexpr int kNewSyntax = 2;
constexpr int kQuerySyntax = 4;
constexpr int kNeverKeyword = 16;
constexpr int kMaskNew = kNewSyntax | 8;
constexpr int kMaskOld = kOldSyntax | 8;
constexpr int kMaskQuery = kQuerySyntax;

/// The process-wide state of the one parse that runs at a time.
struct ParseState {
  ParserBuilder *builder = nullptr;
  int pendingStart = 0; ///< start token still to be delivered, 0 when none
  int syntaxMask = 0;
  /// Location of the last token read; the start and end tokens leave it as it is.
  ParserLocation location{0, 2147483647};
  /// Source of the last edge written in full, for the short form "-> target" after a comma.
  std::string savedSource;
  /// Array dimensions indexed by a type whose callback is still pending.
  std::uint32_t arrayTypeDepth = 0;
  WordArena words;
};

extern ParseState state;

/// The next token of the current scanner buffer (0 at the end); fills `value` and
/// state.location.
int scanToken(ParserValue *value);
/// Makes a scanner buffer over a copy of the text / over a stream and starts in the normal state.
void scanText(const char *text);
void scanStream(std::FILE *file);
/// Deletes the buffer made by scanText or scanStream (nothing when there is none).
void scanRelease();
/// Runs the generated parser: 0 accepted, 1 given up, 2 stack exhausted.
int runParser();

/// The parser's error report: sets the builder's range to the last token read and reports.
void reportAtToken(const char *message);
/// Message key of a parser message ("syntax error" gives "$syntax_error"); other texts as they are.
const char *syntaxMessageKey(const char *text);

struct Keyword {
  const char *word;
  int token;
  int mask;
};
/// The keyword table entry of the word, or nullptr.
const Keyword *findKeyword(const char *word, std::size_t length);

} // namespace VEXA::parsing
