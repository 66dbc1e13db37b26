// Random runs at the edges of their windows, on small random models: invariants and guards that
// leave a window of one point (written every way that means x <= v), strict bounds up to the
// largest double, clocks at rates from 1e-308 to 1e308, stopped clocks under invariants over
// doubles, a monitor whose two guards are complements (strict and weak, negated or not) on an
// urgent channel, a process that moves often while the others' delays are pending, a
// committed process that spawns one whose windows are single points too, a committed process
// that spawns, again and again at one moment, processes that end at once, an invariant over doubles that fails
// where the runs start, and observed values and filters that overflow.
//
// Through the server, every query of every kind gets exactly one framed reply and the server goes
// on to answer `version`. Through the run's own steps, every state a run reaches keeps every
// invariant as the state tests it, the monitor's two guards never hold together, and no step
// ends on an internal fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checker/user_fault.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "server/session_replies.h"
#include "smc/checker_frame.h"
#include "smc/concrete_run.h"
#include "smc/delay_window.h"
#include "smc/run_instances.h"
#include "test_seed.h"
#include "tools/reply_frames.h"

namespace {

constexpr int kModels = karvel::test::plainOrSanitized(40, 8);
constexpr int kRuns = 6;
constexpr int kSteps = 400;

using Random = std::mt19937;
using smc_test::Arc;
using smc_test::automaton;
using smc_test::document;
using smc_test::Loc;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

std::string oneOf(Random &random, const std::vector<std::string> &choices) {
  return choices[static_cast<std::size_t>(pick(random, static_cast<int>(choices.size())))];
}

/// x <= v written one of the ways that mean it.
std::string atMost(Random &random, const std::string &v) {
  return oneOf(random, {"x <= " + v, v + " >= x", "!(x > " + v + ")", "2.0 * x <= " + v + " * 2.0",
                        "x + x <= " + v + " + " + v, v + " - x >= 0"});
}

/// A random model, and whether it has the monitor (static process 1 then, its edges 0 and 1 the
/// two complements).
struct Model {
  std::string text;
  bool monitor = false;
  /// The runs cannot start: an invariant over doubles fails in the initial state.
  bool undefinedStart = false;
};

/// The m-th model: the rarer shapes come in turn, so that a short series has each.
Model randomModel(Random &random, int m) {
  Model model;
  std::vector<Loc> locations{{"A"}, {"B", "", "1"}};
  std::vector<Arc> arcs;
  const std::string urgent = pick(random, 3) == 0 ? "u!" : "";
  std::string reset = "0";
  switch (pick(random, 5)) {
  case 0: {
    // A window of one point: P leaves at v each time, whichever way the invariant is written,
    // from a clock reset to 0 or to a value whose rounding errors exceed the tolerance.
    const std::string base = oneOf(random, {"0", "0", "1000", "100000"});
    const std::string v = base == "0" ? oneOf(random, {"0.1", "0.3", "2.5", "d"}) : base + ".1";
    locations.insert(locations.begin(), Loc{"I", "", "", true});
    locations[1].invariant = atMost(random, v);
    arcs.push_back({"I", "A", "", "", "x = " + base});
    arcs.push_back({"A", "A", oneOf(random, {"x >= " + v, v + " <= x", "!(x < " + v + ")"}), urgent,
                    "x = " + base + ", k++"});
    arcs.push_back({"A", "B", "k >= 3 && x >= " + v, "", ""});
    reset = base;
    break;
  }
  case 1:
    // A strict bound up to the largest double.
    locations[0].invariant =
        "x < " + oneOf(random, {"5", "d", "1e308", "1.7976931348623157e308", "4.5e-324 + 1.0"});
    arcs.push_back({"A", "B", oneOf(random, {"x > 1", "x > 0.5", "!(x <= 0.25)"}), urgent, ""});
    break;
  case 2: {
    // A clock at an extreme rate under a bound; the guard may wait longer than a double holds.
    const std::string rate =
        oneOf(random, {"1e-308", "1e-300", "1e-12", "0.05", "3.0", "1e12", "1e300", "1e308", "r"});
    locations[0].invariant =
        oneOf(random, {"x <= 5", "x <= d", "x < 5", "1e308 >= x"}) + " && x' == " + rate;
    arcs.push_back(
        {"A", "B", oneOf(random, {"x > d", "x > 2", "x >= 0.5", "!(x <= d)"}), urgent, ""});
    break;
  }
  case 3:
    // A stopped clock under an invariant over doubles; P leaves by an exponential delay or not.
    locations[0].invariant = "y' == 0 && " + oneOf(random, {"d >= y", "y <= e", "!(y > e)"});
    locations[0].rate = "2";
    arcs.push_back({"A", "B", oneOf(random, {"x >= 1", "y > 0", "x > d"}), "", ""});
    break;
  default:
    // A strict guard at the end of a weak invariant: no delay leaves, the run is time-locked.
    locations[0].invariant = "x <= " + oneOf(random, {"2", "d", "0.1"});
    arcs.push_back({"A", "B", "x > " + oneOf(random, {"2", "d", "0.1"}), urgent, ""});
    break;
  }
  arcs.push_back({"B", "A", "", "", "x = " + reset});
  std::string templates = automaton("P", locations, arcs);
  std::string system = "system P";

  if (pick(random, 2) == 0) {
    // Two guards that are complements, on an urgent channel: at most one holds at a time.
    model.monitor = true;
    const std::string v = oneOf(random, {"0.1", "2", "d", "2.5", "0.3"});
    const bool strictOut = pick(random, 2) == 0;
    const std::string in = strictOut ? oneOf(random, {"x <= " + v, "!(x > " + v + ")"})
                                     : oneOf(random, {"x < " + v, "!(x >= " + v + ")"});
    const std::string out = strictOut ? oneOf(random, {"x > " + v, "!(x <= " + v + ")"})
                                      : oneOf(random, {"x >= " + v, "!(x < " + v + ")"});
    templates += automaton("M", {{"In"}, {"Out"}},
                           {{"In", "Out", out, "u!", "f++"}, {"Out", "In", in, "u!", "f++"}});
    system += ", M";
  }
  if (pick(random, 2) == 0) {
    // A process that moves often, while the others' delays are pending.
    templates += automaton("Q", {{"Q", "", oneOf(random, {"30", "1"})}}, {{"Q", "Q", "", "", ""}});
    system += ", Q";
  }
  const bool spawns = pick(random, 3) == 0;
  if (spawns) {
    // A committed process spawns one whose stays are windows of one point.
    templates +=
        automaton("W", {{"K", "", "", false, true}, {"L", "z <= 0.25"}},
                  {{"K", "L", "", "", ""}, {"L", "L", "z >= 0.25", urgent, "z = 0"}}, "clock z;");
    templates += automaton("S", {{"I", "", "", false, true}, {"J", "", "1"}},
                           {{"I", "J", "", "", "spawn W()"}});
    system += ", S";
  }
  const bool respawns = m % 4 == 1;
  if (respawns) {
    // A committed process spawns, six times at one moment, processes that end at once (from
    // a committed location or after a window of one point): no time passes while it does, and
    // the processes that ended make room for the next.
    templates += automaton("V", {{"K", "", "", false, true}, {"L", "z <= 0.25"}, {"E"}},
                           {{"K", "E", "", "", "exit()"},
                            {"K", "L", "", "", ""},
                            {"L", "E", "z >= 0.25", "", "exit()"}},
                           "clock z;");
    templates += automaton("G", {{"I", "", "", false, true}, {"J", "", "1"}},
                           {{"I", "I", "s < 6", "", "spawn V(), s++"}, {"I", "J", "s >= 6", "", ""}});
    system += ", G";
  }
  std::string starts;
  if (m % 8 == 3) {
    // An invariant over doubles that fails where the runs start: every run is refused.
    model.undefinedStart = true;
    templates += automaton("U", {{"A", "x + d0 <= 1.0", "1"}}, {});
    system += ", U";
    starts = " double d0 = 2.5;";
  }
  model.text =
      document("clock x, y; double d = " + oneOf(random, {"2.5", "0.1", "1e308", "0.0"}) +
                   "; const double e = " + oneOf(random, {"0.0", "1.5"}) +
                   "; double r = " + oneOf(random, {"1e-308", "1.0", "1e308"}) +
                   "; int k; int f; int s; urgent broadcast chan u;" +
                   (spawns ? " dynamic W();" : "") + (respawns ? " dynamic V();" : "") + starts,
               templates, system + ";");
  return model;
}

const std::vector<std::string> kQueries = {
    "Pr[<=10] (<> P.B)",       "Pr[#<=40] (<> P.B)",       "Pr[<=10] (<> P.B) >= 0.5",
    "E[<=10; 4] (max: k + f)", "simulate 2 [<=10] {x, y}", "Pr (<>[0,10] P.B)",
    // With d = 1e308 the observed value overflows: in runs the filter keeps, and in runs before.
    "simulate 6 [<=10] {d * x, y} : P.B",
};

TEST(SmcWindowEdgesFuzz, EveryQueryGetsOneFramedReplyAndTheServerGoesOn) {
  const std::uint32_t seed = karvel::test::seed(12201);
  Random random(seed);
  int overflows = 0;
  for (int m = 0; m < kModels && !testing::Test::HasFailure(); ++m) {
    const Model model = randomModel(random, m);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", model " + std::to_string(m) + "\n" +
                 model.text);
    std::vector<std::string> requests{"newXMLSystem3\n" + model.text + "\n.\n"};
    for (const std::string &query : kQueries)
      requests.push_back("modelCheck\n" + query + "\n.\n");
    const std::vector<std::string> replies = server::test::replies(requests);
    ASSERT_EQ(replies.size(), requests.size());
    karvel::test::ReplyFollower follower;
    for (std::size_t k = 0; k < requests.size(); ++k) {
      SCOPED_TRACE(requests[k] + replies[k]);
      // The request line by line, the reply after its last line, then the version marker.
      std::istringstream lines(requests[k]);
      std::vector<std::string> sent;
      for (std::string line; std::getline(lines, line);)
        sent.push_back(line + "\n");
      for (std::size_t l = 0; l + 1 < sent.size(); ++l)
        ASSERT_EQ(follower.follow(sent[l], ""), "");
      ASSERT_EQ(follower.follow(sent.back(), replies[k]), "");
      ASSERT_EQ(follower.follow("version\n", karvel::test::kVersionReply), "");
      EXPECT_TRUE(follower.versionAnswered());
      EXPECT_EQ(replies[k].find("the server ended"), std::string::npos);
      overflows += replies[k].find("Overflow on observed variable") != std::string::npos ? 1 : 0;
    }
    // The upload is taken: the queries were answered on the model.
    EXPECT_NE(replies[0].find("\n1\n"), std::string::npos);
    if (model.undefinedStart) {
      // Refused, each with its one reply, and the model stays for the next.
      for (std::size_t k = 1; k < replies.size(); ++k)
        EXPECT_EQ(replies[k], "error\nThe initial state is undefined.\n");
    }
  }
  // Not vacuous: some runs met a value they cannot count with.
  EXPECT_GT(overflows, 0);
}

/// Whether the first two edges of static process 1 (the monitor's complements) both hold.
bool complementsBothHold(System &system, ConcreteState &state) {
  const std::vector<EdgeRef> &edges = system.getProcesses().at(1)->getEdges();
  return edges.at(0)->getGuard()->evaluate(&state) != 0 &&
         edges.at(1)->getGuard()->evaluate(&state) != 0;
}

TEST(SmcWindowEdgesFuzz, NoStateARunReachesBreaksAnInvariant) {
  const std::uint32_t seed = karvel::test::seed(12202);
  Random random(seed);
  int steps = 0;
  int moves = 0;
  int refused = 0;
  for (int m = 0; m < kModels && !testing::Test::HasFailure(); ++m) {
    const Model model = randomModel(random, m);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", model " + std::to_string(m) + "\n" +
                 model.text);
    std::unique_ptr<smc_test::ConcreteRun> made;
    try {
      made = std::make_unique<smc_test::ConcreteRun>(
          model.text, seed + static_cast<std::uint32_t>(m), false, true);
    } catch (const InitialStateUndefinedException &) {
      // No run starts (also where a strict bound leaves no room at the start, x < d with d 0):
      // the replies to such models are the first test's.
      continue;
    }
    EXPECT_FALSE(model.undefinedStart);
    smc_test::ConcreteRun &run = *made;
    const DynamicInstancesRef instances = buildDynamicInstances(run.system());
    const ConcreteState initial(*run.state);
    for (int r = 0; r < kRuns; ++r) {
      run.state = newRunState(initial, instances);
      run.abort = run.infinite = run.stopped = false;
      run.delay->resetRun();
      std::size_t dynamics = dynamicProcessCount(run.system());
      run.trans->prepare();
      for (int k = 0; k < kSteps && !run.abort && !run.infinite; ++k) {
        if (dynamicProcessCount(run.system()) != dynamics) {
          dynamics = dynamicProcessCount(run.system());
          run.trans->prepare();
        }
        const std::int32_t before = run.steps;
        try {
          run.step();
        } catch (const UserFault &) {
          // Refused as the server refuses it: a location whose stay nothing bounds in time
          // (1e308 >= x at the rate 1e-12) and no rate to wait by.
          ++refused;
          break;
        }
        ++steps;
        moves += run.steps - before;
        if (run.abort || run.infinite)
          break;
        std::ostringstream state;
        run.state->print(state);
        ASSERT_TRUE(invariantsHold(*run.state, *run.state))
            << "run " << r << ", step " << k << ": " << state.str();
        if (model.monitor) {
          ASSERT_FALSE(complementsBothHold(run.system(), *run.state))
              << "run " << r << ", step " << k << ": " << state.str();
        }
      }
    }
  }
  // Not vacuous: the runs go on and move.
  EXPECT_GT(steps, kModels * kRuns * 5);
  EXPECT_GT(moves, kModels * kRuns * 2);
  EXPECT_LT(refused, kModels * kRuns / 4);
}

} // namespace
