#include "exploration/symmetry_filter.h"

#include <cstddef>
#include <numeric>
#include <string>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/variable.h"

namespace {

/// Which of two elements comes first; `None` when no rule tells them apart.
enum class Order { First, Second, None };

Order compare(std::int32_t a, std::int32_t b) {
  return a < b ? Order::First : (a > b ? Order::Second : Order::None);
}

/// The index within its process of the current location of process `process`.
std::int32_t localIndexOf(const SymbolicState &state, std::int32_t process) {
  return state.getLocation(static_cast<std::uint32_t>(process))->getLocalIndex();
}

/// Clock a lies below clock b throughout the zone: the bound on x_a - x_b is tighter than
/// "<= 0", or exactly "<= 0" while x_b - x_a is not also bounded by "<= 0" (the clocks are then
/// not equal everywhere).
bool below(const dbm::rawbound_t *zone, std::uint32_t dim, std::int32_t a, std::int32_t b) {
  const auto i = static_cast<std::uint32_t>(a);
  const auto j = static_cast<std::uint32_t>(b);
  const dbm::rawbound_t ab = zone[i * dim + j];
  return ab < dbm::RAW_WEAK_ZERO ||
         (ab == dbm::RAW_WEAK_ZERO && zone[j * dim + i] != dbm::RAW_WEAK_ZERO);
}

/// Walks the data variables of the scalarset and the variables of the two elements together in
/// ascending variable number. A data variable that holds one of the two elements puts that one
/// first; corresponding element variables compare by value, and a variable that is both (an
/// element's variable holding an element of this scalarset) compares A's value with B's value
/// read as if A and B had traded names.
Order compareVariables(const Scalarset &set, const ScalarsetElement &a, const ScalarsetElement &b,
                       SymbolicState &state) {
  const std::vector<Variable *> &data = set.data;
  const std::size_t dataCount = data.size();
  const std::size_t ownCount = a.variables.size();
  std::size_t d = 0;
  std::size_t k = 0;
  while (d < dataCount || k < ownCount) {
    const bool dataFirst =
        k == ownCount || (d < dataCount && data[d]->getNumber() < a.variables[k]->getNumber());
    if (dataFirst) {
      const std::int32_t value = data[d]->getValue(&state);
      if (value == a.index) {
        return Order::First;
      }
      if (value == b.index) {
        return Order::Second;
      }
      ++d;
      continue;
    }
    const std::int32_t va = a.variables[k]->getValue(&state);
    std::int32_t vb = b.variables[k]->getValue(&state);
    if (d < dataCount && data[d]->getNumber() == a.variables[k]->getNumber()) {
      vb = vb == a.index ? b.index : (vb == b.index ? a.index : vb);
      ++d;
    }
    ++k;
    const Order order = compare(va, vb);
    if (order != Order::None) {
      return order;
    }
  }
  return Order::None;
}

/// Whether element a comes before element b in the state: by the locations of their processes,
/// then by variables, then by clocks; the first rule that tells them apart decides.
bool elementPrecedes(const Scalarset &set, const ScalarsetElement &a, const ScalarsetElement &b,
                     SymbolicState &state) {
  for (std::size_t k = 0; k < a.processes.size(); ++k) {
    const Order order =
        compare(localIndexOf(state, a.processes[k]), localIndexOf(state, b.processes[k]));
    if (order != Order::None) {
      return order == Order::First;
    }
  }
  const Order order = compareVariables(set, a, b, state);
  if (order != Order::None) {
    return order == Order::First;
  }
  const dbm::fed_t &fed = state.getZone();
  if (a.clocks.empty() || fed.isEmpty()) {
    return false;
  }
  const dbm::rawbound_t *zone = fed.head()->zone.matrix();
  const std::uint32_t dim = fed.dimension();
  for (std::size_t k = 0; k < a.clocks.size(); ++k) {
    if (below(zone, dim, a.clocks[k], b.clocks[k])) {
      return true;
    }
    if (below(zone, dim, b.clocks[k], a.clocks[k])) {
      return false;
    }
  }
  return false;
}

void swapValues(Variable *x, Variable *y, SymbolicState &state) {
  const std::int32_t vx = x->getValue(&state);
  const std::int32_t vy = y->getValue(&state);
  x->setValue(&state, vy);
  y->setValue(&state, vx);
}

/// Renames element a as b and b as a throughout the state.
void exchange(const Scalarset &set, std::int32_t a, std::int32_t b, SymbolicState &state,
              const System &system) {
  for (const std::vector<Variable *> *list : {&set.data, &set.exchangedData}) {
    for (Variable *v : *list) {
      const std::int32_t value = v->getValue(&state);
      if (value == a) {
        v->setValue(&state, b);
      } else if (value == b) {
        v->setValue(&state, a);
      }
    }
  }
  const ScalarsetElement &ea = set.elements[static_cast<std::size_t>(a)];
  const ScalarsetElement &eb = set.elements[static_cast<std::size_t>(b)];
  const std::vector<ProcessRef> &processes = system.getProcesses();
  for (std::size_t k = 0; k < ea.processes.size(); ++k) {
    const std::int32_t p = ea.processes[k];
    const std::int32_t q = eb.processes[k];
    const std::int32_t lp = localIndexOf(state, p);
    const std::int32_t lq = localIndexOf(state, q);
    state.setLocation(static_cast<std::uint32_t>(p),
                      processes[static_cast<std::size_t>(p)]->getLocation(lq));
    state.setLocation(static_cast<std::uint32_t>(q),
                      processes[static_cast<std::size_t>(q)]->getLocation(lp));
  }
  for (std::size_t k = 0; k < ea.variables.size(); ++k) {
    swapValues(ea.variables[k], eb.variables[k], state);
  }
  for (std::size_t k = 0; k < ea.exchangedVariables.size(); ++k) {
    swapValues(ea.exchangedVariables[k], eb.exchangedVariables[k], state);
  }
  for (std::size_t k = 0; k < ea.clocks.size(); ++k) {
    state.getZone().swapClocks(static_cast<std::uint32_t>(ea.clocks[k]),
                               static_cast<std::uint32_t>(eb.clocks[k]));
  }
}

/// Orders `perm` by `precedes` with a bidirectional exchange sort, which keeps elements that
/// neither precedes in their relative order.
void sortElements(const Scalarset &set, std::vector<std::int32_t> &perm, SymbolicState &state) {
  const auto element = [&set](std::int32_t i) -> const ScalarsetElement & {
    return set.elements[static_cast<std::size_t>(i)];
  };
  const auto before = [&](std::int32_t x, std::int32_t y) {
    return elementPrecedes(set, element(perm[static_cast<std::size_t>(x)]),
                           element(perm[static_cast<std::size_t>(y)]), state);
  };
  const auto swapEntries = [&perm](std::int32_t x, std::int32_t y) {
    std::swap(perm[static_cast<std::size_t>(x)], perm[static_cast<std::size_t>(y)]);
  };
  std::int32_t lo = 1;
  std::int32_t hi = set.size - 2;
  while (lo <= hi + 1) {
    bool exchanged = false;
    for (std::int32_t l = lo; l <= hi + 1; ++l) {
      if (before(l, l - 1)) {
        swapEntries(l - 1, l);
        exchanged = true;
      }
    }
    if (!exchanged) {
      return;
    }
    if (lo <= hi) {
      for (std::int32_t m = hi; m >= lo; --m) {
        if (before(m, m - 1)) {
          swapEntries(m - 1, m);
        }
      }
    }
    ++lo;
    --hi;
  }
}

/// Renames the elements so that element p carries what element perm[p] carried, by at most
/// n - 1 exchanges; `perm` is the identity afterwards.
void applyPermutation(const Scalarset &set, std::vector<std::int32_t> &perm, SymbolicState &state,
                      const System *system) {
  const auto n = static_cast<std::int32_t>(perm.size());
  for (std::int32_t p = 0; p < n; ++p) {
    const std::int32_t b = perm[static_cast<std::size_t>(p)];
    if (b == p) {
      continue;
    }
    std::int32_t q = p + 1;
    while (perm[static_cast<std::size_t>(q)] != p) {
      ++q;
    }
    exchange(set, b, p, state, *system);
    perm[static_cast<std::size_t>(q)] = b;
    perm[static_cast<std::size_t>(p)] = p;
  }
}

[[noreturn]] void tableMismatch(const std::string &what) {
  throw Bug("Scalarset table does not fit the system: " + what);
}

} // namespace

void SymmetryFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::SCALARSET_INFO) {
    const auto *info = static_cast<const ScalarsetInfo *>(value);
    scalarsets_.clear();
    if (info != nullptr) {
      scalarsets_.assign(info->getScalarsets().begin(), info->getScalarsets().end());
    }
  } else if (key == verifier::SYSTEM) {
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
  }
}

void SymmetryFilter::prepare() {
  permutations_.clear();
  for (const Scalarset &set : scalarsets_) {
    if (set.size < 0 || static_cast<std::size_t>(set.size) != set.elements.size()) {
      tableMismatch("a scalarset of size " + std::to_string(set.size) + " lists " +
                    std::to_string(set.elements.size()) + " elements");
    }
    for (const ScalarsetElement &e : set.elements) {
      const ScalarsetElement &first = set.elements.front();
      if (e.processes.size() != first.processes.size() ||
          e.variables.size() != first.variables.size() ||
          e.exchangedVariables.size() != first.exchangedVariables.size() ||
          e.clocks.size() != first.clocks.size()) {
        tableMismatch("the elements of a scalarset list unequal numbers of items");
      }
      if (!e.processes.empty() && !system_) {
        tableMismatch("elements with processes need the system");
      }
      for (const std::int32_t p : e.processes) {
        if (p < 0 || p >= system_->getProcessCount()) {
          tableMismatch("process " + std::to_string(p));
        }
      }
      for (const std::int32_t c : e.clocks) {
        if (c <= 0 || (system_ && c >= system_->getClockCount())) {
          tableMismatch("clock " + std::to_string(c));
        }
      }
    }
    std::vector<std::int32_t> identity(static_cast<std::size_t>(set.size));
    std::iota(identity.begin(), identity.end(), 0);
    permutations_.push_back(std::move(identity));
  }
}

bool SymmetryFilter::precedes(const Scalarset &set, std::int32_t a, std::int32_t b,
                              SymbolicState &state) {
  return elementPrecedes(set, set.elements[static_cast<std::size_t>(a)],
                         set.elements[static_cast<std::size_t>(b)], state);
}

void SymmetryFilter::canonicalise(SymbolicState &state) {
  if (permutations_.size() != scalarsets_.size()) {
    throw Bug("Symmetry stage used before it was prepared for its scalarset table");
  }
  for (std::size_t s = 0; s < scalarsets_.size(); ++s) {
    const Scalarset &set = scalarsets_[s];
    if (set.size < 2) {
      continue;
    }
    std::vector<std::int32_t> &perm = permutations_[s];
    if (perm.size() != set.elements.size()) {
      throw Bug("Symmetry stage used before it was prepared for its scalarset table");
    }
    try {
      sortElements(set, perm, state);
      applyPermutation(set, perm, state, system_.get());
    } catch (...) {
      // The next state must again start from the identity.
      std::iota(perm.begin(), perm.end(), 0);
      throw;
    }
  }
}

bool SymmetryFilter::put(Successor *item) {
  SymbolicState *state = item->state;
  bool accepted = false;
  try {
    const dbm::fed_t &fed = state->getZone();
    if (fed.size() > 1) {
      for (const dbm::ZoneNode *node = fed.head()->next; node != nullptr; node = node->next) {
        SymbolicState *copy = state->cloneDiscrete();
        try {
          copy->getZone().assignZone(node->zone);
          canonicalise(*copy);
        } catch (...) {
          copy->recycle();
          throw;
        }
        Successor part;
        part.state = copy;
        part.transition = item->transition;
        accepted = next->put(&part) || accepted;
      }
      const dbm::zone_t first = fed.head()->zone;
      state->getZone().assignZone(first);
    }
    canonicalise(*state);
  } catch (...) {
    state->recycle();
    throw;
  }
  return next->put(item) || accepted;
}

std::unique_ptr<pipeline::Connectable> createSymmetryFilter(FilterConfiguration &, const char *) {
  return std::make_unique<SymmetryFilter>();
}
