// Clock comparisons of state formulas as constraint objects: the normalised fields, the bound
// limits and bounds without a range, double bounds, equalities and inequalities, rate equations,
// and a seeded property test of whole formulas on zones against their meaning on grid points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "compiler/program_expression.h"
#include "compiler_runtime_expressions_model.h"
#include "dbm/federation.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/test_state.h"
#include "test_seed.h"

using runtime_test::QueryModel;

namespace {

const char *const kGlobals = "clock x, y; int[0,10] n; int m; double d; const double half = 0.5;"
                             "int[0,1073741823] big; int[-1073741822,1073741822] edge;";

struct Normalised {
  std::int32_t left;
  std::int32_t right;
  std::int32_t bound;
  bool strict;
  std::set<std::int32_t> leftClocks;
  std::set<std::int32_t> rightClocks;
  std::int32_t lower;
  std::int32_t upper;
};

/// The one constraint of a one-constraint list, its operands evaluated (n = 7).
Normalised normalised(const ExpressionRef &e) {
  auto *list = dynamic_cast<ClockExpr *>(e.get());
  if (list == nullptr || list->getConstraints().size() != 1) {
    throw std::runtime_error("not one constraint");
  }
  const Constraint &c = list->getConstraints().front();
  model_test::TestState state(1, 1, 1, 1, 1);
  return {c.left->evaluate(&state),
          c.right->evaluate(&state),
          c.bound->evaluate(&state),
          c.strict,
          c.leftClocks,
          c.rightClocks,
          c.lower,
          c.upper};
}

TEST(ClockConstraints, NormalisedFields) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  m.variable("n").setValue(nullptr, 7);
  m.variable("edge").setValue(nullptr, 0);
  // x is clock 1, y clock 2; the reference clock 0 denotes no clock of the sets.
  const std::pair<const char *, Normalised> cases[] = {
      {"x < 5", {1, 0, 5, true, {1}, {}, 5, 5}},
      {"x >= 3", {0, 1, -3, false, {}, {1}, -3, -3}},
      {"5 > x - y", {1, 2, 5, true, {1}, {2}, 5, 5}},
      {"x - y > n", {2, 1, -7, true, {2}, {1}, -10, 0}},
      {"x + 2 <= y + n", {1, 2, 5, false, {1}, {2}, -2, 8}},
      {"x <= 1073741822", {1, 0, 1073741822, false, {1}, {}, 1073741822, 1073741822}},
      {"x - y <= edge", {1, 2, 0, false, {1}, {2}, -1073741822, 1073741822}},
  };
  for (const auto &[text, expected] : cases) {
    SCOPED_TRACE(text);
    const Normalised got = normalised(m.compiler->createStateFormula(m.formula(text)));
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.right, expected.right);
    EXPECT_EQ(got.bound, expected.bound);
    EXPECT_EQ(got.strict, expected.strict);
    EXPECT_EQ(got.leftClocks, expected.leftClocks);
    EXPECT_EQ(got.rightClocks, expected.rightClocks);
    EXPECT_EQ(got.lower, expected.lower);
    EXPECT_EQ(got.upper, expected.upper);
  }
  // A bound read from a variable is read again on every evaluation; the reads name it and
  // both clocks.
  ExpressionRef e = m.compiler->createStateFormula(m.formula("x - y > n"));
  EXPECT_EQ(e->reads, std::set<std::int32_t>({m.number("x"), m.number("y"), m.number("n")}));
}

TEST(ClockConstraints, BadBoundsAreCompileErrorsAtTheComparison) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  // Each bad query is followed by a good one, which must compile as usual.
  const char *const bad[] = {
      "x <= 1073741823", "x >= 1073741823",     "x - y < big",
      "y > big",         "x == 1073741823 - 0", "x != -1073741823",
      "x < 1", // with a bound whose range cannot be told, below
  };
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    VEXA::expression_t f = m.formula(text);
    if (f.getKind() == VEXA::LT && f[1].getKind() == VEXA::CONSTANT) {
      // No model text types so: an integer of a kind the analysis has no rule for may be any
      // value, which no zone can hold.
      const VEXA::expression_t n = m.formula("n");
      f = VEXA::expression_t::createBinary(
          VEXA::LT, f[0],
          VEXA::expression_t::createUnary(VEXA::RANDOM, n, f[1].getPosition(), n.getType()),
          f.getPosition(), f.getType());
    }
    try {
      m.compiler->createStateFormula(f);
      ADD_FAILURE() << "accepted";
    } catch (const CompileError &error) {
      EXPECT_STREQ(error.what(), "$Out_of_range_clock_constraint");
      EXPECT_EQ(error.getPosition().start, f.getPosition().start);
      EXPECT_EQ(error.getPosition().end, f.getPosition().end);
    }
    ExpressionRef good = m.compiler->createStateFormula(m.formula("x <= 3 && n > 2"));
    ASSERT_NE(dynamic_cast<AndExpr *>(good.get()), nullptr);
    EXPECT_EQ(normalised(dynamic_cast<AndExpr *>(good.get())->getLeft()).bound, 3);
  }
}

TEST(ClockConstraints, DoubleBoundsCompareClockValues) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  struct Case {
    const char *text;
    std::int32_t left, right;
    double value;
    bool strict;
  };
  // A lower bound keeps its double type when it changes sign.
  // The type rules send lower double bounds to bytecode; built as the inequality rewrite builds
  // them, they keep the bound's double type when it changes sign.
  const Case cases[] = {
      {"x < 2.5", 1, 0, 2.5, true},
      {"x <= 2.5", 0, 1, -2.5, true},       // as x > 2.5
      {"x - y <= half", 2, 1, -0.5, false}, // as x - y >= half
      {"x < floor(d)", 1, 0, 1.0, true},
  };
  m.variable("d").setDouble(nullptr, 1.75);
  m.variable("half").setDouble(nullptr, 0.5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    VEXA::expression_t f = m.formula(c.text);
    if (f.getKind() == VEXA::LE) {
      f = VEXA::expression_t::createBinary(c.strict ? VEXA::GT : VEXA::GE, f[0], f[1],
                                           f.getPosition(), f.getType());
    }
    ExpressionRef e = m.compiler->createStateFormula(f);
    auto *bound = dynamic_cast<DoubleClockExpr *>(e.get());
    ASSERT_NE(bound, nullptr);
    model_test::TestState state(1, 1, 1, 1, 1);
    EXPECT_EQ(bound->getLeft()->evaluate(&state), c.left);
    EXPECT_EQ(bound->getRight()->evaluate(&state), c.right);
    bound->getValue()->evaluate(&state);
    EXPECT_EQ(state.doubleResult, c.value);
    EXPECT_EQ(bound->isStrict(), c.strict);
    EXPECT_FALSE(bound->isNegated());
  }
}

TEST(ClockConstraints, EqualitiesAndInequalitiesBecomeTwoComparisons) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  ExpressionRef eq = m.compiler->createStateFormula(m.formula("x == 5"));
  auto *list = dynamic_cast<ClockExpr *>(eq.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getConstraints().size(), 2U);
  EXPECT_EQ(list->getConstraints()[0].lower, 5);  // x - 0 <= 5
  EXPECT_EQ(list->getConstraints()[1].lower, -5); // 0 - x <= -5
  EXPECT_FALSE(list->getConstraints()[0].strict || list->getConstraints()[1].strict);

  const std::pair<const char *, std::vector<Normalised>> disjunctions[] = {
      {"x != 5", {{1, 0, 5, true, {1}, {}, 5, 5}, {0, 1, -5, true, {}, {1}, -5, -5}}},
      {"x != y", {{1, 2, 0, true, {1}, {2}, 0, 0}, {2, 1, 0, true, {2}, {1}, 0, 0}}},
  };
  for (const auto &[text, parts] : disjunctions) {
    SCOPED_TRACE(text);
    ExpressionRef e = m.compiler->createStateFormula(m.formula(text));
    auto *either = dynamic_cast<OrExpr *>(e.get());
    ASSERT_NE(either, nullptr);
    const Normalised left = normalised(either->getLeft());
    const Normalised right = normalised(either->getRight());
    for (const auto &[got, want] : {std::pair{left, parts[0]}, std::pair{right, parts[1]}}) {
      EXPECT_EQ(got.left, want.left);
      EXPECT_EQ(got.right, want.right);
      EXPECT_EQ(got.bound, want.bound);
      EXPECT_TRUE(got.strict);
    }
  }
}

TEST(ClockConstraints, RateEquationsGoToTheLocationBeingCompiled) {
  QueryModel m(kGlobals, {"x <= 5 && x' == 0", "y' == d && x' == 1", "x' == half", "x' == n"});
  ASSERT_EQ(m.errors, "");
  Location first(0, 0, 0, "L0", false, false);
  m.compiler->setCompilingLocation(&first);
  ExpressionRef invariant = m.compiler->createStateFormula(m.location(0).invariant);
  // The rate part restricts nothing: only x <= 5 (and the constant conjunct) remain.
  ASSERT_EQ(first.getRates().size(), 1U);
  const ClockRate &rate = first.getRates().front();
  model_test::TestState state(1, 1, 1, 1, 1);
  EXPECT_EQ(rate.clock->evaluate(&state), 1);
  rate.rate->evaluate(&state);
  EXPECT_EQ(state.doubleResult, 0.0);
  EXPECT_FALSE(rate.doubleValued);
  EXPECT_FALSE(rate.nonConstant);
  EXPECT_FALSE(m.system().hasDoublesInInvariantsOrRates());
  EXPECT_EQ(invariant->evaluate(&state), 1);

  // A constant double rate is not varying; a double variable is, and the system learns of it.
  Location third(2, 0, 2, "L2", false, false);
  m.compiler->setCompilingLocation(&third);
  m.compiler->createStateFormula(m.location(2).invariant);
  ASSERT_EQ(third.getRates().size(), 1U);
  EXPECT_FALSE(third.getRates().front().doubleValued);
  EXPECT_FALSE(third.getRates().front().nonConstant);
  EXPECT_FALSE(m.system().hasDoublesInInvariantsOrRates());

  // An integer variable as rate is not double-valued, yet not a constant either.
  Location fourth(3, 0, 3, "L3", false, false);
  m.compiler->setCompilingLocation(&fourth);
  m.compiler->createStateFormula(m.location(3).invariant);
  ASSERT_EQ(fourth.getRates().size(), 1U);
  EXPECT_FALSE(fourth.getRates().front().doubleValued);
  EXPECT_TRUE(fourth.getRates().front().nonConstant);
  EXPECT_FALSE(m.system().hasDoublesInInvariantsOrRates());

  Location second(1, 0, 1, "L1", false, false);
  m.compiler->setCompilingLocation(&second);
  m.compiler->createStateFormula(m.location(1).invariant);
  // The right conjunct is compiled first.
  ASSERT_EQ(second.getRates().size(), 2U);
  EXPECT_EQ(second.getRates()[0].clock->evaluate(&state), 1);
  EXPECT_FALSE(second.getRates()[0].doubleValued);
  EXPECT_FALSE(second.getRates()[0].nonConstant);
  EXPECT_EQ(second.getRates()[1].clock->evaluate(&state), 2);
  EXPECT_TRUE(second.getRates()[1].doubleValued);
  // A rate that reads a variable is not constant.
  EXPECT_TRUE(second.getRates()[1].nonConstant);
  EXPECT_TRUE(m.system().hasDoublesInInvariantsOrRates());

  // With no location being compiled a rate equation has nowhere to go.
  m.compiler->setCompilingLocation(nullptr);
  const VEXA::expression_t equation = m.location(0).invariant[1];
  ASSERT_EQ(equation.getKind(), VEXA::EQ);
  try {
    m.compiler->createClockConstraint(equation);
    ADD_FAILURE() << "accepted";
  } catch (const CompileError &error) {
    EXPECT_EQ(error.getPosition().start, equation.getPosition().start);
  }
}

TEST(ClockConstraints, ACostRateInsideAnInvariantIsNoClockRate) {
  QueryModel m(kGlobals, {"x <= 5 && x' == 0"});
  ASSERT_EQ(m.errors, "");
  // cost' == 2 as the invariant split leaves it inside a disjunction: an equation typed as a
  // rate invariant whose rated variable is the cost.
  const VEXA::expression_t equation = m.location(0).invariant[1];
  VEXA::expression_t cost = equation[0][0].clone();
  cost.setType(VEXA::type_t::createPrimitive(VEXA::COST));
  const VEXA::expression_t rated = VEXA::expression_t::createUnary(
      VEXA::RATE, cost, equation[0].getPosition(), equation[0].getType());
  const VEXA::expression_t costRate =
      VEXA::expression_t::createBinary(VEXA::EQ, rated, VEXA::expression_t::createConstant(2, {}),
                                       equation.getPosition(), equation.getType());
  Location location(0, 0, 0, "L0", false, false);
  m.compiler->setCompilingLocation(&location);
  ExpressionRef e = m.compiler->createClockConstraint(costRate);
  EXPECT_EQ(e.get(), interned::constant(1));
  EXPECT_TRUE(location.getRates().empty());
  m.compiler->setCompilingLocation(nullptr);
}

} // namespace

namespace {

/// A random state formula over clocks x1 .. xn and the integers b1, b2, kept as its text and as
/// its meaning on one clock valuation.
struct Formula {
  std::string text;
  std::function<bool(const double *)> holds; // valuation indexed by clock, [0] = 0
};

class FormulaMaker {
public:
  FormulaMaker(std::mt19937 &rng, std::uint32_t clocks, const std::int32_t *b)
      : rng_(rng), clocks_(clocks), b_(b) {}

  /// `length` parts, each an atom or a small formula, joined by one operator as the parser
  /// nests them, to the left; some parts compare the integers instead of a clock.
  Formula chain(int length) {
    const bool conjunction = pick_(2) == 0;
    Formula joined = part();
    for (int k = 1; k < length; ++k) {
      Formula next = part();
      joined.text += (conjunction ? " && " : " || ") + next.text;
      joined.holds = [f = joined.holds, g = next.holds, conjunction](const double *v) {
        return conjunction ? f(v) && g(v) : f(v) || g(v);
      };
    }
    return joined;
  }

  Formula make(int depth) {
    const int pick = depth == 0 ? 0 : pick_(4);
    if (pick <= 1) {
      return atom();
    }
    if (pick == 2) {
      Formula inner = make(depth - 1);
      return {"!(" + inner.text + ")", [f = inner.holds](const double *v) { return !f(v); }};
    }
    Formula l = make(depth - 1);
    Formula r = make(depth - 1);
    if (pick_(2) == 0) {
      return {"(" + l.text + " && " + r.text + ")",
              [f = l.holds, g = r.holds](const double *v) { return f(v) && g(v); }};
    }
    return {"(" + l.text + " || " + r.text + ")",
            [f = l.holds, g = r.holds](const double *v) { return f(v) || g(v); }};
  }

private:
  int pick_(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  Formula part() {
    if (pick_(8) == 0) {
      const int k = pick_(2);
      const std::int32_t c = pick_(7);
      return {"b" + std::to_string(k + 1) + " <= " + std::to_string(c),
              [b = b_, k, c](const double *) { return b[k] <= c; }};
    }
    return pick_(4) == 0 ? make(1) : atom();
  }

  Formula atom() {
    static const char *const ops[] = {"<", "<=", "==", "!=", ">=", ">"};
    const int op = pick_(6);
    const std::uint32_t i = 1 + static_cast<std::uint32_t>(pick_(static_cast<int>(clocks_)));
    std::uint32_t j = 0;
    std::string left = "x" + std::to_string(i);
    if (clocks_ > 1 && pick_(3) == 0) {
      do {
        j = 1 + static_cast<std::uint32_t>(pick_(static_cast<int>(clocks_)));
      } while (j == i);
      left += " - x" + std::to_string(j);
    }
    std::string right;
    std::function<std::int32_t()> bound;
    if (pick_(3) == 0) {
      const int k = pick_(2);
      right = "b" + std::to_string(k + 1);
      bound = [b = b_, k] { return b[k]; };
    } else {
      const std::int32_t c = pick_(7) - (j != 0 ? 3 : 0);
      right = std::to_string(c);
      bound = [c] { return c; };
    }
    auto holds = [op, i, j, bound](const double *v) {
      const double d = v[i] - v[j];
      const double c = bound(); // read at evaluation, as the compiled bound is
      switch (op) {
      case 0:
        return d < c;
      case 1:
        return d <= c;
      case 2:
        return d == c;
      case 3:
        return d != c;
      case 4:
        return d >= c;
      default:
        return d > c;
      }
    };
    return {left + " " + ops[op] + " " + right, holds};
  }

  std::mt19937 &rng_;
  std::uint32_t clocks_;
  const std::int32_t *b_;
};

/// A random zone within [0, 8] per clock, cut by a few random differences; may be empty.
dbm::fed_t randomZone(std::mt19937 &rng, std::uint32_t dim, std::uint32_t clocks) {
  dbm::fed_t zone(dim);
  zone.makeUnconstrained();
  for (std::uint32_t k = 1; k < dim; ++k) {
    zone.addConstraint(k, 0, k <= clocks ? 8 * 2 + 1 : 1); // unused clocks stay at 0
  }
  std::uniform_int_distribution<std::uint32_t> clock(0, clocks);
  std::uniform_int_distribution<std::int32_t> value(-4, 8);
  for (int n = std::uniform_int_distribution<int>(0, 3)(rng); n > 0; --n) {
    const std::uint32_t i = clock(rng);
    const std::uint32_t j = clock(rng);
    if (i != j) {
      zone.addConstraint(i, j, value(rng) * 2 + static_cast<std::int32_t>(rng() & 1));
    }
  }
  return zone;
}

/// Compiles `f` and its negation and evaluates both on random zones: each must keep exactly the
/// grid points of the zone where `f` holds (does not hold), and answer whether it kept any. A
/// part that compares integers only decides without the zone: with `integerParts` an answer 0
/// keeps nothing, whatever is left in the zone, and 1 may come with an empty zone.
void expectGridPoints(QueryModel &m, const Formula &f, std::mt19937 &rng, std::uint32_t clocks,
                      bool integerParts = false) {
  const std::uint32_t dim = static_cast<std::uint32_t>(m.system().getClockCount());
  ExpressionRef compiled = m.compiler->createStateFormula(m.formula(f.text));
  ExpressionRef negation = compiled->negate();
  for (int z = 0; z < 3; ++z) {
    const dbm::fed_t zone = randomZone(rng, dim, clocks);
    SymbolicState *kept = m.system().getInitialState(nullptr);
    SymbolicState *left = m.system().getInitialState(nullptr);
    kept->getZone() = zone;
    left->getZone() = zone;
    const bool someKept = compiled->evaluate(kept) != 0;
    const bool someLeft = negation->evaluate(left) != 0;
    if (!integerParts) {
      EXPECT_EQ(someKept, !kept->getZone().isEmpty());
      EXPECT_EQ(someLeft, !left->getZone().isEmpty());
    }
    double v[4] = {0, 0, 0, 0};
    const int steps = 17; // 0, 0.5, ..., 8: half steps tell strict bounds apart
    const int total = clocks == 1 ? steps : clocks == 2 ? steps * steps : steps * steps * steps;
    for (int p = 0; p < total; ++p) {
      for (std::uint32_t c = 0, rest = static_cast<std::uint32_t>(p); c < clocks; ++c) {
        v[c + 1] = (rest % steps) * 0.5;
        rest /= steps;
      }
      if (!zone.containsValuation(v, dim)) {
        continue;
      }
      const bool expected = f.holds(v);
      const bool inKept = someKept && kept->getZone().containsValuation(v, dim);
      const bool inLeft = someLeft && left->getZone().containsValuation(v, dim);
      if (inKept != expected || inLeft == expected) {
        ADD_FAILURE() << "at (" << v[1] << ", " << v[2] << ", " << v[3] << "): holds " << expected
                      << ", kept " << inKept << ", negation keeps " << inLeft;
        break;
      }
    }
    kept->recycle();
    left->recycle();
  }
}

TEST(ClockConstraintsProperty, FormulasOnZonesKeepExactlyTheGridPointsThatSatisfyThem) {
  const std::uint32_t seed = karvel::test::seed(27116);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (KARVEL_TEST_SEED replays)");
  std::mt19937 rng(seed);
  QueryModel m("clock x1, x2, x3; int[0,6] b1, b2;");
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(static_cast<std::uint32_t>(m.system().getClockCount()), 4U);
  std::int32_t b[2] = {0, 0};
  for (int round = 0; round < 120; ++round) {
    const std::uint32_t clocks = 1 + static_cast<std::uint32_t>(round % 3);
    FormulaMaker maker(rng, clocks, b);
    const Formula f = maker.make(3);
    SCOPED_TRACE(f.text);
    b[0] = std::uniform_int_distribution<std::int32_t>(0, 6)(rng);
    b[1] = std::uniform_int_distribution<std::int32_t>(0, 6)(rng);
    m.variable("b1").setValue(nullptr, b[0]);
    m.variable("b2").setValue(nullptr, b[1]);
    SCOPED_TRACE("b = (" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ")");
    expectGridPoints(m, f, rng, clocks);
    if (HasFailure()) {
      break;
    }
  }
}

// Long conjunctions and disjunctions are joined in another shape than short ones (balanced,
// neighbouring constraints in one list): they must keep the same points.
TEST(ClockConstraintsProperty, LongChainsKeepExactlyTheGridPointsThatSatisfyThem) {
  const std::uint32_t seed = karvel::test::seed(41233);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (KARVEL_TEST_SEED replays)");
  std::mt19937 rng(seed);
  QueryModel m("clock x1, x2, x3; int[0,6] b1, b2;");
  ASSERT_EQ(m.errors, "");
  std::int32_t b[2] = {0, 0};
  for (int round = 0; round < 24; ++round) {
    const std::uint32_t clocks = 1 + static_cast<std::uint32_t>(round % 3);
    FormulaMaker maker(rng, clocks, b);
    const int length = std::uniform_int_distribution<int>(30, 140)(rng);
    const Formula f = maker.chain(length);
    SCOPED_TRACE(f.text);
    b[0] = std::uniform_int_distribution<std::int32_t>(0, 6)(rng);
    b[1] = std::uniform_int_distribution<std::int32_t>(0, 6)(rng);
    m.variable("b1").setValue(nullptr, b[0]);
    m.variable("b2").setValue(nullptr, b[1]);
    SCOPED_TRACE("b = (" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ")");
    expectGridPoints(m, f, rng, clocks, true);
    if (HasFailure()) {
      break;
    }
  }
}

} // namespace
