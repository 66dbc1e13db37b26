// The bound token pair, the window of delays of a state whose locations stop a clock, and the
// concrete state text's value count.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "compiler/compiler.h"
#include "dbm/bound.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/transition.h"
#include "server/concrete_simulation.h"
#include "server/concrete_state_text.h"
#include "server/fixture_text.h"
#include "server/job.h"
#include "server/protocol_error.h"
#include "server/server.h"
#include "server/stream_fixture.h"
#include "server/wire.h"
#include "smc/delay_window.h"

namespace {

TEST(WriteBound, TokenPairs) {
  const struct {
    double value;
    bool strict;
    const char *text;
  } cases[] = {
      {2.2250738585072014e-308, false, "-inf 1 "},
      {2.2250738585072014e-308, true, "-inf 1 "},
      {1.7976931348623157e308, false, "inf 1 "},
      {std::numeric_limits<double>::infinity(), false, "inf 1 "},
      {1.5, true, "1.500000 1 "},
      {0.0, false, "0.000000 0 "},
      {-1.0, false, "-1.000000 0 "},
      {2.0000004, false, "2.000000 0 "},
      {1e-300, true, "0.000000 1 "},
  };
  for (const auto &c : cases) {
    std::string text;
    server::writeBound(text, c.value, c.strict);
    EXPECT_EQ(text, c.text) << c.value << " " << c.strict;
  }
}

} // namespace

// A front end's round trip of a concrete state after a check added the hidden depth counter:
// the written count counts the values written, and the reader takes that count or the full one.
namespace {

using server::test::fixtureText;

struct Constraint {
  std::uint32_t i, j;
  std::int32_t c;
  bool strict;
};

/// The reply to one "concreteGetSuccessor" request on the checker's system, or "error: " and
/// the message.
std::string successorReply(ModelChecker &checker, const std::string &request) {
  server::test::Streams streams(request);
  server::Wire wire(streams.in, streams.out);
  try {
    server::concreteGetSuccessor(wire, checker.getFilterConfiguration(), *checker.getSystem(),
                                 *checker.getCompiler());
  } catch (const ProtocolError &e) {
    return streams.output() + "error: " + e.what();
  }
  return streams.output();
}

TEST(GuardCollector, ClocksStoppedByTheLocationsStandStill) {
  constexpr double kOpen = 1.7976931348623157e308;
  server::test::Streams upload("newXMLSystem3\n" + fixtureText("concrete_stopwatch.xml") + "\n.\n");
  server::Server server(upload.in, upload.out);
  ASSERT_EQ(server.run(), 0);
  System &system = *server.ensureModelChecker().getSystem();
  std::unique_ptr<ConcreteState> state = server::initialConcreteState(system);
  Location *a = state->getLocation(0);
  Location *b = system.getProcesses()[0]->getEdges()[0]->getTarget();
  ASSERT_NE(a, b);

  // x (clock 1) stands still in A and runs in B; y (clock 2) always runs.
  const struct {
    const char *name;
    bool inA;
    double x, y;
    std::vector<Constraint> constraints;
    bool holds;
    double lower, upper;
    bool lowerStrict, upperStrict;
  } cases[] = {
      {"x <= 4 never ends the delay", true, 0, 0, {{1, 0, 4, false}}, true, 0, kOpen, false, true},
      {"x <= 4 ends it where x runs", false, 0, 0, {{1, 0, 4, false}}, true, 0, 4, false, false},
      {"x >= 2 below it never holds",
       true,
       0,
       0,
       {{0, 1, -2, false}},
       false,
       0,
       kOpen,
       false,
       true},
      {"x >= 2 above it holds throughout",
       true,
       3,
       0,
       {{0, 1, -2, false}},
       true,
       0,
       kOpen,
       false,
       true},
      {"x >= 2 is reached where x runs",
       false,
       0,
       0,
       {{0, 1, -2, false}},
       true,
       2,
       kOpen,
       false,
       true},
      {"y - x <= 1 grows: an upper end",
       true,
       0,
       0.5,
       {{2, 1, 1, false}},
       true,
       0,
       0.5,
       false,
       false},
      {"y - x <= 1 already violated", true, 0, 2, {{2, 1, 1, false}}, false, 0, kOpen, false, true},
      {"x - y < 1 shrinks: a lower end",
       true,
       3,
       0.5,
       {{1, 2, 1, true}},
       true,
       1.5,
       kOpen,
       true,
       true},
      {"x - y <= 1 violated and standing still where both run",
       false,
       3,
       0.5,
       {{1, 2, 1, false}},
       false,
       0,
       kOpen,
       false,
       true},
      {"y <= 3 and x >= 3 with x stopped at 3",
       true,
       3,
       1,
       {{2, 0, 3, false}, {0, 1, -3, false}},
       true,
       0,
       2,
       false,
       false},
  };
  for (const auto &c : cases) {
    state->setLocation(0, c.inA ? a : b);
    state->getClockValuation().values = {0.0, c.x, c.y};
    GuardCollector window(*state);
    std::vector<dbm::diffconstraint_t> raw;
    for (const Constraint &k : c.constraints)
      raw.push_back({k.i, k.j, dbm::makeRaw(k.c, !k.strict)});
    EXPECT_EQ(window.constrain(raw.data(), static_cast<std::uint32_t>(raw.size())), c.holds)
        << c.name;
    if (c.holds) {
      EXPECT_DOUBLE_EQ(window.lower, c.lower) << c.name;
      EXPECT_DOUBLE_EQ(window.upper, c.upper) << c.name;
      EXPECT_EQ(window.lowerStrict, c.lowerStrict) << c.name;
      EXPECT_EQ(window.upperStrict, c.upperStrict) << c.name;
    }
  }
}

TEST(ConcreteStateText, CountsWhatItWritesAndReadsEitherCount) {
  server::test::Streams upload("newXMLSystem3\n" + fixtureText("concrete_faults.xml") + "\n.\n");
  server::Server server(upload.in, upload.out);
  ASSERT_EQ(server.run(), 0);
  ModelChecker &checker = server.ensureModelChecker();
  System &system = *checker.getSystem();
  system.addDepthCounter();

  std::unique_ptr<ConcreteState> initial = server::initialConcreteState(system);
  server::test::Streams written("");
  server::Wire wire(written.in, written.out);
  server::writeConcreteState(wire, *initial);
  // v and the two clocks; "#depth" is neither written nor counted.
  EXPECT_EQ(written.output(), "2 0 0 3 0 0 0 0 0.000000 1 inf 1 ");

  const struct {
    const char *state;
    bool accepted;
  } cases[] = {
      {"0 2 0 0 3 7 0 0.25", true},   // as written
      {"0 2 0 0 4 7 5 0 0.25", true}, // every meta variable, "#depth" = 5
      {"0 2 0 0 2 7 0.25", false},    // a value short
      {"0 2 0 0 5 7 5 0 0 0.25", false},
  };
  for (const auto &c : cases) {
    const std::string reply = successorReply(checker, std::string(c.state) + "\n0\n.\n");
    if (c.accepted) {
      EXPECT_EQ(reply.substr(0, 34), "ok\n2 0 0 3 7 0 0 0 0.250000 1 inf ") << c.state;
    } else {
      EXPECT_EQ(reply, "error: $State_inconsistent_with_current_system") << c.state;
    }
  }
}

// How far the compiled model of `checker` reaches: its instances, variables, locations, code and
// clocks, the member reads of its dynamic templates and the transitions stored.
std::vector<std::int64_t> compiledReach(ModelChecker &checker) {
  const System &system = *checker.getSystem();
  std::int64_t memberReads = 0;
  for (const VEXA::template_t *listed : system.getDynamicTemplateList()) {
    memberReads += static_cast<std::int64_t>(checker.getTimedAutomataSystem()
                                                 ->getDynamicTemplate(listed->uid.getName())
                                                 ->dynamicEvals.size());
  }
  return {static_cast<std::int64_t>(system.getDynamicTemplates().size()),
          static_cast<std::int64_t>(system.getVariables().size()),
          static_cast<std::int64_t>(system.getDynamicVariables().size()),
          system.getLocationTable().dynamicSize(),
          checker.getCompiler()->getProgram()->getCodeSize(),
          system.getValuationSize(),
          memberReads,
          Transition::nextIndex()};
}

// The instances that requests compile (for the processes of their texts, for the spawns of their
// steps) serve the requests that follow, up to a bound: texts with ever new constant arguments
// keep the compiled model within it, and once anything else is compiled they all go.
TEST(ConcreteRequests, RequestsKeepABoundedNumberOfInstances) {
  server::test::Streams upload("newXMLSystem3\n" + fixtureText("concrete_constant_instances.xml") +
                               "\n.\n");
  server::Server server(upload.in, upload.out);
  ASSERT_EQ(server.run(), 0);
  ModelChecker &checker = server.ensureModelChecker();
  System &system = *checker.getSystem();
  Compiler &compiler = *checker.getCompiler();
  auto reach = [&] { return compiledReach(checker); };
  const std::vector<std::int64_t> before = reach();
  std::size_t most = 0;
  bool dropped = false;
  for (int k = 1; k <= 3 * static_cast<int>(Compiler::kRequestInstances); ++k) {
    const std::string text =
        "0 2 0 0 5 " + std::to_string(k % 7) + " " + std::to_string(k) + " 1 0 0.5\n";
    // A P(k) with its values; then the spawn of P(total) beside it.
    const std::string kept = successorReply(checker, text + "0\n.\n");
    ASSERT_EQ(kept.substr(0, kept.find(" ok\n")), "ok\n2 0 0 5 " + std::to_string(k % 7) + " 0 " +
                                                      std::to_string(k) +
                                                      " 0 1 0 0 0 0.500000 1 4.500000 0")
        << k;
    const std::string spawned = successorReply(checker, text + "1 0 0 0\n.\n");
    ASSERT_EQ(spawned.rfind("ok\n3 0 0 0 ", 0), 0u) << spawned;
    const std::size_t compiled = system.getDynamicTemplates().size();
    dropped = dropped || compiled < most;
    most = std::max(most, compiled);
    // The same text again compiles nothing.
    successorReply(checker, text + "0\n.\n");
    EXPECT_EQ(system.getDynamicTemplates().size(), compiled) << k;
  }
  EXPECT_TRUE(dropped);
  EXPECT_LE(most, Compiler::kRequestInstances + 2);
  // What is compiled next (a property) comes after the model as it was.
  compiler.dropRequestInstances();
  EXPECT_EQ(reach(), before);
}

// M's first step spawns P(1) and sums the spawned processes' members in its updates.
const char *const kSumOverSpawned = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic P(int[0,3] v); int[0,30] tot;</declaration>
<template><name>P</name><parameter>int[0,3] v</parameter><declaration>clock c;</declaration>
  <location id="a"><name>A</name></location><init ref="a"/></template>
<template><name>M</name>
  <location id="a"><name>A</name><committed/></location><location id="b"><name>B</name></location>
  <init ref="a"/>
  <transition><source ref="a"/><target ref="b"/>
    <label kind="assignment">spawn P(1), tot = sum (q : P) (q.v)</label></transition>
</template><system>system M;</system></nta>)";

void checkProperty(ModelChecker &checker, const char *property) {
  base::ObjectRef<PropertyBuilder> builder = checker.createPropertyBuilder();
  builder->parse(property);
  ASSERT_EQ(builder->getProperties().size(), 1u) << property;
  server::test::Streams progress("");
  server::Wire wire(progress.in, progress.out);
  base::ObjectRef<server::Job> job(new server::Job(builder->getProperties().front(), wire));
  checker.check(job.get());
  EXPECT_EQ(job->status, AbstractJob::SATISFIED) << property;
}

// Checks that read the members of spawned processes, between concrete requests that sum them,
// leave the compiled model as the requests had it: each request answers alike and finds the
// model as far as after the first pair, however many checks ran.
TEST(ConcreteRequests, ChecksBetweenRequestsLeaveTheModelAsItWas) {
  server::test::Streams upload("newXMLSystem3\n" + std::string(kSumOverSpawned) + "\n.\n");
  server::Server server(upload.in, upload.out);
  ASSERT_EQ(server.run(), 0);
  ModelChecker &checker = server.ensureModelChecker();
  auto reach = [&] { return compiledReach(checker); };
  // From the initial state, M's step: P(1) lives and tot = 1.
  const std::string step = "0 1 0 2 0 0\n1 0 0 0\n.\n";
  const std::string first = successorReply(checker, step);
  ASSERT_EQ(first.rfind("ok\n2 1 0 4 1 0 1 0 ", 0), 0u) << first;
  const char *const properties[] = {"E[<=1; 1] (max: sum (q : P) (q.v))",
                                    "Pr[<=1] (<> exists (q : P) (q.v > 5))",
                                    "simulate 1 [<=1] { sum (q : P) (q.v + q.c) }"};
  std::vector<std::int64_t> settled;
  for (int k = 0; k < 12; ++k) {
    checkProperty(checker, properties[k % 3]);
    EXPECT_EQ(successorReply(checker, step), first) << k;
    if (k == 0) {
      settled = reach();
    } else {
      EXPECT_EQ(reach(), settled) << k;
    }
  }
}

} // namespace

namespace {

/// A mutation of the tokens of a valid request: a token replaced, dropped or repeated, the text
/// cut short, or the component or select count made huge.
std::string mutate(std::vector<std::string> tokens, std::size_t countAt, std::mt19937 &random) {
  static const char *const kReplacements[] = {"x",     "-1",  "2147483648", "99999999999999999999",
                                              "1e308", "nan", "-inf",       "0.5",
                                              "+",     "-",   "1x",         "."};
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<std::size_t> at(0, tokens.size() - 1);
  switch (kind(random)) {
  case 0:
  case 1:
    tokens[at(random)] = kReplacements[std::uniform_int_distribution<int>(0, 11)(random)];
    break;
  case 2:
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at(random)));
    break;
  case 3: {
    const std::size_t k = at(random);
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(k), tokens[k]);
    break;
  }
  case 4:
    tokens.resize(at(random));
    break;
  default:
    tokens[countAt + (random() % 2 == 0 ? 0 : 3)] = "2147483647";
    break;
  }
  std::string text;
  for (const std::string &token : tokens)
    text += token + (random() % 7 == 0 ? "\n" : " ");
  return text;
}

TEST(ConcreteRequests, MutatedRequestsAreAnsweredAndTheServerGoesOn) {
  const std::string state = "0 5 1 0 0 0 1 11 0 0 0 0 0 0 0 0.5 0.5 0.5 0.5";
  const std::string transition = "2 0 1 0 4 2 1 0";
  std::vector<std::string> tokens;
  std::istringstream words(state + " " + transition);
  for (std::string word; words >> word;)
    tokens.push_back(word);
  const std::size_t countAt = 19; // the component count
  ASSERT_EQ(tokens[countAt], "2");

  const unsigned seed = 20261213;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int kRequests = 400;
  std::string input = "newXMLSystem3\n" + fixtureText("../../../examples/train-gate.xml") + "\n.\n";
  for (int k = 0; k < kRequests; ++k)
    input += "concreteGetSuccessor\n" + mutate(tokens, countAt, random) + "\n.\nversion\n";

  // The process number keeps two builds' suites, run at once, off each other's files.
  const std::string dir = ::testing::TempDir() + "karvel_" + std::to_string(::getpid()) + "_";
  const std::string in = dir + "concrete_mutated.in";
  const std::string out = dir + "concrete_mutated.out";
  std::ofstream(in, std::ios::binary) << input;
  const std::string command =
      "timeout 120 '" KARVEL_SERVER_BINARY "' < '" + in + "' > '" + out + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream replies(out, std::ios::binary);
  int versions = 0;
  for (std::string line; std::getline(replies, line);)
    versions += line.rfind("KARVEL version", 0) == 0 ? 1 : 0;
  EXPECT_EQ(versions, kRequests);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

} // namespace

// The concrete listing against the symbolic one: at whole clock values a state text can name
// the valuation as a zone, and what the symbolic listing offers there must be what the concrete
// listing offers without a delay and exactly what "concreteGetSuccessor" takes.
namespace {

struct Network {
  const char *file;                        ///< under tests/server/fixtures/
  std::vector<std::vector<int>> locations; ///< the discrete states visited
  std::vector<int> integers;               ///< the values of the integer variables
  int clocks;                              ///< besides the reference clock
  int largest;                             ///< every clock takes 0 .. largest
};

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

std::vector<std::string> tokens(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string token; in >> token;)
    out.push_back(token);
  return out;
}

std::string join(const std::vector<std::string> &words, std::size_t from) {
  std::string text;
  for (std::size_t k = from; k < words.size(); ++k)
    text += words[k] + " ";
  return text;
}

/// The request of a transition from the identities of its edges ("p e s... ; p e ; ").
std::string transitionRequest(const std::string &identities) {
  std::vector<std::string> components;
  std::string component;
  for (const std::string &word : tokens(identities)) {
    if (word != ";") {
      component += word + " ";
      continue;
    }
    const std::vector<std::string> parts = tokens(component);
    components.push_back(parts[0] + " " + parts[1] + " " + std::to_string(parts.size() - 2) + " " +
                         join(parts, 2));
    component.clear();
  }
  std::string request = std::to_string(components.size()) + " ";
  for (const std::string &c : components)
    request += c;
  return request;
}

/// The replies of a session whose every request is followed by "version", in request order.
std::vector<std::string> repliesOf(const std::string &input) {
  server::test::Streams streams(input);
  server::Server server(streams.in, streams.out);
  EXPECT_EQ(server.run(), 0);
  std::vector<std::string> replies(1);
  for (const std::string &line : lines(streams.output())) {
    if (line.rfind("KARVEL version", 0) == 0) {
      // The "ok" before the banner belongs to the version reply.
      replies.back().resize(replies.back().size() - 3);
      replies.emplace_back();
    } else
      replies.back() += line + "\n";
  }
  replies.pop_back();
  return replies;
}

TEST(ConcreteListing, AgreesWithTheSymbolicListingAtWholeClockValues) {
  const Network networks[] = {
      {"concrete_broadcast_receiver.xml", {{0, 0}}, {0}, 1, 6},
      {"broadcast_two_senders.xml", {{0, 0, 0}, {1, 0, 0}}, {}, 1, 4},
      {"concrete_faults.xml", {{0, 0}, {1, 0}}, {0}, 1, 6},
      {"concrete_committed.xml", {{0, 0}, {1, 0}, {2, 0}}, {0}, 2, 3},
      {"../../../examples/priorities.xml",
       {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}},
       {0, 0},
       2,
       2},
  };
  for (const Network &network : networks) {
    SCOPED_TRACE(network.file);
    const std::string upload = "newXMLSystem3\n" + fixtureText(network.file) + "\n.\nversion\n";
    // Every clock valuation of the grid.
    std::vector<std::vector<int>> points(1);
    for (int c = 0; c < network.clocks; ++c) {
      std::vector<std::vector<int>> longer;
      for (const std::vector<int> &point : points)
        for (int value = 0; value <= network.largest; ++value) {
          longer.push_back(point);
          longer.back().push_back(value);
        }
      points.swap(longer);
    }

    for (const std::vector<int> &locations : network.locations) {
      std::string locationText;
      for (int l : locations)
        locationText += std::to_string(l) + " ";
      std::string values;
      for (int v : network.integers)
        values += std::to_string(v) + " ";
      const std::size_t count = network.integers.size() + 1 + network.clocks;

      // First the symbolic listing and the concrete one of every point.
      std::string input = upload;
      std::vector<std::string> concreteStates;
      for (const std::vector<int> &point : points) {
        std::string zone;
        for (int c = 0; c < network.clocks; ++c) {
          const int v = point[static_cast<std::size_t>(c)];
          zone += std::to_string(c + 1) + "\n0 " + std::to_string(2 * v) + "\n.\n";
          zone += "0\n" + std::to_string(c + 1) + " " + std::to_string(-2 * v) + "\n.\n";
        }
        input +=
            "getTransitions\n" + locationText + "\n.\n" + zone + ".\n" + values + "\n.\nversion\n";
        std::string state = "0 " + std::to_string(locations.size()) + " " + locationText +
                            std::to_string(count) + " " + values + "0 ";
        for (int v : point)
          state += std::to_string(v) + " ";
        concreteStates.push_back(state);
        input += "concreteGetSuccessor\n" + state + "\n0\n.\nversion\n";
      }
      const std::vector<std::string> replies = repliesOf(input);
      ASSERT_EQ(replies.size(), 1 + 2 * points.size());

      // What each listing offers at each point; kind 2 marks a symbolic successor that its
      // invariants refuse.
      std::vector<std::map<std::string, int>> symbolic(points.size());
      std::vector<std::map<std::string, std::string>> concrete(points.size());
      std::vector<bool> valid(points.size());
      std::set<std::string> candidates;
      for (std::size_t k = 0; k < points.size(); ++k) {
        int kind = -1;
        for (const std::string &line : lines(replies[1 + 2 * k])) {
          if (line == "0" || line == "1" || line == "2" || line == "3")
            kind = std::stoi(line);
          else if (line.find(';') != std::string::npos) {
            symbolic[k][join(tokens(line), 1)] = kind;
            candidates.insert(join(tokens(line), 1));
          }
        }
        const std::string &reply = replies[2 + 2 * k];
        valid[k] = reply.rfind("ok\n", 0) == 0;
        if (!valid[k]) {
          EXPECT_EQ(reply, "error\n$State_violates_invariant.\n") << concreteStates[k];
          continue;
        }
        for (const std::string &line : lines(reply)) {
          const std::vector<std::string> words = tokens(line);
          if (line.find(';') == std::string::npos || words.size() < 12)
            continue;
          if (words[1] == "0.000000" && words[2] == "0")
            concrete[k][join(words, 11)] = words[5] + " " + words[6];
        }
      }

      // Then every transition seen anywhere, taken at every point.
      std::string takes = upload;
      std::vector<std::pair<std::size_t, std::string>> asked;
      for (std::size_t k = 0; k < points.size(); ++k) {
        if (!valid[k])
          continue;
        for (const std::string &transition : candidates) {
          takes += "concreteGetSuccessor\n" + concreteStates[k] + "\n" +
                   transitionRequest(transition) + "\n.\nversion\n";
          asked.emplace_back(k, transition);
        }
      }
      const std::vector<std::string> taken = repliesOf(takes);
      ASSERT_EQ(taken.size(), 1 + asked.size());

      for (std::size_t k = 0; k < points.size(); ++k) {
        if (!valid[k])
          continue;
        SCOPED_TRACE(concreteStates[k]);
        for (const std::string &transition : candidates) {
          const auto s = symbolic[k].find(transition);
          const auto c = concrete[k].find(transition);
          const bool listed = s != symbolic[k].end();
          EXPECT_EQ(listed, c != concrete[k].end()) << transition;
          if (listed && c != concrete[k].end()) {
            EXPECT_EQ(s->second == 0, c->second == "0.000000 0")
                << transition << " successor window from " << c->second;
          }
        }
      }
      for (std::size_t a = 0; a < asked.size(); ++a) {
        const auto &[k, transition] = asked[a];
        const auto s = symbolic[k].find(transition);
        const bool takes0 = s != symbolic[k].end() && s->second == 0;
        EXPECT_EQ(taken[1 + a].rfind("ok\n", 0) == 0, takes0)
            << concreteStates[k] << " / " << transition << ": " << taken[1 + a];
      }
    }
  }
}

} // namespace
