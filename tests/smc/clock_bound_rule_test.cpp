// Random runs test every clock against its bound by one rule: a weak bound holds up to 1e-14
// past it, a strict one only 1e-14 short of it, in guards, invariants, goals, the windows of the
// delay step and the choice among enabled edges alike. So a bound and its complement never both
// hold and never both fail, a delay drawn to the end of a window finds its guard enabled there,
// and a goal crossed inside a fixed time step is seen.
//
// The seeded differential draws small models of one clock moving at a rate (none, a double, an
// int variable; up or down), a start value (inside the tolerance band of the guard's bound or of
// the invariant's, or away from both), an invariant or an exponential rate, a guard into B and
// its complement into C written in any form (either side, negated), urgent channels, urgent and
// committed locations, and a process that moves many times meanwhile. A reference of its own
// gives the probability of reaching B and C by the time bound; the model and its twin, whose
// clocks, bounds and times are ten times larger and whole, must both answer it. Where the twin
// is a plain timed automaton the symbolic search must agree on whether B can be reached.
//
// Tolerances. An estimate stops once its interval is narrow enough, after a number of runs the
// runs decide; its share is held to chance 1e-14 at every count up to 100000 at once (Hoeffding
// with a union bound), so a chance failure of the whole file stays below once in a million.
// Answers that the rule decides (0 or 1) must be exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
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

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An estimate off its truth by chance at most this often fails.
constexpr double kChance = 1e-14;

std::string exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  std::string s = text;
  // A double literal: 3 would be read as an int.
  if (s.find_first_of(".e") == std::string::npos) {
    s += ".0";
  }
  return s;
}

/// The estimate of `property` with the generators seeded from `seed`; -1 after a failed check.
double estimate(StatisticalCheck &c, const std::string &property, std::uint32_t seed,
                std::uint32_t *runs = nullptr) {
  base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
  EXPECT_EQ(job->status, AbstractJob::SATISFIED) << property << ": " << c.feedback();
  if (job->status != AbstractJob::SATISFIED) {
    return -1;
  }
  if (runs != nullptr) {
    *runs = job->histogram.runs;
  }
  return job->estimate;
}

// --- Closed forms --------------------------------------------------------------------------

struct Closed {
  const char *name;
  std::string globals;
  std::string templates;
  std::string system;
  std::string property;
  double truth;
  /// 0: the answer must be exact.
  bool estimated = false;
};

/// P starts in a committed location that sets its clock, then waits in A.
std::string started(const std::string &name, const std::string &set, const std::vector<Loc> &rest,
                    const std::vector<Arc> &arcs, const std::string &declarations = "") {
  std::vector<Loc> locations = {{"I", "", "", false, true}};
  locations.insert(locations.end(), rest.begin(), rest.end());
  std::vector<Arc> all = {{"I", "A", "", "", set}};
  all.insert(all.end(), arcs.begin(), arcs.end());
  return automaton(name, locations, all, declarations);
}

// Q fires at rate 8 (or 1000) and sets f: P's delay, drawn to the end of its window while only
// the clock guard could open, is spent over many of Q's moves.
std::string tie(const char *rate, const char *bound) {
  return automaton("Q", {{"A", "", rate}}, {{"A", "A", "", "", "f = 1"}}) +
         automaton("P", {{"A", std::string("x <= ") + bound}, {"B"}, {"C"}},
                   {{"A", "B", std::string("x >= ") + bound}, {"A", "C", "f == 1"}}, "clock x;");
}

// A clock heated at +RU and cooled at -RU for 2 time units each, and a monitor flipping on
// urgent broadcasts guarded by complements around HI = RU: crossings at 1, 3, 5, 7, 9.
std::string heating(const std::string &ru) {
  return document(
      "clock Tc; const double HI = " + ru + "; const double RU = " + ru +
          "; urgent broadcast chan hot, cool; int flips;",
      automaton("Pl", {{"H", "p <= 2 && Tc' == RU"}, {"Cd", "p <= 2 && Tc' == -RU"}},
                {{"H", "Cd", "p >= 2", "", "p = 0"}, {"Cd", "H", "p >= 2", "", "p = 0"}},
                "clock p;") +
          automaton("Mo", {{"In"}, {"Out"}},
                    {{"In", "Out", "Tc >= HI", "hot!", "flips++"},
                     {"Out", "In", "Tc < HI", "cool!", "flips++"}}),
      "system Pl, Mo;");
}

std::vector<Closed> closedForms() {
  std::vector<Closed> cases;
  // A clock stopped 5e-15 past HI: x <= HI holds, x > HI fails.
  const std::string band =
      started("P", "Tc = 7.000000000000005", {{"A", "Tc' == 0.0", "1"}, {"B", "Tc' == 0.0"}, {"C"}},
              {{"A", "B", "Tc <= HI"}, {"A", "C", "Tc > HI"}});
  const std::string bandGlobals = "clock Tc; const double HI = 7.0;";
  cases.push_back({"a weak guard inside the band", bandGlobals, band, "system P;",
                   "Pr[<=1] (<> P.B)", 1 - std::exp(-1.0), true});
  cases.push_back(
      {"its complement inside the band", bandGlobals, band, "system P;", "Pr[<=1] (<> P.C)", 0});
  // The same on the other side, and negated.
  const std::string below =
      started("P", "Tc = 6.999999999999995", {{"A", "Tc' == 0.0", "1"}, {"B"}, {"C"}},
              {{"A", "B", "!(Tc < HI)"}, {"A", "C", "HI > Tc"}});
  cases.push_back({"a negated strict guard inside the band", bandGlobals, below, "system P;",
                   "Pr[<=1] (<> P.C)", 0});
  // An urgent guard that holds at time 0 within the band is taken then.
  const std::string urgent =
      started("P", "x = 0.10000000000000998", {{"A"}, {"B"}}, {{"A", "B", "x <= 0.1", "u!"}});
  cases.push_back({"an urgent guard inside the band", "clock x; urgent broadcast chan u;", urgent,
                   "system P;", "Pr[<=1] (<> P.B)", 1});
  // A goal compared strictly with a clock inside the band: met only past it.
  cases.push_back({"a strict goal on a clock inside the band", bandGlobals, band, "system P;",
                   "Pr[<=1] (<> Tc > HI)", 0});
  // Both edges are enabled where the delay ends, at 2.5 as at 2: one is picked uniformly.
  // Q's thousand moves before 2.5 take long under the sanitizers.
  const std::vector<const char *> rates =
      karvel::test::kSanitized ? std::vector<const char *>{"8"} : std::vector{"8", "1000"};
  for (const char *rate : rates) {
    for (const char *bound : {"2.5", "2"}) {
      cases.push_back({"a tie at the end of the invariant", "int[0,1] f = 0;", tie(rate, bound),
                       "system Q, P;", "Pr[<=10] (<> P.B)", 0.5, true});
    }
  }
  // A clock rate read from an int variable makes the run go in time steps; a strict goal with a
  // fraction is crossed inside one of them, in a spawned process too.
  const std::string rated = automaton("P", {{"S", "c' == k"}}, {});
  for (const auto &[property, truth] :
       std::vector<std::pair<std::string, double>>{{"Pr[<=2] (<> c > 1.5)", 1},
                                                   {"Pr[<=2] (<> c >= 1.5)", 1},
                                                   {"Pr[<=2] ([] c <= 1.5)", 0},
                                                   {"Pr[<=2] (<> 1.5 < c)", 1},
                                                   {"Pr[<=2] (<> !(c <= 1.25))", 1},
                                                   {"Pr[<=2] (<> c > 2.5)", 0}}) {
    cases.push_back({"a goal on a clock whose rate an int gives", "clock c; int k = 1;", rated,
                     "system P;", property, truth});
  }
  cases.push_back({"a goal on a clock whose rate a double variable gives",
                   "clock c; double k = 1.0;", rated, "system P;", "Pr[<=2] (<> c > 1.5)", 1});
  const std::string spawned =
      automaton("W", {{"S", "c' == k"}}, {}, "clock c;") +
      automaton("M", {{"I", "", "", false, true}, {"A"}}, {{"I", "A", "", "", "spawn W()"}});
  cases.push_back({"a goal on the clock of a spawned process", "int k = 1; dynamic W();", spawned,
                   "system M;", "Pr[<=3] (<> exists (w : W) (w.c > 2.5))", 1});
  cases.push_back({"a goal on the clock of a spawned process", "int k = 1; dynamic W();", spawned,
                   "system M;", "Pr[<=3] ([] forall (w : W) (w.c <= 2.5))", 0});
  // A window reached only after more than 2^53 time units: the edge is enabled where the
  // invariant ends.
  const std::string far = automaton("P", {{"A", "x <= 1e16"}, {"B"}},
                                    {{"A", "B", "x >= 1e16", "", "d = g"}}, "clock x;");
  cases.push_back({"a window after 1e16 time units", "clock g; double d = -1.0;", far, "system P;",
                   "Pr[#<=3] (<> P.B)", 1});
  const std::string slow = automaton("P", {{"A", "x <= 1.0 && x' == 1e-17"}, {"B"}},
                                     {{"A", "B", "x >= 1.0", "", "d = g"}}, "clock x;");
  cases.push_back({"a window after 1e17 time units at a slow rate", "clock g; double d = -1.0;",
                   slow, "system P;", "Pr[#<=3] (<> P.B)", 1});
  return cases;
}

TEST(ClockBoundRule, RunsAnswerTheClosedForms) {
  const std::uint32_t seed = karvel::test::seed(12801);
  for (const Closed &k : closedForms()) {
    SCOPED_TRACE(std::string(k.name) + ": " + k.property + ", seed " + std::to_string(seed));
    const std::string text = document(k.globals, k.templates, k.system);
    StatisticalCheck c(text);
    std::uint32_t runs = 0;
    const double p = estimate(c, k.property, seed, &runs);
    if (k.estimated) {
      EXPECT_NEAR(p, k.truth, smc_test::hoeffding(runs, kChance)) << text;
    } else {
      EXPECT_EQ(p, k.truth) << text;
    }
  }
}

// The heating pattern flips its monitor five times in ten time units at every rate: complements
// on urgent broadcasts never send it back and forth at one moment.
TEST(ClockBoundRule, ComplementsOnUrgentChannelsFlipOncePerCrossing) {
  const std::uint32_t seed = karvel::test::seed(12802);
  for (const char *ru : {"1e-5", "1e-3", "2e-3", "0.03", "0.1", "0.3"}) {
    SCOPED_TRACE(std::string("rate ") + ru + ", seed " + std::to_string(seed));
    StatisticalCheck c(heating(ru));
    EXPECT_EQ(estimate(c, "E[<=10; 40] (max: flips)", seed), 5.0) << c.feedback();
  }
}

// The far windows answer every kind of query, and the value read at the move is the window's
// end.
TEST(ClockBoundRule, AWindowBeyondTwoToThe53IsTaken) {
  const std::uint32_t seed = karvel::test::seed(12803);
  const std::string globals = "clock g; double d = -1.0;";
  struct Far {
    const char *invariant, *guard;
    double at;
  };
  for (const Far &f :
       {Far{"x <= 1e16", "x >= 1e16", 1e16}, Far{"x < 1e16", "x >= 9e15", -1},
        Far{"x <= 1.0 && x' == 1e-17", "x >= 1.0", 1e17}, Far{"x <= 3e300", "x >= 3e300", 3e300}}) {
    SCOPED_TRACE(std::string(f.invariant) + " and " + f.guard);
    const std::string text = document(
        globals,
        automaton("P", {{"A", f.invariant}, {"B"}}, {{"A", "B", f.guard, "", "d = g"}}, "clock x;"),
        "system P;");
    StatisticalCheck c(text);
    EXPECT_EQ(estimate(c, "Pr[#<=3] (<> P.B)", seed), 1.0);
    const double d = estimate(c, "E[#<=3; 20] (max: d)", seed);
    if (f.at > 0) {
      EXPECT_EQ(d, f.at);
    } else {
      EXPECT_GE(d, 9e15);
      EXPECT_LE(d, 1e16);
    }
  }
}

// --- The differential ------------------------------------------------------------------------

/// One drawn model of the family, in the units of the original (the twin multiplies every clock
/// value, bound and time by 10 and divides the exponential rates by 10).
struct Shape {
  enum Rate { None, Double, Int } rate = None;
  int sign = 1;     // the clock moves up (1) or down (-1)
  double rho = 1.0; // |rate|
  double x0 = 0.0;  // the start value; `x0band` its place when inside the band of a bound
  double x0band = 0.0;
  bool inBand = false;
  bool invariant = false;
  double u = 0.0;
  int invariantForm = 0;
  bool invariantStrict = false;
  double lambda = 1.0;
  double l = 0.0;
  int op = 0; // the guard into B: 0 >=, 1 >, 2 <=, 3 <
  int guardForm = 0;
  int complementForm = 0;
  enum Urgency { Plain, UrgentB, UrgentBoth, UrgentLocation, CommittedLocation } urgency = Plain;
  bool mover = false;
  int time = 1;
};

const char *const kOps[] = {">=", ">", "<=", "<"};
/// The operator with the sides swapped, and the complement.
const char *const kFlipped[] = {"<=", "<", ">=", ">"};
const int kComplement[] = {3, 2, 1, 0};

/// `x op c` written in form 0-3: as it is, sides swapped, the negated complement, and the
/// negated complement with sides swapped.
std::string comparison(int op, const std::string &c, int form) {
  switch (form) {
  case 0:
    return std::string("x ") + kOps[op] + " " + c;
  case 1:
    return c + " " + kFlipped[op] + " x";
  case 2:
    return std::string("!(x ") + kOps[kComplement[op]] + " " + c + ")";
  default:
    return "!(" + c + " " + kFlipped[kComplement[op]] + " x)";
  }
}

/// The text of a bound: a double literal in the original, a whole number in the twin.
std::string boundText(double v, double scale) {
  if (scale == 1.0) {
    return exact(v);
  }
  return std::to_string(static_cast<long long>(std::llround(v * scale)));
}

std::string modelOf(const Shape &s, double scale) {
  const bool twin = scale != 1.0;
  std::string globals = "clock x; urgent broadcast chan u, v;";
  std::string rate;
  if (s.rate == Shape::Double) {
    globals += " const double R = " + exact(s.rho) + ";";
    rate = std::string("x' == ") + (s.sign < 0 ? "-R" : "R");
  } else if (s.rate == Shape::Int) {
    globals += " int k = " + std::to_string(s.sign * static_cast<int>(s.rho)) + ";";
    rate = "x' == k";
  }
  std::string invariant;
  if (s.invariant) {
    // Up: x <= U (or x < U); down: x >= U (or x > U).
    const int op = s.sign > 0 ? (s.invariantStrict ? 3 : 2) : (s.invariantStrict ? 1 : 0);
    invariant = comparison(op, boundText(s.u, scale), s.invariantForm);
  }
  if (!rate.empty()) {
    invariant += (invariant.empty() ? "" : " && ") + rate;
  }
  const double start = s.inBand ? (twin ? s.x0band : s.x0) : s.x0;
  const std::string set =
      "x = " + (twin ? std::to_string(std::llround(start * scale)) : exact(start));
  const std::string l = boundText(s.l, scale);
  Loc a{"A", invariant, s.invariant ? "" : exact(s.lambda / scale)};
  a.urgent = s.urgency == Shape::UrgentLocation;
  a.committed = s.urgency == Shape::CommittedLocation;
  const bool urgentB = s.urgency == Shape::UrgentB || s.urgency == Shape::UrgentBoth;
  std::string p = automaton("P", {{"I", "", "", false, true}, a, {"B"}, {"C"}},
                            {{"I", "A", "", "", set},
                             {"A", "B", comparison(s.op, l, s.guardForm), urgentB ? "u!" : ""},
                             {"A", "C", comparison(kComplement[s.op], l, s.complementForm),
                              s.urgency == Shape::UrgentBoth ? "v!" : ""}});
  std::string system = "system P;";
  if (s.mover) {
    p += automaton("Q", {{"M", "", exact(30.0 / scale)}}, {{"M", "M", "", "", "n++"}});
    globals += " int[0,1000000] n;";
    system = "system P, Q;";
  }
  return document(globals, p, system);
}

/// The probabilities of reaching B and C by the time bound, from the rule: a start value inside
/// the band of a bound stands on it; after that the clock moves away from the start, and a
/// process leaves A uniformly over its invariant's window, or after an exponential delay.
struct Truth {
  double b, c;
  /// Whether B can be reached at all (over zones, where no time bound applies).
  bool reachable;
};

bool holdsOnBound(int op) { return op == 0 || op == 2; }

Truth truthOf(const Shape &s) {
  const double r = s.sign * s.rho;
  const double x0 = s.inBand ? s.x0band : s.x0;
  // The guard at time 0, and the times after 0 at which it holds: from tl on, or before it.
  const bool onBound = s.inBand && s.x0band == s.l;
  const bool up = s.op <= 1; // x >= l or x > l
  const bool g0 = onBound ? holdsOnBound(s.op) : (up ? x0 > s.l : x0 < s.l);
  const double tl = onBound ? 0.0 : (s.l - x0) / r; // may be negative
  // After 0 the guard holds from tl on when the clock moves towards where it holds.
  const bool fromTl = (r > 0) == up;
  const double invariantEnd = s.invariant ? (s.u - x0) / r : kInfinity;
  const double t = s.time;
  // Whether the guard holds anywhere in [from, to] (t > 0), by the measure of that set.
  auto measure = [&](double from, double to, auto &&weight) {
    // The part of (0, to] where it holds.
    double lo = 0.0, hi = to;
    if (fromTl) {
      lo = std::max(lo, tl);
    } else {
      hi = std::min(hi, tl);
    }
    (void)from;
    return hi > lo ? weight(lo, hi) : 0.0;
  };
  const bool now = s.urgency == Shape::UrgentBoth || s.urgency == Shape::UrgentLocation ||
                   s.urgency == Shape::CommittedLocation || invariantEnd == 0.0 ||
                   (s.urgency == Shape::UrgentB && g0);
  if (now) {
    return {g0 ? 1.0 : 0.0, g0 ? 0.0 : 1.0, g0};
  }
  double end = invariantEnd;
  bool bBlocked = false;
  if (s.urgency == Shape::UrgentB && fromTl && tl > 0) {
    // The urgent send bounds the wait where its guard opens; before that only C can move.
    end = std::min(end, tl);
    bBlocked = true;
  }
  Truth truth{};
  if (end < kInfinity) {
    auto uniform = [&](double lo, double hi) { return (hi - lo) / end; };
    const double until = std::min(t, end);
    truth.b = bBlocked ? 0.0 : measure(0.0, until, uniform);
    truth.c = until / end - truth.b;
    truth.reachable = bBlocked ? tl <= invariantEnd : measure(0.0, end, uniform) > 0;
  } else {
    auto exponential = [&](double lo, double hi) {
      return std::exp(-s.lambda * lo) - std::exp(-s.lambda * hi);
    };
    truth.b = measure(0.0, t, exponential);
    truth.c = 1 - std::exp(-s.lambda * t) - truth.b;
    truth.reachable = measure(0.0, kInfinity, exponential) > 0;
  }
  return truth;
}

Shape drawShape(std::mt19937 &random) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  Shape s;
  s.rate = static_cast<Shape::Rate>(pick(3));
  s.sign = s.rate == Shape::None ? 1 : (pick(2) == 0 ? 1 : -1);
  s.rho = s.rate == Shape::Double ? (pick(2) == 0 ? 0.5 : 1.5) : 1.0;
  const double ls[] = {3.5, 4.3, 5.1};
  s.l = ls[pick(3)];
  s.op = pick(4);
  s.guardForm = pick(4);
  s.complementForm = pick(4);
  const double deltas[] = {0.9, 1.7};
  const double bands[] = {-5e-15, 0.0, 5e-15};
  const int start = pick(4); // 0: in the band of l; 1-2: before or after l; 3: at the invariant end
  s.invariant = start == 3 || pick(3) != 0;
  s.invariantForm = pick(4);
  s.lambda = pick(2) == 0 ? 0.5 : 1.0;
  if (start == 0) {
    s.inBand = true;
    s.x0band = s.l;
    s.x0 = s.l + bands[pick(3)];
  } else {
    s.x0 = s.l + (start == 1 ? -1 : 1) * deltas[pick(2)];
  }
  const double su[] = {0.7, 1.4};
  if (s.sign > 0) {
    s.u = std::max(s.inBand ? s.x0band : s.x0, s.l) + su[pick(2)];
  } else {
    s.u = std::min(s.inBand ? s.x0band : s.x0, s.l) - su[pick(2)];
  }
  s.invariantStrict = start != 3 && pick(3) == 0;
  if (start == 3) {
    // At the end of the invariant, inside its band; the guard's bound lies behind.
    s.l = s.u - s.sign * deltas[pick(2)];
    s.inBand = true;
    s.x0band = s.u;
    s.x0 = s.u + bands[pick(3)];
  }
  const int urgency = pick(8);
  s.urgency = urgency < 4 ? Shape::Plain : static_cast<Shape::Urgency>(urgency - 3);
  s.mover = pick(2) == 0;
  s.time = 1 + pick(2);
  return s;
}

TEST(ClockBoundRule, RandomModelsAnswerAsTheirWholeNumberTwinsAndTheReference) {
  const std::uint32_t seed = karvel::test::seed(12804);
  std::mt19937 random(seed);
  const int models = karvel::test::plainOrSanitized(60, 16);
  for (int m = 0; m < models; ++m) {
    const Shape s = drawShape(random);
    const Truth truth = truthOf(s);
    for (const double scale : {1.0, 10.0}) {
      const std::string text = modelOf(s, scale);
      SCOPED_TRACE("model " + std::to_string(m) + " at scale " + exact(scale) + ", seed " +
                   std::to_string(seed) + "\n" + text);
      StatisticalCheck c(text);
      const std::string bound = std::to_string(static_cast<int>(s.time * scale));
      for (const auto &[goal, p] : {std::pair{"P.B", truth.b}, std::pair{"P.C", truth.c}}) {
        SCOPED_TRACE(std::string(goal) + " truth " + exact(p));
        std::uint32_t runs = 0;
        const double q = estimate(c, "Pr[<=" + bound + "] (<> " + goal + ")",
                                  seed + static_cast<unsigned>(m), &runs);
        if (p == 0.0 || p == 1.0) {
          EXPECT_EQ(q, p);
        } else {
          EXPECT_NEAR(q, p, smc_test::hoeffding(runs, kChance));
        }
      }
      if (scale != 1.0 && s.rate == Shape::None && !s.mover && s.urgency != Shape::UrgentB &&
          s.urgency != Shape::UrgentBoth) {
        // A plain timed automaton (whose zones take no clock guard on an urgent channel): the
        // zones agree on whether B can be reached.
        base::ObjectRef<smc_test::CheckJob> job = c.check("E<> P.B", seed);
        EXPECT_EQ(job->status,
                  truth.reachable ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED);
      }
    }
  }
}

} // namespace
