#include "checker/reachability_filter.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>
#include <utility>

#include "checker/job.h"
#include "checker/path.h"
#include "checker/property.h"
#include "checker/stop_sinks.h"
#include "exploration/cost_bound.h"
#include "exploration/filter_configuration.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/property_keys.h"
#include "exploration/sorting_filter.h"
#include "exploration/symbolic_state_reference.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system_clock_accessor.h"

namespace {

bool raiseLow(BoundEntry &entry, std::int32_t value) {
  if (value >= entry.low) {
    entry.low = value;
    entry.found = true;
  }
  return entry.low == entry.high;
}

// The position of a value in the order of infima: the integer order, except that a clock's
// raw lower bounds have their strictness bit flipped, which puts x >= c below x > c and both
// below x >= c + 1.
std::int32_t infimumOrder(const BoundEntry &entry, std::int32_t value) {
  return entry.clockInfimum ? value ^ 1 : value;
}

bool lowerHigh(BoundEntry &entry, std::int32_t value) {
  if (infimumOrder(entry, value) <= infimumOrder(entry, entry.high)) {
    entry.high = value;
    entry.found = true;
  }
  return entry.low == entry.high;
}

/// Gives every state of the list back to its pool and empties the list.
void recycleAll(std::vector<SymbolicState *> &states) {
  for (SymbolicState *s : states) {
    if (s != nullptr) {
      s->recycle();
    }
  }
  states.clear();
}

/// Connects a chain of optional successor stages: each present one receives from the one before
/// it that is present.
class SuccessorChain {
public:
  explicit SuccessorChain(pipeline::Generator<Successor> *start) : last_(start) {}
  /// A stage that both receives and emits successors; null is skipped.
  template <typename Stage> void add(Stage *stage) {
    if (stage != nullptr) {
      add(static_cast<pipeline::Sink<Successor> *>(stage),
          static_cast<pipeline::Generator<Successor> *>(stage));
    }
  }
  void add(pipeline::Sink<Successor> *in, pipeline::Generator<Successor> *out) {
    if (last_ != nullptr) {
      last_->connect(in);
    } else if (first_ == nullptr) {
      first_ = in;
    }
    last_ = out;
  }
  pipeline::Generator<Successor> *last() const { return last_; }
  /// The first stage added to a chain without a start.
  pipeline::Sink<Successor> *first() const { return first_; }

private:
  pipeline::Generator<Successor> *last_;
  pipeline::Sink<Successor> *first_ = nullptr;
};

} // namespace

// --- Sup and inf
// ----------------------------------------------------------------------------------

void ReachabilitySup::setProperty(const char *key, const void *value) {
  if (key == verifier::SUP_FEEDBACK) {
    feedback_ = static_cast<BoundEntry *>(const_cast<void *>(value));
  } else if (key == verifier::JOB) {
    job_ = verifier::objectValue<AbstractJob>(value);
  }
}

bool ReachabilitySup::put(Successor *item) { return putWith(item, raiseLow); }

bool ReachabilityInf::put(Successor *item) { return putWith(item, lowerHigh); }

bool ReachabilitySup::putWith(Successor *item, bool (*update)(BoundEntry &, std::int32_t)) {
  if (item == nullptr) {
    return next->put(item);
  }
  SymbolicState *state = item->state;
  bool complete = true;
  std::size_t n = 0;
  try {
    // The job's list is read in place: `getExpression` would build a constant for a missing
    // condition on every state. Without a job every state satisfies the condition.
    static const std::vector<AbstractJob::ExpressionEntry> none;
    const auto &expressions = job_ != nullptr ? job_->expressions : none;
    n = expressions.size();
    if (n > 0 && expressions[0].second->evaluate(state) == 0) {
      state->recycle();
      return false;
    }
    if (feedback_ == nullptr) {
      n = n > 0 ? 1 : 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
      const std::int32_t v = expressions[i].second->evaluate(state);
      complete = update(feedback_[i - 1], v) && complete;
    }
  } catch (...) {
    state->recycle();
    throw;
  }
  if (n <= 1 || complete) {
    return next->put(item);
  }
  state->recycle();
  return false;
}

// --- The search --------------------------------------------------------------------------------

namespace {

/// The replay by path reconstruction; the states of the paths it reports are copied out.
bool replayByPaths(FilterConfiguration &registry, SymbolicState *initial, Trace &trace,
                   Expression *goal, std::vector<SymbolicState *> &stuck, std::int32_t &stuckSteps,
                   std::vector<SymbolicState *> &relaxedEnds) {
  PathList stuckPaths;
  PathList relaxedPaths;
  const PathRef path = reconstructPath(registry, *initial, TraceRef(&trace), ExpressionRef(goal),
                                       &stuckPaths, &relaxedPaths);
  if (path) {
    return true;
  }
  stuckSteps = 0;
  for (const PathRef &p : stuckPaths) {
    if (p) {
      if (stuck.empty()) {
        // The stuck paths all end at the same step: as many transitions as elements before.
        for (const Path *e = p.get(); e->previous; e = e->previous.get()) {
          ++stuckSteps;
        }
      }
      stuck.push_back(p->state->clone());
    }
  }
  for (const PathRef &p : relaxedPaths) {
    if (p) {
      relaxedEnds.push_back(p->state->clone());
    }
  }
  return false;
}

TraceReplay defaultTraceReplay() { return replayByPaths; }

/// The last stage of a search whose goals must be confirmed: it keeps every goal (taking its
/// state over) until the driver has replayed its trace, so that no stop sink, and no cost bound,
/// ever sees a goal that exists only in an over-approximation.
class GoalGate : public pipeline::AbstractFilter<Successor, Successor> {
public:
  explicit GoalGate(std::vector<SymbolicState *> &held) : held_(held) {}
  bool put(Successor *item) override {
    if (item == nullptr) {
      return true;
    }
    try {
      held_.push_back(item->state);
    } catch (...) {
      item->state->recycle();
      throw;
    }
    return true;
  }

private:
  std::vector<SymbolicState *> &held_;
};

template <typename T>
T *fetch(pipeline::ConnectableCollection &members, FilterConfiguration &registry,
         const char *name) {
  return members.add(registry.getFilterAs<T>(name));
}

} // namespace

ReachabilityFilter::ReachabilityFilter(FilterConfiguration &registry)
    : registry_(registry), replay_(defaultTraceReplay()) {
  using namespace stagenames;
  canonize_ = fetch<SuccessorStage>(members, registry, CANONIZE_FILTER);
  extrapolation_ = fetch<SuccessorStage>(members, registry, EXTRAPOLATION_FILTER);
  expansion_ = fetch<StateStage>(members, registry, EXPANSION_FILTER);
  delay_ = fetch<SuccessorStage>(members, registry, DELAY_FILTER);
  query_ = fetch<SuccessorStage>(members, registry, QUERY_FILTER);
  polyhedra_ = fetch<SuccessorStage>(members, registry, POLYHEDRA_FILTER);
  successor_ = fetch<SuccessorStage>(members, registry, SUCCESSOR_FILTER);
  transition_ = fetch<StateStage>(members, registry, TRANSITION_FILTER);
  progress_ =
      fetch<pipeline::Filter<SymbolicState, SymbolicState>>(members, registry, PROGRESS_FILTER);
  traceStage_ = fetch<SuccessorStage>(members, registry, TRACESTORE_FILTER);
  sorting_ = fetch<SortingFilter>(members, registry, SORTING_FILTER);
  copy_ = fetch<SuccessorStage>(members, registry, COPY_FILTER);
  symmetry_ = fetch<SuccessorStage>(members, registry, SYMMETRY_FILTER);
  list_ = fetch<PassedWaitingList>(members, registry, PASSED_WAITING_LIST);
  distance_ = fetch<SuccessorStage>(members, registry, DISTANCE_FILTER);
  sup_ = members.add(std::make_unique<ReachabilitySup>());
  inf_ = members.add(std::make_unique<ReachabilityInf>());
  observable_ = members.add(std::make_unique<pipeline::ObservableFilter<SymbolicState>>(sorting_));
  gate_ = members.add(std::make_unique<GoalGate>(heldGoals_));
}

ReachabilityFilter::~ReachabilityFilter() { endSearch(); }

void ReachabilityFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::STOP) {
    stop_ = true;
  } else if (key == verifier::EXPRESSION) {
    goal_ = verifier::objectValue<Expression>(value);
  } else if (key == verifier::REACHEDSTATE) {
    SymbolicState *reached = verifier::objectValue<SymbolicState>(value);
    if (std::getenv("KARVEL_DUMP_STATE") != nullptr && reached != nullptr) {
      dumpState(reached);
    }
  } else if (key == verifier::MINCOST) {
    costBound_ = static_cast<const std::int32_t *>(value);
    if (std::getenv("KARVEL_DUMP_STATE") != nullptr && value != nullptr) {
      std::cerr << "cost=" << *static_cast<const std::int32_t *>(value) << '\n';
    }
    if (expanding_) {
      // A search without a bound finishes the state in which it meets its goal: every successor
      // of it is stored and the property is evaluated on it. So does this one: the list learns
      // the bound once the state is expanded whole (the sink keeps the value behind the
      // pointer, the best bound by then).
      boundHeld_ = true;
      return;
    }
  } else if (key == verifier::INFCOST) {
    goalCost_ = listrecords::costFunctionOf(value);
  } else if (key == verifier::SILENT) {
    silent_ = *static_cast<const bool *>(value);
  } else if (key == verifier::SYSTEM) {
    system_ = verifier::objectValue<System>(value);
  } else if (key == verifier::CHECKTRACE) {
    checkTrace_ = true;
    undecidedFlag_ = value != nullptr ? verifier::writableFlag(value) : nullptr;
  } else if (key == verifier::TRACESTORE) {
    hasTraceStore_ = value != nullptr;
    store_ = verifier::objectValue<TraceSource>(value);
  } else if (key == verifier::TARGET_ORDER) {
    targetOrder_ = true;
  } else if (key == verifier::JOB) {
    job_ = verifier::objectValue<AbstractJob>(value);
    isSup_ = job_ != nullptr && job_->type == PROP_SUP;
    isInf_ = job_ != nullptr && job_->type == PROP_INF;
  } else if (key == verifier::USE_POLYHEDRA) {
    usePolyhedra_ = *static_cast<const bool *>(value);
  }
  members.setProperty(key, value);
}

void ReachabilityFilter::dumpState(SymbolicState *state) const {
  std::cerr << "Reached:" << std::endl;
  state->printDiscrete(std::cerr, nullptr);
  if (system_) {
    const SystemClockAccessor accessor(*system_, state);
    std::cerr << state->getZone().toConstraintString(accessor, true);
  }
  std::cerr << '\n';
}

void ReachabilityFilter::prepare() {
  if (next == nullptr) {
    throw Bug("ReachabilityFilter: prepared before its output was connected");
  }
  if (transition_ == nullptr || list_ == nullptr || expansion_ == nullptr) {
    throw Bug("ReachabilityFilter: the registry lacks the transition stage, the passed/waiting "
              "list or the expansion stage");
  }
  // The state-typed front: [observable] -> [progress, unless silent] -> transition.
  pipeline::Filter<SymbolicState, SymbolicState> *progress = silent_ ? nullptr : progress_;
  pipeline::Sink<SymbolicState> *front = transition_;
  if (progress != nullptr) {
    progress->connect(transition_);
    front = progress;
  }
  if (sorting_ != nullptr) {
    observable_->connect(front);
    front = observable_;
  }
  head_ = front;

  if (job_ != nullptr) {
    job_->setReachabilityFlag(usePolyhedra_ && !isSup_ && !isInf_ && hasTraceStore_ &&
                              !containsDeadlock(job_->expression));
  }
  const bool polyhedra = job_ != nullptr && job_->reachabilityFlag;
  SuccessorStage *x = isSup_ ? sup_ : isInf_ ? static_cast<ReachabilitySup *>(inf_) : query_;

  SuccessorChain chain(transition_);
  chain.add(copy_);
  chain.add(successor_);
  chain.add(targetOrder_ ? distance_ : nullptr);
  chain.add(sorting_);
  chain.add(hasTraceStore_ ? traceStage_ : nullptr);
  // The initial state enters here, behind the stages that make and record successors.
  SuccessorChain tail(nullptr);
  tail.add(delay_);
  tail.add(canonize_);
  tail.add(symmetry_);
  tail.add(extrapolation_);
  tail.add(list_);
  chain.add(tail.first(), tail.last());
  entry_ = tail.first();
  // Behind the trace check the goals wait at the gate until their traces are replayed.
  pipeline::Sink<Successor> *out = next;
  if (checkTrace_) {
    gate_->connect(next);
    out = gate_;
  }
  SuccessorChain after(tail.last());
  after.add(x);
  after.add(polyhedra ? polyhedra_ : nullptr);
  after.last()->connect(out);

  // The reuse chain meets the main one behind the list.
  SuccessorChain reuse(expansion_);
  reuse.add(x);
  reuse.add(polyhedra ? polyhedra_ : nullptr);
  if (reuse.last() == expansion_) {
    expansion_->connect(out);
  }
  members.prepare();
}

void ReachabilityFilter::finish() {
  // The sink that sent the bound, and the flag of the trace check, live for one run.
  costBound_ = nullptr;
  undecidedFlag_ = nullptr;
  members.finish();
}

SymbolicState *ReachabilityFilter::unpack(SymbolicStateReference &reference, bool useMark) {
  SymbolicState *state = system_->newSymbolicState();
  try {
    reference.getState(state);
    reference.release(useMark && state->getLoopMark() == 0);
  } catch (...) {
    state->recycle();
    throw;
  }
  return state;
}

bool ReachabilityFilter::put(Successor *item) {
  stop_ = false;
  explored_ = 0;
  dropped_ = false;
  confirmed_ = false;
  stalled_ = false;
  undecided_ = false;
  storeExactly_ = false;
  recycleAll(heldGoals_);
  if (!system_) {
    item->state->recycle();
    throw Bug("ReachabilityFilter: a search without a system");
  }
  std::unique_ptr<pipeline::Source<SymbolicStateReference *>> stored;
  bool initialTaken = false;
  try {
    // A measure (the depth of a shortest trace's states) lets a state met again with a better
    // one be stored beside one that includes it. Breadth-first, that changes which states are
    // expanded before the first goal, and where it meets an error: the search compares zones
    // alone, and goes on measuring only once it has the answer (see `searchCheaper`).
    zonesOnly_ = SymbolicState::hasMeasure() && list_->compareZonesOnly(true);
    firstGoalStops_ = zonesOnly_ && costBound_ != nullptr;
    // The state the search starts from, as it arrives: the traces of goals are replayed from
    // it, and a search that must be repeated with exact storage starts from it again.
    if (checkTrace_ || firstGoalStops_) {
      start_ = item->state->clone();
    }
    stored = list_->enumerate();
    // States a kept list stored in an earlier run face the new query first.
    if (stored) {
      SymbolicStateReference *reference = nullptr;
      while (true) {
        if (stop_) {
          item->state->recycle();
          endSearch();
          return true;
        }
        if (!stored->get(reference)) {
          break;
        }
        expansion_->put(unpack(*reference, false));
        settleGoals();
      }
    }
    // The initial state enters behind the transition and successor stages: delayed, canonised,
    // reduced, extrapolated and stored like any successor.
    item->state->setLoopMark(1);
    initialTaken = true;
    entry_->put(item);
    settleGoals();
    exploreWaiting();
    if (firstGoalStops_ && !isSup_ && !isInf_ && *costBound_ < listrecords::kNoCostBound &&
        !list_->keptArrivalOrder()) {
      searchCheaper();
    }
    if (start_ != nullptr && !isSup_ && !isInf_ && dropped_ && !confirmed_) {
      // The hulls that hid a dropped goal may cover reachable goals whose states are never
      // stored again, and a refined part lost what its hull covered: search again, storing
      // every zone exactly, so that the trace check confirms a goal or none is reachable. (A
      // goal dropped there too leaves the run undecided.)
      list_->clear();
      list_->storeExactly(true);
      storeExactly_ = true;
      Successor initial;
      initial.state = start_->clone();
      initial.state->setLoopMark(1);
      entry_->put(&initial);
      settleGoals();
      exploreWaiting();
    }
    if (undecided_ && !confirmed_ && undecidedFlag_ != nullptr) {
      *undecidedFlag_ = true;
    }
  } catch (...) {
    if (!initialTaken) {
      item->state->recycle();
    }
    endSearch();
    throw;
  }
  endSearch();
  return true;
}

void ReachabilityFilter::endSearch() {
  if (zonesOnly_ && list_ != nullptr) {
    list_->compareZonesOnly(false);
  }
  zonesOnly_ = false;
  firstGoalStops_ = false;
  recycleAll(heldGoals_);
  if (start_ != nullptr) {
    start_->recycle();
    start_ = nullptr;
  }
  for (auto &[hash, part] : refinedParts_) {
    part->recycle();
  }
  refinedParts_.clear();
  if (storeExactly_ && list_ != nullptr) {
    list_->storeExactly(false);
  }
  storeExactly_ = false;
}

bool ReachabilityFilter::stopsAtGoal() const {
  return firstGoalStops_ && *costBound_ < listrecords::kNoCostBound;
}

void ReachabilityFilter::searchCheaper() {
  // The first search went breadth-first over zones alone, as the check without a trace goes,
  // and so its goal is the shallowest one wherever its list handed the states out by depth.
  // Where a state met again one step deeper with a larger zone took the place of a waiting one
  // (or progress measures ordered the states), a shallower goal may lie behind the state passed
  // over: the search comparing depths finds it. It starts from the values the first one started
  // from, and prunes by the goal found.
  //
  // The answer stands from here on: should memory run out in this search or while the reply is
  // made, the check is answered with the first search's goal, whose trace the store keeps.
  noteKeptGoal();
  firstGoalStops_ = false;
  try {
    list_->clear();
    list_->compareZonesOnly(false);
    zonesOnly_ = false;
    system_->restoreSharedValues();
    members.setProperty(verifier::MINCOST, costBound_);
    Successor initial;
    initial.state = start_->clone();
    initial.state->setLoopMark(1);
    entry_->put(&initial);
    exploreWaiting();
  } catch (const CannotEvaluateExpression &) {
    // An error of the model met on the way to a shallower goal, where the check without a trace
    // met none before its goal: the answer stands, and the goal held is the one given.
  }
  // Memory that runs out leaves: the checker drops the states of this search with the
  // pipeline, and answers with the first search's goal.
}

void ReachabilityFilter::noteKeptGoal() {
  const auto *sink = dynamic_cast<const StopSink *>(next);
  if (job_ != nullptr && sink != nullptr && sink->state() != nullptr) {
    job_->keptGoalTrace = sink->state()->getTraceIndex();
  }
}

void ReachabilityFilter::exploreWaiting() {
  SymbolicStateReference *reference = nullptr;
  while (!stop_ && !hullsGivenUp() && !stopsAtGoal() && list_->get(reference)) {
    SymbolicState *state = unpack(*reference, true);
    ++explored_;
    expanding_ = true;
    try {
      head_->put(state);
    } catch (...) {
      expanding_ = false;
      boundHeld_ = false;
      throw;
    }
    expanding_ = false;
    if (std::exchange(boundHeld_, false)) {
      members.setProperty(verifier::MINCOST, costBound_);
    }
    settleGoals();
  }
}

void ReachabilityFilter::settleGoals() {
  if (heldGoals_.empty()) {
    return;
  }
  try {
    if (costBound_ != nullptr && goalCost_ != nullptr && heldGoals_.size() > 1) {
      // The cheapest first: the cost sink keeps the first of the cheapest, and the dearer ones
      // then need no replay.
      std::stable_sort(heldGoals_.begin(), heldGoals_.end(),
                       [this](const SymbolicState *a, const SymbolicState *b) {
                         return goalCost_(a) < goalCost_(b);
                       });
    }
    for (SymbolicState *&held : heldGoals_) {
      // After a confirmed goal has stopped the search, and for a goal the cost sink would not
      // keep, a replay decides nothing.
      const bool real = !stop_ && couldImprove(held) && confirm(held);
      SymbolicState *goal = std::exchange(held, nullptr);
      if (!real) {
        goal->recycle();
        continue;
      }
      confirmed_ = true;
      Successor item;
      item.state = goal;
      next->put(&item);
    }
  } catch (...) {
    recycleAll(heldGoals_);
    throw;
  }
  heldGoals_.clear();
}

bool ReachabilityFilter::couldImprove(const SymbolicState *goal) const {
  if (costBound_ == nullptr) {
    return true;
  }
  return (goalCost_ != nullptr ? goalCost_(goal) : 0) < *costBound_;
}

bool ReachabilityFilter::confirm(SymbolicState *goal) {
  if (replay_ == nullptr || store_ == nullptr || start_ == nullptr) {
    return true;
  }
  std::vector<SymbolicState *> stuck;
  std::vector<SymbolicState *> relaxedEnds;
  bool real = false;
  try {
    TraceRef trace = store_->getTrace(goal->getTraceIndex());
    std::int32_t stuckSteps = 0;
    real = replay_(registry_, start_, *trace, goal_.get(), stuck, stuckSteps, relaxedEnds);
    if (!real && !stuck.empty()) {
      // The replay built the stuck states from the start state, whose trace they still carry:
      // they get the entry of the goal's trace that they lie on, so that the traces of the
      // states refined from them lead where those states are.
      const std::int32_t index =
          store_->ancestor(goal->getTraceIndex(), trace->length() - stuckSteps);
      for (SymbolicState *s : stuck) {
        s->setTraceIndex(index);
      }
    }
    if (!real) {
      dropped_ = true;
      undecided_ = undecided_ || storeExactly_;
      // Once the refinement has stalled, the hulls are left as they are.
      if (!stalled_) {
        stalled_ = !refineAlong(goal, stuck, relaxedEnds);
      }
    }
  } catch (...) {
    recycleAll(stuck);
    recycleAll(relaxedEnds);
    throw;
  }
  recycleAll(stuck);
  recycleAll(relaxedEnds);
  return real;
}

bool ReachabilityFilter::refineAlong(SymbolicState *goal, const std::vector<SymbolicState *> &stuck,
                                     const std::vector<SymbolicState *> &relaxedEnds) {
  // The goal lies only in the hull: store the states where the trace leaves the exact zones
  // exactly, so that the search cannot take the same way again, and go on.
  bool fresh = noteRefined(goal);
  list_->markExact(goal);
  for (SymbolicState *s : stuck) {
    fresh = noteRefined(s) || fresh;
    list_->refine(s);
  }
  for (SymbolicState *s : relaxedEnds) {
    fresh = noteRefined(s) || fresh;
    list_->markExact(s);
  }
  return fresh || storeExactly_;
}

bool ReachabilityFilter::noteRefined(const SymbolicState *state) {
  if (storeExactly_) {
    return false;
  }
  const std::uint32_t hash = state->hashDiscrete(hashScratch_);
  const auto [first, last] = refinedParts_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (it->second->equalsDiscrete(*state)) {
      return false;
    }
  }
  SymbolicState *part = state->cloneDiscrete();
  try {
    refinedParts_.emplace(hash, part);
  } catch (...) {
    part->recycle();
    throw;
  }
  return true;
}

std::unique_ptr<pipeline::Connectable> createReachabilityFilter(FilterConfiguration &registry,
                                                                const char *) {
  return std::make_unique<ReachabilityFilter>(registry);
}
