// The translator object: the choice of the observer-channel suffix and what destruction releases,
// whether or not the translation ran and whether it failed half-way.
#include "scenario_test_model.h"

#include <stdexcept>

namespace {

using scenario_test::Model;
using scenario_test::Probe;

struct SuffixCase {
  const char *globals;
  const char *local; ///< declarations of a second template
  const char *suffix;
};

const SuffixCase kSuffixCases[] = {
    {"chan req;", "", "_o"},
    {"chan req, req_o;", "", "_o0"},
    {"chan req, req_o, ack_o0;", "", "_o1"},
    {"chan req; chan c_o[3];", "", "_o0"},
    {"chan req; urgent broadcast chan u_o, u_o0;", "", "_o1"},
    {"chan req; chan m_o[2][2];", "", "_o0"},
    // Only channels count, and only global ones.
    {"chan req; int x_o;", "", "_o"},
    {"chan req;", "chan d_o;", "_o"},
    // A name equal to the suffix ends with it; a shorter one never does.
    {"chan _o, o;", "", "_o0"},
};

TEST(ScenarioSuffix, FirstCandidateNoGlobalChannelEndsWith) {
  for (const SuffixCase &c : kSuffixCases) {
    const std::string local = *c.local == '\0'
                                  ? std::string()
                                  : std::string("<template><name>T</name><declaration>") + c.local +
                                        "</declaration><location id=\"t\"><name>L</name></location>"
                                        "<init ref=\"t\"/></template>";
    Model m(scenario_test::document(c.globals, local));
    ASSERT_EQ(m.errors, "") << c.globals;
    Probe probe(m, nullptr);
    probe.chooseSuffix();
    EXPECT_EQ(probe.suffix, c.suffix) << c.globals << " / " << c.local;
    EXPECT_FALSE(probe.suffixInUse()) << c.globals;
  }
}

TEST(ScenarioTranslator, StartsWithTheInitialNames) {
  Model m(scenario_test::readFixture("scenario_chart.xml"));
  ASSERT_EQ(m.errors, "");
  Probe probe(m);
  EXPECT_EQ(probe.suffix, "_o");
  EXPECT_EQ(probe.mayFireName, "mayFire");
  EXPECT_EQ(probe.nxtCmtName, "nxtCmt");
  EXPECT_TRUE(probe.processIds.empty());
  EXPECT_TRUE(probe.cuts.empty());
}

/// Fills every member and adds to the model what this part of the translation adds.
void runTranslationSteps(Model &m, Probe &probe) {
  probe.processIds = {{"P1", 1}, {"P2", 2}, {"Q1", 3}};
  probe.regions = m.chart().getRegions();
  VEXA::lsc_cut_t cut;
  cut.id = 0;
  cut.regions = probe.regions;
  probe.cuts[cut] = 0;
  probe.declareInt("src");
  probe.declareInt("dst");
  probe.declareFlag(probe.mayFireName, true);
  probe.declareFlag(probe.nxtCmtName, false);
  probe.copyTemplate(m.templ("P"), "P1");
  probe.declareObserverChannel(m.templ("P").edges[0].sync, "c_o");
  probe.negateIntoDisjuncts(m.templ("Conds").edges[0].guard, true);
  probe.negateIntoDisjuncts(m.templ("Conds").edges[1].guard, true);
  VEXA::edge_t &edge = probe.scratchEdge();
  probe.addMessageLabels(m.chart().messages[0], true, true);
  EXPECT_FALSE(edge.assign.empty());
  probe.closeScratch();
}

TEST(ScenarioTranslator, TeardownReleasesTheCompiledSystem) {
  Model m(scenario_test::readFixture("scenario_chart.xml"));
  ASSERT_EQ(m.errors, "");
  System *compiled = m.compiler->getSystem();
  const std::int32_t held = compiled->referenceCount();

  // Untranslated.
  {
    auto *composer = new Composer(&m.model, m.compiler.get(), &m.chart(), compiled);
    EXPECT_EQ(compiled->referenceCount(), held + 1);
    delete composer;
  }
  EXPECT_EQ(compiled->referenceCount(), held);

  // After the steps of a translation.
  {
    Probe probe(m);
    runTranslationSteps(m, probe);
    EXPECT_EQ(probe.disjuncts.size(), 3u);
  }
  EXPECT_EQ(compiled->referenceCount(), held);
  EXPECT_EQ(m.errors, "");
}

TEST(ScenarioTranslator, TeardownAfterAFailedTranslation) {
  Model m(scenario_test::readFixture("scenario_chart.xml"));
  ASSERT_EQ(m.errors, "");
  System *compiled = m.compiler->getSystem();
  const std::int32_t held = compiled->referenceCount();
  {
    Probe probe(m);
    probe.declareFlag(probe.mayFireName, true);
    probe.regions = m.chart().getRegions();
    // The id variables were never declared.
    EXPECT_THROW(probe.makeIdReset(), std::runtime_error);
    EXPECT_THROW(probe.copyTemplate(m.templ("R"), "R"), std::runtime_error);
    // A failure with a template open.
    probe.scratchEdge();
    EXPECT_THROW(probe.makeMessageGuard(m.chart().messages[0]), std::runtime_error);
  }
  EXPECT_EQ(compiled->referenceCount(), held);
}

} // namespace
