#include "exploration/distance_filter.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/variable.h"

using distance::kInfinite;

DistanceFilter::DistanceFilter() = default;

DistanceFilter::~DistanceFilter() = default;

void DistanceFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    system_ = verifier::objectValue<System>(value);
  } else if (key == verifier::TARGET_ORDER) {
    targetOrder_ = true;
  } else if (key == verifier::EXPRESSION) {
    query_ = verifier::objectValue<Expression>(value);
  }
}

void DistanceFilter::prepare() {
  if (!targetOrder_) {
    return;
  }
  active_ = false;
  analysis_.reset();
  if (!system_ || !query_) {
    throw Bug("The distance stage was prepared without a system or a query");
  }
  analysis_ = std::make_unique<DistanceAnalysis>(*system_);
  active_ = analysis_->setTarget(query_.get());
  if (const char *path = std::getenv("KARVEL_DIST_MAP")) {
    std::ofstream map(path, std::ios::out | std::ios::trunc);
    if (map.is_open()) {
      analysis_->writeMap(map);
    }
  }
  distanceVariable_ = system_->findVariable("#dist");
  if (distanceVariable_ == nullptr) {
    active_ = false;
    throw Bug("The distance stage needs the meta variable #dist");
  }
  costOffset_ = readEnvironmentInt("KARVEL_DIST_COST", 0);
  costFactor_ = readEnvironmentInt("KARVEL_DIST_XCOST", 1);
}

bool DistanceFilter::put(Successor *item) {
  if (!active_ || item == nullptr) {
    return next->put(item);
  }
  std::int32_t entered = kInfinite; // the nearest of the entered locations
  std::int32_t taken = kInfinite;   // the nearest of the edges taken
  for (Edge *const *e = item->transition.edges(); e != nullptr && *e != nullptr; ++e) {
    entered = std::min(entered, (*e)->getTarget()->getDistance());
    taken = std::min(taken, (*e)->getDistance());
  }
  SymbolicState *state = item->state;
  const std::int32_t parent = distanceVariable_->getValue(state);
  std::int32_t value = kInfinite;
  if (taken == kInfinite || parent == kInfinite) {
    // The analysis reads the processes one by one and misses what one waits for in another
    // through time (a clock that must grow while a location of another process bounds it), so
    // "cannot lead to the query" is only an estimate: such a successor is explored last, never
    // dropped, or a reachable goal would be reported unreachable.
  } else if (costOffset_ == 0 && costFactor_ == 0) {
    value = entered;
  } else if (entered != kInfinite) {
    const std::int32_t base = parent == 0 ? entered : parent;
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(costFactor_) *
                                                  static_cast<std::uint32_t>(entered));
    value = addSaturated(addSaturated(base, costOffset_), scaled);
  }
  distanceVariable_->setValue(state, value);
  return next->put(item);
}

std::unique_ptr<pipeline::Connectable> createDistanceFilter(FilterConfiguration &, const char *) {
  return std::make_unique<DistanceFilter>();
}
