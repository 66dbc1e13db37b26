// Claims of the README that a session cannot show. The worked examples of its state and
// transition texts and of its descriptions, records and charts: every request and reply they
// show is part of examples/stepping.txt, examples/branching.txt or examples/replies.txt or of
// their replies, which the session tests check against the server, so the README cannot show a
// text the server would refuse or no longer write. The reply layouts it documents, read as a
// client that knows them from there alone. And the address space that the bit tables of the
// under-approximation take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "server/fixture_text.h"
#include "server/scenario_chart_model.h"
#include "server/session_replies.h"
#include "tools/reply_frames.h"
#include "tools/session_output.h"

namespace {

/// The README's section that starts at the heading `title`, up to the next heading.
std::string section(const std::string &readme, const std::string &title) {
  const std::size_t start = readme.find("\n### " + title + "\n");
  if (start == std::string::npos)
    return {};
  const std::size_t end = readme.find("\n#", start + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

/// The indented blocks of `text`, each without its indent and with a final newline.
std::vector<std::string> indentedBlocks(const std::string &text) {
  std::vector<std::string> blocks;
  std::string block;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
    at = end + 1;
  }
  if (!block.empty())
    blocks.push_back(block);
  return blocks;
}

/// Whether `lines` (whole lines, each ending in a newline) stand in `text` as whole lines.
bool holdsLines(const std::string &text, const std::string &lines) {
  return ("\n" + text).find("\n" + lines) != std::string::npos;
}

/// Checks that the README's section `title` shows only what the example sessions `names`
/// (examples/NAME.txt) send and what their replies (examples/NAME.out) hold: its indented
/// blocks, at least `blocks` of them, and the number lines it quotes inline, at least `quotes`.
/// A block is looked for in one example's requests or replies at a time, never across two.
void expectSectionFromExamples(const std::string &title, const std::vector<std::string> &names,
                               std::size_t blocks, int quotes) {
  const std::string readme = test_tools::fileText(KARVEL_SOURCE_DIR "/README.md");
  const std::string examples = KARVEL_SOURCE_DIR "/examples/";
  std::string requests;
  std::string replies;
  for (const std::string &name : names) {
    const std::string sent = test_tools::fileText(examples + name + ".txt");
    const std::string got = test_tools::fileText(examples + name + ".out");
    ASSERT_FALSE(sent.empty()) << name;
    ASSERT_FALSE(got.empty()) << name;
    requests += sent + "\n";
    replies += got + "\n";
  }
  const std::string texts = section(readme, title);
  ASSERT_FALSE(texts.empty()) << "the README has no section " << title;

  const std::vector<std::string> shown = indentedBlocks(texts);
  EXPECT_GE(shown.size(), blocks) << title;
  for (const std::string &block : shown)
    EXPECT_TRUE(holdsLines(requests, block) || holdsLines(replies, block)) << block;

  // The state and reply lines the text quotes inline.
  const std::regex numbers("`([-0-9.; inf]*[0-9][-0-9.; inf]* [-0-9.; inf]*)`");
  int quoted = 0;
  for (std::sregex_iterator it(texts.begin(), texts.end(), numbers), end; it != end; ++it) {
    const std::string quote = (*it)[1];
    ++quoted;
    EXPECT_TRUE(requests.find(quote) != std::string::npos ||
                replies.find(quote) != std::string::npos)
        << quote;
  }
  EXPECT_GE(quoted, quotes) << title;
}

TEST(ReadmeExamples, StateAndTransitionTextsComeFromTheSteppingAndBranchingSessions) {
  expectSectionFromExamples("State and transition texts", {"stepping", "branching"}, 5, 2);
}

TEST(ReadmeExamples, DescriptionsRecordsAndChartsComeFromTheRepliesSession) {
  expectSectionFromExamples("Descriptions, records, progress and charts", {"replies"}, 5, 1);
}

// A client that knows the reply layouts of the README alone: each reader takes one part of a
// reply from a cursor and answers whether the part was there as the README lays it out.

using karvel::test::ReplyCursor;

/// The blank-separated tokens of `line`.
std::vector<std::string> tokensOf(std::string_view line) {
  std::vector<std::string> tokens;
  std::istringstream in{std::string(line)};
  for (std::string token; in >> token;)
    tokens.push_back(token);
  return tokens;
}

/// A line of names, each followed by one blank (an empty line for none).
bool nameLine(ReplyCursor &in, std::vector<std::string> &names) {
  std::string_view line;
  if (!in.line(line) || (!line.empty() && line.back() != ' ') ||
      line.find("  ") != std::string_view::npos || (!line.empty() && line.front() == ' '))
    return false;
  names = tokensOf(line);
  return true;
}

struct Record {
  std::string path;
  std::vector<std::string> numbers;
  std::string message;
  std::string quote;
};

/// A record: a text with the path, a line of four numbers, a text with the message, a text with
/// the quoted text.
bool record(ReplyCursor &in, Record &r) {
  std::string_view line;
  if (!in.escaped(r.path) || !in.line(line))
    return false;
  r.numbers = tokensOf(line);
  return r.numbers.size() == 4 &&
         std::all_of(r.numbers.begin(), r.numbers.end(),
                     [](const std::string &n) {
                       return n.find_first_not_of("0123456789") == std::string::npos;
                     }) &&
         in.escaped(r.message) && in.escaped(r.quote);
}

struct Description {
  std::vector<std::string> variables;
  std::vector<std::string> clocks;
  std::vector<std::string> processes;
  std::vector<std::string> rows;
};

struct Upload {
  std::vector<std::pair<std::string, Record>> records; ///< each with its tag
  std::optional<Description> description;              ///< for an accepted model
};

/// The upload reply, which must end where its layout says.
bool upload(std::string_view reply, bool variant3, Upload &u) {
  ReplyCursor in(reply);
  std::string_view line;
  if (!in.exactLine("ok"))
    return false;
  while (in.line(line) && (line == "error" || line == "warning")) {
    u.records.push_back({std::string(line), {}});
    if (!record(in, u.records.back().second))
      return false;
  }
  if (line != ".")
    return false;
  if (in.exactLine("0"))
    return in.atEnd();
  Description d;
  if (!in.exactLine("1") || !nameLine(in, d.variables) || !in.exactLine(".") ||
      !nameLine(in, d.clocks) || !in.exactLine("."))
    return false;
  while (in.line(line) && line != ".") {
    d.processes.emplace_back(line);
    if (!in.line(line)) // the template
      return false;
    while (in.line(line) && line != ".") {
      std::string argument;
      if (!in.escaped(argument))
        return false;
    }
    if (line != "." || (variant3 && !in.exactLine(".")))
      return false;
  }
  if (line != "." || !in.line(line))
    return false;
  d.rows = tokensOf(line);
  if (d.rows.empty() || d.rows.front() != std::to_string(d.rows.size() - 1))
    return false;
  d.rows.erase(d.rows.begin());
  u.description = d;
  return in.exactLine(".") && in.atEnd();
}

/// How many values the symbolic state of `reply` (`ok` and one state) carries; -1 when it does
/// not fit its layout.
long symbolicValueCount(std::string_view reply) {
  ReplyCursor in(reply);
  std::string_view line;
  if (!in.exactLine("ok") || !in.line(line) || !in.exactLine("."))
    return -1;
  while (in.line(line) && line != ".")
    if (tokensOf(line).size() != 3 || !in.exactLine("."))
      return -1;
  std::vector<std::string> values;
  if (line != "." || !nameLine(in, values) || !in.exactLine(".") || !in.atEnd())
    return -1;
  return static_cast<long>(values.size());
}

/// How many values the concrete state `tokens` counts; -1 when its tokens do not fit.
long concreteValueCount(const std::vector<std::string> &tokens) {
  if (tokens.empty())
    return -1;
  const std::size_t processes = std::stoul(tokens[0]);
  if (tokens.size() < processes + 2)
    return -1;
  const std::size_t values = std::stoul(tokens[processes + 1]);
  // The processes, their locations, the count, each value with its flag, the delay with its.
  return tokens.size() == processes + 2 + 2 * values + 2 ? static_cast<long>(values) : -1;
}

/// A bound as the chart segments write it: a number with six decimals or "inf", then 0 or 1.
bool bound(const std::string &value, const std::string &strict) {
  static const std::regex kValue("-?inf|-?[0-9]+\\.[0-9]{6}");
  return std::regex_match(value, kValue) && (strict == "0" || strict == "1");
}

/// The reply of concreteGetSuccessor: the successor and "ok" on one line, the transitions, the
/// line that ends them and ".", the line of chart segments and "."; each segment's row below
/// `rows`. The segments as "row value start strict end strict".
bool successor(std::string_view reply, std::size_t rows, std::vector<std::string> &segments) {
  ReplyCursor in(reply);
  std::string_view line;
  if (!in.exactLine("ok") || !in.line(line))
    return false;
  // The successor's values and delay, then "ok" after a blank.
  if (line.size() < 3 || line.substr(line.size() - 3) != " ok" ||
      concreteValueCount(tokensOf(line.substr(0, line.size() - 3))) < 0)
    return false;
  // Each transition ends with a line "." and a blank; a line of that blank alone (empty when
  // there is none) and "." end them.
  int transitions = 0;
  while (in.line(line) && line.find_first_not_of(' ') != std::string_view::npos) {
    if ((transitions++ > 0) != (line.front() == ' ') || !in.exactLine("."))
      return false;
  }
  if (line != (transitions > 0 ? " " : "") || !in.exactLine(".") || !in.line(line) ||
      line.empty() || line.back() != ' ' || !in.exactLine(".") || !in.atEnd())
    return false;
  const std::vector<std::string> tokens = tokensOf(line);
  const std::size_t count = std::stoul(tokens[0]);
  if (tokens.size() != 1 + 6 * count)
    return false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string *t = &tokens[1 + 6 * k];
    if (!bound(t[2], t[3]) || !bound(t[4], t[5]) || std::stoul(t[0]) >= rows)
      return false;
    segments.push_back(t[0] + " " + t[1] + " " + t[2] + " " + t[3] + " " + t[4] + " " + t[5]);
  }
  return true;
}

/// Whether the model `document` declares the variable that the variable list calls `name`: the
/// identifier it ends with (without the process it belongs to, the cells of an array or the
/// fields of a record) stands in the document as a word of its own.
bool declares(const std::string &document, const std::string &name) {
  std::string identifier = name.substr(0, name.find('['));
  identifier = identifier.substr(identifier.rfind('.') + 1);
  return std::regex_search(document, std::regex("\\b" + identifier + "\\b"));
}

/// The requests of an example session: a request begins at each line that is a command word.
std::vector<std::string> requestsOf(const std::string &session) {
  std::vector<std::string> requests;
  std::istringstream lines(session);
  for (std::string line; std::getline(lines, line);) {
    if (line == "quit")
      break;
    if (karvel::test::isCommandWord(line) || requests.empty())
      requests.emplace_back();
    requests.back() += line + "\n";
  }
  return requests;
}

// Every model of examples/, uploaded with either command: the reply ends where its layout says,
// and its variable and clock lists name exactly the values of the state texts, the symbolic one
// (the variables) and the concrete one (the variables and the clocks). examples/jobs.xml
// compiles loop counters for its quantifiers over spawned processes, which no text shows.
TEST(ReadmeLayouts, EveryExampleDescriptionEndsWhereItsLayoutSaysAndNamesTheStateValues) {
  std::vector<std::filesystem::path> models;
  for (const auto &entry : std::filesystem::directory_iterator(KARVEL_SOURCE_DIR "/examples"))
    if (entry.path().extension() == ".xml")
      models.push_back(entry.path());
  std::sort(models.begin(), models.end());
  ASSERT_GE(models.size(), 10u);
  for (const std::filesystem::path &model : models) {
    for (const char *command : {"newXMLSystem3", "newXMLSystem2"}) {
      const std::string body = test_tools::fileText(model.string());
      const std::vector<std::string> out =
          server::test::replies({std::string(command) + "\n" + body + ".\n", "getInitialState\n",
                                 "concreteGetInitial\n"});
      ASSERT_EQ(out.size(), 3u) << model;
      Upload u;
      ASSERT_TRUE(upload(out[0], std::string_view(command).back() == '3', u))
          << model << " " << command << "\n"
          << out[0];
      ASSERT_TRUE(u.description) << model;
      const Description &d = *u.description;
      for (const std::string &name : d.variables)
        EXPECT_TRUE(declares(body, name)) << model << ": " << name;
      EXPECT_EQ(symbolicValueCount(out[1]), static_cast<long>(d.variables.size())) << model << "\n"
                                                                                   << out[1];
      ReplyCursor in(out[2]);
      std::string_view line;
      ASSERT_TRUE(in.exactLine("ok") && in.line(line) && in.exactLine(".") && in.atEnd())
          << model << "\n"
          << out[2];
      EXPECT_EQ(concreteValueCount(tokensOf(line)),
                static_cast<long>(d.variables.size() + d.clocks.size()))
          << model << "\n"
          << out[2];
    }
  }
}

// The session the README quotes its records and chart segments from, read by the README's
// layouts: a record of each kind (tagged in an upload, untagged after a check's "E" and in a
// listing's item 3, all with the positions the README gives them) and the chart segments.
TEST(ReadmeLayouts, TheRepliesSessionReadsByItsLayouts) {
  const std::vector<std::string> requests =
      requestsOf(test_tools::fileText(KARVEL_SOURCE_DIR "/examples/replies.txt"));
  ASSERT_EQ(requests.size(), 7u);
  const std::vector<std::string> out = server::test::replies(requests);
  ASSERT_EQ(out.size(), requests.size());

  // A refused document: one record tagged "error", quoting the document, at the line and column
  // of the start tag of the transition without source.
  Upload refused;
  ASSERT_TRUE(upload(out[0], true, refused)) << out[0];
  EXPECT_FALSE(refused.description);
  ASSERT_EQ(refused.records.size(), 1u);
  const Record &document = refused.records[0].second;
  EXPECT_EQ(refused.records[0].first, "error");
  EXPECT_EQ(document.path, "");
  EXPECT_EQ(document.numbers, (std::vector<std::string>{"7", "5", "7", "6"}));
  EXPECT_EQ(document.message, "Missing source element");
  const std::string body = requests[0].substr(requests[0].find('\n') + 1);
  EXPECT_EQ(document.quote + ".\n", body);
  std::istringstream lines(document.quote);
  std::string line;
  for (int n = 0; n < 7; ++n)
    std::getline(lines, line);
  EXPECT_EQ(line.substr(4, 11), "<transition") << line;

  // The lamps: a warning, and the description.
  Upload lamps;
  ASSERT_TRUE(upload(out[1], true, lamps)) << out[1];
  ASSERT_TRUE(lamps.description);
  ASSERT_EQ(lamps.records.size(), 1u);
  EXPECT_EQ(lamps.records[0].first, "warning");
  EXPECT_EQ(lamps.records[0].second.quote, "pass?");
  const Description &d = *lamps.description;
  EXPECT_EQ(d.variables, (std::vector<std::string>{"note[0]", "note[1]", "at"}));
  EXPECT_EQ(d.clocks, (std::vector<std::string>{"t(0)", "x"}));
  EXPECT_EQ(d.processes, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(d.rows, (std::vector<std::string>{"Light(0)", "Light(1)"}));

  // The check: status "E", one untagged record at the fault, the feedback and the trace part.
  const Record fault{"/nta/template[1]/transition[4]/label[3]",
                     {"1", "7", "1", "15"},
                     "Index value 2 is out of range. Array length = 2, Element size = 1",
                     "at++, note[at] = id + 1"};
  auto sameRecord = [&fault](const Record &r) {
    return r.path == fault.path && r.numbers == fault.numbers && r.message == fault.message &&
           r.quote == fault.quote;
  };
  {
    ReplyCursor in(out[2]);
    Record r;
    std::string feedback;
    EXPECT_TRUE(in.exactLine("ok") && in.exactLine("E") && record(in, r) && sameRecord(r) &&
                in.escaped(feedback) && in.exactLine("-1 0 ") && in.atEnd())
        << out[2];
  }
  // The listing: item 3 with the same record, untagged; then the reply's end.
  {
    ReplyCursor in(out[3]);
    Record r;
    EXPECT_TRUE(in.exactLine("ok") && in.exactLine("3") && record(in, r) && sameRecord(r) &&
                in.exactLine("") && in.exactLine(".") && in.atEnd())
        << out[3];
  }
  // The steps: the first into a state that cannot let time pass, the second into one that can;
  // row 0 shows 1 from a delay of 0, up to 0 in the first and without end in the second.
  {
    ReplyCursor in(out[4]);
    std::string_view line;
    EXPECT_TRUE(in.exactLine("ok") && in.line(line) && concreteValueCount(tokensOf(line)) == 5 &&
                in.exactLine(".") && in.atEnd())
        << out[4];
  }
  std::vector<std::string> committed;
  EXPECT_TRUE(successor(out[5], d.rows.size(), committed)) << out[5];
  EXPECT_EQ(committed, std::vector<std::string>{"0 1 0.000000 0 0.000000 0"});
  std::vector<std::string> running;
  EXPECT_TRUE(successor(out[6], d.rows.size(), running)) << out[6];
  EXPECT_EQ(running, std::vector<std::string>{"0 1 0.000000 0 inf 1"});
}

// Chart rows over doubles follow them as the README says: a clock bounded by a double along the
// delay, a clock compared inside a disjunction with doubles at the clock values sent, a value
// from the successor's doubles.
TEST(ReadmeClaims, ChartRowsOverDoublesFollowThemAsGuardsDo) {
  const std::string model =
      "<nta><declaration>clock x; double d = 1.25;</declaration><template><name>P</name>"
      "<location id=\"a\"><name>A</name></location><init ref=\"a\"/></template>"
      "<system>system P;\ngantt {\n  Le: x &lt;= d -&gt; 4;\n  Either: x &lt; 1 || d &gt; 2.0 "
      "-&gt; 5;\n  Val: true -&gt; d &gt; 2.0 ? 7 : 8;\n  Clock: true -&gt; x &gt;= d ? 1 : 0;\n}"
      "</system></nta>\n";
  const std::vector<std::string> out = server::test::replies(
      {"newXMLSystem3\n" + model + ".\n", "concreteGetSuccessor\n0 1 0 2 0 0.5\n0\n.\n"});
  ASSERT_EQ(out.size(), 2u);
  std::vector<std::string> segments;
  EXPECT_TRUE(successor(out[1], 4, segments)) << out[1];
  EXPECT_EQ(segments,
            (std::vector<std::string>{"0 4 0.000000 0 0.750000 0", "1 5 0.000000 0 0.000000 0",
                                      "2 8 0.000000 0 inf 1", "3 0 0.000000 0 0.000000 0"}));
}

// The chart segments of a model whose rows show values of their own, over a walk that switches
// them (examples/priorities.xml: a row per worker that waits, and a row of the served counts).
TEST(ReadmeLayouts, ChartSegmentsOfAWalkReadByTheirLayout) {
  const std::string model = test_tools::fileText(KARVEL_SOURCE_DIR "/examples/priorities.xml");
  const std::vector<std::string> out = server::test::replies({
      "newXMLSystem2\n" + model + ".\n",
      "concreteGetSuccessor\n0 3 0 0 0 5 0 0 0 1 1\n0\n.\n",
      "concreteGetSuccessor\n0 3 0 0 0 5 0 0 0 1 0.5\n2 1 0 0 0 0 1 0\n.\n",
      "concreteGetSuccessor\n0 3 1 1 0 5 1 0 0 1.5 1.5\n0\n.\n",
  });
  ASSERT_EQ(out.size(), 4u);
  Upload u;
  ASSERT_TRUE(upload(out[0], false, u) && u.description) << out[0];
  EXPECT_EQ(u.description->rows, (std::vector<std::string>{"Work(0)", "Work(1)", "Count"}));
  std::vector<std::vector<std::string>> steps(3);
  for (std::size_t k = 0; k < steps.size(); ++k)
    EXPECT_TRUE(successor(out[k + 1], u.description->rows.size(), steps[k])) << out[k + 1];
  EXPECT_TRUE(steps[0].empty());
  // W0 asked and the server took it: row 0 (W0 waits for "done") shows 1 + 0, and row 2 the
  // worker served so far, 0.
  EXPECT_EQ(steps[1], (std::vector<std::string>{"0 1 0.000000 0 inf 1", "2 0 0.000000 0 inf 1"}));
  EXPECT_EQ(steps[2], steps[1]);
}

// With progress reporting on, a check's progress blocks come before its reply, each laid out as
// the README says: the figures in its order (a resident size within the virtual size, the time
// of day of the machine running the check).
TEST(ReadmeLayouts, ProgressBlocksCarryTheirFiguresInTheirOrder) {
  const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::vector<std::string> out = server::test::replies({
      "getSystemInfo\n",
      "newXMLSystem3\n" + test_tools::fileText(KARVEL_SOURCE_DIR "/examples/mutex.xml") + ".\n",
      "modelCheck\nA[] not deadlock\n.\n",
  });
  ASSERT_EQ(out.size(), 3u);
  if (out[0].rfind("ok\n0 0 0\n", 0) == 0)
    GTEST_SKIP() << "the machine's figures cannot be read";
  const long long after = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  ReplyCursor in(out[2]);
  std::string_view line;
  int blocks = 0;
  while (in.exactLine("progress")) {
    ++blocks;
    ASSERT_TRUE(in.line(line) && line.size() > 2 && line.substr(line.size() - 2) == " .") << line;
    std::vector<std::string> figures = tokensOf(line.substr(0, line.size() - 1));
    ASSERT_EQ(figures.size(), 10u) << line;
    std::vector<long long> n;
    for (const std::string &figure : figures)
      n.push_back(std::stoll(figure));
    EXPECT_GE(n[0], 0) << line;             // states waiting
    EXPECT_GT(n[2], 0) << line;             // resident size
    EXPECT_LE(n[2], n[1]) << line;          // within the virtual size
    EXPECT_GE(n[7] + n[8], 0) << line;      // user and system time
    EXPECT_GE(n[9], before - 1000) << line; // the time of day, in ms
    EXPECT_LE(n[9], after + 1000) << line;
  }
  // One before and one after the search at least; the reply follows them.
  EXPECT_GE(blocks, 2);
  EXPECT_TRUE(in.exactLine("ok") && in.exactLine("T")) << out[2];
}

/// The allocator of the sanitizer build lays memory out otherwise: the address space of a
/// sanitized server says nothing about its tables.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// The virtual size (kB) in the last progress line of `output`, written after the check; -1
/// when there is none.
long long lastVirtualSize(const std::string &output) {
  const std::size_t at = output.rfind("progress\n");
  if (at == std::string::npos)
    return -1;
  std::istringstream figures(output.substr(at + 9));
  long long load = 0;
  long long virtualKB = -1;
  figures >> load >> virtualKB;
  return virtualKB;
}

// Under the under-approximation a reachability check marks passed states in two tables of
// 2^hashsize bits: at 27, 32 MB of address space more than at 5, while the checker that holds
// them waits for the next check. The other representations leave the size unused.
TEST(ReadmeClaims, OnlyTheUnderApproximationReservesTwoTablesOfTheHashSize) {
  if (kSanitized)
    GTEST_SKIP() << "the address space of a sanitized server says nothing about its tables";
  const std::string model =
      "newXMLSystem3\n" + server::test::fixtureText("counting_clock.xml") + ".\n";
  auto virtualSize = [&model](int representation, int hashSize) {
    const std::string session =
        "getSystemInfo\nsetOptions\nrepresentation " + std::to_string(representation) +
        "\nhashsize " + std::to_string(hashSize) + "\n.\n" + model + "modelCheck\nE<> n == 3\n.\n";
    return lastVirtualSize(test_tools::sessionOutput(KARVEL_SERVER_BINARY, session));
  };
  constexpr long long kTableKB = (1LL << 27) / 8 / 1024; // 16 MB
  const long long small = virtualSize(2, 5);
  if (small <= 0)
    GTEST_SKIP() << "the machine's figures cannot be read";
  const long long large = virtualSize(2, 27);
  EXPECT_GE(large - small, 2 * kTableKB);
  EXPECT_LT(large - small, 2 * kTableKB + 1024);
  for (int representation : {0, 1}) {
    const long long difference = virtualSize(representation, 27) - virtualSize(representation, 5);
    EXPECT_LT(difference, 1024) << "representation " << representation;
    EXPECT_GT(difference, -1024) << "representation " << representation;
  }
}

/// An upload of one process P with locations A (invariant `x <= 4`) and B (invariant
/// `invariant`) and one edge from A to B with `guard` and `update`; `declarations` and `others`
/// (further templates, each with one location) around it.
std::string twoLocations(const std::string &declarations, const std::string &invariant,
                         const std::string &guard, const std::string &update,
                         const std::string &others = "", const std::string &system = "P") {
  auto label = [](const char *kind, const std::string &text) {
    return text.empty() ? std::string()
                        : "<label kind=\"" + std::string(kind) + "\">" + text + "</label>";
  };
  return "newXMLSystem3\n<nta><declaration>" + declarations +
         "</declaration><template><name>P</name><location id=\"a\"><name>A</name>" +
         label("invariant", "x &lt;= 4") + "</location><location id=\"b\"><name>B</name>" +
         label("invariant", invariant) +
         "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>" +
         label("guard", guard) + label("assignment", update) + "</transition></template>" + others +
         "<system>system " + system + ";</system></nta>\n.\n";
}

/// The request of a step of P's edge 0 (with `selects` its select values) from A at the clock
/// value `x`, or the listing of that state with `move` empty; `values` the integers before the
/// clocks, `slots` the location of every other process.
std::string step(const std::string &x, const std::string &values, const std::string &slots,
                 bool move, const std::string &selects = "0") {
  const std::size_t count =
      std::count(values.begin(), values.end(), ' ') + (values.empty() ? 0 : 1);
  const std::size_t processes =
      1 + (slots.empty() ? 0 : 1 + std::count(slots.begin(), slots.end(), ' '));
  return "concreteGetSuccessor\n0 " + std::to_string(processes) + " 0" +
         (slots.empty() ? "" : " " + slots) + " " + std::to_string(count + 2) +
         (values.empty() ? "" : " " + values) + " 0 " + x + "\n" +
         (move ? "1\n0 0 " + selects + "\n" : "0\n") + ".\n";
}

/// The first listed move of a listing: its guard window and successor window as written.
std::string firstWindows(const std::string &listing) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.find(';') != std::string::npos) {
      std::istringstream words(line);
      std::string word, windows;
      words >> word; // the controllability flag
      for (int k = 0; k < 8 && words >> word; ++k)
        windows += (k == 0 ? "" : " ") + word;
      return windows;
    }
  return "none";
}

// "A clock read where a double is wanted gives its value, however it gets there": each form
// writes the clock's value into e, which B's invariant e <= 3.0 then bounds (the clock's number
// would be 1 and let every step in).
TEST(ReadmeClaims, AClockReadAsADoubleGivesItsValueHoweverItGetsThere) {
  const std::string functions =
      "clock x; int[0,1] n = 0; double e = 0.0;\ndouble fx() { return x; }\n"
      "double fp() { return (x); }\ndouble fc() { return n == 0 ? x : x; }\n"
      "double h(double v) { return v; }\nvoid set(double &amp;r) { r = x; }\n";
  struct Case {
    const char *update;
    const char *select;
  };
  const Case cases[] = {{"e = fx()", ""},
                        {"e = fp()", ""},
                        {"e = fc()", ""},
                        {"e = n == 0 ? x : x", ""},
                        {"e = h(x)", ""},
                        {"set(e)", ""},
                        {"e = h(i == 0 ? x : x)", "i : int[0,1]"}};
  for (const Case &c : cases) {
    std::string upload = twoLocations(functions, "e &lt;= 3.0", "", c.update);
    if (*c.select != '\0') {
      const std::string at = "<target ref=\"b\"/>";
      upload.replace(upload.find(at), at.size(),
                     at + "<label kind=\"select\">" + std::string(c.select) + "</label>");
    }
    const std::string selects = *c.select != '\0' ? "1 0" : "0";
    EXPECT_EQ(
        server::test::lastReply(upload, step("3.5", "0", "", true, selects)).rfind("error\n", 0),
        0u)
        << c.update;
    EXPECT_EQ(server::test::lastReply(upload, step("2.5", "0", "", true, selects)).rfind("ok\n", 0),
              0u)
        << c.update;
  }
  // The guard fx() >= 2.0 is x >= 2.0: from x = 0.5 listed from 1.5 to 3.5.
  const std::string guarded =
      twoLocations("clock x; double fx() { return x; }", "", "fx() &gt;= 2.0", "");
  EXPECT_EQ(firstWindows(server::test::lastReply(guarded, step("0.5", "", "", false))),
            "1.500000 0 3.500000 0 1.500000 0 3.500000 0");
}

// "A comparison of a clock ... with a bound has one reading whatever its writing": the invariant
// of A written in several ways, each inside a disjunction with n == 1 (n = 0), ends the stay at
// 2.5 (3 for the integer c), and the edge x >= 1 is listed over [1, 2.5] (over [1, 3]).
TEST(ReadmeClaims, EveryWritingOfAClockBoundIsReadAsItsPlainWriting) {
  const std::string declarations =
      "clock x; double d = 2.5; int[0,1] n = 0; const int c = 3;"
      "\ndouble fxv() { return x; }\nbool fb() { return d &gt;= x; }\n";
  auto invariant = [&](const std::string &bound) {
    return "newXMLSystem3\n<nta><declaration>" + declarations +
           "</declaration><template><name>P</name><location id=\"a\"><name>A</name><label "
           "kind=\"invariant\">" +
           bound +
           "</label></location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= "
           "1</label></transition></template><system>system P;</system></nta>\n.\n";
  };
  const std::string listing = "concreteGetSuccessor\n0 1 0 3 0 0 0\n0\n.\n";
  for (const char *written :
       {"x &lt;= d || n == 1", "d &gt;= x || n == 1", "!(x &gt; d) || n == 1",
        "!(x &gt; d || n == 1)", "x - d &lt;= 0 || n == 1", "0 &lt;= d - x || n == 1",
        "2*x &lt;= 2*d || n == 1", "x + x &lt;= d + d || n == 1", "fxv() &lt;= d || n == 1",
        "((d &gt;= x) ? true : false) || n == 1", "fb() || n == 1"}) {
    EXPECT_EQ(firstWindows(server::test::lastReply(invariant(written), listing)),
              "1.000000 0 2.500000 0 1.000000 0 2.500000 0")
        << written;
  }
  EXPECT_EQ(firstWindows(server::test::lastReply(invariant("(2*x &lt;= 2*c) || n == 1"), listing)),
            "1.000000 0 3.000000 0 1.000000 0 3.000000 0");
  // The mirror of x > d ? 1 : 0 is accepted as it is.
  std::string mirrored = invariant("x &lt;= 4");
  mirrored.insert(mirrored.find("</declaration>"), "int v() { return d &lt; x ? 1 : 0; }");
  EXPECT_EQ(server::test::replies({mirrored}).at(0).find("error"), std::string::npos);
}

// "Every comparison of the invariants after such a move then moves with the delay along its
// line, also one that names no clock".
TEST(ReadmeClaims, InvariantsAfterAStraightLineMoveMoveWithTheDelay) {
  const std::string own = twoLocations("clock x; double e = 0.0;", "e &lt;= 3.0", "", "e = x");
  EXPECT_EQ(firstWindows(server::test::lastReply(own, step("0.5", "", "", false))),
            "0.000000 0 3.500000 0 0.000000 0 2.500000 0");
  EXPECT_EQ(server::test::lastReply(own, step("3.0", "", "", true)).rfind("ok\n", 0), 0u);
  EXPECT_EQ(server::test::lastReply(own, step("3.015625", "", "", true)).rfind("error\n", 0), 0u);
  const std::string other = twoLocations(
      "clock x; double d = 1.25;", "", "", "d = x",
      "<template><name>Q</name><location id=\"c\"><name>C</name><label kind=\"invariant\">"
      "d &lt;= 2.5</label></location><init ref=\"c\"/></template>",
      "P, Q");
  EXPECT_EQ(firstWindows(server::test::lastReply(other, step("0.5", "", "0", false))),
            "0.000000 0 3.500000 0 0.000000 0 2.000000 0");
}

/// The README's text with every run of white space one blank, so that a claim may be looked for
/// whatever the line breaks.
std::string flowingText(const std::string &text) {
  std::string flowing;
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      flowing += c;
    else if (!flowing.empty() && flowing.back() != ' ')
      flowing += ' ';
  return flowing;
}

/// A model as the README's claim on integers from comparisons of doubles gives it: P's edge
/// writes `update` (with `declarations` beside the README's), Q stays while `y <= n + 3`.
std::string comparisonModel(const std::string &declarations, const std::string &update) {
  return "newXMLSystem3\n<nta><declaration>clock x, y; int[0,3] n = 1; double d = 1.25; " +
         declarations +
         "</declaration><template><name>P</name><location id=\"a\"><name>A</name>"
         "<label kind=\"invariant\">x &lt;= 4</label></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"assignment\">" +
         update +
         "</label></transition></template><template><name>Q</name><location id=\"c\">"
         "<name>C</name><label kind=\"invariant\">y &lt;= n + 3</label></location>"
         "<init ref=\"c\"/></template><system>system P, Q;</system></nta>\n.\n";
}

// An integer made from a comparison of doubles is known on the concrete state alone: the move is
// measured there, so the invariant that the new value bounds, in another process, ends its
// successor window, in every form the README names.
TEST(ReadmeClaims, AnIntegerFromAComparisonOfDoublesEndsTheSuccessorWindow) {
  const std::string readme = flowingText(test_tools::fileText(KARVEL_SOURCE_DIR "/README.md"));
  for (const char *claim :
       {"`clock x, y; int[0,3] n = 1; double d = 1.25;`, P's invariant `x <= 4` and its edge "
        "`n = d > 2.0`, and Q's invariant `y <= n + 3`",
        "lists P's edge enabled from 0 to 4 and leading somewhere from 0 to 3",
        "the step after a delay of 3 is taken, and after 3.5 refused with "
        "\"$State_violates_invariant\""})
    EXPECT_NE(readme.find(claim), std::string::npos) << claim;

  struct Case {
    const char *declarations;
    const char *update;
  };
  const Case kCases[] = {
      {"", "n = d &gt; 2.0"},
      {"", "n = d &lt; 2.0 ? 0 : 1"},
      {"", "n = !(d &lt;= 2.0) || d &lt; 0.0"},
      {"", "n = d &gt; 2.0 &amp;&amp; d &lt; 10.0"},
      {"int high() { return d &gt; 2.0; }", "n = high()"},
      {"void set() { if (d &gt; 2.0) n = 1; else n = 0; }", "set()"},
      {"bool b;", "b = d &gt; 2.0, n = b"},
      {"", "n = 0"},
  };
  const std::string listed = "0 0.000000 0 4.000000 0 0.000000 0 3.000000 0 0 1 0 0 ; \n";
  for (const Case &c : kCases) {
    const std::string model = comparisonModel(c.declarations, c.update);
    const bool withB = std::string(c.declarations).find("bool b") != std::string::npos;
    auto request = [&](const std::string &delay, bool move) {
      return "concreteGetSuccessor\n0 2 0 0 " + std::string(withB ? "5 1 0 " : "4 1 ") + "0 " +
             delay + " " + delay + "\n" + (move ? "1\n0 0 0\n" : "0\n") + ".\n";
    };
    const std::vector<std::string> got = server::test::replies(
        {model, request("0", false), request("3", true), request("3.5", true)});
    ASSERT_EQ(got.size(), 4U) << c.update;
    EXPECT_NE(got[1].find("\n" + listed), std::string::npos) << c.update << "\n" << got[1];
    EXPECT_EQ(got[2].substr(0, 3), "ok\n") << c.update << "\n" << got[2];
    EXPECT_EQ(got[3], "error\n$State_violates_invariant.\n") << c.update;
  }
}

// A broadcast whose receiver's edge has select variants with guards over doubles is listed
// without the receiver once per window, however many variants there are.
TEST(ReadmeClaims, ABroadcastWithoutItsReceiverIsListedOncePerWindow) {
  const std::string readme = flowingText(test_tools::fileText(KARVEL_SOURCE_DIR "/README.md"));
  EXPECT_NE(readme.find("the broadcast is listed without that receiver (once per window, however "
                        "many variants of the receiver's edge its selects and branch points give)"),
            std::string::npos);
  const std::string model =
      "newXMLSystem3\n<nta><declaration>clock x; double d = 2.5; broadcast chan b;</declaration>"
      "<template><name>P</name><location id=\"a\"><name>A</name><label kind=\"invariant\">"
      "x &lt;= 4</label></location><location id=\"b\"><name>B</name></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
      "<label kind=\"synchronisation\">b!</label></transition></template>"
      "<template><name>Q</name><location id=\"c\"><name>C</name></location>"
      "<location id=\"e\"><name>E</name></location><init ref=\"c\"/>"
      "<transition><source ref=\"c\"/><target ref=\"e\"/>"
      "<label kind=\"select\">i : int[0,2]</label>"
      "<label kind=\"guard\">2.0 * x &gt;= d &amp;&amp; x &gt;= i</label>"
      "<label kind=\"synchronisation\">b?</label></transition></template>"
      "<system>system P, Q;</system></nta>\n.\n";
  const std::string listing =
      server::test::lastReply(model, "concreteGetSuccessor\n0 2 0 0 2 0 0\n0\n.\n");
  const std::string alone = " 0 1 0 0 ; \n";
  std::size_t count = 0;
  for (std::size_t at = listing.find(alone); at != std::string::npos;
       at = listing.find(alone, at + 1))
    ++count;
  EXPECT_EQ(count, 1U) << listing;
  EXPECT_NE(listing.find("0 0.000000 0 1.250000 1 0.000000 0 1.250000 1 0 1 0 0 ; \n"),
            std::string::npos)
      << listing;
}

// The chart conditions and updates the README names, each refused with the text it quotes or
// answered as it says, on a chart named Gt as there.
TEST(ReadmeClaims, ChartConditionsOverDoublesAreReadAsSymbolicFormulas) {
  const std::string readme = flowingText(test_tools::fileText(KARVEL_SOURCE_DIR "/README.md"));
  for (const char *claim :
       {"a condition `d > 2.0` gives `d > 2.000000`), a `const double` or a double no update "
        "writes included",
        "and so does a call of a function that compares them (`f()` returning `d > 2.0` gives "
        "`f()`)",
        "unless the double is a whole number written as such (`x > 2.0` is read as `x > 2`)",
        "(`a double value in a condition of Gt: h(d) == 1`, `a double value in an update of Gt: "
        "n = d > 2.000000`), as does an update of the chart that writes a double a clock rate is "
        "read from"})
    EXPECT_NE(readme.find(claim), std::string::npos) << claim;

  using server::test::ChartModel;
  const std::string model = "$Property_cannot_be_checked_on_this_system: a double value in ";
  struct Case {
    ChartModel chart;
    /// The error text, or the verdict's reply head.
    std::string reply;
  };
  const Case kCases[] = {
      {{"d > 2.0"},
       "error\n" + server::test::wireText("Symbolic queries cannot compare doubles: "
                                          "d > 2.000000")},
      {{"K > 2.0"},
       "error\n" + server::test::wireText("Symbolic queries cannot compare doubles: "
                                          "K > 2.000000")},
      {{"x > 2.5"},
       "error\n" + server::test::wireText("Symbolic queries can compare clocks with "
                                          "integers only: x > 2.500000")},
      {{"x <= 1.0"}, "ok\nT\n"},
      {{"x > 2.0"}, "ok\nF\n"},
      {{"f()", false, true, "", "bool f() { return d > 2.0; }"},
       "error\n" + server::test::wireText("Symbolic queries cannot compare doubles: f()")},
      {{"h(d) == 1"}, "error\n" + server::test::wireText(model + "a condition of Gt: h(d) == 1")},
      {{"1 < 2", false, true, "n = d > 2.0"},
       "error\n" + server::test::wireText(model + "an update of Gt: n = d > 2.000000")},
      {{"1 < 2", false, true, "r = 0.0", "clock y; double r = 1.0;", "y' == r"},
       "error\n" + server::test::wireText(model + "the invariant of R.Half: y' == r")},
  };
  for (const Case &c : kCases) {
    const std::string got = server::test::lastReply(server::test::chartModelUpload(c.chart),
                                                    "modelCheck\nsat: Gt\n.\n");
    EXPECT_EQ(got.substr(0, c.reply.size()), c.reply)
        << c.chart.condition << ", " << c.chart.update;
  }
}

// The writings of a chart condition over clocks that the README names, each answered on the
// chart Gt as the writing it is read as, existential and universal.
TEST(ReadmeClaims, ChartConditionsOverClocksInEveryGuardWriting) {
  const std::string readme = flowingText(test_tools::fileText(KARVEL_SOURCE_DIR "/README.md"));
  const char *const claim =
      "A condition over clocks is taken in every writing a guard takes, and the chart fails it "
      "where it does not hold: a negation as the comparison it negates (`!(x < 1)`, `not (x < "
      "1)` and `!!(x >= 1)` as `x >= 1`), an equality of a clock as both bounds (`x == 1`, `1 == "
      "x`, `x - 1 == 0` as `x >= 1 && x <= 1`), a quantifier over a range as its copies (`forall "
      "(i : int[0,0]) x >= 1 + i` as `x >= 1`).";
  EXPECT_NE(readme.find(claim), std::string::npos) << claim;

  const std::pair<const char *, const char *> kReadings[] = {
      {"!(x < 1)", "x >= 1"},
      {"not (x < 1)", "x >= 1"},
      {"!!(x >= 1)", "x >= 1"},
      {"x == 1", "x >= 1 && x <= 1"},
      {"1 == x", "x >= 1 && x <= 1"},
      {"x - 1 == 0", "x >= 1 && x <= 1"},
      {"forall (i : int[0,0]) x >= 1 + i", "x >= 1"},
  };
  for (const auto &[writing, reading] : kReadings) {
    for (const bool universal : {false, true}) {
      const auto verdict = [&](const char *condition) {
        return server::test::lastReply(server::test::chartModelUpload({condition, universal}),
                                       "modelCheck\nsat: Gt\n.\n");
      };
      // Existential: a run shows the condition; universal: some run fails it.
      const std::string expected = universal ? "ok\nF\n" : "ok\nT\n";
      EXPECT_EQ(verdict(reading).substr(0, expected.size()), expected) << reading;
      EXPECT_EQ(verdict(writing), verdict(reading)) << writing << (universal ? ", universal" : "");
    }
  }
}

// Strict bounds keep their windows at every magnitude below 2^53; from there on a move whose
// updates read a clock is judged at the clock values sent, whichever clock has got there.
TEST(ReadmeClaims, WindowsAreExactBelowTwoToTheFiftyThird) {
  const std::string readme = flowingText(test_tools::fileText(KARVEL_SOURCE_DIR "/README.md"));
  for (const char *claim :
       {"at every magnitude a clock takes below 2^53 (9007199254740992, up to which doubles hold "
        "every whole number): from `x = 1` the guard `x > 65536` is listed with both windows open "
        "from 65535 on, and a broadcast receiver so guarded joins its sender there",
        "So is every move whose updates read a clock's value once any clock of the state has "
        "reached 2^53, even one the move does not read: with `clock x, y;` and `y = "
        "9007199254740992`, the move guarded `x > 100.0` that sets `d = x` is not listed from `x "
        "= 0`, and from `x = 200` it is listed with both windows from 0 to 0"})
    EXPECT_NE(readme.find(claim), std::string::npos) << claim;

  auto model = [](const std::string &declarations, const std::string &templates,
                  const std::string &system) {
    return "newXMLSystem3\n<nta><declaration>" + declarations + "</declaration>" + templates +
           "<system>system " + system + ";</system></nta>\n.\n";
  };
  auto edge = [](const std::string &name, const std::string &labels) {
    return "<template><name>" + name + "</name><location id=\"" + name + "a\"/><location id=\"" +
           name + "b\"/><init ref=\"" + name + "a\"/><transition><source ref=\"" + name +
           "a\"/><target ref=\"" + name + "b\"/>" + labels + "</transition></template>";
  };
  const std::string guard = "<label kind=\"guard\">x &gt; 65536</label>";
  const std::string single = model("clock x;", edge("P", guard), "P");
  EXPECT_EQ(
      firstWindows(server::test::lastReply(single, "concreteGetSuccessor\n0 1 0 2 0 1\n0\n.\n")),
      "65535.000000 1 inf 1 65535.000000 1 inf 1");
  const std::string broadcast =
      model("clock x; broadcast chan b;",
            edge("S", "<label kind=\"synchronisation\">b!</label>") +
                edge("R", guard + "<label kind=\"synchronisation\">b?</label>"),
            "S, R");
  EXPECT_NE(server::test::lastReply(broadcast, "concreteGetSuccessor\n0 2 0 0 2 0 1\n0\n.\n")
                .find("0 65535.000000 1 inf 1 65535.000000 1 inf 1 0 2 0 0 ; 1 0 ; \n"),
            std::string::npos);

  const std::string copying = model("clock x, y; double d = 0.0;",
                                    edge("P", "<label kind=\"guard\">x &gt; 100.0</label><label "
                                              "kind=\"assignment\">d = x</label>"),
                                    "P");
  auto listing = [&](const std::string &x, const std::string &y) {
    return firstWindows(server::test::lastReply(copying, "concreteGetSuccessor\n0 1 0 3 0 " + x +
                                                             " " + y + "\n0\n.\n"));
  };
  // One below, the move is measured along the delays.
  EXPECT_EQ(listing("0", "9007199254740991"), "100.000000 1 inf 1 100.000000 1 inf 1");
  EXPECT_EQ(listing("0", "9007199254740992"), "none");
  EXPECT_EQ(listing("200", "9007199254740992"), "0.000000 0 0.000000 0 0.000000 0 0.000000 0");
}

// A guard that compares a clock with a double inside a quantifier is judged at the clock values
// sent alone, as one inside a disjunction is: listed from 0 to 0 where it holds then, and not at
// all where it does not.
TEST(ReadmeClaims, GuardsQuantifyingOverClocksAndDoublesAreJudgedAtTheValuesSent) {
  const std::string readme = flowingText(test_tools::fileText(KARVEL_SOURCE_DIR "/README.md"));
  EXPECT_NE(readme.find("inside a disjunction, a quantifier or an inequality (`x * x > d`, "
                        "`x != d`, `forall (i : int[0,1]) x <= d + i`), is judged at the clock "
                        "values sent alone"),
            std::string::npos);
  auto listing = [](const char *guard, const char *x) {
    const std::string model =
        std::string("<nta><declaration>clock x; double d = 1.25;</declaration><template><name>P"
                    "</name><location id=\"a\"><name>A</name></location><location id=\"b\">"
                    "<name>B</name></location><init ref=\"a\"/><transition><source ref=\"a\"/>"
                    "<target ref=\"b\"/><label kind=\"guard\">") +
        guard + "</label></transition></template><system>system P;</system></nta>\n";
    const std::vector<std::string> out =
        server::test::replies({"newXMLSystem3\n" + model + ".\n",
                               std::string("concreteGetSuccessor\n0 1 0 2 0 ") + x + "\n0\n.\n"});
    return out.size() == 2 ? out[1] : std::string();
  };
  const std::string holds = "0 0.000000 0 0.000000 0 0.000000 0 0.000000 0 0 1 0 0 ; ";
  EXPECT_NE(listing("forall (i : int[0,1]) x &lt;= d + i", "0.5").find(holds), std::string::npos);
  EXPECT_EQ(listing("forall (i : int[0,1]) x &lt;= d + i", "2").find(" 0 1 0 0 ; "),
            std::string::npos);
  EXPECT_NE(listing("exists (i : int[0,1]) x &gt;= d + i", "1.5").find(holds), std::string::npos);
  EXPECT_EQ(listing("exists (i : int[0,1]) x &gt;= d + i", "0.5").find(" 0 1 0 0 ; "),
            std::string::npos);
}

} // namespace
