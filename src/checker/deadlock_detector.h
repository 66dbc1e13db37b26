#pragma once
#include <cstdint>
#include <utility>

#include "dbm/federation.h"
#include "exploration/compound_filter.h"
#include "exploration/successor.h"
#include "model/polyhedral_remainder.h"

class DeadlockHelper;
class FilterConfiguration;
class SymbolicState;

/// Reports a state that has deadlocked valuations: valuations from which no transition can ever
/// be taken and from which time cannot lead out of the state's zone. Such a state ends a witness
/// run of the liveness search.
class DeadlockDetector : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
public:
  /// Builds its step-back helper over the registry (the helper takes its stages from it).
  explicit DeadlockDetector(FilterConfiguration &registry);
  ~DeadlockDetector() override;

  /// Reports (trace index, trace index) of a deadlocked state to the connected sink; always
  /// answers true and leaves the state to its owner. Works on one copy of the state.
  bool put(Successor *item) override;
  /// Whether the state has deadlocked valuations; the state is not changed. Exceptions of the
  /// helper's stages propagate (the copy goes back to its pool).
  bool isDeadlocked(SymbolicState &state);
  /// Takes the valuations from which some transition can be taken out of what remains; answers
  /// whether anything remains (the helper stops when nothing does).
  bool subtract(dbm::fed_t *enabled);

  /// States tested and found deadlocked, and the time spent testing, for the figures of a run.
  std::uint64_t tested() const noexcept { return tested_; }
  std::uint64_t found() const noexcept { return found_; }
  std::int64_t nanoseconds() const noexcept { return nanoseconds_; }

private:
  DeadlockHelper *helper_ = nullptr;
  dbm::fed_t remaining_;
  /// Scratch space for the valuations that time leads out of a state with stopped clocks.
  PolyhedralRemainder remainder_;
  std::uint64_t tested_ = 0;
  std::uint64_t found_ = 0;
  std::int64_t nanoseconds_ = 0;
};
