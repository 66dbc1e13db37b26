#pragma once
// A passed/waiting list that refuses only zones equal to stored ones: no zone covers another, and
// no stored zone is ever replaced. A search over it stores every distinct zone it reaches, so
// its counts do not depend on the order in which zones arrive; tests compare search orders with
// it.

#include <cstdint>
#include <memory>
#include <vector>

#include "dbm/federation.h"
#include "exploration/css.h"
#include "exploration/passed_waiting_list.h"

namespace exploration_test {

class EqualZoneList : public CSSPassedWaitingList {
protected:
  bool eliminateCovered(const CSS::StateKey &key, dbm::fed_t *fed) override {
    CSS &css = *store();
    for (CSS::Iterator it = css.find(key, colours()); it.node != nullptr && !fed->isEmpty();
         CSS::findNext(it)) {
      members_.resize(fed->size());
      const std::uint32_t count = fed->detachNodes(members_.data());
      std::uint32_t kept = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        dbm::ZoneNode *member = members_[i];
        if (css.zoneStorage().relation(member->zone, it.node->zone) == dbm::Equal) {
          dbm::fed_t::releaseNode(member);
        } else {
          members_[kept++] = member;
        }
      }
      if (kept > 0) {
        fed->attachNodes(members_.data(), kept);
      }
    }
    return fed->isEmpty();
  }

private:
  std::vector<dbm::ZoneNode *> members_;
};

/// The registry factory of the list above.
inline std::unique_ptr<pipeline::Connectable> createEqualZoneList(FilterConfiguration &,
                                                                  const char *) {
  return std::make_unique<EqualZoneList>();
}

} // namespace exploration_test
