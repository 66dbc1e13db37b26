// Federations: representation, copy-on-write, construction, queries, member-wise operations,
// clock-set changes and extrapolation.

#include "dbm/federation.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "dbm/fed_oracle.h"
#include "dbm/raw.h"

namespace dbm {
namespace {

using testing::describe;
using testing::gridSet;
using testing::randomFed;

using testing::closed;
using testing::fedOf;
using testing::interval;

// An empty federation still answers queries, with fixed results: INT_MIN for supremum and infimum,
// BOUND_MINUS_INFINITY for the gap. An empty zone of the same dimension counts as an equal member
// although the list has none, while one of another dimension does not.
TEST(Fed, EmptyFederationsKeepTheirDimension) {
  fed_t f(4);
  EXPECT_TRUE(f.isEmpty());
  EXPECT_EQ(f.dimension(), 4u);
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.supremumRaw(1), INT_MIN);
  EXPECT_EQ(f.infimumRaw(1), INT_MIN);
  EXPECT_EQ(f.upperGapTo(1), BOUND_MINUS_INFINITY);
  EXPECT_FALSE(f.containsOrigin());
  EXPECT_TRUE(f.hasEqualMember(zone_t(4)));
  EXPECT_FALSE(f.hasEqualMember(zone_t(3)));

  fed_t g = fedOf({closed(0, 1)});
  // The dimension comes from the argument, so it moves from 2 to 5 and the old member is dropped.
  g.setEmpty(5);
  EXPECT_TRUE(g.isEmpty());
  EXPECT_EQ(g.dimension(), 5u);
}

TEST(Fed, ConstraintThatEmptiesEveryMember) {
  fed_t f = fedOf({closed(0, 1), closed(2, 3)});
  const fed_t copy = f;
  // Entry (0, 1) bounds 0 - x, so the lower bound 5 is written as the upper bound -5. The result
  // is false because no member reaches 5; the copy made before must still hold both members.
  EXPECT_FALSE(f.addConstraint(0, 1, makeRaw(-5, true))); // x >= 5
  EXPECT_TRUE(f.isEmpty());
  EXPECT_EQ(f.dimension(), 2u);
  EXPECT_EQ(copy.size(), 2u);

  fed_t g = fedOf({closed(0, 1), closed(2, 3)});
  EXPECT_TRUE(g.addConstraint(1, 0, makeRaw(1, true))); // x <= 1
  // [0, 1] satisfies the bound and stays. [2, 3] starts above 1, becomes empty and must leave the
  // list rather than remain as an empty member.
  EXPECT_EQ(g.size(), 1u);
}

// A write normally separates a federation from its copies. Copying a clock onto itself and
// shifting by 0 change no value, so both must return before that separation and leave the record
// shared.
TEST(Fed, CopyClockOntoItselfCopiesNothing) {
  fed_t f = fedOf({closed(0, 1)});
  const fed_t copy = f;
  f.copyClock(1, 1);
  EXPECT_TRUE(f.sharesRecordWith(copy));
  f.shiftClock(1, 0);
  EXPECT_TRUE(f.sharesRecordWith(copy));
}

// Equal sets of members must hash alike however the list was built, both with the default argument
// and with an explicit one.
TEST(Fed, HashIgnoresMemberOrder) {
  const fed_t ab = fedOf({closed(0, 1), closed(2, 3)});
  const fed_t ba = fedOf({closed(2, 3), closed(0, 1)});
  EXPECT_EQ(ab.hash(), ba.hash());
  EXPECT_EQ(ab.hash(7), ba.hash(7));
  EXPECT_NE(ab.hash(), fedOf({closed(0, 1)}).hash());
}

TEST(Fed, ChangeClockSet) {
  // Bit p of a clock set stands for the clock at position p, and a dimension is the number of set
  // bits. The call fills table with the index that each position of the new set gets in the new
  // matrix.
  const std::uint32_t oldBits[] = {0b111}; // reference, x, y
  const std::uint32_t referenceOnly[] = {0b1};
  std::uint32_t table[32];
  std::vector<rawbound_t> m(9);
  initUnconstrained(m.data(), 3);
  constrainOne(m.data(), 3, 1, 0, makeRaw(4, true));
  zone_t z(3);
  z.assignMatrix(m.data(), 3);
  fed_t f(z);
  f.changeClockSet(oldBits, referenceOnly, 1, table);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f.dimension(), 1u);
  // Comparing word() asks for the very representation of the unit zone, which is stricter than
  // equal bounds.
  EXPECT_EQ(f.head()->zone.word(), zone_t::unit().word());
  EXPECT_EQ(table[0], 0u);

  // Drop y and add w: x keeps its bound, w is free.
  fed_t g(z);
  // Positions 0, 1 and 3 are packed into indices 0, 1 and 2. Hence table[3] is 2, and w is read
  // from row 2 below.
  const std::uint32_t newBits[] = {0b1011}; // reference, x, w
  g.changeClockSet(oldBits, newBits, 1, table);
  EXPECT_EQ(g.dimension(), 3u);
  EXPECT_EQ(table[1], 1u);
  EXPECT_EQ(table[3], 2u);
  // Row i, column j of the 3 x 3 matrix bounds clock i minus clock j, so column 0 holds the upper
  // bounds.
  const rawbound_t *r = g.head()->zone.matrix();
  EXPECT_EQ(r[1 * 3 + 0], makeRaw(4, true));
  EXPECT_EQ(r[2 * 3 + 0], RAW_UNBOUNDED);

  fed_t empty(3);
  empty.changeClockSet(oldBits, newBits, 1, table);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.dimension(), 3u);
}

TEST(Fed, ConstructionAndHulls) {
  fed_t f = fedOf({closed(0, 1), closed(4, 5)});
  // The hull of [0, 1] and [4, 5] also covers the gap between them. The second call then extends
  // [0, 5] by both members of its argument, and [2, 3], being inside already, adds nothing.
  f.convexHull();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(f.head()->zone.equals(closed(0, 5)));
  f.convexHullWith(fedOf({closed(7, 8), closed(2, 3)}));
  EXPECT_TRUE(f.head()->zone.equals(closed(0, 8)));

  fed_t origin(2);
  origin.makeOrigin();
  EXPECT_TRUE(origin.head()->zone.equals(closed(0, 0)));
  // The word is kept to show that a second makeOrigin leaves the existing representation in place
  // instead of building an equal one.
  const std::uintptr_t word = origin.head()->zone.word();
  origin.makeOrigin();
  EXPECT_EQ(origin.head()->zone.word(), word) << "already the origin: unchanged";

  fed_t all = fedOf({closed(0, 1), closed(2, 3)});
  all.makeUnconstrained();
  ASSERT_EQ(all.size(), 1u);
  // A negative upper end means none, so the expected zone is x >= 0, which is no constraint at all
  // for a clock.
  EXPECT_TRUE(all.head()->zone.equals(interval(0, true, -1, false)));

  fed_t assigned(2);
  assigned.assignMatrix(closed(2, 3).matrix());
  EXPECT_TRUE(assigned.head()->zone.equals(closed(2, 3)));
}

TEST(Fed, DetachAndAttachNodesKeepOrder) {
  fed_t f = fedOf({closed(0, 1), closed(2, 3), closed(4, 5)});
  ZoneNode *nodes[3];
  // The array needs room for size() nodes. Between detaching and attaching, the federation is
  // empty and the array alone gives access to the nodes, in list order.
  ASSERT_EQ(f.detachNodes(nodes), 3u);
  EXPECT_TRUE(f.isEmpty());
  std::swap(nodes[0], nodes[2]);
  f.attachNodes(nodes, 3);
  const std::vector<zone_t> members = f.members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_TRUE(members[0].equals(closed(4, 5)));
  EXPECT_TRUE(members[2].equals(closed(0, 1)));
  // The zones in members share their representation with the nodes, and this is how the member is
  // found. Equal bounds in a separate matrix would be a different question, the one hasEqualMember
  // answers.
  EXPECT_TRUE(f.removeMemberSharing(members[1]));
  EXPECT_FALSE(f.hasMemberSharing(members[1]));
  EXPECT_EQ(f.size(), 2u);
}

TEST(Fed, StealingMovesMembersOnce) {
  // Source and target are the same list here, so each steal must notice this before it relinks or
  // empties anything.
  fed_t f = fedOf({closed(0, 1), closed(2, 3)});
  f.steal(f);
  f.stealToBack(f);
  f.stealPruned(f);
  EXPECT_EQ(f.size(), 2u) << "stealing from itself changes nothing";

  fed_t shorter = fedOf({closed(5, 6)});
  // g starts as a copy of f, so the steal must change the list of g only; the size of f is checked
  // again afterwards.
  fed_t g = f;
  g.steal(shorter);
  EXPECT_TRUE(shorter.isEmpty());
  ASSERT_EQ(g.size(), 3u);
  EXPECT_TRUE(g.head()->zone.equals(closed(5, 6))) << "the shorter list goes in front";
  EXPECT_EQ(f.size(), 2u);

  fed_t inside = fedOf({closed(0, 0), closed(8, 9)});
  fed_t pruned = f;
  pruned.stealPruned(inside);
  // [0, 0] lies inside the member [0, 1] and is dropped, while [8, 9] is new: 2 + 1 = 3 members.
  EXPECT_EQ(pruned.size(), 3u) << describe(pruned);

  // The hull starts as an empty zone, which adds no points of its own, so the result spans just
  // the members of f.
  zone_t hull(2);
  convexUnionWith(hull, f);
  EXPECT_TRUE(hull.equals(closed(0, 3)));
  // [3, 4] and [2, 3] meet in the single point 3 because both bounds are weak; [4, 5] misses it.
  EXPECT_TRUE(intersects(closed(3, 4), f));
  EXPECT_FALSE(intersects(closed(4, 5), f));
  EXPECT_FALSE(intersects(zone_t(2), f));
}

TEST(Fed, WideningAndEqualizing) {
  fed_t f = fedOf({closed(1, 2)});
  f.widenUpperBounds();
  // The weak upper bound 2 becomes the strict bound 3, so [1, 2] grows to [1, 3). The lower bound
  // stays.
  EXPECT_TRUE(f.head()->zone.equals(interval(1, true, 3, false))) << describe(f);

  fed_t g = fedOf({closed(1, 2)});
  g.addWidenedMembers();
  EXPECT_EQ(g.size(), 2u);
  EXPECT_TRUE(g.hasEqualMember(closed(1, 2)));

  // Equalizing every clock but y (x with the reference clock) keeps only x = 0; y has no
  // upper bound left.
  std::vector<rawbound_t> m(9);
  initUnconstrained(m.data(), 3);
  constrainOne(m.data(), 3, 1, 0, makeRaw(2, true));
  zone_t low(3);
  low.assignMatrix(m.data(), 3);
  initUnconstrained(m.data(), 3);
  constrainOne(m.data(), 3, 0, 1, makeRaw(-3, true));
  zone_t high(3);
  high.assignMatrix(m.data(), 3);
  fed_t h(low);
  h.unionWithZone(high);
  // The member with x >= 3 has no point where x is 0 and disappears; the one with x <= 2 is cut
  // down to x = 0. The returned bound concerns y, which is unbounded.
  EXPECT_EQ(h.equalizeAllClocksExcept(2), BOUND_INFINITY);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h.head()->zone.matrix()[1 * 3 + 0], RAW_WEAK_ZERO);
  EXPECT_EQ(h.head()->zone.matrix()[0 * 3 + 1], RAW_WEAK_ZERO);
}

TEST(Fed, ZoneAboveBoundsTakesTheTightestMemberLowerBound) {
  const fed_t f = fedOf({closed(3, 4), closed(1, 2)});
  const std::int32_t bounds[] = {0, 5};
  const zone_t above = f.zoneAboveBounds(bounds);
  EXPECT_EQ(above.matrix()[1], makeRaw(-5, false)); // x > 5 is tighter than x >= 1
  const std::int32_t none[] = {0, BOUND_MINUS_INFINITY};
  // BOUND_MINUS_INFINITY asks nothing of the clock, so the members decide: of the lower bounds 3
  // and 1 the larger one, 3, is taken.
  EXPECT_EQ(f.zoneAboveBounds(none).matrix()[1], makeRaw(-3, true));
}

/// Member-wise operations agree with the zone operation applied to every member.
TEST(FedProperty, MemberWiseOperationsFollowTheZoneOperations) {
  struct Op {
    const char *name;
    void (*fed)(fed_t &);
    void (*zone)(zone_t &);
  };
  // In dimension 2 the index dimension() - 1 is also 1, so copy, update and swap get the same
  // clock twice; larger dimensions give them two different clocks.
  const Op ops[] = {
      {"future", [](fed_t &f) { f.future(); }, [](zone_t &z) { z.future(); }},
      {"past", [](fed_t &f) { f.past(); }, [](zone_t &z) { z.past(); }},
      {"unconstrain", [](fed_t &f) { f.unconstrainClock(1); },
       [](zone_t &z) { z.unconstrainClock(1); }},
      {"reset", [](fed_t &f) { f.assignClock(1, 1); }, [](zone_t &z) { z.assignClock(1, 1); }},
      {"copy", [](fed_t &f) { f.copyClock(1, f.dimension() - 1); },
       [](zone_t &z) { z.copyClock(1, z.dimension() - 1); }},
      {"update", [](fed_t &f) { f.updateClock(1, f.dimension() - 1, 2); },
       [](zone_t &z) { z.updateClock(1, z.dimension() - 1, 2); }},
      {"swap", [](fed_t &f) { f.swapClocks(1, f.dimension() - 1); },
       [](zone_t &z) { z.swapClocks(1, z.dimension() - 1); }},
      {"relax", [](fed_t &f) { f.relaxAll(); }, [](zone_t &z) { z.relaxAll(); }},
      {"constrain", [](fed_t &f) { f.addConstraint(1, 0, makeRaw(2, false)); },
       [](zone_t &z) { z.addConstraint(1, 0, makeRaw(2, false)); }},
      {"tighten lower", [](fed_t &f) { f.tightenLowerBounds(); },
       [](zone_t &z) { z.tightenLowerBounds(); }},
      {"extrapolate",
       [](fed_t &f) {
         const std::int32_t max[] = {0, 1, 0, 1};
         f.extrapolateByMax(max);
       },
       [](zone_t &z) {
         const std::int32_t max[] = {0, 1, 0, 1};
         // The raw function writes in place, so the zone has to provide a writable matrix first.
         extrapolateMaxBounds(z.writableMatrix(), z.dimension(), max);
       }},
  };
  // The grid has 21 values per clock, thus 21 * 21 * 21 = 9261 points in dimension 4.
  for (std::uint32_t n : {2u, 3u, 4u}) {
    std::mt19937 rng(8008 + n);
    for (int it = 0; it < 40; ++it) {
      SCOPED_TRACE(::testing::Message() << "seed " << 8008 + n << " iteration " << it);
      const fed_t f = randomFed(rng, n, 4);
      for (const Op &op : ops) {
        fed_t applied = f;
        op.fed(applied);
        fed_t expected(n);
        // The loop variable is a copy, so f stays as it was for the next operation and for the
        // failure message.
        for (zone_t z : f.members()) {
          op.zone(z);
          if (!z.isEmpty()) {
            fed_t one(z);
            expected.stealToBack(one);
          }
        }
        // Only the sets of points are compared, since the order and the number of members may
        // differ for the same set.
        ASSERT_EQ(gridSet(applied), gridSet(expected)) << op.name << "\n" << describe(f);
      }
    }
  }
}

TEST(Fed, ExtrapolationKeepingDifferencesKeepsEachSide) {
  // x - y <= 2 cuts [0, 6] x [0, 1]; with maxima 1 each side keeps its difference bound.
  std::vector<rawbound_t> m(9);
  initUnconstrained(m.data(), 3);
  constrainOne(m.data(), 3, 1, 0, makeRaw(6, true));
  constrainOne(m.data(), 3, 2, 0, makeRaw(1, true));
  zone_t z(3);
  z.assignMatrix(m.data(), 3);
  fed_t f(z);
  const diffconstraint_t keep[] = {{1, 2, makeRaw(2, true)}};
  const std::int32_t max[] = {0, 1, 1};
  f.extrapolateByMaxKeepingDifferences(keep, keep + 1, max);
  ASSERT_GE(f.size(), 1u);
  for (const ZoneNode *p = f.head(); p != nullptr; p = p->next) {
    const rawbound_t *r = p->zone.matrix();
    // A smaller raw value is a tighter bound. A member lies below when x - y <= 2 and above when y
    // - x < -2, that is x - y > 2.
    const bool below = r[1 * 3 + 2] <= makeRaw(2, true);
    const bool above = r[2 * 3 + 1] <= makeRaw(-2, false);
    EXPECT_TRUE(below || above || f.size() == 1) << describe(f);
  }
  // The relation is tested as a flag, so any result that includes Superset passes.
  EXPECT_NE(f.exactRelationToZone(z) & Superset, 0) << "extrapolation only widens";
}

} // namespace
} // namespace dbm
