/*
 * Checks how a scenario template groups messages, conditions and updates into numbered regions,
 * and how those regions are sorted per instance line, printed and collected into cuts. Most tests
 * build a chart with a given number of lines, add elements that name lines by symbol together with
 * a location, and ask the template for its regions once the elements are in place. Which elements
 * share a region depends on their location and on the lines they touch. The cut test uses bare
 * regions that carry just a number, and the last test binds parameters on an instance line
 * directly.
 */
#include "vexa/fixtures/model_fixture.h"
#include "vexa/system.h"

#include <gtest/gtest.h>

namespace {
using namespace vexa_test;

// A scenario template with instance lines declared as symbols of its frame.
struct Chart {
  // Must stay declared before t: members are initialised in declaration order, and t refers to a
  // template owned by this system.
  TimedAutomataSystem system;
  template_t &t;
  std::vector<symbol_t> lines;

  explicit Chart(int count)
      : t(system.addTemplate("S", frame_t::createFrame(), false, "existential", "")) {
    for (int i = 0; i < count; ++i) {
      instance_line_t &line = t.addInstanceLine();
      // The symbol's data points at its instance line, which lets a message given two symbols end
      // up with src and dst pointing into instances.
      lines.push_back(t.frame.addSymbol("L" + std::to_string(i),
                                        type_t::createPrimitive(INSTANCE_LINE), &line));
    }
  }
};

TEST(ScenarioRegions, ConditionJoinsTheMessageOnItsTarget) {
  Chart c(3);
  message_t &m = c.t.addMessage(c.lines[0], c.lines[1], 10, true);
  EXPECT_EQ(m.nr, 0);
  EXPECT_EQ(m.src, &c.t.instances[0]);
  EXPECT_EQ(m.dst, &c.t.instances[1]);
  c.t.addCondition({c.lines[1]}, 10, true, false);
  std::vector<lsc_region_t> regions = c.t.getRegions();
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_TRUE(regions[0].hasMessage());
  EXPECT_TRUE(regions[0].hasCondition());
  EXPECT_FALSE(regions[0].hasUpdate());
  EXPECT_EQ(regions[0].getLocation(), 10);
  EXPECT_TRUE(regions[0].isInPrechart());

  Chart d(3);
  d.t.addMessage(d.lines[0], d.lines[1], 10, false);
  // L2 is neither end of the message, so sharing location 10 is not enough and the condition gets
  // a second region, numbered 1 after the message's 0.
  d.t.addCondition({d.lines[2]}, 10, false, true);
  std::vector<lsc_region_t> apart = d.t.getRegions();
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_TRUE(apart[0].hasMessage());
  EXPECT_FALSE(apart[0].hasCondition());
  EXPECT_TRUE(apart[1].hasCondition());
  EXPECT_EQ(apart[1].nr, 1);
}

TEST(ScenarioRegions, OnlyUpdatesGiveOneRegionEach) {
  Chart c(2);
  c.t.addUpdate(c.lines[0], 5, false);
  c.t.addUpdate(c.lines[1], 7, false);
  update_t &third = c.t.addUpdate(c.lines[0], 9, false);
  EXPECT_EQ(third.nr, 2);
  std::vector<lsc_region_t> regions = c.t.getRegions();
  ASSERT_EQ(regions.size(), 3u);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    EXPECT_EQ(regions[i].nr, static_cast<std::int32_t>(i));
    EXPECT_EQ(regions[i].update->nr, static_cast<std::int32_t>(i));
  }
}

TEST(ScenarioRegions, SharedConditionBelongsToBothMessages) {
  Chart c(4);
  c.t.addMessage(c.lines[0], c.lines[1], 20, false);
  c.t.addMessage(c.lines[2], c.lines[3], 20, false);
  condition_t &shared = c.t.addCondition({c.lines[1], c.lines[3]}, 20, false, false);
  // L3 is the target of the second message alone, so the update joins regions[1] and leaves
  // regions[0] without one.
  c.t.addUpdate(c.lines[3], 20, false);
  std::vector<lsc_region_t> regions = c.t.getRegions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].condition, &shared);
  EXPECT_EQ(regions[1].condition, &shared);
  EXPECT_FALSE(regions[0].hasUpdate());
  EXPECT_TRUE(regions[1].hasUpdate());
}

TEST(ScenarioRegions, ConditionTakesAnUpdateOnOneOfItsAnchors) {
  Chart c(3);
  c.t.addCondition({c.lines[0], c.lines[2]}, 4, false, false);
  c.t.addUpdate(c.lines[2], 4, false);
  // L1 is not an anchor of the condition on L0 and L2, so this update stands alone although its
  // location is also 4.
  c.t.addUpdate(c.lines[1], 4, false);
  std::vector<lsc_region_t> regions = c.t.getRegions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].update->nr, 0);
  EXPECT_EQ(regions[1].update->nr, 1);
  EXPECT_FALSE(regions[1].hasCondition());
}

TEST(ScenarioRegions, LineRegionsSortedByLocation) {
  Chart c(3);
  c.t.addMessage(c.lines[0], c.lines[1], 30, false);
  c.t.addMessage(c.lines[1], c.lines[2], 10, false);
  c.t.addUpdate(c.lines[2], 20, false);
  std::vector<lsc_region_t> all = c.t.getRegions();
  // L1 is the target of the message at 30 and the source of the one at 10; the result is ordered
  // 10, 30, the reverse of insertion.
  std::vector<lsc_region_t> line1 = c.t.instances[1].getRegions(all);
  ASSERT_EQ(line1.size(), 2u);
  EXPECT_EQ(line1[0].getLocation(), 10);
  EXPECT_EQ(line1[1].getLocation(), 30);
  std::vector<lsc_region_t> line2 = c.t.instances[2].getRegions(all);
  ASSERT_EQ(line2.size(), 2u);
  EXPECT_EQ(line2[1].getLocation(), 20);
  EXPECT_EQ(c.t.instances[0].getRegions(all).size(), 1u);
}

TEST(ScenarioRegions, EmptyRegionAndText) {
  lsc_region_t none;
  EXPECT_EQ(none.getLocation(), -1);
  EXPECT_FALSE(none.isInPrechart());
  EXPECT_EQ(none.toString(), "s()");

  Scope s;
  Chart c(2);
  message_t &m = c.t.addMessage(c.lines[0], c.lines[1], 1, false);
  m.label = s.id("go");
  condition_t &cond = c.t.addCondition({c.lines[1]}, 1, false, true);
  cond.label = bin(GT, s.id("x"), num(0));
  EXPECT_EQ(c.t.getRegions()[0].toString(), "s(m:go c: HOT x > 0)");
}

TEST(ScenarioCuts, SetOperationsByRegionNumber) {
  auto region = [](std::int32_t nr) {
    lsc_region_t r;
    r.nr = nr;
    return r;
  };
  auto cut = [&](std::initializer_list<std::int32_t> nrs) {
    lsc_cut_t c;
    for (std::int32_t nr : nrs) {
      c.regions.push_back(region(nr));
    }
    return c;
  };
  EXPECT_TRUE(cut({1, 2}).equals(cut({2, 1})));
  // Duplicates count: both cuts hold two regions, yet 1 twice does not match 1 and 2.
  EXPECT_FALSE(cut({1, 1}).equals(cut({1, 2})));
  EXPECT_FALSE(cut({1}).equals(cut({1, 1})));
  lsc_cut_t c = cut({1, 2, 1});
  EXPECT_TRUE(c.contains(region(2)));
  // Erasing removes a single occurrence, so 1, 2, 1 becomes 2, 1. Erasing the absent number 7
  // below changes nothing.
  c.erase(region(1));
  EXPECT_TRUE(c.equals(cut({2, 1})));
  c.erase(region(7));
  EXPECT_EQ(c.regions.size(), 2u);
  EXPECT_TRUE(lsc_cut_t().isInPrechart());
  EXPECT_FALSE(c.isInPrechart()); // regions without members are not in the prechart
}

TEST(ScenarioLines, AddParametersBindsLikeAnInstantiation) {
  TimedAutomataSystem system;
  frame_t p = frame_t::createFrame();
  p.addSymbol("x", intType());
  p.addSymbol("y", intType());
  template_t &t = system.addTemplate("P", p);
  instance_line_t line;
  frame_t fresh = frame_t::createFrame();
  fresh.addSymbol("z", intType());
  // The arguments 1 and 2 bind x and y, while z stays open: parameters holds three symbols,
  // mapping two entries, and unbound is 1.
  EXPECT_EQ(line.addParameters(t, fresh, {num(1), num(2)}), 2u);
  EXPECT_EQ(line.unbound, 1u);
  EXPECT_EQ(line.parameters.getSize(), 3u);
  EXPECT_EQ(line.mapping.size(), 2u);
  EXPECT_EQ(line.writeArguments(), "1, 2");
  EXPECT_EQ(line.templ, &t);
}

} // namespace
