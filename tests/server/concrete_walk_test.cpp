// Seeded walks, as a front end makes them, through small random models with branch points,
// urgent channels whose edges have clock guards (urgent broadcasts whose receivers are not ready
// yet among them), broadcast receivers with clock guards, selects, committed and urgent
// locations, and doubles in guards, invariants and updates (a variable, a constant and a template
// parameter, all whole sixty-fourths, and updates that read clocks into the variable), guards
// that read clocks through functions that return one, bounding clocks from above and below with the
// clock written on either side or in a negated comparison, and the variable by bounds of doubles
// alone in the moving process and in others; an integer written from comparisons of doubles
// bounds the clocks in the invariants of every process, and receivers' select variants differ in
// a clock bound beside one over doubles. Every state the server writes is sent back as written
// with every move its listing offers, the move written as the listing writes it, after delays at
// the ends of the move's successor windows and a sixty-fourth of a time unit inside and outside
// them: each is taken exactly where the windows say it leads somewhere, and refused elsewhere; no
// move is listed twice for one delay. The delays and the models' bounds are whole sixty-fourths,
// which the texts carry exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/session_replies.h"
#include "test_seed.h"

namespace {

constexpr int kModels = karvel::test::plainOrSanitized(100, 20);
constexpr int kSteps = 8;
constexpr double kStep = 1.0 / 64;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

const char *const kSyncs[] = {"u!", "u?", "b!", "b?", "c!", "c?", "h!", "h?"};

/// A guard over the clocks, the select value `i` (when the edge has one), v and the doubles d
/// (a variable), D (a constant) and t (the template's parameter).
std::string randomGuard(Random &random, bool select) {
  const std::string a = std::to_string(1 + pick(random, 5));
  switch (pick(random, 19)) {
  case 0:
    return "x &gt;= " + a;
  case 1:
    return "x &lt;= " + a;
  case 2:
    return "y &gt; " + a;
  case 3:
    return "x - y &lt;= " + std::to_string(pick(random, 3) - 1);
  case 4:
    return "v == " + std::to_string(pick(random, 2));
  case 5:
    return select ? "x &gt;= i" : "y &gt;= " + a;
  case 6:
    return "x &gt;= d";
  case 7:
    return select ? "y &lt; D + i" : "y &lt; D";
  case 8:
    return "2.0 * x &gt;= t + d &amp;&amp; d &gt; 1.0";
  case 9:
    return "d &lt;= y";
  case 10:
    return "D &gt; x";
  // Negated comparisons, taken as their complements.
  case 11:
    return "!(x &gt; " + a + ")";
  case 12:
    return "!(d &lt; y) &amp;&amp; !(x &lt;= 1)";
  case 13:
    return "!!(D &gt;= y)";
  // A function that returns a clock, measured as that clock; a bound on a double alone.
  case 14:
    return "fx() &gt;= t";
  case 15:
    return "fy() + 0.5 &lt; D";
  case 16:
    return "d &lt;= 2.5";
  // Select variants that differ in a clock bound, each bounded by a double too.
  case 17:
    return select ? "2.0 * x &gt;= d &amp;&amp; x &gt;= i" : "";
  default:
    return "";
  }
}

std::string randomUpdate(Random &random, bool select) {
  switch (pick(random, 13)) {
  case 0:
    return "x = 0";
  case 1:
    return "y = 0";
  case 2:
    return select ? "v = i" : "v = (v + 1) % 4";
  case 3:
    return "d = d + 0.25";
  // Doubles read from clocks: the successor windows follow the delay the move is taken at.
  case 4:
    return "d = x";
  case 5:
    return "d = d * 0.5 + y, x = 0";
  // Straight lines into a double that bounds of doubles alone hold. (A clock read through a
  // function is judged at the clock values sent, where a step at another delay is judged anew:
  // the test of such moves below knows that.)
  case 6:
    return "d = 0.5 * (2.0 * y + 0.5)";
  case 7:
    return "d = 2.0 * y - x + 0.5";
  // An integer from comparisons of doubles, which the invariants read.
  case 8:
    return "n = d &gt; 1.6";
  case 9:
    return "n = d &lt; 1.6 || D &lt; d ? 0 : 1";
  case 10:
    return "n = !higher()";
  default:
    return "";
  }
}

std::string label(const char *kind, const std::string &text) {
  return text.empty() ? "" : "<label kind=\"" + std::string(kind) + "\">" + text + "</label>";
}

std::string edge(const std::string &source, const std::string &target, const std::string &select,
                 const std::string &guard, const std::string &sync, const std::string &update,
                 const std::string &weight = "") {
  return "<transition><source ref=\"" + source + "\"/><target ref=\"" + target + "\"/>" +
         label("select", select) + label("guard", guard) + label("synchronisation", sync) +
         label("assignment", update) + label("probability", weight) + "</transition>\n";
}

/// A template of three locations and three or four edges; the first process's template also
/// leads through a branch point.
std::string randomTemplate(Random &random, int k) {
  const std::string name = "T" + std::to_string(k);
  std::string xml = "<template><name>" + name + "</name><parameter>double t</parameter>\n";
  for (int l = 0; l < 3; ++l) {
    std::string kind;
    if (l > 0 && pick(random, 8) == 0)
      kind = pick(random, 2) == 0 ? "<committed/>" : "<urgent/>";
    std::string invariant;
    if (pick(random, 5) == 0)
      invariant = std::string(pick(random, 2) == 0 ? "x" : "y") + " &lt;= n + " +
                  std::to_string(1 + pick(random, 3));
    else if (pick(random, 2) == 0)
      invariant = std::string(pick(random, 2) == 0 ? "x" : "y") +
                  " &lt;= " + std::to_string(2 + pick(random, 5));
    else if (pick(random, 3) == 0)
      // Bounds over doubles either way round; from below only where a location is entered later,
      // the initial state holding every clock at 0.
      switch (pick(random, l > 0 ? 9 : 6)) {
      case 0:
        invariant = "x &lt;= d + D";
        break;
      case 1:
        invariant = "y &lt;= t * 2";
        break;
      case 2:
        invariant = "D &gt;= y";
        break;
      case 3:
        invariant = "x + D &gt;= y + t";
        break;
      // Bounds of doubles alone: after a move that writes d from the clocks they move with it.
      case 4:
        invariant = "d &lt;= 3.5";
        break;
      case 5:
        invariant = "2.0 * d &lt;= t + 5.0 &amp;&amp; y &lt;= 6";
        break;
      case 6:
        invariant = "x &gt;= d";
        break;
      case 7:
        invariant = "d &gt;= 1.25";
        break;
      default:
        invariant = "t &lt; x";
        break;
      }
    xml += "<location id=\"" + name + "l" + std::to_string(l) + "\"><name>L" + std::to_string(l) +
           "</name>" + label("invariant", invariant) + kind + "</location>\n";
  }
  const bool branching = k == 0;
  if (branching)
    xml += "<branchpoint id=\"" + name + "p\"/>\n";
  xml += "<init ref=\"" + name + "l0\"/>\n";
  auto location = [&](int l) { return name + "l" + std::to_string(l); };
  const int edges = 3 + pick(random, 2);
  for (int e = 0; e < edges; ++e) {
    const bool select = pick(random, 4) == 0;
    const std::string sync = pick(random, 2) == 0 ? kSyncs[pick(random, 8)] : "";
    const std::string target = branching && e == 0 ? name + "p" : location(pick(random, 3));
    xml += edge(location(pick(random, 3)), target, select ? "i : int[0,1]" : "",
                randomGuard(random, select), sync, randomUpdate(random, select));
  }
  if (branching) {
    const bool select = pick(random, 2) == 0;
    xml += edge(name + "p", location(pick(random, 3)), select ? "i : int[1,2]" : "", "", "",
                select ? "v = i" : randomUpdate(random, false), "1");
    xml += edge(name + "p", location(pick(random, 3)), "", "", "", "d = d + 0.25", "2");
  }
  return xml + "</template>\n";
}

std::string randomModel(Random &random) {
  std::string xml = "<nta><declaration>clock x, y; int[0,3] v; urgent broadcast chan u; "
                    "broadcast chan b; urgent chan c; chan h; double d = 1.5; "
                    "const double D = 2.25; int[0,1] n = 1;\ndouble fx() { return x; }\n"
                    "double fy() { return (y); }\n"
                    "bool higher() { return d &gt;= 1.75 &amp;&amp; d &lt; D; }</declaration>\n";
  const int processes = 2 + pick(random, 2);
  std::string system;
  std::string list = "system ";
  for (int k = 0; k < processes; ++k) {
    xml += randomTemplate(random, k);
    // Parameters 0.75, 1.5, 2.25: a guard or invariant over t differs between the processes.
    system += "P" + std::to_string(k) + " = T" + std::to_string(k) + "(" +
              std::to_string(0.75 * (k + 1)) + ");\n";
    list += (k > 0 ? ", P" : "P") + std::to_string(k);
  }
  return xml + "<system>" + system + list + ";</system></nta>\n";
}

std::vector<std::string> tokens(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

/// A concrete state as the server wrote it.
struct WrittenState {
  std::vector<std::string> locations;
  std::vector<std::string> values;
  std::vector<bool> running;
  double maxDelay = 0;
};

/// The state line of a reply that begins with "ok" and a state; false for any other reply.
bool stateOfReply(const std::string &reply, WrittenState &state, std::string &line) {
  if (reply.rfind("ok\n", 0) != 0)
    return false;
  line = reply.substr(3, reply.find('\n', 3) - 3);
  const std::vector<std::string> words = tokens(line);
  std::size_t at = 0;
  const std::size_t slots = std::stoul(words.at(at++));
  state.locations.assign(words.begin() + 1, words.begin() + 1 + static_cast<long>(slots));
  at += slots;
  const std::size_t count = std::stoul(words.at(at++));
  state.values.clear();
  state.running.clear();
  for (std::size_t k = 0; k < count; ++k) {
    state.values.push_back(words.at(at));
    // Clock values carry their decimals; a flag 1 there says the clock runs.
    state.running.push_back(words.at(at).find('.') != std::string::npos && words.at(at + 1) == "1");
    at += 2;
  }
  state.maxDelay = words.at(at) == "inf" ? kInfinity : std::stod(words.at(at));
  return true;
}

/// The state after `delay` as the request reads it, clock values with six decimals (exact for
/// sixty-fourths).
std::string requestState(const WrittenState &state, double delay) {
  std::string text = "0 " + std::to_string(state.locations.size());
  for (const std::string &location : state.locations)
    text += " " + location;
  text += " " + std::to_string(state.values.size());
  for (std::size_t k = 0; k < state.values.size(); ++k) {
    if (!state.running[k]) {
      text += " " + state.values[k];
      continue;
    }
    char value[64];
    std::snprintf(value, sizeof value, "%.6f", std::stod(state.values[k]) + delay);
    text += std::string(" ") + value;
  }
  return text;
}

struct Window {
  double lower, upper;
  bool lowerStrict, upperStrict;
  bool holds(double d) const {
    return (lower < d || (lower == d && !lowerStrict)) &&
           (d < upper || (d == upper && !upperStrict));
  }
};

double boundValue(const std::string &word) {
  if (word == "inf")
    return kInfinity;
  if (word == "-inf")
    return -kInfinity;
  return std::stod(word);
}

/// A listed move: the windows of its items in which its guards hold and in which it leads to a
/// state whose invariants hold.
struct Listed {
  std::vector<Window> guards;
  std::vector<Window> successors;
};

/// The listed moves of a state by the request text of each move (its count and edges, as
/// written).
std::map<std::string, Listed> listedMoves(const std::string &reply) {
  std::map<std::string, Listed> moves;
  std::istringstream lines(reply);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(';') == std::string::npos)
      continue;
    const std::vector<std::string> words = tokens(line);
    const Window guard{boundValue(words.at(1)), boundValue(words.at(3)), words.at(2) == "1",
                       words.at(4) == "1"};
    const Window successor{boundValue(words.at(5)), boundValue(words.at(7)), words.at(6) == "1",
                           words.at(8) == "1"};
    // The count as written, then each edge "p e values... ;" as "p e n values...".
    std::string request = words.at(10) + "\n";
    std::vector<std::string> edge;
    for (std::size_t k = 11; k < words.size(); ++k) {
      if (words[k] != ";") {
        edge.push_back(words[k]);
        continue;
      }
      request += edge.at(0) + " " + edge.at(1) + " " + std::to_string(edge.size() - 2);
      for (std::size_t s = 2; s < edge.size(); ++s)
        request += " " + edge[s];
      request += "\n";
      edge.clear();
    }
    moves[request].guards.push_back(guard);
    moves[request].successors.push_back(successor);
  }
  return moves;
}

/// The delays a move is tried at: the ends of its windows, a step inside and outside each; the
/// windows of its guards too, so that a move listed with an empty successor window is tried.
std::set<double> probes(const Listed &listed) {
  std::set<double> delays;
  std::vector<Window> windows = listed.successors;
  windows.insert(windows.end(), listed.guards.begin(), listed.guards.end());
  for (const Window &w : windows) {
    if (w.upper < w.lower)
      continue; // the empty window
    delays.insert({w.lower - kStep, w.lower, w.lower + kStep});
    if (w.upper != kInfinity)
      delays.insert({w.upper - kStep, w.upper, w.upper + kStep});
  }
  return delays;
}

/// Whether a move names two edges of one process: an edge into a branch point and one out of it.
bool throughBranchPoint(const std::string &move) {
  std::istringstream lines(move);
  std::string line;
  std::getline(lines, line); // the count
  std::vector<std::string> processes;
  while (std::getline(lines, line)) {
    const std::string process = tokens(line).at(0);
    for (const std::string &seen : processes)
      if (seen == process)
        return true;
    processes.push_back(process);
  }
  return false;
}

TEST(ConcreteWalk, MovesAreTakenExactlyWithinTheirListedWindows) {
  const std::uint32_t seed = karvel::test::seed(111);
  Random random(seed);
  int taken = 0, refused = 0, branching = 0, frozen = 0, doubleEnds = 0;
  for (int m = 0; m < kModels && !testing::Test::HasFailure(); ++m) {
    const std::string model = randomModel(random);
    const std::string upload = "newXMLSystem3\n" + model + ".\n";
    const std::string initial = server::test::lastReply(upload, "concreteGetInitial\n");
    WrittenState state;
    std::string line;
    ASSERT_TRUE(stateOfReply(initial, state, line)) << "seed " << seed << "\n" << model << initial;
    for (int k = 0; k < kSteps; ++k) {
      const std::string listing = server::test::lastReply(
          upload, "concreteGetSuccessor\n" + requestState(state, 0) + "\n0\n.\n");
      WrittenState again;
      std::string sentBack;
      ASSERT_TRUE(stateOfReply(listing, again, sentBack)) << "seed " << seed << "\n" << model;
      ASSERT_EQ(sentBack, line + "ok") << "seed " << seed << ": a state sent back as written\n"
                                       << model;
      const std::map<std::string, Listed> moves = listedMoves(listing);
      if (state.maxDelay == 0)
        ++frozen;
      // Once per window: no two items of one move share a delay.
      for (const auto &[move, listed] : moves)
        for (std::size_t a = 0; a < listed.guards.size(); ++a)
          for (std::size_t b = a + 1; b < listed.guards.size(); ++b) {
            const Window &u = listed.guards[a], &w = listed.guards[b];
            const bool apart = u.upper < w.lower || w.upper < u.lower ||
                               (u.upper == w.lower && (u.upperStrict || w.lowerStrict)) ||
                               (w.upper == u.lower && (w.upperStrict || u.lowerStrict));
            ASSERT_TRUE(apart) << "seed " << seed << ", model " << m << ", step " << k
                               << ": listed twice\n"
                               << move << model << listing;
          }
      // In the initial state every clock is 0 and every whole bound gives a whole window end:
      // quarters come from the doubles alone.
      for (const auto &[move, listed] : moves)
        for (const Window &w : listed.guards)
          if (k == 0 && (std::fmod(w.lower, 1.0) != 0 ||
                         (w.upper != kInfinity && std::fmod(w.upper, 1.0) != 0)))
            ++doubleEnds;

      // Every move at every probe, in one server.
      struct Try {
        std::string move;
        double delay;
        bool expected;
      };
      std::vector<Try> tries;
      std::vector<std::string> requests{upload};
      for (const auto &[move, listed] : moves) {
        for (double d : probes(listed)) {
          // A front end lets no time pass where the state allows none; beyond a positive bound
          // the state breaks its invariants.
          if (d < 0 || (state.maxDelay == 0 && d > 0))
            continue;
          bool expected = false;
          for (const Window &w : listed.successors)
            expected = expected || w.holds(d);
          tries.push_back({move, d, expected});
          requests.push_back("concreteGetSuccessor\n" + requestState(state, d) + "\n" + move +
                             ".\n");
        }
      }
      const std::vector<std::string> replies = server::test::replies(requests);
      ASSERT_EQ(replies.size(), requests.size()) << "seed " << seed << "\n" << model;
      std::vector<std::string> successors;
      for (std::size_t t = 0; t < tries.size(); ++t) {
        const std::string &reply = replies[t + 1];
        const bool ok = reply.rfind("ok\n", 0) == 0;
        EXPECT_EQ(ok, tries[t].expected)
            << "seed " << seed << ", model " << m << ", step " << k << "\n"
            << model << "state " << line << "\nmove\n"
            << tries[t].move << "after " << tries[t].delay << ":\n"
            << reply << "listing:\n"
            << listing;
        if (testing::Test::HasFailure())
          return;
        if (ok) {
          ++taken;
          successors.push_back(reply);
          branching += throughBranchPoint(tries[t].move) ? 1 : 0;
        } else {
          ++refused;
        }
      }
      if (successors.empty())
        break;
      const std::string &next =
          successors[static_cast<std::size_t>(pick(random, static_cast<int>(successors.size())))];
      ASSERT_TRUE(stateOfReply(next, state, line));
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "ok") == 0)
        line.erase(line.size() - 2);
    }
  }
  // Not vacuous: the walks take and refuse many moves, through branch points, in states where
  // time may not pass and at window ends that doubles place.
  EXPECT_GT(taken, kModels * 4);
  EXPECT_GT(refused, kModels * 4);
  EXPECT_GT(frozen, 0);
  EXPECT_GT(branching, kModels);
  EXPECT_GT(doubleEnds, kModels / 4);
}

/// One move from A (invariant `x <= 4`) into B that writes the double e, and the exact windows
/// it is listed with from x = x0.
struct DoubleMove {
  std::string xml;
  double x0;
  Window guard, successor;
  bool listed;
};

/// A random move of the family: an update that writes e from x along a line (e = k * x + b) or
/// through a function that returns x, into a bound on e alone, in B or in another process Q's
/// location; a guard on x, written directly or through that function.
DoubleMove randomDoubleMove(Random &random) {
  DoubleMove m;
  m.x0 = pick(random, 3 * 64) * kStep;
  const double d = 1.25;
  double k = 1, b = 0;
  bool atValues = false;
  std::string update;
  switch (pick(random, 4)) {
  case 0:
    update = "e = x";
    break;
  case 1:
    update = "e = 2.0 * x + d";
    k = 2;
    b = d;
    break;
  case 2:
    update = "e = d / 4.0 + (x - 0.5) * 0.5";
    k = 0.5;
    b = d / 4 - 0.25;
    break;
  default:
    update = "e = fx()";
    atValues = true;
    break;
  }
  // The bound: e <= c, e < c, !(e > c) or 2.0 * e - d <= c, that is e <= limit.
  const double c = 1 + pick(random, 5 * 64) * kStep;
  std::string bound;
  double limit = c;
  bool strict = false;
  switch (pick(random, 4)) {
  case 0:
    bound = "e &lt;= " + std::to_string(c);
    break;
  case 1:
    bound = "e &lt; " + std::to_string(c);
    strict = true;
    break;
  case 2:
    bound = "!(e &gt; " + std::to_string(c) + ")";
    break;
  default:
    bound = "2.0 * e - d &lt;= " + std::to_string(c);
    limit = (c + d) / 2;
    break;
  }
  const bool other = pick(random, 2) == 0;
  const int g = pick(random, 4);
  std::string guard;
  switch (pick(random, 3)) {
  case 0:
    guard = "x &gt;= " + std::to_string(g);
    break;
  case 1:
    guard = "fx() &gt;= " + std::to_string(g) + ".0";
    break;
  default:
    break;
  }
  const double from = guard.empty() ? 0.0 : std::max(0.0, g - m.x0);
  const double upper = 4 - m.x0;
  m.listed = from <= upper;
  m.guard = Window{from, upper, false, false};
  // Taken at the delay t, e is k * (x0 + t) + b.
  const double last = (limit - b) / k - m.x0;
  m.successor = Window{from, std::min(upper, last), false, last <= upper && strict};
  if (atValues) {
    // Judged at the clock values sent: from 0 to 0 where it leads somewhere then.
    m.listed = m.listed && from == 0;
    m.guard = Window{0, 0, false, false};
    const double e = m.x0;
    m.successor =
        (strict ? e < limit : e <= limit) ? Window{0, 0, false, false} : Window{0, -1, true, false};
  } else if (m.successor.upper < from || (m.successor.upper == from && m.successor.upperStrict)) {
    m.successor = Window{0, -1, true, false};
  }
  auto label = [](const char *kind, const std::string &text) {
    return text.empty() ? std::string()
                        : "<label kind=\"" + std::string(kind) + "\">" + text + "</label>";
  };
  m.xml = "<nta><declaration>clock x; double d = 1.25, e = 0.0;\n"
          "double fx() { return x; }</declaration>\n"
          "<template><name>P</name><location id=\"a\"><name>A</name>" +
          label("invariant", "x &lt;= 4") + "</location><location id=\"b\"><name>B</name>" +
          label("invariant", other ? "" : bound) +
          "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>" +
          label("guard", guard) + label("assignment", update) + "</transition></template>\n" +
          (other ? "<template><name>Q</name><location id=\"c\"><name>C</name>" +
                       label("invariant", bound) + "</location><init ref=\"c\"/></template>\n"
                 : "") +
          "<system>system P" + (other ? ", Q" : "") + ";</system></nta>\n";
  return m;
}

bool sameWindow(const Window &a, const Window &b) {
  if (a.upper < a.lower || b.upper < b.lower)
    return a.upper < a.lower && b.upper < b.lower;
  return std::fabs(a.lower - b.lower) < 1e-6 && std::fabs(a.upper - b.upper) < 1e-6 &&
         a.lowerStrict == b.lowerStrict && a.upperStrict == b.upperStrict;
}

std::string text(const Window &w) {
  std::ostringstream out;
  out << (w.lowerStrict ? "(" : "[") << w.lower << ", " << w.upper << (w.upperStrict ? ")" : "]");
  return out.str();
}

// Moves that write a double from a clock, along a line or through a function that returns the
// clock, into bounds on that double alone (in the moving process and in another): every listed
// window equals the exact one, and a step inside the successor window is taken, one a
// sixty-fourth past its end refused.
TEST(ConcreteWalk, MovesIntoBoundsOfDoublesAloneListTheirExactWindows) {
  const std::uint32_t seed = karvel::test::seed(123);
  Random random(seed);
  int compared = 0;
  for (int n = 0; n < kModels * 2 && !testing::Test::HasFailure(); ++n) {
    const DoubleMove m = randomDoubleMove(random);
    const std::string upload = "newXMLSystem3\n" + m.xml + ".\n";
    const bool two = m.xml.find("<name>Q</name>") != std::string::npos;
    auto state = [&](double delay) {
      char value[64];
      std::snprintf(value, sizeof value, "%.6f", m.x0 + delay);
      return std::string("0 ") + (two ? "2 0 0 2 0 " : "1 0 2 0 ") + value;
    };
    const std::string listing =
        server::test::lastReply(upload, "concreteGetSuccessor\n" + state(0) + "\n0\n.\n");
    const std::map<std::string, Listed> moves = listedMoves(listing);
    const std::string move = "1\n0 0 0\n";
    ASSERT_EQ(moves.count(move), m.listed ? 1u : 0u) << "seed " << seed << "\n"
                                                     << m.xml << "from " << m.x0 << ":\n"
                                                     << listing;
    if (!m.listed)
      continue;
    const Listed &listed = moves.at(move);
    ASSERT_EQ(listed.guards.size(), 1u) << listing;
    EXPECT_TRUE(sameWindow(listed.guards[0], m.guard))
        << "seed " << seed << "\n"
        << m.xml << "from " << m.x0 << ": guard window " << text(listed.guards[0]) << ", right "
        << text(m.guard);
    EXPECT_TRUE(sameWindow(listed.successors[0], m.successor))
        << "seed " << seed << "\n"
        << m.xml << "from " << m.x0 << ": successor window " << text(listed.successors[0])
        << ", right " << text(m.successor);
    ++compared;
    const Window &w = m.successor;
    if (w.upper < w.lower || m.xml.find("e = fx()") != std::string::npos)
      continue; // a move judged at the clock values sent is judged again at every other
    // Inside, at the window's end when closed; a sixty-fourth past it.
    const double inside = w.upperStrict ? w.upper - kStep : w.upper;
    const double past = w.upper + kStep;
    const std::vector<std::string> replies = server::test::replies(
        {upload, "concreteGetSuccessor\n" + state(inside) + "\n" + move + ".\n",
         "concreteGetSuccessor\n" + state(past) + "\n" + move + ".\n"});
    if (inside >= w.lower && std::fmod(inside * 64, 1.0) == 0) {
      EXPECT_EQ(replies.at(1).rfind("ok\n", 0), 0u)
          << "seed " << seed << "\n"
          << m.xml << "from " << m.x0 << " after " << inside;
    }
    if (std::fmod(past * 64, 1.0) == 0) {
      EXPECT_EQ(replies.at(2).rfind("error\n", 0), 0u)
          << "seed " << seed << "\n"
          << m.xml << "from " << m.x0 << " after " << past;
    }
  }
  EXPECT_GT(compared, kModels / 2);
}

// ---- Bounds of every magnitude

/// A double as an exact whole number of 2^-64ths: every clock value and constant below is 0 or
/// at least 2^-11, so nothing is lost (the largest, near 2^53, take 117 bits).
using Exact = __int128;

Exact exactOf(double value) { return static_cast<Exact>(std::ldexp(value, 64)); }

double doubleOf(Exact value) { return std::ldexp(static_cast<double>(value), -64); }

/// An end of an exact window: the number and strictness, or none (+infinity).
struct ExactEnd {
  Exact at = 0;
  bool strict = false;
  bool infinite = false;
};

/// The exact window of delays d >= 0 a guard holds in.
struct ExactWindow {
  ExactEnd lower;
  ExactEnd upper{0, true, true};
  bool empty = false;

  void atLeast(Exact at, bool strict) {
    if (at > lower.at || (at == lower.at && strict))
      lower = {at, strict, false};
  }
  void atMost(Exact at, bool strict) {
    if (upper.infinite || at < upper.at || (at == upper.at && strict))
      upper = {at, strict, false};
  }
  bool open() const {
    return !empty && (upper.infinite || lower.at < upper.at ||
                      (lower.at == upper.at && !lower.strict && !upper.strict));
  }
  Window written() const {
    return {doubleOf(lower.at), upper.infinite ? kInfinity : doubleOf(upper.at), lower.strict,
            upper.strict};
  }
};

/// One comparison of a guard: `x - y` or `x` against the constant, as the model writes it.
struct Bound {
  bool difference;
  char op; // '<' '[' (<=) '>' ']' (>=)
  double constant;
  std::string text;
};

/// Narrows `window` to the delays after which the bound holds from clock values x and y.
void narrow(ExactWindow &window, const Bound &bound, double x, double y) {
  const Exact c = exactOf(bound.constant);
  const bool strict = bound.op == '<' || bound.op == '>';
  const bool below = bound.op == '<' || bound.op == '[';
  if (bound.difference) {
    const Exact value = exactOf(x) - exactOf(y);
    const bool holds =
        below ? (strict ? value < c : value <= c) : (strict ? value > c : value >= c);
    window.empty = window.empty || !holds;
    return;
  }
  // x + d against c: d against c - x.
  if (below)
    window.atMost(c - exactOf(x), strict);
  else
    window.atLeast(c - exactOf(x), strict);
}

/// A whole-number constant of clock bounds (below 2^30 - 1) or of doubles (up to 2^52), near
/// the places where doubles change their spacing.
double randomConstant(Random &random, bool wholeNumber) {
  const double limit = wholeNumber ? 1073741822.0 : 4503599627370496.0;
  switch (pick(random, 4)) {
  case 0:
    return 1 + pick(random, 4);
  case 1: {
    const double power = std::ldexp(1.0, 1 + pick(random, wholeNumber ? 29 : 52));
    return std::min(limit, power + (pick(random, 3) - 1));
  }
  case 2:
    return std::min(limit, std::floor(std::ldexp(1.0, pick(random, wholeNumber ? 30 : 53)) *
                                      std::uniform_real_distribution<double>(0.5, 1)(random)));
  default:
    return std::min(limit, 16383.0 + pick(random, 3));
  }
}

/// A clock value near `at`: on it, a step of its own spacing or of a sixty-fourth, one or a
/// millionth away, below or above; never negative.
double near(Random &random, double at) {
  double value = at;
  switch (pick(random, 6)) {
  case 0:
    break;
  case 1:
    value = std::nextafter(at, pick(random, 2) == 0 ? 0.0 : kInfinity);
    break;
  case 2:
    value = at + (pick(random, 2) == 0 ? -1.0 : 1.0) / 64;
    break;
  case 3:
    value = at + (pick(random, 2) == 0 ? -1.0 : 1.0);
    break;
  case 4:
    value = at + (pick(random, 2) == 0 ? -1.0 : 1.0) * std::ldexp(1.0, -20);
    break;
  default:
    value = std::floor(at * std::uniform_real_distribution<double>(0, 1)(random));
  }
  return value < std::ldexp(1.0, -11) ? 0 : value;
}

std::string exactText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

/// The bound written in one of the ways a model may: directly, turned around, or negated.
Bound randomBound(Random &random, bool difference, double constant, bool wholeNumber) {
  static const char kOps[] = "<[>]";
  const char op = kOps[pick(random, 4)];
  const std::string c = wholeNumber ? exactText(constant) : exactText(constant) + ".0";
  const std::string clock = difference ? "x - y" : "x";
  auto symbol = [](char o) {
    return std::string(o == '<' ? "&lt;" : o == '[' ? "&lt;=" : o == '>' ? "&gt;" : "&gt;=");
  };
  auto flipped = [](char o) { return o == '<' ? '>' : o == '[' ? ']' : o == '>' ? '<' : '['; };
  auto negated = [](char o) { return o == '<' ? ']' : o == '[' ? '>' : o == '>' ? '[' : '<'; };
  std::string text;
  switch (difference ? pick(random, 2) : pick(random, 3)) {
  case 0:
    text = clock + " " + symbol(op) + " " + c;
    break;
  case 1:
    text = "!(" + clock + " " + symbol(negated(op)) + " " + c + ")";
    break;
  default:
    text = c + " " + symbol(flipped(op)) + " " + clock;
  }
  return {difference, op, constant, text};
}

bool closeTo(double listed, double exact) {
  if (std::isinf(listed) || std::isinf(exact))
    return listed == exact;
  return std::fabs(listed - exact) <= std::max(1e-6, std::fabs(exact) * 0x1p-51);
}

bool sameExactly(const Window &listed, const Window &exact) {
  return closeTo(listed.lower, exact.lower) && closeTo(listed.upper, exact.upper) &&
         listed.lowerStrict == exact.lowerStrict && listed.upperStrict == exact.upperStrict;
}

/// The windows joined where they meet (the listing gives a move one item per zone of its source,
/// and the zones of a sender left alone may meet at a bound of its receiver's guard).
std::vector<Window> joined(std::vector<Window> windows) {
  std::sort(windows.begin(), windows.end(), [](const Window &a, const Window &b) {
    return a.lower < b.lower || (a.lower == b.lower && !a.lowerStrict && b.lowerStrict);
  });
  std::vector<Window> out;
  for (const Window &w : windows) {
    if (!out.empty() &&
        (w.lower < out.back().upper ||
         (w.lower == out.back().upper && !(w.lowerStrict && out.back().upperStrict)))) {
      if (w.upper > out.back().upper || (w.upper == out.back().upper && !w.upperStrict)) {
        out.back().upper = w.upper;
        out.back().upperStrict = w.upperStrict;
      }
      continue;
    }
    out.push_back(w);
  }
  return out;
}

/// The parts of [0, inf) outside `window` (which is open).
std::vector<Window> outsideOf(const ExactWindow &window) {
  std::vector<Window> parts;
  const Window w = window.written();
  if (window.lower.at > 0 || window.lower.strict)
    parts.push_back({0, w.lower, false, !window.lower.strict});
  if (!window.upper.infinite)
    parts.push_back({w.upper, kInfinity, !window.upper.strict, true});
  return parts;
}

// Guards that bound a clock, or a difference of clocks, strictly or weakly by whole numbers up
// to the largest a clock bound takes and by doubles up to 2^52, written directly, turned around
// or negated, on an edge of its own or on a broadcast receiver: from clock values on, near and a
// spacing away from the constants, every listed window is the exact one (its ends within what
// the six decimals and the doubles carry, their strictness exact), the broadcast's sender alone
// listed exactly outside it, and nothing listed where no delay lets the guard hold.
TEST(ConcreteWalk, BoundsOfEveryMagnitudeListTheirExactWindows) {
  const std::uint32_t seed = karvel::test::seed(129);
  Random random(seed);
  int listed = 0;
  for (int n = 0; n < kModels * 4 && !testing::Test::HasFailure(); ++n) {
    const bool wholeNumbers = pick(random, 2) == 0;
    std::vector<Bound> bounds;
    double x = 0, y = 0;
    const int count = 1 + pick(random, 2);
    for (int b = 0; b < count; ++b) {
      const bool difference = wholeNumbers && pick(random, 4) == 0;
      const double c = randomConstant(random, wholeNumbers);
      bounds.push_back(randomBound(random, difference, c, wholeNumbers));
      if (b == 0 && difference) {
        y = near(random, randomConstant(random, true));
        x = y + near(random, c);
      } else if (b == 0) {
        x = near(random, c);
        y = near(random, x);
      }
    }
    std::string guard;
    for (const Bound &b : bounds)
      guard += (guard.empty() ? "" : " &amp;&amp; ") + b.text;
    ExactWindow exact;
    for (const Bound &b : bounds)
      narrow(exact, b, x, y);

    const bool broadcast = pick(random, 3) == 0;
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock "
                             "x, y; broadcast chan b;</declaration>\n";
    auto templ = [](const std::string &name, const std::string &labels) {
      return "<template><name>" + name + "</name><location id=\"" + name + "a\"/><location id=\"" +
             name + "b\"/><init ref=\"" + name + "a\"/><transition><source ref=\"" + name +
             "a\"/><target ref=\"" + name + "b\"/>" + labels + "</transition></template>\n";
    };
    const std::string guardLabel = "<label kind=\"guard\">" + guard + "</label>";
    const std::string xml =
        head + (broadcast
                    ? templ("S", "<label kind=\"synchronisation\">b!</label>") +
                          templ("R", guardLabel + "<label kind=\"synchronisation\">b?</label>") +
                          "<system>system S, R;</system></nta>\n"
                    : templ("P", guardLabel) + "<system>system P;</system></nta>\n");
    const std::string state =
        std::string(broadcast ? "0 2 0 0" : "0 1 0") + " 3 0 " + exactText(x) + " " + exactText(y);
    const std::string reply = server::test::lastReply(
        "newXMLSystem3\n" + xml + ".\n", "concreteGetSuccessor\n" + state + "\n0\n.\n");
    const std::map<std::string, Listed> moves = listedMoves(reply);
    const std::string context = "seed " + std::to_string(seed) + ", model " + std::to_string(n) +
                                "\n" + xml + "from x = " + exactText(x) + ", y = " + exactText(y) +
                                ":\n" + reply;
    ASSERT_EQ(reply.rfind("ok\n", 0), 0u) << context;
    const std::string together = broadcast ? "2\n0 0 0\n1 0 0\n" : "1\n0 0 0\n";
    ASSERT_EQ(moves.count(together), exact.open() ? 1u : 0u) << context;
    if (exact.open()) {
      const Listed &move = moves.at(together);
      ASSERT_EQ(move.guards.size(), 1u) << context;
      EXPECT_TRUE(sameExactly(move.guards[0], exact.written()))
          << context << "guard window " << text(move.guards[0]) << ", right "
          << text(exact.written());
      EXPECT_TRUE(sameExactly(move.successors[0], exact.written()))
          << context << "successor window " << text(move.successors[0]) << ", right "
          << text(exact.written());
      ++listed;
    }
    if (broadcast) {
      const std::vector<Window> alone =
          exact.open() ? outsideOf(exact) : std::vector<Window>{{0, kInfinity, false, true}};
      const std::string sender = "1\n0 0 0\n";
      ASSERT_EQ(moves.count(sender), alone.empty() ? 0u : 1u) << context;
      if (alone.empty())
        continue;
      const std::vector<Window> guards = joined(moves.at(sender).guards);
      ASSERT_EQ(guards.size(), alone.size()) << context;
      for (std::size_t k = 0; k < alone.size(); ++k)
        EXPECT_TRUE(sameExactly(guards[k], alone[k]))
            << context << "sender alone " << text(guards[k]) << ", right " << text(alone[k]);
    }
  }
  EXPECT_GT(listed, kModels);
}

// A broadcast to many receivers, each with a clock of its own and a guard bounding it from both
// sides: along the delays the state allows, the set of receivers whose guards hold changes only
// at the ends of their windows. The listing gives each set that some delay gives once, over
// exactly the delays that give it (the sender alone where no receiver's guard holds), however
// many receivers there are.
TEST(ConcreteWalk, BroadcastToManyGuardedReceiversListsEachSetOfReceivers) {
  const std::uint32_t seed = karvel::test::seed(1291);
  Random random(seed);
  for (int n = 0; n < karvel::test::plainOrSanitized(12, 4) && !testing::Test::HasFailure(); ++n) {
    const int receivers = 8 + pick(random, 9);
    std::vector<int> lo, hi;
    std::vector<double> x;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock y; "
                      "broadcast chan b;</declaration>\n"
                      "<template><name>S</name><location id=\"s0\"><label kind=\"invariant\">y "
                      "&lt;= 4</label></location><location id=\"s1\"/><init ref=\"s0\"/>"
                      "<transition><source ref=\"s0\"/><target ref=\"s1\"/><label "
                      "kind=\"synchronisation\">b!</label></transition></template>\n"
                      "<template><name>P</name><parameter>const int lo, const int hi</parameter>"
                      "<declaration>clock x;</declaration><location id=\"a\"/><location id=\"b\"/>"
                      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/><label "
                      "kind=\"guard\">x &gt;= lo &amp;&amp; x &lt;= hi</label><label "
                      "kind=\"synchronisation\">b?</label></transition></template>\n<system>";
    std::string names = "system S";
    for (int k = 0; k < receivers; ++k) {
      lo.push_back(1 + pick(random, 6));
      hi.push_back(lo.back() + pick(random, 3));
      x.push_back(pick(random, 32) / 4.0);
      xml += "P" + std::to_string(k) + " = P(" + std::to_string(lo.back()) + ", " +
             std::to_string(hi.back()) + ");\n";
      names += ", P" + std::to_string(k);
    }
    xml += names + ";</system></nta>\n";
    // y = 2: the sender may wait 2 time units.
    std::string state = "0 " + std::to_string(receivers + 1);
    for (int p = 0; p <= receivers; ++p)
      state += " 0";
    state += " " + std::to_string(receivers + 2) + " 0 2";
    for (const double value : x)
      state += " " + exactText(value);

    // The ends of the receivers' windows cut [0, 2] into points and open stretches; each has
    // one set of receivers, and neighbours with the same set make one window.
    const double stay = 2;
    std::set<double> ends{0, stay};
    for (int k = 0; k < receivers; ++k)
      for (const double end : {lo[k] - x[k], hi[k] - x[k]})
        if (end > 0 && end < stay)
          ends.insert(end);
    std::map<std::string, std::vector<Window>> right;
    std::string lastMove;
    auto add = [&](double from, double to, bool point) {
      const double at = point ? from : (from + to) / 2;
      std::string move;
      int count = 1;
      for (int k = 0; k < receivers; ++k)
        if (x[k] + at >= lo[k] && x[k] + at <= hi[k]) {
          move += std::to_string(k + 1) + " 0 0\n";
          ++count;
        }
      move = std::to_string(count) + "\n0 0 0\n" + move;
      std::vector<Window> &windows = right[move];
      if (move == lastMove) {
        windows.back().upper = to;
        windows.back().upperStrict = !point;
      } else {
        windows.push_back({from, to, !point, !point});
      }
      lastMove = move;
    };
    for (auto end = ends.begin(); end != ends.end(); ++end) {
      add(*end, *end, true);
      if (std::next(end) != ends.end())
        add(*end, *std::next(end), false);
    }

    const std::string reply = server::test::lastReply(
        "newXMLSystem3\n" + xml + ".\n", "concreteGetSuccessor\n" + state + "\n0\n.\n");
    const std::map<std::string, Listed> moves = listedMoves(reply);
    const std::string context =
        "seed " + std::to_string(seed) + "\n" + xml + "from " + state + ":\n" + reply;
    ASSERT_EQ(moves.size(), right.size()) << context;
    for (const auto &[move, windows] : right) {
      ASSERT_EQ(moves.count(move), 1u) << context << "missing:\n" << move;
      const Listed &listed = moves.at(move);
      ASSERT_EQ(listed.guards.size(), windows.size()) << context << move;
      for (std::size_t k = 0; k < windows.size(); ++k) {
        EXPECT_TRUE(sameWindow(listed.guards[k], windows[k]))
            << context << move << text(listed.guards[k]) << ", right " << text(windows[k]);
        EXPECT_TRUE(sameWindow(listed.successors[k], windows[k]))
            << context << move << text(listed.successors[k]) << ", right " << text(windows[k]);
      }
    }
  }
}

} // namespace
