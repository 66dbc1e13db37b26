// The symmetry stage end to end: the scalarset Fischer model explored with and without it. With
// it the search may only meet renamings of what it meets without it, must meet a renaming of
// everything, and stores fewer states.
#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <vector>

#include "exploration/symmetry_explorer.h"

namespace {

using exploration_test::DiscreteKey;
using exploration_test::LoadedModel;
using exploration_test::SymmetryExplorer;

/// Renames the elements of a scalarset in discrete parts: element e becomes perm[e].
class Renaming {
public:
  Renaming(const System &system, const Scalarset &set) : set_(set) {
    std::map<const Variable *, std::size_t> position;
    const std::size_t processes = static_cast<std::size_t>(system.getProcessCount());
    const std::vector<std::int32_t> &numbers = system.getIntVariables();
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      position[system.getVariable(numbers[k])] = processes + k;
    }
    for (const ScalarsetElement &e : set.elements) {
      std::vector<std::size_t> slots(e.processes.begin(), e.processes.end());
      for (const Variable *v : e.variables) {
        slots.push_back(position.at(v));
      }
      owned_.push_back(slots);
    }
    for (const Variable *v : set.data) {
      data_.push_back(position.at(v));
    }
  }

  /// The discrete part in which element perm[e] holds what element e held, and every variable
  /// that named e names perm[e].
  DiscreteKey apply(const DiscreteKey &key, const std::vector<std::int32_t> &perm) const {
    DiscreteKey out = key;
    for (std::size_t e = 0; e < owned_.size(); ++e) {
      const std::vector<std::size_t> &to = owned_[static_cast<std::size_t>(perm[e])];
      for (std::size_t k = 0; k < owned_[e].size(); ++k) {
        out[to[k]] = key[owned_[e][k]];
      }
    }
    for (const std::size_t d : data_) {
      out[d] = perm[static_cast<std::size_t>(out[d])];
    }
    return out;
  }

  /// The smallest renaming of the discrete part, trying every permutation: one representative
  /// for all the discrete parts that differ only by names.
  DiscreteKey orbit(const DiscreteKey &key) const {
    std::vector<std::int32_t> perm(static_cast<std::size_t>(set_.size));
    std::iota(perm.begin(), perm.end(), 0);
    DiscreteKey best = key;
    do {
      best = std::min(best, apply(key, perm));
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
  }

private:
  const Scalarset &set_;
  std::vector<std::vector<std::size_t>> owned_;
  std::vector<std::size_t> data_;
};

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
