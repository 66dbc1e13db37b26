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

TEST(MitlRuns, MomentsOfTransitionsResetsAndCuts) {
  struct Case {
    const std::string *model;
    const char *property;
    double truth;
  };
  const Case cases[] = {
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
  const std::uint32_t seed = karvel::test::seed(9900);
  StatisticalCheck steps(kSteps, kSureOptions);
  StatisticalCheck ticks(kTicks, kSureOptions);
  StatisticalCheck steady(kSteady, kSureOptions);
  for (const Case &k : cases) {
    StatisticalCheck &c = k.model == &kSteps ? steps : k.model == &kTicks ? ticks : steady;
    EXPECT_EQ(estimate(c, k.property, seed), k.truth) << k.property << ", seed " << seed;
  }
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

/// The state of a run: locations, clock values and v, entered at time `time`.
struct Visit {
  std::int32_t time = 0;
  std::vector<std::int32_t> at;
  std::vector<std::int32_t> x;
  std::int32_t y = 0;
  std::int32_t v = 0;
};
struct EnumeratedRun {
  std::vector<Visit> visits;
  double probability = 1.0;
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
  enum What { True, False, At, V, Y, X } what = True;
  std::int32_t process = 0;
  std::int32_t value = 0; ///< a location number, or the constant compared with
  std::string op;
};

struct Formula;
using FormulaRef = std::shared_ptr<const Formula>;
struct Formula {
  enum Kind { Atomic, And, Or, Next, Until, Release } kind = Atomic;
  Atom atom;
  FormulaRef left;
  FormulaRef right;
  std::int32_t lower = 0;
  std::int32_t upper = 0;
};

std::string formulaText(const Formula &f) {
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
    }
    return "";
  }
  case Formula::And:
    return "(" + formulaText(*f.left) + " && " + formulaText(*f.right) + ")";
  case Formula::Or:
    return "(" + formulaText(*f.left) + " || " + formulaText(*f.right) + ")";
  case Formula::Next:
    return "(X " + formulaText(*f.left) + ")";
  case Formula::Until:
  case Formula::Release: {
    const std::string window = "[" + std::to_string(f.lower) + "," + std::to_string(f.upper) + "] ";
    const bool until = f.kind == Formula::Until;
    if (f.left->kind == Formula::Atomic &&
        f.left->atom.what == (until ? Atom::True : Atom::False)) {
      return std::string(until ? "(<>" : "([]") + window + formulaText(*f.right) + ")";
    }
    return "(" + formulaText(*f.left) + (until ? " U" : " R") + window + formulaText(*f.right) +
           ")";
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
  case Formula::Next:
    return 3 + reach(*f.left); // the next state is entered within the longest wait
  case Formula::Until:
  case Formula::Release:
    return f.upper + std::max(reach(*f.left), reach(*f.right));
  }
  return 0;
}

/// A piece of a run's time line along which every atom answers alike: a moment `from` in one
/// visit, or the open unit interval (from, from + 1) of one visit. Moments of visits that last
/// no time follow each other in the order of the visits.
struct Piece {
  std::size_t visit = 0;
  std::int32_t from = 0;
  bool moment = true;
  double time() const { return moment ? from : from + 0.5; } ///< a time inside
};

/// Judges formulas over one run, bottom up, one answer per piece: a position inside an open
/// piece stands for all of them, since every bound and every delay is a whole number.
class Monitor {
public:
  explicit Monitor(const EnumeratedRun &run) : run_(run) {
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
    const double passed = p.time() - v.time;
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
      return compare(v.y + passed);
    case Atom::X:
      return compare(v.x[static_cast<std::size_t>(a.process)] + passed);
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
      for (std::size_t s = 0; s < pieces_.size(); ++s) {
        out[s] = f.kind == Formula::Until ? until(l, r, f.lower, f.upper, s)
                                          : release(l, r, f.lower, f.upper, s);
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
    if (shape == 5) {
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

} // namespace
