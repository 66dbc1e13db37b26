#pragma once
// Renamings of the elements of a scalarset in discrete parts (the key of `discreteKey`), and the
// orbit of a discrete part: what the tests of the symmetry reduction compare searches by.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <vector>

#include "compiler/scalarset_info.h"
#include "model/system.h"
#include "model/variable.h"
#include "symmetry_explorer.h"

namespace exploration_test {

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

} // namespace exploration_test
