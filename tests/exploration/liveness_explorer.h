#pragma once
// Whole state spaces explored depth first the way the liveness search walks them, for the tests,
// tools and benchmarks of the exploration engine: the passed list stands first in a fan-out, a
// state that gets past it is pushed on the search stack and expanded by the successor-to-state
// stage and the liveness transition stage into a waiting stack; the pairs come off the stack one
// by one, newest first, through the liveness successor stage, delay and extrapolation. A state
// goes to the passed list when its exploration is finished, that is when the search backs up
// past it. There is no property: nothing is reported, and the search only ends when both stacks
// are empty. Header only, so that a benchmark can use it without a library of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/object.h"
#include "dbm/federation.h"
#include "exploration/bit_state_table.h"
#include "exploration/canonize_zone_filter.h"
#include "exploration/csp_transition_filter.h"
#include "exploration/css.h"
#include "exploration/filter_configuration.h"
#include "exploration/liveness_transition_filter.h"
#include "exploration/passed_list.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/statistics.h"
#include "exploration/successor.h"
#include "exploration/successor_filter.h"
#include "exploration/waiting_stack.h"
#include "exploration/while.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include "explorer.h"

namespace exploration_test {

/// How the passed list keeps the finished states, numbered as the representation option is.
enum class PassedRepresentation { Dbm = 0, Compact = 1, Under = 2, Over = 3 };

struct LivenessOptions {
  PassedRepresentation representation = PassedRepresentation::Dbm;
  /// Hash bits of the under-approximating list (clamped by the list to at least 5).
  std::int32_t passedBits = 27;
  Extrapolation extrapolation = Extrapolation::Automatic;
  /// The reduction mode the successor stage is given (the passed lists keep every state alike).
  std::int32_t reduction = 1;
  /// States pushed on the search stack after which the search stops; 0 for no limit.
  std::uint64_t maxStates = 0;
};

struct LivenessResult {
  std::uint64_t added = 0;        ///< finished states recorded in the passed list
  std::uint64_t successors = 0;   ///< successors that reached the passed list (`put` calls)
  std::uint64_t passed = 0;       ///< of those, refused by the passed list
  std::uint64_t onStack = 0;      ///< of those, refused as covered by a state on the search stack
  std::uint64_t pushed = 0;       ///< of those, pushed on the search stack
  std::uint64_t pairs = 0;        ///< pairs taken off the waiting stack
  std::size_t deepestSearch = 0;  ///< most states on the search stack at once
  std::size_t deepestWaiting = 0; ///< most pairs on the waiting stack at once
  bool limited = false;           ///< stopped by `maxStates`
};

namespace livenessdetail {

/// The states of the current search path, newest on top, each owned by its entry, found by
/// discrete part through a chained hash table. A successor that some stacked state of its
/// discrete part covers (zone by zone) is refused and goes back to the pool: without the check a
/// cycle through the path would be walked forever, since stacked states are not in the passed
/// list. Entries and buckets are kept between searches, so a warm stack allocates nothing.
class SearchStack : public pipeline::Sink<Successor> {
public:
  ~SearchStack() override { drop(); }

  /// Pushes the item's state (taken over) unless a stacked state covers it; then the state goes
  /// back to the pool and the answer is false.
  bool put(Successor *item) override {
    SymbolicState *state = item->state;
    const std::uint32_t hash = hashes_.discreteHash(*state);
    if (!buckets_.empty()) {
      for (std::int32_t k = buckets_[bucketOf(hash)]; k >= 0; k = entries_[k].next) {
        const Entry &e = entries_[k];
        if (e.hash == hash && e.state->equalsDiscrete(*state) && covers(*e.state, *state)) {
          state->recycle();
          ++refused_;
          return false;
        }
      }
    }
    try {
      if (entries_.size() + 1 > 2 * buckets_.size()) {
        grow();
      }
      entries_.push_back({state, hash, -1});
    } catch (...) {
      state->recycle();
      throw;
    }
    link(static_cast<std::int32_t>(entries_.size() - 1));
    return true;
  }

  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }
  SymbolicState *top() const noexcept { return entries_.back().state; }
  /// Unlinks the top entry and hands its state to the caller.
  SymbolicState *pop() noexcept {
    // The newest entry heads its bucket's chain: insertion is at the head.
    const Entry &e = entries_.back();
    buckets_[bucketOf(e.hash)] = e.next;
    SymbolicState *state = e.state;
    entries_.pop_back();
    return state;
  }
  /// Gives every stacked state back to the pool.
  void drop() noexcept {
    while (!entries_.empty()) {
      pop()->recycle();
    }
  }
  std::uint64_t refused() const noexcept { return refused_; }
  void resetCount() noexcept { refused_ = 0; }

private:
  struct Entry {
    SymbolicState *state;
    std::uint32_t hash;
    std::int32_t next; ///< the older entry of the same bucket, -1 for none
  };

  /// Every zone of `inner` lies in some zone of `outer` (a cheap test that may miss a zone
  /// covered only by a union, which then is explored once more).
  static bool covers(const SymbolicState &outer, const SymbolicState &inner) {
    for (const dbm::ZoneNode *m = inner.getZone().head(); m != nullptr; m = m->next) {
      if (!outer.getZone().someMemberIncludes(m->zone)) {
        return false;
      }
    }
    return true;
  }

  std::size_t bucketOf(std::uint32_t hash) const noexcept {
    return hash & static_cast<std::uint32_t>(buckets_.size() - 1);
  }
  void link(std::int32_t k) noexcept {
    Entry &e = entries_[static_cast<std::size_t>(k)];
    std::int32_t &head = buckets_[bucketOf(e.hash)];
    e.next = head;
    head = k;
  }
  /// Doubles the buckets and the entries' room, and chains the entries again oldest first, so
  /// that each bucket's newest entry heads its chain.
  void grow() {
    const std::size_t count = buckets_.empty() ? 1024 : 2 * buckets_.size();
    entries_.reserve(2 * count);
    buckets_.assign(count, -1);
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      link(static_cast<std::int32_t>(k));
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::int32_t> buckets_;
  BitStateTable hashes_; ///< only its discrete hash is used
  std::uint64_t refused_ = 0;
};

/// Counts the items that pass on their way to the next stage.
class CountingFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  bool put(Successor *item) override {
    ++count;
    return next->put(item);
  }
  std::uint64_t count = 0;
};

/// "passed-list" by representation, as the model checker registers it.
inline FilterConfiguration::Factory passedListFactory(PassedRepresentation representation) {
  switch (representation) {
  case PassedRepresentation::Under:
    return createBitStatePassedList;
  case PassedRepresentation::Over:
    return createCHPassedList;
  default:
    return createCSSPassedList;
  }
}

} // namespace livenessdetail

/// One configured liveness exploration over a loaded model. Construction does what the model
/// checker does before a liveness run (registry, stages, settings, `prepare`); `run` is one
/// search from the initial state, and after `clear` the next `run` starts from an empty passed
/// list.
class LivenessExplorer {
public:
  /// Throws `ExploreRefusal` for a model it cannot explore, and what the stages' `prepare`
  /// throws.
  LivenessExplorer(LoadedModel &model, const LivenessOptions &options)
      : model_(model), options_(options) {
    System &system = *model.system;
    refuseUnsupported(system);
    configureRegistry(system);
    buildChain();
    configure(system);
    stages_.prepare();
  }
  ~LivenessExplorer() { stages_.finish(); }
  LivenessExplorer(const LivenessExplorer &) = delete;
  LivenessExplorer &operator=(const LivenessExplorer &) = delete;

  /// Explores from the initial state until both stacks are empty or `maxStates` states were
  /// pushed; `visit` sees each finished state just before it goes to the passed list.
  /// Exceptions of the stages (evaluation errors of the model's code among them) propagate with
  /// every state back in the pool.
  template <typename Visit> LivenessResult run(Visit &&visit) {
    System &system = *model_.system;
    LivenessResult result;
    counter_.count = 0;
    pushCounter_.count = 0;
    search_.resetCount();
    Successor pair;
    try {
      Successor start;
      start.state = system.getInitialState(nullptr);
      // The initial state is delayed, but no transition is applied to it.
      delay_->put(&start);
      while (true) {
        result.deepestSearch = std::max(result.deepestSearch, search_.size());
        result.deepestWaiting = std::max<std::size_t>(result.deepestWaiting, waiting_.size());
        if (options_.maxStates != 0 && pushed() >= options_.maxStates) {
          result.limited = waiting_.size() > 0;
          break;
        }
        if (!waiting_.get(pair)) {
          break;
        }
        ++result.pairs;
        // The pair's state is the stacked state that produced it: everything pushed above that
        // state has been finished.
        while (search_.top() != pair.state) {
          finish(search_.pop(), result, visit);
        }
        // The successor stage narrows the state in place; the stacked one stays as it is.
        Successor item{pair.state->clone(), pair.transition, std::move(pair.extra)};
        pair.extra = nullptr;
        head_->put(&item);
      }
      if (result.limited) {
        search_.drop();
      }
      while (!search_.empty()) {
        finish(search_.pop(), result, visit);
      }
    } catch (...) {
      pair.extra = nullptr;
      search_.drop();
      waiting_.clear();
      throw;
    }
    waiting_.clear();
    result.successors = counter_.count;
    result.passed = counter_.count - pushCounter_.count;
    result.onStack = search_.refused();
    result.pushed = pushed();
    return result;
  }
  LivenessResult run() {
    return run([](const SymbolicState &) {});
  }

  /// Forgets the passed states for the next search.
  void clear() { passed_->clear(); }

  /// Bytes the passed list holds: the store's pool and table, or the bit table.
  double passedBytes() {
    if (auto *bits = dynamic_cast<BitStatePassedList *>(passed_)) {
      return static_cast<double>(bits->table().wordCount()) * sizeof(std::uint32_t);
    }
    return static_cast<double>(store_->allocator().allocatedBytes()) +
           static_cast<double>(store_->table().bucketCount()) * sizeof(void *);
  }
  /// Entries the passed list holds, or for the bit table the states added to it.
  std::uint64_t passedEntries(const LivenessResult &result) {
    if (dynamic_cast<BitStatePassedList *>(passed_) != nullptr) {
      return result.added;
    }
    return store_->size();
  }

  PassedList &passedList() { return *passed_; }
  CSS &store() { return *store_; }
  /// The extrapolation the run chose (never `Automatic`).
  Extrapolation extrapolation() const { return chosen_; }

private:
  /// States pushed on the search stack so far in this run (the initial state among them).
  std::uint64_t pushed() const { return pushCounter_.count - search_.refused(); }

  template <typename Visit>
  void finish(SymbolicState *state, LivenessResult &result, Visit &visit) {
    try {
      visit(*state);
      // The list may drop already passed zones from the state: it is finished, so no matter.
      passed_->add(state);
    } catch (...) {
      state->recycle();
      throw;
    }
    state->recycle();
    ++result.added;
  }

  /// The registry as the model checker fills it for a liveness property.
  void configureRegistry(System &system) {
    registry_ = FilterConfiguration();
    if (system.getSyncMode() == 2) {
      registry_.replace(stagenames::TRANSITION_FILTER, createCSPTransitionFilter);
      registry_.replace(stagenames::TRANSITION_FILTER_LIVENESS, createCSPTransitionFilter);
    }
    const bool broadcast = system.hasGuardedBroadcastReceivers();
    if (system.hasPriorities() || broadcast) {
      registry_.replace(stagenames::TRANSITION_FILTER_LIVENESS,
                        !system.hasPriorities() ? createBroadcastLivenessTransitionFilter
                        : broadcast             ? createPriorityBroadcastLivenessTransitionFilter
                                                : createPriorityLivenessTransitionFilter);
      registry_.replace(stagenames::SUCCESSOR_FILTER_LIVENESS, createBlockingSuccessorFilter);
    }
    chosen_ = chooseExtrapolation(system, options_.extrapolation, ExtrapolationInfo());
    registerExtrapolation(registry_, chosen_);
    registry_.replace(stagenames::PASSED_LIST,
                      livenessdetail::passedListFactory(options_.representation));
  }

  template <typename T> T *fetch(const char *name) { return stages_.fetch<T>(registry_, name); }

  /// successor -> delay -> [extrapolation] -> counter -> fan-out; fan-out: passed list -> search
  /// stack, then successor-to-state -> transition -> waiting stack.
  void buildChain() {
    using SuccessorStage = pipeline::Filter<Successor, Successor>;
    head_ = fetch<SuccessorStage>(stagenames::SUCCESSOR_FILTER_LIVENESS);
    delay_ = fetch<SuccessorStage>(stagenames::DELAY_FILTER);
    auto *extrapolation = fetch<SuccessorStage>(stagenames::EXTRAPOLATION_FILTER);
    auto *transition =
        fetch<pipeline::Filter<SymbolicState, Successor>>(stagenames::TRANSITION_FILTER_LIVENESS);
    passed_ = fetch<PassedList>(stagenames::PASSED_LIST);
    if (head_ == nullptr || delay_ == nullptr || transition == nullptr || passed_ == nullptr) {
      throw ExploreRefusal("the registry lacks a stage of the liveness search");
    }
    head_->connect(delay_);
    if (extrapolation != nullptr) {
      delay_->connect(extrapolation);
      extrapolation->connect(&counter_);
    } else {
      delay_->connect(&counter_);
    }
    counter_.connect(&fanOut_);
    fanOut_.connect(passed_);
    fanOut_.connect(adapter_.get());
    passed_->connect(&pushCounter_);
    pushCounter_.connect(&search_);
    adapter_->connect(transition);
    transition->connect(&waiting_);
  }

  /// The run's settings, as the model checker sends them to a liveness checker; the waiting
  /// stack gets them as the checker's member.
  void configure(System &system) {
    base::ObjectRef<CSS> store(
        new CSS(&system, options_.representation == PassedRepresentation::Compact));
    store_ = store.get();
    const bool reduce = options_.representation == PassedRepresentation::Compact;
    const bool silent = true;
    const bool lowerUpper = options_.extrapolation == Extrapolation::Automatic ||
                            options_.extrapolation == Extrapolation::LowerUpper;
    collector_ = new DefaultStatisticsCollector();
    const std::pair<const char *, const void *> settings[] = {
        {verifier::REDUCE, &reduce},
        {verifier::COLOR_STATE_SET, store.get()},
        {verifier::SYSTEM, &system},
        {verifier::TRACESTORE, nullptr},
        {verifier::EXPRESSION_INFO, &bounds_},
        {verifier::SILENT, &silent},
        {verifier::PASSEDSIZE, &options_.passedBits},
        {verifier::SPACEOPT, &options_.reduction},
        {verifier::EXTRAPOLATE_LU, &lowerUpper},
        {verifier::STATISTICS, collector_.get()},
    };
    for (const auto &[key, value] : settings) {
      stages_.setProperty(key, value);
      waiting_.setProperty(key, value);
    }
  }

  LoadedModel &model_;
  LivenessOptions options_;
  ExtrapolationInfo bounds_; ///< no query: the extrapolation stages add the model's own bounds
  Extrapolation chosen_ = Extrapolation::Automatic;
  FilterConfiguration registry_;
  base::ObjectRef<DefaultStatisticsCollector> collector_;
  StageSet stages_;
  std::unique_ptr<SuccessorToSymbolicStateFilter> adapter_ = createSuccessorToSymbolicStateFilter();
  WaitingStack waiting_;
  livenessdetail::SearchStack search_;
  livenessdetail::CountingFilter counter_;
  livenessdetail::CountingFilter pushCounter_;
  pipeline::While<Successor> fanOut_;
  pipeline::Filter<Successor, Successor> *head_ = nullptr;
  pipeline::Filter<Successor, Successor> *delay_ = nullptr;
  PassedList *passed_ = nullptr;
  CSS *store_ = nullptr;
};

} // namespace exploration_test
