#include "exploration/priority_filter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "exploration/committed_locations.h"
#include "exploration/property_keys.h"
#include "model/channel_table.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#if defined(__SANITIZE_ADDRESS__) || defined(KARVEL_CHECK_ORDERINGS)
#define KARVEL_PRIORITY_CHECKS_ORDER 1
#endif

namespace {

bool isEmpty(Transition t) { return t.isNull() || t.edges()[0] == nullptr; }

/// The channel relation, reading nothing outside the matrix the compiler sized: a channel it did
/// not size for stands in no relation.
bool channelOver(const System &system, std::int32_t a, std::int32_t b) {
  const std::int32_t n = system.getPriorityChannelCount();
  return a <= n && b <= n && system.hasPriorityOver(a, b);
}

/// Gives the source state back unless it was handed on; the one place that owns it while a
/// state's transitions are resolved, so that an exception cannot lose it.
struct HeldState {
  SymbolicState *state;
  ~HeldState() {
    if (state != nullptr) {
      state->recycle();
    }
  }
  /// The state for the last emission: it leaves the guard.
  SymbolicState *handOn() { return std::exchange(state, nullptr); }
};

} // namespace

void PriorityFilter::prepare() { clear(); }

void PriorityFilter::clear() {
  pending_.clear();
  entries_.clear();
  conditions_.clear();
}

void PriorityFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    const auto *system = static_cast<const System *>(value);
    partialOrder_ = !system->isPriorityOrderTotal();
    committedLocations_ = hasCommittedLocations(*system);
    conditions_.clear();
  }
}

bool PriorityFilter::put(Successor *item) {
  if (!isEmpty(item->transition)) {
    pending_.push_back(item->transition);
    return true;
  }
  try {
    resolve(item->state);
  } catch (...) {
    pending_.clear();
    entries_.clear();
    throw;
  }
  pending_.clear();
  entries_.clear();
  next->put(nullptr);
  return true;
}

PriorityFilter::Entry PriorityFilter::entryOf(SymbolicState &source, Transition t, bool committed) {
  Edge *const *edges = t.edges();
  Entry entry{t, std::abs(edges[0]->getSync()->evaluate(&source)), 0, false, false};
  if (entry.channel > 0) {
    const std::vector<ChannelInfo> &channels = getChannels();
    if (static_cast<std::size_t>(entry.channel) > channels.size()) {
      throw Bug("A transition synchronises on a channel outside the channel table");
    }
    entry.broadcast = channels[static_cast<std::size_t>(entry.channel - 1)].broadcast;
    entry.committedReceivers =
        entry.broadcast && committed && !edges[0]->getSource()->isCommitted();
  }
  for (Edge *const *e = edges; *e != nullptr; ++e) {
    // Priorities compare as unsigned numbers.
    entry.priority =
        std::max(entry.priority, static_cast<std::uint32_t>((*e)->getProcess()->getPriority()));
    if (entry.broadcast) {
      break;
    }
  }
  return entry;
}

bool PriorityFilter::before(const System &system, const Entry &t, const Entry &u) {
  if (t.transition == u.transition) {
    return false;
  }
  if (channelOver(system, t.channel, u.channel)) {
    return true;
  }
  if (channelOver(system, u.channel, t.channel)) {
    return false;
  }
  return t.priority > u.priority;
}

bool PriorityFilter::hasPriorityOver(SymbolicState &source, Transition t, Transition u) {
  // The order reads neither flag that the committed locations set.
  return before(*source.getSystem(), entryOf(source, t, false), entryOf(source, u, false));
}

const ExpressionRef &PriorityFilter::notEnabled(Transition t, bool broadcast,
                                                bool committedReceivers) {
  Conditions &conditions = conditions_[t.edges()];
  const bool committed = broadcast && committedReceivers;
  ExpressionRef &slot = committed   ? conditions.committed
                        : broadcast ? conditions.sender
                                    : conditions.all;
  if (slot) {
    return slot;
  }
  // An edge without a guard is enabled everywhere: its negation is false.
  const auto negatedGuard = [](const Edge &edge) {
    Expression *guard = edge.getGuardConstraint();
    return guard != nullptr ? guard->negate() : ExpressionRef(new Constant(0));
  };
  ExpressionRef disjunction;
  for (Edge *const *e = t.edges(); *e != nullptr; ++e) {
    ExpressionRef negated = negatedGuard(**e);
    disjunction = disjunction ? ExpressionRef(new OrExpr(disjunction, negated)) : negated;
    if (broadcast) {
      break;
    }
  }
  if (committed) {
    // The broadcast goes only with a receiver from a committed location: where the guards of all
    // of them fail it is not enabled, even where its sender's guard holds.
    ExpressionRef none;
    for (Edge *const *e = t.edges() + 1; *e != nullptr; ++e) {
      if ((*e)->getSource()->isCommitted()) {
        none = makeConjunction(none, negatedGuard(**e));
      }
    }
    if (none) {
      disjunction = ExpressionRef(new OrExpr(disjunction, none));
    }
  }
  slot = disjunction;
  return slot;
}

void PriorityFilter::emit(SymbolicState *state, Transition transition, const ExpressionRef &extra) {
  Successor out;
  out.state = state;
  out.transition = transition;
  out.extra = extra;
  next->put(&out);
}

void PriorityFilter::resolve(SymbolicState *state) {
  HeldState source{state};
  const System &system = *state->getSystem();
  entries_.clear();
  const bool committed = committedLocations_ && state->hasCommittedLocation();
  for (Transition t : pending_) {
    entries_.push_back(entryOf(*state, t, committed));
  }
  const bool clocks = state->getZone().dimension() >= 2;
  if (partialOrder_) {
    clocks ? partialWithClocks(system, source.state) : partialWithoutClocks(system, source.state);
    return;
  }
  if (!entries_.empty()) {
    sortEntries(system);
  }
  clocks ? totalWithClocks(system, source.state) : totalWithoutClocks(system, source.state);
}

void PriorityFilter::sortEntries(const System &system) {
  const std::size_t n = entries_.size();
#ifdef KARVEL_PRIORITY_CHECKS_ORDER
  if (!isStrictWeakOrdering(n, [&](std::size_t a, std::size_t b) {
        return before(system, entries_[a], entries_[b]);
      })) {
    throw Bug("The priorities of the transitions of a state are not a strict weak ordering");
  }
#endif
  // A bottom-up merge sort over a buffer that keeps its capacity: stable, and no allocation per
  // state once warm (the library's stable sort takes a fresh buffer on every call).
  mergeBuffer_.resize(n);
  std::vector<Entry> *from = &entries_;
  std::vector<Entry> *to = &mergeBuffer_;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t low = 0; low < n; low += 2 * width) {
      const std::size_t mid = std::min(low + width, n);
      const std::size_t high = std::min(low + 2 * width, n);
      std::size_t left = low;
      std::size_t right = mid;
      std::size_t out = low;
      while (left < mid && right < high) {
        // Take from the right run only when it is strictly first: equal ones keep their order.
        (*to)[out++] =
            before(system, (*from)[right], (*from)[left]) ? (*from)[right++] : (*from)[left++];
      }
      while (left < mid) {
        (*to)[out++] = (*from)[left++];
      }
      while (right < high) {
        (*to)[out++] = (*from)[right++];
      }
    }
    std::swap(from, to);
  }
  if (from != &entries_) {
    entries_.swap(mergeBuffer_);
  }
}

void PriorityFilter::totalWithoutClocks(const System &system, SymbolicState *&source) {
  // Without clocks every listed transition is enabled: only the first level fires.
  const std::size_t n = entries_.size();
  std::size_t end = n == 0 ? 0 : 1;
  while (end < n && !before(system, entries_[0], entries_[end])) {
    ++end;
  }
  for (std::size_t k = 0; k < end; ++k) {
    SymbolicState *state = k + 1 == end ? std::exchange(source, nullptr) : source->clone();
    emit(state, entries_[k].transition, ExpressionRef());
  }
}

void PriorityFilter::totalWithClocks(const System &system, SymbolicState *&source) {
  const std::size_t n = entries_.size();
  ExpressionRef blocking;
  std::size_t first = 0;
  while (first < n) {
    // One level: the transitions the first one of the level has no priority over.
    ExpressionRef level;
    std::size_t k = first;
    for (; k < n && (k == first || !before(system, entries_[first], entries_[k])); ++k) {
      // The last transition of all takes the source state itself: nothing needs it afterwards.
      SymbolicState *state = k + 1 == n ? std::exchange(source, nullptr) : source->clone();
      emit(state, entries_[k].transition, blocking);
      level = makeConjunction(level, notEnabled(entries_[k].transition, entries_[k].broadcast,
                                                entries_[k].committedReceivers));
    }
    if (k == n) {
      return;
    }
    blocking = makeConjunction(blocking, level);
    // The lower levels fire only where no transition of this level is enabled.
    if (level->evaluate(source) == 0) {
      return;
    }
    first = k;
  }
}

void PriorityFilter::partialWithoutClocks(const System &system, SymbolicState *&source) {
  const std::size_t n = entries_.size();
  maximal_.assign(n, 1);
  std::size_t last = n;
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t u = 0; u < n; ++u) {
      if (before(system, entries_[u], entries_[t])) {
        maximal_[t] = 0;
        break;
      }
    }
    if (maximal_[t] != 0) {
      last = t;
    }
  }
  for (std::size_t t = 0; t < n; ++t) {
    if (maximal_[t] != 0) {
      SymbolicState *state = t == last ? std::exchange(source, nullptr) : source->clone();
      emit(state, entries_[t].transition, ExpressionRef());
    }
  }
}

void PriorityFilter::partialWithClocks(const System &system, SymbolicState *&source) {
  const std::size_t n = entries_.size();
  for (std::size_t t = 0; t < n; ++t) {
    ExpressionRef blocking;
    for (std::size_t u = 0; u < n; ++u) {
      if (before(system, entries_[u], entries_[t])) {
        blocking =
            makeConjunction(blocking, notEnabled(entries_[u].transition, entries_[u].broadcast,
                                                 entries_[u].committedReceivers));
      }
    }
    // The last transition takes the source state itself.
    HeldState copy{t + 1 == n ? std::exchange(source, nullptr) : source->clone()};
    if (blocking && blocking->evaluate(copy.state) == 0) {
      continue;
    }
    emit(copy.handOn(), entries_[t].transition, blocking);
  }
}

std::unique_ptr<pipeline::Connectable> createPriorityFilter(FilterConfiguration &, const char *) {
  return std::make_unique<PriorityFilter>();
}
