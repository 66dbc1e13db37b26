// Whole searches of compiled models through each passed/waiting list: the exact lists (with and
// without sweep line) reach exactly the discrete parts that the plain list reaches, the
// over-approximating ones at least those, the bit-state one at most those.

#if KARVEL_HAVE_MODEL_LOADER

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exploration/bit_state_passed_waiting_list.h"
#include "exploration/ch_passed_waiting_list.h"
#include "exploration/sweep_line_passed_waiting_list.h"
#include "list_fixture.h"
#include "list_search.h"

namespace {

using namespace exploration_test;

enum class Expect { Same, Superset, Subset };

struct ListKind {
  const char *name;
  std::function<std::unique_ptr<PassedWaitingList>()> make;
  Expect expect;
};

const ListKind kLists[] = {
    {"convex hull", [] { return std::make_unique<CHPassedWaitingList>(); }, Expect::Superset},
    {"bit-state", [] { return std::make_unique<CSSBitStateHashingPassedWaitingList>(); },
     Expect::Subset},
    {"sweep line", [] { return std::make_unique<CSSSweepLinePassedWaitingList>(); }, Expect::Same},
    {"convex-hull sweep line", [] { return std::make_unique<CHSweepLinePassedWaitingList>(); },
     Expect::Superset},
};

SearchResult search(System &system, PassedWaitingList &list, int order) {
  list.setProperty(verifier::STATE_ORDER, &order);
  list.setProperty(verifier::SYSTEM, &system);
  ListSearch search(system, list);
  return search.run(2000000);
}

void compareLists(const std::string &name, System &system, std::vector<int> orders = {0, 1}) {
  for (int order : orders) {
    CSSPassedWaitingList plain;
    const SearchResult exact = search(system, plain, order);
    ASSERT_TRUE(exact.complete) << name;
    for (const ListKind &kind : kLists) {
      std::unique_ptr<PassedWaitingList> list = kind.make();
      const SearchResult result = search(system, *list, order);
      ASSERT_TRUE(result.complete) << name << " " << kind.name;
      const bool covers = std::includes(result.parts.begin(), result.parts.end(),
                                        exact.parts.begin(), exact.parts.end());
      const bool within = std::includes(exact.parts.begin(), exact.parts.end(),
                                        result.parts.begin(), result.parts.end());
      const std::string what = name + ", " + kind.name + ", order " + std::to_string(order);
      switch (kind.expect) {
      case Expect::Same:
        EXPECT_EQ(result.parts, exact.parts) << what;
        break;
      case Expect::Superset:
        EXPECT_TRUE(covers) << what;
        break;
      case Expect::Subset:
        EXPECT_TRUE(within) << what;
        // 2^27 bits: n states collide about n^2 / 2^28 times, which is a surprise for a few
        // thousand states but expected for tens of thousands.
        if (exact.explored < 5000) {
          EXPECT_EQ(result.parts.size(), exact.parts.size()) << what;
        }
        break;
      }
    }
    EXPECT_EQ(system.statesHandedOut(), system.statesReturned()) << name;
  }
}

TEST(ListSearch, EveryListReachesWhatItShouldOnAModelWithProgress) {
  LoadedModel model = loadModel(std::string(KARVEL_TEST_DIR) + "/fixtures/rounds.xml");
  ASSERT_TRUE(model.complete());
  ASSERT_EQ(model.system->getProgressMeasures().size(), 2u);
  compareLists("rounds", *model.system);

  // The sweep line deletes layers as it goes, so it stores less at its peak, and the regress
  // from round 4 to 0 leaves persistent states behind the line.
  CSSPassedWaitingList plain;
  const SearchResult exact = search(*model.system, plain, 0);
  CSSSweepLinePassedWaitingList sweep;
  const SearchResult swept = search(*model.system, sweep, 0);
  EXPECT_LT(swept.peakStored, exact.peakStored);
  EXPECT_GT(sweep.deletedLayers(), 0u);
}

TEST(ListSearch, EveryListReachesWhatItShouldOnTheExamples) {
  struct Example {
    const char *file;
    std::vector<int> orders; // the lottery's 76,000 states are searched breadth-first only
  };
  const Example examples[] = {
      {"mutex.xml", {0, 1}}, {"train-gate.xml", {0, 1}}, {"lottery.xml", {0}}};
  for (const Example &e : examples) {
    LoadedModel model = loadModel(std::string(KARVEL_SOURCE_DIR) + "/examples/" + e.file);
    if (!model.complete()) {
      GTEST_SKIP() << e.file << ": the compiler does not build it";
    }
    compareLists(e.file, *model.system, e.orders);
  }
}

} // namespace

#endif
