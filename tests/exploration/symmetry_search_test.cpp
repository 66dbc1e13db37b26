// The symmetry stage in the reachability chain, through the registry and the passed/waiting list
// as the model checker runs it: the scalarset Fischer model explored with and without it.
#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <cstdint>
#include <set>
#include <string>

#include "exploration/explorer.h"
#include "exploration/scalarset_renaming.h"

namespace {

using namespace exploration_test;

struct Search {
  std::set<DiscreteKey> parts;
  ExploreResult result;
};

Search explore(LoadedModel &model, bool symmetry, Extrapolation extrapolation) {
  ExploreOptions options;
  options.symmetry = symmetry;
  options.extrapolation = extrapolation;
  Explorer explorer(model, options);
  Search search;
  search.result = explorer.run(
      [&](SymbolicState &state) { search.parts.insert(discreteKey(*model.system, state)); });
  return search;
}

TEST(SymmetrySearch, TheChainMeetsTheSameOrbitsAndStoresFewerStates) {
  for (const int n : {3, 4, 5}) {
    LoadedModel model = loadScalarsetFischer(n, KARVEL_SOURCE_DIR "/examples");
    ASSERT_TRUE(model.complete());
    const Renaming renaming(*model.system,
                            model.compiler->getScalarsetInfo().getScalarsets().front());
    const Search plain = explore(model, false, Extrapolation::Automatic);
    const Search reduced = explore(model, true, Extrapolation::Automatic);

    std::set<DiscreteKey> plainOrbits;
    for (const DiscreteKey &key : plain.parts) {
      plainOrbits.insert(renaming.orbit(key));
    }
    std::set<DiscreteKey> reducedOrbits;
    for (const DiscreteKey &key : reduced.parts) {
      EXPECT_TRUE(plain.parts.count(key) == 1) << "N=" << n << ": a part met only with symmetry";
      reducedOrbits.insert(renaming.orbit(key));
    }
    EXPECT_EQ(reducedOrbits, plainOrbits) << "N=" << n;
    EXPECT_LT(reduced.result.stored, plain.result.stored) << "N=" << n;
  }
}

// With the extrapolation the stage's own search uses, the list stores exactly the zones that
// search keeps: the same counts with and without the stage.
TEST(SymmetrySearch, TheListStoresWhatTheStagesOwnSearchKeeps) {
  for (const int n : {3, 4}) {
    LoadedModel model = loadScalarsetFischer(n, KARVEL_SOURCE_DIR "/examples");
    ASSERT_TRUE(model.complete());
    for (const bool symmetry : {false, true}) {
      const ScalarsetInfo *table = symmetry ? &model.compiler->getScalarsetInfo() : nullptr;
      SymmetryExplorer own(*model.system, table);
      own.run();
      const Search search = explore(model, symmetry, Extrapolation::Difference);
      EXPECT_EQ(static_cast<std::size_t>(search.result.stored), own.stored())
          << "N=" << n << " symmetry " << symmetry;
      EXPECT_EQ(search.parts.size(), own.store().size()) << "N=" << n << " symmetry " << symmetry;
    }
  }
}

} // namespace

#endif
