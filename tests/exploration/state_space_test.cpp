// Whole state spaces explored through the registry's stages and the passed/waiting list, as a
// reachability search runs them: Fischer's protocol and CSMA/CD of 4 to 6 processes and the
// examples, in every search order, representation and extrapolation.

#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "explorer.h"
#include "generated_models.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model_mutation.h"
#include "test_seed.h"

namespace {

using namespace exploration_test;

// Takes the file name without its extension, so "mutex" gives examples/mutex.xml below the source
// directory set at compile time.
std::string example(const std::string &name) {
  return std::string(KARVEL_SOURCE_DIR) + "/examples/" + name + ".xml";
}

/// The models of these tests: Fischer's protocol and CSMA/CD, the examples whose state spaces are
/// finite and small, and fixtures with priorities and with clock guards on broadcast receivers.
const char *const kModels[] = {"fischer 4",
                               "fischer 5",
                               "fischer 6",
                               "csmacd 4",
                               "csmacd 5",
                               "csmacd 6",
                               "mutex",
                               "train-gate",
                               "fischer-scalarset",
                               "fixtures/broadcast",
                               "fixtures/priority_clocks",
                               "fixtures/priority_partial"};

// One run's counts together with the text of each state visited. Comparing the vectors checks the
// order and number of visits, while comparing parts() checks only which discrete parts were
// reached.
struct Explored {
  ExploreResult result;
  std::vector<std::string> discrete; ///< each explored state's discrete part, in order

  // Several zones can share one discrete part, so the set drops repeats along with the order.
  std::set<std::string> parts() const { return {discrete.begin(), discrete.end()}; }
};

// The text serves as a comparison key: states whose text is equal count as one in parts().
std::string discreteOf(System &system, SymbolicState &state) {
  std::ostringstream out;
  system.printState(state, out, nullptr);
  return out.str();
}

// Runs one search with a fresh Explorer on a model that the caller may reuse. The Explorer is gone
// on return, so a check of statesInUse afterwards also covers its destruction.
Explored explore(LoadedModel &model, const ExploreOptions &options) {
  // The generator behind srand48 is shared by the whole process. Seeding it before each run keeps
  // one search from depending on how many numbers an earlier one drew.
  srand48(options.seed);
  Explorer explorer(model, options);
  Explored out;
  // The callback keeps only text, so no state is held beyond its visit.
  out.result = explorer.run(
      [&](SymbolicState &state) { out.discrete.push_back(discreteOf(*model.system, state)); });
  return out;
}

// All options but the order and seed keep their defaults. The seed takes effect only when the
// caller passes it to srand48, as explore() does.
ExploreOptions withOrder(SearchOrder order, long seed = 0) {
  ExploreOptions options;
  options.order = order;
  options.seed = seed;
  return options;
}

TEST(StateSpace, FischerKeepsMutualExclusionAndEveryProcessReachesItsCriticalSection) {
  struct Case {
    std::int32_t n;
    std::uint64_t explored;
    // Signed, unlike the explored count, because the list reports its size that way; comparisons
    // between the two need a cast.
    std::int32_t stored;
  };
  // 4 and 6 as other tools count them with lower/upper extrapolation, inclusion and breadth-first
  // search; 5 as this one does.
  const Case cases[] = {{4, 268, 220}, {5, 977, 727}, {6, 3458, 2378}};
  for (const Case &c : cases) {
    LoadedModel model = loadNamedModel("fischer " + std::to_string(c.n));
    // Collects process indices over the whole search. Without it, a model in which nobody ever
    // enters "cs" would pass the exclusion check trivially.
    std::set<std::int32_t> entered;
    std::uint64_t violations = 0;
    Explorer explorer(model, ExploreOptions());
    const ExploreResult result = explorer.run([&](SymbolicState &state) {
      std::int32_t inside = 0;
      for (std::int32_t p = 0; p < state.getStaticProcessCount(); ++p) {
        if (state.getLocation(static_cast<std::uint32_t>(p))->getName() == "cs") {
          ++inside;
          entered.insert(p);
        }
      }
      // Counts states and not pairs of processes: three processes inside at once still add one
      // violation.
      violations += inside > 1 ? 1 : 0;
    });
    EXPECT_EQ(violations, 0u) << "fischer " << c.n;
    EXPECT_EQ(entered.size(), static_cast<std::size_t>(c.n)) << "fischer " << c.n;
    EXPECT_EQ(result.explored, c.explored) << "fischer " << c.n;
    EXPECT_EQ(result.stored, c.stored) << "fischer " << c.n;
    EXPECT_FALSE(result.limited);
    // The explorer is still alive here, so the run itself must have given its states back, without
    // help from a destructor.
    EXPECT_EQ(statesInUse(*model.system), 0);
  }
}

// The compact flag may change how zones are stored but not what the search sees, so each order
// runs twice per model, differing in that flag alone.
TEST(StateSpace, BothRepresentationsCountAlikeInEveryOrder) {
  const ExploreOptions orders[] = {withOrder(SearchOrder::BreadthFirst),
                                   withOrder(SearchOrder::DepthFirst),
                                   withOrder(SearchOrder::RandomDepthFirst, 11)};
  for (const char *name : kModels) {
    LoadedModel model = loadNamedModel(name);
    // Taken by value because the flag is switched on below; the array must stay unchanged for the
    // next model.
    for (ExploreOptions options : orders) {
      const Explored dbm = explore(model, options);
      options.compact = true;
      const Explored compact = explore(model, options);
      EXPECT_EQ(compact.result.explored, dbm.result.explored) << name;
      EXPECT_EQ(compact.result.stored, dbm.result.stored) << name;
      // Compares the vectors element by element, so the visiting order must match too. For the
      // random order this holds only because explore() seeds both runs with 11.
      EXPECT_EQ(compact.discrete, dbm.discrete) << name;
    }
  }
}

TEST(StateSpace, EveryOrderExploresTheSameDiscreteParts) {
  for (const char *name : kModels) {
    LoadedModel model = loadNamedModel(name);
    const Explored bfs = explore(model, withOrder(SearchOrder::BreadthFirst));
    for (const ExploreOptions &options :
         {withOrder(SearchOrder::DepthFirst), withOrder(SearchOrder::RandomDepthFirst, 1),
          withOrder(SearchOrder::RandomDepthFirst, 2)}) {
      const Explored other = explore(model, options);
      // With inclusion on, the zone counts depend on whether a larger zone arrives before or after
      // the smaller ones it covers. Only the set of discrete parts is independent of the order.
      EXPECT_EQ(other.parts(), bfs.parts()) << name;
    }

    // Storing every distinct zone and dropping none after exploration, each order explores and
    // stores exactly the same states.
    std::vector<ExploreResult> counts;
    // Copies each entry, since inclusion and reduction are changed for this comparison only.
    for (ExploreOptions options :
         {withOrder(SearchOrder::BreadthFirst), withOrder(SearchOrder::DepthFirst),
          withOrder(SearchOrder::RandomDepthFirst, 1),
          withOrder(SearchOrder::RandomDepthFirst, 2)}) {
      options.inclusion = false;
      options.reduction = 0;
      counts.push_back(explore(model, options).result);
    }
    // The first entry is the breadth-first run, which serves as the reference for the others.
    for (const ExploreResult &r : counts) {
      EXPECT_EQ(r.explored, counts.front().explored) << name;
      EXPECT_EQ(r.stored, counts.front().stored) << name;
      // Nothing is covered or dropped in this setting, so each stored state is explored exactly
      // once and the two counts coincide.
      EXPECT_EQ(static_cast<std::uint64_t>(r.stored), r.explored) << name;
    }
  }
}

TEST(StateSpace, ExtrapolationsAndInclusionExploreTheSameDiscreteParts) {
  // The finer extrapolations multiply the zones of the larger models (difference extrapolation
  // stores 145,945 zones of Fischer 6): the smaller ones show the same.
  for (const char *name :
       {"fischer 4", "fischer 5", "csmacd 4", "csmacd 5", "mutex", "train-gate"}) {
    LoadedModel model = loadNamedModel(name);
    // The reference is the coarsest setting, with inclusion, so it is expected to store the fewest
    // zones.
    const Explored lowerUpper = explore(model, ExploreOptions());
    struct Variant {
      const char *what;
      Extrapolation extrapolation;
      bool inclusion;
    };
    // The variant with lower/upper extrapolation and inclusion repeats the reference; the others
    // are finer or keep zones that inclusion would discard.
    const Variant variants[] = {
        {"difference", Extrapolation::Difference, true},
        {"local", Extrapolation::Local, true},
        {"lower/upper", Extrapolation::LowerUpper, true},
        {"lower/upper without inclusion", Extrapolation::LowerUpper, false},
        {"difference without inclusion", Extrapolation::Difference, false},
    };
    for (const Variant &v : variants) {
      ExploreOptions options;
      options.extrapolation = v.extrapolation;
      options.inclusion = v.inclusion;
      const Explored other = explore(model, options);
      EXPECT_EQ(other.parts(), lowerUpper.parts()) << name << ", " << v.what;
      // A finer abstraction may split zones but never merge more of them, so its count can equal
      // the reference or exceed it, not fall below.
      EXPECT_GE(other.result.stored, lowerUpper.result.stored) << name << ", " << v.what;
    }
  }
}

TEST(StateSpace, WithoutExtrapolationOnlyBoundedClocksOrInclusionEndTheSearch) {
  ExploreOptions none;
  none.extrapolation = Extrapolation::None;
  // A cap for the runs expected to end by themselves: a search that fails to do so reports limited
  // and fails the test instead of running on.
  none.maxStates = 100000;
  // Train-gate bounds every active clock by an invariant; on Fischer's protocol a process
  // waiting forever lets the others push its clock up, round after round, so only inclusion
  // of the ever smaller zones ends the search.
  for (const char *name : {"train-gate", "csmacd 4", "fischer 4"}) {
    LoadedModel model = loadNamedModel(name);
    const Explored bounded = explore(model, none);
    EXPECT_FALSE(bounded.result.limited) << name;
    // Extrapolation may only merge zones, never add a reachable discrete part, so the exact search
    // must find the same set.
    EXPECT_EQ(bounded.parts(), explore(model, ExploreOptions()).parts()) << name;
  }
  LoadedModel fischer = loadNamedModel("fischer 4");
  ExploreOptions unbounded = none;
  unbounded.inclusion = false;
  // This run is expected to hit its cap, so a lower one saves time.
  unbounded.maxStates = 20000;
  const Explored limited = explore(fischer, unbounded);
  EXPECT_TRUE(limited.result.limited);
  // The cap is exact: the search stops at the state that reaches it, not one later.
  EXPECT_EQ(limited.result.explored, 20000u);
  // A search cut short still has states waiting, and these must return to the pool as well.
  EXPECT_EQ(statesInUse(*fischer.system), 0);
}

TEST(StateSpace, RunsAreRepeatable) {
  LoadedModel model = loadNamedModel("csmacd 5");
  for (const ExploreOptions &options :
       {withOrder(SearchOrder::BreadthFirst), withOrder(SearchOrder::RandomDepthFirst, 5)}) {
    const Explored first = explore(model, options);
    const Explored second = explore(model, options);
    EXPECT_EQ(second.discrete, first.discrete);
    EXPECT_EQ(second.result.stored, first.result.stored);

    // The same pipeline again after `clear`.
    srand48(options.seed);
    Explorer explorer(model, options);
    // This run needs no visitor; it serves to fill the list, so that clear() has something to
    // remove.
    explorer.run();
    explorer.clear();
    EXPECT_EQ(explorer.list().totalSize(), 0);
    // The run before clear() has drawn from the generator, so it is seeded again; otherwise a
    // random order would take another path than the first run.
    srand48(options.seed);
    Explored again;
    again.result = explorer.run(
        [&](SymbolicState &state) { again.discrete.push_back(discreteOf(*model.system, state)); });
    EXPECT_EQ(again.discrete, first.discrete);
    EXPECT_EQ(again.result.stored, first.result.stored);
  }
}

TEST(StateSpace, AQueryCountsTheNewStatesSatisfyingIt) {
  LoadedModel fischer = loadNamedModel("fischer 4");
  struct Case {
    const char *query;
    // Whether at least one state must satisfy the query; false marks a query that no reachable
    // state satisfies.
    bool some;
  };
  const Case cases[] = {
      {"P(1).cs", true},
      {"P(1).cs && P(2).cs", false},
      {"id == 3 && P(3).wait", true},
  };
  const Explored all = explore(fischer, ExploreOptions());
  for (const Case &c : cases) {
    ExploreOptions options;
    options.query = c.query;
    const Explored e = explore(fischer, options);
    EXPECT_EQ(e.result.satisfying > 0, c.some) << c.query;
    // The bound is strict even for satisfiable queries, so a query that is ignored and lets every
    // state through fails here.
    EXPECT_LT(e.result.satisfying, all.result.satisfying) << c.query;
    // The query filters what is counted, not what is searched: finding a match neither ends the
    // search nor prunes it.
    EXPECT_EQ(e.result.stored, all.result.stored) << c.query;
  }
  // Without a query every new state reaches the end of the chain.
  EXPECT_GE(all.result.satisfying, static_cast<std::uint64_t>(all.result.stored));

  for (const char *wrong : {"P(1).nowhere", "x >", "deadlock"}) {
    ExploreOptions options;
    options.query = wrong;
    // The query is checked in the constructor, so the refusal comes before any state is explored.
    // The three cases are an unknown location, an incomplete expression and a deadlock query.
    EXPECT_THROW(Explorer(fischer, options), ExploreRefusal) << wrong;
  }
}

TEST(StateSpace, AQueryBringsItsClockBoundsToTheExtrapolation) {
  // Clocks compared with 100 in the query are told apart up to 100, which no guard or invariant
  // of the model does: more zones.
  LoadedModel trains = loadNamedModel("train-gate");
  const Explored plain = explore(trains, ExploreOptions());
  ExploreOptions clocks;
  clocks.query = "Train(0).x > 100 && Train(1).x > 100";
  const Explored bounded = explore(trains, clocks);
  EXPECT_GT(bounded.result.stored, plain.result.stored);
  // The added bounds split zones but leave reachability as it was.
  EXPECT_EQ(bounded.parts(), plain.parts());
}

TEST(StateSpace, ADivisionByZeroDeepInASearchEndsAtItsPositionWithEveryStateBack) {
  LoadedModel model = loadModel(std::string(KARVEL_TEST_DIR) + "/fixtures/division.xml");
  for (const ExploreOptions &options :
       {withOrder(SearchOrder::BreadthFirst), withOrder(SearchOrder::DepthFirst),
        withOrder(SearchOrder::RandomDepthFirst, 3)}) {
    srand48(options.seed);
    // Counts the visits before the exception, to show that the search was well under way when it
    // was thrown.
    std::uint64_t explored = 0;
    {
      // The inner block ends the explorer's life before the last pool check, so the pool is
      // checked both with the explorer alive and after its destruction.
      Explorer explorer(model, options);
      try {
        explorer.run([&](SymbolicState &) { ++explored; });
        ADD_FAILURE() << "the search ended without the division";
      } catch (const CannotEvaluateExpression &e) {
        EXPECT_STREQ(e.what(), "Division by zero");
        // The exception carries only text offsets. Adding it as an error to the parsed document
        // turns them into an element path that can be compared.
        model.parsed->addError(static_cast<std::uint32_t>(e.getPosition().start),
                               static_cast<std::uint32_t>(e.getPosition().end), e.what());
        // The model is shared by the three orders and each adds its own error, so the latest one
        // is read.
        const VEXA::error_t &error = model.parsed->getErrors().back();
        EXPECT_EQ(error.start.path, "/nta/template[1]/transition[2]/label[2]");
      }
      EXPECT_EQ(statesInUse(*model.system), 0) << "states in flight went back to the pool";
    }
    EXPECT_GT(explored, 5u) << "the division waits for the counter";
    EXPECT_EQ(statesInUse(*model.system), 0);
  }
}

TEST(StateSpace, MutatedExamplesEndInCountsOrAnError) {
  const std::uint32_t seed = karvel::test::seed(20260117u);
  std::mt19937 random(seed);
  int explored = 0;
  int refused = 0;
  for (const char *name : {"mutex", "train-gate", "lottery", "sensors", "priorities", "dispatch",
                           "fischer-scalarset", "jobs"}) {
    // Read once per example; each round mutates this unchanged text, so mutations do not pile up
    // from round to round.
    std::string xml;
    {
      std::ifstream in(example(name), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      xml = text.str();
    }
    for (int round = 0; round < 24; ++round) {
      std::string mutated = karvel::test::mutate(xml, random);
      // Odd rounds mutate twice, which reaches combinations that a single change cannot.
      if (round % 2 == 1) {
        mutated = karvel::test::mutate(mutated, random);
      }
      // Declared outside the try block because the search below needs it after compilation has
      // succeeded.
      LoadedModel model;
      try {
        model = compileModelText(mutated, name);
      } catch (const std::runtime_error &) {
        continue; // a model error: the search never starts
      }
      if (model.system->getProcessCount() > 12 || model.system->getClockCount() > 13) {
        continue; // a size grown by the mutation: too large a state space for a test
      }
      ExploreOptions options;
      // A mutation can remove the bounds that keep a state space finite, so each search is capped.
      options.maxStates = 3000;
      // Rounds 0, 3, 6 and so on, 8 of the 24, use the random order.
      options.order = round % 3 == 0 ? SearchOrder::RandomDepthFirst : SearchOrder::BreadthFirst;
      try {
        Explorer explorer(model, options);
        explorer.run();
        ++explored;
      } catch (const CannotEvaluateExpression &) {
        // Counts only models that compiled and were small enough but were then rejected by the
        // explorer or stopped during the search.
        ++refused;
      } catch (const InitialStateUndefinedException &) {
        ++refused;
      } catch (const ExploreRefusal &) {
        ++refused;
      } catch (const KarvelException &) {
        ++refused;
      } catch (const std::exception &e) {
        // Any other standard exception is a failure, recorded with its round and seed so that the
        // remaining rounds still run.
        ADD_FAILURE() << name << " round " << round << " seed " << seed << ": " << e.what();
      }
      // Checked after a completed search and a refused one alike; the explorer has been destroyed
      // by now in both cases.
      EXPECT_EQ(statesInUse(*model.system), 0) << name << " round " << round << " seed " << seed;
    }
  }
  // Guards against a run in which every mutant was rejected and nothing was tested.
  EXPECT_GT(explored, 0) << "seed " << seed;
  RecordProperty("explored", explored);
  RecordProperty("refused", refused);
}

} // namespace

#endif
