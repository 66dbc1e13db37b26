/*
 * Checks frames, symbols and integer ranges at the level of their handles. A frame keeps symbols
 * in order, finds them by name or identity, and falls back to its parent when a name is not found
 * locally. Several tests depend on lifetime: a child keeps its parent alive, while a symbol does
 * not keep its frame alive. The remaining tests cover the ordering of symbols in sets and the
 * arithmetic of closed ranges, including empty ones.
 */
#include "vexa/exceptions.h"
#include "vexa/symbols.h"

#include <climits>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {
using namespace VEXA;

type_t intType() { return type_t::createPrimitive(INT); }

TEST(Frame, RedeclarationShadowsAndRemovalRestores) {
  frame_t f = frame_t::createFrame();
  symbol_t first = f.addSymbol("x", intType());
  // A repeated name is accepted: both symbols stay in the frame and the name leads to the newer
  // one at index 1. Removing that one must bring the older back, not leave the name unresolved.
  symbol_t second = f.addSymbol("x", intType());
  EXPECT_EQ(f.getSize(), 2u);
  EXPECT_EQ(f.getIndexOf("x"), 1);
  symbol_t found;
  ASSERT_TRUE(f.resolve("x", found));
  EXPECT_EQ(found, second);
  f.remove(second);
  EXPECT_EQ(f.getSize(), 1u);
  EXPECT_EQ(f.getIndexOf("x"), 0);
  ASSERT_TRUE(f.resolve("x", found));
  EXPECT_EQ(found, first);
}

TEST(Frame, RemovalShiftsLaterIndices) {
  frame_t f = frame_t::createFrame();
  symbol_t a = f.addSymbol("a", intType());
  symbol_t b = f.addSymbol("b", intType());
  symbol_t c = f.addSymbol("c", intType());
  // Removing index 0 moves b from 1 to 0 and c from 2 to 1, so an index saved before a removal is
  // stale afterwards.
  f.remove(a);
  EXPECT_EQ(f.getIndexOf("b"), 0);
  EXPECT_EQ(f.getIndexOf("c"), 1);
  EXPECT_EQ(f.getIndexOf(a), -1);
  EXPECT_EQ(f.getIndexOf("a"), -1);
}

TEST(Frame, UnnamedSymbolsAreReachableOnlyByIdentity) {
  frame_t f = frame_t::createFrame();
  symbol_t s = f.addSymbol("", intType());
  EXPECT_EQ(f.getSize(), 1u);
  EXPECT_EQ(f.getIndexOf(s), 0);
  // An empty name is never entered for lookup, although the symbol itself occupies index 0.
  EXPECT_EQ(f.getIndexOf(""), -1);
  symbol_t out;
  EXPECT_FALSE(f.resolve("", out));
  EXPECT_TRUE(out.empty()); // unchanged on failure
}

TEST(Frame, ResolveWalksTheParentChain) {
  frame_t grand = frame_t::createFrame();
  symbol_t g = grand.addSymbol("g", intType());
  frame_t parent = frame_t::createFrame(grand);
  frame_t child = frame_t::createFrame(parent);
  symbol_t shadow = child.addSymbol("g", intType());
  frame_t other = frame_t::createFrame(parent);
  symbol_t found;
  // The sibling frame has no g of its own and reaches the grandparent's through parent; the
  // shadowing g in child does not affect it.
  ASSERT_TRUE(other.resolve("g", found));
  EXPECT_EQ(found, g);
  ASSERT_TRUE(child.resolve("g", found));
  EXPECT_EQ(found, shadow);
  EXPECT_FALSE(grand.resolve("missing", found));
  EXPECT_TRUE(child.hasParent());
  EXPECT_EQ(child.getParent(), parent);
  EXPECT_FALSE(grand.hasParent());
  EXPECT_THROW(grand.getParent(), NoParentException);
}

TEST(Frame, ParentOutlivesTheHandleThatMadeIt) {
  frame_t child;
  {
    frame_t parent = frame_t::createFrame();
    parent.addSymbol("p", intType());
    child = frame_t::createFrame(parent);
  }
  // The parent handle is gone here, so p can be found only because the child shares ownership of
  // its parent.
  symbol_t found;
  EXPECT_TRUE(child.resolve("p", found));
}

TEST(Frame, AddKeepsTheHomeFrameAndMoveToChangesIt) {
  frame_t home = frame_t::createFrame();
  frame_t other = frame_t::createFrame();
  symbol_t s = home.addSymbol("s", intType());
  // Adding lists the symbol in a second frame without changing the frame it reports. moveTo below
  // empties the source and does change it.
  other.add(s);
  EXPECT_EQ(s.getFrame(), home);
  EXPECT_EQ(other.getIndexOf("s"), 0);

  frame_t target = frame_t::createFrame();
  home.moveTo(target);
  EXPECT_EQ(s.getFrame(), target);
  EXPECT_EQ(home.getSize(), 0u);
  EXPECT_EQ(home.getIndexOf("s"), -1);
  EXPECT_EQ(target.getIndexOf("s"), 0);
}

TEST(Frame, SymbolOutlivingItsFrameHasNoFrame) {
  symbol_t s;
  {
    frame_t f = frame_t::createFrame();
    s = f.addSymbol("s", intType());
  }
  EXPECT_EQ(s.getName(), "s");
  EXPECT_TRUE(s.getFrame().empty());
}

TEST(Frame, TextListsTheSymbols) {
  frame_t f = frame_t::createFrame();
  std::ostringstream empty;
  empty << f;
  EXPECT_EQ(empty.str(), "{}");
  f.addSymbol("a", intType());
  f.addSymbol("b", type_t::createPrimitive(BOOL));
  std::ostringstream out;
  out << f;
  EXPECT_EQ(out.str(), "{(int) a, (bool) b}");
}

TEST(Symbol, OrderIsCreationOrderWithTheEmptySymbolFirst) {
  frame_t f = frame_t::createFrame();
  std::vector<symbol_t> made;
  for (int i = 0; i < 50; ++i) {
    made.push_back(f.addSymbol("s" + std::to_string(i), intType()));
  }
  // Inserted in reverse, so creation order in the result must come from the comparison.
  std::set<symbol_t> set(made.rbegin(), made.rend());
  set.insert(symbol_t());
  auto it = set.begin();
  EXPECT_TRUE(it->empty());
  for (const symbol_t &s : made) {
    // The increment comes first because the iterator still stands on the empty symbol.
    EXPECT_EQ(*++it, s);
  }
  // A set needs a strict ordering, so even two empty symbols may not be less than one another.
  EXPECT_FALSE(symbol_t() < symbol_t());
}

TEST(Symbol, AccessorsAndSelfAssignment) {
  frame_t f = frame_t::createFrame();
  int record = 0;
  symbol_t s = f.addSymbol("v", intType(), &record);
  EXPECT_EQ(s.getData(), &record);
  s.setName("w");
  s.setType(type_t::createPrimitive(BOOL));
  s.setData(nullptr);
  EXPECT_EQ(s.getName(), "w");
  EXPECT_TRUE(s.getType().is(BOOL));
  EXPECT_EQ(s.getData(), nullptr);
  // Assigning through the reference makes source and target the same object, and its contents must
  // survive that.
  symbol_t &alias = s;
  s = alias;
  EXPECT_EQ(s.getName(), "w");
}

TEST(Range, IntervalAlgebra) {
  range_t none;
  EXPECT_TRUE(none.isEmpty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(range_t(3, 3).size(), 1u);
  EXPECT_EQ(range_t(3).size(), 1u);
  // The full span holds 4294967296 values, one more than the unsigned result can express, so size
  // stops at the maximum.
  EXPECT_EQ(range_t(INT_MIN, INT_MAX).size(), UINT32_MAX);

  range_t low(0, 5), high(7, 9);
  // The intersection takes the larger start, 7, and the smaller end, 5. A start above the end is
  // what marks the range as empty.
  EXPECT_EQ(low & high, range_t(7, 5));
  EXPECT_TRUE((low & high).isEmpty());
  // The hull also covers 6, which lies in neither range.
  EXPECT_EQ(low | high, range_t(0, 9));
  EXPECT_EQ(none | high, high); // the default range is neutral for the hull
  EXPECT_TRUE((none & high).isEmpty());
  EXPECT_TRUE(low.startsNoLaterThan(high));
  EXPECT_FALSE(high.startsNoLaterThan(low));
  EXPECT_TRUE(low.contains(0));
  EXPECT_TRUE(low.contains(5));
  EXPECT_FALSE(low.contains(6));
  for (int v : {INT_MIN, -1, 0, 1, INT_MAX}) {
    EXPECT_FALSE(none.contains(v)) << v;
  }
  EXPECT_NE(low, high);
}

} // namespace
