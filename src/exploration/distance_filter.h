#pragma once
#include <cstdint>
#include <memory>

#include "exploration/distance_analysis.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/expression.h"
#include "model/system.h"

class FilterConfiguration;
class Variable;

/// The stage that orders a target-distance search: behind the successor stage it gives every
/// successor the meta variable "#dist" from the distance analysis of the run. A successor that
/// the analysis estimates cannot lead to the query gets the infinite distance, so that a list in
/// the priority order explores it last; it is never dropped, since the estimate can be wrong.
/// Only a run that sent
/// "verifier:TARGET_ORDER" builds an analysis; in every other run the stage passes everything on
/// and costs nothing.
class DistanceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  DistanceFilter();
  ~DistanceFilter() override;

  /// "verifier:SYSTEM": the System (retained; null keeps none); "verifier:TARGET_ORDER" (presence)
  /// switches the stage on; "verifier:EXPRESSION": the query (retained). Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// With the target order: a new analysis of the system for the query, replacing the one before;
  /// its map written to the file KARVEL_DIST_MAP names, when set and openable; "#dist" looked up;
  /// KARVEL_DIST_COST (default 0) and KARVEL_DIST_XCOST (default 1) read again. Without it,
  /// nothing. Throws Bug when the system, the query or "#dist" is missing.
  void prepare() override;
  /// Inactive, or a null item: the next stage's answer for the item as it is. Otherwise the
  /// successor's "#dist" is set (infinite when its edges or its parent's "#dist" are, else from
  /// the entered locations' distance) and the successor is passed on.
  bool put(Successor *item) override;

  /// Whether the heuristic applies in the current run.
  bool isActive() const { return active_; }
  /// The analysis of the current run; null without the target order.
  const DistanceAnalysis *getAnalysis() const { return analysis_.get(); }

private:
  bool targetOrder_ = false;
  bool active_ = false;
  std::unique_ptr<DistanceAnalysis> analysis_;
  SystemRef system_;
  ExpressionRef query_;
  Variable *distanceVariable_ = nullptr;
  std::int32_t costOffset_ = 0;
  std::int32_t costFactor_ = 1;
};

/// The registry's factory of "distance-filter": a new, inactive stage owned by the caller.
std::unique_ptr<pipeline::Connectable> createDistanceFilter(FilterConfiguration &configuration,
                                                            const char *name);
