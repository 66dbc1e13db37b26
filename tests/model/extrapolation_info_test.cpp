/*
 * Checks how ExtrapolationInfo gathers, for each clock, the largest lower and upper bounds,
 * together with a set of difference constraints between clocks. It is a visitor: expressions, or a
 * whole system, accept it and it adds what they mention to what it already holds. The tests then
 * combine such objects with merge, mergeExcept and transferBounds. Bounds only grow, and the
 * adding and merging calls return whether anything changed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "model/constraint_expression.h"
#include "model/extrapolation_info.h"
#include "symbolic_kit.h"
#include "system_kit.h"

namespace model_test {
namespace {

using Bounds = ExtrapolationInfo::BoundMap;

std::string textOf(const ExtrapolationInfo &info) {
  std::ostringstream out;
  info.print(out);
  return out.str();
}

TEST(ExtrapolationInfo, FreshObjectsHoldClockZeroAndMergeWithoutChange) {
  ExtrapolationInfo a;
  ExtrapolationInfo b;
  // Clock 0 has an entry with bound 0 from the start, which is why {0, 0} appears in the expected
  // maps throughout.
  EXPECT_EQ(a.getLowerBounds(), (Bounds{{0, 0}}));
  EXPECT_EQ(a.getUpperBounds(), (Bounds{{0, 0}}));
  EXPECT_FALSE(a.merge(b));
  EXPECT_TRUE(a.equals(b));

  EXPECT_FALSE(a.addLowerBound(3, -1073741823)) << "minus infinity on an absent clock";
  EXPECT_TRUE(a.addLowerBound(3, 4));
  EXPECT_FALSE(a.addLowerBound(3, 2)) << "below the present bound";
  EXPECT_FALSE(a.addLowerBound(3, 4));
  EXPECT_TRUE(a.addLowerBound(3, 6));
  EXPECT_FALSE(a.equals(b));
  EXPECT_TRUE(b.merge(a));
  EXPECT_TRUE(b.equals(a));
}

TEST(ExtrapolationInfo, SimpleConstraintsGiveTheirBounds) {
  struct Case {
    const char *text;
    dbm::diffconstraint_t c;
    Bounds lower;
    Bounds upper;
    std::size_t differences;
  };
  // Each constraint reads "clock i minus clock j, below the bound", with clock 0 as zero. So x > 3
  // is written 0 - x < -3 and gives the lower bound 3. A difference puts its bound in both maps: a
  // positive one on the left clock, a negative one without its sign on the right clock, and 0 on
  // both. A clock compared with itself adds nothing.
  const Case kCases[] = {
      {"x <= 5", {1, 0, dbm::makeRaw(5, true)}, {{0, 0}}, {{0, 0}, {1, 5}}, 0},
      {"x > 3", {0, 1, dbm::makeRaw(-3, false)}, {{0, 0}, {1, 3}}, {{0, 0}}, 0},
      {"x >= 0", {0, 1, dbm::makeRaw(0, true)}, {{0, 0}}, {{0, 0}}, 0},
      {"x - y <= 2", {1, 2, dbm::makeRaw(2, true)}, {{0, 0}, {1, 2}}, {{0, 0}, {1, 2}}, 1},
      {"x - y <= 0",
       {1, 2, dbm::makeRaw(0, true)},
       {{0, 0}, {1, 0}, {2, 0}},
       {{0, 0}, {1, 0}, {2, 0}},
       1},
      {"x - y < -4", {1, 2, dbm::makeRaw(-4, false)}, {{0, 0}, {2, 4}}, {{0, 0}, {2, 4}}, 1},
      {"x - x <= 1", {1, 1, dbm::makeRaw(1, true)}, {{0, 0}}, {{0, 0}}, 0},
  };
  for (const Case &c : kCases) {
    ExtrapolationInfo info;
    ExpressionRef e(new SimpleConstraintExpr(c.c));
    e->accept(info);
    EXPECT_EQ(info.getLowerBounds(), c.lower) << c.text;
    EXPECT_EQ(info.getUpperBounds(), c.upper) << c.text;
    EXPECT_EQ(info.getDifferenceConstraints().size(), c.differences) << c.text;
  }
}

TEST(ExtrapolationInfo, ConstraintListsUseTheirClockSetsAndBoundRanges) {
  // x1 - x2 <= c with c in [0, 2]: bound 2 on x1, three constraints and three negations.
  Constraint ranged = constraintOf(1, 2, 0, false);
  // Raising only the upper end turns the single bound 0 into the range 0 to 2, and the largest
  // value decides the bound of x1.
  ranged.upper = 2;
  ExtrapolationInfo info;
  ExpressionRef(new ClockExpr(ranged))->accept(info);
  EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {1, 2}}));
  EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {1, 2}}));
  // Each c in the range gives x1-x2<=c and its negation x2-x1<-c. The printed order is by clock
  // pair, then by rising bound, so the negations run from -2 up to 0.
  EXPECT_EQ(textOf(info), "Maximum lower bounds: (0,0) (1,2) \nMaximum upper bounds: (0,0) (1,2) \n"
                          "Difference constraints: x1-x2<=0 x1-x2<=1 x1-x2<=2 x2-x1<-2 x2-x1<-1 "
                          "x2-x1<0 \n");

  // Two left clocks and one right clock: pairs (1, 3) and (2, 3), 3 + 3 each.
  Constraint pairs = ranged;
  pairs.leftClocks = {1, 2};
  pairs.rightClocks = {3};
  ExtrapolationInfo wide;
  ExpressionRef(new ClockExpr(pairs))->accept(wide);
  EXPECT_EQ(wide.getDifferenceConstraints().size(), 12u);

  struct Case {
    const char *text;
    Constraint c;
    Bounds lower;
    Bounds upper;
  };
  // The two constraints against zero differ: x1 >= 0 holds for any clock value and records
  // nothing, while x1 > 0 records a lower bound of 0.
  const Case kCases[] = {
      {"x1 <= 4", constraintOf(1, 0, 4, false), {{0, 0}}, {{0, 0}, {1, 4}}},
      {"x1 >= 3", constraintOf(0, 1, -3, false), {{0, 0}, {1, 3}}, {{0, 0}}},
      {"x1 >= 0", constraintOf(0, 1, 0, false), {{0, 0}}, {{0, 0}}},
      {"x1 > 0", constraintOf(0, 1, 0, true), {{0, 0}, {1, 0}}, {{0, 0}}},
      {"x1 - x2 < -1", constraintOf(1, 2, -1, true), {{0, 0}, {2, 1}}, {{0, 0}, {2, 1}}},
  };
  for (const Case &c : kCases) {
    ExtrapolationInfo one;
    ExpressionRef(new ClockExpr(c.c))->accept(one);
    EXPECT_EQ(one.getLowerBounds(), c.lower) << c.text;
    EXPECT_EQ(one.getUpperBounds(), c.upper) << c.text;
  }
}

// A bound the condition of the query gave a listed clock before (`x != 5`, `x <= 5 || x >= 7`)
// would let extrapolation drop its exact value: it gives way, and a later one cannot lower it.
TEST(ExtrapolationInfo, SupremumMakesItsClocksUnboundedWhateverTheyHad) {
  ExtrapolationInfo info;
  info.addUpperBound(1, 5);
  info.addLowerBound(1, 7);
  ExpressionRef(new ClockSupExpr(number(1), {1, 2}))->accept(info);
  const Bounds unbounded{{0, 0}, {1, 1073741823}, {2, 1073741823}};
  EXPECT_EQ(info.getUpperBounds(), unbounded);
  EXPECT_EQ(info.getLowerBounds(), unbounded);
  // 5 is below the bound now present, so adding it changes nothing and returns false.
  EXPECT_FALSE(info.addUpperBound(1, 5));
  EXPECT_EQ(info.getUpperBounds(), unbounded);
}

TEST(ExtrapolationInfo, MergeExceptSkipsBoundsButTakesEveryDifference) {
  ExtrapolationInfo source;
  ExpressionRef(new SimpleConstraintExpr(1, 2, dbm::makeRaw(3, true)))->accept(source);
  source.addUpperBound(2, 9);
  ExtrapolationInfo target;
  // The source holds bounds on clocks 1 and 2 only, and both are excluded. The true result
  // therefore comes from the difference constraint alone.
  EXPECT_TRUE(target.mergeExcept(source, {1, 2}));
  EXPECT_EQ(target.getUpperBounds(), (Bounds{{0, 0}}));
  EXPECT_EQ(target.getDifferenceConstraints().size(), 1u);
  EXPECT_FALSE(target.mergeExcept(source, {1, 2})) << "nothing new the second time";
}

TEST(ExtrapolationInfo, TransferBoundsCarriesBoundsToTheReadClocks) {
  ExtrapolationInfo source;
  source.addLowerBound(1, 4);
  source.addUpperBound(1, 6);
  // The difference also offers the bound 3 for clock 1, but 4 and 6 are already larger, so those
  // are the values that get transferred.
  ExpressionRef(new SimpleConstraintExpr(1, 2, dbm::makeRaw(3, true)))->accept(source);
  // x1 := x3 (written {1}, read {3}).
  ExtrapolationInfo moved = ExtrapolationInfo::transferBounds(source, {1}, {3});
  EXPECT_EQ(moved.getLowerBounds(), (Bounds{{0, 0}, {3, 4}}));
  EXPECT_EQ(moved.getUpperBounds(), (Bounds{{0, 0}, {3, 6}}));
  ASSERT_EQ(moved.getDifferenceConstraints().size(), 1u);
  // Clock 1 is replaced by clock 3 inside the difference too, so x1-x2 becomes x3-x2; clock 2 was
  // not written and stays.
  const dbm::diffconstraint_t c = *moved.getDifferenceConstraints().begin();
  EXPECT_EQ(c.i, 3u);
  EXPECT_EQ(c.j, 2u);

  // Both sides written, two read clocks: both ordered pairs.
  ExtrapolationInfo both = ExtrapolationInfo::transferBounds(source, {1, 2}, {3, 4});
  // The pairs are x3-x4 and x4-x3; a clock is not paired with itself.
  EXPECT_EQ(both.getDifferenceConstraints().size(), 2u);
  // With no clock read, what was known about the written clock has nowhere to go, and the result
  // equals a fresh object.
  EXPECT_TRUE(ExtrapolationInfo::transferBounds(source, {1}, {}).equals(ExtrapolationInfo()));
}

TEST(ExtrapolationInfo, VisitingTheSystemReadsInvariantsGuardsAndUpdates) {
  SystemKit kit;
  kit.a->setInvariant(ExpressionRef(new SimpleConstraintExpr(1, 0, dbm::makeRaw(7, true))),
                      "x <= 7");
  // The guard uses a raw bound: -5 is 2 * -3 + 1, where the added 1 marks the bound as non-strict.
  // That makes it 0 - x <= -3, the x >= 3 of the text.
  kit.qEdge->setGuard(constant(1), ExpressionRef(new SimpleConstraintExpr(0, 1, -5)), "x >= 3");
  ExtrapolationInfo info;
  kit.system->accept(info);
  EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {1, 7}}));
  EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {1, 3}}));
}

} // namespace
} // namespace model_test
