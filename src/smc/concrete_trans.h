#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/object.h"
#include "base/random_generator.h"
#include "exploration/pipeline.h"
#include "model/system.h"
#include "smc/concrete_delay.h"
#include "smc/cs_decorator.h"

class ConcreteState;
class Edge;

/// Second stage of one step of a concrete run: fires one move of the process that the delay
/// step chose. Among that process's enabled edges one is picked uniformly; an edge leaving a
/// branch point is replaced by a branch drawn by the integer weights; a sender takes along one
/// enabled receiving edge of every other process that has one on the channel. In a state with a
/// process in a committed location, a chosen process outside them moves only by a send that a
/// receiver from a committed location takes part in. The state changes in place and goes to the
/// next stage (the checker's query sink).
///
/// Allocates nothing per step once its lists have grown.
class ConcreteTrans : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteState>,
                      public SimuError {
public:
  ConcreteTrans() = default;

  /// "verifier:SYSTEM", "verifier:SMCSTRATEGY", "verifier:FEEDBACK", "verifier:SMCCOVER".
  void setProperty(const char *key, const void *value) override;
  /// Sizes the receiver lists by the channel table and the transition buffer by the process
  /// slots. Runs once before the runs and again when the number of slots changes.
  void prepare() override;

  /// The next stage's answer when a state is passed on, true when no process was chosen, false
  /// after a sanity report.
  bool put(ConcreteSuccessor *item) override;

  /// Set by the owning checker when it wires the stages: the run's step counter and the
  /// pending delays of the delay step (shared, so that a resize there never leaves a stale
  /// pointer here).
  std::int32_t *stepCounter = nullptr;
  std::shared_ptr<PendingDelays> pendingDelays;

private:
  bool fire(ConcreteState &state, Edge *const *transition);
  bool checkAndEmit(ConcreteState &state, Edge *const *transition);
  /// Draws among the candidates; the chosen edge (or branch) is left in the buffer. False when
  /// every candidate was dropped for zero branch weights.
  bool choose(ConcreteState &state, std::int32_t &channel);
  /// Keeps the candidates that send on a channel on which a process in a committed location has
  /// an enabled receiving edge.
  void keepCommittedBroadcasts();

  SystemRef systemRef_;
  base::ObjectRef<base::Object> strategy_;
  bool cover_ = false;
  std::int32_t slots_ = 0;
  std::int32_t channels_ = 0;
  std::int32_t ownSteps_ = 0;

  std::vector<Edge *> candidates_;
  std::vector<std::int32_t> candidateChannels_;
  std::vector<std::vector<Edge *>> receivers_;
  std::vector<std::pair<std::int32_t, Edge *>> branches_;
  std::vector<Edge *> transition_;
  std::vector<std::uint8_t> joined_;
  base::RandomGenerator random_;
};
