#pragma once
// Pieces the tests of the passed/waiting lists share, over any store model: a sink that keeps
// what a list passes on, and the list the registry builds from a factory.

#include <memory>
#include <vector>

#include "dbm/zone.h"
#include "exploration/filter_configuration.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "model/symbolic_state.h"

namespace exploration_test {

/// Takes over every successor a list passes on and keeps a copy of its zones.
struct Collector : pipeline::Sink<Successor> {
  std::vector<std::vector<dbm::zone_t>> zones;
  bool put(Successor *item) override {
    zones.push_back(item->state->getZone().members());
    item->state->recycle();
    return false; // the lists answer true whatever the stage behind says
  }
};

/// The list a registry builds with `factory` registered as its passed/waiting list.
inline std::unique_ptr<PassedWaitingList> listFromRegistry(FilterConfiguration::Factory factory) {
  FilterConfiguration registry;
  registry.replace(stagenames::PASSED_WAITING_LIST, factory);
  return registry.getFilterAs<PassedWaitingList>(stagenames::PASSED_WAITING_LIST);
}

} // namespace exploration_test
