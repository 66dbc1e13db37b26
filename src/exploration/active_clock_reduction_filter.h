#pragma once
#include <cstdint>
#include <vector>

#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/extrapolation_info.h"
#include "model/model_visitor.h"
#include "model/system.h"

class SymbolicState;

/// Frees the clocks that carry no information in a successor's current locations. A clock is
/// active in a location when the location's own clock bounds, the bounds of the run's expressions
/// or a difference constraint mention it; every other clock has all its constraints removed before
/// the successor goes on. The active sets are computed once per run by `prepare`; the fastest-trace
/// clock (`hiddenClock`) is never freed. Base of the global extrapolation stage, which extrapolates
/// first and reduces afterwards.
class ActiveClockReductionFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                   public ModelVisitor {
public:
  /// "verifier:SYSTEM" (retained, replacing the one kept before) and "verifier:EXPRESSION_INFO"
  /// (its bounds and difference constraints are copied; null clears them back to clock 0 only).
  /// Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Recomputes the active clocks of every location of the model. Bug when no system was given.
  void prepare() override;
  /// Frees the inactive clocks of the item's state, then hands the item on and answers what the
  /// next stage answers. The item must not be null. Allocates nothing.
  bool put(Successor *item) override;
  /// Marks the clocks of one location; `prepare` visits every location through the model.
  void visitLocation(Location &location) override;

  /// One byte per clock of the state's zone (the mask needs that many): 1 for clock 0, the
  /// fastest-trace clock and every clock active in a current location of a static process, 0 for
  /// the others. Clocks beyond the prepared clock count stay 1 (left alone).
  void computeActiveMask(const SymbolicState &state, std::uint8_t *mask) const;

  /// The active clocks of the location with that global number, ascending; empty for an unknown
  /// number. Valid until the next `prepare`.
  const std::vector<std::int32_t> &activeClocksOf(std::int32_t location) const;

protected:
  /// Clock bounds of the run's own expressions; starts as clock 0 only.
  ExtrapolationInfo info_;
  SystemRef system_;
  /// Clocks of the model including the reference clock.
  std::int32_t clockCount_ = 0;

  /// Throws Bug naming the stage when no system was set.
  void requireSystem(const char *stage) const;

private:
  std::vector<std::vector<std::int32_t>> activeClocks_;
  std::vector<std::uint8_t> mask_;
};
