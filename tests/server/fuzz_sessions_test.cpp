// Feeds the real server mutated copies of the scripted sessions: changed numbers in state texts
// and transitions, broken queries, models and option lines, commands swapped, bodies cut short,
// binary junk. Whatever arrives, every reply must be framed, the server must answer each
// request without hanging and never end on its own, and a "version" at the end must answer.
// A failing session is written out so that it can be fed to the binary again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_seed.h"
#include "tools/reply_frames.h"
#include "tools/server_child.h"

namespace {

using karvel::test::ServerChild;
using namespace std::chrono_literals;

using karvel::test::isCommandWord;
using karvel::test::kCommandWords;

/// One request of a session: its command line and the lines after it up to the next command.
/// `cut`, when set, keeps only that many bytes of the request's text.
struct Request {
  std::string command;
  std::vector<std::string> body;
  std::size_t cut = std::string::npos;

  std::string text() const {
    std::string text = command + "\n";
    for (const std::string &line : body)
      text += line + "\n";
    return text.substr(0, cut);
  }
};

struct Session {
  std::string name;
  std::vector<Request> requests;
};

std::string slurp(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

/// A scripted session with its "@@include" lines replaced by the files they name, cut into
/// requests. "quit" is left out: the fuzzed session must reach its final "version".
Session loadSession(const std::filesystem::path &path) {
  Session session{path.stem().string(), {}};
  std::istringstream input(slurp(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(input, line);) {
    if (line.rfind("@@include ", 0) == 0) {
      std::istringstream included(slurp(KARVEL_SOURCE_DIR "/" + line.substr(10)));
      for (std::string part; std::getline(included, part);)
        lines.push_back(part);
    } else {
      lines.push_back(line);
    }
  }
  for (const std::string &line : lines) {
    if (line == "quit")
      continue;
    if (session.requests.empty() || isCommandWord(line))
      session.requests.push_back({line, {}});
    else
      session.requests.back().body.push_back(line);
  }
  return session;
}

std::vector<Session> loadCorpus() {
  std::vector<std::filesystem::path> paths;
  for (const auto &entry : std::filesystem::directory_iterator(KARVEL_TEST_DIR "/sessions"))
    if (entry.path().extension() == ".in")
      paths.push_back(entry.path());
  // Directory order differs between machines; the seed must pick the same sessions on every one.
  std::sort(paths.begin(), paths.end());
  std::vector<Session> corpus;
  for (const auto &path : paths) {
    Session session = loadSession(path);
    if (!session.requests.empty())
      corpus.push_back(std::move(session));
  }
  return corpus;
}

/// The mutations, each applied to one place of a session chosen at random.
class Mutator {
public:
  Mutator(std::mt19937 &random, const std::vector<Session> &corpus)
      : random_(random), corpus_(corpus) {}

  /// Applies one to three mutations; returns what was done, one line each.
  std::string mutate(Session &session) {
    std::string log;
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
      // Mostly changes that keep the requests whole, so that most sessions reach the code
      // behind the request readers; now and then one that breaks the framing.
      const int kind = pick(20);
      if (kind < 6)
        log += number(session);
      else if (kind < 9)
        log += query(session);
      else if (kind < 13)
        log += model(session);
      else if (kind < 15)
        log += option(session);
      else if (kind < 16)
        log += command(session);
      else if (kind < 17)
        log += junk(session);
      else if (kind < 18)
        log += truncate(session);
      else
        log += carriageReturn(session);
    }
    // The extreme reduction keeps no state passed: on a model with cycles the search never
    // ends, as asked. The sessions keep to the other reductions.
    for (Request &request : session.requests)
      for (std::string &line : request.body)
        if (line.rfind("reduction", 0) == 0 &&
            std::strtol(line.c_str() + std::string_view("reduction").size(), nullptr, 10) == 3)
          line = "reduction 2";
    return log;
  }

private:
  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  template <typename T> const T &choose(const std::vector<T> &items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }

  /// Requests whose command satisfies `wanted` and that have a body line.
  template <typename Wanted>
  std::vector<std::size_t> requestsWith(const Session &session, Wanted wanted) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < session.requests.size(); ++i)
      if (wanted(session.requests[i].command) && !session.requests[i].body.empty())
        found.push_back(i);
    return found;
  }

  static bool isUpload(std::string_view command) { return command.rfind("newXMLSystem", 0) == 0; }

  /// Replaces one integer of a line (state texts, transitions, properties, option values)
  /// with a value from the edges of the ranges that the readers check. Properties and options
  /// get small values or ones beyond every range: a large bound or run count in range asks
  /// for a long check, which the server owes its user.
  std::string number(Session &session) {
    static const std::vector<std::string> values = {"0",
                                                    "1",
                                                    "-1",
                                                    "2",
                                                    "3",
                                                    "7",
                                                    "100",
                                                    "32767",
                                                    "32768",
                                                    "-32769",
                                                    "2147483647",
                                                    "2147483648",
                                                    "-2147483648",
                                                    "-2147483649",
                                                    "4294967296",
                                                    "9223372036854775807",
                                                    "-9223372036854775808",
                                                    "99999999999999999999",
                                                    "1e308",
                                                    "-0.5",
                                                    "0.5",
                                                    "nan",
                                                    "inf",
                                                    "-inf",
                                                    "1e-320",
                                                    "+",
                                                    "-",
                                                    "",
                                                    "0x10",
                                                    "1 2",
                                                    "."};
    static const std::vector<std::string> tame = {
        "0",    "1",   "-1", "2", "3", "7", "2147483648", "-2147483649", "99999999999999999999",
        "-0.5", "0.5", "",   "-", "."};
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (std::size_t r = 0; r < session.requests.size(); ++r) {
      if (isUpload(session.requests[r].command))
        continue;
      const auto &body = session.requests[r].body;
      for (std::size_t l = 0; l < body.size(); ++l)
        if (body[l].find_first_of("0123456789") != std::string::npos)
          places.emplace_back(r, l);
    }
    if (places.empty())
      return junk(session);
    const auto [r, l] = choose(places);
    const Request &request = session.requests[r];
    const bool property =
        (request.command == "modelCheck" || request.command == "modelCheckFromState") &&
        l + 2 == request.body.size();
    const bool option = request.command == "setOptions";
    std::string &line = session.requests[r].body[l];
    // The digits of the n-th number of the line, with a sign before them.
    std::vector<std::pair<std::size_t, std::size_t>> numbers;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t start = line.find_first_of("0123456789", at);
      if (start == std::string::npos)
        break;
      std::size_t end = line.find_first_not_of("0123456789.", start);
      if (end == std::string::npos)
        end = line.size();
      numbers.emplace_back(start > 0 && line[start - 1] == '-' ? start - 1 : start, end);
      at = end;
    }
    const auto [start, end] = choose(numbers);
    const std::string &value = choose(property || option ? tame : values);
    line.replace(start, end - start, value);
    return "number in " + session.requests[r].command + " line " + std::to_string(l) + " -> \"" +
           value + "\"\n";
  }

  /// Edits one line of an uploaded model: drops, repeats or swaps lines, cuts the model short,
  /// changes a number, or puts a token of the model or XML language into a line.
  std::string model(Session &session) {
    // Small changes, or values no range takes: a model grown in range (more processes, a
    // longer loop) only asks for a long check.
    static const std::vector<std::string> values = {
        "0", "-1", "1", "2", "3", "2147483648", "-2147483649", "99999999999"};
    static const std::vector<std::string> tokens = {
        "<",         ">",       "</",        "/>",   "&lt;",   "&amp;", "\"",    "'",      "=",
        ";",         "{",       "}",         "(",    ")",      "[",     "]",     ",",      ":=",
        "==",        "->",      "!",         "?",    "x",      "int",   "clock", "chan",   "urgent",
        "broadcast", "const",   "bool",      "void", "return", "for",   "while", "select", "sum",
        "forall",    "/",       "%",         "1/0",  "-",      "<<",    ">>",    "31",     "meta",
        "double",    "typedef", "scalar[2]", "id",   "0"};
    const auto uploads = requestsWith(session, isUpload);
    if (uploads.empty())
      return query(session);
    const std::size_t r = choose(uploads);
    auto &body = session.requests[r].body;
    // The last line is the body's "." terminator; it stays (cutting is `truncate`'s business).
    const std::size_t lines = body.size() > 1 ? body.size() - 1 : body.size();
    const std::size_t l = static_cast<std::size_t>(pick(static_cast<int>(lines)));
    const std::string where = " at model line " + std::to_string(l) + "\n";
    // A loop of the model's functions that loses its step runs for ever, as the user wrote it:
    // the lines of loops only get tokens, which break their syntax.
    auto inLoop = [&](std::size_t at) {
      if (at >= lines)
        return false;
      for (const char *word : {"++", "--", "+=", "-=", "while", "for "})
        if (body[at].find(word) != std::string::npos)
          return true;
      return false;
    };
    const bool loop = inLoop(l) || inLoop(l + 1);
    switch (loop ? 5 : pick(6)) {
    case 0:
      body.erase(body.begin() + static_cast<std::ptrdiff_t>(l));
      return "model line dropped" + where;
    case 1: {
      const std::string repeated = body[l]; // a copy: the insertion may move the lines
      body.insert(body.begin() + static_cast<std::ptrdiff_t>(l), repeated);
      return "model line repeated" + where;
    }
    case 2:
      if (l + 1 < lines)
        std::swap(body[l], body[l + 1]);
      return "model lines swapped" + where;
    case 3:
      body.erase(body.begin() + static_cast<std::ptrdiff_t>(l),
                 body.begin() + static_cast<std::ptrdiff_t>(lines));
      return "model cut short" + where;
    case 4: {
      std::string &line = body[l];
      const std::size_t digit = line.find_first_of("0123456789");
      if (digit == std::string::npos)
        return "model line kept" + where;
      const std::size_t end = std::min(line.find_first_not_of("0123456789", digit), line.size());
      const std::string &value = choose(values);
      line.replace(digit, end - digit, value);
      return "model number -> " + value + where;
    }
    default: {
      std::string &line = body[l];
      const std::string &token = choose(tokens);
      line.insert(static_cast<std::size_t>(pick(static_cast<int>(line.size()) + 1)), token);
      return "model token \"" + token + "\"" + where;
    }
    }
  }

  /// Breaks a property: a token put in or a piece taken out, or the property of another session.
  std::string query(Session &session) {
    static const std::vector<std::string> tokens = {
        "(",          ")",        "[",           "]",        "<>",       "[]",
        "-->",        "&&",       "||",          "imply",    "not",      "forall (i : int[0,1])",
        "exists",     "deadlock", "Pr[<=10]",    "E<>",      "A[]",      "A<>",
        "E[]",        "sup:",     "inf:",        "{",        "}",        ":",
        ",",          "<=",       "==",          "1",        "0",        "-1",
        "2147483647", "1e9",      "x",           "#",        "simulate", "[<=",
        "]",          ".",        "Proc(7)",     "Proc(-1)", "Train(9)", "x'",
        "*",          "/0",       "?",           "<=0",      "#t",       "E<>*",
        "control:",   "strategy", "saveStrategy"};
    const auto checks = requestsWith(session, [](std::string_view command) {
      return command == "modelCheck" || command == "modelCheckFromState";
    });
    if (checks.empty())
      return command(session);
    const std::size_t r = choose(checks);
    auto &body = session.requests[r].body;
    // The property is the last part: the line before the final ".".
    const std::size_t l = body.size() >= 2 ? body.size() - 2 : 0;
    std::string &line = body[l];
    switch (pick(3)) {
    case 0: {
      const std::string &token = choose(tokens);
      line.insert(static_cast<std::size_t>(pick(static_cast<int>(line.size()) + 1)), token);
      return "query token \"" + token + "\" in " + line + "\n";
    }
    case 1: {
      if (line.empty())
        return "query kept\n";
      const std::size_t start = static_cast<std::size_t>(pick(static_cast<int>(line.size())));
      line.erase(start, static_cast<std::size_t>(1 + pick(8)));
      return "query cut to " + line + "\n";
    }
    default: {
      // A property meant for another model.
      std::vector<std::string> others;
      for (const Session &other : corpus_)
        for (const Request &request : other.requests)
          if (request.command == "modelCheck" && request.body.size() == 2)
            others.push_back(request.body[0]);
      if (others.empty())
        return "query kept\n";
      line = choose(others);
      return "query replaced by " + line + "\n";
    }
    }
  }

  /// An option line with a value at or beyond its range, or an option request of its own.
  std::string option(Session &session) {
    static const std::vector<std::string> names = {
        "order",       "reduction", "representation", "reuse",         "trace",  "extrapolation",
        "zoneFormat",  "hashsize",  "statistical",    "smcparametric", "modest", "Order",
        "order order", ""};
    static const std::vector<std::string> values = {
        "0", "1", "2",          "3",           "4",   "7",   "-1",    "T", "F",
        "x", "",  "2147483648", "99999999999", "0.5", "nan", "1e400", "-0"};
    std::string line = choose(names);
    const int count = line == "statistical" ? pick(14) : 1 + pick(2);
    for (int i = 0; i < count; ++i) {
      // Statistical values are doubles; small ones keep the runs few.
      line += " " + (line.rfind("statistical", 0) == 0 && pick(2) == 0
                         ? std::to_string(0.01 * (1 + pick(90)))
                         : choose(values));
    }
    const auto options =
        requestsWith(session, [](std::string_view command) { return command == "setOptions"; });
    if (!options.empty() && pick(2) == 0) {
      auto &body = session.requests[choose(options)].body;
      body.insert(body.begin() + pick(static_cast<int>(body.size())), line);
    } else {
      const std::size_t at =
          static_cast<std::size_t>(pick(static_cast<int>(session.requests.size()) + 1));
      session.requests.insert(session.requests.begin() + static_cast<std::ptrdiff_t>(at),
                              Request{"setOptions", {line, "."}});
    }
    return "option line \"" + line + "\"\n";
  }

  /// Gives a request another command word, or drops, repeats or moves it.
  std::string command(Session &session) {
    auto &requests = session.requests;
    const std::size_t r = static_cast<std::size_t>(pick(static_cast<int>(requests.size())));
    switch (pick(4)) {
    case 0: {
      std::string word(kCommandWords[static_cast<std::size_t>(1 + pick(13))]);
      const std::string log = "command " + requests[r].command + " -> " + word + "\n";
      requests[r].command = word;
      return log;
    }
    case 1: {
      if (requests.size() < 2)
        return "request kept\n";
      const std::string log = "request " + requests[r].command + " dropped\n";
      requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(r));
      return log;
    }
    case 2: {
      const Request repeated = requests[r]; // a copy: the insertion may move the requests
      requests.insert(requests.begin() + static_cast<std::ptrdiff_t>(r), repeated);
      return "request " + repeated.command + " repeated\n";
    }
    default: {
      const Request moved = requests[r];
      requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(r));
      const std::size_t to = static_cast<std::size_t>(pick(static_cast<int>(requests.size()) + 1));
      requests.insert(requests.begin() + static_cast<std::ptrdiff_t>(to), moved);
      return "request " + moved.command + " moved to " + std::to_string(to) + "\n";
    }
    }
  }

  /// Random bytes of every value (NUL, carriage returns, dots and newlines among them) put
  /// into a line or sent as a request of their own.
  std::string junk(Session &session) {
    std::string bytes;
    const int length = 1 + pick(pick(4) == 0 ? 400 : 24);
    for (int i = 0; i < length; ++i) {
      switch (pick(6)) {
      case 0:
        bytes += '\n';
        break;
      case 1:
        bytes += '.';
        break;
      default:
        bytes += static_cast<char>(pick(256));
        break;
      }
    }
    auto &requests = session.requests;
    const std::size_t r = static_cast<std::size_t>(pick(static_cast<int>(requests.size())));
    if (requests[r].body.empty() || pick(3) == 0) {
      requests.insert(requests.begin() + static_cast<std::ptrdiff_t>(r), Request{bytes, {}});
      return "junk request of " + std::to_string(bytes.size()) + " bytes\n";
    }
    auto &body = requests[r].body;
    std::string &line = body[static_cast<std::size_t>(pick(static_cast<int>(body.size())))];
    line.insert(static_cast<std::size_t>(pick(static_cast<int>(line.size()) + 1)), bytes);
    return "junk of " + std::to_string(bytes.size()) + " bytes in " + requests[r].command + "\n";
  }

  /// Ends a request anywhere, in the middle of a line or of its body.
  std::string truncate(Session &session) {
    auto &requests = session.requests;
    const std::size_t r = static_cast<std::size_t>(pick(static_cast<int>(requests.size())));
    const std::size_t size = requests[r].text().size();
    requests[r].cut = static_cast<std::size_t>(pick(static_cast<int>(size) + 1));
    return "request " + requests[r].command + " cut after " + std::to_string(requests[r].cut) +
           " of " + std::to_string(size) + " bytes\n";
  }

  /// Lines ending in a carriage return: dropped in bodies, part of the line elsewhere.
  std::string carriageReturn(Session &session) {
    auto &requests = session.requests;
    const std::size_t r = static_cast<std::size_t>(pick(static_cast<int>(requests.size())));
    if (pick(3) == 0) {
      requests[r].command += "\r";
    } else {
      for (std::string &line : requests[r].body)
        line += "\r";
    }
    return "carriage returns in " + requests[r].command + "\n";
  }

  std::mt19937 &random_;
  const std::vector<Session> &corpus_;
};

/// What went wrong with one fuzzed session, or empty.
struct Outcome {
  std::string fault;
  std::string sent;
  std::string output;
  std::string diagnostics;
};

/// Runs one session through the binary as the front end would, one line at a time (a model or
/// property body up to its next "." line at once), waiting each time until the server waits for
/// input again, and follows the replies. Then "." lines while a request is unfinished,
/// "version", and the end of the input.
Outcome runSession(const Session &session, std::chrono::milliseconds patience) {
  Outcome outcome;
  ServerChild server(KARVEL_SERVER_BINARY);
  if (!server.started() || server.settle(patience) != ServerChild::State::Waiting ||
      server.output() != "ok\n.\n") {
    outcome.fault = "no greeting";
    return outcome;
  }
  karvel::test::ReplyFollower follower;
  auto exchange = [&](const std::string &text) {
    outcome.sent += text;
    const std::size_t before = server.output().size();
    if (!server.send(text, patience) && !server.ended()) {
      outcome.fault = "the server stopped reading its input";
      return false;
    }
    switch (server.settle(patience)) {
    case ServerChild::State::Waiting:
      outcome.fault = follower.follow(text, std::string_view(server.output()).substr(before));
      return outcome.fault.empty();
    case ServerChild::State::Exited:
      // The server ends on a "quit" it reads as a command, and on nothing else.
      outcome.fault = follower.follow(text, std::string_view(server.output()).substr(before));
      if (!outcome.fault.empty())
        return false;
      if (server.signal() == 0 && server.exitStatus() == 0 && follower.quitSent())
        return false; // a "quit" the mutations made ends the session as it should
      if (server.signal() == 0 && server.exitStatus() == 1 && follower.lastReplyWasError())
        // The failure table's way out, framed as it should be; but what the session sent is
        // the user's input, which must never reach an internal fault.
        outcome.fault = "the server ended through an internal fault after its error reply";
      else
        outcome.fault = "the server ended during the session";
      return false;
    case ServerChild::State::Busy:
      outcome.fault = "no answer within " + std::to_string(patience.count()) + " ms";
      return false;
    }
    return false;
  };

  std::string stream;
  for (const Request &request : session.requests)
    stream += request.text();
  if (!stream.empty() && stream.back() != '\n')
    stream += '\n';
  bool alive = true;
  for (std::size_t at = 0; alive && at < stream.size();) {
    std::size_t end = stream.find('\n', at) + 1;
    if (follower.readingBody()) {
      // Only a "." line (carriage returns aside) can end a body.
      for (std::size_t from = at;;) {
        std::string line = stream.substr(from, end - from);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line == ".\n" || end >= stream.size())
          break;
        from = end;
        end = stream.find('\n', from) + 1;
      }
    }
    alive = exchange(stream.substr(at, end - at));
    at = end;
  }
  for (int attempt = 0; alive && !follower.inCommandLoop() && attempt < 50; ++attempt)
    alive = exchange(".\n");
  if (alive && !follower.inCommandLoop())
    outcome.fault = "a request that \".\" lines do not end";
  else if (alive && exchange("version\n") && !follower.versionAnswered())
    outcome.fault = "the final \"version\" was not answered";
  if (outcome.fault.empty() && !server.ended() &&
      server.finish(patience) != ServerChild::State::Exited)
    outcome.fault = "the server did not end at the end of its input";
  outcome.output = server.output();
  outcome.diagnostics = server.diagnostics();
  if (server.ended() && server.signal() != 0)
    outcome.fault += "; killed by signal " + std::to_string(server.signal());
  else if (server.ended() && server.exitStatus() != 0)
    outcome.fault += "; exit status " + std::to_string(server.exitStatus());
  if (outcome.diagnostics.find("Sanitizer") != std::string::npos ||
      outcome.diagnostics.find("runtime error") != std::string::npos)
    outcome.fault += "; the sanitizer reported a fault";
  return outcome;
}

TEST(ServerFuzz, MutatedSessionsKeepTheProtocol) {
  if (!ServerChild(KARVEL_SERVER_BINARY).waitingObservable())
    GTEST_SKIP() << "/proc/PID/syscall cannot be read: no telling when the server waits";
  const std::vector<Session> corpus = loadCorpus();
  ASSERT_GT(corpus.size(), 20u);
  const std::uint32_t seed = karvel::test::seed(20261213);
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kSessions = 40;
  constexpr auto kPatience = 60000ms;
#else
  constexpr int kSessions = 120;
  constexpr auto kPatience = 20000ms;
#endif
  for (int index = 0; index < kSessions; ++index) {
    std::mt19937 random(seed + static_cast<std::uint32_t>(index));
    Session session =
        corpus[std::uniform_int_distribution<std::size_t>(0, corpus.size() - 1)(random)];
    const std::string log = Mutator(random, corpus).mutate(session);
    const Outcome outcome = runSession(session, kPatience);
    if (outcome.fault.empty())
      continue;
    const std::string saved = ::testing::TempDir() + "karvel_fuzz_" + std::to_string(seed) + "_" +
                              std::to_string(index) + ".in";
    std::ofstream(saved, std::ios::binary) << outcome.sent;
    ADD_FAILURE() << "seed " << seed << " session " << index << " (from " << session.name
                  << "): " << outcome.fault << "\nmutations:\n"
                  << log << "input saved as " << saved << "\nlast output:\n"
                  << outcome.output.substr(outcome.output.size() > 600 ? outcome.output.size() - 600
                                                                       : 0)
                  << "\nstandard error:\n"
                  << outcome.diagnostics.substr(0, 3000);
  }
}

/// Sends `request` and returns what the server answers before it waits for input again.
std::string ask(ServerChild &server, const std::string &request) {
  const std::size_t before = server.output().size();
  if (!server.send(request, 20s) || server.settle(60s) != ServerChild::State::Waiting)
    return "(no answer)";
  return server.output().substr(before);
}

// Every command that reads a request, refused at every point of its request where a refusal
// can come: the whole request is read, it gets exactly one reply, and the "version" behind it
// is answered in step. A refused request whose rest were taken for commands would show as
// "Unknown command" replies (or as the end of the server, at a line "quit").
TEST(ServerFuzz, RefusedRequestsGetOneReplyEach) {
  if (!ServerChild(KARVEL_SERVER_BINARY).waitingObservable())
    GTEST_SKIP() << "/proc/PID/syscall cannot be read: no telling when the server waits";
  const std::string model = slurp(KARVEL_TEST_DIR "/fixtures/one_clock.xml");
  const std::string overlong = "statistical " + std::string(120, '1');
  struct Case {
    const char *before; // sent first, its replies not looked at: what the model and options are
    std::string request;
    const char *message; // of the one error reply
  };
  const std::string upload = "newXMLSystem3\n" + model + ".\n";
  const Case cases[] = {
      // No model: each request is read whole before it is refused.
      {"", "getTransitions\n0 \n.\n0 0 1\n.\n.\n0 \n.\n", "No system received"},
      {"", "modelCheck\nE<> P.B\nquit\n.\n", "No system received"},
      {"", "modelCheckFromState\n0 \n.\n.\n0 \n.\nE<> P.B\n.\n", "No system received"},
      {"", "concreteGetSuccessor\n0 1 0 3 0 0 1\n1 0 0 0\n.\n", "No system received"},
      // Options the checker refuses refuse an upload after reading it.
      {"setOptions\nrepresentation 7\n.\n", upload, "Representation not supported"},
      {"setOptions\nrepresentation 7\n.\n", "newXMLSystem2\n" + model + ".\n",
       "Representation not supported"},
      // Refused option lines, first, last, overlong, with carriage returns.
      {"", "setOptions\norder x\nquit\norder 1\n.\n", "Bad integer value"},
      {"", "setOptions\norder 1\nreduction 9\n.\n", "Invalid reduction"},
      {"", "setOptions\n" + overlong + "\nversion\n.\n", "Option line longer than 98 characters"},
      {"", "setOptions\norder x\r\nquit\r\n.\r\n", "Bad integer value"},
      // Refused state texts: a location, a letter, a clock out of range.
      {upload.c_str(), "getTransitions\n7 \n.\n.\n0 \n.\n",
       "$State_inconsistent_with_current_system"},
      {upload.c_str(), "getTransitions\nx \n.\n.\n0 \n.\n", "Bad integer value"},
      {upload.c_str(), "getTransitions\n0 \n.\n9\n0 1\n.\n.\n0 \n.\n",
       "$State_inconsistent_with_current_system"},
      {upload.c_str(), "modelCheckFromState\n9 \n.\n.\n0 \n.\nE<> P.B\n.\n",
       "$State_inconsistent_with_current_system"},
      // Refused properties.
      {upload.c_str(), "modelCheck\nE<> P.B\nA[] true\n.\n",
       "$Can_only_handle_one_property_at_a_time"},
      {upload.c_str(), "modelCheckFromState\n0 \n.\n.\n0 \n.\nE<> P.B\nE<> P.A\n.\n",
       "$Can_only_handle_one_property_at_a_time"},
      // Refused concrete states and transitions, at each part of the request.
      {upload.c_str(), "concreteGetSuccessor\n0 1 9 3 0 0 0\n1 0 0 0\n.\n",
       "$State_inconsistent_with_current_system"},
      {upload.c_str(), "concreteGetSuccessor\n0 2 0 3 0 0 0\n1 0 0 0\n.\n",
       "$State_inconsistent_with_current_system"},
      {upload.c_str(), "concreteGetSuccessor\n0 1 0 3 0 x 1\n1 0 0 0\n.\n", "Bad number value"},
      {upload.c_str(), "concreteGetSuccessor\n0 1 0 3 0 0 1\n1 5 0 0\n.\n",
       "Invalid process number"},
      {upload.c_str(), "concreteGetSuccessor\n0 1 0 3 0 0 1\n1 0 7 0\n.\n", "Invalid edge!!!"},
      {upload.c_str(), "concreteGetSuccessor\n0 1 0 3 0 0 1\n1 0 x 0\n.\n", "Bad number value"},
      {upload.c_str(), "concreteGetSuccessor\n0 1 0 3 0 0 0\n1 0 0 0\n.\n",
       "$State_does_not_satisfy_guards_of_transition"},
  };
  for (const Case &c : cases) {
    const std::string label = c.request.substr(0, c.request.find('\n')) + " after \"" +
                              std::string(c.before).substr(0, 30) + "\"";
    ServerChild server(KARVEL_SERVER_BINARY);
    ASSERT_EQ(server.settle(20s), ServerChild::State::Waiting) << label;
    if (*c.before != '\0')
      ask(server, c.before);
    // The message as the wire carries it: dots doubled, one dot at the end.
    std::string escaped;
    for (const char *m = c.message; *m != '\0'; ++m)
      escaped += *m == '.' ? std::string("..") : std::string(1, *m);
    EXPECT_EQ(ask(server, c.request + "version\n"),
              "error\n" + escaped + ".\n" + std::string(karvel::test::kVersionReply))
        << label << "\n"
        << c.request;
    ASSERT_EQ(server.finish(20s), ServerChild::State::Exited) << label;
    EXPECT_EQ(server.exitStatus(), 0) << label << "\n" << server.diagnostics();
  }
}

} // namespace
