#include "exploration/filter_configuration.h"

#include <string_view>

#include "exploration/property_keys.h"
#include "model/exceptions.h"

namespace {

FilterConfiguration::CheckerStages gCheckerStages{nullptr, nullptr};

} // namespace

void FilterConfiguration::installCheckerStages(const CheckerStages &stages) {
  gCheckerStages = stages;
}

FilterConfiguration::FilterConfiguration() {
  // Stages that are not built yet keep a null factory until their code fills it in here; the
  // order matters only for the alias, which takes its target's factory at this moment.
  replace(stage::EXTRAPOLATION_FILTER, nullptr);
  alias(stage::VORN_EXTRAPOLATION_FILTER, stage::EXTRAPOLATION_FILTER);
  replace(stage::DIFFERENCE_EXTRAPOLATION_FILTER, nullptr);
  replace(stage::LOCAL_EXTRAPOLATION_FILTER, nullptr);
  replace(stage::LU_LOCAL_EXTRAPOLATION_FILTER, nullptr);
  replace(stage::DELAY_FILTER, nullptr);
  replace(stage::SUCCESSOR_FILTER, nullptr);
  replace(stage::SUCCESSOR_FILTER_LIVENESS, nullptr);
  replace(stage::TRANSITION_FILTER, nullptr);
  replace(stage::TRANSITION_FILTER_LIVENESS, nullptr);
  replace(stage::TRACESTORE_FILTER, gCheckerStages.traceStoreFilter);
  replace(stage::COPY_FILTER, nullptr);
  replace(stage::PRIORITY_FILTER, nullptr);
  replace(stage::QUERY_FILTER, nullptr);
  replace(stage::POLYHEDRA_FILTER, nullptr);
  replace(stage::EXPANSION_FILTER, nullptr);
  replace(stage::CANONIZE_FILTER, nullptr);
  replace(stage::REACHABILITY_FILTER, gCheckerStages.reachabilityFilter);
  replace(stage::DISTANCE_FILTER, nullptr);
}

std::unique_ptr<pipeline::Connectable> FilterConfiguration::getFilter(const char *name) {
  auto entry = factories_.find(std::string_view(name));
  if (entry == factories_.end() || entry->second == nullptr) {
    return nullptr;
  }
  return entry->second(*this, name);
}

void FilterConfiguration::replace(const char *name, Factory factory) {
  factories_.insert_or_assign(std::string(name), factory);
}

void FilterConfiguration::alias(const char *name, const char *target) {
  auto entry = factories_.try_emplace(std::string(target), nullptr).first;
  Factory factory = entry->second;
  replace(name, factory);
}

void FilterConfiguration::erase(const char *name) {
  auto entry = factories_.find(std::string_view(name));
  if (entry != factories_.end()) {
    factories_.erase(entry);
  }
}

bool FilterConfiguration::contains(const char *name) const {
  return factories_.find(std::string_view(name)) != factories_.end();
}

void FilterConfiguration::throwWrongStageType(const char *name) {
  throw Bug(std::string("Stage ") + name + " has an unexpected type");
}
