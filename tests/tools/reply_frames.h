#pragma once
// A checker of the server's reply framing for tests that cannot predict the replies themselves
// (mutated sessions). It follows the conversation as the server sees it: the input is given
// to it piece by piece, each piece with the output the server wrote before it waited for input
// again, and it checks that output against the shape of the reply the server owes.
//
// Replies whose shape the checker knows completely (version, options, upload, system figures,
// symbolic states and transitions, check results, unknown commands) are parsed to their last
// line; the replies of the concrete simulation commands are taken up to the end of what the
// server wrote, once their first line is "ok" or "error".

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace karvel::test {

/// The version reply, as the wire carries it.
inline constexpr std::string_view kVersionReply =
    "ok\nKARVEL version 4..1..19 (rev.. 5649), September 2014 -- server...\n";

/// The longest command line the server looks up.
inline constexpr std::size_t kCommandLineLimit = 99;

inline constexpr std::array<std::string_view, 14> kCommandWords = {"quit",
                                                                   "version",
                                                                   "concreteModelCheck",
                                                                   "setOptions",
                                                                   "getOptionsInfo",
                                                                   "newXMLSystem3",
                                                                   "newXMLSystem2",
                                                                   "getSystemInfo",
                                                                   "getInitialState",
                                                                   "getTransitions",
                                                                   "modelCheck",
                                                                   "modelCheckFromState",
                                                                   "concreteGetInitial",
                                                                   "concreteGetSuccessor"};

inline bool isCommandWord(std::string_view line) {
  return std::find(kCommandWords.begin(), kCommandWords.end(), line) != kCommandWords.end();
}

/// Whether the command reads further input after its line.
inline bool readsMore(std::string_view command) {
  return command == "setOptions" || command == "newXMLSystem3" || command == "newXMLSystem2" ||
         command == "getTransitions" || command == "modelCheck" ||
         command == "modelCheckFromState" || command == "concreteGetSuccessor";
}

/// A read position in the output of one wait of the server.
class ReplyCursor {
public:
  explicit ReplyCursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return at_ == text_.size(); }
  std::size_t offset() const { return at_; }

  /// The next line without its newline; false when no whole line is left.
  bool line(std::string_view &line) {
    const std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos)
      return false;
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  bool peekLine(std::string_view &next) const {
    ReplyCursor copy = *this;
    return copy.line(next);
  }
  bool exactLine(std::string_view expected) {
    std::string_view got;
    const std::size_t start = at_;
    if (line(got) && got == expected)
      return true;
    at_ = start;
    return false;
  }
  /// A line of blank-separated integers (possibly none).
  bool numberLine() {
    std::string_view got;
    const std::size_t start = at_;
    if (line(got) && got.find_first_not_of("-0123456789 ") == std::string_view::npos)
      return true;
    at_ = start;
    return false;
  }
  /// One escaped text: dots doubled, closed by a single "." and a newline.
  bool escaped(std::string &text) {
    std::size_t at = at_;
    while (at < text_.size()) {
      if (text_[at] != '.') {
        text.push_back(text_[at++]);
        continue;
      }
      if (at + 1 < text_.size() && text_[at + 1] == '.') {
        text.push_back('.');
        at += 2;
      } else if (at + 1 < text_.size() && text_[at + 1] == '\n') {
        at_ = at + 2;
        return true;
      } else {
        return false;
      }
    }
    return false;
  }
  void skipToEnd() { at_ = text_.size(); }

private:
  std::string_view text_;
  std::size_t at_ = 0;
};

/// Follows one conversation with the server from its greeting on.
class ReplyFollower {
public:
  /// True while the server surely reads command lines (not the rest of a request).
  bool inCommandLoop() const { return pending_.empty() && !uncertain_ && skipping_.empty(); }
  /// True while the server reads a model or property body, which only a "." line can end.
  bool readingBody() const {
    return pending_ == "newXMLSystem3" || pending_ == "newXMLSystem2" || pending_ == "modelCheck";
  }
  /// Whether the last reply was the version reply.
  bool versionAnswered() const { return versionAnswered_; }
  /// Whether "quit" was sent where the server may have read it as a command.
  bool quitSent() const { return quit_; }
  /// Whether the last reply was an error reply.
  bool lastReplyWasError() const { return lastError_; }

  /// `input` is what was sent since the last wait, ending with a newline; it is a single line
  /// whenever the server was in its command loop. `output` is what the server wrote before it
  /// waited again. Returns an empty string or what is wrong.
  std::string follow(std::string_view input, std::string_view output) {
    versionAnswered_ = false;
    std::string_view line = input.substr(0, input.size() - 1);
    if (const std::size_t last = line.rfind('\n'); last != std::string_view::npos)
      line = line.substr(last + 1);
    // The command loop looks up at most that many characters of a line.
    const std::string_view commandLine = line.substr(0, kCommandLineLimit);
    ReplyCursor cursor(output);
    if (commandLine == "quit" && output.empty() && (inCommandLoop() || uncertain_)) {
      // The server ends without a word, unless it reads the line as part of a request.
      quit_ = true;
      return {};
    }
    if (!skipping_.empty()) {
      // The rest of a refused request, which the server reads without a word to its end.
      if (!output.empty())
        return "a reply to a line of a refused request (after \"" + printable(line) + "\")";
      if (endsRequest(skipping_, line)) {
        skipping_.clear();
        pending_.clear();
      }
      return {};
    }
    if (uncertain_) {
      // The last line fed ended in a command word that reads more, after a handler that may
      // have stopped before it: the server reads either that command's request or command
      // lines. Whatever comes is only checked to be framed.
      if (output.empty())
        return {};
      const std::string fault = remainingReplies(cursor, line);
      uncertain_ = fault.empty() && endsWithRequestCommand(line);
      return fault;
    }
    if (output.empty()) {
      if (!inCommandLoop() || commandLine.empty())
        return {};
      if (isCommandWord(commandLine) && readsMore(commandLine)) {
        pending_ = std::string(commandLine);
        return {};
      }
      return "no reply to the command line \"" + printable(commandLine) + "\"";
    }
    std::string fault;
    const bool wasInLoop = inCommandLoop();
    if (!wasInLoop) {
      fault = reply(pending_, cursor);
    } else if (commandLine.empty()) {
      fault = "a reply to an empty line";
    } else if (isCommandWord(commandLine)) {
      fault = reply(commandLine, cursor);
    } else {
      // The message stops at a NUL byte of the line, as its formatting does.
      std::string_view expected = commandLine.substr(0, commandLine.find('\0'));
      fault = errorReply(cursor, std::string(expected) + ": Unknown command");
    }
    if (!fault.empty())
      return fault + " (after \"" + printable(line) + "\")";
    if (!wasInLoop && lastError_ && cursor.atEnd()) {
      // A request refused before its end was read: the server reads the rest of it first.
      switch (refusedRest(pending_, line)) {
      case Rest::None:
        break;
      case Rest::ToEnd:
        skipping_ = pending_;
        return {};
      case Rest::Unknown:
        pending_.clear();
        uncertain_ = true;
        return {};
      }
    }
    pending_.clear();
    // What remains answers the rest of the line, which the server read as commands once the
    // handler stopped in the middle of it; a rest that is a command reading more is waiting.
    fault = remainingReplies(cursor, line);
    uncertain_ =
        fault.empty() && endsWithRequestCommand(line) && !(wasInLoop && line == commandLine);
    return fault;
  }

private:
  /// A line without the carriage returns at its end.
  static std::string_view withoutReturns(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    return line;
  }

  /// Whether `line` is the last one of a request of `command` whose rest is read away: the "."
  /// line of options, the line that ends in "." of a concrete state and transition.
  static bool endsRequest(std::string_view command, std::string_view line) {
    line = withoutReturns(line);
    if (command == "setOptions")
      return line == ".";
    return !line.empty() && line.back() == '.';
  }

  enum class Rest { None, ToEnd, Unknown };

  /// What is left of a request of `command` refused after `line` was sent.
  static Rest refusedRest(std::string_view command, std::string_view line) {
    if (command == "setOptions")
      return withoutReturns(line) == "." ? Rest::None : Rest::ToEnd;
    if (command == "concreteGetSuccessor") {
      const std::string_view text = withoutReturns(line);
      if (text == ".")
        return Rest::None;
      // A number that ends in "." takes that dot with it, and the server reads on to the next
      // "." at a line's end; which of them refused the request the reply does not tell.
      return !text.empty() && text.back() == '.' ? Rest::Unknown : Rest::ToEnd;
    }
    // A state text is read to its end by its structure, which is not followed here.
    if (command == "getTransitions" || command == "modelCheckFromState")
      return Rest::Unknown;
    return Rest::None;
  }

  std::string remainingReplies(ReplyCursor &cursor, std::string_view line) {
    while (!cursor.atEnd()) {
      const std::string fault = anyReply(cursor);
      if (!fault.empty())
        return fault + " (after the reply to \"" + printable(line) + "\")";
    }
    return {};
  }

  static bool endsWithRequestCommand(std::string_view line) {
    for (std::string_view word : kCommandWords)
      if (readsMore(word) && line.size() >= word.size() &&
          line.substr(line.size() - word.size()) == word)
        return true;
    return false;
  }

  static std::string printable(std::string_view text) {
    std::string shown;
    for (char c : text.substr(0, 80))
      shown += (c >= ' ' && c < 127) ? std::string(1, c) : "\\x" + hex(c);
    return shown;
  }
  static std::string hex(char c) {
    const char *digits = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    return {digits[byte >> 4], digits[byte & 15]};
  }

  /// "error" and one escaped text; with `expected`, that text.
  std::string errorReply(ReplyCursor &cursor, const std::string &expected = {}) {
    lastError_ = true;
    if (!cursor.exactLine("error"))
      return "a reply that is not an error reply";
    std::string message;
    if (!cursor.escaped(message))
      return "an error message that is not one escaped text";
    if (!expected.empty() && message != expected)
      return "the error \"" + printable(message) + "\" where \"" + printable(expected) +
             "\" was due";
    return {};
  }

  /// Any reply: an error reply, or progress blocks and "ok" with whatever follows.
  std::string anyReply(ReplyCursor &cursor) {
    std::string_view next;
    if (cursor.peekLine(next) && next == "error")
      return errorReply(cursor);
    return openReply(cursor, true);
  }

  /// A reply whose end the checker does not know: "ok" (after progress blocks when `progress`)
  /// and everything up to the end of the output, or an error reply.
  std::string openReply(ReplyCursor &cursor, bool progress) {
    std::string_view line;
    while (progress && cursor.exactLine("progress")) {
      if (!cursor.line(line) || line.size() < 2 || line.substr(line.size() - 2) != " ." ||
          line.find_first_not_of("0123456789 .") != std::string_view::npos)
        return "a progress block without its figures";
    }
    if (cursor.peekLine(line) && line == "error")
      return errorReply(cursor);
    if (!cursor.exactLine("ok"))
      return "a reply that begins with neither \"ok\" nor \"error\"";
    lastError_ = false;
    cursor.skipToEnd();
    return {};
  }

  /// The reply to `command`, parsed as far as its shape is known.
  std::string reply(std::string_view command, ReplyCursor &cursor) {
    std::string_view next;
    if (!cursor.peekLine(next))
      return "an unfinished reply to " + std::string(command);
    if (next == "error")
      return errorReply(cursor);
    lastError_ = false;
    if (command == "version") {
      std::string banner;
      if (!cursor.exactLine("ok") || !cursor.escaped(banner) ||
          banner != "KARVEL version 4.1.19 (rev. 5649), September 2014 -- server.")
        return "a version reply without its banner";
      versionAnswered_ = true;
      return {};
    }
    if (command == "concreteModelCheck" || command == "setOptions")
      return cursor.exactLine("ok") && cursor.exactLine(".")
                 ? ""
                 : "a malformed reply to " + std::string(command);
    if (command == "getOptionsInfo") {
      std::string document;
      return cursor.exactLine("ok") && cursor.escaped(document) ? ""
                                                                : "a malformed options document";
    }
    if (command == "getSystemInfo")
      return cursor.exactLine("ok") && cursor.numberLine() && cursor.exactLine(".")
                 ? ""
                 : "a malformed system information reply";
    if (command == "newXMLSystem3" || command == "newXMLSystem2")
      return upload(cursor, command == "newXMLSystem3");
    if (command == "getInitialState")
      return cursor.exactLine("ok") && symbolicState(cursor) ? "" : "a malformed initial state";
    if (command == "modelCheck" || command == "modelCheckFromState")
      return result(cursor);
    if (command == "getTransitions")
      return transitions(cursor);
    return openReply(cursor, false);
  }

  /// "ok", items of kinds 0 (source, transition, successor), 1 (deadlocked state), 2 (source
  /// and transition) and 3 (an error record), then an empty line and ".".
  static std::string transitions(ReplyCursor &cursor) {
    if (!cursor.exactLine("ok"))
      return "a transition list that begins with neither \"ok\" nor \"error\"";
    auto transition = [&cursor] {
      std::string_view line;
      return cursor.line(line) &&
             line.find_first_not_of("-0123456789 ;") == std::string_view::npos &&
             cursor.exactLine(".");
    };
    std::string_view kind;
    while (cursor.line(kind) && !kind.empty()) {
      bool framed = false;
      if (kind == "0")
        framed = symbolicState(cursor) && transition() && symbolicState(cursor);
      else if (kind == "1")
        framed = symbolicState(cursor);
      else if (kind == "2")
        framed = symbolicState(cursor) && transition();
      else if (kind == "3") {
        std::string path, message, context;
        framed = cursor.escaped(path) && cursor.numberLine() && cursor.escaped(message) &&
                 cursor.escaped(context);
      }
      if (!framed)
        return "a malformed transition item of kind \"" + printable(kind) + "\"";
    }
    return kind.empty() && cursor.exactLine(".") ? "" : "a transition list not closed by \".\"";
  }

  /// Progress blocks; "ok", the status letter, for status "E" possibly the error record of the
  /// model, the feedback, the result block and the trace part. The trace part may be cut by
  /// the error reply of a trace that cannot be rebuilt.
  std::string result(ReplyCursor &cursor) {
    std::string_view line;
    while (cursor.exactLine("progress")) {
      if (!cursor.line(line) || line.size() < 2 || line.substr(line.size() - 2) != " ." ||
          line.find_first_not_of("0123456789 .") != std::string_view::npos)
        return "a progress block without its figures";
    }
    if (cursor.peekLine(line) && line == "error")
      return errorReply(cursor);
    lastError_ = false;
    if (!cursor.exactLine("ok") || !cursor.line(line) || line.size() != 1 ||
        std::string_view("TFMNE").find(line[0]) == std::string_view::npos)
      return "a check result without \"ok\" and its status letter";
    if (line == "E") {
      ReplyCursor withRecord = cursor;
      std::string path, message, context;
      if (withRecord.escaped(path) && withRecord.numberLine() && withRecord.escaped(message) &&
          withRecord.escaped(context) && resultAfterStatus(withRecord).empty()) {
        cursor = withRecord;
        return {};
      }
    }
    return resultAfterStatus(cursor);
  }

  std::string resultAfterStatus(ReplyCursor &cursor) {
    std::string_view line;
    if (cursor.peekLine(line) && line.substr(0, 2) == "M ") {
      // The feedback may span lines; its last one ends with a backslash.
      while (cursor.line(line) && (line.empty() || line.back() != '\\')) {
      }
      if (line.empty() || line.back() != '\\')
        return "a feedback line without its closing backslash";
    }
    std::string block;
    if (!cursor.escaped(block))
      return "a result block that is not one escaped text";
    if (cursor.exactLine("-1 0 "))
      return {};
    // The trace: its length and the length of its cycle, the first state, then per transition
    // its edge line, ".", and the state reached; an empty line and "." close it.
    long length = -1;
    if (!cursor.line(line) || line.find_first_not_of("0123456789 ") != std::string_view::npos ||
        (length = std::strtol(std::string(line).c_str(), nullptr, 10)) < 0)
      return "a trace part without its lengths";
    if (cursor.peekLine(line) && line == "error")
      return errorReply(cursor);
    if (!symbolicState(cursor))
      return "a trace without its first state";
    for (long step = 0; step < length; ++step) {
      if (!cursor.line(line) || line.find_first_not_of("-0123456789 ;") != std::string_view::npos ||
          !cursor.exactLine(".") || !symbolicState(cursor))
        return "a malformed step " + std::to_string(step) + " of a trace";
    }
    return cursor.exactLine("") && cursor.exactLine(".") ? "" : "a trace not closed by \".\"";
  }

  /// Locations, the constraints each closed by a "." line, the closing ".", the values.
  static bool symbolicState(ReplyCursor &cursor) {
    if (!cursor.numberLine() || !cursor.exactLine("."))
      return false;
    while (!cursor.exactLine(".")) {
      if (!cursor.numberLine() || !cursor.exactLine("."))
        return false;
    }
    return cursor.numberLine() && cursor.exactLine(".");
  }

  /// "ok", the error and warning records, ".", then "0", or "1" and the description.
  static std::string upload(ReplyCursor &cursor, bool variant3) {
    if (!cursor.exactLine("ok"))
      return "an upload reply that begins with neither \"ok\" nor \"error\"";
    while (cursor.exactLine("error") || cursor.exactLine("warning")) {
      std::string path, message, context;
      if (!cursor.escaped(path) || !cursor.numberLine() || !cursor.escaped(message) ||
          !cursor.escaped(context))
        return "a malformed error or warning record";
    }
    if (!cursor.exactLine("."))
      return "error and warning records not closed by \".\"";
    if (cursor.exactLine("0"))
      return {};
    if (!cursor.exactLine("1"))
      return "an upload verdict other than \"0\" or \"1\"";
    std::string_view line;
    // Variable names, clock names.
    for (int list = 0; list < 2; ++list)
      if (!cursor.line(line) || !cursor.exactLine("."))
        return "a malformed name list in the system description";
    // Processes: name, template, parameter name and escaped argument pairs, "." (twice with
    // variant 3); a "." where a process name would stand ends the list.
    while (!cursor.exactLine(".")) {
      if (!cursor.line(line) || !cursor.line(line))
        return "a process without its template in the system description";
      while (!cursor.exactLine(".")) {
        std::string argument;
        if (!cursor.line(line) || !cursor.escaped(argument))
          return "a malformed process parameter in the system description";
      }
      if (variant3 && !cursor.exactLine("."))
        return "a process not closed by two \".\" lines";
    }
    if (!cursor.line(line) || line.empty() || line[0] < '0' || line[0] > '9' ||
        !cursor.exactLine("."))
      return "a malformed chart row list in the system description";
    return {};
  }

  std::string pending_;
  /// The command of a refused request whose rest the server reads away; empty when none.
  std::string skipping_;
  bool uncertain_ = false;
  bool versionAnswered_ = false;
  bool lastError_ = false;
  bool quit_ = false;
};

} // namespace karvel::test
