// Active-clock reduction: which clocks a successor keeps in which locations, and the contract of
// the stage around it (preparation, the answer of the next stage).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "clock_kit.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "fixtures/clock_stages.h"
#include "model_loader.h"
#endif
#include "exploration/active_clock_reduction_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"

namespace {

using clock_kit::bound;
using clock_kit::isFree;
using clock_kit::le;
using clock_kit::RecordingSink;

/// Clocks x1..x4. P0: L0 -[x1 <= 5]-> L1. P1: L0 -[x2 - x3 < 3]-> L1. No clock is reset, so
/// nothing is mentioned after the guards: in L1 both processes have no active clock.
struct ReductionModel : clock_kit::ClockModel {
  ReductionModel() : ClockModel(4, {2, 2}) {
    edge(0, 0, 1, bound(1, 0, 5));
    edge(1, 0, 1, bound(2, 3, 3, false));
    analyse();
  }
};

/// Every clock in [1, 2] and each pair within 1 of each other: nothing is free.
dbm::fed_t boundedZone(std::uint32_t n) {
  std::vector<dbm::diffconstraint_t> constraints;
  for (std::uint32_t k = 1; k < n; ++k) {
    constraints.push_back(le(k, 0, 2));
    constraints.push_back(le(0, k, -1));
  }
  return clock_kit::zoneOf(n, constraints);
}

class HiddenClockGuard {
public:
  explicit HiddenClockGuard(std::int32_t clock) : saved_(hiddenClock) { hiddenClock = clock; }
  ~HiddenClockGuard() { hiddenClock = saved_; }

private:
  std::int32_t saved_;
};

TEST(ActiveClockReduction, FreesExactlyTheClocksNoCurrentLocationMentions) {
  struct Case {
    const char *name;
    std::vector<std::size_t> locations;
    std::int32_t expressionClock; // a clock the run's expressions bound, 0 for none
    std::int32_t hidden;          // the fastest-trace clock, -1 for none
    std::set<std::uint32_t> kept;
  };
  const Case cases[] = {
      {"guards ahead in both", {0, 0}, 0, -1, {1, 2, 3}},
      {"only the diagonal ahead", {1, 0}, 0, -1, {2, 3}},
      {"only the bound ahead", {0, 1}, 0, -1, {1}},
      {"nothing ahead", {1, 1}, 0, -1, {}},
      {"a clock of the query", {1, 1}, 4, -1, {4}},
      {"a query clock beside the guards", {0, 0}, 4, -1, {1, 2, 3, 4}},
      {"the fastest-trace clock", {1, 1}, 0, 4, {4}},
      {"the fastest-trace clock with a guard", {0, 1}, 0, 2, {1, 2}},
  };
  for (const Case &c : cases) {
    HiddenClockGuard hidden(c.hidden);
    ReductionModel model;
    ExtrapolationInfo info;
    if (c.expressionClock != 0) {
      info.addUpperBound(c.expressionClock, 7);
    }
    ActiveClockReductionFilter stage;
    RecordingSink sink;
    stage.connect(&sink);
    stage.setProperty(verifier::SYSTEM, model.system.get());
    stage.setProperty(verifier::EXPRESSION_INFO, &info);
    stage.prepare();

    Successor item;
    item.state = model.state(c.locations, boundedZone(model.dimension()));
    EXPECT_TRUE(stage.put(&item)) << c.name;
    ASSERT_EQ(sink.zones.size(), 1U) << c.name;
    const dbm::fed_t &zone = sink.zones.front();
    for (std::uint32_t k = 1; k < model.dimension(); ++k) {
      EXPECT_EQ(isFree(zone, k), c.kept.count(k) == 0) << c.name << ": clock " << k;
    }
  }
}

TEST(ActiveClockReduction, MaskMarksClockZeroAndTheActiveClocksOfEveryProcess) {
  ReductionModel model;
  ActiveClockReductionFilter stage;
  stage.setProperty(verifier::SYSTEM, model.system.get());
  stage.prepare();
  EXPECT_EQ(stage.activeClocksOf(model.at[1][0]->getNumber()), (std::vector<std::int32_t>{2, 3}));
  EXPECT_TRUE(stage.activeClocksOf(model.at[0][1]->getNumber()).empty());
  EXPECT_TRUE(stage.activeClocksOf(-1).empty());

  SymbolicState *state = model.state({0, 0}, boundedZone(model.dimension()));
  std::vector<std::uint8_t> mask(model.dimension(), 7);
  stage.computeActiveMask(*state, mask.data());
  EXPECT_EQ(mask, (std::vector<std::uint8_t>{1, 1, 1, 1, 0}));
  state->recycle();
}

TEST(ActiveClockReduction, ARepeatedPrepareFollowsNewExpressionBounds) {
  ReductionModel model;
  ActiveClockReductionFilter stage;
  stage.setProperty(verifier::SYSTEM, model.system.get());
  ExtrapolationInfo info;
  info.addLowerBound(4, 2);
  stage.setProperty(verifier::EXPRESSION_INFO, &info);
  stage.prepare();
  EXPECT_EQ(stage.activeClocksOf(model.at[0][1]->getNumber()), (std::vector<std::int32_t>{4}));
  // A null info is the empty one: the next run has no expression clocks.
  stage.setProperty(verifier::EXPRESSION_INFO, nullptr);
  stage.prepare();
  EXPECT_TRUE(stage.activeClocksOf(model.at[0][1]->getNumber()).empty());
}

TEST(ActiveClockReduction, PassesTheNextStagesAnswerOnAndRefusesToRunWithoutAModel) {
  ReductionModel model;
  ActiveClockReductionFilter stage;
  EXPECT_THROW(stage.prepare(), Bug);

  RecordingSink sink;
  sink.answer = false;
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, model.system.get());
  stage.prepare();
  Successor item;
  item.state = model.state({1, 1}, dbm::fed_t(model.dimension()));
  EXPECT_FALSE(stage.put(&item));
  ASSERT_EQ(sink.zones.size(), 1U);
  EXPECT_TRUE(sink.zones.front().isEmpty()); // an empty zone stays empty
}

#if KARVEL_HAVE_MODEL_LOADER

/// x is compared with 5 on the way out of A, y with z in a difference on the way out of B, w
/// nowhere.
const char kClocksModel[] = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x, y, z, w;</declaration>
<template><name>P</name>
<location id="a"><name>A</name></location><location id="b"><name>B</name></location>
<location id="c"><name>C</name></location>
<init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="guard">x &lt;= 5</label></transition>
<transition><source ref="b"/><target ref="c"/><label kind="guard">y - z &lt; 2</label></transition>
</template>
<system>p = P(); system p;</system></nta>)";

TEST(ActiveClockReduction, CompiledModelKeepsOnlyTheClocksAheadOfEachLocation) {
  exploration_test::LoadedModel model = exploration_test::compileModelText(kClocksModel, "clocks");
  if (!model.complete()) {
    GTEST_SKIP() << "the compiler does not build whole models yet";
  }
  System &system = *model.system;
  system.analyseProcesses();
  ASSERT_EQ(system.getClockCount(), 5);
  ActiveClockReductionFilter stage;
  RecordingSink sink;
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, &system);
  stage.prepare();
  struct Case {
    std::int32_t location;
    std::set<std::uint32_t> kept; // x = 1, y = 2, z = 3, w = 4
  };
  const Case cases[] = {{0, {1, 2, 3}}, {1, {2, 3}}, {2, {}}};
  for (const Case &c : cases) {
    SymbolicState *state = system.getInitialState(nullptr);
    state->delay();
    state->setLocation(0, system.getProcesses()[0]->getLocation(c.location));
    Successor item;
    item.state = state;
    stage.put(&item);
    for (std::uint32_t k = 1; k < 5; ++k) {
      EXPECT_EQ(isFree(sink.zones.back(), k), c.kept.count(k) == 0)
          << "location " << c.location << " clock " << k;
    }
  }
}

TEST(ActiveClockReduction, CompiledModelKeepsTheClocksOfTheRunInEveryLocation) {
  using namespace clock_fixture;
  enum class Tau { None, HiddenOnly, WithRunBounds };
  constexpr std::uint32_t kTau = 5; // the clock after x, y, z, w
  struct Case {
    const char *name;
    Where p, q;
    const char *query; // the formula whose clocks the run's bounds hold, null for none
    Tau tau;
    std::set<std::uint32_t> kept;
  };
  const Case cases[] = {
      {"guards ahead", A, D, nullptr, Tau::None, {X, Z}},
      {"nothing ahead: only clock 0 stays constrained", C, E, nullptr, Tau::None, {}},
      {"a query clock where nothing is ahead", C, E, "w > 7", Tau::None, {W}},
      {"a query clock beside the guards", B, D, "w <= 2", Tau::None, {X, Y, Z, W}},
      {"the fastest-trace clock by itself", C, E, nullptr, Tau::HiddenOnly, {kTau}},
      {"the fastest-trace clock with the run's bounds", C, E, nullptr, Tau::WithRunBounds, {kTau}},
      {"tau and query clocks, a guard", A, E, "w > 7", Tau::WithRunBounds, {X, W, kTau}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    exploration_test::LoadedModel model = load();
    System &system = *model.system;
    ASSERT_EQ(system.getClockCount(), 5);
    std::unique_ptr<FastestTraceClock> tau;
    ExtrapolationInfo info;
    if (c.tau != Tau::None) {
      tau = std::make_unique<FastestTraceClock>(system);
      ASSERT_EQ(tau->number(), kTau);
      if (c.tau == Tau::WithRunBounds) {
        info = tau->runBounds();
      }
    }
    if (c.query != nullptr) {
      info.merge(queryBounds(model, c.query));
    }
    const std::uint32_t n = static_cast<std::uint32_t>(system.getClockCount());

    // The reduction by itself, and behind the difference stage's extrapolation, which leaves
    // every clock of a zone within its bounds as it is. Without the run's bound on "#tau" the
    // extrapolation would free it; the model checker never runs it so.
    auto check = [&](auto &stage, const char *which) {
      RecordingSink sink;
      stage.connect(&sink);
      stage.setProperty(verifier::SYSTEM, &system);
      stage.setProperty(verifier::EXPRESSION_INFO, &info);
      stage.prepare();
      Successor item;
      item.state = stateAt(system, c.p, c.q, boundedZone(n));
      stage.put(&item);
      ASSERT_EQ(sink.zones.size(), 1U) << which;
      for (std::uint32_t k = 1; k < n; ++k) {
        EXPECT_EQ(isFree(sink.zones.front(), k), c.kept.count(k) == 0) << which << ": clock " << k;
      }
      if (c.kept.empty()) {
        EXPECT_EQ(sink.zones.front().exactRelationTo(clock_kit::zoneOf(n, {})), dbm::Equal)
            << which;
      }
    };
    ActiveClockReductionFilter reduction;
    check(reduction, "reduction");
    if (c.tau != Tau::HiddenOnly) {
      ExtrapolationFilter difference;
      check(difference, "difference stage");
    }
  }
}

#endif

} // namespace
