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
  replace(stagenames::EXTRAPOLATION_FILTER, nullptr);
  alias(stagenames::VORN_EXTRAPOLATION_FILTER, stagenames::EXTRAPOLATION_FILTER);
  replace(stagenames::DIFFERENCE_EXTRAPOLATION_FILTER, nullptr);
  replace(stagenames::LOCAL_EXTRAPOLATION_FILTER, nullptr);
  replace(stagenames::LU_LOCAL_EXTRAPOLATION_FILTER, nullptr);
  replace(stagenames::DELAY_FILTER, nullptr);
  replace(stagenames::SUCCESSOR_FILTER, nullptr);
  replace(stagenames::SUCCESSOR_FILTER_LIVENESS, nullptr);
  replace(stagenames::TRANSITION_FILTER, nullptr);
  replace(stagenames::TRANSITION_FILTER_LIVENESS, nullptr);
  replace(stagenames::TRACESTORE_FILTER, gCheckerStages.traceStoreFilter);
  replace(stagenames::COPY_FILTER, nullptr);
  replace(stagenames::PRIORITY_FILTER, nullptr);
  replace(stagenames::QUERY_FILTER, nullptr);
  replace(stagenames::POLYHEDRA_FILTER, nullptr);
  replace(stagenames::EXPANSION_FILTER, nullptr);
  replace(stagenames::CANONIZE_FILTER, nullptr);
  replace(stagenames::REACHABILITY_FILTER, gCheckerStages.reachabilityFilter);
  replace(stagenames::DISTANCE_FILTER, nullptr);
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
