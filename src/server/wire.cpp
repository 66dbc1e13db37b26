#include "server/wire.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/exceptions.h"

// The process is single-threaded: characters are read without taking the stream lock, which
// matters for model uploads of many megabytes.

namespace server {

Wire::Line Wire::readLine(std::string &line, std::size_t limit) {
  if (lineKept_) {
    lineKept_ = false;
    line.swap(keptLine_);
    keptLine_.clear();
    return Line::Read;
  }
  line.clear();
  atLineStart_ = true;
  int c = getc_unlocked(in_);
  if (c == EOF)
    return Line::End;
  while (c != EOF && c != '\n') {
    if (line.size() == limit) {
      // The front end never sends such a line on purpose; drop the rest of it so that the
      // next read starts on a fresh line instead of taking the tail for a new command.
      while (c != EOF && c != '\n')
        c = getc_unlocked(in_);
      return Line::Overlong;
    }
    line.push_back(static_cast<char>(c));
    c = getc_unlocked(in_);
  }
  return Line::Read;
}

int Wire::nextBodyChar() {
  int c;
  do
    c = getc_unlocked(in_);
  while (c == '\r');
  return c;
}

template <typename Keep> bool Wire::scanBody(Keep &&keep) {
  if (lineKept_)
    return false;
  atLineStart_ = true;
  // A window of three characters slides over the input; the terminator is only recognised
  // when its newline, dot and newline are all in the window, so it must follow body text.
  int a = nextBodyChar();
  if (a == EOF)
    return false;
  int b = nextBodyChar();
  if (b == EOF)
    return false;
  for (;;) {
    int c = nextBodyChar();
    if (c == EOF)
      return false;
    if (a == '\n' && b == '.' && c == '\n') {
      keep('\n');
      return true;
    }
    keep(static_cast<char>(a));
    a = b;
    b = c;
  }
}

bool Wire::readBody(std::string &sink) {
  // When the sink cannot grow, what it holds is given back and the body is read on to its
  // terminator without keeping it: the whole request then gets the one memory reply, and none
  // of its lines is taken for a command.
  bool keeping = true;
  const bool whole = scanBody([&](char c) {
    if (!keeping)
      return;
    try {
      sink.push_back(c);
    } catch (const std::bad_alloc &) {
      keeping = false;
      std::string().swap(sink);
    }
  });
  if (whole && !keeping)
    throw std::bad_alloc();
  return whole;
}

bool Wire::skipBody() {
  return scanBody([](char) {});
}

void Wire::skipToDotLine() {
  if (lineKept_)
    return;
  atLineStart_ = true;
  int previous = EOF;
  for (;;) {
    int c = nextBodyChar();
    if (c == EOF || (previous == '.' && c == '\n'))
      return;
    previous = c;
  }
}

Wire::Number Wire::readInteger(std::int64_t &value) {
  if (lineKept_)
    return Number::End;
  bool lineStart = atLineStart_;
  atLineStart_ = false;
  int c = getc_unlocked(in_);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
    lineStart = c == '\n';
    c = getc_unlocked(in_);
  }
  if (c == EOF)
    return Number::End;
  // A character that is no number and begins a line may begin the next command.
  atLineStart_ = lineStart && c != '-' && c != '+';
  const bool negative = c == '-';
  int sign = EOF;
  if (c == '-' || c == '+') {
    sign = c;
    c = getc_unlocked(in_);
  }
  if (c < '0' || c > '9') {
    // Only one character can be pushed back: a lone sign stays read, which the caller's
    // recovery (skipping to the next "." line) does not mind.
    atLineStart_ = atLineStart_ && c != EOF;
    if (c != EOF)
      ungetc(c, in_);
    else if (sign != EOF)
      ungetc(sign, in_);
    return Number::NotANumber;
  }
  std::int64_t magnitude = 0;
  for (; c >= '0' && c <= '9'; c = getc_unlocked(in_)) {
    const int digit = c - '0';
    magnitude = magnitude > (INT64_MAX - digit) / 10 ? INT64_MAX : magnitude * 10 + digit;
  }
  if (c != EOF)
    ungetc(c, in_);
  atLineStart_ = false;
  value = negative ? -magnitude : magnitude;
  return Number::Read;
}

bool Wire::readToken(std::string &token, std::size_t limit) {
  token.clear();
  if (lineKept_)
    return false;
  atLineStart_ = false;
  int c = getc_unlocked(in_);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
    c = getc_unlocked(in_);
  if (c == EOF)
    return false;
  for (; c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
       c = getc_unlocked(in_)) {
    if (token.size() < limit)
      token.push_back(static_cast<char>(c));
  }
  if (c != EOF)
    ungetc(c, in_);
  return true;
}

Wire::Line Wire::refusedLine(std::string &line, std::size_t limit, bool &endsInDot) {
  line.clear();
  endsInDot = false;
  if (lineKept_)
    return Line::End;
  const bool whole = atLineStart_;
  atLineStart_ = true;
  int c = getc_unlocked(in_);
  if (c == EOF)
    return Line::End;
  bool overlong = false;
  for (; c != EOF && c != '\n'; c = getc_unlocked(in_)) {
    if (c != '\r')
      endsInDot = c == '.';
    if (line.size() < limit)
      line.push_back(static_cast<char>(c));
    else
      overlong = true;
  }
  // The command loop looks a line up by its first characters as they came, as here.
  if (whole && !overlong && isCommand_ != nullptr && isCommand_(line)) {
    keptLine_ = line;
    lineKept_ = true;
    line.clear();
    return Line::End;
  }
  return overlong ? Line::Overlong : Line::Read;
}

void Wire::skipToDotLineOfRefused() {
  std::string line;
  bool endsInDot = false;
  while (refusedLine(line, kRefusedLineLimit, endsInDot) != Line::End && !endsInDot) {
  }
}

Wire::Line Wire::readLineOfRefused(std::string &line, std::size_t limit) {
  bool endsInDot = false;
  return refusedLine(line, limit, endsInDot);
}

void Wire::skipBodyOfRefused() {
  // As a body is read: a "." line ends it, unless it is the first line.
  std::string line;
  bool endsInDot = false;
  for (bool first = true;; first = false) {
    if (refusedLine(line, kRefusedLineLimit, endsInDot) == Line::End)
      return;
    std::erase(line, '\r');
    if (!first && line == ".")
      return;
  }
}

void Wire::writeDotDoubled(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', start)) {
    // The dot is written twice: once with the text before it, once on its own.
    write(text.substr(start, dot + 1 - start));
    write(".");
    start = dot + 1;
  }
  write(text.substr(start));
}

void Wire::writeEscaped(std::string_view text) {
  writeDotDoubled(text);
  write(".\n");
}

void Wire::write(std::string_view text) {
  if (text.empty())
    return;
  if (staging_)
    stage(text);
  else
    std::fwrite(text.data(), 1, text.size(), out_);
}

void Wire::writeNow(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Wire::flush() { std::fflush(out_); }

std::size_t Wire::stagedSize() const {
  return staged_.empty() ? 0 : (staged_.size() - 1) * kStagedBlock + stagedTail_;
}

void Wire::dropStagedFrom(std::size_t size) noexcept {
  if (size >= stagedSize())
    return;
  // Whole blocks before `size`, and the one it ends in unless it ends on a block's end.
  const std::size_t blocks = (size + kStagedBlock - 1) / kStagedBlock;
  staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(blocks), staged_.end());
  stagedTail_ = blocks == 0 ? 0 : size - (blocks - 1) * kStagedBlock;
}

void Wire::stage(std::string_view text) {
  while (!text.empty()) {
    if (staged_.empty() || stagedTail_ == kStagedBlock) {
      // Made before it is listed, so that a failure of either leaks nothing.
      auto block = std::make_unique_for_overwrite<char[]>(kStagedBlock);
      staged_.push_back(std::move(block));
      stagedTail_ = 0;
    }
    const std::size_t part = std::min(text.size(), kStagedBlock - stagedTail_);
    std::memcpy(staged_.back().get() + stagedTail_, text.data(), part);
    stagedTail_ += part;
    text.remove_prefix(part);
  }
}

void Wire::sendStaged() {
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    const std::size_t size = i + 1 == staged_.size() ? stagedTail_ : kStagedBlock;
    std::fwrite(staged_[i].get(), 1, size, out_);
  }
  dropStaged();
}

void Wire::dropStaged() noexcept {
  // The blocks go with the reply: an idle server holds nothing of its last answer.
  staged_.clear();
  staged_.shrink_to_fit();
  stagedTail_ = 0;
  staging_ = false;
}

Wire::Staging::Staging(Wire &wire) : wire_(wire) {
  if (wire_.staging_)
    throw Bug("A reply is already being held back");
  wire_.staging_ = true;
}

Wire::Staging::~Staging() { wire_.dropStaged(); }

void Wire::Staging::commit() { wire_.sendStaged(); }

WireStream::Buffer::Buffer(Wire &wire, bool dotDoubled) : wire_(wire), dotDoubled_(dotDoubled) {
  setp(text_, text_ + sizeof text_);
}

void WireStream::Buffer::send() {
  const std::string_view text(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // Emptied first: a wire that fails leaves no text to be sent twice.
  setp(text_, text_ + sizeof text_);
  if (dotDoubled_)
    wire_.writeDotDoubled(text);
  else
    wire_.write(text);
}

WireStream::Buffer::int_type WireStream::Buffer::overflow(int_type c) {
  send();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int WireStream::Buffer::sync() {
  send();
  return 0;
}

WireStream::WireStream(Wire &wire, bool dotDoubled)
    : std::ostream(nullptr), buffer_(wire, dotDoubled) {
  rdbuf(&buffer_);
  // The stream rethrows what the wire threw (std::bad_alloc above all) rather than only
  // setting its bad bit, which a printer would never look at.
  exceptions(std::ios::badbit);
}

} // namespace server
