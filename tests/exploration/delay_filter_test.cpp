/*
 * Feeds one symbolic state at a time into a DelayFilter wired to a recording sink, then compares
 * the answer of put and the zone the sink kept with what is expected. A table covers location
 * kinds, urgent channels and invariants; separate tests cover a stopped clock, the active-process
 * mask and an invariant that throws. Clocks are declared before a state is built, and the stage is
 * connected and given its properties before put. The tests finish by checking that no state is
 * still in use.
 */
#include "exploration/delay_filter.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exploration/property_keys.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// Whether the zone lets clock x reach 100 (time passed and no invariant caps it).
bool reaches(const dbm::fed_t &zone, std::uint32_t clocks, std::uint32_t x, std::int32_t value) {
  // Entry 0 is the zone's reference clock and stays 0, and so do the other clocks. The answer is
  // therefore about one exact point: with a second running clock, a zone delayed from the origin
  // would not contain it.
  std::vector<std::int32_t> point(clocks, 0);
  point[x] = value;
  return zone.containsIntValuation(point.data(), clocks);
}

struct DelayCase {
  const char *name;
  /// Builds the network and returns the state; `x` is the clock to watch.
  std::function<SymbolicState *(NetKit &, std::uint32_t x)> build;
  bool accepted;
  bool delayed; // meaningful when accepted
};

const DelayCase kCases[] = {
    {"a plain location lets time pass",
     [](NetKit &k, std::uint32_t) {
       k.process("P", {{"A", Plain}});
       return k.initial();
     },
     true, true},
    {"a committed location holds time but its invariant still applies",
     [](NetKit &k, std::uint32_t x) {
       Process *p = k.process("P", {{"K", Committed}});
       SymbolicState *s = k.initial();
       // The strict bound excludes even the origin's x = 0, so the zone becomes empty and the
       // state is dropped although no time passes.
       p->getLocation(0)->setInvariant(clockBound(x, 0, 0, true), "x < 0");
       return s;
     },
     false, false},
    {"a committed location holds time",
     [](NetKit &k, std::uint32_t x) {
       Process *p = k.process("P", {{"K", Committed}});
       // The bound leaves room for the probed value 3, so not finding x = 3 afterwards shows that
       // the location held time, not the invariant.
       p->getLocation(0)->setInvariant(clockBound(x, 0, 5), "x <= 5");
       return k.initial();
     },
     true, false},
    {"an urgent location holds time",
     [](NetKit &k, std::uint32_t) {
       k.process("P", {{"U", Urgent}});
       return k.initial();
     },
     true, false},
    {"an enabled urgent pair holds time",
     [](NetKit &k, std::uint32_t) {
       const std::int32_t u = k.channel("u", true);
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       k.edge(*p, 0, 1, EdgeSpec().sync(u));
       // The opposite sign makes this the receiving side of u, which completes the pair.
       k.edge(*q, 0, 1, EdgeSpec().sync(-u));
       return k.initial();
     },
     true, false},
    {"an urgent channel enabled one way only lets time pass",
     [](NetKit &k, std::uint32_t) {
       const std::int32_t u = k.channel("u", true);
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       k.edge(*p, 0, 1, EdgeSpec().sync(u));
       // The constant 0 guard is false, so this receive is never enabled and the sender has no
       // partner.
       k.edge(*q, 0, 1, EdgeSpec().guard(constant(0)).sync(-u));
       return k.initial();
     },
     true, true},
    {"two urgent senders without a receiver let time pass",
     [](NetKit &k, std::uint32_t) {
       const std::int32_t u = k.channel("u", true);
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       Process *q = k.process("Q", {{"C", Plain}, {"D", Plain}});
       k.edge(*p, 0, 1, EdgeSpec().sync(u));
       // Both edges carry +u, so neither can serve as the other's receiver.
       k.edge(*q, 0, 1, EdgeSpec().sync(u));
       return k.initial();
     },
     true, true},
    {"an urgent broadcast sender holds time without receivers",
     [](NetKit &k, std::uint32_t) {
       const std::int32_t u = k.channel("ub", true, true);
       Process *p = k.process("P", {{"A", Plain}, {"B", Plain}});
       k.edge(*p, 0, 1, EdgeSpec().sync(u));
       return k.initial();
     },
     true, false},
    {"x = 7 under the invariant x <= 5 is rejected",
     [](NetKit &k, std::uint32_t x) {
       Process *p = k.process("P", {{"A", Plain}});
       p->getLocation(0)->setInvariant(clockBound(x, 0, 5), "x <= 5");
       SymbolicState *s = k.initial();
       // Lifting the upper bounds first keeps the zone non-empty when x is then set to 7. Delay
       // can only raise x from there, and x >= 7 shares no point with x <= 5.
       s->getZone().future();
       s->getZone().constrainClockTo(x, 7);
       return s;
     },
     false, false},
};

TEST(DelayFilter, TimePassesUnlessUrgencyForbidsItThenInvariantsApply) {
  for (const DelayCase &c : kCases) {
    NetKit kit;
    const std::uint32_t x = kit.clock("x");
    SymbolicState *state = c.build(kit, x);
    DelayFilter stage;
    RecordingSink sink(true);
    stage.connect(&sink);
    Successor item{state, Transition(), {}};
    EXPECT_EQ(stage.put(&item), c.accepted) << c.name;
    // Stops the test on a mismatch, because items[0] is read next.
    ASSERT_EQ(sink.items.size(), c.accepted ? 1u : 0u) << c.name;
    if (c.accepted) {
      const auto clocks = static_cast<std::uint32_t>(kit.system->getClockCount());
      EXPECT_EQ(reaches(sink.items[0].zone, clocks, x, 3), c.delayed) << c.name;
    }
    EXPECT_EQ(kit.statesInUse(), 0) << c.name;
  }
}

TEST(DelayFilter, AStopWatchKeepsItsValueWhileOtherClocksGrow) {
  NetKit kit;
  const std::uint32_t x = kit.clock("x");
  const std::uint32_t y = kit.clock("y");
  Process *p = kit.process("P", {{"A", Plain}});
  // Gives y rate 0 in P's only location, while x gets no rate of its own and runs normally.
  p->getLocation(0)->addRate(constant(static_cast<std::int32_t>(y)),
                             ExpressionRef(new DoubleConstant(0.0)), false);
  kit.system->setStopWatches(true);
  DelayFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  Successor item{kit.initial(), Transition(), {}};
  ASSERT_TRUE(stage.put(&item));
  ASSERT_EQ(sink.items.size(), 1u);
  // The order is reference, x, y. From the origin, a delay of 4 with y stopped ends at (4, 0); (4,
  // 4) would be reached only if y ran too.
  const std::int32_t grown[] = {0, 4, 0};
  const std::int32_t both[] = {0, 4, 4};
  EXPECT_TRUE(sink.items[0].zone.containsIntValuation(grown, 3));
  EXPECT_FALSE(sink.items[0].zone.containsIntValuation(both, 3));
  (void)x;
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(DelayFilter, ActiveProcessesLimitUrgencyAndInvariants) {
  NetKit kit;
  const std::uint32_t x = kit.clock("x");
  kit.process("P", {{"A", Plain}});
  Process *q = kit.process("Q", {{"K", Committed}});
  Successor item{kit.initial(), Transition(), {}};
  // Q would spoil the result in two ways if it counted: its committed location holds time, and x <
  // 0 empties the zone.
  q->getLocation(0)->setInvariant(clockBound(x, 0, 0, true), "x < 0");
  DelayFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  // One byte for each process in creation order: P is active, Q is not.
  const std::uint8_t onlyP[] = {1, 0};
  stage.setProperty(verifier::ACTIVEPROC, onlyP);
  ASSERT_TRUE(stage.put(&item)); // Q neither holds time nor empties the zone
  const std::int32_t later[] = {0, 3};
  EXPECT_TRUE(sink.items[0].zone.containsIntValuation(later, 2));
  EXPECT_EQ(kit.statesInUse(), 0);
}

TEST(DelayFilter, AnInvariantErrorGivesTheStateBack) {
  NetKit kit;
  Process *p = kit.process("P", {{"A", Plain}});
  p->getLocation(0)->setInvariant(
      fn([](PublicState *) -> std::int32_t { throw std::runtime_error("bad invariant"); }), "?");
  DelayFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  Successor item{kit.system->newSymbolicState(), Transition(), {}};
  // The new state's zone gets its dimension from the clock count first, and only then becomes the
  // single point at the origin.
  item.state->getZone().setEmpty(static_cast<std::uint32_t>(kit.system->getClockCount()));
  item.state->getZone().makeOrigin();
  // Every process slot needs a location before the stage can look up invariants; here all get the
  // one whose invariant throws.
  for (std::int32_t q = 0; q < item.state->getStaticProcessCount(); ++q) {
    item.state->setLocation(static_cast<std::uint32_t>(q), p->getLocation(0));
  }
  EXPECT_THROW(stage.put(&item), std::runtime_error);
  // The state must be released even though put leaves by the exception and the sink never takes
  // the item.
  EXPECT_EQ(kit.statesInUse(), 0);
}

} // namespace
