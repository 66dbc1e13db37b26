// A check asked for a shortest trace searches breadth-first, and after its first goal only over
// the states that might still lead to a shallower one. So it meets no error of the model that
// the same check without a trace, breadth-first, would not meet, and misses none that it meets:
// its answer, and the error record of an `E`, are exactly those of `trace 0` under `order 0`.
// Seeded random networks (processes, bounded integers, arrays indexed by them so that some
// guards and updates fail, clock guards and invariants, committed and urgent locations,
// handshakes) are checked for `E<>`, `A[]`, the `deadlock` predicate and `-->`, from the initial
// state and from a state sent with `modelCheckFromState`, with fresh searches and with a kept
// list (`reuse 1`), over difference-bound matrices and the compact form, with traces 1 and 2
// under every order against `trace 0` breadth-first.
//
// A fastest trace (`trace 3`) goes on after its first goal over every state that might still
// reach a goal earlier, whatever its depth, and such a state may lie deeper than the first goal
// and fail: there it answers `E` where `trace 0` answers `T` or `F`. It must answer exactly as
// `trace 0` wherever the model meets no error at all, and elsewhere never contradict an answer
// that another search settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/session_replies.h"
#include "test_seed.h"
#include "tools/xml_text.h"

namespace {

constexpr int kModels = karvel::test::plainOrSanitized(120, 20);

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}
bool chance(Random &random, double p) {
  return std::uniform_real_distribution<double>()(random) < p;
}

/// A random network and what the generator knows of it.
struct Network {
  std::string xml;
  int clocks = 1;
  std::vector<int> locations; ///< per process
};

/// Processes P0.. of templates T0.. over clocks x0.., integers v and w (0 to 3), an array a of
/// three cells (0 to 3) and b of two (0 or 1), written and read at v and w (so that 3, or 2 and
/// 3 for b, are out of range in guards and updates alike, and a cell may overflow), and a
/// handshake channel h.
Network network(Random &random) {
  Network net;
  const int processes = 2 + pick(random, 2);
  net.clocks = 1 + pick(random, 2);
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock ";
  for (int c = 0; c < net.clocks; ++c) {
    xml << (c > 0 ? ", " : "") << "x" << c;
  }
  xml << "; int[0,3] v, w; int[0,3] a[3]; int[0,1] b[2]; chan h;</declaration>\n";
  const char *compare[] = {"&gt;=", "&lt;=", "&gt;", "=="};
  const char *guards[] = {"v == 1", "w &lt; 2", "a[w] == 0", "b[v] != 1", "v != w"};
  const char *updates[] = {"v = (v + 1) % 4", "w = v", "a[v] = 1",       "b[w] = 1",
                           "w = a[v]",        "v = 0", "a[w] = a[v] + 1"};
  for (int p = 0; p < processes; ++p) {
    const int locations = 2 + pick(random, 3);
    net.locations.push_back(locations);
    xml << "<template><name>T" << p << "</name>";
    for (int l = 0; l < locations; ++l) {
      xml << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
      if (l > 0 && chance(random, 0.3)) {
        xml << "<label kind=\"invariant\">x" << pick(random, net.clocks)
            << " &lt;= " << 1 + pick(random, 4) << "</label>";
      }
      const int kind = pick(random, 10);
      xml << (kind == 0 && l > 0 ? "<committed/>" : kind == 1 ? "<urgent/>" : "") << "</location>";
    }
    xml << "<init ref=\"p" << p << "l0\"/>";
    const int edges = locations + pick(random, 3);
    for (int e = 0; e < edges; ++e) {
      const int source = e < locations - 1 ? e : pick(random, locations);
      const int target = e < locations - 1 ? e + 1 : pick(random, locations);
      std::vector<std::string> guard;
      if (chance(random, 0.45)) {
        guard.push_back("x" + std::to_string(pick(random, net.clocks)) + " " +
                        compare[pick(random, 4)] + " " + std::to_string(pick(random, 5)));
      }
      if (chance(random, 0.3)) {
        guard.push_back(guards[pick(random, 5)]);
      }
      std::string sync;
      if (chance(random, 0.15)) {
        sync = chance(random, 0.5) ? "h!" : "h?";
      }
      std::vector<std::string> update;
      if (chance(random, 0.3)) {
        update.push_back("x" + std::to_string(pick(random, net.clocks)) + " = 0");
      }
      if (chance(random, 0.5)) {
        update.push_back(updates[pick(random, 7)]);
      }
      xml << test_tools::generatedTransition(p, source, target, guard, sync, update);
    }
    xml << "</template>\n";
  }
  xml << test_tools::generatedSystem(processes);
  net.xml = xml.str();
  return net;
}

std::string location(const Network &net, Random &random) {
  const int p = pick(random, static_cast<int>(net.locations.size()));
  return "P" + std::to_string(p) + ".L" + std::to_string(pick(random, net.locations[p]));
}

/// Properties of every kind a shortest trace serves: goals that hold at a location, with a
/// value, with a deadlock, a property that may fail to evaluate itself, and leads-to.
std::vector<std::string> properties(const Network &net, Random &random) {
  return {
      "E<> " + location(net, random),
      "E<> " + location(net, random) + " && v == " + std::to_string(pick(random, 4)),
      "A[] !(" + location(net, random) + " && " + location(net, random) + ")",
      "A[] not deadlock",
      "E<> " + location(net, random) + " && deadlock",
      "E<> a[w] == 1",
      location(net, random) + " --> " + location(net, random),
  };
}

/// A start state for `modelCheckFromState`: a location per process, 0 <= x <= c or x >= 0 per
/// clock, and values for v, w and the cells of a and b (the server's variable order) within
/// their ranges.
std::string startState(const Network &net, Random &random) {
  std::ostringstream out;
  for (const int locations : net.locations) {
    out << pick(random, locations) << ' ';
  }
  out << "\n.\n";
  for (int c = 1; c <= net.clocks; ++c) {
    out << "0\n" << c << " 0\n.\n";
    if (chance(random, 0.6)) {
      out << c << "\n0 " << 2 * pick(random, 4) << "\n.\n";
    }
  }
  out << ".\n";
  for (int k = 0; k < 7; ++k) {
    out << pick(random, k < 2 ? 4 : 2) << ' ';
  }
  out << "\n.\n";
  return out.str();
}

std::string options(int trace, int order, int reuse, int representation = 1) {
  return "setOptions\ntrace " + std::to_string(trace) + "\norder " + std::to_string(order) +
         "\nreuse " + std::to_string(reuse) + "\nrepresentation " + std::to_string(representation) +
         "\n.\n";
}

/// What answers compare: the status letter and, for `E`, the error record; a refused request
/// (an `error` reply) whole.
std::string answerOf(const std::string &reply) {
  std::istringstream in(reply);
  std::string line;
  if (!std::getline(in, line)) {
    return "(no reply)";
  }
  if (line != "ok") {
    return reply;
  }
  std::string status;
  std::getline(in, status);
  if (status != "E") {
    return status;
  }
  std::string answer = status;
  while (std::getline(in, line) && line != ".") {
    answer += "\n" + line;
  }
  return answer;
}

bool settled(const std::string &answer) { return answer == "T" || answer == "F"; }

/// The answers of one server to each check of `checks`, after the model and `setting`. Each
/// check is a search of its own unless `reuse 1` keeps the list (the session differential holds
/// a server to the answers of fresh ones).
std::vector<std::string> answers(const Network &net, const std::string &setting,
                                 const std::vector<std::string> &checks) {
  std::vector<std::string> requests{"newXMLSystem3\n" + net.xml + ".\n", setting};
  requests.insert(requests.end(), checks.begin(), checks.end());
  const std::vector<std::string> out = server::test::replies(requests);
  std::vector<std::string> result;
  for (std::size_t k = 2; k < requests.size(); ++k) {
    result.push_back(k < out.size() ? answerOf(out[k]) : "(no reply)");
  }
  return result;
}

/// Options under which a check must answer as `reference` says.
struct Variant {
  int trace;
  int order;
  int reuse;
  int representation;
};

/// Every check of `checks` answers under each variant as `reference` says.
void expectAnswers(const Network &net, const std::vector<std::string> &checks,
                   const std::vector<std::string> &reference, const std::vector<Variant> &variants,
                   const std::string &what) {
  for (const Variant &v : variants) {
    const std::vector<std::string> got =
        answers(net, options(v.trace, v.order, v.reuse, v.representation), checks);
    for (std::size_t k = 0; k < checks.size(); ++k) {
      EXPECT_EQ(got[k], reference[k])
          << what << ", trace " << v.trace << " order " << v.order << " reuse " << v.reuse
          << " representation " << v.representation << "\n"
          << checks[k] << net.xml;
    }
  }
}

TEST(OptimalTraceDifferential, AShortestTraceAnswersAsBreadthFirstWithoutATrace) {
  const std::uint32_t seed = karvel::test::seed(7321);
  Random random(seed);
  int errors = 0;
  int settledAnswers = 0;
  int fastestErrorsBeyond = 0;
  for (int m = 0; m < kModels; ++m) {
    const Network net = network(random);
    std::vector<std::string> checks;
    // From the initial state and from a state sent, every property.
    const std::string start = startState(net, random);
    for (const std::string &property : properties(net, random)) {
      checks.push_back("modelCheck\n" + property + "\n.\n");
      checks.push_back("modelCheckFromState\n" + start + property + "\n.\n");
    }
    // Then whether the search meets an error anywhere: it does iff the space holds one.
    std::vector<std::string> all = checks;
    all.push_back("modelCheck\nA[] true\n.\n");
    all.push_back("modelCheckFromState\n" + start + "A[] true\n.\n");
    std::vector<std::string> reference = answers(net, options(0, 0, 0), all);
    const std::vector<std::string> anyError(reference.end() - 2, reference.end());
    reference.resize(checks.size());

    expectAnswers(net, checks, reference,
                  {{1, 0, 0, 1},
                   {2, 0, 0, 1},
                   {2, 1, 0, 1},
                   {2, 2, 0, 1},
                   {2, 0, 0, 0},
                   {0, 0, 1, 1},
                   {2, 0, 1, 1}},
                  "seed " + std::to_string(seed) + " model " + std::to_string(m));

    // The fastest trace, against trace 0 and every search whose answer is settled.
    const std::vector<std::string> fastest = answers(net, options(3, 0, 0), checks);
    const std::vector<std::string> depthFirst = answers(net, options(0, 1, 0), checks);
    for (std::size_t k = 0; k < checks.size(); ++k) {
      const std::string what = "seed " + std::to_string(seed) + " model " + std::to_string(m) +
                               "\n" + checks[k] + net.xml;
      const bool fromState = checks[k].rfind("modelCheckFromState", 0) == 0;
      const std::string &errorAnywhere = anyError[fromState ? 1 : 0];
      if (!errorAnywhere.starts_with("E")) {
        EXPECT_EQ(fastest[k], reference[k]) << what;
        continue;
      }
      std::set<std::string> seen;
      for (const std::string &answer : {reference[k], depthFirst[k], fastest[k]}) {
        if (settled(answer)) {
          seen.insert(answer);
        }
      }
      EXPECT_LE(seen.size(), 1u) << "contradicting answers: " << what;
      if (fastest[k].starts_with("E") && settled(reference[k])) {
        ++fastestErrorsBeyond;
      }
    }
    for (const std::string &answer : reference) {
      errors += answer.starts_with("E") ? 1 : 0;
      settledAnswers += settled(answer) ? 1 : 0;
    }
  }
  std::fprintf(stderr,
               "seed %u: %d settled answers, %d errors, %d fastest-trace errors beyond the first "
               "goal\n",
               seed, settledAnswers, errors, fastestErrorsBeyond);
  // Not a vacuous comparison: errors and settled answers both occur often.
  EXPECT_GT(errors, kModels) << "seed " << seed;
  EXPECT_GT(settledAnswers, 3 * kModels) << "seed " << seed;
}

/// A network built around two ways into one discrete state, so that breadth-first a state still
/// waiting gives way to the same locations met one step deeper with a larger zone: process A
/// goes from L0 to L1 directly when the shared clock g is large, or through L3 when it is small,
/// resetting g on the way into L1; process B resets g as it leaves L0 (where time may not pass)
/// and lets it run in L2 under a bound. The constants, the order of the edges in each template
/// and the order of the processes are drawn, so that on each level the states come in either
/// order. Faults (`errA[errI] = 1` with errI 2, an index out of range) sit on drawn edges, a
/// third process C among them; the twin with errI 1 is the same network without a fault.
struct LevelNetwork {
  std::string xml;
  std::string twin;
};

LevelNetwork levelNetwork(Random &random) {
  const auto g = [](const char *op, int c) {
    return std::string("g ") + op + " " + std::to_string(c);
  };
  const char *fault = "errA[errI] = 1";
  struct Edge {
    int source;
    int target;
    std::vector<std::string> guard;
    std::vector<std::string> update;
  };
  const int direct = 2 + pick(random, 3);
  const int small = pick(random, 3);
  std::vector<Edge> a = {
      {0, 1, {g("&gt;=", direct)}, {}},
      {1, 2, {chance(random, 0.5) ? g("==", direct + pick(random, 2)) : g("&gt;=", direct)}, {}},
      {0, 3, {g("&lt;=", small)}, {}},
      {3, 1, {g("==", pick(random, small + 1))}, {"g = 0"}},
      {pick(random, 4), 4, {g(chance(random, 0.5) ? "&gt;=" : "==", pick(random, 5))}, {}},
  };
  std::vector<Edge> b = {
      {1, 2, {}, {"x = 0"}},
      {2, 3, {g(chance(random, 0.5) ? "==" : "&gt;=", 1 + pick(random, 4))}, {}},
      {0, 1, {}, {"g = 0"}},
      {pick(random, 3), 4, {g("&gt;=", pick(random, 5))}, {}},
  };
  std::vector<Edge> c = {{0, 1, {}, {}},
                         {1, 0, {g("&gt;=", pick(random, 4))}, {"v = (v + 1) % 4"}}};
  // One to three faults; an edge into a goal may fail too, and then that way to it is gone.
  std::vector<Edge> *templates[] = {&a, &b, &c};
  for (int f = 1 + pick(random, 3); f > 0; --f) {
    std::vector<Edge> &t = *templates[pick(random, 3)];
    t[static_cast<std::size_t>(pick(random, static_cast<int>(t.size())))].update.push_back(fault);
  }
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock g; int errA[2]; "
         "int errI = 2; int[0,3] v;</declaration>\n";
  const auto write = [&](int p, int locations, std::vector<Edge> edges,
                         const std::vector<std::string> &invariants, const std::string &local) {
    std::shuffle(edges.begin(), edges.end(), random);
    xml << "<template><name>T" << p << "</name><declaration>" << local << "</declaration>";
    for (int l = 0; l < locations; ++l) {
      xml << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
      if (!invariants[static_cast<std::size_t>(l)].empty()) {
        xml << "<label kind=\"invariant\">" << invariants[static_cast<std::size_t>(l)]
            << "</label>";
      }
      xml << "</location>";
    }
    xml << "<init ref=\"p" << p << "l0\"/>";
    for (const Edge &e : edges) {
      xml << test_tools::generatedTransition(p, e.source, e.target, e.guard, "", e.update);
    }
    xml << "</template>\n";
  };
  // The processes in a drawn order; each keeps its name.
  int order[] = {0, 1, 2};
  std::shuffle(std::begin(order), std::end(order), random);
  std::string system = "<system>";
  std::string list;
  for (const int p : order) {
    const char *names[] = {"A", "B", "C"};
    system += std::string(names[p]) + " = T" + std::to_string(p) + "();\n";
    list += (list.empty() ? "" : ", ") + std::string(names[p]);
    if (p == 0) {
      write(0, 5, a, {"", "", "", "", ""}, "");
    } else if (p == 1) {
      write(1, 5, b,
            {chance(random, 0.8) ? "x &lt;= 0" : "", "", g("&lt;=", 3 + pick(random, 3)), "", ""},
            "clock x;");
    } else {
      write(2, 2, c, {"", ""}, "");
    }
  }
  xml << system << "system " << list << ";</system></nta>\n";
  LevelNetwork net;
  net.xml = xml.str();
  net.twin = net.xml;
  net.twin.replace(net.twin.find("errI = 2"), 8, "errI = 1");
  return net;
}

/// The length of the trace a check reply carries (the line after the status block), or -1.
int traceLength(const std::string &reply) {
  std::istringstream in(reply);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line) && line != ".") {
  }
  int length = -1;
  if (std::getline(in, line)) {
    std::istringstream(line) >> length;
  }
  return length;
}

// Faults on the level of the goal's parent: a search without a trace, breadth-first, meets the
// ones on the states it expands before that parent (and answers E) and not those it would
// expand after it (and answers T). A shortest trace's search answers alike in both cases, under
// every order and both exact representations, fresh and with a kept list, and so does a check
// asked for some trace. Which case a check is gets told by the fault-free twin (the depth of its
// goal) and by a check that goes over every state (the depth at which the fault lies).
TEST(OptimalTraceDifferential, FaultsOnTheLevelOfTheGoalsParentAnswerAsBreadthFirst) {
  const std::uint32_t seed = karvel::test::seed(12401);
  Random random(seed);
  constexpr int kLevelModels = karvel::test::plainOrSanitized(200, 30);
  int before = 0;
  int after = 0;
  for (int m = 0; m < kLevelModels; ++m) {
    const LevelNetwork net = levelNetwork(random);
    const std::vector<std::string> goals = {"A.L2", "B.L3", "A.L4", "B.L4", "A.L1 && B.L2"};
    std::vector<std::string> checks;
    for (const std::string &goal : goals) {
      checks.push_back("modelCheck\nE<> " + goal + "\n.\n");
      checks.push_back("modelCheck\nA[] !(" + goal + ")\n.\n");
    }
    // The first half of a leads-to is the same search.
    checks.push_back("modelCheck\nA.L1 --> B.L3\n.\n");
    const Network plain{net.xml, 2, {}};
    const std::vector<std::string> reference = answers(plain, options(0, 0, 0), checks);
    expectAnswers(plain, checks, reference,
                  {{1, 0, 0, 1},
                   {2, 0, 0, 1},
                   {2, 1, 0, 1},
                   {2, 2, 0, 1},
                   {2, 0, 0, 0},
                   {2, 1, 0, 0},
                   {2, 2, 0, 0},
                   {2, 0, 1, 1}},
                  "seed " + std::to_string(seed) + " model " + std::to_string(m));
    // Which checks had a fault on the goal's parent's level: where the twin's goal lies, where
    // the first fault in breadth-first order lies.
    const Network twin{net.twin, 2, {}};
    std::vector<std::string> withTraces = checks;
    withTraces.push_back("modelCheck\nA[] true\n.\n");
    const std::vector<std::string> goalDepths = server::test::replies([&] {
      std::vector<std::string> r{"newXMLSystem3\n" + twin.xml + ".\n", options(1, 0, 0)};
      r.insert(r.end(), withTraces.begin(), withTraces.end());
      return r;
    }());
    const std::vector<std::string> faultDepth = server::test::replies(
        {"newXMLSystem3\n" + plain.xml + ".\n", options(1, 0, 0), "modelCheck\nA[] true\n.\n"});
    if (faultDepth.size() < 3 || answerOf(faultDepth[2]).rfind("E", 0) != 0) {
      continue;
    }
    const int faultAt = traceLength(faultDepth[2]);
    for (std::size_t k = 0; k + 1 < checks.size(); k += 2) {
      const std::string &twinReply = goalDepths[2 + k];
      if (answerOf(twinReply) != "T" || traceLength(twinReply) != faultAt + 1) {
        continue;
      }
      before += reference[k].starts_with("E") ? 1 : 0;
      after += reference[k] == "T" ? 1 : 0;
    }
  }
  std::fprintf(stderr, "seed %u: %d faults before the goal's parent on its level, %d after it\n",
               seed, before, after);
  // Not vacuous: both cases occur.
  EXPECT_GT(before, kLevelModels / 20) << "seed " << seed;
  EXPECT_GT(after, kLevelModels / 20) << "seed " << seed;
}

} // namespace
