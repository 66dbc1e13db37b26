#include "server/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "server/stream_fixture.h"

namespace server {
namespace {

using namespace std::string_view_literals;
using test::Streams;

struct BodyCase {
  std::string_view input;
  bool complete;
  std::string_view body;
  std::string_view unread;
};

const BodyCase kBodyCases[] = {
    {"a\nb\n.\nnext\n", true, "a\nb\n", "next\n"},
    // An empty body is an empty line before the terminator.
    {"\n.\nnext", true, "\n", "next"},
    // A "." line right after the command line is body text, not the terminator.
    {".\nx\n.\n", true, ".\nx\n", ""},
    {"a\n..\n.\n", true, "a\n..\n", ""},
    {"a.\nb\n.\n", true, "a.\nb\n", ""},
    // Carriage returns vanish wherever they stand, the terminator's included.
    {"a\r\nb\r\n.\r\nnext", true, "a\nb\n", "next"},
    {"\r\r\n.\r\n", true, "\n", ""},
    {"x\ry\n.\n", true, "xy\n", ""},
    {"nul\0byte\n.\n"sv, true, "nul\0byte\n"sv, ""},
    // The input ends before the terminator.
    {"", false, "", ""},
    {"a", false, "", ""},
    {"a\nb\n", false, "", ""},
    {"a\n.", false, "", ""},
};

TEST(WireReadBody, Cases) {
  for (const BodyCase &c : kBodyCases) {
    const std::string name = "input " + ::testing::PrintToString(std::string(c.input));
    Streams streams(c.input);
    Wire wire(streams.in, streams.out);
    std::string body = "kept:";
    EXPECT_EQ(wire.readBody(body), c.complete) << name;
    if (c.complete) {
      EXPECT_EQ(body, "kept:" + std::string(c.body)) << name;
    }
    EXPECT_EQ(body.substr(0, 5), "kept:") << name;
    EXPECT_EQ(streams.unread(), c.unread) << name;
    EXPECT_EQ(streams.output(), "") << name;
  }
}

struct LineCase {
  std::string_view input;
  Wire::Line status;
  std::string_view line;
  std::string_view unread;
};

const LineCase kLineCases[] = {
    {"abc\nrest", Wire::Line::Read, "abc", "rest"},
    {"abcde\nrest", Wire::Line::Read, "abcde", "rest"},
    {"\nrest", Wire::Line::Read, "", "rest"},
    {"abc", Wire::Line::Read, "abc", ""},
    {"ab\r\n", Wire::Line::Read, "ab\r", ""},
    // Past the limit the rest of the line is dropped, so the next read starts a fresh line.
    {"abcdef\nrest", Wire::Line::Overlong, "abcde", "rest"},
    {"abcdefghijklmnop", Wire::Line::Overlong, "abcde", ""},
    {"", Wire::Line::End, "", ""},
};

TEST(WireReadLine, CasesWithLimitFive) {
  for (const LineCase &c : kLineCases) {
    const std::string name = "input " + ::testing::PrintToString(std::string(c.input));
    Streams streams(c.input);
    Wire wire(streams.in, streams.out);
    std::string line = "stale";
    EXPECT_EQ(wire.readLine(line, 5), c.status) << name;
    EXPECT_EQ(line, c.line) << name;
    EXPECT_EQ(streams.unread(), c.unread) << name;
  }
}

TEST(WireReadLine, EndComesOnlyAfterTheLastLine) {
  Streams streams("x");
  Wire wire(streams.in, streams.out);
  std::string line;
  EXPECT_EQ(wire.readLine(line, 99), Wire::Line::Read);
  EXPECT_EQ(line, "x");
  EXPECT_EQ(wire.readLine(line, 99), Wire::Line::End);
  EXPECT_EQ(wire.readLine(line, 99), Wire::Line::End);
}

struct SkipCase {
  std::string_view input;
  std::string_view unread;
};

const SkipCase kSkipCases[] = {
    {"1 2 3\n.\nrest", "rest"},
    {".\nrest", "rest"},
    {"a.b\nc.\nrest", "rest"},
    {"x.\r\nrest", "rest"},
    {"..\nrest", "rest"},
    // No terminator: stops at the end of the input instead of waiting.
    {"1 2 3\n", ""},
    {"", ""},
};

TEST(WireSkipToDotLine, Cases) {
  for (const SkipCase &c : kSkipCases) {
    Streams streams(c.input);
    Wire wire(streams.in, streams.out);
    wire.skipToDotLine();
    EXPECT_EQ(streams.unread(), c.unread) << c.input;
  }
}

// The rest of a refused request is read away up to where it should end, but a whole line that is
// a command line ends it early: a request cut short must not take the next one with it.
TEST(WireRefusedRequest, ACommandLineEndsIt) {
  enum class Reader { SkipToDotLine, SkipBody, IntegerThenSkip };
  struct Case {
    const char *what;
    std::string_view input;
    Reader reader;
    bool kept;                 // the reader stopped before a command line
    std::string_view nextLine; // what the command loop reads next
    std::string_view unread;   // after that line
  };
  const Case cases[] = {
      {"a command line stops the skip", "a b\nversion\n.\n", Reader::SkipToDotLine, true, "version",
       ".\n"},
      {"a line ending in a dot ends it first", "1.\nversion\nx\n", Reader::SkipToDotLine, false,
       "version", "x\n"},
      {"the rest of a line is no command", "  version\nquit\n.\n", Reader::IntegerThenSkip, true,
       "quit", ".\n"},
      {"a line the number reader stopped at the start of is", "\nversion\n.\n",
       Reader::IntegerThenSkip, true, "version", ".\n"},
      {"a carriage return makes it no command line", "x\nversion\r\n.\nquit\n",
       Reader::SkipToDotLine, false, "quit", ""},
      {"a body ends at its dot line", "E<> p\n.\nversion\n", Reader::SkipBody, false, "version",
       ""},
      {"a dot line first is body text", ".\nE<> p\n.\nquit\n", Reader::SkipBody, false, "quit", ""},
      {"a command line stops a body", "E<> p\nmodelCheck\nA[] q\n.\n", Reader::SkipBody, true,
       "modelCheck", "A[] q\n.\n"},
  };
  for (const Case &c : cases) {
    Streams streams(c.input);
    Wire wire(streams.in, streams.out);
    wire.setCommandTest([](std::string_view line) {
      return line == "version" || line == "quit" || line == "modelCheck";
    });
    std::int64_t value = 0;
    switch (c.reader) {
    case Reader::SkipToDotLine:
      wire.skipToDotLineOfRefused();
      break;
    case Reader::SkipBody:
      wire.skipBodyOfRefused();
      break;
    case Reader::IntegerThenSkip:
      EXPECT_EQ(wire.readInteger(value), Wire::Number::NotANumber) << c.what;
      wire.skipToDotLineOfRefused();
      break;
    }
    if (c.kept) {
      // While the command line waits, the readers of a request take nothing.
      const std::string before = streams.unread();
      EXPECT_EQ(wire.readInteger(value), Wire::Number::End) << c.what;
      EXPECT_FALSE(wire.skipBody()) << c.what;
      wire.skipToDotLine();
      EXPECT_EQ(streams.unread(), before) << c.what;
    }
    std::string line;
    EXPECT_EQ(wire.readLine(line, 99), Wire::Line::Read) << c.what;
    EXPECT_EQ(line, c.nextLine) << c.what;
    EXPECT_EQ(streams.unread(), c.unread) << c.what;
  }
}

struct EscapeCase {
  std::string_view text;
  std::string_view escaped;
};

const EscapeCase kEscapeCases[] = {
    {"", ".\n"},
    {"plain", "plain.\n"},
    {"a.b", "a..b.\n"},
    {"...", ".......\n"},
    {"ends with a dot.", "ends with a dot...\n"},
    {"two\nlines\n", "two\nlines\n.\n"},
    {".\n", "..\n.\n"},
    {"nul\0.x"sv, "nul\0..x.\n"sv},
};

TEST(WireWriteEscaped, DoublesEveryDotAndTerminates) {
  for (const EscapeCase &c : kEscapeCases) {
    Streams streams("");
    Wire wire(streams.in, streams.out);
    wire.writeEscaped(c.text);
    EXPECT_EQ(streams.output(), c.escaped) << c.text;
  }
}

TEST(WireWriteDotDoubled, AddsNoTerminator) {
  for (const EscapeCase &c : kEscapeCases) {
    Streams streams("");
    Wire wire(streams.in, streams.out);
    wire.writeDotDoubled(c.text);
    std::string expected(c.escaped);
    expected.resize(expected.size() - 2); // the escaped form minus its ".\n"
    EXPECT_EQ(streams.output(), expected) << c.text;
  }
}

struct IntegerCase {
  std::string_view input;
  Wire::Number result;
  std::int64_t value;
  std::string_view unread;
};

// A number of a state text: what is read, and what stays for the reader's recovery.
TEST(Wire, ReadIntegerTable) {
  const IntegerCase cases[] = {
      {"  42 x", Wire::Number::Read, 42, " x"},
      {"\n\t-7\n.\n", Wire::Number::Read, -7, "\n.\n"},
      {"+3.", Wire::Number::Read, 3, "."},
      // Beyond 64 bits the value saturates, outside every range a state checks.
      {"99999999999999999999999 ", Wire::Number::Read, INT64_MAX, " "},
      {"x1", Wire::Number::NotANumber, 0, "x1"},
      {".\n", Wire::Number::NotANumber, 0, ".\n"},
      {"-", Wire::Number::NotANumber, 0, "-"},
      {" \n ", Wire::Number::End, 0, ""},
  };
  for (const IntegerCase &c : cases) {
    Streams streams(c.input);
    Wire wire(streams.in, streams.out);
    std::int64_t value = 0;
    EXPECT_EQ(wire.readInteger(value), c.result) << c.input;
    if (c.result == Wire::Number::Read) {
      EXPECT_EQ(value, c.value) << c.input;
    }
    EXPECT_EQ(streams.unread(), c.unread) << c.input;
  }
}

// A held-back reply reaches the output only when committed, whole and in order, also across the
// blocks it is kept in; one that is dropped leaves nothing. Text through a wire stream takes the
// same way, its dots doubled when asked.
TEST(WireStaging, HoldsAReplyBackUntilItIsCommitted) {
  std::string line;
  for (int i = 0; i < 3000; ++i)
    line += "v." + std::to_string(i) + ' ';
  const std::string doubled = [&] {
    std::string text;
    for (const char c : line)
      text += c == '.' ? std::string("..") : std::string(1, c);
    return text;
  }();
  ASSERT_GT(line.size() * 4, std::size_t{64} * 1024) << "the reply must span several blocks";

  Streams streams("");
  Wire wire(streams.in, streams.out);
  wire.write("before\n");
  {
    Wire::Staging staging(wire);
    wire.write("ok\n");
    wire.writeEscaped(line);
    WireStream plain(wire, false);
    plain << line << 42 << '\n';
    plain.flush();
    WireStream escaped(wire, true);
    escaped << line << 0.5;
    escaped.flush();
    EXPECT_EQ(streams.output(), "before\n");
    EXPECT_EQ(wire.stagedSize(), 3 + 2 * doubled.size() + 2 + line.size() + 3 + 4);
    staging.commit();
    EXPECT_EQ(wire.stagedSize(), 0u);
  }
  {
    Wire::Staging staging(wire);
    wire.write("dropped\n");
  }
  wire.write("after\n");
  EXPECT_EQ(streams.output(),
            "before\nok\n" + doubled + ".\n" + line + "42\n" + doubled + "0..5after\n");
}

} // namespace
} // namespace server
