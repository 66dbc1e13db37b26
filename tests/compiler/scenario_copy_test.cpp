// Copies of templates: a new template with the source's parameters, variables and functions,
// and a whole copy whose labels are bound to the copy's own symbols.
#include "scenario_test_model.h"

#include <stdexcept>

namespace {

using scenario_test::Model;
using scenario_test::Probe;

class ScenarioCopy : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(m.errors, ""); }

  Model m{scenario_test::readFixture("scenario_chart.xml")};
  Probe probe{m};
};

TEST_F(ScenarioCopy, CopyHasTheSameLocationsEdgesAndParameters) {
  VEXA::template_t &source = m.templ("P");
  const std::size_t templates = m.model.getTemplates().size();
  VEXA::template_t *copy = probe.copyTemplate(source, "P1");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(m.model.getTemplates().size(), templates + 1);
  EXPECT_EQ(&m.model.getTemplates().back(), copy);
  EXPECT_EQ(copy->uid.getName(), "P1Template");
  EXPECT_TRUE(copy->isTA);
  // The builder's current template is the same as before (none).
  EXPECT_THROW(probe.procEnd(), std::exception);

  // Rates and weights are not copied; everything else reads as in the source.
  const std::string idle = "LOCATION (Idle, 1 && t <= 10)";
  const std::string busy = "LOCATION (Busy, )";
  const std::string done = "LOCATION (Done, )";
  EXPECT_EQ(scenario_test::dump(*copy),
            "template P1Template(const int k)\n" + idle + " initial\n" + busy + " urgent\n" + done +
                " committed\n" + "EDGE (" + idle + " " + busy +
                ")\n\ti + j > k, c[i]!, n = twice(j)\n" + "EDGE (" + busy + " " + done +
                ")\n\t1, c[k]!, 1\n" + "EDGE (" + done + " " + idle +
                ")\n\tx > 2, , x = 1 (uncontrollable)\n" + "EDGE (" + idle + " " + idle +
                ")\n\t1, req?, 1\n");
  EXPECT_EQ(scenario_test::dump(*copy).substr(scenario_test::dump(*copy).find('\n')),
            scenario_test::dump(source).substr(scenario_test::dump(source).find('\n')));
  EXPECT_EQ(copy->edges[2].actname, "back");

  // The same parameter symbols; the same (shared) local variables; a function of its own.
  ASSERT_EQ(copy->parameters.getSize(), 1u);
  EXPECT_EQ(copy->parameters[0], source.parameters[0]);
  EXPECT_EQ(copy->unbound, source.unbound);
  ASSERT_EQ(copy->variables.size(), 1u);
  EXPECT_EQ(copy->variables.front().uid, source.variables.front().uid);
  // Functions are declared again from their text: a reference parameter, an array of two
  // dimensions and a declaration inside a loop come back as they were.
  ASSERT_EQ(copy->functions.size(), 2u);
  EXPECT_EQ(copy->functions.front().uid.getName(), "twice");
  EXPECT_EQ(copy->functions.back().uid.getName(), "spread");
  auto copied = copy->functions.begin();
  for (const VEXA::function_t &f : source.functions) {
    EXPECT_NE(copied->uid, f.uid);
    EXPECT_EQ(copied->toString(), f.toString());
    ++copied;
  }
  EXPECT_NE(source.functions.back().toString().find("for (c : int[0,2])\n{\n"), std::string::npos)
      << source.functions.back().toString();
  EXPECT_EQ(m.model.getErrors().size(), 0u);
}

TEST_F(ScenarioCopy, LabelsAreBoundToTheCopy) {
  VEXA::template_t &source = m.templ("P");
  VEXA::template_t *copy = probe.copyTemplate(source, "P1");
  const VEXA::edge_t &e = copy->edges[0];
  // Every selection binding is declared: i and j.
  ASSERT_EQ(e.select.getSize(), 2u);
  EXPECT_EQ(e.select[0].getName(), "i");
  EXPECT_EQ(e.select[1].getName(), "j");
  EXPECT_TRUE(e.select[1].getType().is(VEXA::RANGE));
  // i + j > k: i shadows the global int i and stays the selected value.
  const VEXA::expression_t sum = e.guard[0];
  EXPECT_EQ(sum[0].getSymbol(), e.select[0]);
  EXPECT_EQ(sum[1].getSymbol(), e.select[1]);
  EXPECT_EQ(e.guard[1].getSymbol(), source.parameters[0]);
  // n = twice(j): the shared variable, the copy's function, the copy's selection.
  const VEXA::expression_t call = e.assign[1];
  EXPECT_EQ(e.assign[0].getSymbol(), source.variables.front().uid);
  EXPECT_EQ(call[0].getSymbol(), copy->functions.front().uid);
  EXPECT_EQ(call[1].getSymbol(), e.select[1]);
  // A label with only a synchronisation gets a copy of its own, bound to the same channel.
  const VEXA::edge_t &sync = copy->edges[3];
  EXPECT_NE(sync.sync, source.edges[3].sync);
  EXPECT_TRUE(sync.sync.equal(source.edges[3].sync));
  EXPECT_EQ(sync.sync.getSync(), VEXA::SYNC_QUE);
}

TEST_F(ScenarioCopy, EmptyLabelsStayEmpty) {
  VEXA::template_t &source = m.templ("Q");
  source.edges[0].guard = VEXA::expression_t();
  source.edges[0].assign = VEXA::expression_t();
  VEXA::template_t *copy = probe.copyTemplate(source, "Q1");
  EXPECT_TRUE(copy->edges[0].guard.empty());
  EXPECT_TRUE(copy->edges[0].assign.empty());
  EXPECT_TRUE(copy->edges[1].guard.isTrue());
  EXPECT_FALSE(copy->edges[1].sync.empty());
}

TEST_F(ScenarioCopy, CommittedInitialLocationAndNoFunctions) {
  VEXA::template_t &source = m.templ("Q");
  VEXA::template_t *copy = probe.copyTemplate(source, "Q1");
  EXPECT_EQ(scenario_test::dump(*copy), "template Q1Template()\n"
                                        "LOCATION (Start, ) committed initial\n"
                                        "LOCATION (End, )\n"
                                        "EDGE (LOCATION (Start, ) LOCATION (End, ))\n\t1, req!, 1\n"
                                        "EDGE (LOCATION (End, ) LOCATION (End, ))\n\t1, bc!, 1\n");
  EXPECT_TRUE(copy->functions.empty());
  ASSERT_EQ(copy->variables.size(), 1u);
  EXPECT_EQ(copy->variables.front().uid.getName(), "m");
}

TEST_F(ScenarioCopy, TwoCopiesOfOneTemplateAreIndependent) {
  VEXA::template_t &source = m.templ("P");
  VEXA::template_t *one = probe.copyTemplate(source, "P1");
  VEXA::template_t *two = probe.copyTemplate(source, "P2");
  EXPECT_EQ(two->uid.getName(), "P2Template");
  EXPECT_NE(one->edges[0].select[0], two->edges[0].select[0]);
  EXPECT_NE(one->functions.front().uid, two->functions.front().uid);
  EXPECT_EQ(m.model.getErrors().size(), 0u);
}

TEST_F(ScenarioCopy, BeginTemplateCopyLeavesTheTemplateOpen) {
  VEXA::template_t &source = m.templ("P");
  probe.beginTemplateCopy(source, "Observer");
  probe.procState("L", false, false);
  probe.procEnd();
  VEXA::template_t &copy = m.model.getTemplates().back();
  EXPECT_EQ(copy.uid.getName(), "Observer");
  EXPECT_EQ(copy.locations.size(), 1u);
  EXPECT_EQ(copy.functions.size(), 2u);
  EXPECT_EQ(copy.parameters[0], source.parameters[0]);
}

TEST_F(ScenarioCopy, ATemplateWithBranchPointsIsRefused) {
  const std::size_t templates = m.model.getTemplates().size();
  EXPECT_THROW(probe.copyTemplate(m.templ("R"), "R1"), std::runtime_error);
  EXPECT_EQ(m.model.getTemplates().size(), templates);
}

} // namespace
