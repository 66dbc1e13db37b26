#include "server/wire.h"

#include <new>

// The process is single-threaded: characters are read without taking the stream lock, which
// matters for model uploads of many megabytes.

namespace server {

Wire::Line Wire::readLine(std::string &line, std::size_t limit) {
  line.clear();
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
  int previous = EOF;
  for (;;) {
    int c = nextBodyChar();
    if (c == EOF || (previous == '.' && c == '\n'))
      return;
    previous = c;
  }
}

Wire::Number Wire::readInteger(std::int64_t &value) {
  int c = getc_unlocked(in_);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
    c = getc_unlocked(in_);
  if (c == EOF)
    return Number::End;
  const bool negative = c == '-';
  int sign = EOF;
  if (c == '-' || c == '+') {
    sign = c;
    c = getc_unlocked(in_);
  }
  if (c < '0' || c > '9') {
    // Only one character can be pushed back: a lone sign stays read, which the caller's
    // recovery (skipping to the next "." line) does not mind.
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
  value = negative ? -magnitude : magnitude;
  return Number::Read;
}

bool Wire::readToken(std::string &token, std::size_t limit) {
  token.clear();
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

void Wire::writeDotDoubled(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', start)) {
    write(text.substr(start, dot + 1 - start));
    std::fputc('.', out_);
    start = dot + 1;
  }
  write(text.substr(start));
}

void Wire::writeEscaped(std::string_view text) {
  writeDotDoubled(text);
  std::fputs(".\n", out_);
}

void Wire::write(std::string_view text) {
  if (!text.empty())
    std::fwrite(text.data(), 1, text.size(), out_);
}

void Wire::flush() { std::fflush(out_); }

} // namespace server
