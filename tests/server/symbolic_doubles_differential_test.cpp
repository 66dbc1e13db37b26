// Symbolic checks of random models that mix doubles into their code, against the test's own
// evaluation of that code. Each model is one process that runs its edges' updates one after the
// other, a clock timing each step, so that a symbolic check follows a single path and the
// evaluation answers every property exactly: the first state that settles it, or else the error
// a step stops at. Every model the server accepts must be answered so; every model it refuses
// must be refused with a place that holds a double; a property that compares doubles is refused
// with them. Two sources of models: the programs of the function differential test (globals of
// every kind, functions with loops, early returns and asserts, doubles compared in conditions,
// indices and quantifiers), and smaller ones whose doubles mostly only choose, with branches
// that write integers, a clock or doubles, may leave an array, divide or assert, beside guards
// over doubles and clock rates read from a double.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "server/double_choice_programs.h"
#include "server/function_evaluator.h"
#include "server/function_generator.h"
#include "server/session_replies.h"
#include "test_seed.h"
#include "tools/xml_text.h"

namespace {

using function_test::Base;
using function_test::Cell;
using function_test::computesDoubles;
using function_test::declarations;
using function_test::doubleText;
using function_test::Evaluator;
using function_test::Fault;
using function_test::Generator;
using function_test::updateText;
using function_test::Var;
using Source = function_test::Program;

/// Programs per run; each is checked by a server of its own.
constexpr int kPrograms = karvel::test::plainOrSanitized(400, 25);
/// Models whose doubles choose per run: they are small, and the faults they look for rare.
constexpr int kChains = karvel::test::plainOrSanitized(1500, 60);

/// The chain L0 -> L1 -> ... of `p`'s edges: each step waits between 1 and 2 time units, resets
/// the clock and runs the edge's update.
std::string chainModel(const Source &p) {
  using test_tools::xmlEscaped;
  std::string xml = "<nta><declaration>" + xmlEscaped(declarations(p)) +
                    "</declaration><template><name>P</name><declaration>clock x;</declaration>";
  for (std::size_t k = 0; k <= p.edges.size(); ++k) {
    xml += "<location id=\"l" + std::to_string(k) + "\"><name>L" + std::to_string(k) +
           "</name><label kind=\"invariant\">x &lt;= 2</label></location>";
  }
  xml += "<init ref=\"l0\"/>";
  for (std::size_t k = 0; k < p.edges.size(); ++k) {
    xml += "<transition><source ref=\"l" + std::to_string(k) + "\"/><target ref=\"l" +
           std::to_string(k + 1) + "\"/><label kind=\"guard\">x &gt;= 1</label>" +
           "<label kind=\"assignment\">" + xmlEscaped("x = 0, " + updateText(p.edges[k])) +
           "</label></transition>";
  }
  return xml + "</template><system>system P;</system></nta>";
}

/// An integer cell of a global the properties read: its name and where the evaluation holds it.
struct Observed {
  std::string name;
  const Var *var;
  int cell;
};

std::vector<Observed> observed(const Source &p) {
  std::vector<Observed> out;
  for (const Var *v : p.globals) {
    if (v->type.base != Base::Int && v->type.base != Base::Bool) {
      continue;
    }
    for (int k = 0; k < (v->length ? v->length : 1); ++k) {
      out.push_back({v->length ? v->name + "[" + std::to_string(k) + "]" : v->name, v, k});
    }
  }
  return out;
}

/// The path the process takes: the values of the observed cells in each state reached, and the
/// error of the step after the last one, if any.
struct Path {
  std::vector<std::vector<std::int32_t>> states;
  Fault fault;
};

Path follow(const Source &p, const std::vector<Observed> &cells) {
  Path path;
  Evaluator evaluator(p);
  auto snapshot = [&] {
    std::vector<std::int32_t> values;
    for (const Observed &o : cells) {
      values.push_back(evaluator.cells(o.var)[o.cell].i);
    }
    path.states.push_back(values);
  };
  snapshot();
  for (const auto &edge : p.edges) {
    path.fault = evaluator.run(edge);
    if (path.fault.kind != Fault::None) {
      break;
    }
    snapshot();
  }
  return path;
}

/// One property about location L`location` and the cell `cell` holding `value`.
struct Property {
  std::string text;
  bool always; // A[] (the implication), else E<> (the conjunction)
  std::size_t location;
  std::size_t cell;
  std::int32_t value;
};

/// The status letter the evaluation gives: the first state that settles the property decides,
/// else the error met after the last state, else the whole path.
char expectedLetter(const Property &q, const Path &path) {
  for (std::size_t i = 0; i < path.states.size(); ++i) {
    const bool holds = i == q.location && path.states[i][q.cell] == q.value;
    if (!q.always && holds) {
      return 'T';
    }
    if (q.always && i == q.location && !holds) {
      return 'F';
    }
  }
  if (path.fault.kind != Fault::None) {
    return 'E';
  }
  return q.always ? 'T' : 'F';
}

/// Whether `text` (a place a refusal names) holds a double: a double literal, or one of `names`.
bool namesADouble(const std::string &text, const std::set<std::string> &names) {
  if (std::regex_search(text, std::regex("[0-9]\\.[0-9]"))) {
    return true;
  }
  const std::regex name("[A-Za-z_][A-Za-z0-9_]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator();
       ++it) {
    if (names.count(it->str()) > 0) {
      return true;
    }
  }
  return false;
}

/// The double globals of a function program and its functions that compute with doubles.
std::set<std::string> doubleNames(const Source &p) {
  std::set<std::string> names;
  for (const Var *v : p.globals) {
    if (v->type.base == Base::Double) {
      names.insert(v->name);
    }
  }
  for (const auto &f : p.functions) {
    if (computesDoubles(f)) {
      names.insert(f.name);
    }
  }
  return names;
}

/// A reply's message without its wire form: single dots, no final dot.
std::string message(const std::string &reply) {
  std::string text = reply.substr(6); // after "error\n"
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') {
      out += '.';
      ++i;
    } else if (text[i] == '.') {
      break;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// Whether an upload's reply says the model was taken: after its records (warnings, say), each
/// closed by a line ".", comes the line "1".
bool uploaded(const std::string &reply) {
  return reply.rfind("ok\n", 0) == 0 && reply.find("\n.\n1\n") != std::string::npos;
}

struct Tally {
  int accepted = 0;
  int acceptedWithDoubles = 0;
  int refused = 0;
  int errors = 0;             // accepted models whose path ends in an error
  int skipped = 0;            // paths that only double arithmetic ends
  int answers[3] = {0, 0, 0}; // T, F, E among the properties answered
};

/// The first disagreement for program `n`; empty when there is none.
std::string compare(const Source &p, int n, std::mt19937 &random, Tally &tally) {
  const std::vector<Observed> cells = observed(p);
  const Path path = follow(p, cells);
  if (path.fault.kind == Fault::Other) {
    // Double arithmetic does not run on symbolic states: its error is not theirs to meet.
    ++tally.skipped;
    return std::string();
  }
  std::vector<Property> properties;
  const std::size_t last = p.edges.size();
  for (int k = 0; k < 4; ++k) {
    Property q;
    q.always = k % 2 == 1;
    q.location =
        static_cast<std::size_t>(function_test::between(random, 0, static_cast<int>(last)));
    q.cell = static_cast<std::size_t>(function_test::pick(random, static_cast<int>(cells.size())));
    const bool reached = q.location < path.states.size();
    q.value = reached && function_test::chance(random, 0.6) ? path.states[q.location][q.cell]
                                                            : function_test::between(random, -2, 4);
    const std::string at = "P.L" + std::to_string(q.location);
    const std::string test = cells[q.cell].name + " == " + std::to_string(q.value);
    q.text = q.always ? "A[] " + at + " imply " + test : "E<> " + at + " && " + test;
    properties.push_back(q);
  }
  const std::string order = std::to_string(n % 3);
  // A shortest trace (2) is left out: its search meets an error one step beyond a state that
  // settles the property, so that the first state settling it no longer decides.
  const std::string trace = std::to_string(n / 3 % 2);
  std::vector<std::string> requests = {"setOptions\norder " + order + "\ntrace " + trace + "\n.\n",
                                       "newXMLSystem3\n" + chainModel(p) + "\n.\n"};
  for (const Property &q : properties) {
    requests.push_back("modelCheck\n" + q.text + "\n.\n");
  }
  requests.push_back("modelCheck\nE<> P.L" + std::to_string(last) + " && gd0 > " +
                     doubleText(static_cast<double>(function_test::between(random, -2, 4)) / 2) +
                     "\n.\n");
  const std::vector<std::string> out = server::test::replies(requests);
  const std::string options = " (order " + order + ", trace " + trace + ")";
  if (out.size() != requests.size() || !uploaded(out[1])) {
    return "the upload is not accepted" + options + ":\n" + (out.size() > 1 ? out[1] : "");
  }
  // The property over a double is refused whatever the model.
  const std::string doubles = message(out.back());
  if (out.back().rfind("error\n", 0) != 0 ||
      doubles.rfind("Symbolic queries cannot compare doubles: gd0 > ", 0) != 0) {
    return "a property over gd0 answered " + out.back();
  }
  const std::string refusal = "$Property_cannot_be_checked_on_this_system: a double value in ";
  std::optional<std::string> refused;
  for (std::size_t k = 0; k < properties.size(); ++k) {
    const std::string &reply = out[2 + k];
    if (reply.rfind("error\n", 0) == 0) {
      const std::string text = message(reply);
      if (text.rfind(refusal, 0) != 0) {
        return properties[k].text + options + " is refused with " + text;
      }
      if (refused && *refused != text) {
        return "one model, two refusals: " + *refused + " and " + text;
      }
      refused = text;
      const std::size_t colon = text.find(": ", refusal.size());
      if (colon == std::string::npos || !namesADouble(text.substr(colon + 2), doubleNames(p))) {
        return "a refusal that names no double: " + text;
      }
      continue;
    }
    if (refused) {
      return "one model both refused and answered: " + properties[k].text;
    }
    const char expected = expectedLetter(properties[k], path);
    if (reply.size() < 5 || reply.rfind("ok\n", 0) != 0 || reply[3] != expected) {
      return properties[k].text + options + ": expected " + expected + ", the reply is\n" + reply;
    }
    ++tally.answers[expected == 'T' ? 0 : expected == 'F' ? 1 : 2];
  }
  if (refused) {
    ++tally.refused;
    return std::string();
  }
  ++tally.accepted;
  tally.errors += path.fault.kind != Fault::None ? 1 : 0;
  for (const auto &edge : p.edges) {
    for (const auto &u : edge) {
      if ((u->target && computesDoubles(*u->target)) || (u->value && computesDoubles(*u->value))) {
        ++tally.acceptedWithDoubles;
        return std::string();
      }
    }
  }
  return std::string();
}

TEST(SymbolicDoublesDifferential, AcceptedModelsAnsweredAsEvaluatedRefusalsNameADouble) {
  const std::uint32_t seed = karvel::test::seed(118);
  Tally tally;
  int failures = 0;
  for (int n = 0; n < kPrograms && failures < 3; ++n) {
    const Source p = Generator(seed, static_cast<std::uint32_t>(n)).program();
    std::seed_seq properties{seed, static_cast<std::uint32_t>(n), 118u};
    std::mt19937 random(properties);
    const std::string disagreement = compare(p, n, random, tally);
    if (!disagreement.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", program " << n << ": " << disagreement
                    << "\nThe declarations:\n"
                    << declarations(p) << "The updates:\n"
                    << function_test::updates(p);
    }
  }
  if (failures > 0) {
    return;
  }
  // Not vacuous: models with doubles in their updates are answered, some reaching errors, and
  // others refused; properties come out every way.
  EXPECT_GT(tally.accepted, kPrograms / 10) << "seed " << seed;
  EXPECT_GT(tally.acceptedWithDoubles, kPrograms / 20) << "seed " << seed;
  EXPECT_GT(tally.errors, 0) << "seed " << seed;
  EXPECT_GT(tally.refused, kPrograms / 10) << "seed " << seed;
  for (int letter = 0; letter < 3; ++letter) {
    EXPECT_GT(tally.answers[letter], 0) << "seed " << seed << ", letter "
                                        << "TFE"[letter];
  }
  EXPECT_LT(tally.skipped, kPrograms / 5) << "seed " << seed;
}

// --- Models whose doubles choose -----------------------------------------------------------

/// The integer cells the properties of a chain read.
const char *const kCells[] = {"n0", "n1", "m", "k", "b", "ia0", "ia1", "ia2"};

std::string cellText(const std::string &cell) {
  return cell.rfind("ia", 0) == 0 ? "ia[" + cell.substr(2) + "]" : cell;
}

/// The path of a chain: the cells in each state reached, and whether the step after the last
/// one stops at an error (its guard or its update fails) rather than at a guard that is false or
/// at the end.
struct ChainPath {
  std::vector<std::vector<std::int32_t>> states;
  bool fails = false;
};

ChainPath follow(const double_choice::Program &p) {
  ChainPath path;
  double_choice::Evaluator evaluator(p);
  auto snapshot = [&] {
    std::vector<std::int32_t> values;
    for (const char *cell : kCells) {
      values.push_back(evaluator.at(cell));
    }
    path.states.push_back(values);
  };
  snapshot();
  try {
    for (const double_choice::Edge &e : p.edges) {
      if (!evaluator.guard(e)) {
        return path;
      }
      evaluator.update(e);
      snapshot();
    }
  } catch (const double_choice::Failure &) {
    path.fails = true;
  }
  return path;
}

/// The names a refusal of a chain may give as holding a double: the double variables and every
/// function whose code reads, writes or computes one.
std::set<std::string> chainDoubleNames(const double_choice::Program &p) {
  std::set<std::string> names = {"d0", "d1", "da", "r"};
  for (bool grown = true; grown;) {
    grown = false;
    for (const double_choice::Function &f : p.functions) {
      std::string body;
      double_choice::write(body, f.body, "");
      const bool uses = f.result == double_choice::Type::Double || namesADouble(body, names);
      if (uses && names.insert(f.name).second) {
        grown = true;
      }
    }
  }
  return names;
}

struct ChoiceTally {
  int accepted = 0;
  int rates = 0; // accepted chains whose clock runs at a rate read from a double
  int refused = 0;
  int fails = 0;   // accepted chains that stop at an error
  int blocked = 0; // accepted chains that stop at a false guard
  int answers[3] = {0, 0, 0};
};

std::string compareChain(const double_choice::Program &p, int n, std::mt19937 &random,
                         ChoiceTally &tally) {
  const ChainPath path = follow(p);
  const std::size_t last = p.edges.size();
  std::vector<Property> properties;
  for (int k = 0; k < 4; ++k) {
    Property q;
    q.always = k % 2 == 1;
    q.location = static_cast<std::size_t>(
        std::uniform_int_distribution<int>(0, static_cast<int>(last))(random));
    q.cell = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 7)(random));
    const bool reached = q.location < path.states.size();
    q.value = reached && random() % 5 < 3 ? path.states[q.location][q.cell]
                                          : std::uniform_int_distribution<int>(-1, 3)(random);
    const std::string at = "P.L" + std::to_string(q.location);
    const std::string test = cellText(kCells[q.cell]) + " == " + std::to_string(q.value);
    q.text = q.always ? "A[] " + at + " imply " + test : "E<> " + at + " && " + test;
    properties.push_back(q);
  }
  const std::string order = std::to_string(n % 3);
  const std::string trace = std::to_string(n / 3 % 2);
  std::vector<std::string> requests = {"setOptions\norder " + order + "\ntrace " + trace + "\n.\n",
                                       "newXMLSystem3\n" + double_choice::modelText(p) + "\n.\n"};
  for (const Property &q : properties) {
    requests.push_back("modelCheck\n" + q.text + "\n.\n");
  }
  requests.push_back("modelCheck\nA[] P.L" + std::to_string(last) + " imply d0 != 0.5\n.\n");
  const std::vector<std::string> out = server::test::replies(requests);
  const std::string options = " (order " + order + ", trace " + trace + ")";
  if (out.size() != requests.size() || !uploaded(out[1])) {
    return "the upload is not accepted" + options + ":\n" + (out.size() > 1 ? out[1] : "");
  }
  if (message(out.back()) != "Symbolic queries cannot compare doubles: d0 != 0.500000") {
    return "a property over d0 answered " + out.back();
  }
  const std::string refusal = "$Property_cannot_be_checked_on_this_system: a double value in ";
  const std::set<std::string> doubles = chainDoubleNames(p);
  std::optional<std::string> refused;
  for (std::size_t k = 0; k < properties.size(); ++k) {
    const std::string &reply = out[2 + k];
    if (reply.rfind("error\n", 0) == 0) {
      const std::string text = message(reply);
      if (text.rfind(refusal, 0) != 0 || (refused && *refused != text)) {
        return properties[k].text + options + " is refused with " + text;
      }
      refused = text;
      const std::size_t colon = text.find(": ", refusal.size());
      const std::string place = colon == std::string::npos ? "" : text.substr(colon + 2);
      const bool named = namesADouble(place, doubles);
      if (!named) {
        return "a refusal that names no double: " + text;
      }
      continue;
    }
    if (refused) {
      return "one model both refused and answered: " + properties[k].text;
    }
    const Property &q = properties[k];
    char expected = q.always ? 'T' : 'F';
    for (std::size_t i = 0; i < path.states.size(); ++i) {
      const bool holds = i == q.location && path.states[i][q.cell] == q.value;
      if (!q.always && holds) {
        expected = 'T';
        break;
      }
      if (q.always && i == q.location && !holds) {
        expected = 'F';
        break;
      }
      if (i + 1 == path.states.size() && path.fails) {
        expected = 'E';
      }
    }
    if (reply.size() < 5 || reply.rfind("ok\n", 0) != 0 || reply[3] != expected) {
      return q.text + options + ": expected " + expected + ", the reply is\n" + reply;
    }
    ++tally.answers[expected == 'T' ? 0 : expected == 'F' ? 1 : 2];
  }
  if (refused) {
    ++tally.refused;
  } else {
    ++tally.accepted;
    tally.fails += path.fails ? 1 : 0;
    tally.rates += p.rates ? 1 : 0;
    tally.blocked += !path.fails && path.states.size() <= last ? 1 : 0;
  }
  return std::string();
}

TEST(SymbolicDoublesDifferential, ChoicesOverDoublesAnsweredAsEvaluatedOrRefusedWithADouble) {
  const std::uint32_t seed = karvel::test::seed(1180);
  ChoiceTally tally;
  int failures = 0;
  for (int n = 0; n < kChains && failures < 3; ++n) {
    const double_choice::Program p =
        double_choice::Generator(seed, static_cast<std::uint32_t>(n)).program();
    std::seed_seq properties{seed, static_cast<std::uint32_t>(n), 1180u};
    std::mt19937 random(properties);
    const std::string disagreement = compareChain(p, n, random, tally);
    if (!disagreement.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", program " << n << ": " << disagreement
                    << "\nThe model:\n"
                    << double_choice::declarations(p) << "The edges:\n"
                    << [&] {
                         std::string edges;
                         for (const double_choice::Edge &e : p.edges) {
                           edges += (e.guard ? "[" + double_choice::text(e.guard) + "] " : "") +
                                    double_choice::updateText(e) + "\n";
                         }
                         return edges;
                       }();
    }
  }
  if (failures > 0) {
    return;
  }
  EXPECT_GT(tally.accepted, kChains / 6) << "seed " << seed;
  EXPECT_GT(tally.refused, kChains / 6) << "seed " << seed;
  EXPECT_GT(tally.fails, 0) << "seed " << seed;
  EXPECT_GT(tally.blocked, 0) << "seed " << seed;
  EXPECT_GT(tally.rates, 0) << "seed " << seed;
  for (int letter = 0; letter < 3; ++letter) {
    EXPECT_GT(tally.answers[letter], 0) << "seed " << seed << ", letter "
                                        << "TFE"[letter];
  }
}

} // namespace
