// One server for a whole working session against fresh servers. Seeded random sessions
// interleave option changes (reuse on and off, every reduction, orders, traces, extrapolations,
// representations, refused values), uploads (refused ones too), symbolic and concrete steps,
// symbolic and statistical checks, over small random networks (committed and urgent locations,
// guarded broadcast receivers, index faults, meta variables, stop-watches) and models with a
// dynamic template. Every check and every symbolic or concrete step must give the reply a fresh
// server gives with the same options and model. Nothing earlier may change an answer, its error
// or its trace; a kept search may only make it faster.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "server/session_replies.h"
#include "test_seed.h"
#include "tools/xml_text.h"

namespace {

/// Sessions per seed; every check and step of a session is run again in a fresh server, which
/// the address sanitizer makes slow.
constexpr int kSessions = karvel::test::plainOrSanitized(150, 20);

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}
bool chance(Random &random, double p) {
  return std::uniform_real_distribution<double>()(random) < p;
}

/// A model of the session as the generator knows it.
struct Model {
  std::string xml;
  /// Per process, its location count and its edges (source, target) in order.
  std::vector<int> locations;
  std::vector<std::vector<std::pair<int, int>>> edges;
  int clocks = 1;
  bool acyclic = false;
  bool meta = false;
  /// One process D that spawns instances of a dynamic template: only statistical checks and
  /// concrete steps apply.
  bool dynamic = false;
};

/// A random network: processes P0.. of templates T0.., a shared bounded integer v, an array a
/// of two cells that an update writes at v (v = 2 is out of range), a handshake channel h, a
/// broadcast channel b with guarded receivers, and maybe a meta variable m in guards and updates
/// and a clock that a location stops.
Model network(Random &random) {
  Model m;
  const int processes = 2 + pick(random, 2);
  m.clocks = 1 + pick(random, 2);
  m.acyclic = chance(random, 0.35);
  m.meta = chance(random, 0.3);
  const bool stopWatch = chance(random, 0.15);
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock ";
  for (int c = 0; c < m.clocks; ++c) {
    xml << (c > 0 ? ", " : "") << "x" << c;
  }
  xml << "; int[0,2] v; int a[2]; chan h; broadcast chan b;" << (m.meta ? " meta int[0,3] m;" : "")
      << "</declaration>\n";
  const char *compare[] = {"&gt;=", "&lt;="};
  for (int p = 0; p < processes; ++p) {
    const int locations = 2 + pick(random, 3);
    m.locations.push_back(locations);
    m.edges.emplace_back();
    xml << "<template><name>T" << p << "</name>";
    for (int l = 0; l < locations; ++l) {
      xml << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
      std::string invariant;
      if (l > 0 && chance(random, 0.3)) {
        invariant = "x" + std::to_string(pick(random, m.clocks)) +
                    " &lt;= " + std::to_string(1 + pick(random, 3));
      }
      if (stopWatch && l > 0 && chance(random, 0.3)) {
        invariant += (invariant.empty() ? "" : " &amp;&amp; ") + std::string("x0' == 0");
      }
      if (!invariant.empty()) {
        xml << "<label kind=\"invariant\">" << invariant << "</label>";
      }
      const int kind = pick(random, 6);
      xml << (kind == 0 ? "<committed/>" : kind == 1 ? "<urgent/>" : "") << "</location>";
    }
    xml << "<init ref=\"p" << p << "l0\"/>";
    const int edges = locations - 1 + pick(random, 3);
    for (int e = 0; e < edges; ++e) {
      int source = pick(random, locations);
      int target = pick(random, locations);
      if (m.acyclic) {
        source = pick(random, locations - 1);
        target = source + 1 + pick(random, locations - 1 - source);
      }
      m.edges.back().emplace_back(source, target);
      std::vector<std::string> guard;
      if (chance(random, 0.4)) {
        guard.push_back("x" + std::to_string(pick(random, m.clocks)) + " " +
                        compare[pick(random, 2)] + " " + std::to_string(pick(random, 4)));
      }
      if (chance(random, 0.2)) {
        guard.push_back("v == " + std::to_string(pick(random, 3)));
      }
      if (m.meta && chance(random, 0.2)) {
        guard.push_back("m == " + std::to_string(pick(random, 3)));
      }
      std::string sync;
      const int s = pick(random, 10);
      if (s < 2) {
        sync = std::string("h") + (s == 0 ? "!" : "?");
      } else if (s < 5) {
        sync = std::string("b") + (s == 2 ? "!" : "?");
      }
      std::vector<std::string> update;
      if (chance(random, 0.3) && sync != "h?") {
        update.push_back("x" + std::to_string(pick(random, m.clocks)) + " = 0");
      }
      if (chance(random, 0.3)) {
        update.push_back("v = " + std::to_string(pick(random, 3)));
      }
      if (chance(random, 0.12)) {
        update.push_back("a[v] = 1");
      }
      if (m.meta && chance(random, 0.2)) {
        update.push_back("m = " + std::to_string(pick(random, 4)));
      }
      xml << test_tools::generatedTransition(p, source, target, guard, sync, update);
    }
    xml << "</template>\n";
  }
  xml << test_tools::generatedSystem(processes);
  m.xml = xml.str();
  return m;
}

/// D spawns a Job (edge 0, from I at an exponential rate) and may go back to I (edge 1); a Job
/// counts n up and resets its clock c every `period`, then may exit.
Model spawner(Random &random) {
  Model m;
  m.dynamic = true;
  m.acyclic = false;
  m.locations = {2};
  m.edges = {{{0, 1}, {1, 0}}};
  const int period = 1 + pick(random, 3);
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>dynamic Job(); "
         "int[0,5] n;</declaration>"
         "<template><name>Job</name><declaration>clock c;</declaration><location id=\"w\"><name>W"
         "</name><label kind=\"invariant\">c &lt;= "
      << period
      << "</label></location><init ref=\"w\"/><transition><source ref=\"w\"/><target ref=\"w\"/>"
         "<label kind=\"guard\">c &gt;= "
      << period
      << " &amp;&amp; n &lt; 5</label><label kind=\"assignment\">c = 0, n = n + 1</label>"
         "</transition><transition><source ref=\"w\"/><target ref=\"w\"/><label kind=\"guard\">"
         "n == 5</label><label kind=\"assignment\">exit()</label></transition></template>"
         "<template><name>D</name><location id=\"i\"><name>I</name><label kind=\"exponentialrate\">"
         "1</label></location><location id=\"e\"><name>E</name><label kind=\"exponentialrate\">"
         "2</label></location><init ref=\"i\"/><transition><source ref=\"i\"/><target ref=\"e\"/>"
         "<label kind=\"assignment\">spawn Job()</label></transition><transition><source "
         "ref=\"e\"/>"
         "<target ref=\"i\"/></transition></template><system>system D;</system></nta>\n";
  m.xml = xml.str();
  return m;
}

/// What a fresh server is compared on.
enum class Kind { Other, Check, SymbolicStep, Concrete };

struct Command {
  std::string text;
  Kind kind = Kind::Other;
  /// For checks and steps: the option requests in force and the model's upload.
  std::string context;
};

std::string upload(const Model &m) { return "newXMLSystem3\n" + m.xml + ".\n"; }

/// A symbolic property over a network.
std::string symbolicQuery(Random &random, const Model &m) {
  const int p = pick(random, static_cast<int>(m.locations.size()));
  const std::string location =
      "P" + std::to_string(p) + ".L" + std::to_string(pick(random, m.locations[p]));
  switch (pick(random, 14)) {
  case 0:
  case 1:
  case 2:
    return "E<> " + location;
  case 3:
  case 4:
    return "A[] not " + location;
  case 5:
    return "E<> v == " + std::to_string(pick(random, 3));
  case 6:
    return "A[] v <= 1";
  case 7:
    return "E<> a[v] == 1";
  case 8:
    return m.meta ? "E<> " + location + " and m == " + std::to_string(pick(random, 4)) : "A[] true";
  case 9:
    return "sup: v";
  case 10:
    return "E<> deadlock";
  case 11:
    return "E[] not " + location;
  case 12:
    return "A<> " + location;
  default:
    return location + " --> P0.L0";
  }
}

std::string statisticalQuery(Random &random, const Model &m) {
  if (!m.dynamic) {
    return "Pr[<=5] (<> P0.L1)";
  }
  switch (pick(random, 3)) {
  case 0:
    return "Pr[<=20] (<> D.E and n == 5)";
  case 1:
    return "E[<=10; 20] (max: n)";
  default:
    return "simulate 3 [<=5] { n }";
  }
}

/// A symbolic state of a network as "getTransitions" reads it: locations, no clock constraint,
/// the integers.
std::string symbolicState(Random &random, const Model &m) {
  std::string text;
  for (const int locations : m.locations) {
    text += std::to_string(pick(random, locations)) + " ";
  }
  text += "\n.\n.\n" + std::to_string(pick(random, 3)) + " 0 0 \n.\n";
  return text;
}

/// A concrete state and a transition of one edge, as "concreteGetSuccessor" reads them. A
/// dynamic model's state holds D alone, as before any spawn.
std::string concreteStep(Random &random, const Model &m) {
  // Mostly an edge out of the location its process stands in.
  const int p = pick(random, static_cast<int>(m.edges.size()));
  const int e = pick(random, static_cast<int>(m.edges[p].size()));
  std::string text = "0 " + std::to_string(m.locations.size()) + " ";
  for (std::size_t q = 0; q < m.locations.size(); ++q) {
    const bool source = static_cast<int>(q) == p && chance(random, 0.8);
    text += std::to_string(source ? m.edges[p][e].first : pick(random, m.locations[q])) + " ";
  }
  auto clockValue = [&random] {
    return std::to_string(pick(random, 4)) + (chance(random, 0.5) ? ".5" : "");
  };
  if (m.dynamic) {
    text += "2 " + std::to_string(pick(random, 5)) + " 0";
  } else {
    text += std::to_string(3 + 1 + m.clocks) + " " + std::to_string(pick(random, 3)) + " 0 0 0";
    for (int c = 0; c < m.clocks; ++c) {
      text += " " + clockValue();
    }
  }
  return text + "\n1 " + std::to_string(p) + " " + std::to_string(e) + " 0\n.\n";
}

/// One random session and what each of its commands is compared with.
std::vector<Command> session(Random &random) {
  std::vector<Command> commands;
  std::string options; // the accepted option requests, in order
  Model model = chance(random, 0.2) ? spawner(random) : network(random);
  int reduction = 1;
  commands.push_back(Command{upload(model), Kind::Other, {}});
  const int length = 10 + pick(random, 16);
  for (int k = 0; k < length; ++k) {
    const int what = pick(random, 100);
    Command c;
    if (what < 8) {
      // A new model; the extreme reduction only over one without cycles, where it ends.
      Model next = chance(random, 0.2) ? spawner(random) : network(random);
      if (reduction == 3 && !next.acyclic) {
        const std::string change = "setOptions\nreduction 2\n.\n";
        reduction = 2;
        options += change;
        commands.push_back(Command{change, Kind::Other, {}});
      }
      model = next;
      c.text = upload(model);
    } else if (what < 10) {
      // Refused: the model stays.
      c.text = "newXMLSystem3\n<nta><declaration>int x = ;</declaration></nta>\n.\n";
    } else if (what < 28) {
      static const char *const names[] = {"reuse",         "reuse",          "reduction",
                                          "reduction",     "order",          "trace",
                                          "extrapolation", "representation", "hashsize"};
      std::string lines;
      for (int n = 1 + pick(random, 2); n > 0; --n) {
        const std::string name = names[pick(random, 9)];
        int value = 0;
        if (name == "reuse") {
          value = pick(random, 3) > 0 ? 1 : 0;
        } else if (name == "reduction") {
          value = pick(random, 4);
          if (value == 3 && !model.acyclic) {
            value = 2;
          }
          reduction = value;
        } else if (name == "order") {
          value = pick(random, 2);
        } else if (name == "trace") {
          value = pick(random, 3);
        } else if (name == "extrapolation") {
          // Not 1: without extrapolation a cycle that resets no clock has zones without end.
          static const int kinds[] = {0, 2, 3, 4};
          value = kinds[pick(random, 4)];
        } else if (name == "representation") {
          value = pick(random, 3) == 0 ? 3 : pick(random, 2);
        } else {
          value = 16 + pick(random, 8);
        }
        lines += name + " " + std::to_string(value) + "\n";
      }
      c.text = "setOptions\n" + lines + ".\n";
      options += c.text;
    } else if (what < 30) {
      // A refused value: the options stay.
      c.text = "setOptions\nreduction 7\n.\n";
    } else if (what < 40 && !model.dynamic) {
      c.text = "getTransitions\n" + symbolicState(random, model);
      c.kind = Kind::SymbolicStep;
    } else if (what < 44) {
      c.text = "concreteGetInitial\n";
      c.kind = Kind::Concrete;
    } else if (what < 56) {
      c.text = "concreteGetSuccessor\n" + concreteStep(random, model);
      c.kind = Kind::Concrete;
    } else if (what < 64 || model.dynamic) {
      c.text = "modelCheck\n" + statisticalQuery(random, model) + "\n.\n";
    } else {
      c.text = "modelCheck\n" + symbolicQuery(random, model) + "\n.\n";
      c.kind = Kind::Check;
    }
    if (c.kind != Kind::Other) {
      c.context = options + upload(model);
    }
    commands.push_back(c);
  }
  return commands;
}

using server::test::lastReply;
using server::test::replies;

struct Tally {
  int checks = 0;
  int steps = 0;
  int concrete = 0;
};

void compareSession(std::uint32_t seed, int number, const std::vector<Command> &commands,
                    Tally &tally) {
  std::vector<std::string> requests;
  std::string input;
  for (const Command &c : commands) {
    requests.push_back(c.text);
    input += c.text;
  }
  const std::vector<std::string> got = replies(requests);
  ASSERT_LE(got.size(), commands.size()) << "seed " << seed << ", session " << number;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Command &c = commands[i];
    std::string fresh;
    switch (c.kind) {
    case Kind::Other:
      continue;
    case Kind::Check:
      ++tally.checks;
      fresh = lastReply(c.context, c.text);
      break;
    case Kind::SymbolicStep:
      ++tally.steps;
      fresh = lastReply(c.context, c.text);
      break;
    case Kind::Concrete:
      ++tally.concrete;
      fresh = lastReply(c.context, c.text);
      break;
    }
    if (got[i] != fresh) {
      std::string prefix;
      for (std::size_t j = 0; j <= i; ++j) {
        prefix += commands[j].text;
      }
      ADD_FAILURE() << "seed " << seed << ", session " << number << ", request " << i << ":\n"
                    << c.text << "the session answers:\n"
                    << got[i] << "a fresh server answers:\n"
                    << fresh << "the session up to it:\n"
                    << prefix;
      return;
    }
  }
}

void runSeed(std::uint32_t seed) {
  Random random(seed);
  Tally tally;
  for (int n = 0; n < kSessions && !testing::Test::HasFailure(); ++n) {
    compareSession(seed, n, session(random), tally);
  }
  if (testing::Test::HasFailure()) {
    return;
  }
  // Not a vacuous comparison.
  EXPECT_GT(tally.checks, kSessions) << "seed " << seed;
  EXPECT_GT(tally.steps, kSessions / 4) << "seed " << seed;
  EXPECT_GT(tally.concrete, kSessions / 2) << "seed " << seed;
}

TEST(SessionDifferential, EveryAnswerIsAFreshServersAnswer) { runSeed(karvel::test::seed(8011)); }

} // namespace
