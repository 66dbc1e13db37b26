/*
 * Tests the expressions that constrain clocks: how they evaluate, negate and combine. On a
 * symbolic state, evaluating a clock constraint narrows the state's zone and answers whether
 * anything is left; on a concrete state it tests one valuation. The early tests fix exact raw
 * bounds, operand order, caching, saturation and refused operations. The closing properties use
 * random zones and expressions to check that an expression and its negation split a zone without
 * overlap, and that a conjunction equals narrowing twice. Because evaluation changes the zone, a
 * test that evaluates again has to restore it or take a new state.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "dbm/fed_oracle.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "symbolic_kit.h"
#include "system_kit.h"
#include "test_seed.h"
#include "test_state.h"

namespace model_test {
namespace {

using dbm::testing::closed;
using dbm::testing::fedOf;
using dbm::testing::interval;

ClockExpr &asClock(const ExpressionRef &e) {
  auto *clock = dynamic_cast<ClockExpr *>(e.get());
  EXPECT_NE(clock, nullptr);
  return *clock;
}

/// A stand-in for a concrete state: clock values as doubles and a non-null concrete view. The
/// view is only tested for null, never used.
class ConcreteStandIn : public TestState {
public:
  ConcreteStandIn() : TestState(1, 1, 0, 3, 0) {}
  ConcreteState *asConcrete() override { return reinterpret_cast<ConcreteState *>(this); }
};

/// Records every double bound it is given.
class DoubleBoundRecorder : public TestState {
public:
  DoubleBoundRecorder() : TestState(1, 1, 0, 3, 0) {}
  // Appends the bound in readable form, with < for strict and six decimals from std::to_string, so
  // that one string comparison covers clocks, strictness, number and order of calls. The false
  // returned here is what the expression then answers as 0.
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override {
    text += std::to_string(i) + "-" + std::to_string(j) + (strict ? "<" : "<=") +
            std::to_string(bound) + ";";
    return false;
  }
  std::string text;
};

TEST(Constraint, NegationSwapsSidesMirrorsTheRangeAndKeepsTheMeaning) {
  // x1 - x2 <= 5 with a bound in [2, 5] reading variable 7.
  Constraint c = constraintOf(1, 2, 5, false);
  c.lower = 2;
  c.reads = {7};
  // Not (x1 - x2 <= 5) is x2 - x1 < -5: the sides swap, the number changes sign and weak becomes
  // strict. The bound's range [2, 5] turns into [-5, -2], so the old upper end supplies the new
  // lower one. The variables read stay the same.
  const Constraint n = c.negated();
  EXPECT_EQ(n.left->evaluate(nullptr), 2);
  EXPECT_EQ(n.right->evaluate(nullptr), 1);
  EXPECT_EQ(n.bound->evaluate(nullptr), -5);
  EXPECT_TRUE(n.strict);
  EXPECT_EQ(n.leftClocks, std::set<std::int32_t>{2});
  EXPECT_EQ(n.rightClocks, std::set<std::int32_t>{1});
  EXPECT_EQ(n.lower, -5);
  EXPECT_EQ(n.upper, -2);
  EXPECT_EQ(n.reads, std::set<std::int32_t>{7});
  const dbm::diffconstraint_t raw = n.evaluate(nullptr);
  EXPECT_EQ(raw.i, 2u);
  EXPECT_EQ(raw.j, 1u);
  // A raw bound is twice the number, plus 1 when weak: < -5 gives -10, and <= 5 gives 11 after the
  // second negation.
  EXPECT_EQ(raw.value, -10) << "x2 - x1 < -5";

  const Constraint twice = n.negated();
  const dbm::diffconstraint_t back = twice.evaluate(nullptr);
  EXPECT_EQ(back.i, 1u);
  EXPECT_EQ(back.j, 2u);
  EXPECT_EQ(back.value, 11) << "x1 - x2 <= 5 again";
  EXPECT_EQ(twice.lower, 2);
  EXPECT_EQ(twice.upper, 5);
}

TEST(ClockExpr, ThreeConstraintsNegateToALeftNestedDisjunction) {
  // The last argument of clockExpr means strict, the opposite of the weak flag of makeRaw. Joining
  // clock expressions merges their constraints into one list, so this makes one ClockExpr with x1
  // <= 1, x2 <= 2 and x1 - x2 < 3.
  ExpressionRef e =
      makeConjunction(makeConjunction(clockExpr(1, 0, 1, false), clockExpr(2, 0, 2, false)),
                      clockExpr(1, 2, 3, true));
  ASSERT_EQ(asClock(e).getConstraints().size(), 3u);
  // One constraint list cannot express a disjunction, so the result is (not c1 or not c2) or not
  // c3, nested to the left. Negating the strict third constraint gives a weak one, whose raw bound
  // is 2 * -3 + 1 = -5.
  ExpressionRef negated = e->negate();
  auto *outer = dynamic_cast<OrExpr *>(negated.get());
  ASSERT_NE(outer, nullptr);
  auto *inner = dynamic_cast<OrExpr *>(outer->getLeft().get());
  ASSERT_NE(inner, nullptr);
  const struct {
    const ExpressionRef &operand;
    std::uint32_t i, j;
    std::int32_t raw;
  } kParts[] = {
      {inner->getLeft(), 0, 1, -2},  // x1 > 1
      {inner->getRight(), 0, 2, -4}, // x2 > 2
      {outer->getRight(), 2, 1, -5}, // x2 - x1 <= -3
  };
  for (const auto &part : kParts) {
    ClockExpr &single = asClock(part.operand);
    ASSERT_EQ(single.getConstraints().size(), 1u);
    const dbm::diffconstraint_t c = single.getConstraints()[0].evaluate(nullptr);
    EXPECT_EQ(c.i, part.i);
    EXPECT_EQ(c.j, part.j);
    EXPECT_EQ(c.value, part.raw);
  }
  EXPECT_NE(dynamic_cast<ClockExpr *>(clockExpr(1, 0, 1, false)->negate().get()), nullptr)
      << "one constraint negates to one ClockExpr";
}

TEST(MakeConjunction, NullOperandsClockListsAndMixedOperands) {
  ExpressionRef e = clockExpr(1, 0, 4, false);
  // With one operand null the other is returned itself, not a copy, which is why the pointers are
  // compared. Two nulls give null.
  EXPECT_EQ(makeConjunction(ExpressionRef(), e).get(), e.get());
  EXPECT_EQ(makeConjunction(e, ExpressionRef()).get(), e.get());
  EXPECT_FALSE(makeConjunction(ExpressionRef(), ExpressionRef()));

  Constraint withReads = constraintOf(2, 0, 3, true);
  withReads.reads = {4};
  ExpressionRef two =
      makeConjunction(ExpressionRef(new ClockExpr(withReads)), clockExpr(0, 1, -1, false));
  ASSERT_EQ(asClock(two).getConstraints().size(), 2u);
  // Both operands are ClockExprs, so their lists are joined in a new object, a's constraints first
  // and the variables read united. The operands may be shared with other expressions and must not
  // grow.
  ExpressionRef three = makeConjunction(e, two);
  ASSERT_NE(three.get(), e.get());
  ASSERT_NE(three.get(), two.get());
  const std::vector<Constraint> &all = asClock(three).getConstraints();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].evaluate(nullptr).i, 1u) << "a's constraints come first";
  EXPECT_EQ(all[1].evaluate(nullptr).i, 2u);
  EXPECT_EQ(all[2].evaluate(nullptr).i, 0u);
  EXPECT_EQ(three->reads, std::set<std::int32_t>{4});
  EXPECT_EQ(asClock(e).getConstraints().size(), 1u) << "operands stay unchanged";
  EXPECT_EQ(asClock(two).getConstraints().size(), 2u);

  // An AndExpr has no constraint list to merge with, so a conjunction with it is wrapped in
  // another AndExpr, whichever side it is on.
  ExpressionRef both(new AndExpr(clockExpr(1, 0, 1, false), clockExpr(2, 0, 1, false)));
  EXPECT_NE(dynamic_cast<AndExpr *>(makeConjunction(e, both).get()), nullptr);
  EXPECT_NE(dynamic_cast<AndExpr *>(makeConjunction(both, e).get()), nullptr);
}

TEST(ClockExpr, ConstantOperandsAreCachedOthersEvaluatedPerCall) {
  SystemKit kit; // clock x is 1; variable i starts at 3
  SymbolicState *state = kit.system->getInitialState(nullptr);
  StateHold hold{state};
  // The zone is set to 0 <= x <= 10. Dimension 2 counts the reference clock and x.
  state->getZone().setEmpty(2);
  state->getZone().unionWithZone(closed(0, 10));

  ExpressionRef cached = clockExpr(1, 0, 8, false);
  EXPECT_EQ(asClock(cached).getMode(), ClockExpr::Mode::FirstEvaluation);
  EXPECT_EQ(cached->evaluate(state), 1);
  EXPECT_EQ(asClock(cached).getMode(), ClockExpr::Mode::Cached);

  // x <= i: the bound reads the state on every call.
  Constraint byVariable = constraintOf(1, 0, 0, false);
  byVariable.bound = ExpressionRef(kit.i);
  ExpressionRef perCall(new ClockExpr(byVariable));
  // Evaluating x <= i with i = 3 cuts the zone at 3. The wide zone is kept and put back before the
  // second call, because with i = 6 the narrowed zone would still end at 3 and hide the new bound.
  const dbm::fed_t wide = state->getZone();
  EXPECT_EQ(perCall->evaluate(state), 1);
  EXPECT_EQ(asClock(perCall).getMode(), ClockExpr::Mode::PerEvaluation);
  EXPECT_EQ(state->getZone().supremumRaw(1), dbm::makeRaw(3, true));
  state->getZone() = wide;
  kit.i->setValue(state, 6);
  EXPECT_EQ(perCall->evaluate(state), 1);
  EXPECT_EQ(state->getZone().supremumRaw(1), dbm::makeRaw(6, true));

  // append returns to the first evaluation.
  asClock(cached).append(asClock(perCall));
  EXPECT_EQ(asClock(cached).getMode(), ClockExpr::Mode::FirstEvaluation);
  EXPECT_EQ(asClock(cached).getConstraints().size(), 2u);
}

TEST(ClockExpr, BoundsBeyondTheEncodingSaturateInsteadOfWrapping) {
  SystemKit kit;
  SymbolicState *state = kit.system->getInitialState(nullptr);
  StateHold hold{state};
  state->getZone().setEmpty(2);
  state->getZone().unionWithZone(closed(0, 10));
  // Raw bounds double the number, and 1073741824 is 2^30, which doubled no longer fits in 32 bits.
  // If it wrapped, a huge upper bound would turn negative and empty the zone. Saturated, a huge
  // upper bound leaves [0, 10] as it is, and a huge negative one empties it.
  struct Case {
    std::int32_t i, j, bound;
    std::int32_t result;
  };
  const Case kCases[] = {
      {1, 0, INT32_MAX, 1},   // x <= huge: no constraint
      {1, 0, 1073741824, 1},  // just above the bound range
      {1, 0, INT32_MIN, 0},   // x <= -huge: empty
      {0, 1, -1073741824, 0}, // x >= 2^30: empty within [0, 10]
  };
  for (const Case &c : kCases) {
    // The zone is refilled for each row, since a row that ends empty would make the following ones
    // answer 0.
    state->getZone().setEmpty(2);
    state->getZone().unionWithZone(closed(0, 10));
    Constraint k = constraintOf(c.i, c.j, 0, false);
    k.bound = ExpressionRef(new Product(number(1), number(c.bound))); // not a plain constant
    ExpressionRef e(new ClockExpr(k));
    EXPECT_EQ(e->evaluate(state), c.result) << c.bound;
  }
}

TEST(OrExpr, OnASymbolicStateLeavesTheUnionOfBothNarrowings) {
  ClockSystem cs(1);
  ExpressionRef either(new OrExpr(clockExpr(1, 0, 1, false), clockExpr(0, 1, -3, false)));
  StateHold wide{cs.stateWith(fedOf({closed(0, 5)}))};
  // Both sides must start from the original [0, 5]. If x >= 3 were applied to what x <= 1 had
  // left, the result would be empty instead of [0, 1] and [3, 5].
  EXPECT_EQ(either->evaluate(wide.state), 1);
  EXPECT_EQ(wide->getZone().exactRelationTo(fedOf({closed(0, 1), closed(3, 5)})), dbm::Equal)
      << dbm::testing::describe(wide->getZone());
  EXPECT_EQ(wide->getZone().size(), 2u);

  // The open interval 2 < x < 3 lies between the two halves, so both narrowings are empty and so
  // is their union.
  StateHold between{cs.stateWith(fedOf({interval(2, false, 3, false)}))};
  EXPECT_EQ(either->evaluate(between.state), 0);
  EXPECT_TRUE(between->getZone().isEmpty());

  // Only the left side holds: the federation is the left narrowing.
  StateHold low{cs.stateWith(fedOf({closed(0, 2)}))};
  EXPECT_EQ(either->evaluate(low.state), 1);
  EXPECT_EQ(low->getZone().exactRelationTo(fedOf({closed(0, 1)})), dbm::Equal);
}

TEST(OrExpr, ATrueTrivialOperandDecidesWithoutNarrowing) {
  ClockSystem cs(1);
  std::vector<std::string> log;
  const ExpressionRef kOperands[][2] = {
      {ExpressionRef(new Recorder(log, "t")), clockExpr(1, 0, 1, false)},
      {clockExpr(1, 0, 1, false), ExpressionRef(new Recorder(log, "t"))},
  };
  // In the second order the clock constraint stands first. Narrowing with it before asking the
  // trivial operand would leave [0, 1], although the disjunction holds on the whole of [0, 5].
  for (const auto &operands : kOperands) {
    log.clear();
    ExpressionRef e(new OrExpr(operands[0], operands[1]));
    StateHold state{cs.stateWith(fedOf({closed(0, 5)}))};
    EXPECT_EQ(e->evaluate(state.state), 1);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(state->getZone().exactRelationTo(fedOf({closed(0, 5)})), dbm::Equal);
  }
}

TEST(AndExpr, StopsAtAFalseLeftAndNegatesToADisjunction) {
  std::vector<std::string> log;
  // The left operand is false, so the right one must not run; the empty log proves it. A null
  // state is enough because neither operand reads it.
  ExpressionRef e(new AndExpr(ExpressionRef(new NotExpression(number(1))),
                              ExpressionRef(new Recorder(log, "right"))));
  EXPECT_EQ(e->evaluate(nullptr), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(e->trivial);
  ExpressionRef clocks(new AndExpr(clockExpr(1, 0, 1, false), clockExpr(2, 0, 1, false)));
  EXPECT_FALSE(clocks->trivial);
  EXPECT_NE(dynamic_cast<OrExpr *>(clocks->negate().get()), nullptr);
}

TEST(SumExpr, SumsNewestFirstSaturatesAndRefusesNegation) {
  std::vector<std::string> log;
  SumExpr *sum = new SumExpr();
  ExpressionRef held(sum);
  EXPECT_TRUE(sum->trivial);
  sum->addTerm(ExpressionRef(new Recorder(log, "first")));
  sum->addTerm(ExpressionRef(new Recorder(log, "second")));
  EXPECT_EQ(sum->evaluate(nullptr), 2);
  // The last term added is evaluated first. The total does not show this, but terms with side
  // effects do, which is why the log is compared.
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
  EXPECT_THROW(sum->negate(), Bug);

  // A sum beyond the int range stops at its end: INT32_MAX + 1 stays INT32_MAX. INT32_MAX +
  // INT32_MIN is -1, which fits and is returned exactly.
  const struct {
    std::int32_t a, b, sum;
  } kCases[] = {
      {INT32_MAX, 1, INT32_MAX},
      {INT32_MIN, -1, INT32_MIN},
      {INT32_MAX, INT32_MIN, -1},
      {-5, 7, 2},
  };
  for (const auto &c : kCases) {
    SumExpr *s = new SumExpr();
    ExpressionRef hold(s);
    s->addTerm(number(c.a));
    s->addTerm(number(c.b));
    EXPECT_EQ(s->evaluate(nullptr), c.sum) << c.a << " + " << c.b;
  }

  SumExpr *mixed = new SumExpr();
  ExpressionRef mixedHold(mixed);
  // A single clock term keeps the sum convex. The flag is lost once another term follows, so it
  // depends on what was added before.
  mixed->addTerm(clockExpr(1, 0, 1, false));
  EXPECT_FALSE(mixed->trivial);
  EXPECT_TRUE(mixed->convex);
  mixed->addTerm(number(1));
  EXPECT_FALSE(mixed->convex) << "a second term after a non-trivial one";
}

TEST(ClockSupExpr, SupremumAndInfimumOnSymbolicAndConcreteStates) {
  ExpressionRef sup(new ClockSupExpr(number(1), {1}));
  ExpressionRef inf(new ClockInfExpr(number(1), {1}));
  ConcreteStandIn concrete;
  // The results are raw weak bounds on whole numbers. For x = 2.5 the supremum rounds up to 3 and
  // gives 2 * 3 + 1 = 7, the infimum rounds down to 2 and gives 5.
  concrete.clocks()[1] = 2.5;
  EXPECT_EQ(sup->evaluate(&concrete), 7) << "x <= 3";
  EXPECT_EQ(inf->evaluate(&concrete), 5) << "x <= 2";
  concrete.clocks()[1] = 3e9;
  EXPECT_EQ(sup->evaluate(&concrete), INT32_MAX) << "saturates instead of overflowing";

  ClockSystem cs(1);
  // An empty federation has no bounds at all, and both expressions then answer INT32_MIN.
  StateHold none{cs.stateWith(dbm::fed_t(2))};
  EXPECT_EQ(sup->evaluate(none.state), INT32_MIN);
  EXPECT_EQ(inf->evaluate(none.state), INT32_MIN);
  // The zones are 2 < x <= 5 and 1 <= x < 3. The supremum is taken from the first and the infimum
  // from the second, each with its own weakness.
  StateHold open{cs.stateWith(fedOf({interval(2, false, 5, true), interval(1, true, 3, false)}))};
  EXPECT_EQ(sup->evaluate(open.state), dbm::makeRaw(5, true));
  EXPECT_EQ(inf->evaluate(open.state), dbm::makeRaw(1, true)) << "the loosest lower bound, x >= 1";

  // This state is neither symbolic nor concrete, so there is no clock value to read and evaluation
  // throws. Negation is refused too.
  TestState neither(1, 1, 0, 3, 0);
  EXPECT_THROW(sup->evaluate(&neither), Bug);
  EXPECT_THROW(sup->negate(), Bug);
  EXPECT_THROW(inf->negate(), Bug);
}

TEST(DoubleClockExpr, ReadsItsOperandsAndNegatesBySwapping) {
  ExpressionRef left = number(1);
  left->reads = {3};
  ExpressionRef value(new DoubleConstant(2.5));
  value->reads = {9};
  ExpressionRef e(new DoubleClockExpr(left, number(2), value, true, false));
  EXPECT_EQ(e->reads, (std::set<std::int32_t>{3, 9}));
  DoubleBoundRecorder state;
  EXPECT_EQ(e->evaluate(&state), 0);
  e->negate()->evaluate(&state);
  // The strict x1 - x2 < 2.5 negates to the weak x2 - x1 <= -2.5. The bound stays a double and is
  // not rounded on the way.
  EXPECT_EQ(state.text, "1-2<2.500000;2-1<=-2.500000;");
}

TEST(DoubleFormula, ZonesGetThePartWithoutDoublesAndConcreteViewsTheWhole) {
  // The two parts give different answers, 1 and 0, so the result tells which one a state was
  // given.
  ExpressionRef zonePart = number(1);
  zonePart->reads = {4};
  ExpressionRef whole = number(0);
  whole->reads = {5};
  ExpressionRef e(new DoubleFormula(zonePart, whole));
  EXPECT_EQ(e->reads, (std::set<std::int32_t>{4, 5}));
  TestState zone(1, 1, 0, 3, 0);
  ConcreteStandIn concrete;
  EXPECT_EQ(e->evaluate(&zone), 1);
  EXPECT_EQ(e->evaluate(&concrete), 0);
  // The negation keeps every valuation of a zone (true) and negates the whole elsewhere.
  ExpressionRef negated = e->negate();
  EXPECT_EQ(negated->evaluate(&zone), 1);
  EXPECT_EQ(negated->evaluate(&concrete), 1);
  // Here the zone part is false, yet the negation still answers 1 on a zone. It is true there in
  // its own right and not taken from the zone part or its opposite.
  ExpressionRef holds(new DoubleFormula(number(0), number(1)));
  EXPECT_EQ(holds->negate()->evaluate(&zone), 1);
  EXPECT_EQ(holds->negate()->evaluate(&concrete), 0);
}

TEST(SimpleConstraintExpr, NegatesToTheComplementaryBound) {
  ClockSystem cs(1);
  ExpressionRef atMost3(new SimpleConstraintExpr(1, 0, dbm::makeRaw(3, true)));
  ExpressionRef negated = atMost3->negate();
  const dbm::diffconstraint_t c = dynamic_cast<SimpleConstraintExpr &>(*negated).getConstraint();
  EXPECT_EQ(c.i, 0u);
  EXPECT_EQ(c.j, 1u);
  EXPECT_EQ(c.value, -6) << "x > 3";
  StateHold state{cs.stateWith(fedOf({closed(0, 5)}))};
  EXPECT_EQ(negated->evaluate(state.state), 1);
  EXPECT_EQ(state->getZone().exactRelationTo(fedOf({interval(3, false, 5, true)})), dbm::Equal);
}

// --- Properties on random zones of 1 to 4 clocks ------------------------------------------------

ExpressionRef randomConstraint(std::mt19937 &rng, std::int32_t clocks) {
  std::uniform_int_distribution<std::int32_t> clock(0, clocks);
  std::int32_t i = clock(rng);
  std::int32_t j = clock(rng);
  while (j == i) {
    j = clock(rng);
  }
  const std::int32_t c = std::uniform_int_distribution<std::int32_t>(-2, 2)(rng);
  // With the reference clock on the left the constraint is -x_j <= c, a lower bound on x_j. Clocks
  // are not negative, so a positive c would exclude nothing; capping it at 0 keeps the constraint
  // meaningful.
  return clockExpr(i, j, i == 0 ? std::min(c, 0) : c, (rng() & 1) != 0);
}

ExpressionRef randomClockExpr(std::mt19937 &rng, std::int32_t clocks) {
  ExpressionRef e = randomConstraint(rng, clocks);
  // Adds up to two further constraints, giving one to three in a single ClockExpr.
  const int more = static_cast<int>(rng() % 3);
  for (int k = 0; k < more; ++k) {
    e = makeConjunction(e, randomConstraint(rng, clocks));
  }
  return e;
}

ExpressionRef randomExpr(std::mt19937 &rng, std::int32_t clocks) {
  if ((rng() & 1) != 0) {
    return randomClockExpr(rng, clocks);
  }
  return ExpressionRef(new OrExpr(randomClockExpr(rng, clocks), randomClockExpr(rng, clocks)));
}

/// The federation the expression leaves on a state holding f; checks the answer matches.
dbm::fed_t narrowed(ClockSystem &cs, const ExpressionRef &e, const dbm::fed_t &f) {
  // A new state is filled from f on each call, so f itself stays whole and can be narrowed again
  // with another expression.
  StateHold state{cs.stateWith(f)};
  const std::int32_t answer = e->evaluate(state.state);
  EXPECT_EQ(answer, state->getZone().isEmpty() ? 0 : 1);
  return state->getZone();
}

std::vector<double> randomPoint(std::mt19937 &rng, std::uint32_t n) {
  std::vector<double> v(n, 0.0);
  std::uniform_int_distribution<int> step(0, static_cast<int>(dbm::testing::kGridTop * 4));
  // Entry 0 is the reference clock and has to stay 0, so the random steps start with clock 1.
  for (std::uint32_t k = 1; k < n; ++k) {
    v[k] = step(rng) * dbm::testing::kGridStep;
  }
  return v;
}

TEST(ConstraintProperties, AnExpressionAndItsNegationSplitEveryZone) {
  const std::uint32_t seed = karvel::test::seed(19104);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (KARVEL_TEST_SEED replays)");
  std::mt19937 rng(seed);
  for (std::int32_t clocks = 1; clocks <= 4; ++clocks) {
    ClockSystem cs(static_cast<std::uint32_t>(clocks));
    // The zones need one dimension more than there are clocks, for the reference clock.
    const auto n = static_cast<std::uint32_t>(clocks + 1);
    for (int round = 0; round < 150; ++round) {
      const dbm::fed_t f = dbm::testing::randomFed(rng, n, 3, 1);
      const ExpressionRef e = randomExpr(rng, clocks);
      const dbm::fed_t a = narrowed(cs, e, f);
      // Both narrowings start from the same f. Their results must not overlap and together must
      // give f again, which fails if a negation gets a strictness wrong: x <= 3 and x >= 3 would
      // share the point 3.
      const dbm::fed_t b = narrowed(cs, e->negate(), f);
      ASSERT_FALSE(a.intersects(b))
          << dbm::testing::describe(a) << " / " << dbm::testing::describe(b);
      dbm::fed_t both = a;
      both.unionWith(b);
      ASSERT_EQ(both.exactRelationTo(f), dbm::Equal)
          << dbm::testing::describe(both) << " vs " << dbm::testing::describe(f);
      // Sampled points check the same split by membership alone, apart from the federation's own
      // intersection, union and comparison used above.
      for (int p = 0; p < 40; ++p) {
        const std::vector<double> v = randomPoint(rng, n);
        const bool inA = dbm::testing::inFed(a, v.data());
        const bool inB = dbm::testing::inFed(b, v.data());
        ASSERT_FALSE(inA && inB);
        ASSERT_EQ(inA || inB, dbm::testing::inFed(f, v.data()));
      }
    }
  }
}

TEST(ConstraintProperties, AConjunctionMeansConstrainingTwice) {
  const std::uint32_t seed = karvel::test::seed(19105);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (KARVEL_TEST_SEED replays)");
  std::mt19937 rng(seed);
  for (std::int32_t clocks = 1; clocks <= 4; ++clocks) {
    ClockSystem cs(static_cast<std::uint32_t>(clocks));
    const auto n = static_cast<std::uint32_t>(clocks + 1);
    for (int round = 0; round < 150; ++round) {
      const dbm::fed_t f = dbm::testing::randomFed(rng, n, 3, 1);
      const ExpressionRef a = randomExpr(rng, clocks);
      const ExpressionRef b = randomExpr(rng, clocks);
      const dbm::fed_t once = narrowed(cs, makeConjunction(a, b), f);
      StateHold twice{cs.stateWith(f)};
      // The second narrowing is skipped after a false first one, as a conjunction stops there too;
      // the zone is already empty then. Random operands reach both ways of building a conjunction,
      // merged lists and AndExpr.
      if (a->evaluate(twice.state) != 0) {
        b->evaluate(twice.state);
      }
      const dbm::fed_t &expected = twice->getZone();
      // Empty results are compared by emptiness alone, so exactRelationTo is used only when both
      // sides have valuations.
      if (once.isEmpty() || expected.isEmpty()) {
        ASSERT_EQ(once.isEmpty(), expected.isEmpty());
      } else {
        ASSERT_EQ(once.exactRelationTo(expected), dbm::Equal)
            << dbm::testing::describe(once) << " vs " << dbm::testing::describe(expected);
      }
    }
  }
}

} // namespace
} // namespace model_test
