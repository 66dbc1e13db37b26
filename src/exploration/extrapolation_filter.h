#pragma once
#include <cstdint>
#include <vector>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "exploration/active_clock_reduction_filter.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/extrapolation_info.h"
#include "model/model_visitor.h"
#include "model/system.h"

class SymbolicState;

/// Widens a zone with respect to the largest constants its clocks are compared with, so that
/// the set of zones a search can reach is finite. Bounds are int32 with -1073741823 for "no
/// bound".
class Extrapolator {
public:
  virtual ~Extrapolator() = default;
  /// Widens `zone` in place; `state` gives the current locations.
  virtual void extrapolate(const SymbolicState &state, dbm::fed_t &zone) = 0;
};

/// Extrapolation by one maximal bound per clock for the whole model and the run's expressions,
/// keeping every difference constraint exact by splitting zones along it; then the inactive
/// clocks are freed. The stage behind the names "extrapolation-filter",
/// "difference-extrapolation-filter" and "vorn-extrapolation-filter".
class ExtrapolationFilter : public ActiveClockReductionFilter, public Extrapolator {
public:
  /// "verifier:DORVU_DRIFT" (a bool; null is false) switches the drift relaxation; the other keys
  /// go to the reduction.
  void setProperty(const char *key, const void *value) override;
  /// The active clocks, then the maximal bounds and difference constraints of every guard and
  /// invariant of the model joined with the run's expressions; with clock copies, joined with
  /// every location's local bounds too, which carry bounds back over the copies.
  void prepare() override;
  /// Extrapolates, frees the inactive clocks and hands the item on. The item must not be null.
  /// Allocates nothing beyond the members of a split zone.
  bool put(Successor *item) override;
  void extrapolate(const SymbolicState &state, dbm::fed_t &zone) override;

  /// The bounds and constraints of the run, for tests and diagnostics. Valid after `prepare`.
  const std::vector<std::int32_t> &maxBounds() const { return maxBounds_; }
  const std::vector<dbm::diffconstraint_t> &differences() const { return differences_; }

private:
  bool drift_ = false;
  std::vector<dbm::diffconstraint_t> differences_;
  std::vector<std::int32_t> maxBounds_;
};

/// Extrapolation by maximal bounds per clock and per location, joined over the current locations
/// of the static processes: a clock with no bound in any current location is freed. Refuses
/// difference constraints at `prepare` with
/// "$Local_extrapolation_is_used_with_diagonal_constraints". The stage behind
/// "local-extrapolation-filter".
class LocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                 public ModelVisitor,
                                 public Extrapolator {
public:
  /// "verifier:DORVU_DRIFT", "verifier:SYSTEM" (retained) and "verifier:EXPRESSION_INFO"
  /// (copied; null clears it). Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// The per-location bound lists. Bug without a system; RuntimeException for a difference
  /// constraint in the model or in the run's expressions.
  void prepare() override;
  /// Extrapolates and hands the item on. The item must not be null. Allocates nothing.
  bool put(Successor *item) override;
  void extrapolate(const SymbolicState &state, dbm::fed_t &zone) override;
  void visitLocation(Location &location) override;

  struct Entry {
    std::int32_t clock;
    std::int32_t bound;
  };
  /// The bound list of the location with that global number (empty for an unknown number).
  const std::vector<Entry> &boundsOf(std::int32_t location) const;

private:
  bool drift_ = false;
  SystemRef system_;
  std::vector<std::vector<Entry>> locationBounds_;
  ExtrapolationInfo info_;
  std::int32_t clockCount_ = 1;
  std::vector<std::int32_t> bounds_;
};

/// Extrapolation by separate maximal lower and upper bounds per clock and per location, joined
/// over the current locations of the static processes. With "verifier:EXTRAPOLATE_LU" false
/// every clock but the fastest-trace clock takes the larger of its two bounds for both sides.
/// Refuses difference constraints like the local stage. The stage behind
/// "lu-local-extrapolation-filter".
class LULocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                   public ModelVisitor,
                                   public Extrapolator {
public:
  /// As the local stage, plus "verifier:EXTRAPOLATE_LU" (a bool; null is false).
  void setProperty(const char *key, const void *value) override;
  void prepare() override;
  bool put(Successor *item) override;
  void extrapolate(const SymbolicState &state, dbm::fed_t &zone) override;
  void visitLocation(Location &location) override;

  struct Entry {
    std::int32_t clock;
    std::int32_t lower;
    std::int32_t upper;
  };
  const std::vector<Entry> &boundsOf(std::int32_t location) const;

private:
  bool drift_ = false;
  SystemRef system_;
  std::vector<std::vector<Entry>> locationBounds_;
  ExtrapolationInfo info_;
  std::int32_t clockCount_ = 0;
  std::int32_t processCount_ = 0;
  bool useLowerUpper_ = true;
  std::vector<std::int32_t> lower_;
  std::vector<std::int32_t> upper_;
};
