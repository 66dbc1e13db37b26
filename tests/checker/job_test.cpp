#include <gtest/gtest.h>

#include <string>

#include "checker/job.h"
#include "checker/property_builder.h"
#include "exploration/model_loader.h"
#include "model/symbolic_state.h"

namespace {

class TestJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override {}
  void error(const char *) override {}
};

exploration_test::LoadedModel loadHandshake() {
  return exploration_test::loadModel(std::string(KARVEL_TEST_DIR) +
                                     "/fixtures/property_handshake.xml");
}

/// The one property of `query` on the model.
property_t parseOne(exploration_test::LoadedModel &model, const char *query) {
  PropertyBuilderRef builder(new PropertyBuilder(model.parsed.get()));
  builder->parse(query);
  if (builder->getProperties().size() != 1) {
    throw std::runtime_error(std::string("not one property: ") + query);
  }
  return builder->getProperties().front();
}

TEST(AbstractJob, FreshJobHasNoResults) {
  exploration_test::LoadedModel model = loadHandshake();
  const property_t property = parseOne(model, "\nE<> p");
  JobRef job(new TestJob(property));
  EXPECT_EQ(job->status, AbstractJob::NOT_RUN);
  EXPECT_EQ(job->getExpressionCount(), 0U);
  EXPECT_EQ(job->histogram.title, "values");
  EXPECT_EQ(job->comparison.title, "values");
  EXPECT_EQ(job->estimate, -1);
  EXPECT_FALSE(job->histogram.present());
  EXPECT_EQ(job->histogram.bucketCount, 0U);
  EXPECT_EQ(job->comparison.count, 0U);
  EXPECT_EQ(job->comparison.values, nullptr);
  EXPECT_FALSE(job->simulation.filtered);
  EXPECT_TRUE(job->simulation.series.empty());
  EXPECT_FALSE(job->prefixTrace);
  EXPECT_FALSE(job->loopTrace);
  EXPECT_EQ(job->getStartState(), nullptr);
  EXPECT_FALSE(job->reachabilityFlag);
  EXPECT_EQ(job->lastReportTime, 0);
  ASSERT_TRUE(job->statistics);
  EXPECT_EQ(job->statistics->referenceCount(), 1) << "the job holds the only reference";
  EXPECT_EQ(job->type, PROP_EF);
  EXPECT_EQ(job->line, 2);
  EXPECT_EQ(job->number, 0);
  EXPECT_TRUE(job->expression.equal(property.expression));
}

TEST(AbstractJob, MissingSubExpressionActsAsTrue) {
  exploration_test::LoadedModel model = loadHandshake();
  const property_t property = parseOne(model, "E<> p");
  JobRef job(new TestJob(property));
  const VEXA::expression_t flag = property.expression[0];
  job->addExpression(flag, model.compiler->createExpression(flag, false));
  job->addExpression(flag, model.compiler->createExpression(flag, false));
  SymbolicState *state = model.system->getInitialState(nullptr);
  ASSERT_EQ(job->getExpressionCount(), 2U);
  EXPECT_EQ(job->getExpression(1)->evaluate(state), 0) << "p is false initially";
  ExpressionRef missing = job->getExpression(5);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->isConstant());
  EXPECT_EQ(missing->evaluate(state), 1);
  EXPECT_TRUE(job->getLastSourceExpression().equal(flag));
  state->recycle();

  // Releasing the compiled half keeps the source expressions for the writers.
  job->releaseCompiled();
  EXPECT_EQ(job->getExpressionCount(), 2U);
  EXPECT_FALSE(job->expressions[0].second);
  EXPECT_TRUE(job->getSourceExpression(0).equal(flag));
}

TEST(AbstractJob, StartStateGoesBackToItsPoolExactlyOnce) {
  struct Case {
    const char *what;
    void (*act)(AbstractJob &job, SymbolicState *second);
    int returnedBeforeRelease; // of the two states, once the action is done
  };
  const Case kCases[] = {
      {"destroyed", [](AbstractJob &, SymbolicState *second) { second->recycle(); }, 1},
      {"replaced", [](AbstractJob &job, SymbolicState *second) { job.setStartState(second); }, 1},
      {"set again to itself",
       [](AbstractJob &job, SymbolicState *second) {
         job.setStartState(job.getStartState());
         second->recycle();
       },
       1},
      // The start state holds its own System: it stays for the replay of a trace after the
      // compiled model the check ran on is gone.
      {"kept when the compiled model is released",
       [](AbstractJob &job, SymbolicState *second) {
         job.releaseCompiled();
         second->recycle();
       },
       1},
      {"cleared",
       [](AbstractJob &job, SymbolicState *second) {
         job.setStartState(nullptr);
         job.setStartState(second);
       },
       1},
  };
  for (const Case &c : kCases) {
    exploration_test::LoadedModel model = loadHandshake();
    System &system = *model.system;
    const std::uint64_t handedBefore = system.statesHandedOut();
    const std::uint64_t returnedBefore = system.statesReturned();
    {
      JobRef job(new TestJob(parseOne(model, "E<> p")));
      job->setStartState(system.newSymbolicState());
      SymbolicState *second = system.newSymbolicState();
      c.act(*job, second);
      EXPECT_EQ(system.statesReturned() - returnedBefore,
                static_cast<std::uint64_t>(c.returnedBeforeRelease))
          << c.what;
    }
    EXPECT_EQ(system.statesHandedOut() - handedBefore, 2U) << c.what;
    EXPECT_EQ(system.statesReturned() - returnedBefore, 2U) << c.what;
  }
}

// A job may outlive the model checker that ran it: its start state must still find its pool,
// and its compiled expressions go before the System they were made for.
TEST(AbstractJob, StartStateKeepsItsSystemAlive) {
  JobRef job;
  // Watches the System without owning it as the model did: it counts one reference more than
  // the job's own from here on.
  SystemRef watched;
  ExpressionRef compiled;
  {
    exploration_test::LoadedModel model = loadHandshake();
    // Compiles to code of its own, not to the variable that the System's table holds.
    const property_t property = parseOne(model, "E<> !p");
    job = new TestJob(property);
    job->setStartState(model.system->newSymbolicState());
    compiled = model.compiler->createExpression(property.expression[0], false);
    job->addExpression(property.expression[0], compiled);
    watched = model.system;
  }
  // The compiler and the model's own reference are gone: the job holds the System for its state.
  ASSERT_NE(job->getStartState(), nullptr);
  EXPECT_EQ(job->getStartState()->getSystem(), watched.get());
  EXPECT_EQ(watched->referenceCount(), 2) << "the watcher's and the job's";
  const std::size_t pooled = watched->pooledStateCount();

  job = JobRef();
  EXPECT_EQ(watched->referenceCount(), 1) << "the job let go of the System";
  EXPECT_EQ(watched->pooledStateCount(), pooled + 1) << "the start state went back to its pool";
  EXPECT_EQ(compiled->referenceCount(), 1) << "the job let go of its compiled expression";
  compiled = ExpressionRef(); // before the System, as the job does
}

} // namespace
