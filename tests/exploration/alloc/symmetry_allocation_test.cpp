// The symmetry stage runs once per successor: once `prepare` has sized its permutations, putting
// a state into canonical order must take no heap memory, and the copies made for federations of
// several zones come from the system's pool. This binary replaces the global allocation
// functions to count every heap allocation made while the stage runs.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "exploration/symmetry_explorer.h"

#include "stage_allocation.h"

namespace {

using exploration_test::allocationsInThirdPass;
using exploration_test::HoldingSink;
using exploration_test::LoadedModel;
using exploration_test::SymmetryExplorer;

/// Heap allocations made by the stage over copies of the samples in the third of three passes;
/// with `zones` > 1 each copy's federation gets the zones of the next samples too.
long allocationsPerPass(System &system, const ScalarsetInfo &table,
                        const std::vector<SymbolicState *> &samples, std::size_t zones) {
  SymmetryFilter stage;
  HoldingSink sink;
  sink.states.reserve(samples.size() * zones);
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, &system);
  stage.setProperty(verifier::SCALARSET_INFO, &table);
  stage.prepare();
  return allocationsInThirdPass(stage, sink, [&](std::vector<SymbolicState *> &inputs) {
    for (std::size_t k = 0; k < samples.size(); ++k) {
      SymbolicState *state = samples[k]->clone();
      for (std::size_t z = 1; z < zones; ++z) {
        state->getZone().unionWithZone(samples[(k + z) % samples.size()]->getZone().head()->zone);
      }
      inputs.push_back(state);
    }
  });
}

TEST(SymmetryAllocation, CanonicalisingTakesNoHeapMemoryOnceWarm) {
  LoadedModel model = exploration_test::loadScalarsetFischer(5, KARVEL_SOURCE_DIR "/examples");
  ASSERT_TRUE(model.complete());
  System &system = *model.system;
  const ScalarsetInfo &table = model.compiler->getScalarsetInfo();
  // States as a search without the stage meets them, in every renaming.
  SymmetryExplorer explorer(system, nullptr);
  explorer.keepSamples(1500);
  explorer.run(3000);
  ASSERT_GE(explorer.samples().size(), 1000U);
  EXPECT_EQ(allocationsPerPass(system, table, explorer.samples(), 1), 0);
  EXPECT_EQ(allocationsPerPass(system, table, explorer.samples(), 3), 0);
}

} // namespace
