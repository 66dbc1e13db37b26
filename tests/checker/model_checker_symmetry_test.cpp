// Symmetry reduction through the model checker: on models whose scalarset table is a true
// renaming and on models where it is not (two parameters of one scalarset, an array indexed twice
// by it), every reachability verdict equals the verdict of a search without symmetry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "checker/stop_sinks.h"
#include "compiler/compiler.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

class VerdictJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override { ++ticks; }
  int ticks = 0;
  void error(const char *text) override { ADD_FAILURE() << text; }
};

/// A checker that compiles "E<> p" itself and drives the reachability pipeline once with a stop
/// sink, as the reachability set-up does.
class SearchingChecker : public ModelChecker {
public:
  using ModelChecker::ModelChecker;

  void compileProperty(AbstractJob *job) override {
    job->expressions.clear();
    const VEXA::expression_t goal = job->expression[0];
    job->addExpression(goal, getCompiler()->createStateFormula(goal, nullptr));
  }

  CheckResult runCheck() override {
    pipeline::Filter<Successor, Successor> &search = *getReachabilityPipeline();
    StopSink sink(&search, nullptr);
    bool polyhedraFailed = false;
    ActiveStageScope active(*this, &search);
    search.connect(&sink);
    search.setProperty(verifier::JOB, getJob());
    search.setProperty(verifier::SUP_FEEDBACK, nullptr);
    ExpressionRef goal = getJob()->getExpression(0);
    search.setProperty(verifier::EXPRESSION, goal.get());
    search.setProperty(verifier::DBM_OK_POL_NOK, &polyhedraFailed);
    search.prepare();
    FinishScope finish(search);
    Successor initial;
    initial.state = getSystem()->getInitialState(nullptr);
    search.put(&initial);
    return CheckResult{sink.state() != nullptr, -1, -1};
  }
};

std::string scalarsetModel(const std::string &declarations, const std::string &parameters,
                           const std::string &edges) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>typedef scalar[2] S; " +
         declarations + "</declaration><template><name>P</name><parameter>" + parameters +
         "</parameter><location id=\"l\"><name>L</name></location><location id=\"m\"><name>M"
         "</name></location><init ref=\"l\"/>" +
         edges + "</template><system>system P;</system></nta>";
}

/// Whether `property` holds on `text`, with symmetry reduction allowed or switched off; `ticks`
/// receives the job's progress ticks when progress is reported.
bool verdict(const std::string &text, const std::string &property, bool symmetry,
             bool progress = false, int *ticks = nullptr) {
  installCheckerStages();
  driverSwitches().symmetryDisabled = !symmetry;
  auto parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  EXPECT_EQ(VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true), 0);
  for (const auto &e : parsed->getErrors()) {
    ADD_FAILURE() << e.toString();
  }
  Options options;
  options.storeStatisticalDefaults();
  options.representation = 0;
  options.progress = progress;
  base::ObjectRef<SearchingChecker> checker(new SearchingChecker(parsed.get(), options));
  checker->initialise();
  base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
  builder->parse(property.c_str());
  EXPECT_EQ(builder->getProperties().size(), 1u) << property;
  for (const auto &e : parsed->getErrors()) {
    ADD_FAILURE() << property << ": " << e.toString();
  }
  base::ObjectRef<VerdictJob> job(new VerdictJob(builder->getProperties().front()));
  checker->check(job.get());
  driverSwitches().symmetryDisabled = false;
  if (ticks != nullptr) {
    *ticks = job->ticks;
  }
  return job->status == AbstractJob::SATISFIED;
}

TEST(ModelCheckerSymmetry, VerdictsEqualThoseWithoutSymmetry) {
  const std::string renaming =
      scalarsetModel("int[0,3] g[S];", "const S i",
                     "<transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\"guard\">"
                     "g[i] &lt; 2</label><label kind=\"assignment\">g[i] = g[i] + 1</label>"
                     "</transition>");
  const std::string twoParameters =
      scalarsetModel("int[0,3] g[S];", "const S i, const S j",
                     "<transition><source ref=\"l\"/><target ref=\"m\"/><label kind=\"guard\">"
                     "g[i] == 0 &amp;&amp; g[j] &lt; 3</label><label kind=\"assignment\">"
                     "g[j] = g[j] + 1</label></transition>");
  const std::string square =
      scalarsetModel("int[0,3] m[S][S];", "const S i",
                     "<transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\"select\">"
                     "k : S</label><label kind=\"guard\">m[i][k] &lt; 2</label><label kind="
                     "\"assignment\">m[i][k] = m[i][k] + 1</label></transition>");
  const std::string diagonal =
      scalarsetModel("int[0,3] g[S];", "const S i, const S j",
                     "<transition><source ref=\"l\"/><target ref=\"m\"/><label kind=\"guard\">"
                     "i == j</label><label kind=\"assignment\">"
                     "g[j] = g[j] + 1</label></transition>");
  struct Case {
    const std::string *model;
    const char *property;
    bool holds;
  };
  const Case cases[] = {
      {&renaming, "E<> forall (a : S) g[a] == 2", true},
      {&renaming, "E<> exists (a : S) g[a] == 3", false},
      {&twoParameters, "E<> exists (a : S) g[a] == 2", true},
      {&twoParameters, "E<> forall (a : S) g[a] == 1", true},
      {&twoParameters, "E<> forall (a : S) g[a] == 2", false},
      {&twoParameters, "E<> exists (a : S) g[a] == 3", false},
      {&diagonal, "E<> exists (a : S) exists (b : S) a != b && P(a, b).M", false},
      {&diagonal, "E<> exists (a : S) P(a, a).M && g[a] == 1", true},
      {&diagonal, "E<> forall (a : S) forall (b : S) P(a, b).M == (a == b)", true},
      {&square, "E<> exists (a : S) exists (b : S) m[a][b] == 2 && m[b][a] == 0", true},
      {&square, "E<> forall (a : S) forall (b : S) m[a][b] == 2", true},
      {&square, "E<> exists (a : S) m[a][a] == 3", false},
  };
  for (const Case &c : cases) {
    const bool reduced = verdict(*c.model, c.property, true);
    const bool full = verdict(*c.model, c.property, false);
    EXPECT_EQ(full, c.holds) << c.property;
    EXPECT_EQ(reduced, full) << c.property;
  }
}

TEST(ModelCheckerProgress, ReportingProgressTicksTheJobPerExploredState) {
  const std::string text =
      scalarsetModel("int[0,3] g[S];", "const S i",
                     "<transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\"guard\">"
                     "g[i] &lt; 2</label><label kind=\"assignment\">g[i] = g[i] + 1</label>"
                     "</transition>");
  for (const bool progress : {false, true}) {
    int ticks = -1;
    EXPECT_FALSE(verdict(text, "E<> exists (a : S) g[a] == 3", false, progress, &ticks));
    // Without reduction the search explores all nine valuations of g.
    EXPECT_EQ(ticks, progress ? 9 : 0) << progress;
  }
}

} // namespace
