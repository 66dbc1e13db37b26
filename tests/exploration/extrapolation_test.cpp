// The three extrapolation stages: which bounds each uses where, the refusal of difference
// constraints by the local stages, the drift switch, the registry names, and a seeded property
// test of how the three results relate on random zones of a random model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "clock_kit.h"
#include "exploration/delay_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "hand_models.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "fixtures/clock_stages.h"
#include "model_loader.h"
#endif
#include "model/exceptions.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"
#include "test_seed.h"

namespace {

using clock_kit::bound;
using clock_kit::isFree;
using clock_kit::le;
using clock_kit::RecordingSink;
using clock_kit::within;
using clock_kit::zoneOf;

class HiddenClockGuard {
public:
  explicit HiddenClockGuard(std::int32_t clock) : saved_(hiddenClock) { hiddenClock = clock; }
  ~HiddenClockGuard() { hiddenClock = saved_; }

private:
  std::int32_t saved_;
};

/// A configured and prepared stage of type Stage over the model, connected to a recording sink.
template <typename Stage> struct Prepared {
  Stage stage;
  RecordingSink sink;

  explicit Prepared(System *system, const ExtrapolationInfo *info = nullptr, bool lu = true,
                    bool drift = false) {
    stage.connect(&sink);
    stage.setProperty(verifier::SYSTEM, system);
    if (info != nullptr) {
      stage.setProperty(verifier::EXPRESSION_INFO, info);
    }
    stage.setProperty(verifier::EXTRAPOLATE_LU, &lu);
    stage.setProperty(verifier::DORVU_DRIFT, &drift);
    stage.prepare();
  }

  /// The zone that leaves the stage for a state in those locations with that zone.
  dbm::fed_t run(clock_kit::ClockModel &model, const std::vector<std::size_t> &locations,
                 const dbm::fed_t &zone) {
    return run(model.state(locations, zone));
  }

  /// The zone that leaves the stage for the state, which the stage takes over.
  dbm::fed_t run(SymbolicState *state) {
    Successor item;
    item.state = state;
    stage.put(&item);
    return sink.zones.back();
  }
};

bool contains(const dbm::fed_t &fed, std::vector<double> point) {
  point.insert(point.begin(), 0.0);
  return fed.containsValuation(point.data(), static_cast<std::uint32_t>(point.size()));
}

/// Clocks x1, x2. P0: L0 -[x1 - x2 < 3]-> L1.
struct DiagonalModel : clock_kit::ClockModel {
  DiagonalModel() : ClockModel(2, {2}) {
    edge(0, 0, 1, bound(1, 2, 3, false));
    analyse();
  }
};

TEST(Extrapolation, LocalStagesRefuseDifferenceConstraints) {
  DiagonalModel model;
  Prepared<ExtrapolationFilter> keeping(model.system.get());
  const char *expected = "$Local_extrapolation_is_used_with_diagonal_constraints";
  try {
    Prepared<LocalExtrapolationFilter> local(model.system.get());
    ADD_FAILURE() << "local stage prepared";
  } catch (const RuntimeException &e) {
    EXPECT_STREQ(e.what(), expected);
  }
  try {
    Prepared<LULocalExtrapolationFilter> lu(model.system.get());
    ADD_FAILURE() << "lower/upper stage prepared";
  } catch (const RuntimeException &e) {
    EXPECT_STREQ(e.what(), expected);
  }
  // A difference constraint of the query is refused as well, even in a model without any.
  clock_kit::ClockModel plain(2, {1});
  plain.analyse();
  ExtrapolationInfo diagonal;
  diagonal.visitSimpleConstraintExpr(*static_cast<SimpleConstraintExpr *>(bound(1, 2, 4).get()));
  EXPECT_THROW(Prepared<LocalExtrapolationFilter>(plain.system.get(), &diagonal), RuntimeException);
}

TEST(Extrapolation, DifferenceStageKeepsTheDiagonalExact) {
  DiagonalModel model;
  Prepared<ExtrapolationFilter> keeping(model.system.get());
  EXPECT_EQ(keeping.stage.differences().size(), 1U);
  // Both clocks far beyond their bound 3, with x1 - x2 <= 1: plain extrapolation would forget
  // the difference; the stage keeps the side of x1 - x2 < 3 that the zone lies on.
  const std::uint32_t n = model.dimension();
  std::vector<dbm::diffconstraint_t> oneSide = within(1, 20, 30);
  oneSide.push_back(le(0, 2, -20));
  oneSide.push_back(le(1, 2, 1));
  const dbm::fed_t input = zoneOf(n, oneSide);
  const dbm::fed_t kept = keeping.run(model, {0}, input);
  EXPECT_TRUE(input.isSubsetOf(kept));
  EXPECT_TRUE(contains(kept, {100, 98}));
  EXPECT_FALSE(contains(kept, {100, 97})); // x1 - x2 = 3 lies on the other side
  EXPECT_FALSE(contains(kept, {100, 90}));

  // A zone across the diagonal is split along it and each side extrapolated on its own: both
  // sides come back (joined again where their union is convex).
  std::vector<dbm::diffconstraint_t> across = within(1, 20, 30);
  across.push_back(le(0, 2, -10));
  const dbm::fed_t split = keeping.run(model, {0}, zoneOf(n, across));
  EXPECT_TRUE(contains(split, {100, 98}));
  EXPECT_TRUE(contains(split, {100, 90}));
}

/// Clocks x1, x2, x3. P0: L0 (invariant x1 <= 3) -[x1 >= 2]-> L1 -[x2 <= 6]-> L2; x3 has no
/// bound anywhere.
struct ChainModel : clock_kit::ClockModel {
  ChainModel() : ClockModel(3, {3}) {
    invariant(0, 0, bound(1, 0, 3));
    edge(0, 0, 1, bound(0, 1, -2));
    edge(0, 1, 2, bound(2, 0, 6));
    analyse();
  }
};

TEST(Extrapolation, LocalStagesFreeClocksWithoutABoundInTheCurrentLocations) {
  ChainModel model;
  Prepared<LocalExtrapolationFilter> local(model.system.get());
  Prepared<LULocalExtrapolationFilter> lu(model.system.get());
  const std::uint32_t n = model.dimension();
  std::vector<dbm::diffconstraint_t> c = within(1, 1, 2);
  for (const auto &k : within(2, 1, 2)) {
    c.push_back(k);
  }
  for (const auto &k : within(3, 1, 2)) {
    c.push_back(k);
  }
  const dbm::fed_t input = zoneOf(n, c);
  struct Case {
    std::size_t location;
    std::vector<bool> free; // clocks 1..3
  };
  const Case cases[] = {
      {0, {false, false, true}}, // x2 is met later on the path, x3 never
      {1, {true, false, true}},  // x1's last use is behind
      {2, {true, true, true}},   // nothing ahead
  };
  for (const Case &k : cases) {
    for (dbm::fed_t out :
         {local.run(model, {k.location}, input), lu.run(model, {k.location}, input)}) {
      EXPECT_TRUE(input.isSubsetOf(out)) << "L" << k.location;
      for (std::uint32_t clock = 1; clock < n; ++clock) {
        EXPECT_EQ(isFree(out, clock), k.free[clock - 1]) << "L" << k.location << " x" << clock;
      }
    }
  }
}

TEST(Extrapolation, ClockZeroHasAnEntryOnlyForABoundAboveZero) {
  ChainModel model;
  Prepared<LocalExtrapolationFilter> plain(model.system.get());
  Prepared<LULocalExtrapolationFilter> plainLu(model.system.get());
  const std::int32_t l0 = model.at[0][0]->getNumber();
  ASSERT_FALSE(plain.stage.boundsOf(l0).empty());
  EXPECT_NE(plain.stage.boundsOf(l0).front().clock, 0);
  EXPECT_NE(plainLu.stage.boundsOf(l0).front().clock, 0);

  ExtrapolationInfo info;
  info.addUpperBound(0, 5);
  Prepared<LocalExtrapolationFilter> raised(model.system.get(), &info);
  Prepared<LULocalExtrapolationFilter> raisedLu(model.system.get(), &info);
  ASSERT_FALSE(raised.stage.boundsOf(l0).empty());
  EXPECT_EQ(raised.stage.boundsOf(l0).front().clock, 0);
  EXPECT_EQ(raised.stage.boundsOf(l0).front().bound, 5);
  EXPECT_EQ(raisedLu.stage.boundsOf(l0).front().clock, 0);
  EXPECT_EQ(raisedLu.stage.boundsOf(l0).front().upper, 5);
}

TEST(Extrapolation, WithoutLowerUpperEveryClockButTheFastestTraceClockGetsOneBound) {
  ChainModel model;
  // x3 plays the fastest-trace clock, with a lower bound 4 and an upper bound 1 from the query.
  HiddenClockGuard hidden(3);
  ExtrapolationInfo info;
  info.addLowerBound(3, 4);
  info.addUpperBound(3, 1);
  const std::int32_t l0 = model.at[0][0]->getNumber();
  struct Case {
    bool lu;
    std::int32_t x1Lower, x1Upper;
  };
  for (const Case &c : {Case{true, 2, 3}, Case{false, 3, 3}}) {
    Prepared<LULocalExtrapolationFilter> stage(model.system.get(), &info, c.lu);
    const auto &entries = stage.stage.boundsOf(l0);
    ASSERT_GE(entries.size(), 2U);
    EXPECT_EQ(entries.front().clock, 1);
    EXPECT_EQ(entries.front().lower, c.x1Lower) << c.lu;
    EXPECT_EQ(entries.front().upper, c.x1Upper) << c.lu;
    EXPECT_EQ(entries.back().clock, 3);
    EXPECT_EQ(entries.back().lower, 4) << c.lu;
    EXPECT_EQ(entries.back().upper, 1) << c.lu;
  }
}

TEST(Extrapolation, DriftJoinsTheZoneAboveTheBoundsOnlyForAZoneUnboundedAbove) {
  ChainModel model;
  const std::uint32_t n = model.dimension();
  // x1 >= 1, x2 >= 1, x1 <= x2, x3 = x2, no upper bound: the future of a point.
  const dbm::fed_t unbounded =
      zoneOf(n, {le(0, 1, -1), le(0, 2, -1), le(1, 2, 0), le(3, 2, 0), le(2, 3, 0)});
  // The same with x1 <= 1, which every stage keeps (x1 is compared with 2 and 3 in L0).
  const dbm::fed_t bounded = zoneOf(n, {le(1, 0, 1), le(0, 2, -1), le(1, 2, 0)});

  auto check = [&](auto &plain, auto &drifting, const char *name) {
    const dbm::fed_t a = plain.run(model, {0}, unbounded);
    const dbm::fed_t b = drifting.run(model, {0}, unbounded);
    EXPECT_TRUE(a.isSubsetOf(b)) << name;
    // Above every bound, x1 > x2 is now allowed too.
    EXPECT_FALSE(contains(a, {100, 50, 50})) << name;
    EXPECT_TRUE(contains(b, {100, 50, 50})) << name;
    const dbm::fed_t c = plain.run(model, {0}, bounded);
    const dbm::fed_t d = drifting.run(model, {0}, bounded);
    EXPECT_EQ(c.exactRelationTo(d), dbm::Equal) << name;
  };
  Prepared<ExtrapolationFilter> global(model.system.get()),
      globalDrift(model.system.get(), nullptr, true, true);
  check(global, globalDrift, "difference");
  Prepared<LocalExtrapolationFilter> local(model.system.get()),
      localDrift(model.system.get(), nullptr, true, true);
  check(local, localDrift, "local");
  Prepared<LULocalExtrapolationFilter> lu(model.system.get()),
      luDrift(model.system.get(), nullptr, true, true);
  check(lu, luDrift, "lower/upper");
}

TEST(Extrapolation, RegistryNamesBuildTheirClasses) {
  FilterConfiguration configuration;
  const char *global[] = {stagenames::EXTRAPOLATION_FILTER, stagenames::VORN_EXTRAPOLATION_FILTER,
                          stagenames::DIFFERENCE_EXTRAPOLATION_FILTER};
  for (const char *name : global) {
    std::unique_ptr<pipeline::Connectable> stage = configuration.getFilter(name);
    EXPECT_NE(dynamic_cast<ExtrapolationFilter *>(stage.get()), nullptr) << name;
  }
  std::unique_ptr<pipeline::Connectable> local =
      configuration.getFilter(stagenames::LOCAL_EXTRAPOLATION_FILTER);
  EXPECT_NE(dynamic_cast<LocalExtrapolationFilter *>(local.get()), nullptr);
  std::unique_ptr<pipeline::Connectable> lu =
      configuration.getFilter(stagenames::LU_LOCAL_EXTRAPOLATION_FILTER);
  EXPECT_NE(dynamic_cast<LULocalExtrapolationFilter *>(lu.get()), nullptr);
}

TEST(Extrapolation, StagesRefuseToRunWithoutAModelOrOnAForeignZone) {
  EXPECT_THROW(ExtrapolationFilter().prepare(), Bug);
  EXPECT_THROW(LocalExtrapolationFilter().prepare(), Bug);
  EXPECT_THROW(LULocalExtrapolationFilter().prepare(), Bug);

  ChainModel model;
  clock_kit::ClockModel wider(5, {1});
  wider.analyse();
  Prepared<LocalExtrapolationFilter> local(model.system.get());
  Successor item;
  item.state = wider.state({0}, zoneOf(wider.dimension(), within(1, 1, 2)));
  const std::size_t pooled = wider.system->pooledStateCount();
  EXPECT_THROW(local.stage.put(&item), Bug);
  EXPECT_EQ(wider.system->pooledStateCount(), pooled + 1); // the state went back to its pool
}

/// A random model of three processes over four clocks, without difference constraints: random
/// upper and lower bound guards and invariants, some clocks reset on the way.
struct RandomModel : clock_kit::ClockModel {
  explicit RandomModel(std::mt19937 &random) : ClockModel(4, {3, 3, 3}) {
    std::uniform_int_distribution<std::uint32_t> clock(1, 4);
    std::uniform_int_distribution<std::int32_t> constant(0, 9);
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t l = 0; l < 3; ++l) {
        if (random() % 2 == 0) {
          invariant(p, l, bound(clock(random), 0, constant(random)));
        }
        const std::size_t to = random() % 3;
        if (random() % 2 == 0) {
          edge(p, l, to, bound(clock(random), 0, constant(random)));
        } else {
          edge(p, l, to, bound(0, clock(random), -constant(random)));
        }
      }
    }
    analyse();
  }
};

/// A random closed zone: each clock in a random interval (sometimes unbounded above), a few
/// random differences.
dbm::fed_t randomZone(std::mt19937 &random, std::uint32_t n) {
  for (;;) {
    std::vector<dbm::diffconstraint_t> c;
    for (std::uint32_t k = 1; k < n; ++k) {
      const std::int32_t lo = static_cast<std::int32_t>(random() % 15);
      c.push_back(le(0, k, -lo));
      if (random() % 3 != 0) {
        c.push_back(le(k, 0, lo + static_cast<std::int32_t>(random() % 15)));
      }
    }
    for (int d = 0; d < 2; ++d) {
      const std::uint32_t i = 1 + random() % (n - 1);
      const std::uint32_t j = 1 + random() % (n - 1);
      if (i != j) {
        c.push_back(le(i, j, static_cast<std::int32_t>(random() % 20) - 10));
      }
    }
    dbm::fed_t zone = zoneOf(n, c);
    if (!zone.isEmpty()) {
      return zone;
    }
  }
}

TEST(Extrapolation, PropertyResultsContainTheirInputAndNestByCoarseness) {
  const std::uint32_t seed = karvel::test::seed(0x5eed37);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int m = 0; m < 40; ++m) {
    RandomModel model(random);
    Prepared<ExtrapolationFilter> global(model.system.get());
    Prepared<LocalExtrapolationFilter> local(model.system.get());
    Prepared<LULocalExtrapolationFilter> lu(model.system.get());
    Prepared<LULocalExtrapolationFilter> oneBound(model.system.get(), nullptr, false);
    for (int z = 0; z < 100; ++z) {
      const std::vector<std::size_t> at = {random() % 3, random() % 3, random() % 3};
      const dbm::fed_t input = randomZone(random, model.dimension());
      const dbm::fed_t g = global.run(model, at, input);
      const dbm::fed_t l = local.run(model, at, input);
      const dbm::fed_t u = lu.run(model, at, input);
      const dbm::fed_t o = oneBound.run(model, at, input);
      EXPECT_TRUE(input.isSubsetOf(g)) << "model " << m << " zone " << z;
      EXPECT_TRUE(input.isSubsetOf(l)) << "model " << m << " zone " << z;
      EXPECT_TRUE(input.isSubsetOf(u)) << "model " << m << " zone " << z;
      EXPECT_TRUE(g.isSubsetOf(l)) << "model " << m << " zone " << z;
      EXPECT_TRUE(l.isSubsetOf(u)) << "model " << m << " zone " << z;
      EXPECT_EQ(o.exactRelationTo(l), dbm::Equal) << "model " << m << " zone " << z;
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
}

/// Keeps every successor the chain hands it.
class CollectingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    if (item != nullptr) {
      states.push_back(item->state);
    }
    return true;
  }
  std::vector<SymbolicState *> states;
};

/// Checks the relations of the three stages' results on the successors of the system's initial
/// state, breadth-first level by level down to a few levels or about `limit` successors: every
/// result contains its input, the difference stage's lies inside the local stage's, which lies
/// inside the lower/upper stage's, and without separate lower and upper bounds the lower/upper
/// stage gives the local stage's zones. Returns how many successors were checked.
std::size_t checkStagesOnSuccessors(System &system, std::size_t limit, const std::string &name) {
  TransitionFilter transitions;
  LazyCopyFilter copy;
  SuccessorFilter successor;
  DelayFilter delay;
  CollectingSink sink;
  transitions.setProperty(verifier::SYSTEM, &system);
  transitions.connect(&copy);
  copy.connect(&successor);
  successor.connect(&delay);
  delay.connect(&sink);
  transitions.prepare();
  copy.prepare();

  Prepared<ExtrapolationFilter> global(&system);
  Prepared<LocalExtrapolationFilter> local(&system);
  Prepared<LULocalExtrapolationFilter> lu(&system);
  Prepared<LULocalExtrapolationFilter> oneBound(&system, nullptr, false);
  auto through = [](auto &stage, const SymbolicState &state) {
    Successor item;
    item.state = state.clone();
    stage.stage.put(&item);
    return stage.sink.zones.back();
  };

  std::vector<SymbolicState *> level;
  SymbolicState *root = system.getInitialState(nullptr);
  root->delay();
  level.push_back(root);
  std::size_t checked = 0;
  for (int depth = 0; depth < 8 && !level.empty() && checked < limit; ++depth) {
    sink.states.clear();
    for (SymbolicState *state : level) {
      transitions.put(state);
    }
    level = sink.states;
    for (const SymbolicState *state : level) {
      const dbm::fed_t &input = state->getZone();
      const dbm::fed_t g = through(global, *state);
      const dbm::fed_t l = through(local, *state);
      const dbm::fed_t u = through(lu, *state);
      const dbm::fed_t o = through(oneBound, *state);
      EXPECT_TRUE(input.isSubsetOf(g) && input.isSubsetOf(l) && input.isSubsetOf(u))
          << name << " depth " << depth;
      EXPECT_TRUE(g.isSubsetOf(l)) << name << " depth " << depth;
      EXPECT_TRUE(l.isSubsetOf(u)) << name << " depth " << depth;
      EXPECT_EQ(o.exactRelationTo(l), dbm::Equal) << name << " depth " << depth;
      ++checked;
    }
    global.sink.zones.clear();
    local.sink.zones.clear();
    lu.sink.zones.clear();
    oneBound.sink.zones.clear();
  }
  for (SymbolicState *state : level) {
    state->recycle();
  }
  return checked;
}

TEST(Extrapolation, PropertyOnTheSuccessorsOfFischerFour) {
  exploration_test::NetKit kit;
  exploration_test::buildFischer(kit, 4, 10);
  System &system = *kit.system;
  system.analyseProcesses();
  EXPECT_GT(checkStagesOnSuccessors(system, 3000, "Fischer 4"), 100U);
}

#if KARVEL_HAVE_MODEL_LOADER

/// One process whose only edge is guarded by x - y < 3.
const char kDiagonalModel[] = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x, y;</declaration>
<template><name>P</name>
<location id="a"><name>A</name></location><location id="b"><name>B</name></location>
<init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="guard">x - y &lt; 3</label></transition>
</template>
<system>p = P(); system p;</system></nta>)";

TEST(Extrapolation, CompiledDiagonalGuardIsKeptByTheDifferenceStageAndRefusedByTheLocalOnes) {
  exploration_test::LoadedModel model =
      exploration_test::compileModelText(kDiagonalModel, "diagonal");
  if (!model.complete()) {
    GTEST_SKIP() << "the compiler does not build whole models yet";
  }
  System &system = *model.system;
  system.analyseProcesses();
  Prepared<ExtrapolationFilter> keeping(&system);
  ASSERT_EQ(keeping.stage.differences().size(), 1U);
  const dbm::diffconstraint_t c = keeping.stage.differences().front();
  EXPECT_EQ(c.value, dbm::makeRaw(3, false));
  EXPECT_NE(c.i, c.j);
  EXPECT_NE(c.i * c.j, 0U);
  EXPECT_THROW(Prepared<LocalExtrapolationFilter>{&system}, RuntimeException);
  EXPECT_THROW(Prepared<LULocalExtrapolationFilter>{&system}, RuntimeException);
}

TEST(Extrapolation, CompiledLocationsGetTheirOwnBoundsAndTheLocalStagesFreeTheRest) {
  using namespace clock_fixture;
  exploration_test::LoadedModel model = load();
  System &system = *model.system;
  const std::uint32_t n = static_cast<std::uint32_t>(system.getClockCount());
  ASSERT_EQ(n, 5U);
  constexpr std::int32_t kNone = dbm::BOUND_MINUS_INFINITY;
  struct Bound {
    std::int32_t clock, lower, upper;
  };
  // x's comparison with 6 after A reaches back into A; y is reset on the way into B. Clock 0
  // keeps its bound 0 in a compiled model and query, so no list has an entry for it.
  const std::vector<Bound> p[] = {{{X, 6, 3}}, {{X, 6, kNone}, {Y, 4, kNone}}, {}}; // A, B, C
  const std::vector<Bound> q[] = {{{Z, kNone, 5}}, {}};                             // D, E

  for (const char *query : {static_cast<const char *>(nullptr), "w > 7"}) {
    SCOPED_TRACE(query != nullptr ? query : "no query");
    const ExtrapolationInfo info =
        query != nullptr ? queryBounds(model, query) : ExtrapolationInfo();
    Prepared<LocalExtrapolationFilter> local(&system, &info);
    Prepared<LULocalExtrapolationFilter> lu(&system, &info);
    auto expected = [&](std::size_t process, std::int32_t at) {
      std::vector<Bound> bounds = process == 0 ? p[at] : q[at];
      if (query != nullptr) {
        bounds.push_back({W, 7, kNone}); // the query's clock joins every location
      }
      return bounds;
    };
    for (std::size_t process = 0; process < 2; ++process) {
      for (std::int32_t at = 0; at < (process == 0 ? 3 : 2); ++at) {
        SCOPED_TRACE("process " + std::to_string(process) + " location " + std::to_string(at));
        const std::vector<Bound> want = expected(process, at);
        const std::int32_t number = locationNumber(system, process, at);
        const auto &single = local.stage.boundsOf(number);
        const auto &pairs = lu.stage.boundsOf(number);
        ASSERT_EQ(single.size(), want.size());
        ASSERT_EQ(pairs.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
          EXPECT_EQ(single[k].clock, want[k].clock);
          EXPECT_EQ(single[k].bound, std::max(want[k].lower, want[k].upper));
          EXPECT_EQ(pairs[k].clock, want[k].clock);
          EXPECT_EQ(pairs[k].lower, want[k].lower);
          EXPECT_EQ(pairs[k].upper, want[k].upper);
        }
      }
    }

    // In each pair of current locations both stages free exactly the clocks neither list names.
    std::vector<dbm::diffconstraint_t> c;
    for (std::uint32_t k = 1; k < n; ++k) {
      for (const dbm::diffconstraint_t &b : within(k, 1, 2)) {
        c.push_back(b);
      }
    }
    const dbm::fed_t input = zoneOf(n, c);
    for (const Where at : {A, B, C}) {
      for (const Where other : {D, E}) {
        std::set<std::int32_t> bounded;
        for (const Bound &b : expected(0, at)) {
          bounded.insert(b.clock);
        }
        for (const Bound &b : expected(1, other)) {
          bounded.insert(b.clock);
        }
        for (const dbm::fed_t &out : {local.run(stateAt(system, at, other, input)),
                                      lu.run(stateAt(system, at, other, input))}) {
          EXPECT_TRUE(input.isSubsetOf(out));
          for (std::uint32_t k = 1; k < n; ++k) {
            EXPECT_EQ(isFree(out, k), bounded.count(static_cast<std::int32_t>(k)) == 0)
                << "P in " << at << ", Q in " << other << ": clock " << k;
          }
        }
      }
    }
  }
}

TEST(Extrapolation, CompiledWithoutLowerUpperOnlyTheFastestTraceClockKeepsTwoBounds) {
  using namespace clock_fixture;
  exploration_test::LoadedModel model = load();
  System &system = *model.system;
  FastestTraceClock tau(system);
  const ExtrapolationInfo info = tau.runBounds();
  Prepared<LULocalExtrapolationFilter> split(&system, &info, true);
  Prepared<LULocalExtrapolationFilter> joined(&system, &info, false);
  for (std::int32_t number = 0; number < 5; ++number) {
    SCOPED_TRACE("location " + std::to_string(number));
    const auto &two = split.stage.boundsOf(number);
    const auto &one = joined.stage.boundsOf(number);
    ASSERT_EQ(one.size(), two.size());
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(two.back().clock, static_cast<std::int32_t>(tau.number())); // in every location
    for (std::size_t k = 0; k < two.size(); ++k) {
      EXPECT_EQ(one[k].clock, two[k].clock);
      if (two[k].clock == static_cast<std::int32_t>(tau.number())) {
        EXPECT_EQ(one[k].lower, dbm::BOUND_MINUS_INFINITY);
        EXPECT_EQ(one[k].upper, dbm::BOUND_INFINITY);
      } else {
        EXPECT_EQ(one[k].lower, std::max(two[k].lower, two[k].upper)) << "clock " << one[k].clock;
        EXPECT_EQ(one[k].upper, one[k].lower) << "clock " << one[k].clock;
      }
    }
  }
  // Nothing compares "#tau" from above, so beyond its lower bound its values do not matter:
  // both forms keep #tau >= 100 and drop #tau <= 200. One bound for both sides would keep it.
  const std::uint32_t n = static_cast<std::uint32_t>(system.getClockCount());
  std::vector<dbm::diffconstraint_t> c = within(tau.number(), 100, 200);
  for (const dbm::diffconstraint_t &b : within(X, 1, 2)) {
    c.push_back(b);
  }
  const dbm::fed_t input = zoneOf(n, c);
  for (auto *stage : {&split, &joined}) {
    const dbm::fed_t out = stage->run(stateAt(system, A, E, input));
    EXPECT_TRUE(contains(out, {1.5, 0, 0, 0, 1000}));
    EXPECT_FALSE(contains(out, {1.5, 0, 0, 0, 99}));
  }
}

TEST(Extrapolation, CompiledDriftJoinsTheZoneAboveTheBoundsOnlyWhenNoClockIsBoundedAbove) {
  using namespace clock_fixture;
  exploration_test::LoadedModel model = load();
  System &system = *model.system;
  const std::uint32_t n = static_cast<std::uint32_t>(system.getClockCount());
  // The query bounds x and y from above, so that every stage keeps their difference.
  const ExtrapolationInfo info = queryBounds(model, "x < 9 && y < 9");
  // y reset 5 after x, z and w never: what P in B and Q in E see, no clock bounded above.
  const dbm::fed_t unbounded =
      zoneOf(n, {le(X, Y, 5), le(Y, X, -5), le(Z, X, 0), le(X, Z, 0), le(W, X, 0), le(X, W, 0)});
  // The same, 1 apart, under A's invariant x <= 3.
  const dbm::fed_t bounded = zoneOf(n, {le(X, 0, 3), le(0, X, -2), le(X, Y, 1), le(Y, X, -1),
                                        le(Z, X, 0), le(X, Z, 0), le(W, X, 0), le(X, W, 0)});
  auto check = [&](auto &plain, auto &drifting, const char *name) {
    SCOPED_TRACE(name);
    const dbm::fed_t a = plain.run(stateAt(system, B, E, unbounded));
    const dbm::fed_t b = drifting.run(stateAt(system, B, E, unbounded));
    EXPECT_TRUE(unbounded.isSubsetOf(a));
    EXPECT_TRUE(a.isSubsetOf(b));
    // Above the bounds x and y need no longer stay 5 apart.
    EXPECT_FALSE(contains(a, {100, 50, 0, 0}));
    EXPECT_TRUE(contains(b, {100, 50, 0, 0}));
    const dbm::fed_t c = plain.run(stateAt(system, A, D, bounded));
    const dbm::fed_t d = drifting.run(stateAt(system, A, D, bounded));
    EXPECT_TRUE(bounded.isSubsetOf(c));
    EXPECT_EQ(c.exactRelationTo(d), dbm::Equal);
  };
  Prepared<ExtrapolationFilter> global(&system, &info), globalDrift(&system, &info, true, true);
  check(global, globalDrift, "difference");
  Prepared<LocalExtrapolationFilter> local(&system, &info), localDrift(&system, &info, true, true);
  check(local, localDrift, "local");
  Prepared<LULocalExtrapolationFilter> lu(&system, &info), luDrift(&system, &info, true, true);
  check(lu, luDrift, "lower/upper");
}

TEST(Extrapolation, PropertyOnTheSuccessorsOfTheExampleModels) {
  // Every example without difference constraints (the local stages refuse those) and without
  // updates that give a clock a value other than 0.
  std::vector<std::filesystem::path> files;
  for (const auto &entry :
       std::filesystem::directory_iterator(std::string(KARVEL_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() == ".xml") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::size_t models = 0;
  for (const std::filesystem::path &file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    exploration_test::LoadedModel model = exploration_test::loadModel(file.string());
    ASSERT_TRUE(model.complete());
    // Dynamic templates spawn processes only in concrete simulation.
    if (!model.parsed->getDynamicTemplates().empty()) {
      continue;
    }
    ExtrapolationInfo all;
    model.system->accept(static_cast<ModelVisitor &>(all));
    if (!all.getDifferenceConstraints().empty() || model.compiler->hasNonZeroClockAssignment()) {
      continue;
    }
    ++models;
    EXPECT_GT(checkStagesOnSuccessors(*model.system, 2000, name), 10U);
  }
  EXPECT_GE(models, 4U);
}

#endif

} // namespace
