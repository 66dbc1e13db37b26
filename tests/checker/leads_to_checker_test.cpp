// Leads-to as a reachability search for p whose p-states each start a liveness search for a run
// on which not q holds for ever.

#include <gtest/gtest.h>

#include <string>

#include "leads_to_kit.h"

namespace {

struct LeadsToCase {
  const char *p;
  const char *q;
  bool found;
  bool livenessRuns; ///< some p-state reached the liveness search's stack
  bool stopsEarly;   ///< the reachability search stopped before taking every state
};

// The chain A..E leads into F, which loops for ever; breadth first, so the p-states come in
// chain order.
const LeadsToCase kCases[] = {
    // No reachable p-state: the liveness search never stacks anything.
    {"x > 5", "P.A", false, false, false},
    // A satisfies p and q, so the liveness search from it ends at once; the search goes on to
    // C, from which not q holds along C..F and F's loop.
    {"P.A || P.C", "P.A", true, true, true},
    // From A the run stops at B (q) and B is q itself; C's runs reach F's loop: that first
    // witness ends both searches before D, E and F are taken.
    {"true", "P.B", true, true, true},
    // Every run reaches F, which is q, and stays there: holds.
    {"true", "P.F", false, true, false},
};

TEST(LeadsToChecker, ReachabilityHandsEachPStateToTheLivenessSearch) {
  for (const LeadsToCase &c : kCases) {
    SCOPED_TRACE(std::string(c.p) + " --> " + c.q);
    auto model = exploration_test::loadModel(liveness_test::checkerFixture("leads_to_chain.xml"));
    const leads_to_test::Verdict verdict = leads_to_test::checkLeadsTo(model, c.p, c.q);
    EXPECT_EQ(verdict.found, c.found);
    EXPECT_EQ(verdict.livenessPushes > 0, c.livenessRuns);
    EXPECT_EQ(verdict.explored < 6, c.stopsEarly) << verdict.explored;
    if (c.found) {
      // A cycle: F's loop closes onto F.
      EXPECT_NE(verdict.first, -1);
      EXPECT_NE(verdict.second, -1);
    }
  }
}

} // namespace
