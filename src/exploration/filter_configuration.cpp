/*
 * Maps stage names to factory functions and builds a new stage each time one is asked for. The
 * constructor fills the table, copying the two checker factories from a shared variable, so these
 * must be installed before a registry is constructed. Each factory receives the registry itself,
 * which lets a composite stage fetch its own members from the same table.
 */
#include "exploration/filter_configuration.h"

#include <string_view>

#include "exploration/canonize_zone_filter.h"
#include "exploration/delay_filter.h"
#include "exploration/distance_filter.h"
#include "exploration/expansion_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/polyhedra_filter.h"
#include "exploration/priority_filter.h"
#include "exploration/property_keys.h"
#include "exploration/query_filter.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "model/exceptions.h"

namespace {

// Null until installed; a registry built before that knows both names but answers null for them.
FilterConfiguration::CheckerStages gCheckerStages{nullptr, nullptr};

/// The factory of a stage that needs nothing from the registry.
template <typename Stage>
std::unique_ptr<pipeline::Connectable> makeStage(FilterConfiguration &, const char *) {
  return std::make_unique<Stage>();
}

} // namespace

// Affects registries constructed afterwards; existing ones keep the pointers they copied.
void FilterConfiguration::installCheckerStages(const CheckerStages &stages) {
  gCheckerStages = stages;
}

FilterConfiguration::FilterConfiguration() {
  // Stages that are not built yet keep a null factory until their code fills it in here; the
  // order matters only for the alias, which takes its target's factory at this moment.
  replace(stagenames::EXTRAPOLATION_FILTER, makeStage<ExtrapolationFilter>);
  // Must follow the registration of its target. Replacing the target later does not change this
  // name.
  alias(stagenames::VORN_EXTRAPOLATION_FILTER, stagenames::EXTRAPOLATION_FILTER);
  replace(stagenames::DIFFERENCE_EXTRAPOLATION_FILTER, makeStage<ExtrapolationFilter>);
  replace(stagenames::LOCAL_EXTRAPOLATION_FILTER, makeStage<LocalExtrapolationFilter>);
  replace(stagenames::LU_LOCAL_EXTRAPOLATION_FILTER, makeStage<LULocalExtrapolationFilter>);
  replace(stagenames::DELAY_FILTER, makeStage<DelayFilter>);
  replace(stagenames::SUCCESSOR_FILTER, makeStage<SuccessorFilter>);
  replace(stagenames::SUCCESSOR_FILTER_LIVENESS, makeStage<SuccessorFilter>);
  replace(stagenames::TRANSITION_FILTER, makeStage<TransitionFilter>);
  replace(stagenames::TRANSITION_FILTER_LIVENESS, makeStage<TransitionFilter>);
  replace(stagenames::TRACESTORE_FILTER, gCheckerStages.traceStoreFilter);
  replace(stagenames::COPY_FILTER, makeStage<LazyCopyFilter>);
  replace(stagenames::PRIORITY_FILTER, createPriorityFilter);
  replace(stagenames::QUERY_FILTER, makeStage<QueryFilter>);
  replace(stagenames::POLYHEDRA_FILTER, createPolyhedraFilter);
  replace(stagenames::EXPANSION_FILTER, createExpansionFilter);
  replace(stagenames::CANONIZE_FILTER, makeStage<CanonizeZoneFilter>);
  replace(stagenames::REACHABILITY_FILTER, gCheckerStages.reachabilityFilter);
  replace(stagenames::DISTANCE_FILTER, createDistanceFilter);
}

// Has the signature of a registry factory, so it can be handed to `replace`, although the
// constructor registers it under no name.
std::unique_ptr<pipeline::Connectable> createBlockingSuccessorFilter(FilterConfiguration &,
                                                                     const char *) {
  return std::make_unique<BlockingSuccessorFilter>();
}

std::unique_ptr<SuccessorToSymbolicStateFilter> createSuccessorToSymbolicStateFilter() {
  return std::make_unique<SuccessorToSymbolicStateFilter>();
}

// Answers null both for an unknown name and for one with a null factory. The factory is given the
// requested name, so under an alias it sees the alias and not the target.
std::unique_ptr<pipeline::Connectable> FilterConfiguration::getFilter(const char *name) {
  auto entry = factories_.find(std::string_view(name));
  if (entry == factories_.end() || entry->second == nullptr) {
    return nullptr;
  }
  return entry->second(*this, name);
}

// Overwrites an existing entry; a null factory is allowed and keeps the name known.
void FilterConfiguration::replace(const char *name, Factory factory) {
  factories_.insert_or_assign(std::string(name), factory);
}

void FilterConfiguration::alias(const char *name, const char *target) {
  // An unknown target is entered with a null factory, so afterwards `contains` is true for both
  // names while `getFilter` answers null for both.
  auto entry = factories_.try_emplace(std::string(target), nullptr).first;
  Factory factory = entry->second;
  replace(name, factory);
}

// Aliases of the erased name go on working, since they hold their own copy of the factory.
void FilterConfiguration::erase(const char *name) {
  auto entry = factories_.find(std::string_view(name));
  if (entry != factories_.end()) {
    factories_.erase(entry);
  }
}

// Tells whether the name is registered, not whether a stage can be built: a null factory counts
// too.
bool FilterConfiguration::contains(const char *name) const {
  return factories_.find(std::string_view(name)) != factories_.end();
}

void FilterConfiguration::throwWrongStageType(const char *name) {
  throw Bug(std::string("Stage ") + name + " has an unexpected type");
}
