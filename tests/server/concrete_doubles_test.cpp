// Concrete simulation of networks whose guards and invariants bound clocks from above and below
// by double values (parameters, constants, variables), the clock written on either side or in a
// negated comparison, test doubles and set them, also from the clocks' values (along a line, or
// into a step through another double, in one edge or across the edges of a move), and send on a
// broadcast channel, urgent or not, to receivers with clock guards (with select variants among
// them), and write an integer from a comparison of doubles that bounds the clocks of every
// process, against a reference of its own; chart rows whose conditions are made of the parts
// guards are made of, with values computed from doubles, are read against it as well.
// Seeded random walks: at each step the state is sent as a front end keeps it (the doubles, which
// no text carries, at their initial values), and its listing must be the reference's: the same
// transitions, and for each the same union of windows in which it can be taken and in which it
// leads to a state whose invariants hold, each window listed once. Every listed transition is
// then taken at the ends of
// its successor windows, giving the reference's successor, and refused just outside its windows;
// the walk goes on from one of the successors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "server/session_replies.h"
#include "test_seed.h"
#include "tools/xml_text.h"

namespace {

// Enough networks under the sanitizers that the counts checked at the end are not vacuous there:
// the first hundred and twenty of this seed never take a step of h after h was read.
constexpr int kNetworks = karvel::test::plainOrSanitized(300, 180);
constexpr int kSteps = 10;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

// ---- Networks

/// What bounds a clock: a whole number, the process's double parameter t, the double variable g
/// (which a move may set), the double constant C, or the integer n plus the whole number (n being
/// written from a comparison of doubles).
struct Term {
  enum Kind { Whole, Parameter, Variable, Constant, Integer } kind = Whole;
  int whole = 1;
};

/// One conjunct of a guard: the process's clock against a term, or the double d against 1.0.
struct Part {
  bool data = false;
  bool lower = true; ///< c >= term (or d > 1.0); else c <= term (or d <= 1.0)
  bool strict = false;
  Term term;
  /// (c ~ term || d > 1.0): a disjunction with doubles, judged at the clock values alone.
  bool either = false;
  /// Written with the term on the left: term <= c for c >= term, term > c for c < term.
  bool swapped = false;
  /// Written as the negation of its complement: !(c < term) for c >= term.
  bool negated = false;
  /// c >= i, i the edge's select value (the term unused).
  bool selected = false;
};

struct EdgeSpec {
  int source = 0;
  int target = 0;
  std::vector<Part> guard;
  int sync = 0; ///< 0 none; 1 a!, -1 a?, 2 b! (broadcast), -2 b?
  bool reset = false;
  bool setD = false; ///< d = 3.0
  bool setG = false; ///< g = 3.5
  /// g from the clock's value before the reset: g = g + c in process 0, g = c + 0.5 in process
  /// 1, so that g moves with the delay a transition is taken at as fast as a clock does.
  bool readG = false;
  /// h = c, before the reset: h moves with the delay, but no guard or invariant reads it.
  bool readH = false;
  /// g as a step of h, last: 1 g = h > 2.0 ? 3.5 : 1.5, 2 the same through a function that
  /// compares h into a boolean. Where an earlier update of the move read h from a clock, the
  /// move is judged at the clock values alone.
  int stepG = 0;
  /// n from d > 1.0, last: 1 as it stands, 2 through a conditional, 3 negated, 4 through a
  /// function that compares d.
  int setN = 0;
  /// A broadcast receiver with the select i : int[0,1], its guard c >= i and a bound over doubles.
  bool select = false;
};

struct Process {
  double t = 1.0;
  std::vector<bool> hasInvariant;
  std::vector<Term> invariant; ///< c <= term, or c >= term where `lowerInvariant`
  std::vector<bool> lowerInvariant;
  /// Written with the term on the left: term >= c for c <= term, term <= c for c >= term.
  std::vector<bool> swappedInvariant;
  /// Written as the negation of its complement: !(c > term) for c <= term.
  std::vector<bool> negatedInvariant;
  std::vector<EdgeSpec> edges;
};

/// A row of the model's Gantt chart: a condition over the clock of one process, of the parts a
/// guard has, and the value it shows: 0 the row's number, 1 `d > 1.0 ? 7 : 8`, 2 the same
/// through a function that compares d.
struct Row {
  int process = 0;
  std::vector<Part> condition;
  int value = 0;
};

/// h's initial value, which every state sent holds.
constexpr double kH = 0.5;

struct Network {
  std::vector<Process> processes;
  double g = 1.5;
  double constant = 2.0;
  double d = 0.5;
  /// "chan priority a < b": a transition on a waits while one on b is enabled.
  bool priorities = false;
  /// b is an urgent broadcast channel: no time passes where a sender on it is enabled.
  bool urgent = false;
  std::vector<Row> rows;
};

Term randomTerm(Random &random) {
  Term term;
  term.kind = static_cast<Term::Kind>(pick(random, 5));
  term.whole = 1 + pick(random, 3);
  return term;
}

Network randomNetwork(Random &random) {
  static const double kParameters[] = {0.5, 1.25, 2.5, 3.0};
  Network net;
  net.g = pick(random, 2) == 0 ? 1.5 : 2.5;
  net.constant = pick(random, 2) == 0 ? 0.75 : 2.0;
  net.d = pick(random, 2) == 0 ? 0.5 : 2.0;
  const int processes = 1 + pick(random, 2);
  net.priorities = processes == 2 && pick(random, 2) == 0;
  net.urgent = processes == 2 && pick(random, 3) == 0;
  for (int p = 0; p < processes; ++p) {
    Process process;
    process.t = kParameters[pick(random, 4)];
    const int locations = 2 + pick(random, 2);
    for (int l = 0; l < locations; ++l) {
      // The initial location holds at 0 whatever its bound.
      process.hasInvariant.push_back(pick(random, 10) < 6);
      process.invariant.push_back(randomTerm(random));
      // Only a location entered later may hold a clock from below.
      process.lowerInvariant.push_back(l > 0 && pick(random, 3) == 0);
      process.swappedInvariant.push_back(pick(random, 2) == 0);
      process.negatedInvariant.push_back(pick(random, 4) == 0);
    }
    const int edges = 2 + pick(random, 3);
    for (int e = 0; e < edges; ++e) {
      EdgeSpec edge;
      edge.source = pick(random, locations);
      edge.target = pick(random, locations);
      const int parts = pick(random, 3);
      for (int k = 0; k < parts; ++k) {
        Part part;
        part.data = pick(random, 4) == 0;
        part.lower = pick(random, 2) == 0;
        part.strict = pick(random, 3) == 0;
        part.term = randomTerm(random);
        part.either = !part.data && pick(random, 6) == 0;
        part.swapped = pick(random, 2) == 0;
        part.negated = !part.either && pick(random, 4) == 0;
        edge.guard.push_back(part);
      }
      if (processes == 2 && pick(random, 3) != 0) {
        const int channel = 1 + pick(random, 2);
        edge.sync = p == 0 ? channel : -channel;
      }
      if (edge.sync == -2 && pick(random, 2) == 0) {
        // A broadcast receiver that is not ready before its clock reaches a whole number.
        Part ready;
        ready.term.whole = 1 + pick(random, 3);
        edge.guard.push_back(ready);
      }
      if (edge.sync == -2 && pick(random, 2) == 0) {
        // Variants whose guards differ in a clock bound, each also bounded by a double.
        edge.select = true;
        Part selected;
        selected.selected = true;
        edge.guard.push_back(selected);
        Part bound;
        bound.term.kind = pick(random, 2) == 0 ? Term::Constant : Term::Parameter;
        bound.swapped = pick(random, 2) == 0;
        edge.guard.push_back(bound);
      }
      edge.reset = pick(random, 2) == 0;
      edge.setD = pick(random, 5) == 0;
      edge.setG = pick(random, 6) == 0;
      edge.readG = pick(random, 4) == 0;
      edge.readH = pick(random, 4) == 0;
      edge.stepG = pick(random, 4) == 0 ? 1 + pick(random, 2) : 0;
      edge.setN = pick(random, 3) == 0 ? 1 + pick(random, 4) : 0;
      process.edges.push_back(edge);
    }
    net.processes.push_back(process);
  }
  return net;
}

/// `parameter` names the process's parameter t: a chart row names it through its process.
/// Chart rows for `net`, drawn apart from the network so that the networks of a seed stay what
/// they were without them: conditions of one to three parts (bounds of the clock by whole
/// numbers, doubles and the integer n, data over doubles, a disjunction with doubles), no select.
std::vector<Row> randomRows(Random &random, const Network &net) {
  std::vector<Row> rows(static_cast<std::size_t>(1 + pick(random, 3)));
  for (Row &row : rows) {
    row.process = pick(random, static_cast<int>(net.processes.size()));
    row.value = pick(random, 3);
    const int parts = 1 + pick(random, 3);
    for (int k = 0; k < parts; ++k) {
      Part part;
      part.data = pick(random, 4) == 0;
      part.lower = pick(random, 2) == 0;
      part.strict = pick(random, 3) == 0;
      part.term = randomTerm(random);
      part.either = !part.data && pick(random, 6) == 0;
      part.swapped = pick(random, 2) == 0;
      part.negated = !part.either && pick(random, 4) == 0;
      row.condition.push_back(part);
    }
  }
  return rows;
}

std::string termText(const Term &term, const std::string &parameter = "t") {
  switch (term.kind) {
  case Term::Whole:
    return std::to_string(term.whole);
  case Term::Parameter:
    return parameter;
  case Term::Variable:
    return "g";
  case Term::Constant:
    return "C";
  case Term::Integer:
    return "n + " + std::to_string(term.whole);
  }
  return "";
}

/// A double as the model language reads one: with a decimal point.
std::string decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

/// A conjunct of a guard or of a chart row's condition over `clock` (c, or P0.c in a row) and
/// the process's parameter (t, or P0.t), escaped for the document.
std::string partText(const Part &part, const std::string &clock, const std::string &parameter) {
  if (part.data) {
    if (part.negated)
      return part.lower ? "!(d &lt;= 1.0)" : "!(d &gt; 1.0)";
    return part.lower ? "d &gt; 1.0" : "d &lt;= 1.0";
  }
  // c > term is !(c <= term), c >= term is !(c < term), and so on.
  const bool above = part.negated ? !part.lower : part.lower;
  const bool strict = part.negated ? !part.strict : part.strict;
  const std::string term = termText(part.term, parameter);
  std::string text =
      part.swapped ? term + " " + (above ? "&lt;" : "&gt;") + (strict ? "" : "=") + " " + clock
                   : clock + " " + (above ? "&gt;" : "&lt;") + (strict ? "" : "=") + " " + term;
  if (part.negated)
    text = "!(" + text + ")";
  return part.either ? "(" + text + " || d &gt; 1.0)" : text;
}

std::string xml(const Network &net) {
  std::ostringstream out;
  out << "<nta><declaration>double g = " << decimal(net.g)
      << "; const double C = " << decimal(net.constant) << "; double d = " << decimal(net.d)
      << "; double h = " << decimal(kH)
      << "; double stepped() { bool high = h &gt; 2.0; return high ? 3.5 : 1.5; }"
      << " int[0,1] n = 1; int higher() { return d &gt; 1.0 &amp;&amp; d &lt; 5.0; }"
      << " chan a; " << (net.urgent ? "urgent " : "") << "broadcast chan b;"
      << (net.priorities ? " chan priority a &lt; b;" : "") << "</declaration>\n";
  for (std::size_t p = 0; p < net.processes.size(); ++p) {
    const Process &process = net.processes[p];
    out << "<template><name>T" << p << "</name><parameter>double t</parameter>"
        << "<declaration>clock c;</declaration>\n";
    for (std::size_t l = 0; l < process.invariant.size(); ++l) {
      out << "<location id=\"l" << p << "_" << l << "\"><name>L" << l << "</name>";
      if (process.hasInvariant[l]) {
        const bool lower = process.lowerInvariant[l];
        const std::string term = termText(process.invariant[l]);
        std::string invariant;
        if (process.negatedInvariant[l])
          invariant = lower ? "!(c &lt; " + term + ")" : "!(" + term + " &lt; c)";
        else if (process.swappedInvariant[l])
          invariant = term + (lower ? " &lt;= c" : " &gt;= c");
        else
          invariant = (lower ? "c &gt;= " : "c &lt;= ") + term;
        out << "<label kind=\"invariant\">" << invariant << "</label>";
      }
      out << "</location>\n";
    }
    out << "<init ref=\"l" << p << "_0\"/>\n";
    for (const EdgeSpec &edge : process.edges) {
      out << "<transition><source ref=\"l" << p << "_" << edge.source << "\"/><target ref=\"l" << p
          << "_" << edge.target << "\"/>";
      std::string guard;
      for (const Part &part : edge.guard) {
        if (!guard.empty())
          guard += " &amp;&amp; ";
        if (part.selected) {
          guard += "c &gt;= i";
          continue;
        }
        guard += partText(part, "c", "t");
      }
      if (edge.select)
        out << "<label kind=\"select\">i : int[0,1]</label>";
      if (!guard.empty())
        out << "<label kind=\"guard\">" << guard << "</label>";
      if (edge.sync != 0)
        out << "<label kind=\"synchronisation\">" << (std::abs(edge.sync) == 1 ? "a" : "b")
            << (edge.sync > 0 ? "!" : "?") << "</label>";
      std::string update;
      auto add = [&update](const std::string &text) {
        update += (update.empty() ? "" : ", ") + text;
      };
      if (edge.readG)
        add(p == 0 ? "g = g + c" : "g = c + 0.5");
      if (edge.readH)
        add("h = c");
      if (edge.reset)
        add("c = 0");
      if (edge.setD)
        add("d = 3.0");
      if (edge.setG)
        add("g = 3.5");
      if (edge.stepG == 1)
        add("g = h &gt; 2.0 ? 3.5 : 1.5");
      else if (edge.stepG == 2)
        add("g = stepped()");
      static const char *const kSetN[] = {"n = d &gt; 1.0", "n = d &lt;= 1.0 ? 0 : 1",
                                          "n = !(d &lt;= 1.0)", "n = higher()"};
      if (edge.setN != 0)
        add(kSetN[edge.setN - 1]);
      if (!update.empty())
        out << "<label kind=\"assignment\">" << update << "</label>";
      out << "</transition>\n";
    }
    out << "</template>\n";
  }
  out << "<system>";
  for (std::size_t p = 0; p < net.processes.size(); ++p)
    out << "P" << p << " = T" << p << "(" << decimal(net.processes[p].t) << ");\n";
  out << "system ";
  for (std::size_t p = 0; p < net.processes.size(); ++p)
    out << (p == 0 ? "" : ", ") << "P" << p;
  out << ";\n";
  if (!net.rows.empty()) {
    out << "gantt {\n";
    for (std::size_t r = 0; r < net.rows.size(); ++r) {
      const Row &row = net.rows[r];
      const std::string process = "P" + std::to_string(row.process);
      std::string condition;
      for (const Part &part : row.condition)
        condition += (condition.empty() ? "" : " &amp;&amp; ") +
                     partText(part, process + ".c", process + ".t");
      static const char *const kValues[] = {"", "d &gt; 1.0 ? 7 : 8", "higher() ? 7 : 8"};
      out << "  R" << r << ": " << condition << " -&gt; "
          << (row.value == 0 ? std::to_string(r) : kValues[row.value]) << ";\n";
    }
    out << "}";
  }
  out << "</system></nta>\n";
  return out.str();
}

// ---- Windows

/// A window of delays; hi may be infinite (then open).
struct Window {
  double lo = 0;
  bool loStrict = false;
  double hi = kInfinity;
  bool hiStrict = true;

  bool empty() const { return hi < lo || (hi == lo && (loStrict || hiStrict)); }
  bool holds(double t) const {
    return (loStrict ? t > lo : t >= lo) && (hiStrict ? t < hi : t <= hi);
  }
  void atLeast(double value, bool strict) {
    if (value > lo || (value == lo && strict)) {
      lo = value;
      loStrict = strict;
    }
  }
  void atMost(double value, bool strict) {
    if (value < hi || (value == hi && strict)) {
      hi = value;
      hiStrict = strict;
    }
  }
  /// Where now + slope * t <= 0.
  void keepBelow(double now, double slope) {
    // Adding 0 turns the -0 of a line through 0 into 0.
    if (slope > 0)
      atMost(-now / slope + 0.0, false);
    else if (slope < 0)
      atLeast(-now / slope + 0.0, false);
    else if (now > 0)
      *this = Window{1, false, 0, false};
  }
};

using Windows = std::vector<Window>;

/// `windows` sorted and joined where they meet, as text, for comparing unions.
std::string unionText(Windows windows) {
  windows.erase(
      std::remove_if(windows.begin(), windows.end(), [](const Window &w) { return w.empty(); }),
      windows.end());
  std::sort(windows.begin(), windows.end(), [](const Window &a, const Window &b) {
    return a.lo < b.lo || (a.lo == b.lo && !a.loStrict && b.loStrict);
  });
  Windows joined;
  for (const Window &w : windows) {
    if (!joined.empty()) {
      Window &last = joined.back();
      const bool meets = w.lo < last.hi || (w.lo == last.hi && !(w.loStrict && last.hiStrict));
      if (meets) {
        if (w.hi > last.hi || (w.hi == last.hi && !w.hiStrict)) {
          last.hi = w.hi;
          last.hiStrict = w.hiStrict;
        }
        continue;
      }
    }
    joined.push_back(w);
  }
  std::string text;
  char number[64];
  for (const Window &w : joined) {
    std::snprintf(number, sizeof number, "%s%.6f,", w.loStrict ? "(" : "[", w.lo);
    text += number;
    if (w.hi == kInfinity)
      text += "inf) ";
    else {
      std::snprintf(number, sizeof number, "%.6f%s ", w.hi, w.hiStrict ? ")" : "]");
      text += number;
    }
  }
  return text;
}

/// The parts of `window` outside `taken`.
Windows outside(const Window &window, const Window &taken) {
  Windows parts;
  Window before = window;
  before.atMost(taken.lo, !taken.loStrict);
  if (!before.empty())
    parts.push_back(before);
  if (taken.hi != kInfinity) {
    Window after = window;
    after.atLeast(taken.hi, !taken.hiStrict);
    if (!after.empty())
      parts.push_back(after);
  }
  return parts;
}

// ---- The reference

struct State {
  std::vector<int> locations;
  std::vector<double> clocks;
  int n = 1;
};

/// What a state text sent to the server reads back as: doubles at their initial values.
double termValue(const Network &net, int p, const Term &term, double g, int n) {
  switch (term.kind) {
  case Term::Whole:
    return term.whole;
  case Term::Parameter:
    return net.processes[static_cast<std::size_t>(p)].t;
  case Term::Variable:
    return g;
  case Term::Constant:
    return net.constant;
  case Term::Integer:
    return n + term.whole;
  }
  return 0;
}

/// The delays the invariants of `state` allow.
Window stay(const Network &net, const State &state) {
  Window w;
  for (std::size_t p = 0; p < net.processes.size(); ++p) {
    const Process &process = net.processes[p];
    const auto l = static_cast<std::size_t>(state.locations[p]);
    if (!process.hasInvariant[l])
      continue;
    const double ahead =
        termValue(net, static_cast<int>(p), process.invariant[l], net.g, state.n) - state.clocks[p];
    if (process.lowerInvariant[l])
      w.atLeast(ahead, false);
    else
      w.atMost(ahead, false);
  }
  return w;
}

/// The delays in which the guard of edge `e` of process `p`, with the select value `i`, holds;
/// empty when its data fails. A disjunction with doubles is judged at the clock values: it
/// narrows nothing where it holds then, and sets `atValues`.
Window guardWindow(const Network &net, const State &state, int p, const EdgeSpec &edge,
                   bool &atValues, int i = 0) {
  Window w;
  for (const Part &part : edge.guard) {
    if (part.selected) {
      w.atLeast(i - state.clocks[static_cast<std::size_t>(p)], false);
      continue;
    }
    if (part.data) {
      if ((net.d > 1.0) != part.lower)
        return Window{1, false, 0, false};
      continue;
    }
    const double bound =
        termValue(net, p, part.term, net.g, state.n) - state.clocks[static_cast<std::size_t>(p)];
    if (part.either) {
      atValues = true;
      Window now;
      if (part.lower)
        now.atLeast(bound, part.strict);
      else
        now.atMost(bound, part.strict);
      if (!now.holds(0) && !(net.d > 1.0))
        return Window{1, false, 0, false};
      continue;
    }
    if (part.lower)
      w.atLeast(bound, part.strict);
    else
      w.atMost(bound, part.strict);
  }
  return w;
}

/// One edge of a transition: its process, its number and its select value (-1 for none).
struct Move {
  int first;
  int second;
  int select = -1;
  bool operator<(const Move &other) const {
    return std::tie(first, second, select) < std::tie(other.first, other.second, other.select);
  }
};
/// One transition: its edges in the order the server writes them.
using Moves = std::vector<Move>;

struct Listed {
  Windows guard;
  Windows leads;
  /// Judged at the clock values alone: just outside its window it may hold as well.
  bool atValues = false;
};

std::string keyOf(Moves moves) {
  std::sort(moves.begin(), moves.end());
  std::string key;
  for (const auto &[p, e, i] : moves)
    key += std::to_string(p) + " " + std::to_string(e) + (i < 0 ? "" : " " + std::to_string(i)) +
           " ; ";
  return key;
}

/// n after `moves`: each edge that sets it compares d as the updates before it leave d.
int integerAfter(const Network &net, const State &state, const Moves &moves) {
  double d = net.d;
  int n = state.n;
  for (const auto &[p, e, i] : moves) {
    const EdgeSpec &edge =
        net.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)];
    if (edge.setD)
      d = 3.0;
    if (edge.setN != 0)
      n = d > 1.0 ? 1 : 0;
  }
  return n;
}

/// Where the successor of `moves` taken after a delay t holds its invariants: with g as the
/// moves write it, g + c or c + 0.5 moving with the clock they read, and as the successor's text
/// reads g back. `stepped` where g is a step of h after h was read from a clock: the move is
/// judged at the clock values alone (g is its value at the delay 0).
Window successorWindow(const Network &net, const State &state, const Moves &moves, bool &stepped) {
  Window w;
  // g after the moves: gNow + gSlope * t; h moves with t once read from a clock.
  double gNow = net.g;
  double gSlope = 0;
  double h = kH;
  bool hMoves = false;
  std::vector<int> locations = state.locations;
  std::vector<bool> reset(net.processes.size(), false);
  for (const auto &[p, e, i] : moves) {
    const auto q = static_cast<std::size_t>(p);
    const EdgeSpec &edge = net.processes[q].edges[static_cast<std::size_t>(e)];
    locations[q] = edge.target;
    reset[q] = edge.reset;
    if (edge.readG) {
      gNow = (p == 0 ? gNow : 0.5) + state.clocks[q];
      gSlope = (p == 0 ? gSlope : 0) + 1;
    }
    if (edge.readH) {
      h = state.clocks[q];
      hMoves = true;
    }
    if (edge.setG) {
      gNow = 3.5;
      gSlope = 0;
    }
    if (edge.stepG != 0) {
      gNow = h > 2.0 ? 3.5 : 1.5;
      gSlope = 0;
      stepped = stepped || hMoves;
    }
  }
  const int n = integerAfter(net, state, moves);
  for (const auto &[g, slope] : {std::pair{gNow, gSlope}, std::pair{net.g, 0.0}}) {
    for (std::size_t p = 0; p < net.processes.size(); ++p) {
      const Process &process = net.processes[p];
      const auto l = static_cast<std::size_t>(locations[p]);
      if (!process.hasInvariant[l])
        continue;
      const Term &term = process.invariant[l];
      const double bound = termValue(net, static_cast<int>(p), term, g, n);
      const double boundSlope = term.kind == Term::Variable ? slope : 0;
      const double clock = reset[p] ? 0 : state.clocks[p];
      const double clockSlope = reset[p] ? 0 : 1;
      if (process.lowerInvariant[l])
        w.keepBelow(bound - clock, boundSlope - clockSlope);
      else
        w.keepBelow(clock - bound, clockSlope - boundSlope);
    }
  }
  return w;
}

/// Whether no time may pass in `state`: a sender on the urgent broadcast channel is enabled at
/// the state's clock values.
bool frozen(const Network &net, const State &state) {
  if (!net.urgent)
    return false;
  for (const EdgeSpec &edge : net.processes[0].edges) {
    bool atValues = false;
    if (edge.sync == 2 && edge.source == state.locations[0] &&
        guardWindow(net, state, 0, edge, atValues).holds(0))
      return true;
  }
  return false;
}

/// The reference listing of `state`: every transition with its windows.
std::map<std::string, std::pair<Moves, Listed>> reference(const Network &net, const State &state) {
  std::map<std::string, std::pair<Moves, Listed>> listing;
  const Window invariants = stay(net, state);
  // Where no time may pass, a transition leads somewhere at the delay 0 or not at all.
  const bool now = frozen(net, state);
  // With priorities a handshake on a waits wherever a broadcast on b is enabled: by the guard of
  // its sender.
  // One judged at the clock values alone holds back at those values alone: the handshake is
  // then judged so too.
  Windows blockers;
  bool blockersAtValues = false;
  for (const EdgeSpec &edge : net.processes[0].edges)
    if (net.priorities && edge.sync == 2 && edge.source == state.locations[0]) {
      bool atValues = false;
      Window blocker = guardWindow(net, state, 0, edge, atValues);
      if (atValues)
        blocker.atMost(0, false);
      blockers.push_back(blocker);
      blockersAtValues = blockersAtValues || atValues;
    }
  auto add = [&](const Moves &moves, Windows windows, bool atValues) {
    Listed listed;
    const Window entry = successorWindow(net, state, moves, atValues);
    const EdgeSpec &first = net.processes[static_cast<std::size_t>(moves[0].first)]
                                .edges[static_cast<std::size_t>(moves[0].second)];
    if (first.sync == 1) {
      atValues = atValues || blockersAtValues;
      for (const Window &blocker : blockers) {
        if (blocker.empty())
          continue;
        Windows rest;
        for (const Window &w : windows)
          for (const Window &part : outside(w, blocker))
            rest.push_back(part);
        windows = rest;
      }
    }
    for (Window w : windows) {
      w.atLeast(invariants.lo, invariants.loStrict);
      w.atMost(invariants.hi, invariants.hiStrict);
      if (atValues)
        w.atMost(0, false);
      if (w.empty())
        continue;
      listed.guard.push_back(w);
      Window leads = w;
      leads.atLeast(entry.lo, entry.loStrict);
      leads.atMost(entry.hi, entry.hiStrict);
      if (now && !leads.empty())
        leads = leads.holds(0) ? Window{0, false, 0, false} : Window{1, false, 0, false};
      if (!leads.empty())
        listed.leads.push_back(leads);
    }
    listed.atValues = atValues;
    if (!listed.guard.empty())
      listing[keyOf(moves)] = {moves, listed};
  };
  const int processes = static_cast<int>(net.processes.size());
  for (int p = 0; p < processes; ++p) {
    const Process &process = net.processes[static_cast<std::size_t>(p)];
    for (std::size_t e = 0; e < process.edges.size(); ++e) {
      const EdgeSpec &edge = process.edges[e];
      if (edge.source != state.locations[static_cast<std::size_t>(p)] || edge.sync < 0)
        continue;
      bool ownAtValues = false;
      const Window own = guardWindow(net, state, p, edge, ownAtValues);
      if (edge.sync == 0) {
        add({{p, static_cast<int>(e)}}, {own}, ownAtValues);
        continue;
      }
      bool aloneAtValues = ownAtValues;
      // The receivers of the other process on the channel.
      const int other = 1 - p;
      const Process &partner = net.processes[static_cast<std::size_t>(other)];
      Windows alone{own};
      for (std::size_t r = 0; r < partner.edges.size(); ++r) {
        const EdgeSpec &receiver = partner.edges[r];
        if (receiver.source != state.locations[static_cast<std::size_t>(other)] ||
            receiver.sync != -edge.sync)
          continue;
        // Each select value is a receiver of its own.
        for (int i = receiver.select ? 0 : -1; i <= (receiver.select ? 1 : -1); ++i) {
          Window both = own;
          bool theirAtValues = false;
          const Window theirs = guardWindow(net, state, other, receiver, theirAtValues, i);
          both.atLeast(theirs.lo, theirs.loStrict);
          both.atMost(theirs.hi, theirs.hiStrict);
          add({{p, static_cast<int>(e)}, {other, static_cast<int>(r), i}}, {both},
              ownAtValues || theirAtValues);
          aloneAtValues = aloneAtValues || theirAtValues;
          if (!theirs.empty()) {
            Windows rest;
            for (const Window &w : alone)
              for (const Window &part : outside(w, theirs))
                rest.push_back(part);
            alone = rest;
          }
        }
      }
      // A broadcast goes alone where no receiver takes it.
      if (edge.sync == 2) {
        add({{p, static_cast<int>(e)}}, alone, aloneAtValues);
      }
    }
  }
  return listing;
}

/// The chart segments of `state` by row: the value the row shows and the union of the windows in
/// which its condition holds, read as a guard's window is (doubles at the values the state holds,
/// a clock bounded by a double along the delay, a disjunction with doubles at the clock values
/// alone); where no time may pass, the delay 0 where the condition holds then.
std::map<int, std::string> referenceSegments(const Network &net, const State &state) {
  std::map<int, std::string> segments;
  const bool now = frozen(net, state);
  for (std::size_t r = 0; r < net.rows.size(); ++r) {
    const Row &row = net.rows[r];
    EdgeSpec condition;
    condition.guard = row.condition;
    bool atValues = false;
    Window w = guardWindow(net, state, row.process, condition, atValues);
    if (atValues || now)
      w.atMost(0, false);
    if (w.empty())
      continue;
    const int value = row.value == 0 ? static_cast<int>(r) : net.d > 1.0 ? 7 : 8;
    segments[static_cast<int>(r)] = std::to_string(value) + " " + unionText({w});
  }
  return segments;
}

State successor(const Network &net, const State &state, const Moves &moves, double delay) {
  State next = state;
  for (double &c : next.clocks)
    c += delay;
  next.n = integerAfter(net, state, moves);
  for (const auto &[p, e, i] : moves) {
    const EdgeSpec &edge =
        net.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)];
    next.locations[static_cast<std::size_t>(p)] = edge.target;
    if (edge.reset)
      next.clocks[static_cast<std::size_t>(p)] = 0;
  }
  return next;
}

// ---- Requests and replies

std::string stateText(const State &state, double delay) {
  std::ostringstream out;
  out << "0 " << state.locations.size();
  for (int l : state.locations)
    out << ' ' << l;
  out << ' ' << state.clocks.size() + 2 << ' ' << state.n << " 0";
  char number[64];
  for (double c : state.clocks) {
    std::snprintf(number, sizeof number, " %.6f", c + delay);
    out << number;
  }
  return out.str();
}

std::string request(const State &state, double delay, const Moves &moves) {
  std::string text = "concreteGetSuccessor\n" + stateText(state, delay) + "\n" +
                     std::to_string(moves.size()) + "\n";
  for (const auto &[p, e, i] : moves)
    text += std::to_string(p) + " " + std::to_string(e) +
            (i < 0 ? " 0\n" : " 1 " + std::to_string(i) + "\n");
  return text + ".\n";
}

std::vector<std::string> words(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;)
    out.push_back(word);
  return out;
}

double number(const std::string &word) { return word == "inf" ? kInfinity : std::stod(word); }

/// The windows of each transition a reply lists, by key.
std::map<std::string, Listed> listingOf(const std::string &reply) {
  std::map<std::string, Listed> listing;
  std::istringstream in(reply);
  for (std::string line; std::getline(in, line);) {
    if (line.find(';') == std::string::npos)
      continue;
    const std::vector<std::string> w = words(line);
    // The control flag, the two windows, 0, the edge count, then "p e ;" per edge, the select
    // value before the ";" where the edge has one.
    Moves moves;
    for (std::size_t k = 11; k + 2 < w.size();) {
      Move move{std::stoi(w[k]), std::stoi(w[k + 1])};
      k += 2;
      if (w[k] != ";")
        move.select = std::stoi(w[k++]);
      moves.push_back(move);
      ++k;
    }
    Listed &listed = listing[keyOf(moves)];
    listed.guard.push_back({number(w[1]), w[2] == "1", number(w[3]), w[4] == "1"});
    const Window leads{number(w[5]), w[6] == "1", number(w[7]), w[8] == "1"};
    if (!leads.empty())
      listed.leads.push_back(leads);
  }
  return listing;
}

/// The chart segments of a reply by row, as `referenceSegments` writes them: the line before the
/// reply's last, its count first, then row, value and window per segment.
std::map<int, std::string> segmentsOf(const std::string &reply) {
  std::vector<std::string> lines;
  std::istringstream in(reply);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::map<int, std::string> segments;
  if (lines.size() < 2 || lines.back() != ".") {
    segments[-1] = "no segments in the reply";
    return segments;
  }
  const std::vector<std::string> w = words(lines[lines.size() - 2]);
  if (w.empty() || w.size() != 1 + 6 * std::stoul(w[0])) {
    segments[-1] = "a segment line of " + std::to_string(w.size()) + " words";
    return segments;
  }
  std::map<int, std::pair<std::set<std::string>, Windows>> rows;
  for (std::size_t k = 1; k < w.size(); k += 6) {
    auto &row = rows[std::stoi(w[k])];
    row.first.insert(w[k + 1]);
    row.second.push_back({number(w[k + 2]), w[k + 3] == "1", number(w[k + 4]), w[k + 5] == "1"});
  }
  for (const auto &[row, shown] : rows) {
    std::string values;
    for (const std::string &value : shown.first)
      values += (values.empty() ? "" : "/") + value;
    segments[row] = values + " " + unionText(shown.second);
  }
  return segments;
}

/// The locations and clock values of the state a reply begins with.
State stateOf(const std::string &reply, std::size_t processes) {
  std::istringstream in(reply);
  std::string line;
  std::getline(in, line); // ok
  std::getline(in, line);
  const std::vector<std::string> w = words(line);
  State state;
  for (std::size_t p = 0; p < processes; ++p)
    state.locations.push_back(std::stoi(w[1 + p]));
  // count, n (value and flag), reference clock (value and flag), then value and flag of each
  // clock
  state.n = std::stoi(w[1 + processes + 1]);
  for (std::size_t p = 0; p < processes; ++p)
    state.clocks.push_back(std::stod(w[1 + processes + 1 + 2 + 2 + 2 * p]));
  return state;
}

/// Whether `reply` (to a request with the state `state`) writes the state's delay bound and
/// lists the reference's transitions with the reference's windows; each difference fails.
bool listsAsTheReference(const Network &net, const State &state, const std::string &reply) {
  const auto expected = reference(net, state);
  std::istringstream lines(reply);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  const std::vector<std::string> w = words(line);
  const Window invariants = frozen(net, state) ? Window{0, false, 0, false} : stay(net, state);
  EXPECT_EQ(unionText({{0, false, number(w[w.size() - 3]), w[w.size() - 2] == "1"}}),
            unionText({invariants}))
      << "delay bound\n"
      << reply;
  const std::map<std::string, Listed> listed = listingOf(reply);
  std::set<std::string> keys;
  for (const auto &[key, value] : expected)
    keys.insert(key);
  for (const auto &[key, value] : listed)
    keys.insert(key);
  bool agrees = true;
  for (const std::string &key : keys) {
    const auto e = expected.find(key);
    const auto l = listed.find(key);
    const std::string want = e == expected.end() ? "none"
                                                 : unionText(e->second.second.guard) + "/ " +
                                                       unionText(e->second.second.leads);
    const std::string got =
        l == listed.end() ? "none" : unionText(l->second.guard) + "/ " + unionText(l->second.leads);
    EXPECT_EQ(got, want) << "transition " << key << "\n" << reply;
    agrees = agrees && got == want;
    // Listed once per window: no two items of the transition share a delay.
    if (l != listed.end())
      for (std::size_t a = 0; a < l->second.guard.size(); ++a)
        for (std::size_t b = a + 1; b < l->second.guard.size(); ++b) {
          Window both = l->second.guard[a];
          both.atLeast(l->second.guard[b].lo, l->second.guard[b].loStrict);
          both.atMost(l->second.guard[b].hi, l->second.guard[b].hiStrict);
          EXPECT_TRUE(both.empty()) << "transition " << key << " listed twice\n" << reply;
          agrees = agrees && both.empty();
        }
  }
  return agrees;
}

/// A step to try: a transition after a delay, and whether it leads to a state (the reference's
/// successor) or is refused; `inside` when the delay lies in one of its guard windows.
struct Try {
  Moves moves;
  double delay;
  bool leads;
  bool inside;
};

/// The steps that try a listed transition: at the ends of its successor windows (a step inside
/// a strict end), and a sixty-fourth outside each end of its windows. Where no time may pass
/// (`now`) only at the delay 0, as a front end lets none pass; a transition judged at the clock
/// values alone, only inside its windows.
std::vector<Try> triesOf(const Moves &moves, const Listed &listed, bool now) {
  constexpr double kStep = 1.0 / 64;
  const auto in = [](const Windows &windows, double t) {
    return std::any_of(windows.begin(), windows.end(), [t](const Window &w) { return w.holds(t); });
  };
  std::set<double> delays;
  for (const Window &w : listed.leads) {
    delays.insert(w.loStrict ? w.lo + kStep : w.lo);
    if (w.hi != kInfinity)
      delays.insert(w.hiStrict ? w.hi - kStep : w.hi);
  }
  if (!listed.atValues)
    for (const Windows *windows : {&listed.guard, &listed.leads})
      for (const Window &w : *windows) {
        delays.insert(w.lo - kStep);
        delays.insert(w.lo + kStep);
        if (w.hi != kInfinity) {
          delays.insert(w.hi - kStep);
          delays.insert(w.hi + kStep);
        }
      }
  std::vector<Try> tries;
  for (const double t : delays)
    if (t >= 0 && (!now || t == 0) && (!listed.atValues || in(listed.guard, t)))
      tries.push_back({moves, t, in(listed.leads, t), in(listed.guard, t)});
  return tries;
}

TEST(ConcreteDoubles, WalksAgreeWithTheReference) {
  const std::uint32_t seed = karvel::test::seed(111);
  Random random(seed);
  int walked = 0, taken = 0, refused = 0, movingBounds = 0, urgentStates = 0, steps = 0;
  int integers = 0, variants = 0, segments = 0, doubleEnds = 0;
  // The chart rows come from a generator of their own: the networks of the seed are those drawn
  // without them.
  Random charts(seed + 1);
  for (int n = 0; n < kNetworks; ++n) {
    Network net = randomNetwork(random);
    net.rows = randomRows(charts, net);
    const std::string upload = "newXMLSystem3\n" + xml(net) + ".\n";
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(n) + ":\n" +
                 xml(net));
    State state{std::vector<int>(net.processes.size(), 0),
                std::vector<double>(net.processes.size(), 0.0)};
    for (int step = 0; step < kSteps; ++step) {
      SCOPED_TRACE("state " + stateText(state, 0));
      const auto expected = reference(net, state);
      const bool now = frozen(net, state);
      urgentStates += now ? 1 : 0;
      // Every listed transition at the ends of its windows and just outside them.
      std::vector<std::string> requests{upload, request(state, 0, {})};
      std::vector<Try> tries;
      for (const auto &[key, entry] : expected)
        for (const Try &t : triesOf(entry.first, entry.second, now)) {
          tries.push_back(t);
          requests.push_back(request(state, t.delay, t.moves));
        }
      const std::vector<std::string> replies = server::test::replies(requests);
      ASSERT_EQ(replies.size(), requests.size());
      ASSERT_EQ(replies[0].substr(0, 3), "ok\n") << replies[0];
      ASSERT_EQ(replies[1].substr(0, 3), "ok\n") << replies[1];
      // The chart rows of the state follow their conditions as the listing's guards do.
      const std::map<int, std::string> rows = referenceSegments(net, state);
      EXPECT_EQ(segmentsOf(replies[1]), rows) << replies[1];
      segments += static_cast<int>(rows.size());
      for (const auto &[row, text] : rows)
        for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1))
          doubleEnds += text.compare(at + 1, 6, "000000") != 0 ? 1 : 0;
      if (!listsAsTheReference(net, state, replies[1]) || expected.empty())
        break;

      std::vector<State> successors;
      for (std::size_t k = 0; k < tries.size(); ++k) {
        const Try &t = tries[k];
        const std::string &reply = replies[2 + k];
        SCOPED_TRACE("transition " + keyOf(t.moves) + " after " + std::to_string(t.delay));
        if (!t.leads) {
          ++refused;
          // Inside its guard windows only the invariants of the successor refuse it.
          if (t.inside)
            EXPECT_EQ(reply, "error\n$State_violates_invariant.\n");
          else
            EXPECT_EQ(reply.substr(0, 6), "error\n") << reply;
          continue;
        }
        ASSERT_EQ(reply.substr(0, 3), "ok\n") << reply;
        ++taken;
        const State next = successor(net, state, t.moves, t.delay);
        const State got = stateOf(reply, net.processes.size());
        EXPECT_EQ(got.locations, next.locations) << reply;
        EXPECT_EQ(got.clocks, next.clocks) << reply;
        EXPECT_EQ(got.n, next.n) << reply;
        integers += next.n != state.n ? 1 : 0;
        for (const auto &[p, e, i] : t.moves)
          variants += i >= 0 ? 1 : 0;
        for (const auto &[p, e, i] : t.moves)
          movingBounds +=
              net.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)].readG
                  ? 1
                  : 0;
        bool stepped = false;
        successorWindow(net, state, t.moves, stepped);
        steps += stepped ? 1 : 0;
        successors.push_back(next);
      }
      if (testing::Test::HasFailure() || successors.empty())
        break;
      // The reply lists the successor as its text reads back, whatever the step set d and g to.
      const std::size_t chosen =
          static_cast<std::size_t>(pick(random, static_cast<int>(successors.size())));
      state = successors[chosen];
      ++walked;
    }
    if (testing::Test::HasFailure())
      break;
  }
  // Not vacuous: the walks take and refuse many steps, through moves whose updates read clocks
  // (into a step too) and in states where an urgent broadcast lets no time pass.
  EXPECT_GT(walked, kNetworks);
  EXPECT_GT(taken, kNetworks * 4);
  EXPECT_GT(refused, kNetworks * 4);
  EXPECT_GT(movingBounds, kNetworks / 4);
  EXPECT_GT(steps, kNetworks / 20);
  EXPECT_GT(urgentStates, 0);
  // And through moves that change n from a comparison of doubles, and receivers' select variants.
  EXPECT_GT(integers, kNetworks / 10);
  EXPECT_GT(variants, kNetworks / 20);
  // And chart rows that show segments, many of them ending where a double bounds the clock.
  EXPECT_GT(segments, kNetworks);
  EXPECT_GT(doubleEnds, kNetworks / 4);
}

// Chart rows whose conditions or values compare doubles (a variable, a constant, through a
// function) or bound the clock by them, in a state that lets time pass (x at 0 and at 0.5) and in
// a committed one (x at 1.25): each row shows what its condition and value give on the values the
// state holds, over the delays in which the condition holds. Each case is "value, start, strict,
// end, strict" of its segments; none where the condition never holds.
TEST(ConcreteDoubles, ChartRowsReadTheDoublesTheStateHolds) {
  struct Case {
    const char *condition;
    const char *value;
    const char *fromZero;
    const char *fromHalf;
    const char *committed;
  };
  const Case cases[] = {
      {"d > 2.0", "1", "", "", ""},
      {"d < 2.0", "2", "2 0.000000 0 inf 1", "2 0.000000 0 inf 1", "2 0.000000 0 0.000000 0"},
      {"true", "d > 2.0 ? 7 : 8", "8 0.000000 0 inf 1", "8 0.000000 0 inf 1",
       "8 0.000000 0 0.000000 0"},
      {"true", "hi() ? 7 : 8", "8 0.000000 0 inf 1", "8 0.000000 0 inf 1",
       "8 0.000000 0 0.000000 0"},
      {"d != 1.25 || d == 2.0 || d <= 1.0", "3", "", "", ""},
      {"d == 1.25 && d >= K - 0.25", "3", "3 0.000000 0 inf 1", "3 0.000000 0 inf 1",
       "3 0.000000 0 0.000000 0"},
      {"hi()", "4", "", "", ""},
      {"!hi()", "4", "4 0.000000 0 inf 1", "4 0.000000 0 inf 1", "4 0.000000 0 0.000000 0"},
      {"x <= d", "5", "5 0.000000 0 1.250000 0", "5 0.000000 0 0.750000 0",
       "5 0.000000 0 0.000000 0"},
      {"x >= d", "5", "5 1.250000 0 inf 1", "5 0.750000 0 inf 1", "5 0.000000 0 0.000000 0"},
      {"x > K", "6", "6 1.500000 1 inf 1", "6 1.000000 1 inf 1", ""},
      {"2.0 * x >= d", "6", "6 0.625000 0 inf 1", "6 0.125000 0 inf 1", "6 0.000000 0 0.000000 0"},
      {"x < 3 && d < K", "7", "7 0.000000 0 3.000000 1", "7 0.000000 0 2.500000 1",
       "7 0.000000 0 0.000000 0"},
      {"(x < 1 || x > 3) && d > 1.0", "8", "8 0.000000 0 1.000000 1 8 3.000000 1 inf 1",
       "8 0.000000 0 0.500000 1 8 2.500000 1 inf 1", ""},
      {"x > 1 && K < x + 1.0 && x <= d + 1.0", "9", "9 1.000000 1 2.250000 0",
       "9 0.500000 1 1.750000 0", "9 0.000000 0 0.000000 0"},
      // A value that reads the clock holds at the clock values sent alone.
      {"true", "x >= d ? 1 : 0", "0 0.000000 0 0.000000 0", "0 0.000000 0 0.000000 0",
       "1 0.000000 0 0.000000 0"},
      {"x >= 1", "x > d ? 1 : 0", "", "", "0 0.000000 0 0.000000 0"},
      // A clock compared with doubles inside a quantifier holds at the clock values sent alone.
      {"forall (i : int[0,1]) x <= d + i", "10", "10 0.000000 0 0.000000 0",
       "10 0.000000 0 0.000000 0", "10 0.000000 0 0.000000 0"},
      {"exists (i : int[0,1]) x >= d + i", "10", "", "", "10 0.000000 0 0.000000 0"},
  };
  std::string rows;
  for (std::size_t k = 0; k < std::size(cases); ++k)
    rows += "  R" + std::to_string(k) + ": " + cases[k].condition + " -> " + cases[k].value + ";\n";
  const std::string model =
      "<nta><declaration>clock x; double d = 1.25; const double K = 1.5;\n"
      "bool hi() { return d &gt; 2.0; }</declaration>\n"
      "<template><name>P</name><location id=\"a\"><name>A</name><label kind=\"invariant\">"
      "x &lt;= 4</label></location><location id=\"b\"><name>B</name><committed/></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/></transition>"
      "<transition><source ref=\"b\"/><target ref=\"a\"/></transition></template>\n"
      "<system>system P;\ngantt {\n" +
      test_tools::xmlEscaped(rows) + "}</system></nta>\n";
  const std::vector<std::string> replies = server::test::replies({
      "newXMLSystem3\n" + model + ".\n",
      "concreteGetSuccessor\n0 1 0 2 0 0\n0\n.\n",
      "concreteGetSuccessor\n0 1 0 2 0 0.5\n0\n.\n",
      "concreteGetSuccessor\n0 1 1 2 0 1.25\n0\n.\n",
  });
  ASSERT_EQ(replies.size(), 4u);
  ASSERT_EQ(replies[0].rfind("ok\n", 0), 0u) << replies[0];
  for (std::size_t state = 0; state < 3; ++state) {
    const std::string &reply = replies[state + 1];
    ASSERT_EQ(reply.rfind("ok\n", 0), 0u) << reply;
    // The segment line: the count, then row, value and two bound pairs per segment.
    std::vector<std::string> lines;
    std::istringstream in(reply);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> w = words(lines[lines.size() - 2]);
    ASSERT_EQ(w.size(), 1 + 6 * std::stoul(w.at(0))) << reply;
    std::vector<std::string> shown(std::size(cases));
    for (std::size_t k = 1; k < w.size(); k += 6) {
      std::string &text = shown.at(std::stoul(w[k]));
      for (std::size_t t = k + 1; t < k + 6; ++t)
        text += (text.empty() ? "" : " ") + w[t];
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      const Case &c = cases[k];
      const char *const expected[] = {c.fromZero, c.fromHalf, c.committed};
      EXPECT_EQ(shown[k], expected[state])
          << c.condition << " -> " << c.value << " in state " << state << "\n"
          << reply;
    }
  }
}

} // namespace
