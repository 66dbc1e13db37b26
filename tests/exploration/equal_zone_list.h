#pragma once
// A passed/waiting list that refuses only zones equal to stored ones: no zone covers another, and
// no stored zone is ever replaced. A search over it stores every distinct zone it reaches, so
// its counts do not depend on the order in which zones arrive; tests compare search orders with
// it.

#include <memory>

#include "dbm/federation.h"
#include "exploration/css.h"
#include "exploration/passed_waiting_list.h"

namespace exploration_test {

class EqualZoneList : public CSSPassedWaitingList {
protected:
  bool eliminateCovered(const CSS::StateKey &key, dbm::fed_t *fed) override {
    return store()->eliminateEqual(key, fed, colours());
  }
};

/// The registry factory of the list above.
inline std::unique_ptr<pipeline::Connectable> createEqualZoneList(FilterConfiguration &,
                                                                  const char *) {
  return std::make_unique<EqualZoneList>();
}

} // namespace exploration_test
