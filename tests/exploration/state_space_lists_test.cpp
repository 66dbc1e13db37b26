// Whole state spaces through the list that each representation brings: the bit-state list of the
// under-approximation reaches the discrete parts of the exact list when its table is large enough
// and fewer when it is small, the convex-hull list of the over-approximation at least those, and
// on a model with progress measures the sweep-line lists reach what the lists without sweep line
// reach while holding fewer entries at the peak.

#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "explorer.h"
#include "generated_models.h"
#include "list_search.h"

namespace {

using namespace exploration_test;

/// A generated model ("fischer 4", "fischer-rounds 4 3") or a file below the source tree
/// ("examples/mutex.xml").
LoadedModel load(const std::string &name) {
  if (name.find(".xml") == std::string::npos) {
    return compileModelText(generatedModel(name), name);
  }
  return loadModel(std::string(KARVEL_SOURCE_DIR) + "/" + name);
}

/// Fischer's protocol, CSMA/CD and the examples whose state spaces are finite.
const char *const kModels[] = {"fischer 4",
                               "fischer 5",
                               "csmacd 4",
                               "csmacd 5",
                               "examples/mutex.xml",
                               "examples/train-gate.xml",
                               "examples/fischer-scalarset.xml",
                               "examples/lottery.xml"};

/// Models with a progress measure whose state spaces are finite: the count of rounds steps back
/// to 0 every few rounds, so some states land behind the sweep line.
const char *const kProgressModels[] = {"tests/exploration/fixtures/rounds.xml",
                                       "fischer-rounds 4 3", "fischer-rounds 5 4"};

struct Explored {
  ExploreResult result;
  std::set<DiscretePart> parts; ///< the discrete parts of the explored states
};

Explored explore(LoadedModel &model, const ExploreOptions &options) {
  Explorer explorer(model, options);
  Explored out;
  out.result =
      explorer.run([&](SymbolicState &state) { out.parts.insert(partOf(*model.system, state)); });
  EXPECT_FALSE(out.result.limited);
  return out;
}

ExploreOptions with(Approximation approximation, std::int32_t hashBits = 27) {
  ExploreOptions options;
  options.approximation = approximation;
  options.hashBits = hashBits;
  return options;
}

bool includes(const std::set<DiscretePart> &larger, const std::set<DiscretePart> &smaller) {
  return std::includes(larger.begin(), larger.end(), smaller.begin(), smaller.end());
}

TEST(StateSpaceLists, TheListFollowsTheRepresentationAndTheProgressMeasures) {
  struct Case {
    Approximation approximation;
    bool compact;
    bool progress; ///< a model with progress measures
    bool sweepLine;
    const std::type_info &list;
  };
  const Case cases[] = {
      {Approximation::None, false, false, true, typeid(CSSPassedWaitingList)},
      {Approximation::None, true, false, true, typeid(CSSPassedWaitingList)},
      {Approximation::None, false, true, true, typeid(CSSSweepLinePassedWaitingList)},
      {Approximation::None, true, true, true, typeid(CSSSweepLinePassedWaitingList)},
      {Approximation::None, false, true, false, typeid(CSSPassedWaitingList)},
      {Approximation::Under, false, false, true, typeid(CSSBitStateHashingPassedWaitingList)},
      {Approximation::Under, false, true, true, typeid(CSSBitStateHashingPassedWaitingList)},
      {Approximation::Over, false, false, true, typeid(CHPassedWaitingList)},
      {Approximation::Over, false, true, true, typeid(CHSweepLinePassedWaitingList)},
      {Approximation::Over, false, true, false, typeid(CHPassedWaitingList)},
  };
  LoadedModel plain = load("fischer 3");
  LoadedModel rounds = load("fischer-rounds 3 2");
  for (const Case &c : cases) {
    ExploreOptions options = with(c.approximation, 12);
    options.compact = c.compact;
    options.sweepLine = c.sweepLine;
    Explorer explorer(c.progress ? rounds : plain, options);
    const PassedWaitingList &list = explorer.list();
    EXPECT_EQ(typeid(list), c.list) << c.list.name() << " compact " << c.compact << " progress "
                                    << c.progress << " sweep " << c.sweepLine;
    if (const auto *bits = dynamic_cast<const CSSBitStateHashingPassedWaitingList *>(&list)) {
      EXPECT_EQ(bits->hashBits(), 12u);
    }
  }
  // The list that refuses only equal zones compares exact zones.
  ExploreOptions equalZones = with(Approximation::Over);
  equalZones.inclusion = false;
  EXPECT_THROW(Explorer(plain, equalZones), ExploreRefusal);
}

TEST(StateSpaceLists, TheSweepLineIsOnUnlessTheEnvironmentTurnsItOff) {
  const char *const name = "KARVEL_DISABLE_SWEEPLINE";
  const char *saved = std::getenv(name);
  const std::string kept = saved != nullptr ? saved : "";
  unsetenv(name);
  EXPECT_TRUE(ExploreOptions().sweepLine);
  setenv(name, "", 1); // set, if empty
  EXPECT_FALSE(ExploreOptions().sweepLine);
  if (saved != nullptr) {
    setenv(name, kept.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

TEST(StateSpaceLists, UnderApproximationWithThirtyHashBitsReachesTheDiscretePartsOfDbm) {
  // 2^30 bits leave about n^2 / 2^31 collisions: none expected below 10,000 states, about three
  // among the lottery's 76,000, which breadth-first search survives without losing a part
  // (depth-first search there loses two).
  for (const char *name : kModels) {
    LoadedModel model = load(name);
    const Explored exact = explore(model, ExploreOptions());
    const Explored under = explore(model, with(Approximation::Under, 30));
    EXPECT_EQ(under.parts, exact.parts) << name;
    // Passed states are only bits: nothing counts them.
    EXPECT_EQ(under.result.stored, 0) << name;
    EXPECT_GT(under.result.peakStored, 0u) << name;
    EXPECT_EQ(model.system->statesHandedOut(), model.system->statesReturned()) << name;
  }
}

TEST(StateSpaceLists, UnderApproximationWithATinyTableMissesDiscreteParts) {
  // 2^5 bits: once they are all set no state is handed out any more.
  LoadedModel model = load("fischer 5");
  const Explored exact = explore(model, ExploreOptions());
  const Explored tiny = explore(model, with(Approximation::Under, 5));
  EXPECT_TRUE(includes(exact.parts, tiny.parts));
  EXPECT_LT(tiny.parts.size(), exact.parts.size() / 2);
  EXPECT_LE(tiny.result.explored, 32u);
  // Never more than the exact parts; all of them once collisions are rare (a thousand states in
  // 2^24 bits).
  for (std::int32_t bits : {10, 16, 24}) {
    const Explored larger = explore(model, with(Approximation::Under, bits));
    EXPECT_TRUE(includes(exact.parts, larger.parts)) << bits;
    if (bits == 24) {
      EXPECT_EQ(larger.parts, exact.parts);
    }
  }
}

TEST(StateSpaceLists, OverApproximationReachesASupersetWithOneHullPerDiscretePart) {
  for (const char *name : kModels) {
    LoadedModel model = load(name);
    // Every explored state stays stored (no reduction), so each discrete part keeps its hull.
    ExploreOptions options;
    options.reduction = 0;
    const Explored exact = explore(model, options);
    options.approximation = Approximation::Over;
    const Explored over = explore(model, options);
    EXPECT_TRUE(includes(over.parts, exact.parts)) << name;
    EXPECT_EQ(static_cast<std::size_t>(over.result.stored), over.parts.size()) << name;
    EXPECT_LE(over.result.stored, exact.result.stored) << name;
  }
}

TEST(StateSpaceLists, TheSweepLineReachesTheSameDiscretePartsWithFewerEntriesAtThePeak) {
  for (const char *name : kProgressModels) {
    LoadedModel model = load(name);
    ASSERT_FALSE(model.system->getProgressMeasures().empty()) << name;
    for (SearchOrder order : {SearchOrder::BreadthFirst, SearchOrder::DepthFirst}) {
      for (bool compact : {false, true}) {
        ExploreOptions options;
        options.order = order;
        options.compact = compact;
        options.sweepLine = false;
        const Explored whole = explore(model, options);
        options.sweepLine = true;
        const Explored swept = explore(model, options);
        const std::string what = std::string(name) + (compact ? ", compact" : ", dbm") +
                                 (order == SearchOrder::DepthFirst ? ", dfs" : ", bfs");
        EXPECT_EQ(swept.parts, whole.parts) << what;
        EXPECT_LT(swept.result.peakStored, whole.result.peakStored) << what;
      }
    }
    // Over-approximated, with and without sweep line: at least the exact parts.
    const Explored exact = explore(model, ExploreOptions());
    for (bool sweepLine : {false, true}) {
      ExploreOptions options = with(Approximation::Over);
      options.sweepLine = sweepLine;
      EXPECT_TRUE(includes(explore(model, options).parts, exact.parts))
          << name << (sweepLine ? ", convex-hull sweep line" : ", convex hull");
    }
    EXPECT_EQ(model.system->statesHandedOut(), model.system->statesReturned()) << name;
  }
}

} // namespace

#endif
