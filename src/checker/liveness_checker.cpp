/*
 * Searches depth first for a run on which the predicate holds for ever and reports witnesses as
 * pairs of trace indices. The checker's put takes one waiting transition at a time, cuts the
 * DFSStack back to the state it leaves, and sends a copy of that state through the successor,
 * trace, delay and extrapolation stages. The fan-out offers the result to the stack, which looks
 * for cycles, to the two detectors, and to the transition stage, which refills the waiting stack.
 * Settings must arrive before prepare, since they decide the wiring.
 */
#include "checker/liveness_checker.h"

#include "checker/deadlock_detector.h"
#include "checker/job_progress_filter.h"
#include "checker/liveness_delay_filters.h"
#include "checker/liveness_time.h"
#include "checker/unboundedness_detector.h"
#include "exploration/canonize_zone_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/passed_list.h"
#include "exploration/property_keys.h"
#include "exploration/waiting_stack.h"
#include "exploration/while.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

// No extra gives null; an extra of another type throws, so that it cannot pass for a missing one.
Expression *extraExpression(const base::ObjectRef<base::Object> &extra) {
  if (!extra) {
    return nullptr;
  }
  auto *expression = dynamic_cast<Expression *>(extra.get());
  if (expression == nullptr) {
    throw Bug("The extra object of a successor is not an expression");
  }
  return expression;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DFSStack

DFSStack::DFSStack(PassedList *passed) : passed_(passed) {}

DFSStack::~DFSStack() { clear(); }

SymbolicState *DFSStack::topState() const noexcept {
  return top_ == nullptr ? nullptr : top_->state;
}

std::uint32_t DFSStack::hashOf(const SymbolicState &state) {
  return state.hashDiscrete(locations_);
}

// Compares addresses, not contents, because popUntil needs the very state a transition was taken
// from, and an equal state may lie elsewhere on the stack.
DFSStack::Entry *DFSStack::find(const SymbolicState *state, std::uint32_t hash) const noexcept {
  for (base::HashTable::Node *n = table_.chainFor(hash); n != nullptr; n = n->next) {
    auto *entry = static_cast<Entry *>(n);
    if (entry->state == state) {
      return entry;
    }
  }
  return nullptr;
}

// Takes over the item's state and pushes it even after reporting a cycle. At most one cycle is
// reported per state. The answer is true in both cases; the search ends through the STOP property
// instead.
bool DFSStack::put(Successor *item) {
  SymbolicState *state = item->state;
  std::uint32_t hash = 0;
  try {
    hash = hashOf(*state);
    for (base::HashTable::Node *n = table_.chainFor(hash); n != nullptr; n = n->next) {
      if (n->hash != hash) {
        continue;
      }
      ++figures_.hashMatches;
      auto *entry = static_cast<Entry *>(n);
      if (!entry->state->equalsDiscrete(*state)) {
        continue;
      }
      ++figures_.discreteMatches;
      ++figures_.zoneComparisons;
      if (entry->state->getZone().intersects(state->getZone()) &&
          closesCycle(entry->state, *item)) {
        ++figures_.cycles;
        std::pair<int, int> witness{entry->state->getTraceIndex(), state->getTraceIndex()};
        next->put(&witness);
        break;
      }
    }
    push(item, hash);
  } catch (...) {
    // Until push succeeds the state belongs to this call and is recycled here; once on top it
    // belongs to the stack, and recycling it would free it twice.
    if (top_ == nullptr || top_->state != state) {
      state->recycle();
    }
    throw;
  }
  return true;
}

void DFSStack::push(Successor *item, std::uint32_t hash) {
  Entry *entry = free_;
  if (entry != nullptr) {
    free_ = entry->below;
  } else {
    entry = &storage_.emplace_back();
  }
  entry->next = nullptr;
  entry->hash = hash;
  entry->state = item->state;
  entry->transition = item->transition;
  entry->extra = item->extra;
  entry->below = top_;
  try {
    // The insertion comes before top_ and the depth change, so a failure leaves the stack as it
    // was and only the entry has to return to the free list.
    table_.insert(entry);
  } catch (...) {
    entry->state = nullptr;
    entry->extra = nullptr;
    entry->below = free_;
    free_ = entry;
    throw;
  }
  top_ = entry;
  ++depth_;
  ++figures_.pushes;
  if (depth_ > figures_.peakDepth) {
    figures_.peakDepth = depth_;
  }
}

// The stack must not be empty. The state passes to the caller, who has to recycle it; the entry is
// kept for reuse, linked through `below`.
SymbolicState *DFSStack::unlinkTop() noexcept {
  Entry *entry = top_;
  top_ = entry->below;
  --depth_;
  table_.remove(entry);
  SymbolicState *state = entry->state;
  entry->state = nullptr;
  entry->extra = nullptr;
  entry->below = free_;
  free_ = entry;
  return state;
}

void DFSStack::popUntil(const SymbolicState *state) {
  // Checked before anything is popped: without a match the loop below would empty the stack and
  // then read through a null top_.
  if (state == nullptr || find(state, hashOf(*state)) == nullptr) {
    throw Bug("The state of a waiting transition is not on the search stack");
  }
  while (top_->state != state) {
    SymbolicState *popped = unlinkTop();
    try {
      // Later transitions are taken first, so a state above the wanted one has no waiting
      // transitions left and counts as fully explored.
      if (passed_ != nullptr) {
        passed_->add(popped);
      }
    } catch (...) {
      popped->recycle();
      throw;
    }
    popped->recycle();
  }
}

void DFSStack::popAll() {
  while (top_ != nullptr) {
    SymbolicState *popped = unlinkTop();
    try {
      if (passed_ != nullptr) {
        passed_->add(popped);
      }
    } catch (...) {
      popped->recycle();
      throw;
    }
    popped->recycle();
  }
}

void DFSStack::clear() noexcept {
  while (top_ != nullptr) {
    unlinkTop()->recycle();
  }
}

// Undoes the step into `from` in reverse order: first the delay spent in its state, then the edges
// that led there. The result in z is not yet cut to the zone of `to`.
void DFSStack::stepBack(const CycleNode &from, SymbolicState *to, dbm::fed_t &z) {
  z = from.fed;
  if (timeMayPass(*from.state)) {
    pastInState(*from.state, z);
  }
  to->getSystem()->stepBack(to, from.transition.edges(), z, from.extra, -1, nullptr);
}

bool DFSStack::closesCycle(const SymbolicState *stacked, const Successor &successor) {
  ++figures_.cycleChecks;
  // The new zone covers the whole stacked zone, so the cycle is accepted without walking back.
  if (stacked->getZone().isSubsetOf(successor.state->getZone())) {
    return true;
  }
  dbm::fed_t overlap = successor.state->getZone();
  overlap.intersectWith(stacked->getZone());
  if (overlap.isEmpty()) {
    return false;
  }
  Entry *entry = top_;
  while (entry != nullptr && entry->state != stacked) {
    entry = entry->below;
  }
  if (entry == nullptr) {
    throw Bug("The cycle check met a state that is not on the search stack");
  }
  nodes_.clear();
  try {
    nodes_.push_back({successor.transition, extraExpression(successor.extra), successor.state,
                      std::move(overlap)});
    // Walks down to the entry just above the stacked state, each zone derived from the node
    // before. With A, B, C stacked and a new A' matching A, the nodes are A', C, B; A' also stands
    // for A, which closes the ring.
    for (Entry *u = top_; u != entry; u = u->below) {
      dbm::fed_t z;
      stepBack(nodes_.back(), u->state, z);
      z.intersectWith(u->state->getZone());
      nodes_.push_back({u->transition, extraExpression(u->extra), u->state, std::move(z)});
    }
    const bool real = refine();
    nodes_.clear();
    return real;
  } catch (...) {
    nodes_.clear();
    throw;
  }
}

// Shrinks the zones round the ring to the valuations that can go on to the next state of the
// cycle, until one zone is stable (a real cycle) or empty (none).
bool DFSStack::refine() {
  const std::size_t n = nodes_.size();
  dbm::fed_t z;
  for (std::size_t k = 0;; k = (k + 1) % n) {
    ++figures_.passes;
    // The node one step later in the run; the index wraps, so with n = 3 and k = 0 it is node 2.
    // With one node, a self-loop, it is the node itself.
    const CycleNode &from = nodes_[(k + n - 1) % n];
    CycleNode &to = nodes_[k];
    stepBack(from, to.state, z);
    // One unchanged node is enough: the others were last derived, one from another, from its
    // present zone, so a further pass would change nothing.
    if (to.fed.isSubsetOf(z)) {
      return true;
    }
    z.intersectWith(to.fed);
    if (z.isEmpty()) {
      return false;
    }
    if (extrapolator_ != nullptr) {
      // Exact steps may shrink a zone that is unbounded above a difference bound by one unit
      // per pass for ever; over extrapolated zones the node shrinks strictly or is stable.
      extrapolator_->extrapolate(*to.state, z);
      if (to.fed.isSubsetOf(z)) {
        return true;
      }
      // Extrapolation may have added valuations, so the zone is cut again to keep it from growing
      // between passes.
      z.intersectWith(to.fed);
    }
    std::swap(to.fed, z);
  }
}

// ---------------------------------------------------------------------------------------------
// LivenessChecker

LivenessChecker::LivenessChecker(FilterConfiguration &registry) {
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  progress_ = members.add(std::make_unique<JobProgressFilter<Successor>>());
  unbounded_ = members.add(std::make_unique<UnboundednessDetector>());
  deadlock_ = members.add(std::make_unique<DeadlockDetector>(registry));
  passed_ = members.add(registry.getFilterAs<PassedList>(stagenames::PASSED_LIST));
  stack_ = members.add(std::make_unique<DFSStack>(passed_));
  convex_ = members.add(std::make_unique<ConvexDelayFilter>());
  restricted_ = members.add(std::make_unique<RestrictedDelayFilter>());
  waiting_ = members.add(std::make_unique<WaitingStack>());
  adapter_ = members.add(createSuccessorToSymbolicStateFilter());
  transition_ = members.add(registry.getFilterAs<pipeline::Filter<SymbolicState, Successor>>(
      stagenames::TRANSITION_FILTER_LIVENESS));
  extrapolation_ =
      members.add(registry.getFilterAs<SuccessorStage>(stagenames::EXTRAPOLATION_FILTER));
  trace_ = members.add(registry.getFilterAs<SuccessorStage>(stagenames::TRACESTORE_FILTER));
  successor_ =
      members.add(registry.getFilterAs<SuccessorStage>(stagenames::SUCCESSOR_FILTER_LIVENESS));
  // Without an extrapolation stage the cast gives null, and refine then works on the exact zones.
  stack_->setExtrapolator(dynamic_cast<Extrapolator *>(extrapolation_));
  delay_ = restricted_;
}

LivenessChecker::~LivenessChecker() { emptyStacks(); }

void LivenessChecker::setProperty(const char *key, const void *value) {
  members.setProperty(key, value);
  if (key == verifier::STOP) {
    stop_ = true;
  } else if (key == verifier::EXPRESSION) {
    const auto *predicate = static_cast<const Expression *>(value);
    // Without a predicate the restricted filter is used. prepare wires the choice in, so a change
    // after it would leave the old chain connected.
    delay_ = predicate != nullptr && predicate->convex
                 ? static_cast<pipeline::Filter<Successor, Successor> *>(convex_)
                 : restricted_;
  } else if (key == verifier::TRACESTORE) {
    traceStore_ = value != nullptr;
  } else if (key == verifier::SILENT) {
    silent_ = value != nullptr && *static_cast<const bool *>(value);
  }
}

void LivenessChecker::prepare() {
  if (silent_ && successor_ == nullptr) {
    throw Bug("The liveness search has no successor stage");
  }
  // The fan-out's sinks are set anew for every run; it takes no settings, so it stands outside
  // the member collection.
  fanOut_ = std::make_unique<pipeline::While<Successor>>();
  // A silent search enters at the successor stage and so never ticks the job.
  head_ = silent_ ? static_cast<pipeline::Sink<Successor> *>(successor_) : progress_;

  pipeline::Filter<Successor, Successor> *last = nullptr;
  // Links a stage behind the last one present; an absent optional stage is skipped and its
  // neighbours are joined.
  auto chain = [](pipeline::Filter<Successor, Successor> *stage,
                  pipeline::Filter<Successor, Successor> *&last) {
    if (stage != nullptr) {
      if (last != nullptr) {
        last->connect(stage);
      }
      last = stage;
    }
  };
  if (!silent_) {
    chain(progress_, last);
  }
  chain(successor_, last);
  if (traceStore_) {
    chain(trace_, last);
  }
  chain(delay_, last);
  chain(extrapolation_, last);
  last->connect(fanOut_.get());

  // The way to the stack is connected ahead of the adapter, since popUntil throws if a waiting
  // transition's state was never pushed.
  if (passed_ != nullptr) {
    fanOut_->connect(passed_);
    passed_->connect(stack_);
  } else {
    fanOut_->connect(stack_);
  }
  fanOut_->connect(deadlock_);
  fanOut_->connect(unbounded_);
  fanOut_->connect(adapter_);
  stack_->connect(next);
  deadlock_->connect(next);
  unbounded_->connect(next);
  if (transition_ != nullptr) {
    adapter_->connect(transition_);
    transition_->connect(waiting_);
  }
  members.prepare();
}

// Nothing goes to the passed list here: after a stop or an exception the stacked states may be
// only partly explored.
void LivenessChecker::emptyStacks() noexcept {
  stack_->clear();
  waiting_->clear();
}

bool LivenessChecker::put(Successor *item) {
  if (item == nullptr) {
    // The end of a batch from a stage in front: nothing to search from.
    return true;
  }
  stop_ = false;
  Successor waiting;
  try {
    // The initial state is delayed within p, but has no transition applied and no trace entry.
    delay_->put(item);
    while (true) {
      if (stop_) {
        waiting.extra = nullptr;
        emptyStacks();
        return true;
      }
      if (!waiting_->get(waiting)) {
        // No transition is left, so the whole stack is explored. Its states join the passed list,
        // which this class clears only in finish, so a later put can profit from them.
        stack_->popAll();
        return true;
      }
      // Must precede the step, so that the stack holds exactly the path to the state the
      // transition leaves.
      stack_->popUntil(waiting.state);
      // The successor stage works on a copy, so the stacked state stays as it is.
      Successor successor{waiting.state->clone(), waiting.transition, std::move(waiting.extra)};
      waiting.extra = nullptr;
      head_->put(&successor);
    }
  } catch (...) {
    waiting.extra = nullptr;
    emptyStacks();
    throw;
  }
}

void LivenessChecker::finish() {
  emptyStacks();
  if (passed_ != nullptr) {
    passed_->clear();
  }
}

std::unique_ptr<LivenessChecker> createLivenessChecker(FilterConfiguration &registry) {
  return std::make_unique<LivenessChecker>(registry);
}
