// Timed formulas decided on runs as the runs are: a state holds from the moment a transition
// enters it until the next one, whatever else the formula holds and wherever a run is cut to
// watch an atom over clocks. The cases that showed the faults, on two one-run models, and random
// models whose runs are all enumerated with their probabilities, each formula judged by a monitor
// of the test's own over every run.
//
// The monitor's reading at a moment of a run (several states entered at one moment follow each
// other there): an atom answers on the state and its clocks at that moment; X f holds when f does
// where the next transition enters its state; f U[a,b] g when g holds at some moment whose
// distance lies in [a,b] and f at every moment from this one up to that one (not at it); f R[a,b]
// g when g holds at every such moment unless f has held at a moment of the window before it. A
// timed formula answers all along a stay as it does at the moment the state was entered.
//
// Tolerances. On a model with one run, or when every run agrees, each run of a check gives the
// same answer, so the estimate must be the truth exactly. Otherwise the estimate is the share of
// N = 738 independent runs; by Hoeffding's inequality it lies farther than
// sqrt(ln(2 / d) / (2 N)) from the truth with probability below d, and d = 1e-9 per check keeps
// a chance failure of the whole test (a few hundred such checks) below once in a million.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "concrete_run.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::Arc;
using smc_test::Loc;
using smc_test::StatisticalCheck;

Options optionsFor(double alpha, double epsilon) {
  Options options = smc_test::statisticalOptions();
  options.alpha = alpha;
  options.epsilon = epsilon;
  return options;
}

// A few runs decide a check whose runs all agree.
const Options kSureOptions = optionsFor(0.1, 0.25);

double estimate(StatisticalCheck &c, const std::string &property, std::uint32_t seed) {
  base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
  EXPECT_EQ(job->status, AbstractJob::SATISFIED) << property << ": " << c.feedback();
  return job->estimate;
}

/// P0 stays in L0 from 0 to 3, in L1 (x = 0, v0 = 1) from 3 to 5, in L2 (x = 0, v0 = 2) after.
const std::string kSteps =
    smc_test::document("int[0,30] v0 = 0;",
                       smc_test::automaton("P0", {{"L0", "x <= 3"}, {"L1", "x <= 2"}, {"L2"}},
                                           {{"L0", "L1", "x >= 3", "", "x = 0, v0 = 1"},
                                            {"L1", "L2", "x >= 2", "", "x = 0, v0 = 2"}},
                                           "clock x;"),
                       "system P0;");

/// Tk is reset at every whole moment; v0 counts the loops.
const std::string kTicks = smc_test::document(
    "int[0,30] v0 = 0;",
    smc_test::automaton("Tk", {{"T0", "x <= 1"}},
                        {{"T0", "T0", "x >= 1", "", "x = 0, v0 = v0 + 1"}}, "clock x;"),
    "system Tk;");

/// y runs at a rate read from a variable, so runs advance in fixed time steps, most of which move
/// nothing; P enters L1 at 3.
const std::string kSteady =
    smc_test::document("int r = 2; clock y;",
                       smc_test::automaton("P", {{"L0", "x <= 3 && y' == r"}, {"L1"}},
                                           {{"L0", "L1", "x >= 3"}}, "clock x;"),
                       "system P;");

/// A property with a sure answer on a model that has one run.
struct SureCase {
  const std::string *model;
  const char *property;
  double truth;
};

/// Checks every case, each model loaded once.
template <std::size_t N> void checkSureCases(const SureCase (&cases)[N], std::uint32_t seed) {
  std::map<const std::string *, std::unique_ptr<StatisticalCheck>> checks;
  for (const SureCase &k : cases) {
    std::unique_ptr<StatisticalCheck> &c = checks[k.model];
    if (!c) {
      c = std::make_unique<StatisticalCheck>(*k.model, kSureOptions);
    }
    EXPECT_EQ(estimate(*c, k.property, seed), k.truth) << k.property << ", seed " << seed;
  }
}

TEST(MitlRuns, MomentsOfTransitionsResetsAndCuts) {
  const SureCase cases[] = {
      // At the moment of a transition the run is in the state the transition enters.
      {&kSteps, "Pr (<>[3,3] P0.L0)", 0},
      {&kSteps, "Pr (<>[3,3] P0.L1)", 1},
      {&kSteps, "Pr (<>[9,9] P0.x == 3)", 0},
      {&kSteps, "Pr ((<>[3,3] P0.L0) || (<>[9,9] P0.x == 3))", 0},
      {&kSteps, "Pr ((<>[3,3] P0.L1) && (<>[9,9] P0.x == 3))", 0},
      {&kSteps, "Pr ([][0,3] P0.x < 3)", 1},
      {&kSteps, "Pr ((P0.x < 3) U[3,3] v0 == 1)", 1},
      {&kSteps, "Pr (<>[3,3] P0.x == 3)", 0},
      {&kSteps, "Pr (<>[0,3] P0.x == 3)", 0},
      {&kSteps, "Pr (<>[2,2] P0.x == 2)", 1},
      {&kSteps, "Pr ([][0,5] P0.x <= 2 || P0.L0)", 1},
      // A moment that holds alone inside a stay: x == 1 at 1 only, x <= 1 up to 1, x > 1 after.
      {&kSteps, "Pr (<>[1,1] P0.x == 1)", 1},
      {&kSteps, "Pr ((<>[0,3] P0.x == 1) && ([][1,1] P0.x <= 1))", 1},
      {&kSteps, "Pr (<>[1,1] P0.x > 1)", 0},
      {&kSteps, "Pr ((P0.x <= 1) U[0,3] (P0.x > 1))", 0},
      {&kSteps, "Pr ((P0.x < 2) R[0,3] (P0.x <= 1))", 1},
      // A cut is no step for the next operator: it looks at the state the next transition enters.
      {&kSteps, "Pr (X P0.x == 1)", 0},
      {&kSteps, "Pr (X P0.x == 2)", 0},
      {&kSteps, "Pr (X P0.x > 2)", 0},
      {&kSteps, "Pr (X (P0.L1 && P0.x == 0))", 1},
      {&kSteps, "Pr (X (X (P0.L2 && v0 == 2)))", 1},
      {&kSteps, "Pr ((<>[1,1] P0.x == 1) && (X P0.L1))", 1},
      // Whole moments are met exactly however many resets came before.
      {&kTicks, "Pr (<>[1,1] Tk.x == 0)", 1},
      {&kTicks, "Pr (<>[2,2] Tk.x == 0)", 1},
      {&kTicks, "Pr (<>[17,17] Tk.x == 0)", 1},
      {&kTicks, "Pr (<>[5,5] Tk.x == 1)", 0},
      {&kTicks, "Pr ([][3,3] Tk.x > 0)", 0},
      {&kTicks, "Pr ([][0,12] Tk.x < 1)", 1},
      {&kTicks, "Pr (<>[2,2] v0 == 2)", 1},
      {&kTicks, "Pr ([][0,0] Tk.x > 0)", 0},
      {&kTicks, "Pr ((<>[2,2] v0 == 2) || ([][0,0] Tk.x > 0))", 1},
      {&kTicks, "Pr ((<>[2,2] v0 == 2) && ([][11,11] v0 == 11))", 1},
      {&kTicks, "Pr ((v0 < 7) U[7,7] (Tk.x == 0 && v0 == 7))", 1},
      // Time steps that move nothing count for the windows all the same.
      {&kSteady, "Pr (<>[3,3] P.L1)", 1},
      {&kSteady, "Pr (<>[2,2] P.L1)", 0},
      {&kSteady, "Pr ([][0,2] P.L0)", 1},
      {&kSteady, "Pr (<>[1,1] y == 2)", 1},
      {&kSteady, "Pr (X P.L1)", 1},
  };
  checkSureCases(cases, karvel::test::seed(9900));
}

/// S stays in A until 1, then resets x, spawns J (whose clock c starts at 0) and stays in B until
/// 6, when it enters C for good.
const std::string kSpawner =
    smc_test::document("dynamic J();",
                       smc_test::automaton("J", {{"W"}}, {}, "clock c;") +
                           smc_test::automaton("S", {{"A", "x <= 1"}, {"B", "x <= 5"}, {"C"}},
                                               {{"A", "B", "x >= 1", "", "x = 0, spawn J()"},
                                                {"B", "C", "x >= 5", "", "x = 0"}},
                                               "clock x;"),
                       "system S;");

/// P stays in A for ever; x grows from 0.
const std::string kIdle =
    smc_test::document("", smc_test::automaton("P", {{"A"}}, {}, "clock x;"), "system P;");

/// P stays in A until 1, z running at rate 2 and the stop-watch s standing still, then in B for
/// ever, s running from 0 at rate 1 and z at rate 2 still.
const std::string kRates = smc_test::document(
    "",
    smc_test::automaton("P", {{"A", "x <= 1 && z' == 2 && s' == 0"}, {"B", "z' == 2"}},
                        {{"A", "B", "x >= 1"}}, "clock x, z, s;"),
    "system P;");

// Atoms over clocks are judged at every moment of a stay, inside quantifiers over dynamic
// processes too and whatever the order of their operands; atoms that curve with time are looked
// at every time step, in a stay that never ends as well; a formula nested in the window of another
// answers all along a stay as at its entry, inside a quantifier too. Each model has one run.
TEST(MitlRuns, ClockAtomsInQuantifiersInEitherOrderAndCurved) {
  const SureCase cases[] = {
      // c reaches 1 at 2, inside B's stay; x as well.
      {&kSpawner, "Pr (<>[1,1] (exists (j : J) ((<>[0,1] j.c >= 1))))", 1},
      {&kSpawner, "Pr (<>[1,1] (exists (j : J) (([][0,1] j.c < 1))))", 0},
      {&kSpawner, "Pr (<>[1,1] (exists (j : J) ((<>[0,1] S.x >= 1))))", 1},
      {&kSpawner, "Pr (<>[1,1] (<>[0,1] S.x >= 1))", 1},
      {&kSpawner, "Pr (<>[0,2] (exists (j : J) (j.c >= 1)))", 1},
      {&kSpawner, "Pr (<>[0,2] (exists (j : J) (j.c > 0.5 && j.c < 0.75)))", 1},
      {&kSpawner, "Pr (<>[0,1] (exists (j : J) (j.c > 0)))", 0},
      {&kSpawner, "Pr ([][0,3] (forall (j : J) (j.c < 1)))", 0},
      {&kSpawner, "Pr ([][0,1] (forall (j : J) (j.c < 1)))", 1},
      {&kSpawner, "Pr (<>[0,2] ((sum (j : J) (j.c)) >= 1))", 1},
      {&kSpawner, "Pr (<>[0,2] ((sum (j : J) (j.c)) > 1))", 0},
      {&kSpawner, "Pr (X (forall (j : J) ((<>[1,1] (j.c == 1 && S.x == 1)))))", 1},
      // A negated difference of a spawned clock and another: c - x stays 0 from the spawn on.
      {&kSpawner, "Pr (<>[0,3] (exists (j : J) (!(j.c - S.x == 0))))", 0},
      {&kSpawner, "Pr (<>[0,3] (exists (j : J) (!(j.c - S.x == 1))))", 1},
      {&kSpawner, "Pr[<=3] (<> exists (j : J) (!(j.c - S.x == 1)))", 1},
      // Read as at the entry of B (time 1), the inner window meets C, entered at 6, only when
      // it is 5 units away: a cut at 2 for x >= 1 changes neither reading.
      {&kSpawner, "Pr (<>[1,2] (S.x >= 1 && (<>[4,4] S.C)))", 0},
      {&kSpawner, "Pr (<>[1,2] (S.x >= 1 && (exists (j : J) ((<>[4,4] S.C)))))", 0},
      {&kSpawner, "Pr (<>[1,2] (S.x >= 1 && (exists (j : J) ((<>[5,5] S.C)))))", 1},
      {&kSpawner, "Pr (<>[1,2] (S.x >= 1 && (forall (j : J) ((<>[4,4] S.C)))))", 0},
      // A strict lower bound first, an atom that holds for at most one time unit.
      {&kIdle, "Pr (<>[0,3] (P.x > 1 && P.x < 2))", 1},
      {&kIdle, "Pr (<>[0,3] (P.x < 2 && P.x > 1))", 1},
      {&kIdle, "Pr ([][0,3] (P.x <= 1 || P.x >= 2))", 0},
      {&kIdle, "Pr ([][0,3] (P.x >= 2 || P.x <= 1))", 0},
      {&kIdle, "Pr (<>[0,3] !(P.x <= 1 || P.x >= 2))", 1},
      {&kRates, "Pr (<>[0,3] (P.s > 1 && P.s < 2))", 1},
      {&kRates, "Pr ([][0,3] (P.s <= 1 || P.s >= 2))", 0},
      {&kRates, "Pr (<>[0,3] (P.z > 3 && P.z < 4))", 1},
      {&kRates, "Pr (<>[0,1] (P.z > 3 && P.z < 4))", 0},
      {&kRates, "Pr (<>[0,3] (P.z - P.x > 1 && P.z - P.x < 2))", 1},
      {&kRates, "Pr (<>[0,3] (P.z - P.s > 4 && P.z - P.s < 4.5))", 0},
      // Curved atoms, looked at every time step in a stay that never ends: x * x passes 2 at
      // x = 1.414...; a pulse shorter than the step can be missed, a longer one is seen.
      {&kIdle, "Pr (<>[0,3] (P.x * P.x >= 2))", 1},
      {&kIdle, "Pr ([][0,3] (P.x * P.x < 2))", 0},
      {&kIdle, "Pr ([][0,1] (P.x * P.x < 2))", 1},
      {&kIdle, "Pr (<>[0,3] (P.x * P.x > 2 && P.x * P.x < 2.1))", 1},
      // A stay that never ends is looked at as far as the formula looks; a next operator there
      // stays undecided, and so does the run, which ends all the same.
      {&kIdle, "Pr ((X P.A) || (<>[0,2] (P.x * P.x >= 5)))", 0},
      {&kIdle, "Pr ((X P.A) || (<>[0,3] (P.x * P.x >= 5)))", 1},
      {&kIdle, "Pr ((X P.A) || (<>[0,5] (sin(3.14159265 * P.x) > 0 && P.x > 7)))", 0},
      {&kIdle, "Pr ((X P.A) || (<>[0,9] (sin(3.14159265 * P.x) > 0 && P.x > 7)))", 1},
  };
  checkSureCases(cases, karvel::test::seed(10400));
}

// --- Random models and their runs ---------------------------------------------------------------

/// What a location does: stays exactly `wait` time units (invariant x <= wait, edges guarded
/// x >= wait), or is left at once (urgent, committed).
enum class Kind { Timed, Urgent, Committed };

/// One way out of a location: a plain edge, or a branch point with weighted branches. Every edge
/// resets the process's clock x; some also reset the global clock y or set v.
struct Branch {
  std::int32_t weight = 1;
  std::int32_t target = 0;
  bool resetY = false;
  std::int32_t setV = -1; ///< -1: v unchanged, 5: v = (v + 1) % 5, else v = setV
};
struct Choice {
  bool point = false; ///< a branch point (weights apply)
  std::vector<Branch> branches;
};
struct Location {
  Kind kind = Kind::Timed;
  std::int32_t wait = 1;
  std::vector<Choice> choices;
};
struct Model {
  std::vector<std::vector<Location>> processes; ///< P0, P1
};

std::string updateText(const Branch &b) {
  std::string text = "x = 0";
  if (b.resetY) {
    text += ", y = 0";
  }
  if (b.setV == 5) {
    text += ", v = (v + 1) % 5";
  } else if (b.setV >= 0) {
    text += ", v = " + std::to_string(b.setV);
  }
  return text;
}

std::string modelText(const Model &m) {
  std::string templates;
  std::string system = "system ";
  for (std::size_t p = 0; p < m.processes.size(); ++p) {
    const std::string name = "P" + std::to_string(p);
    std::vector<Loc> locs;
    std::vector<Arc> arcs;
    const std::vector<Location> &ls = m.processes[p];
    for (std::size_t l = 0; l < ls.size(); ++l) {
      Loc loc{"L" + std::to_string(l)};
      if (ls[l].kind == Kind::Timed) {
        loc.invariant = "x <= " + std::to_string(ls[l].wait);
      }
      loc.urgent = ls[l].kind == Kind::Urgent;
      loc.committed = ls[l].kind == Kind::Committed;
      locs.push_back(loc);
    }
    for (std::size_t l = 0; l < ls.size(); ++l) {
      const std::string from = "L" + std::to_string(l);
      const std::string guard =
          ls[l].kind == Kind::Timed ? "x >= " + std::to_string(ls[l].wait) : "";
      for (std::size_t k = 0; k < ls[l].choices.size(); ++k) {
        const Choice &c = ls[l].choices[k];
        if (!c.point) {
          const Branch &b = c.branches.front();
          arcs.push_back({from, "L" + std::to_string(b.target), guard, "", updateText(b)});
          continue;
        }
        Loc bp{from + "b" + std::to_string(k)};
        bp.branch = true;
        locs.push_back(bp);
        arcs.push_back({from, bp.id, guard});
        for (const Branch &b : c.branches) {
          arcs.push_back({bp.id, "L" + std::to_string(b.target), "", "", updateText(b),
                          std::to_string(b.weight)});
        }
      }
    }
    templates += smc_test::automaton(name, locs, arcs, "clock x;");
    system += (p > 0 ? ", " : "") + name;
  }
  return smc_test::document("clock y; int[0,4] v = 0;", templates, system + ";");
}

/// The state of a run: locations, clock values and v, entered at time `time` (in ticks of the
/// run, see `EnumeratedRun`). y runs at `yRate` during the visit; w (the clock of a spawned
/// process where a formula reads one) at rate 1 once `spawned`.
struct Visit {
  std::int32_t time = 0;
  std::vector<std::int32_t> at;
  std::vector<std::int32_t> x;
  std::int32_t y = 0;
  std::int32_t v = 0;
  std::int32_t yRate = 1;
  std::int32_t w = 0;
  bool spawned = true;
};
/// A run and its probability. Its times are counted in ticks, `ticks` to a time unit: every
/// moment at which an atom may change falls on a tick.
struct EnumeratedRun {
  std::vector<Visit> visits;
  double probability = 1.0;
  std::int32_t ticks = 1;
};

/// Every run up to time `horizon` with its probability, as the concrete steps choose: processes
/// in committed locations move first; else those in urgent locations or at their invariant's
/// bound, one drawn uniformly; else time passes to the earliest bound and one process that
/// reaches it is drawn uniformly. The mover takes one of its ways out uniformly, and a branch
/// point's branch by weight. False when there are more than `most` runs.
bool enumerate(const Model &m, std::int32_t horizon, std::size_t most,
               std::vector<EnumeratedRun> &runs) {
  const std::size_t n = m.processes.size();
  Visit start;
  start.at.assign(n, 0);
  start.x.assign(n, 0);
  std::function<bool(EnumeratedRun)> walk = [&](EnumeratedRun run) -> bool {
    Visit now = run.visits.back();
    if (now.time >= horizon) {
      runs.push_back(std::move(run));
      return runs.size() <= most;
    }
    auto location = [&](std::size_t p) -> const Location & { return m.processes[p][now.at[p]]; };
    std::vector<std::size_t> movers;
    for (std::size_t p = 0; p < n; ++p) {
      if (location(p).kind == Kind::Committed) {
        movers.push_back(p);
      }
    }
    if (movers.empty()) {
      for (std::size_t p = 0; p < n; ++p) {
        const Location &l = location(p);
        if (l.kind == Kind::Urgent || (l.kind == Kind::Timed && now.x[p] == l.wait)) {
          movers.push_back(p);
        }
      }
    }
    if (movers.empty()) {
      std::int32_t d = 1 << 20;
      for (std::size_t p = 0; p < n; ++p) {
        d = std::min(d, location(p).wait - now.x[p]);
      }
      for (std::size_t p = 0; p < n; ++p) {
        now.x[p] += d;
        if (location(p).wait == now.x[p]) {
          movers.push_back(p);
        }
      }
      now.y += d;
      now.time += d;
    }
    for (std::size_t p : movers) {
      const Location &l = location(p);
      for (const Choice &c : l.choices) {
        std::int32_t total = 0;
        for (const Branch &b : c.branches) {
          total += b.weight;
        }
        for (const Branch &b : c.branches) {
          EnumeratedRun next = run;
          next.probability *= 1.0 / static_cast<double>(movers.size()) /
                              static_cast<double>(l.choices.size()) *
                              (c.point ? static_cast<double>(b.weight) / total : 1.0);
          Visit entered = now;
          entered.at[p] = b.target;
          entered.x[p] = 0;
          entered.y = b.resetY ? 0 : now.y;
          entered.v = b.setV == 5 ? (now.v + 1) % 5 : b.setV >= 0 ? b.setV : now.v;
          next.visits.push_back(entered);
          if (!walk(std::move(next))) {
            return false;
          }
        }
      }
    }
    return true;
  };
  EnumeratedRun first;
  first.visits.push_back(start);
  return walk(first);
}

// --- Formulas and their monitor -----------------------------------------------------------------

struct Atom {
  /// XY is P.x - y, YW is y - w, Spawned whether the process that w stands for lives.
  enum What { True, False, At, V, Y, X, W, XY, YW, Spawned } what = True;
  std::int32_t process = 0;
  std::int32_t value = 0; ///< a location number, or the constant compared with
  std::string op;
};

struct Formula;
using FormulaRef = std::shared_ptr<const Formula>;
struct Formula {
  enum Kind { Atomic, And, Or, Not, Next, Until, Release } kind = Atomic;
  Atom atom;
  FormulaRef left;
  FormulaRef right;
  std::int32_t lower = 0;
  std::int32_t upper = 0;
};

/// The formula as a query writes it; with `member`, w is read as the clock c of the instance j of
/// a quantifier around the formula.
std::string formulaText(const Formula &f, bool member = false) {
  const std::string w = member ? "j.c" : "w";
  switch (f.kind) {
  case Formula::Atomic: {
    const Atom &a = f.atom;
    const std::string c = std::to_string(a.value);
    switch (a.what) {
    case Atom::True:
      return "true";
    case Atom::False:
      return "false";
    case Atom::At:
      return "P" + std::to_string(a.process) + ".L" + c;
    case Atom::V:
      return "(v " + a.op + " " + c + ")";
    case Atom::Y:
      return "(y " + a.op + " " + c + ")";
    case Atom::X:
      return "(P" + std::to_string(a.process) + ".x " + a.op + " " + c + ")";
    case Atom::W:
      return "(" + w + " " + a.op + " " + c + ")";
    case Atom::XY:
      return "(P" + std::to_string(a.process) + ".x - y " + a.op + " " + c + ")";
    case Atom::YW:
      return "(y - " + w + " " + a.op + " " + c + ")";
    case Atom::Spawned:
      return "";
    }
    return "";
  }
  case Formula::And:
    return "(" + formulaText(*f.left, member) + " && " + formulaText(*f.right, member) + ")";
  case Formula::Or:
    return "(" + formulaText(*f.left, member) + " || " + formulaText(*f.right, member) + ")";
  case Formula::Not:
    return "(!" + formulaText(*f.left, member) + ")";
  case Formula::Next:
    return "(X " + formulaText(*f.left, member) + ")";
  case Formula::Until:
  case Formula::Release: {
    const std::string window = "[" + std::to_string(f.lower) + "," + std::to_string(f.upper) + "] ";
    const bool until = f.kind == Formula::Until;
    if (f.left->kind == Formula::Atomic &&
        f.left->atom.what == (until ? Atom::True : Atom::False)) {
      return std::string(until ? "(<>" : "([]") + window + formulaText(*f.right, member) + ")";
    }
    return "(" + formulaText(*f.left, member) + (until ? " U" : " R") + window +
           formulaText(*f.right, member) + ")";
  }
  }
  return "";
}

/// How far past a moment the truth of `f` there may look, in time.
std::int32_t reach(const Formula &f) {
  switch (f.kind) {
  case Formula::Atomic:
    return 0;
  case Formula::And:
  case Formula::Or:
    return std::max(reach(*f.left), reach(*f.right));
  case Formula::Not:
    return reach(*f.left);
  case Formula::Next:
    return 3 + reach(*f.left); // the next state is entered within the longest wait
  case Formula::Until:
  case Formula::Release:
    return f.upper + std::max(reach(*f.left), reach(*f.right));
  }
  return 0;
}

/// A piece of a run's time line along which every atom answers alike: a moment `from` in one
/// visit, or the open interval (from, from + 1) of one visit, in ticks. Moments of visits that
/// last no time follow each other in the order of the visits.
struct Piece {
  std::size_t visit = 0;
  std::int32_t from = 0;
  bool moment = true;
  double time() const { return moment ? from : from + 0.5; } ///< a time inside
};

/// Judges formulas over one run, bottom up, one answer per piece: a position inside an open
/// piece stands for all of them, since every bound, every delay and every moment at which an
/// atom changes falls on a tick.
class Monitor {
public:
  explicit Monitor(const EnumeratedRun &run) : run_(run), ticks_(run.ticks) {
    const std::vector<Visit> &visits = run.visits;
    for (std::size_t i = 0; i < visits.size(); ++i) {
      firstPiece_.push_back(pieces_.size());
      const std::int32_t from = visits[i].time;
      const std::int32_t to = i + 1 < visits.size() ? visits[i + 1].time : from + 1;
      if (to == from) {
        pieces_.push_back({i, from, true});
      }
      for (std::int32_t k = from; k < to; ++k) {
        pieces_.push_back({i, k, true});
        pieces_.push_back({i, k, false});
      }
    }
  }

  bool holds(const Formula &f) { return answers(f).front(); }

private:
  bool atomHolds(const Atom &a, const Piece &p) const {
    const Visit &v = run_.visits[p.visit];
    const double passed = (p.time() - v.time) / ticks_;
    auto compare = [&a](double lhs) {
      const double c = a.value;
      if (a.op == "<") {
        return lhs < c;
      }
      if (a.op == "<=") {
        return lhs <= c;
      }
      if (a.op == "==") {
        return lhs == c;
      }
      if (a.op == ">=") {
        return lhs >= c;
      }
      return lhs > c;
    };
    switch (a.what) {
    case Atom::True:
      return true;
    case Atom::False:
      return false;
    case Atom::At:
      return v.at[static_cast<std::size_t>(a.process)] == a.value;
    case Atom::V:
      return compare(v.v);
    case Atom::Y:
      return compare(v.y + v.yRate * passed);
    case Atom::X:
      return compare(v.x[static_cast<std::size_t>(a.process)] + passed);
    case Atom::W:
      return compare(v.w + passed);
    case Atom::XY:
      return compare(v.x[static_cast<std::size_t>(a.process)] + passed - v.y - v.yRate * passed);
    case Atom::YW:
      return compare(v.y + v.yRate * passed - v.w - passed);
    case Atom::Spawned:
      return v.spawned;
    }
    return false;
  }

  /// φ U[a,b] ψ at piece s: some position Q from s's position on lies in the window and has ψ,
  /// and φ holds at every position from s's up to Q (not at Q).
  bool until(const std::vector<bool> &phi, const std::vector<bool> &psi, std::int32_t a,
             std::int32_t b, std::size_t s) const {
    const double t = pieces_[s].time();
    if (a == 0 && psi[s]) {
      return true; // Q is the position itself
    }
    if (!phi[s]) {
      return false;
    }
    for (std::size_t q = s + 1; q < pieces_.size(); ++q) {
      const Piece &p = pieces_[q];
      if (p.from > t + b) {
        break;
      }
      const bool inWindow =
          p.moment ? (p.from - t >= a && p.from - t <= b) : (p.from < t + b && p.from + 1 > t + a);
      // Inside an open piece the positions before Q in it must have φ as well.
      if (inWindow && psi[q] && (p.moment || phi[q])) {
        return true;
      }
      if (!phi[q]) {
        return false;
      }
    }
    return false;
  }

  /// φ R[a,b] ψ at piece s: every position Q from s's position on in the window has ψ, unless φ
  /// holds at a position from the window's opening on, before Q.
  bool release(const std::vector<bool> &phi, const std::vector<bool> &psi, std::int32_t a,
               std::int32_t b, std::size_t s) const {
    const double t = pieces_[s].time();
    for (std::size_t q = s; q < pieces_.size(); ++q) {
      const Piece &p = pieces_[q];
      if (p.from > t + b) {
        break;
      }
      if (q == s) {
        // Q at the position itself: nothing before it can release it. The positions after it in
        // an open piece are in the window only when this one is, and have ψ with it.
        if (a == 0 && !psi[q]) {
          return false;
        }
      } else if (p.moment) {
        if (p.from - t >= a && p.from - t <= b && !psi[q]) {
          return false;
        }
      } else if (p.from < t + b && p.from + 1 > t + a) {
        // The window meets this open piece; when it opens inside it, its opening needs ψ.
        const bool opensInside = t + a > p.from;
        if (!psi[q] && (opensInside || !phi[q])) {
          return false;
        }
      }
      // φ here, from the window's opening on, releases every later position.
      if (phi[q] && (p.moment ? p.from >= t + a : p.from + 1 > t + a)) {
        return true;
      }
    }
    return true;
  }

  const std::vector<bool> &answers(const Formula &f) {
    auto known = memo_.find(&f);
    if (known != memo_.end()) {
      return known->second;
    }
    std::vector<bool> out(pieces_.size());
    switch (f.kind) {
    case Formula::Atomic:
      for (std::size_t s = 0; s < pieces_.size(); ++s) {
        out[s] = atomHolds(f.atom, pieces_[s]);
      }
      break;
    case Formula::And:
    case Formula::Or: {
      const std::vector<bool> l = answers(*f.left);
      const std::vector<bool> &r = answers(*f.right);
      for (std::size_t s = 0; s < pieces_.size(); ++s) {
        out[s] = f.kind == Formula::And ? (l[s] && r[s]) : (l[s] || r[s]);
      }
      break;
    }
    case Formula::Not: {
      const std::vector<bool> &l = answers(*f.left);
      for (std::size_t s = 0; s < pieces_.size(); ++s) {
        out[s] = !l[s];
      }
      break;
    }
    case Formula::Next: {
      const std::vector<bool> &l = answers(*f.left);
      for (std::size_t s = 0; s < pieces_.size(); ++s) {
        const std::size_t next = pieces_[s].visit + 1;
        out[s] = next < firstPiece_.size() && l[firstPiece_[next]];
      }
      break;
    }
    case Formula::Until:
    case Formula::Release: {
      const std::vector<bool> l = answers(*f.left);
      const std::vector<bool> &r = answers(*f.right);
      const std::int32_t a = f.lower * ticks_;
      const std::int32_t b = f.upper * ticks_;
      for (std::size_t s = 0; s < pieces_.size(); ++s) {
        out[s] = f.kind == Formula::Until ? until(l, r, a, b, s) : release(l, r, a, b, s);
      }
      // A timed formula answers all along a stay as at the moment the run entered the state.
      for (std::size_t s = 0; s < pieces_.size(); ++s) {
        out[s] = out[firstPiece_[pieces_[s].visit]];
      }
      break;
    }
    }
    return memo_[&f] = std::move(out);
  }

  const EnumeratedRun &run_;
  const std::int32_t ticks_;
  std::vector<Piece> pieces_;
  std::vector<std::size_t> firstPiece_;
  std::map<const Formula *, std::vector<bool>> memo_;
};

/// The probability that a run satisfies `f`.
double truth(const std::vector<EnumeratedRun> &runs, const Formula &f) {
  double p = 0.0;
  for (const EnumeratedRun &run : runs) {
    if (Monitor(run).holds(f)) {
      p += run.probability;
    }
  }
  return p;
}

// --- Generators ---------------------------------------------------------------------------------

class Generator {
public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  std::int32_t pick(std::int32_t from, std::int32_t to) {
    return std::uniform_int_distribution<std::int32_t>(from, to)(random_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  /// One or two processes of 2 to 4 locations; a deterministic model has one process and one
  /// plain way out of every location, so it has one run. In the others the first process has
  /// one or two ways out of each location, some of them branch points, and the second one way:
  /// its runs differ where the two move at the same moment. Urgent and committed locations lead to
  /// timed ones only, so time always passes.
  Model model(bool deterministic) {
    Model m;
    const std::int32_t processes = deterministic ? 1 : pick(1, 2);
    for (std::int32_t p = 0; p < processes; ++p) {
      std::vector<Location> ls(static_cast<std::size_t>(pick(2, 4)));
      for (Location &l : ls) {
        const std::int32_t kind = pick(0, 5);
        l.kind = kind == 4 ? Kind::Urgent : kind == 5 ? Kind::Committed : Kind::Timed;
        l.wait = pick(1, 3);
      }
      ls[0].kind = Kind::Timed;
      std::vector<std::int32_t> timed;
      for (std::size_t l = 0; l < ls.size(); ++l) {
        if (ls[l].kind == Kind::Timed) {
          timed.push_back(static_cast<std::int32_t>(l));
        }
      }
      const auto last = static_cast<std::int32_t>(ls.size()) - 1;
      for (Location &l : ls) {
        auto target = [&] {
          return l.kind == Kind::Timed ? pick(0, last)
                                       : timed[static_cast<std::size_t>(
                                             pick(0, static_cast<std::int32_t>(timed.size()) - 1))];
        };
        // Only the first process chooses: two that both do have too many runs to enumerate.
        const bool chooses = !deterministic && p == 0;
        const std::int32_t ways = chooses ? pick(1, 2) : 1;
        for (std::int32_t w = 0; w < ways; ++w) {
          Choice c;
          c.point = chooses && chance(0.3);
          const std::int32_t branches = c.point ? 2 : 1;
          for (std::int32_t k = 0; k < branches; ++k) {
            Branch b;
            b.weight = pick(1, 3);
            b.target = target();
            b.resetY = chance(0.2);
            b.setV = chance(0.5) ? pick(0, 5) : -1;
            c.branches.push_back(b);
          }
          l.choices.push_back(c);
        }
      }
      m.processes.push_back(std::move(ls));
    }
    return m;
  }

  /// A formula of the model's atoms, with clock atoms, next operators and point windows; an
  /// operator at the top unless `depth` is 0.
  FormulaRef formula(const Model &m, std::int32_t depth, bool top = true) {
    auto f = std::make_shared<Formula>();
    const std::int32_t shape = depth <= 0 ? 0 : pick(top ? 3 : 0, 9);
    if (shape <= 2) {
      f->kind = Formula::Atomic;
      f->atom = atom(m);
      return f;
    }
    if (shape <= 4) {
      f->kind = shape == 3 ? Formula::And : Formula::Or;
      f->left = formula(m, depth - 1, false);
      f->right = formula(m, depth - 1, false);
      return f;
    }
    if (shape >= 5) {
      f->kind = Formula::Next;
      f->left = formula(m, depth - 1, false);
      return f;
    }
    f->kind = shape <= 7 ? Formula::Until : Formula::Release;
    f->lower = pick(0, 4);
    f->upper = chance(0.4) ? f->lower : f->lower + pick(0, 3);
    if (chance(0.5)) {
      // <>[a,b] and [][a,b].
      auto constant = std::make_shared<Formula>();
      constant->atom.what = f->kind == Formula::Until ? Atom::True : Atom::False;
      f->left = constant;
    } else {
      f->left = formula(m, depth - 1, false);
    }
    f->right = formula(m, depth - 1, false);
    return f;
  }

private:
  Atom atom(const Model &m) {
    Atom a;
    static const char *const ops[] = {"<", "<=", "==", ">=", ">"};
    a.op = ops[pick(0, 4)];
    a.value = pick(0, 3);
    a.process = pick(0, static_cast<std::int32_t>(m.processes.size()) - 1);
    switch (pick(0, 5)) {
    case 0:
    case 1:
      a.what = Atom::At;
      a.value = pick(
          0,
          static_cast<std::int32_t>(m.processes[static_cast<std::size_t>(a.process)].size()) - 1);
      break;
    case 2:
      a.what = Atom::V;
      break;
    case 3:
      a.what = Atom::Y;
      break;
    default:
      a.what = Atom::X;
      break;
    }
    return a;
  }

  std::mt19937 random_;
};

FormulaRef join(Formula::Kind kind, FormulaRef left, FormulaRef right) {
  auto f = std::make_shared<Formula>();
  f->kind = kind;
  f->left = std::move(left);
  f->right = std::move(right);
  return f;
}

// Random models against every run they have: a model with one run answers each formula with
// the monitor's truth, and a disjunction or conjunction as its parts' answers join; a model with
// several runs answers within the tolerance of the truth, exactly when all runs agree.
TEST(MitlRuns, RandomModelsAgainstTheirEnumeratedRuns) {
  const std::uint32_t seed = karvel::test::seed(9910);
  const std::int32_t rounds = karvel::test::plainOrSanitized(100, 12);
  const Options estimated = optionsFor(0.05, 0.05);
  const double tolerance = std::sqrt(std::log(2e9) / (2.0 * 738));
  Generator g(seed);
  std::int32_t skipped = 0;
  for (std::int32_t round = 0; round < rounds; ++round) {
    const bool deterministic = round % 2 == 0;
    const Model m = g.model(deterministic);
    std::vector<FormulaRef> formulas;
    std::int32_t horizon = 0;
    // A model with several runs has the more of them the farther a formula looks: its formulas
    // are shallower and look at most 8 time units ahead.
    while (formulas.size() < 3) {
      FormulaRef f = g.formula(m, deterministic ? 3 : 2);
      if (deterministic || reach(*f) <= 8) {
        horizon = std::max(horizon, reach(*f));
        formulas.push_back(std::move(f));
      }
    }
    if (deterministic) {
      formulas.push_back(join(Formula::Or, formulas[0], formulas[1]));
      formulas.push_back(join(Formula::And, formulas[1], formulas[2]));
    }
    std::vector<EnumeratedRun> runs;
    // Past the horizon the next state of every position that matters has been entered.
    if (!enumerate(m, horizon + 4, 4000, runs)) {
      ++skipped;
      continue;
    }
    const std::string text = modelText(m);
    StatisticalCheck c(text, deterministic ? kSureOptions : estimated);
    std::vector<double> answers;
    for (const FormulaRef &f : formulas) {
      const std::string property = "Pr (" + formulaText(*f) + ")";
      const double p = truth(runs, *f);
      const double answer = estimate(c, property, seed + static_cast<std::uint32_t>(round));
      answers.push_back(answer);
      const bool sure = p < 1e-12 || p > 1 - 1e-12;
      SCOPED_TRACE(property + " on " + text + ", seed " + std::to_string(seed) + ", round " +
                   std::to_string(round));
      if (sure) {
        EXPECT_EQ(answer, std::round(p));
      } else {
        EXPECT_NEAR(answer, p, tolerance);
      }
    }
    if (deterministic) {
      EXPECT_EQ(answers[3], std::max(answers[0], answers[1])) << "seed " << seed << ", " << round;
      EXPECT_EQ(answers[4], std::min(answers[1], answers[2])) << "seed " << seed << ", " << round;
    }
  }
  // Most models with several runs have few enough to enumerate (the models with one run always).
  EXPECT_LE(skipped, karvel::test::plainOrSanitized(rounds / 4, rounds / 2 - 1)) << "seed " << seed;
}

// --- Compound clock atoms -----------------------------------------------------------------------

/// One run: P0 spawns J at time 0 from a committed location, resetting w with J's clock c, then
/// goes round its stays for ever. In each stay P0 waits `wait` time units, y runs at `rate` (0: a
/// stop-watch, 2: twice as fast) and the edge out may reset y. Moments at which an atom over x, y,
/// w and their differences changes fall on half time units.
struct Stay {
  std::int32_t wait = 1;
  std::int32_t rate = 1;
  bool resetY = false;
};

std::string clockModelText(const std::vector<Stay> &stays) {
  std::vector<Loc> locs{{"I"}};
  locs.front().committed = true;
  std::vector<Arc> arcs{{"I", "L0", "", "", "spawn J(), x = 0, w = 0"}};
  for (std::size_t l = 0; l < stays.size(); ++l) {
    const Stay &stay = stays[l];
    std::string invariant = "x <= " + std::to_string(stay.wait);
    if (stay.rate != 1) {
      invariant += " && y' == " + std::to_string(stay.rate);
    }
    locs.push_back({"L" + std::to_string(l), invariant});
    arcs.push_back({"L" + std::to_string(l), "L" + std::to_string((l + 1) % stays.size()),
                    "x >= " + std::to_string(stay.wait), "",
                    stay.resetY ? "x = 0, y = 0" : "x = 0"});
  }
  return smc_test::document("clock y, w; dynamic J();",
                            smc_test::automaton("J", {{"W"}}, {}, "clock c;") +
                                smc_test::automaton("P0", locs, arcs, "clock x;"),
                            "system P0;");
}

/// The run of `clockModelText` up to `horizon` time units, in half units.
EnumeratedRun clockRun(const std::vector<Stay> &stays, std::int32_t horizon) {
  EnumeratedRun run;
  run.ticks = 2;
  Visit now;
  now.at = {-1};
  now.x = {0};
  now.spawned = false;
  run.visits.push_back(now);
  now.spawned = true;
  for (std::size_t l = 0; now.time <= horizon * run.ticks; l = (l + 1) % stays.size()) {
    const Stay &stay = stays[l];
    now.at = {static_cast<std::int32_t>(l)};
    now.x = {0};
    now.yRate = stay.rate;
    run.visits.push_back(now);
    now.time += stay.wait * run.ticks;
    now.y = stay.resetY ? 0 : now.y + stay.rate * stay.wait;
    now.w += stay.wait;
  }
  return run;
}

FormulaRef atomic(Atom::What what) {
  auto f = std::make_shared<Formula>();
  f->atom.what = what;
  return f;
}

FormulaRef timed(Formula::Kind kind, std::int32_t lower, std::int32_t upper, FormulaRef left,
                 FormulaRef right) {
  FormulaRef f = join(kind, std::move(left), std::move(right));
  auto *g = const_cast<Formula *>(f.get());
  g->lower = lower;
  g->upper = upper;
  return f;
}

/// `f` with the operands of every conjunction and disjunction swapped.
FormulaRef swapped(const FormulaRef &f) {
  if (f->kind == Formula::Atomic) {
    return f;
  }
  auto g = std::make_shared<Formula>(*f);
  if (f->kind == Formula::And || f->kind == Formula::Or) {
    g->left = swapped(f->right);
    g->right = swapped(f->left);
  } else {
    g->left = f->left ? swapped(f->left) : nullptr;
    g->right = f->right ? swapped(f->right) : nullptr;
  }
  return g;
}

/// A compound atom: comparisons of x, y, w and their differences with whole numbers, joined
/// by conjunctions, disjunctions and negations; some are bands, a term between two bounds at
/// most a time unit apart.
FormulaRef compound(Generator &g, std::int32_t depth) {
  static const Atom::What what[] = {Atom::X, Atom::Y, Atom::W, Atom::XY, Atom::YW};
  static const char *const ops[] = {"<", "<=", "==", ">=", ">"};
  auto f = std::make_shared<Formula>();
  const std::int32_t shape = depth <= 0 ? 0 : g.pick(0, 6);
  if (shape <= 1) {
    f->atom.what = what[g.pick(0, 4)];
    f->atom.op = ops[g.pick(0, 4)];
    f->atom.value = f->atom.what == Atom::Y ? g.pick(0, 6) : g.pick(-1, 3);
    return f;
  }
  if (shape >= 5) {
    auto bound = [&](Atom::What term, const char *op, std::int32_t value) {
      auto b = std::make_shared<Formula>();
      b->atom = {term, 0, value, op};
      return b;
    };
    const Atom::What term = what[g.pick(0, 4)];
    const std::int32_t low = term == Atom::Y ? g.pick(0, 5) : g.pick(-1, 2);
    f->kind = Formula::And;
    f->left = bound(term, g.chance(0.5) ? ">" : ">=", low);
    f->right = bound(term, g.chance(0.5) ? "<" : "<=", low + g.pick(0, 1));
    return f;
  }
  f->kind = shape == 2 ? Formula::And : shape == 3 ? Formula::Or : Formula::Not;
  f->left = compound(g, depth - 1);
  if (f->kind != Formula::Not) {
    f->right = compound(g, depth - 1);
  }
  return f;
}

/// One query of the test: its text and the formula the monitor judges for it.
struct Asked {
  std::string text;
  FormulaRef judged;
};

// Compound clock atoms on random one-run models against the monitor: each atom is asked as it
// is, with the operands of its conjunctions and disjunctions swapped, and inside a quantifier over
// the one live instance of J (whose clock c runs as w): as an atom, around a whole formula after
// the spawn, and nested in the window of another formula.
TEST(MitlRuns, CompoundClockAtomsInEitherOrderAndInQuantifiers) {
  const std::uint32_t seed = karvel::test::seed(10410);
  const std::int32_t rounds = karvel::test::plainOrSanitized(150, 12);
  Generator g(seed);
  for (std::int32_t round = 0; round < rounds; ++round) {
    std::vector<Stay> stays(static_cast<std::size_t>(g.pick(1, 3)));
    for (Stay &stay : stays) {
      stay.wait = g.pick(1, 3);
      stay.rate = g.pick(0, 2);
      stay.resetY = g.chance(0.4);
    }
    const std::string text = clockModelText(stays);
    StatisticalCheck c(text, kSureOptions);
    for (std::int32_t k = 0; k < 3; ++k) {
      const FormulaRef a = compound(g, 2);
      const FormulaRef b = compound(g, 2);
      const std::int32_t lower = g.pick(0, 3);
      const std::int32_t upper = lower + (g.chance(0.3) ? 0 : g.pick(1, 3));
      const FormulaRef diamond = atomic(Atom::True);
      const FormulaRef box = atomic(Atom::False);
      FormulaRef shape;
      switch (g.pick(0, 3)) {
      case 0:
        shape = timed(Formula::Until, lower, upper, diamond, a);
        break;
      case 1:
        shape = timed(Formula::Release, lower, upper, box, a);
        break;
      case 2:
        shape = timed(Formula::Until, lower, upper, b, a);
        break;
      default:
        shape = timed(Formula::Release, lower, upper, b, a);
        break;
      }
      const bool exists = g.chance(0.5);
      const std::string quantifier = exists ? "exists (j : J) " : "forall (j : J) ";
      // Before the spawn no instance lives: an exists fails there and a forall holds.
      const FormulaRef spawned = atomic(Atom::Spawned);
      auto quantified = [&](const FormulaRef &body) {
        return exists ? join(Formula::And, spawned, body)
                      : join(Formula::Or, join(Formula::Not, spawned, nullptr), body);
      };
      const FormulaRef quantifiedA = quantified(a);
      const std::string quantifiedText = "(" + quantifier + "(" + formulaText(*a, true) + "))";
      FormulaRef atShape = std::make_shared<Formula>(*shape);
      const_cast<Formula *>(atShape.get())->right = quantifiedA;
      std::string atShapeText = formulaText(*shape);
      const std::string plainA = formulaText(*a);
      atShapeText.replace(atShapeText.rfind(plainA), plainA.size(), quantifiedText);
      // The inner window read as at the entry of each stay, an instance's as well.
      const FormulaRef inner = timed(Formula::Until, g.pick(0, 2), g.pick(2, 4), diamond, a);
      const FormulaRef nested =
          timed(Formula::Until, lower, upper, diamond, join(Formula::And, b, quantified(inner)));
      const std::string nestedText = "(<>[" + std::to_string(lower) + "," + std::to_string(upper) +
                                     "] (" + formulaText(*b) + " && (" + quantifier + "(" +
                                     formulaText(*inner, true) + "))))";
      const std::vector<Asked> asked = {
          {formulaText(*shape), shape},
          {formulaText(*swapped(shape)), shape},
          {atShapeText, atShape},
          {"(X (" + quantifier + "(" + formulaText(*swapped(shape), true) + ")))",
           join(Formula::Next, shape, nullptr)},
          {nestedText, nested},
      };
      const EnumeratedRun run = clockRun(stays, reach(*nested) + reach(*shape) + 8);
      for (const Asked &q : asked) {
        const std::string property = "Pr (" + q.text + ")";
        const double truth = Monitor(run).holds(*q.judged) ? 1.0 : 0.0;
        EXPECT_EQ(estimate(c, property, seed + static_cast<std::uint32_t>(round)), truth)
            << property << " on " << text << ", seed " << seed << ", round " << round;
      }
    }
  }
}

} // namespace
