// Deadlocks where clocks stand still. Where a clock stops, the valuations from which an edge can
// still be taken are in general no zone, and a deadlocked part worked out over zones came out too
// small: a reachable deadlock was missed and "none found" read as sure. The deadlocked part is
// now never smaller than the real one, and a deadlock found where clocks stood still gets the
// approximate letter. Checked on a hand-made model that strands a run, and against an exact
// reference (delays as unknowns, rational feasibility) on seeded random networks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "oracle/delay_paths.h"
#include "symbolic_kit.h"
#include "test_seed.h"

namespace {

using symbolic_test::Kit;
using symbolic_test::KitJob;

/// The letter of a finished job: T, F, M, N, E, or '?' for anything else.
char letter(const KitJob &job) {
  switch (job.status) {
  case AbstractJob::Status(2):
    return 'T';
  case AbstractJob::Status(3):
    return 'F';
  case AbstractJob::Status(4):
    return 'M';
  case AbstractJob::Status(5):
    return 'N';
  case AbstractJob::Status(6):
    return 'E';
  default:
    return '?';
  }
}

/// L is entered with s == 3 and x == y == 0; s stands still there, the edge to L2 needs x to
/// reach s (a delay of 3) and the invariant allows 2: the run is stranded in L.
std::string strandedModel(bool lastEdge) {
  std::string text = symbolic_test::readSource("tests/server/fixtures/stopwatch_strand.xml");
  if (!lastEdge) {
    const std::string last = "<transition><source ref=\"l2\"/><target ref=\"l2\"/><label "
                             "kind=\"guard\">x &gt;= 10";
    const std::size_t at = text.find(last);
    EXPECT_NE(at, std::string::npos);
    text.erase(at, text.find("</transition>", at) + 13 - at);
  }
  return text;
}

struct Query {
  const char *property;
  const char *sure; ///< the sure letter the right answer has
};
const Query kStranded[] = {
    {"E<> deadlock", "T"}, {"A[] not deadlock", "F"}, {"E<> P.L && deadlock", "T"},
    {"A<> P.L2", "F"},     {"E[] not P.L2", "T"},     {"P.L --> P.L2", "F"},
    {"E<> P.L2", "T"},     {"A[] not P.L2", "F"},
};

/// The approximate letter that may stand for a sure one: a property that holds may be M, one
/// that fails may be N.
bool agrees(char got, char sure) {
  if (got == sure) {
    return true;
  }
  return (sure == 'T' && got == 'M') || (sure == 'F' && got == 'N');
}

TEST(StopwatchDeadlock, StrandedRunUnderEveryOption) {
  struct Variant {
    bool lastEdge;
    int extrapolation;
  };
  const Variant variants[] = {{true, 0}, {true, 2}, {false, 1}};
  for (const Variant &variant : variants) {
    for (int order = 0; order < 3; ++order) {
      for (int representation : {0, 1, 3}) {
        for (int trace = 0; trace < 2; ++trace) {
          Options options = symbolic_test::kitOptions();
          options.order = order;
          options.representation = representation;
          options.traceKind = trace;
          options.extrapolation = variant.extrapolation;
          options.reduction = order % 3;
          Kit kit(strandedModel(variant.lastEdge), options);
          for (const Query &q : kStranded) {
            const char got = letter(kit.check(q.property));
            EXPECT_TRUE(agrees(got, q.sure[0]))
                << q.property << ": " << got << " (order " << order << ", representation "
                << representation << ", trace " << trace << ", extrapolation "
                << variant.extrapolation << ", last edge " << variant.lastEdge << ")";
          }
        }
      }
    }
  }
}

/// The deadlocked part of the state in L, reached by L0 -> L1 -> L, holds (x, y, s) = (1, 1, 3)
/// and the start of the stranded run, and nothing from which the edge can be taken.
TEST(StopwatchDeadlock, DeadlockedPartOfTheStrandedState) {
  Kit kit(strandedModel(true));
  System &system = *kit.checker().getSystem();
  ExpressionRef deadlock(
      new DeadlockExpr(kit.checker().getFilterConfiguration(), SystemRef(&system)));
  SymbolicState *state = system.getInitialState(nullptr);
  struct Recycle {
    SymbolicState *s;
    ~Recycle() { s->recycle(); }
  } recycle{state};
  state->setLocation(0, system.getProcesses()[0]->getLocations()[2]);
  // The zone the simulator shows for L: y <= x <= y + 2, 1 <= s <= 3, x <= s, y <= 2.
  dbm::fed_t &zone = state->getZone();
  zone.setEmpty(4);
  zone.makeUnconstrained();
  const dbm::diffconstraint_t constraints[] = {
      {2, 1, dbm::makeRaw(0, true)}, {1, 2, dbm::makeRaw(2, true)}, {0, 3, dbm::makeRaw(-1, true)},
      {3, 0, dbm::makeRaw(3, true)}, {1, 3, dbm::makeRaw(0, true)}, {2, 0, dbm::makeRaw(2, true)},
  };
  zone.addConstraints(constraints, 6);
  ASSERT_NE(deadlock->evaluate(state), 0);
  struct Point {
    double x, y, s;
    bool deadlocked;
  };
  const Point points[] = {
      {1, 1, 3, true},  {0, 0, 3, true},  {2, 2, 3, true},
      {1, 0, 1, false}, {1, 1, 2, false}, {0.5, 0, 1.5, false},
  };
  for (const Point &p : points) {
    const double v[] = {0, p.x, p.y, p.s};
    if (p.deadlocked) {
      EXPECT_TRUE(state->getZone().containsValuation(v, 4)) << p.x << " " << p.y << " " << p.s;
    } else {
      EXPECT_FALSE(state->getZone().containsValuation(v, 4)) << p.x << " " << p.y << " " << p.s;
    }
  }
}

// ---- Differential ---------------------------------------------------------------------------

namespace dp = delay_paths;

dp::Atom randomAtom(int clocks, bool guard, std::mt19937 &random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  dp::Atom a;
  a.i = pick(0, clocks - 1);
  if (pick(0, 2) == 0) {
    a.j = (a.i + pick(1, clocks - 1)) % clocks;
    a.k = pick(0, 2) == 0 ? 0 : pick(guard ? -2 : 0, 3);
  } else {
    a.k = pick(guard ? 0 : 1, 4);
  }
  a.lower = guard && pick(0, 1) == 0;
  return a;
}

/// A random network; `strand` becomes the location of P0 where a stopped clock may strand a run
/// (the way on is the next location), -1 when there is none.
dp::Network randomNetwork(std::mt19937 &random, int &strand) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  dp::Network net;
  net.clocks = pick(2, 3);
  strand = -1;
  const int processes = pick(1, 3);
  for (int p = 0; p < processes; ++p) {
    dp::Process proc;
    const int locations = processes == 3 ? pick(2, 3) : pick(2, 4);
    for (int l = 0; l < locations; ++l) {
      dp::Location loc;
      const int kind = pick(0, 9);
      loc.kind = kind < 7 ? 0 : kind < 9 ? 1 : 2;
      for (int a = pick(0, 2); a > 0; --a) {
        loc.invariant.push_back(randomAtom(net.clocks, false, random));
      }
      if (pick(0, 2) == 0) {
        loc.stopped.push_back(pick(0, net.clocks - 1));
      }
      proc.locations.push_back(loc);
    }
    for (int l = 0; l + 1 < locations; ++l) {
      for (int e = pick(1, 2); e > 0; --e) {
        dp::Edge edge;
        edge.source = l;
        edge.target = pick(l + 1, locations - 1);
        for (int a = pick(0, 2); a > 0; --a) {
          edge.guard.push_back(randomAtom(net.clocks, true, random));
        }
        if (processes > 1 && pick(0, 3) == 0) {
          edge.sync = pick(1, 2);
        }
        for (int c = 0; c < net.clocks; ++c) {
          if (pick(0, 3) == 0) {
            edge.resets.push_back(c);
          }
        }
        proc.edges.push_back(edge);
      }
    }
    net.processes.push_back(proc);
  }
  if (net.clocks == 3 && pick(0, 2) != 0) {
    // P0 becomes a way on that a stopped clock may strand: it waits in L0 and L1 up to c1 == 3,
    // setting c0 to 0 on the way to L1 and c2 on the way to S; in S c1 stands still, the edge
    // out needs c0 to catch up with c1, and c2 <= k may end the wait first. The edge can be
    // taken from S where c1 - c0 + c2 <= k, which is no zone.
    dp::Process proc;
    proc.locations.resize(4);
    proc.locations[0].invariant = {dp::Atom{1, -1, 3, false}};
    proc.locations[1].invariant = {dp::Atom{1, -1, 3, false}};
    proc.locations[2].invariant = {dp::Atom{0, 1, 0, false}, dp::Atom{2, -1, pick(1, 2), false}};
    proc.locations[2].stopped = {1};
    dp::Edge first;
    first.target = 1;
    first.guard = {dp::Atom{1, -1, pick(0, 2), true}};
    first.resets = {0};
    dp::Edge second;
    second.source = 1;
    second.target = 2;
    second.resets = {2};
    if (net.processes.size() > 1 && pick(0, 2) == 0) {
      second.sync = pick(1, 2);
    }
    dp::Edge out;
    out.source = 2;
    out.target = 3;
    out.guard = {dp::Atom{0, 1, 0, true}};
    proc.edges = {first, second, out};
    net.processes[0] = proc;
    strand = 2;
  }
  return net;
}

struct Case {
  std::string property;
  bool holds;
};

std::vector<Case> queries(const dp::Network &net, const dp::Answers &answers, int strand,
                          std::mt19937 &random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto location = [&](int &p, int &l) {
    p = pick(0, static_cast<int>(net.processes.size()) - 1);
    l = pick(0, static_cast<int>(net.processes[static_cast<std::size_t>(p)].locations.size()) - 1);
    return "P" + std::to_string(p) + ".L" + std::to_string(l);
  };
  std::vector<Case> out;
  out.push_back({"E<> deadlock", answers.deadlock});
  out.push_back({"A[] not deadlock", !answers.deadlock});
  out.push_back({"E<> not deadlock", answers.live});
  out.push_back({"A[] deadlock", !answers.live});
  for (int n = 0; n < 2; ++n) {
    int p = 0;
    int l = 0;
    const std::string at = location(p, l);
    const auto up = static_cast<std::size_t>(p);
    const auto ul = static_cast<std::size_t>(l);
    out.push_back({"E<> " + at, answers.reachable[up][ul]});
    out.push_back({"E<> " + at + " && deadlock", answers.deadlockAt[up][ul]});
    out.push_back({"E[] not " + at, answers.avoids[up][ul]});
    out.push_back({"A<> " + at, !answers.avoids[up][ul]});
    int q = 0;
    int m = 0;
    const std::string to = location(q, m);
    out.push_back(
        {at + " --> " + to,
         !answers.leadsFails[up][ul][static_cast<std::size_t>(q)][static_cast<std::size_t>(m)]});
  }
  if (strand >= 0) {
    // Other runs end in deadlocks too; these ask about the stranded one alone.
    const auto s = static_cast<std::size_t>(strand);
    const std::string at = "P0.L" + std::to_string(strand);
    const std::string next = "P0.L" + std::to_string(strand + 1);
    out.push_back({"E<> " + at + " && deadlock", answers.deadlockAt[0][s]});
    out.push_back({at + " --> " + next, !answers.leadsFails[0][s][0][s + 1]});
  }
  return out;
}

TEST(StopwatchDeadlock, DifferentialAgainstExactPaths) {
  const std::uint32_t seed = karvel::test::seed(9402);
  std::mt19937 random(seed);
  const int models = karvel::test::plainOrSanitized(200, 25);
  int sure = 0;
  int approximate = 0;
  int undecided = 0;
  for (int n = 0; n < models; ++n) {
    int strand = -1;
    const dp::Network net = randomNetwork(random, strand);
    dp::Answers answers;
    try {
      answers = dp::Reference(net).run();
    } catch (const dp::Undecided &) {
      ++undecided;
      continue;
    }
    const std::vector<Case> cases = queries(net, answers, strand, random);
    Options options = symbolic_test::kitOptions();
    options.order = std::uniform_int_distribution<int>(0, 1)(random);
    const int representations[] = {0, 1, 3};
    options.representation = representations[std::uniform_int_distribution<int>(0, 2)(random)];
    options.extrapolation = std::uniform_int_distribution<int>(0, 2)(random);
    options.traceKind = std::uniform_int_distribution<int>(0, 1)(random);
    const std::string text = net.xml();
    Kit kit(text, options);
    for (const Case &c : cases) {
      const char got = letter(kit.check(c.property));
      const bool contradicts = (got == 'T' && !c.holds) || (got == 'F' && c.holds) ||
                               (got != 'T' && got != 'F' && got != 'M' && got != 'N');
      if (got == 'T' || got == 'F') {
        ++sure;
      } else {
        ++approximate;
      }
      EXPECT_FALSE(contradicts) << "seed " << seed << ", model " << n << ": " << c.property
                                << " answered " << got << ", the reference says "
                                << (c.holds ? "holds" : "fails") << "\n"
                                << text;
      if (contradicts) {
        return;
      }
    }
  }
  std::printf("%d networks, %d undecided; %d answers sure, %d approximate\n", models, undecided,
              sure, approximate);
  // The reference must decide most networks, and the checker answer most questions surely.
  EXPECT_LT(undecided, models / 10 + 1);
  EXPECT_GT(sure, approximate / 4);
}

} // namespace
