// Scenario queries asked from a start state. The chart is checked on a copy of the model with an
// observer; the state the front end sends is carried into that copy, where the observer starts
// watching, and the trace replays from it over the uploaded model. A seeded differential over
// tiny random networks with two charts: `sat:` from a state of each network (random locations
// and value, the clock at 0) against `modelCheck` of the same network with its templates and its
// variable starting there. The replies, traces included, must be byte-equal.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/session_replies.h"
#include "test_seed.h"

namespace {

constexpr int kNetworks = karvel::test::plainOrSanitized(150, 15);

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}
bool chance(Random &random, double p) {
  return std::uniform_real_distribution<double>()(random) < p;
}

struct Edge {
  int source;
  int target;
  std::string guard;
  std::string sync;
  std::string update;
};

/// A network of two processes P0 and P1, each of its own template, over a clock x, a variable v
/// and three handshake channels, with two charts C0 and C1 over their messages.
struct Network {
  std::vector<int> locations;
  std::vector<std::vector<Edge>> edges;
  std::vector<std::vector<std::string>> invariants;
  std::string charts;

  /// The model text with process p starting at `start[p]` and v at `value`.
  std::string xml(const std::vector<int> &start, int value) const {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x; int[0,2] v = "
        << value << "; chan a, b, c;</declaration>\n";
    for (std::size_t p = 0; p < locations.size(); ++p) {
      out << "<template><name>T" << p << "</name>";
      for (int l = 0; l < locations[p]; ++l) {
        out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
        if (!invariants[p][static_cast<std::size_t>(l)].empty())
          out << "<label kind=\"invariant\">" << invariants[p][static_cast<std::size_t>(l)]
              << "</label>";
        out << "</location>";
      }
      out << "<init ref=\"p" << p << "l" << start[p] << "\"/>";
      for (const Edge &e : edges[p]) {
        out << "<transition><source ref=\"p" << p << "l" << e.source << "\"/><target ref=\"p" << p
            << "l" << e.target << "\"/>";
        if (!e.guard.empty())
          out << "<label kind=\"guard\">" << e.guard << "</label>";
        if (!e.sync.empty())
          out << "<label kind=\"synchronisation\">" << e.sync << "</label>";
        if (!e.update.empty())
          out << "<label kind=\"assignment\">" << e.update << "</label>";
        out << "</transition>";
      }
      out << "</template>\n";
    }
    out << charts << "<system>P0 = T0(); P1 = T1(); system P0, P1;</system></nta>\n";
    return out.str();
  }
};

Network network(Random &random) {
  Network n;
  const char *channels[] = {"a", "b", "c"};
  for (int p = 0; p < 2; ++p) {
    const int count = 2 + pick(random, 2);
    n.locations.push_back(count);
    n.invariants.emplace_back();
    for (int l = 0; l < count; ++l)
      n.invariants.back().push_back(
          chance(random, 0.4) ? "x &lt;= " + std::to_string(2 + pick(random, 3)) : "");
    n.edges.emplace_back();
    const int edges = 2 + pick(random, 3);
    for (int e = 0; e < edges; ++e) {
      Edge edge{pick(random, count), pick(random, count), "", "", ""};
      if (chance(random, 0.3))
        edge.guard = chance(random, 0.5) ? "v == " + std::to_string(pick(random, 3))
                                         : "x &gt;= " + std::to_string(1 + pick(random, 2));
      if (chance(random, 0.8))
        edge.sync = std::string(channels[pick(random, 3)]) + (chance(random, 0.5) ? "!" : "?");
      std::vector<std::string> updates;
      if (chance(random, 0.4))
        updates.push_back("v = " + std::to_string(pick(random, 3)));
      if (chance(random, 0.4))
        updates.push_back("x = 0");
      for (std::size_t u = 0; u < updates.size(); ++u)
        edge.update += (u > 0 ? ", " : "") + updates[u];
      n.edges.back().push_back(edge);
    }
  }
  std::ostringstream charts;
  for (int k = 0; k < 2; ++k) {
    const bool universal = chance(random, 0.5);
    const std::string name = "C" + std::to_string(k);
    charts << "<lsc><name>" << name << "</name><type>" << (universal ? "Universal" : "existential")
           << "</type>" << (chance(random, 0.5) ? "<mode>iterative</mode>" : "");
    charts << "<instance id=\"" << name << "i0\"><name>P0</name></instance><instance id=\"" << name
           << "i1\"><name>P1</name></instance>";
    if (universal && chance(random, 0.4))
      charts << "<prechart><lsclocation>1</lsclocation></prechart>";
    const int messages = 2 + pick(random, 2);
    for (int m = 0; m < messages; ++m) {
      const int from = pick(random, 2);
      charts << "<message><source ref=\"" << name << "i" << from << "\"/><target ref=\"" << name
             << "i" << 1 - from << "\"/><lsclocation>" << 2 * m
             << "</lsclocation><label kind=\"message\">" << channels[pick(random, 3)]
             << "</label></message>";
    }
    charts << "</lsc>\n";
  }
  n.charts = charts.str();
  return n;
}

std::string upload(const std::string &xml) { return "newXMLSystem3\n" + xml + ".\n"; }

TEST(ScenarioFromState, AnswersAsTheModelStartingThere) {
  const std::uint32_t seed = karvel::test::seed(11201);
  Random random(seed);
  int differing = 0;
  for (int i = 0; i < kNetworks; ++i) {
    const Network n = network(random);
    const std::vector<int> start = {pick(random, n.locations[0]), pick(random, n.locations[1])};
    const int value = pick(random, 3);
    // The state as the front end sends it: both locations, x = 0, the value of v.
    const std::string state = std::to_string(start[0]) + " " + std::to_string(start[1]) +
                              "\n.\n1\n0 0\n.\n0\n1 0\n.\n.\n" + std::to_string(value) + "\n.\n";
    const std::string original = upload(n.xml({0, 0}, 0));
    const std::string moved = upload(n.xml(start, value));
    for (const char *chart : {"sat: C0", "sat: C1"}) {
      for (const char *trace : {"0", "1"}) {
        const std::string options = std::string("setOptions\ntrace ") + trace + "\n.\n";
        const std::string fromState = server::test::lastReply(
            options + original, "modelCheckFromState\n" + state + chart + "\n.\n");
        const std::string reference =
            server::test::lastReply(options + moved, std::string("modelCheck\n") + chart + "\n.\n");
        ASSERT_EQ(fromState, reference)
            << chart << ", trace " << trace << ", network " << i << " from " << start[0] << " "
            << start[1] << " v = " << value << " (seed " << seed << ")\n"
            << n.xml({0, 0}, 0);
        const std::string initial = server::test::lastReply(
            options + original, std::string("modelCheck\n") + chart + "\n.\n");
        differing += initial != reference ? 1 : 0;
      }
    }
  }
  // The states are no mere copies of the initial one: many change the answer or its trace.
  EXPECT_GT(differing, kNetworks / 4) << "seed " << seed;
}

} // namespace
