// The clock stages run once per successor: once their tables are built by `prepare`, the
// active-clock reduction and the extrapolation stages must take no heap memory per successor
// (the zones themselves come from the zone library's pools). This binary replaces the global
// allocation functions to count every heap allocation made while a stage runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "exploration/active_clock_reduction_filter.h"
#include "exploration/clock_kit.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/property_keys.h"
#include "model/symbolic_state.h"

#include "stage_allocation.h"

namespace {

using exploration_test::allocationsInThirdPass;
using exploration_test::HoldingSink;

using clock_kit::bound;
using clock_kit::le;

/// Three processes over four clocks with bounds in some locations; with `diagonal`, one guard
/// x1 - x2 < 3 that the difference stage splits zones along.
struct Model : clock_kit::ClockModel {
  explicit Model(bool diagonal) : ClockModel(4, {3, 3, 3}) {
    for (std::size_t p = 0; p < 3; ++p) {
      const auto x = static_cast<std::uint32_t>(p + 1);
      invariant(p, 0, bound(x, 0, 5));
      edge(p, 0, 1, bound(0, x, -2));
      edge(p, 1, 2, bound(4, 0, 7));
    }
    if (diagonal) {
      edge(0, 2, 0, bound(1, 2, 3, false));
    }
    analyse();
  }
};

/// Successors with random locations and zones, kept as (locations, zone) pairs.
struct Inputs {
  std::vector<std::vector<std::size_t>> locations;
  std::vector<dbm::fed_t> zones;
  Inputs(std::uint32_t n, int count) {
    std::mt19937 random(37);
    while (static_cast<int>(zones.size()) < count) {
      std::vector<dbm::diffconstraint_t> c;
      for (std::uint32_t k = 1; k < n; ++k) {
        const auto lo = static_cast<std::int32_t>(random() % 10);
        c.push_back(le(0, k, -lo));
        if (random() % 3 != 0) {
          c.push_back(le(k, 0, lo + static_cast<std::int32_t>(random() % 10)));
        }
      }
      c.push_back(le(1, 2, static_cast<std::int32_t>(random() % 8) - 4));
      dbm::fed_t zone = clock_kit::zoneOf(n, c);
      if (!zone.isEmpty()) {
        zones.push_back(zone);
        locations.push_back({random() % 3, random() % 3, random() % 3});
      }
    }
  }
};

/// Heap allocations made by `stage.put` over the inputs, after two warm-up passes over them (the
/// zone pools reach their size for this load).
template <typename Stage> long allocationsPerPass(bool diagonal) {
  Model model(diagonal);
  Inputs inputs(model.dimension(), 200);
  Stage stage;
  HoldingSink sink;
  sink.states.reserve(inputs.zones.size());
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, model.system.get());
  stage.prepare();
  return allocationsInThirdPass(stage, sink, [&](std::vector<SymbolicState *> &states) {
    for (std::size_t k = 0; k < inputs.zones.size(); ++k) {
      states.push_back(model.state(inputs.locations[k], inputs.zones[k]));
    }
  });
}

TEST(ClockStageAllocations, NoHeapAllocationPerSuccessorOnceWarm) {
  EXPECT_EQ(allocationsPerPass<ActiveClockReductionFilter>(true), 0);
  EXPECT_EQ(allocationsPerPass<ExtrapolationFilter>(false), 0);
  EXPECT_EQ(allocationsPerPass<LocalExtrapolationFilter>(false), 0);
  EXPECT_EQ(allocationsPerPass<LULocalExtrapolationFilter>(false), 0);
}

TEST(ClockStageAllocations, SplittingTakesMemoryOnlyForTheSplitZones) {
  // The split members come from the zone library's pools; what is left is at most the list of
  // constraint sides that the library's split builds once per extrapolated zone.
  const long count = allocationsPerPass<ExtrapolationFilter>(true);
  EXPECT_LE(count, 200) << count;
}

} // namespace
