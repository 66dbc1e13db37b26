#include "checker/deadlock_expr.h"

#include <memory>
#include <utility>

#include "checker/liveness_time.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

using SuccessorSink = pipeline::MemberSinkAdapter<DeadlockHelper, Successor>;

/// Whether no edge of the transition has a guard that reads a clock.
bool guardsAreClockFree(Transition transition) {
  for (Edge *const *edge = transition.edges(); *edge != nullptr; ++edge) {
    const Expression *guard = (*edge)->getGuardConstraint();
    if (guard != nullptr && !guard->trivial) {
      return false;
    }
  }
  return true;
}

/// Gives a state back to its pool at the end of a scope, exceptions included.
class PooledState {
public:
  explicit PooledState(SymbolicState *state) : state_(state) {}
  ~PooledState() {
    if (state_ != nullptr) {
      state_->recycle();
    }
  }
  PooledState(const PooledState &) = delete;
  PooledState &operator=(const PooledState &) = delete;
  SymbolicState *get() const { return state_; }

private:
  SymbolicState *state_;
};

SymbolicState &symbolicOrBug(PublicState *state) {
  SymbolicState *symbolic = state != nullptr ? state->asSymbolic() : nullptr;
  if (symbolic == nullptr) {
    throw Bug("The deadlock predicate needs a symbolic state");
  }
  return *symbolic;
}

/// Builds the helper and the result sink into `members`, wires them and prepares them.
template <typename Owner>
DeadlockHelper *buildMembers(pipeline::ConnectableCollection &members,
                             FilterConfiguration &registry, System *system, Owner *owner,
                             bool (Owner::*receive)(dbm::fed_t *), bool widen) {
  using ResultSink = pipeline::MemberSinkAdapter<Owner, dbm::fed_t>;
  auto *sink = members.add(
      std::make_unique<ResultSink>(pipeline::BoundMember<Owner, dbm::fed_t>{owner, receive}));
  DeadlockHelper *helper = members.add(std::make_unique<DeadlockHelper>(registry, widen));
  helper->connect(sink);
  members.setProperty(verifier::SYSTEM, system);
  members.prepare();
  return helper;
}

} // namespace

// ---- DeadlockHelper ---------------------------------------------------------------------------

DeadlockHelper::DeadlockHelper(FilterConfiguration &registry, bool widen)
    : registry_(&registry), widen_(widen) {
  transition_ =
      members.add(registry.getOptionalFilterAs<pipeline::Filter<SymbolicState, Successor>>(
          "transition-filter"));
  auto *successor = members.add(
      registry.getOptionalFilterAs<pipeline::Filter<Successor, Successor>>("successor-filter"));
  copy_ = members.add(
      registry.getOptionalFilterAs<pipeline::Filter<Successor, Successor>>("copy-filter"));
  auto *stepBack = members.add(std::make_unique<SuccessorSink>(
      pipeline::BoundMember<DeadlockHelper, Successor>{this, &DeadlockHelper::stepBack}));
  auto *collector = members.add(std::make_unique<SuccessorSink>(
      pipeline::BoundMember<DeadlockHelper, Successor>{this, &DeadlockHelper::collectTransition}));
  if (transition_ != nullptr) {
    transition_->connect(collector);
  }
  if (successor != nullptr) {
    successor->connect(stepBack);
    if (copy_ != nullptr) {
      copy_->connect(successor);
    }
  } else if (copy_ != nullptr) {
    copy_->connect(stepBack);
  }
}

DeadlockHelper::~DeadlockHelper() {
  clockFree_.clear();
  clocked_.clear();
  dropRecordedSource();
  system_ = SystemRef();
}

void DeadlockHelper::dropRecordedSource() {
  if (recorded_ != nullptr) {
    std::exchange(recorded_, nullptr)->recycle();
  }
}

void DeadlockHelper::setProperty(const char *key, const void *value) {
  if (key == verifier::RECORD_SOURCE) {
    // The successor stage records into the helper's own state; another would be overwritten
    // behind its owner's back.
    return;
  }
  members.setProperty(key, value);
  if (key == verifier::SYSTEM) {
    dropRecordedSource();
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
    if (system_->hasPriorities() || system_->hasGuardedBroadcastReceivers()) {
      recorded_ = system_->newSymbolicState();
      recorded_->getZone().setEmpty(static_cast<std::uint32_t>(system_->getClockCount()));
    }
    members.setProperty(verifier::RECORD_SOURCE, recorded_);
  }
}

bool DeadlockHelper::put(SymbolicState *state) {
  if (transition_ == nullptr || copy_ == nullptr || !system_) {
    throw Bug("The deadlock predicate was built without its stages");
  }
  clockFree_.clear();
  clocked_.clear();
  // The transition stage gives the state it lists back to the pool when it fails, so it gets a
  // copy sharing the zone: the caller's state stays the caller's whatever happens.
  SymbolicState *listed = state->cloneSharingZone();
  transition_->put(listed);
  listed->recycle();
  stop_ = false;
  if (clockFree_.empty() && clocked_.empty()) {
    return true;
  }
  current_ = state;
  stoppedPast_ = takesStoppedPast(state);
  Successor item;
  item.state = state;
  for (auto it = clockFree_.rbegin(); it != clockFree_.rend() && !stop_; ++it) {
    item.transition = *it;
    copy_->put(&item);
  }
  for (auto it = clocked_.begin(); it != clocked_.end() && !stop_; ++it) {
    item.transition = *it;
    copy_->put(&item);
  }
  // The end marker hands on the transition the copy stage still holds, with this copy.
  Edge *const empty[1] = {nullptr};
  Successor end;
  end.state = state->clone();
  end.transition = Transition::intern(empty);
  copy_->put(&end);
  current_ = nullptr;
  if (stoppedPast_) {
    // What is not (possibly) deadlocked, as one federation: the widened part stays behind in
    // whatever the consumer takes this from. Without a past worked out over polyhedra, the
    // pasts that are zones make it up exactly.
    dbm::fed_t enabled = state->getZone();
    if (remainderStarted_) {
      dbm::fed_t deadlocked = remainder_.widened(nullptr);
      deadlocked.subtract(exactPasts_);
      enabled.subtract(deadlocked);
    } else {
      enabled.intersectWith(exactPasts_);
    }
    stoppedPast_ = false;
    stop_ = !next->put(&enabled) || stop_;
  }
  return !stop_;
}

bool DeadlockHelper::takesStoppedPast(SymbolicState *state) {
  if (!widen_ || !system_->hasStopWatches() || !timeMayPass(*state)) {
    return false;
  }
  const std::uint32_t *stopped = stoppedClocksIn(*state);
  if (stopped == nullptr) {
    return false;
  }
  // The stages may compute the stopped clocks of other states into the system's buffer.
  stopped_.assign(stopped, stopped + system_->stoppedClockWords());
  system_->setStoppedClocksSeen(true);
  exactPasts_.setEmpty(state->getZone().dimension());
  remainderStarted_ = false;
  return true;
}

bool DeadlockHelper::collectTransition(Successor *item) {
  if (item == nullptr || item->transition.isNull() || item->transition.edges()[0] == nullptr) {
    return true;
  }
  // Handles are interned by construction, so the item's one stays valid after the batch.
  if (guardsAreClockFree(item->transition)) {
    clockFree_.push_back(item->transition);
  } else {
    clocked_.push_back(item->transition);
  }
  return true;
}

bool DeadlockHelper::stepBack(Successor *item) {
  if (item == nullptr) {
    return true;
  }
  PooledState target(item->state);
  if (!system_->checkInvariants(target.get(), nullptr)) {
    return true;
  }
  dbm::fed_t enabled = target.get()->getZone();
  if (recorded_ != nullptr) {
    // The extra predicate may be a disjunction, which a step back cannot follow; the recorded
    // source is the part the transition is taken from, exactly.
    system_->stepBack(current_, item->transition.edges(), enabled, nullptr, -1, nullptr);
    enabled.intersectWith(recorded_->getZone());
  } else {
    system_->stepBack(current_, item->transition.edges(), enabled,
                      dynamic_cast<Expression *>(item->extra.get()), -1, nullptr);
  }
  if (stoppedPast_) {
    // Most guards relate the clocks so that waiting with some standing still leads back into a
    // zone; only the others are taken away over polyhedra.
    dbm::fed_t past = enabled;
    if (past.pastWithStoppedIfExact(stopped_.data())) {
      exactPasts_.unionWith(past);
      return true;
    }
    if (!remainderStarted_) {
      remainder_.reset(current_->getZone());
      remainderStarted_ = true;
    }
    stop_ = !remainder_.removePast(enabled, stopped_.data()) || stop_;
    return true;
  }
  if (timeMayPass(*current_)) {
    pastInState(*current_, enabled);
  }
  stop_ = !next->put(&enabled) || stop_;
  return true;
}

// ---- DeadlockExpr -----------------------------------------------------------------------------

DeadlockExpr::DeadlockExpr(FilterConfiguration &registry, SystemRef system)
    : Expression(false, false), registry_(&registry), system_(std::move(system)) {
  helper_ = buildMembers(members_, registry, system_.get(), this, &DeadlockExpr::subtract, true);
}

DeadlockExpr::~DeadlockExpr() { members_.finish(); }

void DeadlockExpr::accept(ExpressionVisitor &visitor) { visitor.visitDeadlockExpr(*this); }

ExpressionRef DeadlockExpr::negate() {
  return ExpressionRef(new NotDeadlockExpr(*registry_, system_));
}

std::int32_t DeadlockExpr::evaluate(PublicState *state) {
  SymbolicState &symbolic = symbolicOrBug(state);
  work_ = symbolic.getZone();
  try {
    helper_->put(&symbolic);
  } catch (...) {
    work_ = dbm::fed_t(1);
    throw;
  }
  symbolic.getZone() = work_;
  work_ = dbm::fed_t(1);
  return symbolic.getZone().isEmpty() ? 0 : 1;
}

void DeadlockExpr::normalise() const { throw Bug("DeadlockExpr::normalise() is not implemented"); }

bool DeadlockExpr::subtract(dbm::fed_t *enabled) {
  work_.subtract(*enabled);
  return !work_.isEmpty();
}

// ---- NotDeadlockExpr --------------------------------------------------------------------------

NotDeadlockExpr::NotDeadlockExpr(FilterConfiguration &registry, SystemRef system)
    : Expression(false, false), registry_(&registry), system_(std::move(system)),
      work_(static_cast<std::uint32_t>(system_->getClockCount())) {
  helper_ = buildMembers(members_, registry, system_.get(), this, &NotDeadlockExpr::unite, false);
}

NotDeadlockExpr::~NotDeadlockExpr() { members_.finish(); }

void NotDeadlockExpr::accept(ExpressionVisitor &visitor) { visitor.visitNotDeadlockExpr(*this); }

ExpressionRef NotDeadlockExpr::negate() {
  return ExpressionRef(new DeadlockExpr(*registry_, system_));
}

std::int32_t NotDeadlockExpr::evaluate(PublicState *state) {
  SymbolicState &symbolic = symbolicOrBug(state);
  work_.setEmpty(symbolic.getZone().dimension());
  try {
    helper_->put(&symbolic);
  } catch (...) {
    work_.setEmpty();
    throw;
  }
  // Stepping back through a clock reset reaches valuations outside the zone; the predicate
  // only ever narrows the state it is evaluated on.
  symbolic.getZone().intersectWith(work_);
  work_.setEmpty();
  return symbolic.getZone().isEmpty() ? 0 : 1;
}

void NotDeadlockExpr::normalise() const {
  throw Bug("NotDeadlockExpr::normalise() is not implemented");
}

bool NotDeadlockExpr::unite(dbm::fed_t *enabled) {
  work_.unionWith(*enabled);
  return true;
}
