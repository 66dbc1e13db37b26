// Leads-to against its definition, one p-state at a time: "p --> q" fails exactly when a liveness
// search for not q, started from some reachable p-state on its own, finds a witness. Every
// witness of the leads-to run replays through path reconstruction into a run whose final part
// satisfies not q and closes a cycle or ends in a stuck or time-divergent state.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checker/path.h"
#include "model/symbolic_state.h"

#include "../exploration/explorer.h"
#include "../exploration/generated_models.h"
#include "../test_seed.h"
#include "leads_to_kit.h"

namespace {

using exploration_test::LoadedModel;

/// Whether some reachable p-state on its own starts a run on which not q holds for ever.
bool refutedStateByState(LoadedModel &model, const std::string &p, const std::string &q) {
  ExpressionRef goal = exploration_test::compileQuery(model, p);
  std::vector<SymbolicState *> pStates;
  {
    exploration_test::ExploreOptions options;
    options.reduction = 0;
    options.symmetry = false;
    exploration_test::Explorer explorer(model, options);
    explorer.run([&](const SymbolicState &state) {
      SymbolicState *copy = state.clone();
      if (goal->evaluate(copy) != 0) {
        pStates.push_back(copy);
      } else {
        copy->recycle();
      }
    });
  }
  bool refuted = false;
  std::size_t k = 0;
  for (; k < pStates.size() && !refuted; ++k) {
    liveness_test::LivenessRun run(model, "!(" + q + ")");
    refuted = !run.runFrom(pStates[k]).empty();
  }
  for (; k < pStates.size(); ++k) {
    pStates[k]->recycle();
  }
  return refuted;
}

/// The witness's run rebuilt exactly: its final part, from the state of `first` on, satisfies
/// not q; a cycle comes back to the discrete part it left.
void checkWitnessReplays(LoadedModel &model, FilterConfiguration &registry,
                         MemoryTraceStore &traces, const leads_to_test::Verdict &verdict,
                         const std::string &q) {
  System &system = *model.system;
  ExpressionRef notQ = exploration_test::compileQuery(model, "!(" + q + ")");
  SymbolicState *initial = system.getInitialState(nullptr);
  TraceRef toFirst = traces.getTrace(verdict.first);
  TraceRef toSecond = traces.getTrace(verdict.second);
  PathRef last = generatePath(registry, system, *initial, toSecond, ExpressionRef());
  initial->recycle();
  ASSERT_TRUE(last);
  std::vector<Path *> states;
  for (Path *e = Path::linkForward(last.get()); e != nullptr; e = e->next) {
    states.push_back(e);
  }
  ASSERT_EQ(states.size(), static_cast<std::size_t>(toSecond->length()) + 1);
  const std::size_t loopStart = static_cast<std::size_t>(toFirst->length());
  ASSERT_LT(loopStart, states.size());
  for (std::size_t i = loopStart; i < states.size(); ++i) {
    SymbolicState *copy = states[i]->state->clone();
    EXPECT_NE(notQ->evaluate(copy), 0) << "state " << i << " of the witness violates not q";
    copy->recycle();
  }
  if (verdict.first != verdict.second) {
    EXPECT_TRUE(states[loopStart]->state->equalsDiscrete(*states.back()->state))
        << "the cycle does not come back to where it began";
  }
}

struct Property {
  const char *model; ///< an example, a generated model ("fischer 3") or a checker fixture
  const char *p;
  const char *q;
};

const Property kProperties[] = {
    {"mutex", "Proc(1).claim", "Proc(1).critical"},   {"fischer 3", "P(1).req", "P(1).cs"},
    {"fischer 3", "P(1).req", "P(1).wait || P(1).A"}, {"fischer 3", "P(1).cs", "P(1).A"},
    {"fixtures/leads_to_chain", "P.A", "P.F"},
};

LoadedModel loadAny(const std::string &name) {
  if (name.rfind("fixtures/", 0) == 0) {
    return exploration_test::loadModel(liveness_test::checkerFixture(name.substr(9) + ".xml"));
  }
  return exploration_test::loadNamedModel(name);
}

void checkConsistency(const std::string &modelName, const std::string &p, const std::string &q) {
  SCOPED_TRACE(modelName + ": " + p + " --> " + q);
  LoadedModel model = loadAny(modelName);
  ASSERT_TRUE(model.complete());
  const bool refuted = refutedStateByState(model, p, q);
  const leads_to_test::Verdict verdict =
      leads_to_test::checkLeadsTo(model, p, q,
                                  [&](FilterConfiguration &registry, MemoryTraceStore &traces,
                                      const leads_to_test::Verdict &v) {
                                    if (v.found) {
                                      checkWitnessReplays(model, registry, traces, v, q);
                                    }
                                  });
  EXPECT_EQ(verdict.found, refuted);
}

TEST(LeadsToConsistency, AgreesWithOneLivenessSearchPerPState) {
  for (const Property &c : kProperties) {
    checkConsistency(c.model, c.p, c.q);
  }
}

// Random location predicates on small models: p and q each a disjunction of one or two
// locations of one process.
TEST(LeadsToConsistency, RandomLocationPredicates) {
  const std::uint32_t seed = karvel::test::seed(5301);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  struct Space {
    const char *model;
    std::vector<std::string> locations;
  };
  const Space spaces[] = {
      {"fischer 2", {"P(1).A", "P(1).req", "P(1).wait", "P(1).cs", "P(2).cs"}},
      {"fixtures/leads_to_chain", {"P.A", "P.B", "P.C", "P.D", "P.E", "P.F"}},
      {"mutex", {"Proc(1).claim", "Proc(1).critical", "Proc(2).critical"}},
  };
  auto pick = [&](const std::vector<std::string> &from) {
    std::string text = from[random() % from.size()];
    if (random() % 2 == 0) {
      text += " || " + from[random() % from.size()];
    }
    return text;
  };
  for (int round = 0; round < 4; ++round) {
    for (const Space &space : spaces) {
      checkConsistency(space.model, pick(space.locations), pick(space.locations));
    }
  }
}

} // namespace
