// The symmetry stage end to end: the scalarset Fischer model explored with and without it. With
// it the search may only meet renamings of what it meets without it, must meet a renaming of
// everything, and stores fewer states.
#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <cstdint>
#include <set>
#include <vector>

#include "exploration/scalarset_renaming.h"
#include "exploration/symmetry_explorer.h"

namespace {

using exploration_test::DiscreteKey;
using exploration_test::LoadedModel;
using exploration_test::Renaming;
using exploration_test::SymmetryExplorer;

TEST(SymmetryExploration, ScalarsetFischerMeetsTheSameOrbitsWithFewerStates) {
  for (const int n : {3, 4, 5}) {
    LoadedModel model = exploration_test::loadScalarsetFischer(n, KARVEL_SOURCE_DIR "/examples");
    ASSERT_TRUE(model.complete());
    System &system = *model.system;
    const ScalarsetInfo &table = model.compiler->getScalarsetInfo();
    ASSERT_EQ(table.getScalarsets().size(), 1U);
    const Renaming renaming(system, table.getScalarsets().front());

    SymmetryExplorer plain(system, nullptr);
    plain.run();
    SymmetryExplorer reduced(system, &table);
    reduced.run();

    std::set<DiscreteKey> plainOrbits;
    for (const auto &[key, zones] : plain.store()) {
      plainOrbits.insert(renaming.orbit(key));
    }
    std::set<DiscreteKey> reducedOrbits;
    for (const auto &[key, zones] : reduced.store()) {
      reducedOrbits.insert(renaming.orbit(key));
      // Met without the stage too, with every zone inside what was found there.
      const auto found = plain.store().find(key);
      ASSERT_NE(found, plain.store().end()) << "N=" << n << ": a discrete part met only with it";
      dbm::fed_t without(system.getClockCount());
      for (const dbm::zone_t &zone : found->second) {
        without.unionWithZone(zone);
      }
      for (const dbm::zone_t &zone : zones) {
        EXPECT_TRUE(dbm::fed_t(zone).isSubsetOf(without)) << "N=" << n;
      }
    }
    EXPECT_EQ(reducedOrbits, plainOrbits) << "N=" << n;
    EXPECT_LT(reduced.stored(), plain.stored()) << "N=" << n;
    EXPECT_LT(reduced.store().size(), plain.store().size()) << "N=" << n;
    RecordProperty("stored" + std::to_string(n),
                   std::to_string(plain.stored()) + " -> " + std::to_string(reduced.stored()));
  }
}

} // namespace

#endif
