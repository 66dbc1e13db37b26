// Concrete states that hold spawned processes, replayed. Seeded random walks through models with
// dynamic templates: each step sends the state the previous reply gave (time let pass on its
// running clocks, as a front end does) with a transition of one of its processes, static or
// spawned. The walk is made against fresh servers, which know nothing but the upload; one server
// then runs the whole walk with statistical checks, uploads and option changes between its steps
// (which compile processes of the templates in other orders), and must give every reply of the
// walk: a state text the server wrote reads alike in every server that has the model, and no
// answer depends on what ran before. Every state the walk meets is also sent back as written,
// with no transition, and must come back unchanged: what the server writes it reads, counters of
// its own and references to every kind of storage a spawn may pass included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/session_replies.h"
#include "test_seed.h"

namespace {

/// Walks per model and seed, steps per walk; every step runs a fresh server.
constexpr int kWalks = karvel::test::plainOrSanitized(25, 4);
constexpr int kSteps = 14;

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

/// An edge as the walker may name it: the ranges of its select values.
struct EdgeShape {
  std::vector<std::pair<int, int>> selects;
};

/// A model and what the walker knows of it: the edges of the template of each static process,
/// and of each dynamic template in the order of the model's dynamic declarations (the state
/// texts take the templates in that order).
struct Model {
  const char *name;
  std::string xml;
  std::vector<std::vector<EdgeShape>> statics;
  std::vector<std::vector<EdgeShape>> dynamics;
  /// Statistical queries that make the long server compile processes of its own.
  std::vector<std::string> queries;
};

/// M, committed, spawns a P and may spawn again from B; a P counts `done` up once within a time
/// unit of its start and then ends.
Model spawnInCommitted() {
  return {"spawn in a committed location",
          R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic P(); int[0,20] done;</declaration>
<template><name>P</name><declaration>clock c;</declaration>
<location id="a"><name>A</name><label kind="exponentialrate">1</label></location>
<location id="b"><name>B</name><committed/></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="guard">c &lt;= 1 &amp;&amp; done &lt; 20</label>
<label kind="assignment">done = done + 1</label></transition>
<transition><source ref="b"/><target ref="a"/><label kind="assignment">exit()</label></transition>
</template>
<template><name>M</name><location id="a"><name>A</name><committed/></location>
<location id="b"><name>B</name><label kind="exponentialrate">2</label></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="assignment">spawn P()</label></transition>
<transition><source ref="b"/><target ref="a"/></transition>
</template><system>system M;</system></nta>
)",
          {{{}, {}}},
          {{{}, {}}},
          {"simulate 3 [<=6] { done }", "Pr[<=5] (<> done >= 2)"}};
}

/// Jobs of size 1 or 2 (a value parameter) that work off their size and end; the dispatcher
/// chooses the size with a select.
Model dispatcher() {
  return {"dispatcher of jobs",
          R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int MAX = 3; dynamic Job(int[1,2] size); int[0,3] running;</declaration>
<template><name>Job</name><parameter>int[1,2] size</parameter>
<declaration>int[0,2] left; clock c;</declaration>
<location id="start"><name>Start</name><committed/></location>
<location id="work"><name>Work</name><label kind="invariant">c &lt;= 1</label></location>
<init ref="start"/>
<transition><source ref="start"/><target ref="work"/><label kind="assignment">left = size, c = 0</label></transition>
<transition><source ref="work"/><target ref="work"/><label kind="guard">left &gt; 0 &amp;&amp; c &gt;= 1</label>
<label kind="assignment">left--, c = 0</label></transition>
<transition><source ref="work"/><target ref="work"/><label kind="guard">left == 0</label>
<label kind="assignment">running--, exit()</label></transition>
</template>
<template><name>Dispatcher</name>
<location id="idle"><name>Idle</name><label kind="exponentialrate">1</label></location><init ref="idle"/>
<transition><source ref="idle"/><target ref="idle"/><label kind="select">k : int[1,2]</label>
<label kind="guard">running &lt; MAX</label><label kind="assignment">running++, spawn Job(k)</label></transition>
</template><system>system Dispatcher;</system></nta>
)",
          {{{{{1, 2}}}}},
          {{{}, {}, {}}},
          {"simulate 2 [<=8] { running }", "E[<=8; 10] (max: running)"}};
}

/// Two dynamic templates: P with a constant parameter (an array of that size, folded into its
/// code), Q with a value and a reference parameter; both end themselves.
Model foldedArguments() {
  return {"constant and reference parameters",
          R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic P(const int k); dynamic Q(int[0,9] a, int[0,9] &amp;r);
int[0,9] g; int[0,9] h = 7;</declaration>
<template><name>P</name><parameter>const int k</parameter>
<declaration>clock c; int[0,9] w = k; int[0,9] v[k];</declaration>
<location id="a"><name>A</name><label kind="invariant">c &lt;= 5</label></location>
<location id="b"><name>B</name><committed/></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="guard">c &gt;= 1</label>
<label kind="assignment">g = k, v[k - 1] = w</label></transition>
<transition><source ref="b"/><target ref="a"/><label kind="assignment">exit()</label></transition>
</template>
<template><name>Q</name><parameter>int[0,9] a, int[0,9] &amp;r</parameter><declaration>int[0,9] z = 3;</declaration>
<location id="a"><name>A</name><label kind="exponentialrate">1</label></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="assignment">r = a, exit()</label></transition>
</template>
<template><name>M</name><location id="a"><name>A</name><committed/></location>
<location id="b"><name>B</name><label kind="exponentialrate">1</label></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="assignment">spawn Q(4, h)</label></transition>
<transition><source ref="b"/><target ref="b"/><label kind="assignment">spawn P(2)</label></transition>
<transition><source ref="b"/><target ref="b"/><label kind="assignment">spawn P(1)</label></transition>
<transition><source ref="b"/><target ref="b"/><label kind="assignment">spawn Q(g, g)</label></transition>
</template><system>system M;</system></nta>
)",
          {{{}, {}, {}, {}}},
          {{{}, {}}, {{}}},
          {"simulate 3 [<=6] { g, h }", "Pr[<=6] (<> g == 2)"}};
}

/// Everything a spawned process's values may hold: a value, a boolean and a constant parameter,
/// references to an array cell, a meta variable, a plain variable, a boolean and a broadcast
/// channel, an array sized by the constant, and the counters the compiler adds for a sum over
/// the spawned processes in M's update and for a quantifier in P's own guard.
Model storageKinds() {
  return {"every kind of value and reference",
          R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic P(int[0,3] a, bool b, const int k, int[0,9] &amp;r);
dynamic Q(broadcast chan &amp;c, bool &amp;fl, const int[0,9] &amp;cr);
int[0,9] g; int[0,9] arr[3]; meta int[0,9] m; bool f; clock y; broadcast chan bc; int[0,20] total; int[0,12] seen;</declaration>
<template><name>P</name><parameter>int[0,3] a, bool b, const int k, int[0,9] &amp;r</parameter>
<declaration>int[0,3] v[k]; bool w; int[0,3] s = k % 4; clock c;</declaration>
<location id="a"><name>A</name><label kind="invariant">c &lt;= 2</label></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="guard">c &gt;= 1</label>
<label kind="assignment">r = (r + a) % 10, v[k - 1] = a, c = 0, w = !w, s = a</label></transition>
<transition><source ref="a"/><target ref="a"/><label kind="guard">exists (q : P) (q.s &gt; s)</label>
<label kind="assignment">exit()</label></transition>
</template>
<template><name>Q</name><parameter>broadcast chan &amp;c, bool &amp;fl, const int[0,9] &amp;cr</parameter>
<location id="a"><name>A</name><label kind="exponentialrate">1</label></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="synchronisation">c!</label>
<label kind="assignment">fl = !fl, y = cr</label></transition>
<transition><source ref="a"/><target ref="a"/><label kind="assignment">exit()</label></transition>
</template>
<template><name>M</name><location id="a"><name>A</name><label kind="exponentialrate">1</label></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="select">i : int[0,3]</label>
<label kind="assignment">spawn P(i, i % 2 == 0, i + 1, arr[i % 3])</label></transition>
<transition><source ref="a"/><target ref="a"/><label kind="assignment">spawn P(1, true, 2, g)</label></transition>
<transition><source ref="a"/><target ref="a"/><label kind="assignment">spawn P(2, false, 1, m)</label></transition>
<transition><source ref="a"/><target ref="a"/><label kind="assignment">spawn Q(bc, f, g)</label></transition>
<transition><source ref="a"/><target ref="a"/><label kind="assignment">total = sum (q : P) (q.s), seen = (seen + 1) % 13</label></transition>
</template><system>system M;</system></nta>
)",
          {{{{{0, 3}}}, {}, {}, {}, {}}},
          {{{}, {}}, {{}, {}}},
          {"simulate 2 [<=4] { total, g }", "Pr[<=4] (<> total >= 2)"}};
}

std::string upload(const Model &m) { return "newXMLSystem3\n" + m.xml + ".\n"; }

/// A concrete state as the server wrote it: its tokens, the value pairs marked where a clock
/// runs, and the largest delay its invariants allow.
struct WrittenState {
  std::vector<std::string> locations;
  std::vector<std::string> values;
  std::vector<bool> running;
  double maxDelay = 0;
  bool strict = false;
};

bool parseState(const std::string &line, WrittenState &state) {
  std::istringstream in(line);
  std::size_t slots = 0, count = 0;
  if (!(in >> slots))
    return false;
  state.locations.assign(slots, "");
  for (std::string &location : state.locations)
    in >> location;
  in >> count;
  state.values.assign(count, "");
  state.running.assign(count, false);
  for (std::size_t k = 0; k < count; ++k) {
    std::string flag;
    in >> state.values[k] >> flag;
    // Clock values carry their decimals; a flag 1 there says the clock runs.
    state.running[k] = state.values[k].find('.') != std::string::npos && flag == "1";
  }
  std::string bound, strict;
  in >> bound >> strict;
  state.maxDelay = bound == "inf" ? 1e9 : std::stod(bound);
  state.strict = strict == "1";
  return static_cast<bool>(in);
}

/// The state after `delay` as the request reads it.
std::string requestState(const WrittenState &state, double delay) {
  std::ostringstream out;
  out << "0 " << state.locations.size();
  for (const std::string &location : state.locations)
    out << ' ' << location;
  out << ' ' << state.values.size();
  for (std::size_t k = 0; k < state.values.size(); ++k) {
    if (state.running[k])
      out << ' ' << std::stod(state.values[k]) + delay;
    else
      out << ' ' << state.values[k];
  }
  return out.str();
}

/// The state line of a reply that begins with one ("ok" and the state), without the "ok" that
/// follows a successor on its line; empty for any other reply.
std::string stateLine(const std::string &reply) {
  if (reply.rfind("ok\n", 0) != 0)
    return {};
  std::string line = reply.substr(3, reply.find('\n', 3) - 3);
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "ok") == 0)
    line.erase(line.size() - 2);
  return line;
}

bool stateOfReply(const std::string &reply, WrittenState &state) {
  const std::string line = stateLine(reply);
  return !line.empty() && parseState(line, state);
}

/// A transition of one process of `state`: static process p, or the spawned one of text slot p.
std::string randomTransition(Random &random, const Model &m, const WrittenState &state) {
  std::vector<int> live;
  for (std::size_t p = 0; p < state.locations.size(); ++p)
    if (state.locations[p] != "-1")
      live.push_back(static_cast<int>(p));
  if (live.empty() || pick(random, 10) == 0)
    return "0\n";
  const int p = live[static_cast<std::size_t>(pick(random, static_cast<int>(live.size())))];
  const auto statics = static_cast<int>(m.statics.size());
  const std::vector<EdgeShape> &edges =
      p < statics ? m.statics[static_cast<std::size_t>(p)]
                  : m.dynamics[static_cast<std::size_t>(p - statics) % m.dynamics.size()];
  const int e = pick(random, static_cast<int>(edges.size()));
  std::string text = "1 " + std::to_string(p) + " " + std::to_string(e) + " " +
                     std::to_string(edges[static_cast<std::size_t>(e)].selects.size());
  for (const auto &[low, high] : edges[static_cast<std::size_t>(e)].selects)
    text += " " + std::to_string(low + pick(random, high - low + 1));
  return text + "\n";
}

struct Step {
  std::string request;
  /// The reply of a fresh server that has the model, for the steps that are compared.
  std::string fresh;
  bool compared = false;
  /// A step taken from a state that holds a spawned process.
  bool fromSpawned = false;
  /// For a state sent back as written with no transition: the state line it must answer.
  std::string sentBack = {};
};

/// The step that sends the state of `reply` back as it was written, with no transition.
Step roundTrip(const std::string &reply, const WrittenState &state) {
  Step step{"concreteGetSuccessor\n" + requestState(state, 0.0) + "\n0\n.\n", {}, false};
  step.sentBack = stateLine(reply);
  return step;
}

/// One walk: made against fresh servers, with the long server's extra requests between.
std::vector<Step> walk(Random &random, const Model &m) {
  std::vector<Step> steps;
  auto fresh = [&m](const std::string &request) {
    return server::test::lastReply(upload(m), request);
  };
  Step initial{"concreteGetInitial\n", {}, true};
  initial.fresh = fresh(initial.request);
  steps.push_back(initial);
  WrittenState state;
  if (!stateOfReply(initial.fresh, state))
    return steps;
  steps.push_back(roundTrip(initial.fresh, state));
  for (int k = 0; k < kSteps; ++k) {
    switch (pick(random, 12)) {
    case 0:
      steps.push_back({"modelCheck\n" +
                           m.queries[static_cast<std::size_t>(
                               pick(random, static_cast<int>(m.queries.size())))] +
                           "\n.\n",
                       {},
                       false});
      continue;
    case 1:
      steps.push_back({upload(m), {}, false});
      continue;
    case 2:
      steps.push_back({"setOptions\nreuse 1\nrepresentation 0\n.\n", {}, false});
      continue;
    case 3: {
      Step again{"concreteGetInitial\n", {}, true};
      again.fresh = fresh(again.request);
      steps.push_back(again);
      continue;
    }
    default:
      break;
    }
    static const double kDelays[] = {0.0, 0.25, 0.5, 1.0, 1.5};
    double delay = kDelays[pick(random, 5)];
    if (delay > state.maxDelay || (state.strict && delay == state.maxDelay))
      delay = 0.0;
    Step move{"concreteGetSuccessor\n" + requestState(state, delay) + "\n" +
                  randomTransition(random, m, state) + ".\n",
              {},
              true};
    move.fresh = fresh(move.request);
    move.fromSpawned =
        state.locations.size() > m.statics.size() && move.fresh.rfind("ok\n", 0) == 0;
    steps.push_back(move);
    WrittenState next;
    if (stateOfReply(move.fresh, next)) {
      state = next;
      steps.push_back(roundTrip(move.fresh, state));
    }
  }
  return steps;
}

void runModel(const Model &m, std::uint32_t seed) {
  Random random(seed);
  int compared = 0, fromSpawned = 0, sentBack = 0;
  for (int n = 0; n < kWalks && !testing::Test::HasFailure(); ++n) {
    const std::vector<Step> steps = walk(random, m);
    std::vector<std::string> requests{upload(m)};
    for (const Step &step : steps)
      requests.push_back(step.request);
    const std::vector<std::string> got = server::test::replies(requests);
    ASSERT_EQ(got.size(), requests.size()) << m.name << ", seed " << seed << ", walk " << n;
    std::string session = requests.front();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      session += steps[i].request;
      if (!steps[i].sentBack.empty()) {
        ++sentBack;
        if (stateLine(got[i + 1]) != steps[i].sentBack) {
          ADD_FAILURE() << m.name << ", seed " << seed << ", walk " << n << ", request " << i
                        << ": the state sent back as written\n"
                        << steps[i].sentBack << "\nis answered\n"
                        << got[i + 1] << "the session up to it:\n"
                        << session;
          return;
        }
      }
      if (!steps[i].compared)
        continue;
      ++compared;
      fromSpawned += steps[i].fromSpawned ? 1 : 0;
      if (got[i + 1] != steps[i].fresh) {
        ADD_FAILURE() << m.name << ", seed " << seed << ", walk " << n << ", request " << i << ":\n"
                      << steps[i].request << "the session answers:\n"
                      << got[i + 1] << "a fresh server answers:\n"
                      << steps[i].fresh << "the session up to it:\n"
                      << session;
        return;
      }
    }
  }
  // Not a vacuous comparison: the walks take steps, many from states with spawned processes.
  EXPECT_GT(compared, kWalks * 4) << m.name;
  EXPECT_GT(fromSpawned, kWalks) << m.name;
  EXPECT_GT(sentBack, kWalks * 2) << m.name;
}

TEST(ConcreteReplay, SpawnedStatesReadAlikeInEveryServer) {
  const std::uint32_t seed = karvel::test::seed(1011);
  for (const Model &m : {spawnInCommitted(), dispatcher(), foldedArguments(), storageKinds()})
    runModel(m, seed);
}

} // namespace
