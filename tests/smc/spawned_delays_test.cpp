// Spawned processes in random runs: a process whose drawn delay runs out while none of its edges
// is enabled draws afresh, spawned or not, so its runs go on as those of the same automaton as a
// static process. Every query kind is checked against closed forms on hand models; random
// automata give the same answers spawned at time 0 as static; and a run that stops moving ends
// with the Zeno stop whether it is bounded in time or in steps, while a run bounded in steps in
// which time passes goes on however long no transition fires.
//
// Tolerances. An estimate from n runs of a quantity with variance s^2 lies within
// kZ * s / sqrt(n) of the truth except with probability below 2e-9 (kZ = 6, normal
// approximation; n is at least a few hundred); two independent estimates of the same quantity
// differ by at most kZ * s * sqrt(1/n1 + 1/n2) as often. Over the few hundred comparisons here a
// chance failure is then far rarer than once in a million runs. Hypothesis tests are run at
// alpha = beta = 1e-7 with the truth 0.1 away from the threshold. Under the address sanitizer
// the checks take fewer runs, and the tolerances grow accordingly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "concrete_run.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::document;
using smc_test::Loc;
using smc_test::StatisticalCheck;

constexpr double kZ = 6.0;
const std::string kZeno = "Run exceeds 100000 steps: probably Zeno behavior.\n";

// The precision of the estimates, and the runs of the expected values and simulations.
const double kEpsilon = karvel::test::plainOrSanitized(2, 5) / 100.0;
const int kRuns = karvel::test::plainOrSanitized(4000, 800);

Options closedFormOptions() {
  Options options = smc_test::statisticalOptions();
  options.alpha = 1e-7;
  options.beta = 1e-7;
  options.epsilon = kEpsilon;
  options.smcParametric = false;
  return options;
}

/// The runs a check made, from its result text "(N runs) ..."; 0 without one.
int runsOf(const std::string &feedback) {
  int runs = 0;
  return std::sscanf(feedback.c_str(), "(%d runs)", &runs) == 1 ? runs : 0;
}

std::string withRuns(const char *pattern, int runs) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, runs);
  return text;
}

// P, spawned at time 0 by a committed M, waits an exponential time (rate 1) and can leave A only
// while c <= 1: it sets done with probability 1 - e^-1, else it draws afresh, finds no edge it can
// ever take and the run waits for ever.
const std::string kLate = document(
    "dynamic P(); int done;",
    automaton("P", {{"A", "", "1"}, {"B"}}, {{"A", "B", "c <= 1", "", "done = 1"}}, "clock c;") +
        automaton("M", {{"A", "", "", false, true}, {"B"}}, {{"A", "B", "", "", "spawn P()"}}),
    "system M;");

// W and M race with rates 1 once M has spawned W; M's move closes W's edge: done with
// probability 1/2 (within time 5, (1 - e^-10) / 2).
const std::string kRace =
    document("dynamic W(); int open = 1; int done;",
             automaton("W", {{"S", "", "1"}, {"G"}}, {{"S", "G", "open == 1", "", "done = 1"}}) +
                 automaton("M", {{"I", "", "", false, true}, {"A", "", "1"}, {"B"}},
                           {{"I", "A", "", "", "spawn W()"}, {"A", "B", "", "", "open = 0"}}),
             "system M;");

// M spawns W again each time the last one has exited; a W exits (and counts) only if its
// exponential delay (rate 1) ends by c = 1, else it waits for ever. The exited W's slot serves the
// next spawn. count reaches k with probability q^k, q = 1 - e^-1; two steps per W.
const std::string kRespawn = document(
    "dynamic W(); int alive; int count;",
    automaton("W", {{"S", "", "1"}, {"D"}},
              {{"S", "D", "c <= 1", "", "count = count + 1, alive = 0, exit()"}}, "clock c;") +
        automaton("M", {{"I", "", "", false, true}, {"A", "", "2"}},
                  {{"I", "A", "", "", "alive = 1, spawn W()"},
                   {"A", "A", "alive == 0", "", "alive = 1, spawn W()"}}),
    "system M;");

/// A truth: the mean of the quantity a run yields and its variance per run.
struct Truth {
  double mean;
  double variance;
};

Truth bernoulli(double p) { return {p, p * (1 - p)}; }

/// The largest count kRespawn reaches in `steps` steps: q^k (1 - q) for k below steps / 2, the
/// rest on steps / 2.
Truth respawnCount(int steps) {
  const double q = 1 - std::exp(-1.0);
  const int most = steps / 2;
  double mean = 0, square = 0;
  for (int k = 1; k <= most; ++k) {
    const double p = std::pow(q, k) * (k < most ? 1 - q : 1.0);
    mean += k * p;
    square += k * k * p;
  }
  return {mean, square - mean * mean};
}

enum class Kind {
  Estimate, // a probability or a mean, with its runs in the result text
  Simulate, // the share of the runs whose last recorded value is 1
  Holds,    // a hypothesis test or comparison that holds
  Fails,    // one that does not
};

struct Case {
  const std::string *model;
  std::string query;
  Truth truth;
  Kind kind;
};

/// Checks one row; a failed assertion ends the row only.
void checkCase(const Case &k, std::uint32_t seed) {
  StatisticalCheck c(*k.model, closedFormOptions());
  base::ObjectRef<smc_test::CheckJob> job = c.check(k.query, seed);
  const std::string feedback = c.feedback();
  SCOPED_TRACE(feedback);
  EXPECT_FALSE(job->runsAborted);
  EXPECT_TRUE(job->errors.empty());
  switch (k.kind) {
  case Kind::Estimate: {
    ASSERT_EQ(job->status, AbstractJob::SATISFIED);
    const int n = runsOf(feedback);
    ASSERT_GT(n, 100);
    EXPECT_NEAR(job->estimate, k.truth.mean, kZ * std::sqrt(k.truth.variance / n));
    break;
  }
  case Kind::Simulate: {
    ASSERT_EQ(job->simulation.series.size(), 1u);
    const std::vector<std::vector<SimulationSeries::Point>> &runs = job->simulation.series[0].runs;
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kRuns));
    int ones = 0;
    for (const std::vector<SimulationSeries::Point> &points : runs) {
      ASSERT_FALSE(points.empty());
      ones += points.back().value == 1 ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(ones) / kRuns, k.truth.mean,
                kZ * std::sqrt(k.truth.variance / kRuns));
    break;
  }
  case Kind::Holds:
    EXPECT_EQ(job->status, AbstractJob::SATISFIED);
    break;
  case Kind::Fails:
    EXPECT_EQ(job->status, AbstractJob::NOT_SATISFIED);
    break;
  }
}

TEST(SpawnedDelays, QueriesMeetTheClosedForms) {
  const double late = 1 - std::exp(-1.0);
  const double raceInTime = (1 - std::exp(-10.0)) / 2;
  const double q3 = std::pow(late, 3);
  const Case cases[] = {
      {&kLate, "Pr[<=5] (<> done == 1)", bernoulli(late), Kind::Estimate},
      {&kLate, "Pr[#<=50] (<> done == 1)", bernoulli(late), Kind::Estimate},
      {&kLate, "Pr[<=5] ([] done == 0)", bernoulli(1 - late), Kind::Estimate},
      {&kLate, withRuns("E[<=5; %d] (max: done)", kRuns), bernoulli(late), Kind::Estimate},
      {&kLate, withRuns("E[#<=50; %d] (max: done)", kRuns), bernoulli(late), Kind::Estimate},
      {&kLate, withRuns("simulate %d [<=5] {done}", kRuns), bernoulli(late), Kind::Simulate},
      {&kLate, withRuns("simulate %d [#<=50] {done}", kRuns), bernoulli(late), Kind::Simulate},
      {&kLate, "Pr (<>[0,5] done == 1)", bernoulli(late), Kind::Estimate},
      {&kLate, "Pr[<=5] (<> done == 1) >= 0.53", {}, Kind::Holds},
      {&kLate, "Pr[#<=50] (<> done == 1) >= 0.73", {}, Kind::Fails},
      // Nothing is done in the first step (the spawn), and done never becomes 2.
      {&kLate, "Pr[#<=50] (<> done == 1) >= Pr[#<=1] (<> done == 1)", {}, Kind::Holds},
      {&kLate, "Pr[<=5] (<> done == 2) >= Pr[<=5] (<> done == 1)", {}, Kind::Fails},
      {&kRace, "Pr[<=5] (<> done == 1)", bernoulli(raceInTime), Kind::Estimate},
      {&kRace, "Pr[#<=50] (<> done == 1)", bernoulli(0.5), Kind::Estimate},
      {&kRace, withRuns("E[<=5; %d] (max: done)", kRuns), bernoulli(raceInTime), Kind::Estimate},
      {&kRace, withRuns("E[#<=50; %d] (max: done)", kRuns), bernoulli(0.5), Kind::Estimate},
      {&kRace, withRuns("simulate %d [<=5] {done}", kRuns), bernoulli(raceInTime), Kind::Simulate},
      {&kRace, withRuns("simulate %d [#<=50] {done}", kRuns), bernoulli(0.5), Kind::Simulate},
      {&kRace, "Pr (<>[0,5] done == 1)", bernoulli(raceInTime), Kind::Estimate},
      {&kRace, "Pr[<=5] (<> done == 1) >= 0.4", {}, Kind::Holds},
      {&kRace, "Pr[#<=50] (<> done == 1) >= 0.6", {}, Kind::Fails},
      {&kRespawn, "Pr[<=100] (<> count >= 3)", bernoulli(q3), Kind::Estimate},
      {&kRespawn, "Pr[#<=30] (<> count >= 3)", bernoulli(q3), Kind::Estimate},
      {&kRespawn, withRuns("E[#<=30; %d] (max: count)", kRuns), respawnCount(30), Kind::Estimate},
      {&kRespawn, withRuns("simulate %d [#<=30] {count >= 3}", kRuns), bernoulli(q3),
       Kind::Simulate},
      {&kRespawn, "Pr (<>[0,100] count >= 3)", bernoulli(q3), Kind::Estimate},
  };
  const std::uint32_t seed = karvel::test::seed(9500);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.query + " (seed " + std::to_string(seed) + ")");
    checkCase(k, seed);
  }
}

// P leaves A at once, time and again, but both branches weigh 0, so it never moves: time grows by
// about 1e-6 a step and no transition fires. Every query ends with the Zeno stop, a run bounded in
// steps as much as one bounded in time.
TEST(SpawnedDelays, RunsThatStopMovingEndAsZeno) {
  const std::string stalled = document(
      "int w = 0; int done;",
      automaton("P", {{"A", "", "1000000"}, {"B"}, {"Q", "", "", false, false, true}},
                {{"A", "Q"}, {"Q", "B", "", "", "done = 1", "w"}, {"Q", "B", "", "", "", "w"}}),
      "system P;");
  const char *const queries[] = {
      "Pr[<=5] (<> done == 1)",          "Pr[#<=50] (<> done == 1)",
      "Pr[#<=50] (<> done == 1) >= 0.5", "Pr[#<=50] (<> done == 1) >= Pr[#<=50] (<> done == 0)",
      "E[<=5; 20] (max: done)",          "E[#<=50; 20] (max: done)",
      "simulate 3 [<=5] {done}",         "simulate 3 [#<=50] {done}",
      "Pr (<>[0,5] done == 1)",
  };
  for (const char *query : queries) {
    Options options = smc_test::statisticalOptions();
    options.smcParametric = false;
    StatisticalCheck c(stalled, options);
    base::ObjectRef<smc_test::CheckJob> job = c.check(query, 7);
    EXPECT_EQ(c.feedback(), kZeno) << query;
    EXPECT_EQ(job->status, AbstractJob::NOT_SATISFIED) << query;
  }
}

// P's clock runs at a rate read from a variable, so runs advance in fixed steps of 0.001; its one
// edge opens at x = 120, after 120000 steps in which no transition fires but time passes. A run
// bounded in steps goes on through them.
TEST(SpawnedDelays, RunsBoundedInStepsGoOnWhileTimePasses) {
  const std::string slow = document(
      "int r = 1; int done; clock x;",
      automaton("P", {{"A", "x' == r", "1"}, {"B"}}, {{"A", "B", "x >= 120", "", "done = 1"}}),
      "system P;");
  Options options = smc_test::statisticalOptions();
  options.dt = 0.001;
  StatisticalCheck c(slow, options);
  base::ObjectRef<smc_test::CheckJob> job = c.check("E[#<=3; 2] (max: done)", 3);
  EXPECT_EQ(c.feedback().rfind("(2 runs) ", 0), 0u) << c.feedback();
  EXPECT_EQ(job->status, AbstractJob::SATISFIED);
  EXPECT_EQ(job->estimate, 1.0);
  job = c.check("simulate 1 [#<=3] {done}", 3);
  ASSERT_EQ(job->simulation.series.size(), 1u) << c.feedback();
  ASSERT_EQ(job->simulation.series[0].runs.size(), 1u);
  EXPECT_EQ(job->simulation.series[0].runs[0].back().value, 1.0) << c.feedback();
}

// ---- static against spawned ---------------------------------------------------------------------

/// A random automaton P over the global v (0 to 3) and its own clocks c and d. Locations are
/// urgent, committed, bounded by an invariant on c (entered only with c reset, and left by an
/// edge that can fire before the bound) or unbounded with an exponential rate; urgent and
/// committed locations have an edge without guard and lead to the others only, so that time
/// passes on every cycle.
std::string randomAutomaton(std::mt19937 &random) {
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int count = pick(2, 4);
  std::vector<Loc> locations;
  std::vector<int> bounds(static_cast<std::size_t>(count), 0); // invariant bound, 0: none
  std::vector<bool> instant(static_cast<std::size_t>(count), false);
  for (int l = 0; l < count; ++l) {
    Loc loc{"L" + std::to_string(l)};
    const int kind = l == 0 ? pick(2, 9) : pick(0, 9);
    if (kind == 0) {
      loc.urgent = true;
    } else if (kind == 1) {
      loc.committed = true;
    } else if (kind <= 5) {
      bounds[static_cast<std::size_t>(l)] = pick(2, 5);
      loc.invariant = "c <= " + std::to_string(bounds[static_cast<std::size_t>(l)]);
    } else {
      loc.rate = std::to_string(pick(1, 3));
    }
    instant[static_cast<std::size_t>(l)] = kind <= 1;
    locations.push_back(loc);
  }
  auto target = [&](bool fromInstant) {
    for (;;) {
      const int t = pick(0, count - 1);
      if (!fromInstant || !instant[static_cast<std::size_t>(t)]) {
        return t;
      }
    }
  };
  auto update = [&](int to) {
    std::vector<std::string> parts;
    switch (pick(0, 3)) {
    case 0:
      parts.push_back("v = " + std::to_string(pick(0, 3)));
      break;
    case 1:
      parts.push_back("v = (v + 1) % 4");
      break;
    case 2:
      parts.push_back("d = 0");
      break;
    default:
      break;
    }
    if (bounds[static_cast<std::size_t>(to)] > 0 || pick(0, 2) == 0) {
      parts.push_back("c = 0");
    }
    std::string text;
    for (const std::string &p : parts) {
      text += (text.empty() ? "" : ", ") + p;
    }
    return text;
  };
  std::vector<Arc> arcs;
  for (int l = 0; l < count; ++l) {
    const auto at = static_cast<std::size_t>(l);
    const std::string from = locations[at].id;
    const int edges = pick(1, 3);
    for (int e = 0; e < edges; ++e) {
      std::string guard;
      if (e == 0 && (instant[at] || bounds[at] > 0)) {
        // The way out of a location time cannot leave: never blocked, within the bound.
        if (bounds[at] > 0 && pick(0, 1) == 0) {
          guard = "c >= " + std::to_string(pick(0, bounds[at] - 1));
        }
      } else if (!instant[at]) {
        // A guard that closes, or one that data keep shut, lets a delay run out with no move.
        switch (pick(0, 5)) {
        case 0:
          guard = "c >= " + std::to_string(pick(1, 4));
          break;
        case 1:
          guard = "c <= " + std::to_string(pick(1, 4));
          break;
        case 2:
          guard = "d >= " + std::to_string(pick(1, 6));
          break;
        case 3:
          guard = "v == " + std::to_string(pick(0, 3));
          break;
        case 4:
          guard = "v != " + std::to_string(pick(0, 3));
          break;
        default:
          break;
        }
      }
      const int to = target(instant[at]);
      arcs.push_back({from, locations[static_cast<std::size_t>(to)].id, guard, "", update(to)});
    }
  }
  return automaton("P", locations, arcs, "clock c, d;");
}

/// The automaton as the one static process, and spawned at time 0 by a committed M.
struct Variants {
  std::string plain;
  std::string spawned;
};

Variants variantsOf(const std::string &p) {
  return {document("int[0,3] v;", p, "system P;"),
          document("dynamic P(); int[0,3] v;",
                   p + automaton("M", {{"I", "", "", false, true}, {"B"}},
                                 {{"I", "B", "", "", "spawn P()"}}),
                   "system M;")};
}

TEST(SpawnedDelays, SpawnedAutomataAnswerAsStaticOnes) {
  // The spawn is one step more: a step bound of the spawned variant is one higher.
  struct Query {
    const char *plain;
    const char *spawned;
  };
  const Query queries[] = {
      {"Pr[<=8] (<> v == 2)", "Pr[<=8] (<> v == 2)"},
      {"Pr[<=8] ([] v != 3)", "Pr[<=8] ([] v != 3)"},
      {"Pr[#<=6] (<> v == 1)", "Pr[#<=7] (<> v == 1)"},
      {"Pr (<>[2,6] v == 3)", "Pr (<>[2,6] v == 3)"},
  };
  Options options = smc_test::statisticalOptions();
  options.epsilon = karvel::test::plainOrSanitized(3, 6) / 100.0;
  const int automata = karvel::test::plainOrSanitized(30, 10);
  const std::uint32_t seed = karvel::test::seed(9550);
  std::mt19937 random(seed);
  for (int a = 0; a < automata; ++a) {
    const Variants model = variantsOf(randomAutomaton(random));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", automaton " + std::to_string(a) + ":\n" +
                 model.plain);
    StatisticalCheck plain(model.plain, options);
    StatisticalCheck spawned(model.spawned, options);
    for (const Query &q : queries) {
      base::ObjectRef<smc_test::CheckJob> one = plain.check(q.plain, seed + 2 * a);
      base::ObjectRef<smc_test::CheckJob> two = spawned.check(q.spawned, seed + 2 * a + 1);
      ASSERT_EQ(one->status, AbstractJob::SATISFIED) << q.plain << ": " << plain.feedback();
      ASSERT_EQ(two->status, AbstractJob::SATISFIED) << q.spawned << ": " << spawned.feedback();
      const int n1 = runsOf(plain.feedback());
      const int n2 = runsOf(spawned.feedback());
      ASSERT_GT(n1, 0);
      ASSERT_GT(n2, 0);
      const double pooled = (one->estimate * n1 + two->estimate * n2) / (n1 + n2);
      const double spread = std::sqrt(pooled * (1 - pooled) * (1.0 / n1 + 1.0 / n2));
      EXPECT_LE(std::abs(one->estimate - two->estimate), kZ * spread + 1e-12)
          << q.plain << ": " << one->estimate << " from " << n1 << " runs, spawned "
          << two->estimate << " from " << n2;
    }
  }
}

} // namespace
