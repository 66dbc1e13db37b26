// The symmetry stage on states of compiled models: the order it puts the elements of a scalarset
// in, the renaming that follows, and the splitting of federations into single-zone states.
#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "exploration/clock_kit.h"
#include "exploration/filter_configuration.h"
#include "exploration/model_loader.h"
#include "exploration/property_keys.h"
#include "exploration/symmetry_filter.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/variable.h"
#include "vexa/kind.h"

namespace {

using exploration_test::compileModelText;
using exploration_test::LoadedModel;

/// Three elements, each with a process of four locations, a clock and an integer; a global
/// integer array indexed by the elements (numbered before the data variables), two variables
/// holding an element, and an array indexed by the elements that holds elements.
const char kElementModel[] = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>typedef scalar[3] S;
int[0,9] g[S];
S d1;
S d2;
S pick[S];</declaration>
<template><name>P</name><parameter>const S i</parameter>
<declaration>clock x; int[0,9] v;</declaration>
<location id="l0"><name>L0</name></location><location id="l1"><name>L1</name></location>
<location id="l2"><name>L2</name></location><location id="l3"><name>L3</name></location>
<init ref="l0"/>
</template>
<system>system P;</system></nta>)";

/// A constraint x_i - x_j <= c (or < c) between the clocks of two elements; element -1 stands
/// for the reference clock.
struct ClockBound {
  // Index -1 on either side gives a one-sided bound. {0, -1, 5} reads x_0 <= 5, and {-1, 0, -5}
  // reads 0 - x_0 <= -5, so x_0 >= 5.
  int i;
  int j;
  std::int32_t c;
  // True means <= and false means <, so a row that lists three values gets the non-strict bound.
  bool weak = true;
};

/// What a state of the element model holds, element by element.
struct Valuation {
  // The field order matters: the tables below fill this struct by position as loc, g, d1, d2,
  // pick, v, zone. Index k in each array belongs to element k, while d1, d2 and the entries of
  // pick hold element numbers themselves.
  std::array<int, 3> loc;
  std::array<int, 3> g;
  int d1;
  int d2;
  std::array<int, 3> pick;
  std::array<int, 3> v;
  std::vector<ClockBound> zone; ///< besides every clock being non-negative

  // The zone is left out on purpose. Expected rows leave it as {} and read() does not fill it, so
  // a test that cares about clocks has to compare zones separately.
  bool operator==(const Valuation &o) const {
    return loc == o.loc && g == o.g && d1 == o.d1 && d2 == o.d2 && pick == o.pick && v == o.v;
  }
};

/// Every clock fixed: element k's clock equals x[k].
std::vector<ClockBound> point(std::array<std::int32_t, 3> x) {
  // Equality takes two bounds per clock. For x = {1, 4, 2}, element 1 gets x_1 <= 4 and -x_1 <=
  // -4, which together leave just the value 4.
  std::vector<ClockBound> bounds;
  for (int k = 0; k < 3; ++k) {
    bounds.push_back({k, -1, x[static_cast<std::size_t>(k)]});
    bounds.push_back({-1, k, -x[static_cast<std::size_t>(k)]});
  }
  return bounds;
}

std::string text(const std::array<int, 3> &a) {
  return std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]);
}

// Used in failure messages. It shows the same fields that operator== compares, so a mismatch is
// visible in the text; clock bounds are not printed.
std::string text(const Valuation &v) {
  return "loc " + text(v.loc) + " g " + text(v.g) + " d " + std::to_string(v.d1) + "," +
         std::to_string(v.d2) + " pick " + text(v.pick) + " v " + text(v.v);
}

/// The compiled element model, with states built from and read back into valuations.
class ElementModel {
public:
  // Looks every variable up once and keeps the pointers for state() and read(). The pointers lead
  // into model_, so whatever uses them must not outlive this object.
  ElementModel() : model_(compileModelText(kElementModel, "elements")) {
    system = model_.system.get();
    const auto &sets = model_.compiler->getScalarsetInfo().getScalarsets();
    info = &model_.compiler->getScalarsetInfo();
    set = &sets.front();
    for (int k = 0; k < 3; ++k) {
      g_[static_cast<std::size_t>(k)] = variable("g[" + std::to_string(k) + "]");
      pick_[static_cast<std::size_t>(k)] = variable("pick[" + std::to_string(k) + "]");
      const ScalarsetElement &e = set->elements[static_cast<std::size_t>(k)];
      // The integer v belongs to a process instance, so it is taken by position instead of by
      // name: an element's list runs g[k], pick[k], v. The checks for empty lists here and on the
      // next line let construction finish, so that the table test can report a wrong table through
      // its own assertions.
      v_[static_cast<std::size_t>(k)] = e.variables.empty() ? nullptr : e.variables.back();
      clock_[static_cast<std::size_t>(k)] = e.clocks.empty() ? 0 : e.clocks.front();
    }
    d1_ = variable("d1");
    d2_ = variable("d2");
  }

  Variable *variable(const std::string &name) const {
    Variable *v = system->findVariable(name);
    // A missing name is recorded as a failure and null is still returned, because the fatal gtest
    // macros work only in functions returning void.
    if (v == nullptr) {
      ADD_FAILURE() << "no variable " << name;
    }
    return v;
  }

  /// The zone of the valuation's bounds.
  dbm::fed_t zoneOf(const std::vector<ClockBound> &bounds) const {
    std::vector<dbm::diffconstraint_t> constraints;
    for (const ClockBound &b : bounds) {
      // Element numbers become clock numbers here, with -1 turning into the reference clock 0, and
      // the bound is packed with its strictness into one raw value.
      constraints.push_back({clockOf(b.i), clockOf(b.j), dbm::makeRaw(b.c, b.weak)});
    }
    return clock_kit::zoneOf(static_cast<std::uint32_t>(system->getClockCount()), constraints);
  }

  /// A pooled state holding the valuation.
  SymbolicState *state(const Valuation &w) const {
    // Starting from the initial state gives everything the valuation does not mention its initial
    // value. The caller owns the result: it either recycles it or puts it into a stage, whose sink
    // then does so.
    SymbolicState *s = system->getInitialState(nullptr);
    for (std::size_t k = 0; k < 3; ++k) {
      // Process k is taken to be the process of element k. The table test below checks this
      // pairing, and read() relies on it too.
      s->setLocation(static_cast<std::uint32_t>(k),
                     system->getProcesses()[k]->getLocation(w.loc[k]));
      g_[k]->setValue(s, w.g[k]);
      pick_[k]->setValue(s, w.pick[k]);
      v_[k]->setValue(s, w.v[k]);
    }
    d1_->setValue(s, w.d1);
    d2_->setValue(s, w.d2);
    // The initial zone is replaced, not intersected, so the bounds of the valuation alone decide
    // which clock values the state has.
    s->getZone() = zoneOf(w.zone);
    return s;
  }

  /// The discrete part of a state as a valuation (no zone).
  Valuation read(SymbolicState &s) const {
    // The inverse of state() for the discrete part: a state built from w and read back compares
    // equal to w, since the comparison skips the zone.
    Valuation w{};
    for (std::size_t k = 0; k < 3; ++k) {
      w.loc[k] = s.getLocation(static_cast<std::uint32_t>(k))->getLocalIndex();
      w.g[k] = g_[k]->getValue(&s);
      w.pick[k] = pick_[k]->getValue(&s);
      w.v[k] = v_[k]->getValue(&s);
    }
    w.d1 = d1_->getValue(&s);
    w.d2 = d2_->getValue(&s);
    return w;
  }

  Compiler *compiler() const { return model_.compiler.get(); }

  std::uint32_t clockOf(int element) const {
    // The reference clock is number 0 in the zone matrix, which is also what clock_ holds for an
    // element that lists no clock.
    return element < 0 ? 0u : static_cast<std::uint32_t>(clock_[static_cast<std::size_t>(element)]);
  }

  // These three point into model_ and are set in the constructor body, after model_ has been
  // built.
  System *system = nullptr;
  ScalarsetInfo *info = nullptr;
  const Scalarset *set = nullptr;

private:
  LoadedModel model_;
  std::array<Variable *, 3> g_{};
  std::array<Variable *, 3> pick_{};
  std::array<Variable *, 3> v_{};
  std::array<std::int32_t, 3> clock_{};
  Variable *d1_ = nullptr;
  Variable *d2_ = nullptr;
};

/// Reads every state it receives into a valuation and a zone, gives the state back to the pool
/// and answers the next of `answers` (true once they run out).
class ReadingSink : public pipeline::Sink<Successor> {
public:
  explicit ReadingSink(const ElementModel &model) : model_(model) {}

  bool put(Successor *item) override {
    // Everything a test wants to know is copied out before recycle(), because the state may be
    // reused afterwards. The address is kept as well, so that a test can tell the original state
    // from a copy.
    states.push_back(item->state);
    valuations.push_back(model_.read(*item->state));
    zones.push_back(item->state->getZone());
    transitions.push_back(item->transition);
    extras.push_back(item->extra.get() != nullptr);
    item->state->recycle();
    // The answer is picked by how many valuations are held, so clearing `valuations` also starts
    // the answers again from the first.
    const std::size_t k = valuations.size() - 1;
    return k < answers.size() ? answers[k] : true;
  }

  std::vector<bool> answers;
  std::vector<const SymbolicState *> states; ///< compared only: they are back in the pool
  std::vector<Valuation> valuations;
  std::vector<dbm::fed_t> zones;
  std::vector<Transition> transitions;
  std::vector<bool> extras;

private:
  const ElementModel &model_;
};

/// A symmetry stage over the model's table (none with `table` false), prepared, feeding a
/// reading sink.
struct Stage {
  // Properties are set before prepare(), which is where the stage checks its table. Without a
  // table the stage has no elements to order and just splits federations.
  explicit Stage(ElementModel &m, bool table = true) : model(m), sink(m) {
    filter.connect(&sink);
    filter.setProperty(verifier::SYSTEM, m.system);
    if (table) {
      filter.setProperty(verifier::SCALARSET_INFO, m.info);
    }
    filter.prepare();
  }
  /// Puts a state holding the valuation through the stage.
  bool put(const Valuation &w) {
    // The state is not recycled here: ownership passes through the stage to the sink, which gives
    // it back to the pool.
    Successor item;
    item.state = model.state(w);
    return filter.put(&item);
  }
  ElementModel &model;
  SymmetryFilter filter;
  ReadingSink sink;
};

TEST(SymmetryElementModel, TheCompiledTableListsWhatEachElementOwns) {
  ElementModel m;
  ASSERT_EQ(m.info->getScalarsets().size(), 1U);
  const Scalarset &s = *m.set;
  EXPECT_EQ(s.size, 3);
  std::vector<std::string> data;
  for (const Variable *v : s.data) {
    data.push_back(v->getName());
  }
  // The entries of pick appear both here and in the element lists, since the array is indexed by
  // elements and also holds them. A renaming therefore has to move its entries and translate their
  // values. The order in this list matters as well: d1 is asked before d2, and both before pick.
  EXPECT_EQ(data, (std::vector<std::string>{"d1", "d2", "pick[0]", "pick[1]", "pick[2]"}));
  for (std::size_t k = 0; k < 3; ++k) {
    const ScalarsetElement &e = s.elements[k];
    EXPECT_EQ(e.processes, std::vector<std::int32_t>{static_cast<std::int32_t>(k)});
    ASSERT_EQ(e.variables.size(), 3U) << k;
    EXPECT_EQ(e.variables[0]->getName(), "g[" + std::to_string(k) + "]");
    EXPECT_EQ(e.variables[1]->getName(), "pick[" + std::to_string(k) + "]");
    // The constructor of ElementModel takes the last variable of the list as v; this pins down
    // that v is numbered after pick[k].
    EXPECT_LT(e.variables[1]->getNumber(), e.variables[2]->getNumber());
    EXPECT_EQ(e.clocks.size(), 1U) << k;
  }
}

// Each rule of the order on two elements, asked both ways. Element 2 sits in L3 and holds
// nothing special unless a row says so.
TEST(SymmetryOrder, RulesDecideInTurn) {
  // Asking both ways tells "b comes first" apart from "no order between them": the first gives
  // false and true, the second false twice. A single question could not separate the two.
  struct Case {
    const char *name;
    Valuation state;
    int a;
    int b;
    bool aFirst; ///< precedes(a, b)
    bool bFirst; ///< precedes(b, a)
  };
  // With all clocks at 1 the clocks of any two elements are equal and give no order, so in rows
  // using this the decision has to come from the discrete part.
  const std::vector<ClockBound> still = point({1, 1, 1});
  // Many rows set a later rule against the one being tested, so that a wrong order of the rules
  // shows. In "locations before variables" element 0 has the lower location, 1 against 2, but the
  // larger g, 9 against 0, and must still come first. In "a data variable holding one of the two"
  // d1 holds element 1, which wins although v, 2 against 5, favours element 0.
  const Case cases[] = {
      {"the lower location index first",
       {{2, 1, 3}, {5, 6, 0}, 0, 1, {1, 0, 2}, {7, 3, 0}, still},
       1,
       0,
       true,
       false},
      {"locations before variables",
       {{1, 2, 3}, {9, 0, 0}, 1, 1, {2, 2, 2}, {0, 0, 0}, still},
       0,
       1,
       true,
       false},
      {"element variables numbered before the data compare by value",
       {{1, 1, 3}, {6, 4, 0}, 0, 0, {2, 2, 2}, {0, 0, 0}, still},
       1,
       0,
       true,
       false},
      {"a data variable holding one of the two puts it first",
       {{1, 1, 3}, {4, 4, 0}, 1, 0, {2, 2, 2}, {2, 5, 0}, still},
       1,
       0,
       true,
       false},
      {"a data variable holding neither is passed over",
       {{1, 1, 3}, {4, 4, 0}, 2, 1, {2, 2, 2}, {2, 5, 0}, still},
       1,
       0,
       true,
       false},
      {"later element variables compare by value",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {5, 2, 0}, still},
       1,
       0,
       true,
       false},
      // pick[1] and pick[2] each name their own element: with the names traded they are equal,
      // and the data variables pick[0] .. pick[2] then decide both ways in favour of the other.
      {"an element-valued variable of the elements reads the other's value with names traded",
       {{1, 1, 1}, {4, 4, 4}, 0, 0, {0, 1, 2}, {0, 0, 0}, still},
       1,
       2,
       false,
       false},
      {"traded names that differ decide",
       {{1, 1, 1}, {4, 4, 4}, 0, 0, {0, 2, 2}, {0, 0, 0}, still},
       2,
       1,
       true,
       false},
      {"the clock below the other throughout the zone first",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {0, 0, 0}, point({3, 1, 0})},
       1,
       0,
       true,
       false},
      {"variables before clocks",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {1, 0, 0}, point({0, 3, 5})},
       1,
       0,
       true,
       false},
      {"clocks equal throughout the zone give no order",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {0, 0, 0}, {{0, 1, 0}, {1, 0, 0}, {0, -1, 5}}},
       0,
       1,
       false,
       false},
      {"a non-strict difference bound 0 that is not equality orders",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {0, 0, 0}, {{0, 1, 0}}},
       0,
       1,
       true,
       false},
      {"a strict one too",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {0, 0, 0}, {{1, 0, 0, false}}},
       1,
       0,
       true,
       false},
      {"clocks that can lie either way give no order",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {0, 0, 0}, {{0, 1, 2}, {1, 0, 2}}},
       0,
       1,
       false,
       false},
      {"elements alike in everything",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {0, 0, 0}, still},
       0,
       1,
       false,
       false},
  };
  ElementModel m;
  for (const Case &c : cases) {
    SymbolicState *s = m.state(c.state);
    // Contradictory bounds in a row would leave no clock values at all, and the answer about the
    // order of the clocks would then mean nothing.
    ASSERT_FALSE(s->getZone().isEmpty()) << c.name;
    // precedes() is static and gets all it needs from its arguments, so no stage has to be
    // connected or prepared for this test.
    EXPECT_EQ(SymmetryFilter::precedes(*m.set, c.a, c.b, *s), c.aFirst) << c.name;
    EXPECT_EQ(SymmetryFilter::precedes(*m.set, c.b, c.a, *s), c.bFirst) << c.name;
    s->recycle();
  }
}

// Whole states through the stage: the elements end in the order the rules give, and everything
// an element owns moves with it.
TEST(SymmetryCanonicalise, ElementsAreRenamedIntoTheirOrder) {
  struct Case {
    const char *name;
    Valuation in;
    Valuation out;
    // The value of each element's clock after the renaming. It is kept apart from `out` because
    // comparing valuations ignores their zones.
    std::array<std::int32_t, 3> clocksOut;
  };
  // In the first row elements 0 and 1 trade places because location 1 comes before 2. So loc
  // {2,1,3} becomes {1,2,3}, g {5,6,0} becomes {6,5,0}, and d1 and d2 go from 0, 1 to 1, 0. The
  // array pick stays {1,0,2}: moving its entries gives {0,1,2}, and renaming the values 0 and 1
  // turns that back into {1,0,2}. The clocks go from {1,4,2} to {4,1,2}.
  const Case cases[] = {
      {"element 0 in location 2, element 1 in location 1",
       {{2, 1, 3}, {5, 6, 0}, 0, 1, {1, 0, 2}, {7, 3, 0}, point({1, 4, 2})},
       {{1, 2, 3}, {6, 5, 0}, 1, 0, {1, 0, 2}, {3, 7, 0}, {}},
       {4, 1, 2}},
      {"the smallest data variable holds element 1",
       {{1, 1, 3}, {4, 4, 0}, 1, 0, {2, 2, 2}, {3, 7, 0}, point({1, 2, 5})},
       {{1, 1, 3}, {4, 4, 0}, 0, 1, {2, 2, 2}, {7, 3, 0}, {}},
       {2, 1, 5}},
      {"an element-valued array is renamed and moved",
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {1, 1, 2}, {3, 7, 0}, point({1, 2, 5})},
       {{1, 1, 3}, {4, 4, 0}, 2, 2, {0, 0, 2}, {7, 3, 0}, {}},
       {2, 1, 5}},
      {"three elements in reverse",
       {{3, 2, 1}, {1, 2, 3}, 0, 2, {0, 1, 2}, {1, 2, 3}, point({1, 2, 3})},
       {{1, 2, 3}, {3, 2, 1}, 2, 0, {0, 1, 2}, {3, 2, 1}, {}},
       {3, 2, 1}},
      {"already in order",
       {{0, 1, 2}, {1, 2, 3}, 0, 1, {2, 1, 0}, {1, 2, 3}, point({1, 2, 3})},
       {{0, 1, 2}, {1, 2, 3}, 0, 1, {2, 1, 0}, {1, 2, 3}, {}},
       {1, 2, 3}},
  };
  ElementModel m;
  // One prepared stage serves all rows, so a renaming left over from one state would spoil the
  // result of the next.
  Stage stage(m);
  for (const Case &c : cases) {
    // The checks below read index 0, so the results of the previous row have to go first.
    stage.sink.valuations.clear();
    stage.sink.zones.clear();
    EXPECT_TRUE(stage.put(c.in)) << c.name;
    ASSERT_EQ(stage.sink.valuations.size(), 1U) << c.name;
    EXPECT_EQ(stage.sink.valuations[0], c.out)
        << c.name << ": " << text(stage.sink.valuations[0]) << " expected " << text(c.out);
    EXPECT_EQ(stage.sink.zones[0].relationTo(m.zoneOf(point(c.clocksOut))), dbm::Equal) << c.name;
  }
}

TEST(SymmetrySplit, OneZoneGoesOnAsItIsWithTheNextStagesAnswer) {
  ElementModel m;
  for (const bool answer : {true, false}) {
    Stage stage(m);
    stage.sink.answers = {answer};
    Successor item;
    item.state = m.state({{0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0}, {0, 0, 0}, point({1, 1, 1})});
    // Counted after the state is built, since building it takes one from the pool itself. From
    // here on, any further state handed out would be a copy made by the stage.
    const std::uint64_t handedOut = m.system->statesHandedOut();
    EXPECT_EQ(stage.filter.put(&item), answer);
    EXPECT_EQ(m.system->statesHandedOut(), handedOut) << "no copy for a single zone";
    ASSERT_EQ(stage.sink.states.size(), 1U);
    // The sink has already recycled the state, so its address may be compared but its contents
    // must not be read.
    EXPECT_EQ(stage.sink.states[0], item.state);
  }
}

/// Three disjoint zones in which element 0's clock lies below element 1's, above it, and below
/// it again; the state has element 1's process in a lower location than element 0's only when
/// `located` is set.
Valuation threeZoneState(bool located) {
  // Elements 0 and 1 agree in g, pick and v, and d1 and d2 hold element 2. With `located` false
  // both processes are in location 1 too, so nothing but the clocks can order them. The empty list
  // of bounds leaves the clocks free until a test puts threeZones() in its place.
  return {{located ? 2 : 1, 1, 3}, {4, 4, 0}, 2, 2, {2, 2, 2}, {5, 5, 0}, {}};
}

dbm::fed_t threeZones(const ElementModel &m) {
  // The zones are the single points (1,2,0), (4,3,0) and (5,6,0). None includes another, so the
  // federation keeps three members, and the middle one has the clocks of elements 0 and 1 the
  // other way round.
  dbm::fed_t fed = m.zoneOf(point({1, 2, 0}));
  fed.unionWithZone(m.zoneOf(point({4, 3, 0})).head()->zone);
  fed.unionWithZone(m.zoneOf(point({5, 6, 0})).head()->zone);
  return fed;
}

TEST(SymmetrySplit, LaterZonesGoFirstInCopiesThenTheItemWithTheFirst) {
  struct Case {
    std::vector<bool> answers;
    bool result;
  };
  // The stage answers true if the next stage did so for at least one part. Each position holds the
  // single true once, so returning just the first or the last answer would fail a row.
  const Case cases[] = {
      {{false, false, false}, false},
      {{true, false, false}, true},
      {{false, true, false}, true},
      {{false, false, true}, true},
  };
  ElementModel m;
  for (const Case &c : cases) {
    // Without a table nothing is reordered: the states differ only in their zones.
    Stage stage(m, false);
    stage.sink.answers = c.answers;
    const Valuation w = threeZoneState(true);
    Successor item;
    item.state = m.state(w);
    item.state->getZone() = threeZones(m);
    // Copied before put(), because the stage takes the federation apart and the state is back in
    // the pool afterwards.
    const std::vector<dbm::zone_t> zones = item.state->getZone().members();
    ASSERT_EQ(zones.size(), 3U);
    // Gives the item a recognisable transition, so that the check below can tell whether the
    // copies carry it along with the original.
    item.transition = Transition::intern(std::vector<Edge *>{nullptr}.data());
    const std::uint64_t handedOut = m.system->statesHandedOut();
    EXPECT_EQ(stage.filter.put(&item), c.result);
    // Three zones need two copies: the item's own state is reused for the remaining zone.
    EXPECT_EQ(m.system->statesHandedOut(), handedOut + 2);
    ASSERT_EQ(stage.sink.states.size(), 3U);
    EXPECT_NE(stage.sink.states[0], item.state);
    EXPECT_NE(stage.sink.states[1], item.state);
    EXPECT_EQ(stage.sink.states[2], item.state);
    // Maps the order of arrival to the zone index: zones 1 and 2 arrive first in copies, then zone
    // 0 in the original state.
    const std::size_t order[] = {1, 2, 0};
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(stage.sink.zones[k].size(), 1U) << k;
      EXPECT_TRUE(stage.sink.zones[k].head()->zone.equals(zones[order[k]])) << k;
      EXPECT_EQ(stage.sink.valuations[k], w) << k;
      EXPECT_EQ(stage.sink.transitions[k], item.transition) << k;
      EXPECT_FALSE(stage.sink.extras[k]) << k;
    }
  }
}

TEST(SymmetrySplit, EachZoneIsPutInOrderOnItsOwn) {
  ElementModel m;
  Stage stage(m);
  Successor item;
  item.state = m.state(threeZoneState(false));
  item.state->getZone() = threeZones(m);
  const std::vector<dbm::zone_t> zones = item.state->getZone().members();
  stage.filter.put(&item);
  ASSERT_EQ(stage.sink.valuations.size(), 3U);
  // Only in the zone where element 1's clock lies below element 0's do the two trade places.
  for (std::size_t k = 0; k < 3; ++k) {
    // The same order of arrival as in the test above: k = 0, 1, 2 gives zones 1, 2, 0.
    const std::size_t z = (k + 1) % 3;
    const dbm::rawbound_t *matrix = zones[z].matrix();
    const std::uint32_t n = zones[z].dimension();
    // Row i, column 0 of the matrix bounds x_i from above, and for a single point that bound is
    // the value itself. Raw bounds order like the values, so (4,3,0) counts as swapped, since 3 <
    // 4, and is expected as (3,4,0); the other two points stay as they are.
    const bool swapped = matrix[m.clockOf(1) * n] < matrix[m.clockOf(0) * n];
    dbm::zone_t expected = zones[z];
    if (swapped) {
      expected.swapClocks(m.clockOf(0), m.clockOf(1));
    }
    // The valuation is the same whether or not the two trade places, because elements 0 and 1 hold
    // equal values and no variable names either of them. The swap can be seen in the zone alone.
    const Valuation w = threeZoneState(false);
    EXPECT_EQ(stage.sink.valuations[k], w)
        << "zone " << z << ": " << text(stage.sink.valuations[k]);
    EXPECT_TRUE(stage.sink.zones[k].head()->zone.equals(expected)) << "zone " << z;
  }
}

/// A variable that counts its reads.
class CountingVariable : public Variable {
public:
  CountingVariable() : Variable(false, 0, 0, 9, "counted") {}
  // Called through a const method, hence the mutable counter. The fixed 0 is a valid value for a
  // scalarset of one element.
  std::int32_t getValue(PublicState *) const override {
    ++reads;
    return 0;
  }
  mutable int reads = 0;
};

VEXA::type_t scalarType(const char *name, std::int32_t size) {
  using VEXA::expression_t;
  using VEXA::type_t;
  // Builds the labelled range 0 .. size-1. Size 1 gives 0 .. 0, and size 0 gives 0 .. -1, a range
  // without values.
  return type_t::createLabel(type_t::createRange(type_t::createPrimitive(VEXA::SCALAR),
                                                 expression_t::createConstant(0),
                                                 expression_t::createConstant(size - 1)),
                             name);
}

TEST(SymmetryCanonicalise, ScalarsetsOfSizeZeroAndOneCompareNothing) {
  ElementModel m;
  ScalarsetInfo info(m.compiler());
  CountingVariable data;
  CountingVariable own;
  Scalarset &none = info.getScalarset(scalarType("Z", 0));
  // The same counting variable is listed as data in both sets, so its counter covers comparisons
  // made for either of them.
  none.data.push_back(&data);
  Scalarset &single = info.getScalarset(scalarType("O", 1));
  ASSERT_EQ(none.size, 0);
  ASSERT_EQ(single.size, 1);
  single.data.push_back(&data);
  single.elements[0].processes.push_back(0);
  single.elements[0].variables.push_back(&own);
  single.elements[0].clocks.push_back(static_cast<std::int32_t>(m.clockOf(0)));

  SymmetryFilter filter;
  ReadingSink sink(m);
  filter.connect(&sink);
  filter.setProperty(verifier::SYSTEM, m.system);
  filter.setProperty(verifier::SCALARSET_INFO, &info);
  filter.prepare();
  // The values run downwards from element 0 to element 2 in locations, g, v and clocks. Ordering
  // by the three-element table of the model would turn them round, so an unchanged result shows
  // that just the two small sets were used.
  const Valuation w{{2, 1, 0}, {3, 2, 1}, 1, 0, {2, 1, 0}, {3, 2, 1}, point({3, 2, 1})};
  Successor item;
  item.state = m.state(w);
  EXPECT_TRUE(filter.put(&item));
  // The sink reads the model's variables and not these two, so a count above 0 could come only
  // from the stage.
  EXPECT_EQ(data.reads, 0);
  EXPECT_EQ(own.reads, 0);
  ASSERT_EQ(sink.valuations.size(), 1U);
  EXPECT_EQ(sink.valuations[0], w) << text(sink.valuations[0]);
  EXPECT_EQ(sink.zones[0].relationTo(m.zoneOf(w.zone)), dbm::Equal);
}

// Variables in the exchanged lists follow the renaming but take no part in the order: here the
// clocks alone put element 1 first, though d2 (holding element 0) and v (smaller for element 0)
// would say otherwise if they were compared.
TEST(SymmetryCanonicalise, ExchangedListsFollowTheRenamingUncompared) {
  ElementModel m;
  ScalarsetInfo info(m.compiler());
  Scalarset &set = info.getScalarset(m.set->type);
  // Works on a copy of the compiled entry in a table of its own, which leaves the table of `m` as
  // it was.
  set = *m.set;
  Variable *d2 = m.variable("d2");
  std::erase(set.data, d2);
  set.exchangedData.push_back(d2);
  for (ScalarsetElement &e : set.elements) {
    // The last variable of each element is v. It has to leave the compared list when it joins the
    // exchanged one, otherwise it would still take part in the order.
    e.exchangedVariables.push_back(e.variables.back());
    e.variables.pop_back();
  }
  SymmetryFilter filter;
  ReadingSink sink(m);
  filter.connect(&sink);
  filter.setProperty(verifier::SYSTEM, m.system);
  filter.setProperty(verifier::SCALARSET_INFO, &info);
  filter.prepare();
  Successor item;
  // d1 and pick hold element 2 and so favour neither element. The clocks, 3 for element 0 and 1
  // for element 1, put element 1 first.
  item.state = m.state({{1, 1, 3}, {4, 4, 0}, 2, 0, {2, 2, 2}, {2, 5, 0}, point({3, 1, 0})});
  filter.put(&item);
  ASSERT_EQ(sink.valuations.size(), 1U);
  // After the swap d2 goes from 0 to 1 and v from {2,5,0} to {5,2,0}, although neither was
  // compared.
  const Valuation out{{1, 1, 3}, {4, 4, 0}, 2, 1, {2, 2, 2}, {5, 2, 0}, {}};
  EXPECT_EQ(sink.valuations[0], out) << text(sink.valuations[0]);
  EXPECT_EQ(sink.zones[0].relationTo(m.zoneOf(point({1, 3, 0}))), dbm::Equal);
}

// Two scalarsets are put in order one after the other, and the permutations start from the
// identity again for every state.
const char kTwoSetsModel[] = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>typedef scalar[2] Pair;
typedef scalar[3] Trio;
Pair a;
Trio b;
Trio c;</declaration>
<template><name>P</name><location id="l0"><name>L0</name></location><init ref="l0"/></template>
<system>p = P(); system p;</system></nta>)";

TEST(SymmetryCanonicalise, EachScalarsetInTurnFromTheIdentity) {
  LoadedModel model = compileModelText(kTwoSetsModel, "two sets");
  System &system = *model.system;
  ASSERT_EQ(model.compiler->getScalarsetInfo().getScalarsets().size(), 2U);
  Variable *a = system.findVariable("a");
  Variable *b = system.findVariable("b");
  Variable *c = system.findVariable("c");
  SymmetryFilter filter;
  clock_kit::RecordingSink sink;
  filter.connect(&sink);
  filter.setProperty(verifier::SYSTEM, &system);
  filter.setProperty(verifier::SCALARSET_INFO, &model.compiler->getScalarsetInfo());
  filter.prepare();
  struct Case {
    std::array<int, 3> in;
    std::array<int, 3> out;
  };
  // Each row lists a, b and c. In the first, a = 1 puts element 1 of Pair first, so a becomes 0.
  // Then b = 2 puts element 2 of Trio first and c = 1 puts element 1 second, giving b = 0 and c =
  // 1. The values of b and c vary between rows, so a permutation kept from an earlier state would
  // change later results.
  const Case cases[] = {
      {{1, 2, 1}, {0, 0, 1}}, {{0, 1, 1}, {0, 0, 0}}, {{1, 1, 2}, {0, 0, 1}},
      {{0, 2, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 0}},
  };
  for (const Case &k : cases) {
    SymbolicState *s = system.getInitialState(nullptr);
    a->setValue(s, k.in[0]);
    b->setValue(s, k.in[1]);
    c->setValue(s, k.in[2]);
    // Called directly, past put(): the state is rewritten in place, stays with the test and is
    // recycled at the end of the loop.
    filter.canonicalise(*s);
    const std::array<int, 3> out{a->getValue(s), b->getValue(s), c->getValue(s)};
    EXPECT_EQ(out, k.out) << text(k.in) << " gave " << text(out);
    s->recycle();
  }
}

TEST(SymmetryPrepare, TablesThatDoNotFitTheSystemAreRefused) {
  ElementModel m;
  struct Case {
    const char *name;
    // Makes one change to an otherwise fitting table. The lambdas capture nothing, so they convert
    // to plain function pointers.
    void (*spoil)(Scalarset &set, const ElementModel &m);
    bool withSystem;
  };
  const Case cases[] = {
      {"one element with an extra variable",
       [](Scalarset &set, const ElementModel &) {
         // Element 1 now lists four variables and the others three, so the elements can no longer
         // be exchanged variable by variable.
         set.elements[1].variables.push_back(set.elements[0].variables[0]);
       },
       true},
      {"one element without its clock",
       [](Scalarset &set, const ElementModel &) { set.elements[2].clocks.clear(); }, true},
      {"a process the system lacks",
       [](Scalarset &set, const ElementModel &) {
         // All elements are changed alike, so their lists still match in length and only the
         // process number can be the reason for refusing the table.
         for (ScalarsetElement &e : set.elements) {
           e.processes[0] = 7;
         }
       },
       true},
      {"a clock the system lacks",
       [](Scalarset &set, const ElementModel &) {
         for (ScalarsetElement &e : set.elements) {
           e.clocks[0] = 40;
         }
       },
       true},
      {"fewer elements than the size",
       [](Scalarset &set, const ElementModel &) { set.elements.pop_back(); }, true},
      {"processes without a system", [](Scalarset &, const ElementModel &) {}, false},
  };
  for (const Case &c : cases) {
    ScalarsetInfo info(m.compiler());
    // A fresh table for each case keeps one change from reaching the next case or the compiled
    // table.
    Scalarset &copy = info.getScalarset(m.set->type);
    copy = *m.set;
    c.spoil(copy, m);
    SymmetryFilter filter;
    if (c.withSystem) {
      // The last case leaves the table intact and omits the system instead, so there is nothing to
      // check the process numbers against.
      filter.setProperty(verifier::SYSTEM, m.system);
    }
    filter.setProperty(verifier::SCALARSET_INFO, &info);
    // The refusal has to come from prepare(), before any state enters the stage.
    EXPECT_THROW(filter.prepare(), Bug) << c.name;
  }
  // The table as compiled is accepted, and no table at all needs nothing.
  SymmetryFilter filter;
  filter.setProperty(verifier::SYSTEM, m.system);
  filter.setProperty(verifier::SCALARSET_INFO, m.info);
  EXPECT_NO_THROW(filter.prepare());
  SymmetryFilter bare;
  EXPECT_NO_THROW(bare.prepare());
}

TEST(SymmetryPrepare, AStageUsedWithoutPreparingGivesTheStateBack) {
  ElementModel m;
  SymmetryFilter filter;
  ReadingSink sink(m);
  filter.connect(&sink);
  filter.setProperty(verifier::SYSTEM, m.system);
  filter.setProperty(verifier::SCALARSET_INFO, m.info);
  // States in use are those handed out minus those returned. The difference is signed and taken
  // before the loop, so both rounds are measured against the same starting point.
  const std::int64_t inUse = static_cast<std::int64_t>(m.system->statesHandedOut()) -
                             static_cast<std::int64_t>(m.system->statesReturned());
  for (const bool split : {false, true}) {
    Successor item;
    item.state = m.state(threeZoneState(false));
    if (split) {
      item.state->getZone() = threeZones(m);
    }
    // Even when put() throws, the stage has taken over the state and must return it to the pool.
    // The test therefore does not recycle it, which would return it twice. The second round uses
    // three zones, so states taken for splitting have to come back as well.
    EXPECT_THROW(filter.put(&item), Bug) << split;
    EXPECT_TRUE(sink.states.empty()) << split;
    EXPECT_EQ(static_cast<std::int64_t>(m.system->statesHandedOut()) -
                  static_cast<std::int64_t>(m.system->statesReturned()),
              inUse)
        << split;
  }
}

TEST(SymmetryRegistry, TheFactoryBuildsTheStage) {
  FilterConfiguration registry;
  // A new registry does not know this stage; it becomes available once its factory is registered
  // under the name.
  EXPECT_EQ(registry.getFilter(stagenames::SYMMETRY_FILTER), nullptr);
  registry.replace(stagenames::SYMMETRY_FILTER, createSymmetryFilter);
  // Asking for the concrete type checks that the factory builds this stage and not merely some
  // filter.
  EXPECT_NE(registry.getFilterAs<SymmetryFilter>(stagenames::SYMMETRY_FILTER), nullptr);
}

} // namespace

#endif
