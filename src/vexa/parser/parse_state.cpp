/*
 * Holds the state shared by scanner, grammar and parse entries, with the word storage and error
 * reporting that work on it. Kept words stay at their address while chunks are added, until clear
 * lets the next parse overwrite them. An error takes its range from the last token in the state,
 * so the builder must be set before one is reported.
 */
#include "vexa/parser/parse_state.h"

#include "vexa/builders/parser_builder.h"
#include "vexa/parser/position_tracker.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace VEXA::parsing {

ParseState state;

const char *WordArena::keep(const char *text, std::size_t length) {
  length = std::min(length, kMaxWord);
  // With 65000 bytes used, a word of 600 characters would end at 65601, past the 65536 of a chunk,
  // so it starts the next one. The cap above ensures that it fits there.
  if (current_ < chunks_.size() && used_ + length + 1 > kChunk) {
    ++current_;
    used_ = 0;
  }
  if (current_ == chunks_.size())
    chunks_.push_back(std::make_unique<char[]>(kChunk));
  char *word = chunks_[current_].get() + used_;
  std::memcpy(word, text, length);
  word[length] = '\0';
  used_ += length + 1;
  return word;
}

void WordArena::clear() {
  if (chunks_.size() > kKeptChunks)
    chunks_.resize(kKeptChunks);
  current_ = 0;
  used_ = 0;
}

void reportAtToken(const char *message) {
  state.builder->setSourceRange(state.location.first, state.location.last);
  reportParseError(state.builder, "%s", message);
}

const char *syntaxMessageKey(const char *text) {
  struct Entry {
    std::string_view text;
    const char *key;
  };
  static constexpr Entry kMessages[] = {
      {"syntax error", "$syntax_error"},
      {"memory exhausted", "$memory_exhausted"},
      {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
      {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
      {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
      {"syntax error, unexpected %s, expecting %s or %s",
       "$syntax_error: $unexpected %s, $expecting %s $or %s"},
      {"syntax error, unexpected %s, expecting %s or %s or %s",
       "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
      {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
       "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
  };
  // Only an exact match of the whole text, placeholders included, gives a key.
  for (const Entry &entry : kMessages)
    if (entry.text == text)
      return entry.key;
  return text;
}

} // namespace VEXA::parsing
