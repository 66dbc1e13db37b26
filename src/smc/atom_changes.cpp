#include "smc/atom_changes.h"

#include <algorithm>
#include <cmath>

#include "model/concrete_state.h"
#include "model/expression.h"
#include "model/variable.h"
#include "smc/cs_decorator.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Each comparison of an atom changes at most once in a stay, so an atom changes at most as often
// as it has comparisons; this many looks at moments where one may change means something else is
// wrong, and the search gives up.
constexpr std::int32_t kMostChanges = 100000;
// A change this close to the end of a stretch is at its end: the run is in its next state
// there. The two are worked out along different sums of the same delays.
constexpr double kSameMoment = 1e-9;

} // namespace

void AtomChanges::watch(std::vector<MitlAtomSite> sites, double reach) {
  sites_ = std::move(sites);
  reach_ = reach;
  templates_.clear();
  for (const MitlAtomSite &site : sites_) {
    for (const MitlBinding &q : site.quantifiers) {
      if (q.templateNumber >= 0 &&
          std::find(templates_.begin(), templates_.end(), q.templateNumber) == templates_.end()) {
        templates_.push_back(q.templateNumber);
      }
    }
  }
  resetRun();
}

void AtomChanges::resetRun() {
  for (std::vector<std::int32_t> &ids : met_) {
    ids.clear();
  }
  endlessLeft_ = -1.0;
  listed_ = false;
}

bool AtomChanges::meetInstances(const ConcreteState &state) {
  const DynamicInstances *instances = state.getDynamicInstances();
  bool more = false;
  for (const std::int32_t t : templates_) {
    const SpawnRecord *record = instances != nullptr ? instances->find(t) : nullptr;
    if (record == nullptr) {
      continue;
    }
    if (met_.size() <= static_cast<std::size_t>(t)) {
      met_.resize(static_cast<std::size_t>(t) + 1);
    }
    std::vector<std::int32_t> &met = met_[static_cast<std::size_t>(t)];
    for (const std::int32_t id : record->slots) {
      const auto at = std::lower_bound(met.begin(), met.end(), id);
      if (at == met.end() || *at != id) {
        met.insert(at, id);
        more = true;
      }
    }
  }
  return more;
}

void AtomChanges::listItems() {
  items_.clear();
  ids_.clear();
  for (std::size_t s = 0; s < sites_.size(); ++s) {
    const std::vector<MitlBinding> &quantifiers = sites_[s].quantifiers;
    const std::size_t k = quantifiers.size();
    auto metOf = [this, &quantifiers](std::size_t q) -> const std::vector<std::int32_t> * {
      const std::int32_t t = quantifiers[q].templateNumber;
      return t >= 0 && static_cast<std::size_t>(t) < met_.size()
                 ? &met_[static_cast<std::size_t>(t)]
                 : nullptr;
    };
    bool none = false;
    for (std::size_t q = 0; q < k; ++q) {
      const std::vector<std::int32_t> *met = metOf(q);
      none = none || met == nullptr || met->empty();
    }
    if (none) {
      continue; // a quantifier over no instance reads no atom
    }
    // Every combination of the instances met, the innermost quantifier turning fastest.
    odometer_.assign(k, 0);
    for (;;) {
      items_.push_back({s, ids_.size()});
      for (std::size_t q = 0; q < k; ++q) {
        ids_.push_back((*metOf(q))[odometer_[q]]);
      }
      std::size_t q = k;
      while (q > 0 && ++odometer_[q - 1] == metOf(q - 1)->size()) {
        odometer_[q - 1] = 0;
        --q;
      }
      if (q == 0) {
        break;
      }
    }
  }
}

Expression &AtomChanges::bind(ConcreteState &state, std::size_t i) {
  const Item &item = items_[i];
  const MitlAtomSite &site = sites_[item.site];
  for (std::size_t q = 0; q < site.quantifiers.size(); ++q) {
    site.quantifiers[q].iterator->setValue(&state, ids_[item.ids + q]);
  }
  return *site.atom;
}

bool AtomChanges::holdsAt(ConcreteState &state, Expression &atom, double at) const {
  CSDecorator view(&state, rates_, at);
  view.answersConstraints = true;
  return atom.evaluate(&view) != 0;
}

AtomChanges::Look AtomChanges::look(ConcreteState &state, Expression &atom, double at) const {
  CSDecorator view(&state, rates_, at);
  view.answersConstraints = true;
  view.exactChanges = true;
  Look seen;
  // Every comparison, whatever the operands before it answered: the next change of any of them
  // may change the atom.
  seen.holds = atom.evaluateAll(&view) != 0;
  seen.rightAfter = view.changesRightAfter;
  seen.next = at + view.change;
  if (atom.sampledInDelays && at < sampleEnd_) {
    // An atom that curves with time is looked at every time step as well.
    seen.next = std::min(seen.next, at + dt_);
  }
  return seen;
}

double AtomChanges::firstChange(ConcreteState &state, std::size_t i, double from, bool holds,
                                double end, double limit) {
  Expression &atom = bind(state, i);
  std::int32_t looks = 0;
  for (double at = from; at < end && at < limit && limit - at > kSameMoment;) {
    const Look seen = look(state, atom, at);
    bool changed = seen.holds != holds;
    if (!changed && seen.rightAfter) {
      // On a bound: the answer just after this moment is that of any time before the next
      // change.
      const double inside = seen.next < kInfinity ? at + (seen.next - at) / 2 : at + 1.0;
      changed = holdsAt(state, atom, inside) != holds;
    }
    if (changed) {
      return at;
    }
    // Samples of a curved atom are bounded by the end of sampling; the changes of comparisons
    // by their number.
    if (!(seen.next > at) || (!atom.sampledInDelays && ++looks > kMostChanges)) {
      break;
    }
    at = seen.next;
  }
  return kInfinity;
}

AtomChanges::Cut AtomChanges::cut(ConcreteState &state, const double *rates, double limit,
                                  bool openStart, double dt) {
  rates_ = rates;
  dt_ = dt;
  // A stay that never ends is looked at as far as the formula can look from where it began.
  const bool endless = !(limit < kInfinity);
  sampleEnd_ = !endless ? limit : endlessLeft_ >= 0 ? endlessLeft_ : reach_;
  // The items change only when the run meets another instance.
  if (meetInstances(state) || !listed_) {
    listItems();
    listed_ = true;
  }
  const std::size_t n = items_.size();
  starts_.resize(n);
  reference_.resize(n);

  Cut cut;
  double first = kInfinity;
  for (std::size_t i = 0; i < n; ++i) {
    starts_[i] = look(state, bind(state, i), 0.0);
    first = std::min(first, starts_[i].next);
  }
  // Every atom answers alike between now and the first moment at which one may change: its
  // middle stands for the stretch just after now.
  const double span = limit > 0 ? std::min(first, limit) : first;
  cut.inside = span < kInfinity ? span / 2 : 1.0;
  for (std::size_t i = 0; i < n && !cut.alone; ++i) {
    bool holds = starts_[i].holds;
    if (openStart || (starts_[i].rightAfter && limit > 0)) {
      const bool after = holdsAt(state, bind(state, i), cut.inside);
      cut.alone = !openStart && after != holds;
      holds = after;
    }
    reference_[i] = holds ? 1 : 0;
  }
  for (std::size_t i = 0; i < n && !cut.alone; ++i) {
    cut.at =
        std::min(cut.at, firstChange(state, i, starts_[i].next, reference_[i] != 0, cut.at, limit));
  }

  if (!endless) {
    endlessLeft_ = -1.0;
  } else if (cut.alone) {
    endlessLeft_ = sampleEnd_;
  } else {
    endlessLeft_ = cut.at < kInfinity ? std::max(0.0, sampleEnd_ - cut.at) : -1.0;
  }
  return cut;
}
