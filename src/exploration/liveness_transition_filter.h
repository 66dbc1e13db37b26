#pragma once
#include <memory>

#include "exploration/compound_filter.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"

class FilterConfiguration;
class LazyCopyFilter;
class PriorityFilter;
class SuccessorFilterBroadcast;
class SymbolicState;

/// The head of the liveness transition stage: remembers the state it is given and hands a full
/// copy of it to the chain behind, so that the chain may narrow and consume the copy while the
/// state itself stays with the caller.
class CopySource : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
  /// Keeps `state` as the source and answers what the next stage answers for its copy.
  bool put(SymbolicState *state) override;
  /// The state most recently put; meaningful only during that `put`.
  SymbolicState *getSource() const { return source_; }

private:
  SymbolicState *source_ = nullptr;
};

/// The tail of the liveness transition stage: gives the state of each item (a copy or a
/// successor made inside the chain) back to the pool and hands the item on with the source of
/// `copySource` in its place. Transition and extra predicate travel unchanged, so the blocking
/// successor stage can later narrow the source to where the item applies. A null item (the end
/// of a state's transitions) answers true and is not passed on.
class RestoreSource : public pipeline::AbstractFilter<Successor, Successor> {
public:
  explicit RestoreSource(const CopySource &copySource) : copySource_(&copySource) {}
  bool put(Successor *item) override;

private:
  const CopySource *copySource_;
};

/// The transition stage of the liveness search in models with channel priorities or broadcast
/// channels. A state's copy runs through the transition stage of the registry, then the priority
/// stage (or the copy stage), then, with broadcast channels, the broadcast successor stage; each
/// surviving transition (each piece of a broadcast) reaches `next` as an item whose state is the
/// very state given to `put`, with the extra predicate that restricts that state to where the
/// transition may fire. The end marker does not reach `next`: a state without transitions yields
/// nothing.
///
/// Members, in the order they are added (settings reach them in the reverse order): copy source,
/// transition stage, copy stage, priority stage (when wanted), broadcast stage (when wanted),
/// restore source. The broadcast member gives exact extras (see
/// `SuccessorFilterBroadcast::setExactExtras`), because here only the extra and the guards are
/// applied again to the full source.
class SpecialLivenessTransitionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
  /// Builds the members; the transition stage is whatever `registry` gives for
  /// "transition-filter" (possibly none, which `prepare` refuses).
  SpecialLivenessTransitionFilter(bool priorities, bool broadcast, FilterConfiguration &registry);

  /// Wires copy source → transition stage → priority or copy stage → broadcast stage (when
  /// present) → restore source → `next`, then prepares the members. `Bug` without a transition
  /// stage.
  void prepare() override;
  /// The answer of the copy source. `state` stays the caller's; the items at `next` carry it.
  bool put(SymbolicState *state) override;

  CopySource *getCopySource() const { return copySource_; }
  pipeline::Filter<SymbolicState, Successor> *getTransitionStage() const {
    return transitionStage_;
  }
  LazyCopyFilter *getCopyStage() const { return copyStage_; }
  PriorityFilter *getPriorityStage() const { return priorityStage_; }
  SuccessorFilterBroadcast *getBroadcastStage() const { return broadcastStage_; }
  RestoreSource *getRestoreSource() const { return restoreSource_; }
  /// The owning collection, in the order settings reach the members.
  const pipeline::ConnectableCollection &getMembers() const { return members; }

private:
  CopySource *copySource_;
  pipeline::Filter<SymbolicState, Successor> *transitionStage_;
  LazyCopyFilter *copyStage_;
  PriorityFilter *priorityStage_ = nullptr;
  SuccessorFilterBroadcast *broadcastStage_ = nullptr;
  RestoreSource *restoreSource_;
};

/// The registry factories of the liveness transition stage, which the model checker registers
/// under "transition-filter-liveness" for the liveness properties of models with channel
/// priorities and broadcast channels, with priorities only, or with broadcast channels only.
std::unique_ptr<pipeline::Connectable>
createPriorityBroadcastLivenessTransitionFilter(FilterConfiguration &registry, const char *name);
std::unique_ptr<pipeline::Connectable>
createPriorityLivenessTransitionFilter(FilterConfiguration &registry, const char *name);
std::unique_ptr<pipeline::Connectable>
createBroadcastLivenessTransitionFilter(FilterConfiguration &registry, const char *name);
