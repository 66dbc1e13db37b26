// Whole state spaces explored depth first as the liveness search walks them (liveness
// transition stage, waiting stack, blocking successor stage, passed list first in the fan-out),
// against the reachability search through the passed/waiting list: the same discrete parts and,
// per discrete part, the same union of zones; what the search stack and the passed list refuse;
// repeated searches, the state limit and an evaluation error.

#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/federation.h"
#include "explorer.h"
#include "generated_models.h"
#include "liveness_explorer.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

using namespace exploration_test;

/// What a search saw: the discrete part of each state in order, and the union of the zones of
/// each discrete part.
struct Seen {
  std::vector<std::string> discrete;
  std::map<std::string, dbm::fed_t> zones;

  void record(System &system, SymbolicState &state) {
    std::ostringstream out;
    system.printState(state, out, nullptr);
    discrete.push_back(out.str());
    auto [entry, fresh] = zones.try_emplace(out.str(), state.getZone());
    if (!fresh) {
      entry->second.unionWith(state.getZone());
    }
  }
  std::set<std::string> parts() const { return {discrete.begin(), discrete.end()}; }
};

/// The states the reachability search explores, without the symmetry reduction, which the
/// liveness search does not make.
Seen reachable(LoadedModel &model, Extrapolation extrapolation) {
  ExploreOptions options;
  options.extrapolation = extrapolation;
  options.symmetry = false;
  Explorer explorer(model, options);
  Seen seen;
  explorer.run([&](SymbolicState &s) { seen.record(*model.system, s); });
  return seen;
}

/// The states the liveness exploration adds to its passed list.
Seen added(LoadedModel &model, const LivenessOptions &options, LivenessResult *result = nullptr) {
  LivenessExplorer explorer(model, options);
  Seen seen;
  const LivenessResult r = explorer.run([&](SymbolicState &s) { seen.record(*model.system, s); });
  if (result != nullptr) {
    *result = r;
  }
  return seen;
}

LivenessOptions passedAs(PassedRepresentation representation, std::int32_t bits = 27,
                         Extrapolation extrapolation = Extrapolation::Automatic) {
  LivenessOptions options;
  options.representation = representation;
  options.passedBits = bits;
  options.extrapolation = extrapolation;
  return options;
}

/// The discrete parts whose zone unions differ, or are in one map only.
std::vector<std::string> differentZones(const Seen &a, const Seen &b) {
  std::vector<std::string> out;
  for (const auto &[part, zone] : a.zones) {
    auto other = b.zones.find(part);
    if (other == b.zones.end() || !zone.isSubsetOf(other->second) ||
        !other->second.isSubsetOf(zone)) {
      out.push_back(part);
    }
  }
  for (const auto &[part, zone] : b.zones) {
    if (a.zones.count(part) == 0) {
      out.push_back(part);
    }
  }
  return out;
}

// The models of the comparison (the tool's tests compare the discrete parts of larger ones):
// Fischer's protocol and CSMA/CD, the examples with small state spaces, and fixtures with channel
// priorities, broadcast receivers with clock guards, both, and channels without direction.
const char *const kModels[] = {
    "fischer 4",
    "csmacd 4",
    "mutex",
    "train-gate",
    "fischer-scalarset",
    "fixtures/broadcast",
    "fixtures/priority_clocks",
    "fixtures/priority_partial",
    "fixtures/priority_channels",
    "fixtures/priority_broadcast",
    "fixtures/csp",
};

// With the difference extrapolation, inclusion keeps the union of the zones reached in each
// discrete part whatever the search order (the coarser extrapolations do not keep it on every
// model, not even between two orders of the reachability search), so a search that takes a zone
// part that a higher priority or a non-receiving process excludes, or that misses one, shows
// here even where it reaches no other discrete part.
TEST(LivenessExploration, ReachesTheZonesOfTheReachabilitySearch) {
  const Extrapolation difference = Extrapolation::Difference;
  for (const char *name : kModels) {
    LoadedModel model = loadNamedModel(name);
    const Seen reach = reachable(model, difference);
    LivenessResult result;
    const Seen dbm = added(model, passedAs(PassedRepresentation::Dbm, 27, difference), &result);
    EXPECT_EQ(dbm.parts(), reach.parts()) << name;
    const std::vector<std::string> wrong = differentZones(dbm, reach);
    EXPECT_TRUE(wrong.empty()) << name << ": " << wrong.size() << " parts differ, first "
                               << (wrong.empty() ? "" : wrong.front());
    // Every state pushed is finished and added once; each successor is pushed or refused.
    EXPECT_EQ(result.added, result.pushed) << name;
    EXPECT_EQ(result.successors, result.passed + result.onStack + result.pushed) << name;
    EXPECT_FALSE(result.limited) << name;

    // The compact store decides inclusion alike.
    const Seen compact = added(model, passedAs(PassedRepresentation::Compact, 27, difference));
    EXPECT_EQ(compact.discrete, dbm.discrete) << name;
    // One bit per zone: every distinct zone once (no two hashes meet here).
    const Seen under = added(model, passedAs(PassedRepresentation::Under, 30, difference));
    EXPECT_TRUE(differentZones(under, reach).empty()) << name;
    // One hull per discrete part: at least the reachable zones.
    const Seen over = added(model, passedAs(PassedRepresentation::Over, 27, difference));
    for (const auto &[part, zone] : reach.zones) {
      auto found = over.zones.find(part);
      ASSERT_NE(found, over.zones.end()) << name << ": " << part;
      dbm::fed_t hull = found->second;
      hull.convexHull();
      EXPECT_TRUE(zone.isSubsetOf(hull)) << name << ": " << part;
    }

    EXPECT_EQ(statesInUse(*model.system), 0) << name;
  }
}

// A cycle through the search path comes back to a stacked state, which is not in the passed list
// yet: the search stack refuses it, or the search would walk the cycle for ever. The initial
// state is the first pushed and the last finished.
TEST(LivenessExploration, TheSearchStackRefusesWhatItHoldsAndFinishesTheRootLast) {
  LoadedModel model = loadNamedModel("mutex");
  Seen seen;
  SymbolicState *root = model.system->getInitialState(nullptr);
  bool rootLast = false;
  LivenessExplorer explorer(model, LivenessOptions());
  const LivenessResult result = explorer.run([&](SymbolicState &s) {
    seen.record(*model.system, s);
    rootLast = s.equalsDiscrete(*root);
  });
  EXPECT_GT(result.onStack, 0u);
  EXPECT_GT(result.passed, 0u);
  EXPECT_GT(result.deepestSearch, 10u);
  EXPECT_TRUE(rootLast);
  root->recycle();
  EXPECT_EQ(statesInUse(*model.system), 0);
}

// The passed list keeps its states from one search to the next: a second search finds the
// initial state passed and adds nothing; after `clear` it adds the same states in the same order.
TEST(LivenessExploration, ASecondSearchFindsEverythingPassedUntilCleared) {
  const PassedRepresentation kinds[] = {PassedRepresentation::Dbm, PassedRepresentation::Compact,
                                        PassedRepresentation::Under, PassedRepresentation::Over};
  LoadedModel model = loadNamedModel("fischer 4");
  for (PassedRepresentation kind : kinds) {
    const auto name = static_cast<int>(kind);
    LivenessExplorer explorer(model, passedAs(kind, 20));
    Seen first;
    Seen again;
    explorer.run([&](SymbolicState &s) { first.record(*model.system, s); });
    const LivenessResult passed = explorer.run();
    EXPECT_EQ(passed.added, 0u) << name;
    EXPECT_EQ(passed.successors, 1u) << name;
    EXPECT_EQ(passed.passed, 1u) << name;
    explorer.clear();
    explorer.run([&](SymbolicState &s) { again.record(*model.system, s); });
    EXPECT_EQ(again.discrete, first.discrete) << name;
    EXPECT_EQ(statesInUse(*model.system), 0) << name;
  }
}

TEST(LivenessExploration, StopsAtItsStateLimitWithEveryStateBack) {
  LoadedModel model = loadNamedModel("fischer 5");
  LivenessOptions options;
  options.maxStates = 50;
  LivenessExplorer explorer(model, options);
  const LivenessResult result = explorer.run();
  EXPECT_TRUE(result.limited);
  EXPECT_EQ(result.pushed, 50u);
  EXPECT_LT(result.added, 50u) << "the states left on the stack are not finished";
  EXPECT_EQ(statesInUse(*model.system), 0);
}

// The division by zero lies several rounds deep; the search ends there with both stacks emptied
// and every state back, and the next search meets it again.
TEST(LivenessExploration, AnEvaluationErrorEndsTheSearchWithEveryStateBack) {
  LoadedModel model = loadNamedModel("fixtures/division");
  LivenessExplorer explorer(model, LivenessOptions());
  for (int round = 0; round < 2; ++round) {
    EXPECT_THROW(explorer.run(), CannotEvaluateExpression) << round;
    EXPECT_EQ(statesInUse(*model.system), 0) << round;
    explorer.clear();
  }
}

} // namespace

#endif // KARVEL_HAVE_MODEL_LOADER
