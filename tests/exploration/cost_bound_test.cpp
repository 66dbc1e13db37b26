// Every passed/waiting list that takes a cost bound hands out no waiting state whose successors
// the bound would all refuse: such a state leads to no cheaper goal, and expanding it would only
// run the guards and updates of its edges, whose errors end a search that has its answer. Which
// states those are follows from the least step of the cost function: one whose cost plus that
// step reaches the bound. The state counts as explored: released as the search releases a state
// it expanded, kept as passed when its retain flag says so.

#if KARVEL_HAVE_MODEL_LOADER

#include "exploration/cost_bound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exploration/bit_state_passed_waiting_list.h"
#include "exploration/ch_passed_waiting_list.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/sweep_line_passed_waiting_list.h"
#include "list_fixture.h"

namespace {

using exploration_test::between;
using exploration_test::ListModel;

std::int32_t costOfI(const SymbolicState *s) {
  return s->getSystem()->findVariable("i")->getValue(const_cast<SymbolicState *>(s));
}

/// One list over a fresh store of the list fixture's model, breadth-first, with the cost of a
/// state its value of i.
struct BoundedList {
  ListModel model;
  base::ObjectRef<CSS> css;
  std::unique_ptr<PassedWaitingList> list;
  exploration_test::Collector passedOn;

  BoundedList(const std::function<std::unique_ptr<PassedWaitingList>()> &make,
              std::int32_t leastStep) {
    css = base::ObjectRef<CSS>(new CSS(&model.system(), false));
    list = make();
    const int order = 0;
    const CostFunction cost{costOfI, leastStep};
    list->setProperty(verifier::STATE_ORDER, &order);
    list->setProperty(verifier::SYSTEM, &model.system());
    list->setProperty(verifier::COLOR_STATE_SET, css.get());
    list->setProperty(verifier::PRUNING, &cost);
    list->connect(&passedOn);
    list->prepare();
  }
  ~BoundedList() { list.reset(); }

  /// Puts the state at A with i = `i` (and j = `j`), x between 0 and 2, and the retain flag.
  bool put(std::int32_t i, std::int32_t retainFlag, std::int32_t j = 0) {
    Successor item;
    item.state = model.state(0, {i, j}, {between(0, 2)});
    item.state->setLoopMark(retainFlag);
    return list->put(&item);
  }
  /// The value of i of the next state handed out, released as the search releases it; -1 when
  /// none is left.
  std::int32_t take() {
    SymbolicStateReference *reference = nullptr;
    if (!list->get(reference)) {
      return -1;
    }
    SymbolicState *s = model.system().newSymbolicState();
    reference->getState(s);
    reference->release(s->getLoopMark() == 0);
    const std::int32_t i = costOfI(s);
    s->recycle();
    return i;
  }
  /// `take` until no state is left.
  std::vector<std::int32_t> drain() {
    std::vector<std::int32_t> seen;
    for (std::int32_t i = take(); i >= 0; i = take()) {
      seen.push_back(i);
    }
    return seen;
  }
  std::int64_t statesInUse() const {
    return static_cast<std::int64_t>(model.system().statesHandedOut()) -
           static_cast<std::int64_t>(model.system().statesReturned());
  }
};

struct ListKind {
  const char *name;
  std::function<std::unique_ptr<PassedWaitingList>()> make;
  /// Whether a passed state covers a later equal one at `put` (the bit-state list leaves that to
  /// `get`).
  bool passedCovers;
};

const ListKind kLists[] = {
    {"exact", [] { return std::make_unique<CSSPassedWaitingList>(); }, true},
    {"convex hull", [] { return std::make_unique<CHPassedWaitingList>(); }, true},
    {"bit-state", [] { return std::make_unique<CSSBitStateHashingPassedWaitingList>(); }, false},
    {"sweep line", [] { return std::make_unique<CSSSweepLinePassedWaitingList>(); }, true},
    {"convex-hull sweep line", [] { return std::make_unique<CHSweepLinePassedWaitingList>(); },
     true},
};

TEST(CostBound, NoListHandsOutAStateWhoseSuccessorsTheBoundRefusesAll) {
  struct Case {
    std::int32_t leastStep;
    std::int32_t bound; // -1: no bound was ever sent
    std::vector<std::int32_t> handedOut;
  };
  // States of cost 0 to 4 wait, stored before the bound arrives.
  const Case cases[] = {
      {1, -1, {0, 1, 2, 3, 4}},         // no bound: every state
      {1, 0x3fffffff, {0, 1, 2, 3, 4}}, // the bound that bounds nothing
      {0, 3, {0, 1, 2}},                // a step may cost nothing: below the bound goes on
      {1, 3, {0, 1}},                   // each step costs one: 2 leads to 3 at least
      {2, 3, {0}},
      {1, 1, {}},
      {0, 0, {}},
  };
  for (const ListKind &kind : kLists) {
    for (const Case &c : cases) {
      const std::string what = std::string(kind.name) + ", step " + std::to_string(c.leastStep) +
                               ", bound " + std::to_string(c.bound);
      BoundedList rig(kind.make, c.leastStep);
      for (std::int32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(rig.put(i, 1)) << what;
      }
      if (c.bound >= 0) {
        rig.list->setProperty(verifier::MINCOST, &c.bound);
      }
      EXPECT_EQ(rig.drain(), c.handedOut) << what;
      EXPECT_EQ(rig.list->size(), 0u) << what;
      EXPECT_EQ(rig.statesInUse(), 0) << what << ": the state the test unpacked went back";
    }
  }
}

TEST(CostBound, AStateLeftUnexpandedIsReleasedAsAnExpandedOne) {
  // The bound leaves nothing to a state of cost 2 (step 1, bound 3). Retained, it stays passed
  // and covers the same state met again; not retained, it goes from the store as an expanded
  // state that the reduction need not keep goes.
  const std::int32_t bound = 3;
  for (const ListKind &kind : kLists) {
    for (const std::int32_t retainFlag : {0, 1}) {
      const std::string what = std::string(kind.name) + ", retain " + std::to_string(retainFlag);
      BoundedList rig(kind.make, 1);
      ASSERT_TRUE(rig.put(2, retainFlag)) << what;
      ASSERT_TRUE(rig.put(1, retainFlag)) << what;
      rig.list->setProperty(verifier::MINCOST, &bound);
      EXPECT_EQ(rig.take(), 1) << what;
      // (Before the next get: past the line, a sweep-line list lets go of its passed states.)
      if (kind.passedCovers) {
        EXPECT_EQ(rig.put(2, retainFlag), retainFlag == 0) << what;
      }
      EXPECT_EQ(rig.drain(), (std::vector<std::int32_t>{})) << what;
      EXPECT_EQ(rig.statesInUse(), 0) << what;
    }
  }
}

} // namespace

#endif
