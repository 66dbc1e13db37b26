/*
 * Exercises symbolic states, which join a discrete part (locations, variables, trace index) with a
 * federation of clock zones: pooling, copying, comparison, text output and delay. A test takes a
 * state from a small system, often replaces its zone with a known one, and checks the relation,
 * the bounds or the exact text. States belong to a pool, so each one taken is given back with
 * `recycle`, mostly by a StateHold at scope end. The measure and the hidden clock are process-wide
 * settings, so tests that change them hold a SettingsGuard.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dbm/fed_oracle.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "symbolic_kit.h"
#include "system_kit.h"

namespace model_test {
namespace {

using dbm::testing::closed;
using dbm::testing::fedOf;

/// Restores the process-wide settings a test changes.
struct SettingsGuard {
  // Runs on early returns and exceptions too, so a failing test cannot pass its settings on to the
  // next. Clock indices start at 0, so -1 hides none.
  ~SettingsGuard() {
    hiddenClock = -1;
    SymbolicState::setMeasure(nullptr);
  }
};

/// Adds a process of `count` plain locations, L0 initial; returns its locations.
std::vector<Location *> addProcess(System &s, const std::string &name, std::int32_t count) {
  ProcessRef process(new Process(count, name));
  process->setTemplateName(name);
  // The locations below are registered under `process->getIndex()`, so the process joins the
  // system before they are made.
  s.addProcess(process, false);
  std::vector<Location *> locations;
  for (std::int32_t k = 0; k < count; ++k) {
    Location *location = s.getLocationTable().addLocation(
        process->getIndex(), k, "L" + std::to_string(k), false, false, false);
    process->setLocation(k, location);
    locations.push_back(location);
  }
  // Needs `count` to be at least 1; with 0 the vector is empty and this access is undefined.
  process->setInitialLocation(locations[0]);
  return locations;
}

// With `minimal` false every ordered pair of clocks is written, the diagonal included; with true
// only the constraints of the minimal graph.
std::string written(const SymbolicState &state, bool minimal) {
  std::ostringstream out;
  state.writeState(out, minimal);
  return out.str();
}

TEST(SymbolicState, PoolHandsOutFreshStatesThenTheLastRecycled) {
  ClockSystem cs(2);
  System &s = *cs.system;
  SymbolicState *state = s.newSymbolicState();
  EXPECT_TRUE(state->getZone().isEmpty());
  // Two clocks plus the reference clock give dimension 3.
  EXPECT_EQ(state->getZone().dimension(), 3u);
  EXPECT_EQ(state->getLoopMark(), 0);
  EXPECT_EQ(state->getTraceIndex(), -1);
  EXPECT_EQ(state->asSymbolic(), state);

  state->getZone().makeOrigin();
  state->setTraceIndex(12);
  state->setLoopMark(1);
  state->recycle();
  EXPECT_EQ(s.pooledStateCount(), 1u);
  // The pool holds exactly one state, so the same object returns with its zone, trace index and
  // loop mark as they were. Code that needs a clean state has to reset these itself.
  SymbolicState *again = s.newSymbolicState();
  EXPECT_EQ(again, state);
  EXPECT_TRUE(again->getZone().containsOrigin()) << "contents are kept";
  EXPECT_EQ(again->getTraceIndex(), 12);
  EXPECT_EQ(again->getLoopMark(), 1);
  again->recycle();
}

TEST(SymbolicState, CopiesShareTheZoneAndCopyTheDiscretePart) {
  SystemKit kit;
  SymbolicState *source = kit.system->getInitialState(nullptr);
  StateHold sourceHold{source};
  source->setLocation(0, kit.b);
  kit.i->setValue(source, 7);
  source->setTraceIndex(5);
  source->setLoopMark(1);
  // `setEmpty(2)` drops the old zones and fixes the dimension at reference clock plus x; the union
  // then leaves exactly x in [1, 4].
  source->getZone().setEmpty(2);
  source->getZone().unionWithZone(closed(1, 4));

  StateHold full{source->clone()};
  EXPECT_TRUE(full->getZone().sharesRecordWith(source->getZone()));
  EXPECT_EQ(full->getLocation(0), kit.b);
  EXPECT_EQ(kit.i->getValue(full.state), 7);
  EXPECT_EQ(full->getTraceIndex(), 5);
  EXPECT_EQ(full->getLoopMark(), 1);
  EXPECT_EQ(full->relation(*source), dbm::Equal);

  StateHold sharing{source->cloneSharingZone()};
  EXPECT_TRUE(sharing->getZone().sharesRecordWith(source->getZone()));
  EXPECT_EQ(sharing->getTraceIndex(), 5);

  // Changing a copy leaves the source alone (copy-on-write).
  sharing->getZone().makeOrigin();
  EXPECT_EQ(source->getZone().exactRelationTo(fedOf({closed(1, 4)})), dbm::Equal);

  // The discrete part alone: the target's zone stays.
  StateHold target{kit.system->getInitialState(nullptr)};
  source->copyDiscreteTo(*target.state);
  EXPECT_EQ(target->getLocation(0), kit.b);
  EXPECT_EQ(target->getTraceIndex(), 5);
  // The target still has its initial zone at the origin. The source's zone [1, 4] does not contain
  // the origin, so a copied zone would fail here.
  EXPECT_TRUE(target->getZone().containsOrigin());
}

TEST(SymbolicState, RelationFollowsDiscretePartZonesAndMeasure) {
  SettingsGuard guard;
  SystemKit kit;
  // Added before the states are taken, so that both have a slot for it.
  Variable *meta = kit.system->addStateMeta("m", 0, 10, 0);
  StateHold s{kit.system->getInitialState(nullptr)};
  StateHold t{kit.system->getInitialState(nullptr)};
  s->getZone().setEmpty(2);
  s->getZone().unionWithZone(closed(0, 5));
  t->assign(*s.state);
  EXPECT_EQ(s->relation(*t.state), dbm::Equal);

  meta->setValue(t.state, 4);
  EXPECT_EQ(s->relation(*t.state), dbm::Equal) << "meta variables do not distinguish states";
  kit.i->setValue(t.state, 9);
  EXPECT_EQ(s->relation(*t.state), dbm::Different) << "equal zones, different ints";
  kit.i->setValue(t.state, kit.i->getValue(s.state));

  // The measure reads the meta variable: m(s) = 5, m(t) = 3.
  SymbolicState::setMeasure(
      [](const SymbolicState *state) { return state->getMetaVariables()[0]; });
  meta->setValue(s.state, 5);
  meta->setValue(t.state, 3);
  EXPECT_EQ(SymbolicState::getMeasure(s.state), 5);
  struct Case {
    dbm::fed_t tZone;
    std::int32_t tMeasure;
    dbm::Relation expected;
  };
  // s keeps the zone [0, 5] and the measure 5. A larger measure counts towards Subset, just like a
  // smaller zone. When one of the two is equal the other decides, and when they point in opposite
  // directions the states are Different: [0, 5] lies inside [0, 9], but with m(t) = 7 > 5 neither
  // state covers the other.
  const Case kCases[] = {
      {fedOf({closed(0, 5)}), 3, dbm::Subset},    // equal zones, s measures more
      {fedOf({closed(0, 5)}), 7, dbm::Superset},  // equal zones, t measures more
      {fedOf({closed(0, 5)}), 5, dbm::Equal},     // equal zones, equal measures
      {fedOf({closed(0, 9)}), 3, dbm::Subset},    // s inside t, s measures more
      {fedOf({closed(0, 9)}), 7, dbm::Different}, // s inside t, t measures more
      {fedOf({closed(1, 2)}), 7, dbm::Superset},  // s includes t, t measures more
      {fedOf({closed(1, 2)}), 3, dbm::Different}, // s includes t, s measures more
      {fedOf({closed(6, 9)}), 3, dbm::Different},
  };
  for (const Case &c : kCases) {
    t->getZone() = c.tZone;
    meta->setValue(t.state, c.tMeasure);
    EXPECT_EQ(s->relation(*t.state), c.expected)
        << dbm::testing::describe(c.tZone) << " m(t)=" << c.tMeasure;
  }
  SymbolicState::setMeasure(nullptr);
  // m(s) is still 5, so the 0 comes from having no measure set.
  EXPECT_EQ(SymbolicState::getMeasure(s.state), 0);
}

TEST(SymbolicState, WritesTheProtocolTextInFullForm) {
  SystemRef system(new System());
  system->addClock("t(0)", 0.0, false);
  system->addClock("x1", 0.0, false);
  system->addStateVariable("v", 0, 10, 7, false);
  // One location for P and four for Q.
  system->reserveLocations(5);
  addProcess(*system, "P", 1);
  std::vector<Location *> q = addProcess(*system, "Q", 4);
  SymbolicState *state = system->getInitialState(nullptr);
  StateHold hold{state};
  state->setLocation(1, q[3]);
  state->getZone().setEmpty(2);
  state->getZone().unionWithZone(closed(0, 5));
  // The text holds the location numbers, then one `i j bound` entry per clock pair, then the
  // integers, with dots as separators. A bound is written doubled, so x1 <= 5 becomes `1 0 10`.
  // The full form also lists the diagonal pairs `0 0 0` and `1 1 0`, which the minimal form below
  // leaves out.
  EXPECT_EQ(written(*state, false), "0 3 \n.\n0 0 0\n.\n0 1 0\n.\n1 0 10\n.\n1 1 0\n.\n.\n7 \n.\n");
  EXPECT_EQ(written(*state, true), "0 3 \n.\n0 1 0\n.\n1 0 10\n.\n.\n7 \n.\n");

  // A strict bound sets the protocol's bit: x1 < 5 is 1 0 11.
  state->getZone().setEmpty(2);
  state->getZone().unionWithZone(dbm::testing::interval(0, true, 5, false));
  EXPECT_EQ(written(*state, true), "0 3 \n.\n0 1 0\n.\n1 0 11\n.\n.\n7 \n.\n");

  // Only the first zone is written.
  state->getZone().unionWithZone(closed(7, 8));
  // Each zone written would add its own upper bound line for x1, so finding the same first and
  // last match means that only one zone is there.
  const std::string text = written(*state, true);
  EXPECT_EQ(text.find("\n1 0 "), text.rfind("\n1 0 ")) << text;

  state->getZone().setEmpty();
  EXPECT_THROW(written(*state, true), Bug) << "no zone to write";
}

TEST(SymbolicState, ValuePartSkipsHiddenMetasAndClockTextSkipsTheHiddenClock) {
  SettingsGuard guard;
  ClockSystem cs(2);
  System &s = *cs.system;
  // Has to precede `stateWith`, because the state needs a slot for the counter.
  s.addDepthCounter();
  // x1 in [1, 3], x2 in [0, 4], x1 - x2 <= 2.
  dbm::fed_t f(3);
  f.makeUnconstrained();
  f.addConstraint(1, 0, dbm::makeRaw(3, true));
  f.addConstraint(0, 1, dbm::makeRaw(-1, true));
  f.addConstraint(2, 0, dbm::makeRaw(4, true));
  f.addConstraint(1, 2, dbm::makeRaw(2, true));
  StateHold state{cs.stateWith(f)};
  // A visible 3 would appear in the value line if the hidden meta variable were written.
  s.getVariable(s.findVariable("#depth")->getNumber())->setValue(state.state, 3);

  const std::string full = written(*state.state, false);
  EXPECT_EQ(full.substr(full.size() - 5), ".\n\n.\n") << "no ints, #depth hidden: an empty line";
  EXPECT_NE(full.find("\n2 0 "), std::string::npos);

  hiddenClock = 2;
  for (bool minimal : {false, true}) {
    std::istringstream lines(written(*state.state, minimal));
    std::string line;
    std::getline(lines, line); // locations
    std::getline(lines, line); // "."
    int constraints = 0;
    // Each constraint is followed by its own "." line, which the end of the body consumes. The "."
    // that stops the loop is therefore the one closing the clock section; without that extra read
    // the loop would end after one constraint.
    while (std::getline(lines, line) && line != ".") {
      std::istringstream fields(line);
      int i = -1, j = -1, v = 0;
      fields >> i >> j >> v;
      EXPECT_NE(i, 2) << line;
      EXPECT_NE(j, 2) << line;
      ++constraints;
      std::getline(lines, line);
      EXPECT_EQ(line, ".");
    }
    // Without this the checks in the loop would also pass on a text with no constraints at all.
    EXPECT_GT(constraints, 0) << "minimal " << minimal;
  }
  // Hiding x2 frees x1 of the difference only: its own bounds stay in the minimal graph.
  const std::string minimal = written(*state.state, true);
  // x1 <= 3 is written doubled as 6, and x1 >= 1 is stored as 0 - x1 <= -1, which gives -2.
  EXPECT_NE(minimal.find("1 0 6\n"), std::string::npos) << minimal;
  EXPECT_NE(minimal.find("0 1 -2\n"), std::string::npos) << minimal;
}

TEST(SymbolicState, DoubleClockAccessIsRefused) {
  ClockSystem cs(1);
  StateHold state{cs.stateWith(fedOf({closed(0, 1)}))};
  double value = 0.0;
  // Caught by hand rather than with EXPECT_THROW because the message and the context are checked
  // as well; both must name the clock, not its index.
  try {
    state->getClockValue(1, value);
    FAIL() << "no exception";
  } catch (const CannotEvaluateExpression &e) {
    EXPECT_STREQ(e.what(), "SymbolicState: clock: x1 -> double");
    EXPECT_EQ(e.getContext(), "x1");
  }
  try {
    state->setClockValue(1, 2.0);
    FAIL() << "no exception";
  } catch (const CannotEvaluateExpression &e) {
    EXPECT_STREQ(e.what(), "SymbolicState: clock: x1 <- double");
  }
  // Clock 1 bounded by -5 would empty the zone [0, 1] if it were applied. The call reports success
  // and the zone stays as it was.
  EXPECT_TRUE(state->tightenDouble(1, 0, -5.0, false)) << "double bounds do not act";
  EXPECT_EQ(state->getZone().exactRelationTo(fedOf({closed(0, 1)})), dbm::Equal);
}

TEST(SymbolicState, DelayHoldsStoppedClocksStill) {
  SystemKit kit; // clock x is 1
  // Gives x the rate 0 in location A, where the first process starts.
  kit.a->addRate(kit.x, ExpressionRef(new DoubleConstant(0.0)), true);
  StateHold state{kit.system->getInitialState(nullptr)};
  state->getZone().setEmpty(2);
  state->getZone().unionWithZone(closed(1, 2));

  state->delay(); // without the stop-watch flag the rates are not read
  EXPECT_EQ(state->getZone().supremumRaw(1), dbm::RAW_UNBOUNDED);
  EXPECT_FALSE(kit.system->hasStoppedClocksSeen());

  kit.system->setStopWatches(true);
  // The delay above removed the upper bound, so the zone is set up again before the flag is
  // tested.
  state->getZone().setEmpty(2);
  state->getZone().unionWithZone(closed(1, 2));
  state->delay();
  // x is the only clock besides the reference, so with x stopped the delay leaves the whole zone
  // as it was.
  EXPECT_EQ(state->getZone().exactRelationTo(fedOf({closed(1, 2)})), dbm::Equal);
  EXPECT_TRUE(kit.system->hasStoppedClocksSeen());

  state->setLocation(0, kit.b); // B has no rates: the clock runs again
  state->delay();
  EXPECT_EQ(state->getZone().supremumRaw(1), dbm::RAW_UNBOUNDED);
}

TEST(SymbolicState, DiagnosticTextJoinsZonesAndNamesClocks) {
  ClockSystem cs(2);
  dbm::fed_t one(3);
  one.makeUnconstrained();
  one.addConstraint(1, 0, dbm::makeRaw(3, false)); // x1 < 3
  one.addConstraint(0, 2, dbm::makeRaw(-2, true)); // x2 >= 2
  StateHold state{cs.stateWith(one)};
  std::ostringstream single;
  state->printWithMask(single, nullptr);
  // The third constraint is derived: x1 < 3 and x2 >= 2 give x1 - x2 < 3 - 2 = 1, strict because
  // one of the two bounds is. The parentheses are empty since this system has no processes.
  EXPECT_EQ(single.str(), "\n( )\nx2>=2, x1<3, x1-x2<1 \n");

  dbm::fed_t two = one;
  dbm::fed_t other(3);
  // The origin has x2 = 0 and so lies outside x2 >= 2. The union therefore needs a second zone,
  // and the text must join the two.
  other.makeOrigin();
  two.unionWith(other);
  state->getZone() = two;
  std::ostringstream joined;
  state->printWithMask(joined, nullptr);
  EXPECT_NE(joined.str().find(") or ("), std::string::npos) << joined.str();

  state->getZone().setEmpty();
  std::ostringstream empty;
  state->printWithMask(empty, nullptr);
  // An empty federation still prints its line, with no constraints on it, where `writeState`
  // throws.
  EXPECT_EQ(empty.str(), "\n( )\n \n");
}

} // namespace
} // namespace model_test
