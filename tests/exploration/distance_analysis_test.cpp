// The distance analysis on compiled fixture models: the distances it writes into the model for a
// query, the reachability it works from, and the Graphviz map. Skipped while the compiler does
// not build whole models.

#if KARVEL_HAVE_MODEL_LOADER

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "deadlock_stand_in.h"
#include "exploration/distance_analysis.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "query_kit.h"

namespace {

using namespace exploration_test;
using distance::kInfinite;

/// "Process:Source->Target" of every edge of the static processes with its distance; a second
/// edge with the same description gets "#2" appended.
std::map<std::string, std::int32_t> edgeDistances(const System &system) {
  std::map<std::string, std::int32_t> out;
  for (const ProcessRef &p : system.getProcesses()) {
    for (const EdgeRef &e : p->getEdges()) {
      std::string name =
          p->getName() + ":" + e->getSource()->getName() + "->" + e->getTarget()->getName();
      if (out.count(name) != 0) {
        name += "#2";
      }
      out[name] = e->getDistance();
    }
  }
  return out;
}

/// "Process.Location" of every location of the static processes with its distance.
std::map<std::string, std::int32_t> locationDistances(const System &system) {
  std::map<std::string, std::int32_t> out;
  for (const ProcessRef &p : system.getProcesses()) {
    for (const Location *l : p->getLocations()) {
      out[p->getName() + "." + l->getName()] = l->getDistance();
    }
  }
  return out;
}

/// The names of the locations not marked reachable, "P.L" joined by blanks.
std::string unreachable(const System &system) {
  std::string out;
  for (const ProcessRef &p : system.getProcesses()) {
    for (const Location *l : p->getLocations()) {
      if (!l->isReachable()) {
        out += (out.empty() ? "" : " ") + p->getName() + "." + l->getName();
      }
    }
  }
  return out;
}

TEST(DistanceAnalysis, ALocalLocationCountsEdgesBackAlongTheChain) {
  LoadedModel model = loadModel(fixturePath("distance_chain.xml"));
  DistanceAnalysis analysis(*model.system);
  EXPECT_TRUE(analysis.setTarget(compileQuery(model, "P.Goal").get()));
  const std::map<std::string, std::int32_t> expected{
      {"P:L2->Goal", 1},           {"P:L1->L2", 4}, {"P:L0->L1", 7}, {"P:L0->Spin", kInfinite},
      {"P:Spin->Spin", kInfinite},
  };
  EXPECT_EQ(edgeDistances(*model.system), expected);
  const std::map<std::string, std::int32_t> locations{
      {"P.L0", 7}, {"P.L1", 4}, {"P.L2", 1}, {"P.Goal", kInfinite}, {"P.Spin", kInfinite},
  };
  EXPECT_EQ(locationDistances(*model.system), locations);
  EXPECT_EQ(unreachable(*model.system), "");
}

TEST(DistanceAnalysis, DistancesCrossProcessesThroughChannelsAndVariables) {
  LoadedModel model = loadModel(fixturePath("distance_cross.xml"));
  DistanceAnalysis analysis(*model.system);
  EXPECT_TRUE(analysis.setTarget(compileQuery(model, "v == 1").get()));
  const std::map<std::string, std::int32_t> distances = edgeDistances(*model.system);
  // A's receive writes v; B's send is its partner (one crossing); the edge entering B's sending
  // location adds an edge; C writes what that edge's guard reads (two crossings).
  EXPECT_EQ(distances.at("A:A0->A1"), 1);
  EXPECT_EQ(distances.at("B:B1->B2"), 2);
  EXPECT_EQ(distances.at("B:B0->B1"), 5);
  EXPECT_EQ(distances.at("C:C0->C1"), 7);
  EXPECT_EQ(distances.at("B:B2->B2"), kInfinite);
  EXPECT_EQ(distances.at("I1:I0->I1"), kInfinite);
  EXPECT_EQ(unreachable(*model.system), "");
}

TEST(DistanceAnalysis, UnreachableSourcesAndBroadcastsPassNothing) {
  LoadedModel model = loadModel(fixturePath("distance_unreachable.xml"));
  DistanceAnalysis analysis(*model.system);
  EXPECT_TRUE(analysis.setTarget(compileQuery(model, "z > 0").get()));
  const std::map<std::string, std::int32_t> expected{
      // A broadcast send needs no receiver, and gives its receivers nothing.
      {"P:P0->P1", 1},
      {"R:R0->R1", kInfinite},
      // Nobody sends on u: Q1 is never reached, so its writer of z counts for nothing.
      {"Q:Q0->Q1", kInfinite},
      {"Q:Q1->Q2", kInfinite},
      // S writes z, but its only partner waits behind T's receive on u.
      {"S:S0->S1", kInfinite},
      {"T:T0->T1", kInfinite},
      {"T:T1->T2", kInfinite},
  };
  EXPECT_EQ(edgeDistances(*model.system), expected);
  EXPECT_EQ(unreachable(*model.system), "Q.Q1 Q.Q2 S.S1 T.T1 T.T2");
}

TEST(DistanceAnalysis, QueriesWithoutATargetLeaveEveryDistanceInfinite) {
  struct Case {
    const char *query;
    bool applies;
    bool infinite; // every distance stays infinite
  };
  const Case cases[] = {
      {"true", true, true},
      {"quiet == 7", true, true}, // read, but nobody writes it
      // The heuristic cannot help find a deadlock, wherever the predicate sits.
      {"deadlock", false, true},
      {"deadlock && quiet == 0", false, true},
      {"!deadlock || quiet == 0", false, true},
      // A target beside the predicate still counts.
      {"deadlock || v == 1", true, false},
  };
  for (const Case &c : cases) {
    LoadedModel model = loadModel(fixturePath("distance_cross.xml"));
    DistanceAnalysis analysis(*model.system);
    // The compiler negates through the predicate: under "!" it is the other class.
    const ExpressionRef deadlock(new DeadlockExpr());
    EXPECT_EQ(analysis.setTarget(compileQuery(model, c.query, deadlock).get()), c.applies)
        << c.query;
    int finite = 0;
    for (const auto &[edge, d] : edgeDistances(*model.system)) {
      finite += d != kInfinite ? 1 : 0;
    }
    for (const auto &[location, d] : locationDistances(*model.system)) {
      finite += d != kInfinite ? 1 : 0;
    }
    EXPECT_EQ(finite == 0, c.infinite) << c.query;
  }
}

TEST(DistanceAnalysis, SharedVariablesAndPossibleEdges) {
  LoadedModel model = loadModel(fixturePath("distance_cross.xml"));
  const System &system = *model.system;
  DistanceAnalysis analysis(*model.system);
  const Process &a = *system.getProcesses()[0];
  const Process &b = *system.getProcesses()[1];
  struct Case {
    const char *variable;
    const Process &process;
    bool local;
  };
  const Case cases[] = {
      {"w", b, false},     // C writes it
      {"B.n", b, true},    // B's own
      {"v", a, true},      // only A writes it, and the query is no edge
      {"quiet", a, true},  // nobody uses it
      {"tally", a, false}, // used by others, though not by A at all
  };
  for (const Case &c : cases) {
    const Variable *variable = system.findVariable(c.variable);
    ASSERT_NE(variable, nullptr) << c.variable;
    EXPECT_EQ(analysis.isLocal(*variable, c.process), c.local)
        << c.variable << " in " << c.process.getName();
  }
  // A's receive has B's send as its partner, but not when judged as an edge of B.
  const Edge &receive = *a.getEdges()[0];
  EXPECT_TRUE(analysis.isPossible(receive, a));
  EXPECT_FALSE(analysis.isPossible(receive, b));
}

TEST(DistanceAnalysis, TheMapMatchesTheGoldenFile) {
  LoadedModel model = loadModel(fixturePath("distance_cross.xml"));
  DistanceAnalysis analysis(*model.system);
  ASSERT_TRUE(analysis.setTarget(compileQuery(model, "v == 1").get()));
  std::ostringstream map;
  analysis.writeMap(map);
  std::ifstream golden(fixturePath("distance_cross.dot"), std::ios::binary);
  ASSERT_TRUE(golden) << "missing golden file";
  std::ostringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(map.str(), expected.str());
}

} // namespace

#endif
