// The delay recorders on hand-made steps: the steps of a sum inside one delay, an immediate move,
// an ended instance series, and an expression that changes with time without any sum.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "concrete_run.h"
#include "model/concrete_state.h"
#include "model/process.h"
#include "smc/concrete_delay.h"
#include "smc/post_delay.h"
#include "statistical_kit.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::Loc;
using smc_test::StatisticalKit;

/// Jobs that never move, spawned by the test; a static process with a clock x.
const std::string kJobs =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>dynamic Job();</declaration>" +
    automaton("Job", {Loc{"W"}}, {}, "clock c;") + automaton("P", {Loc{"A"}}, {}, "clock x;") +
    "<system>system P;</system></nta>";

/// Records what reaches the end of the recorders.
struct Tail : pipeline::Sink<ConcreteSuccessor> {
  int items = 0;
  bool put(ConcreteSuccessor *) override {
    ++items;
    return true;
  }
};

/// The recorders of one run over the kit's job: PrePostDelay, then PostDelay, then `tail`.
struct Recorders {
  PrePostDelay prePost;
  PostDelay post;
  Tail tail;
  std::vector<TrajectoryWork> work;
  std::int32_t steps = 0;

  explicit Recorders(StatisticalKit &kit) {
    SimulationResult &simulation = kit.job->simulation;
    for (SimulationSeries &s : simulation.series) {
      s.runs.assign(1, {});
    }
    work.assign(simulation.series.size(), TrajectoryWork{});
    for (DelayRecorder *r :
         {static_cast<DelayRecorder *>(&prePost), static_cast<DelayRecorder *>(&post)}) {
      r->setProperty(verifier::JOB, kit.job.get());
      r->work = &work;
      r->tolerance = 0.0;
      r->stepCounter = &steps;
      r->runSlot = 0;
    }
    prePost.connect(&post);
    post.connect(&tail);
  }
};

/// A state with one job per entry of `clocks`, each job's clock at that value; the model time
/// ("#time", added by the kit's checker run) stays 0 unless set.
std::unique_ptr<ConcreteState> withJobs(StatisticalKit &kit, const std::vector<double> &clocks) {
  std::unique_ptr<ConcreteState> state = kit.system().getInitialConcreteState();
  for (std::size_t k = 0; k < clocks.size(); ++k) {
    kit.checker->getCompiler()->spawn(0, std::span<const std::int32_t>(), *state);
  }
  const SpawnRecord &record = state->getDynamicInstances()->record(0);
  for (std::size_t k = 0; k < clocks.size(); ++k) {
    Process &job = *record.processes.at(k);
    const std::int32_t c = job.getClocks().at(0)->evaluate(state.get());
    state->getClockValuation().values.at(static_cast<std::size_t>(c)) = clocks[k];
  }
  return state;
}

/// `state` with every clock but the reference clock advanced by `delay`.
std::unique_ptr<ConcreteState> advanced(const ConcreteState &state, double delay) {
  auto copy = std::make_unique<ConcreteState>(state);
  std::vector<double> &values = copy->getClockValuation().values;
  for (std::size_t c = 1; c < values.size(); ++c) {
    values[c] += delay;
  }
  return copy;
}

std::string text(const std::vector<SimulationSeries::Point> &points) {
  std::string out;
  for (const SimulationSeries::Point &p : points) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(%.8f,%g)", p.time, p.value);
    out += buffer;
  }
  return out;
}

TEST(DelayRecorders, StepsOfASumInsideADelayAndAnImmediateMove) {
  StatisticalKit kit(kJobs, "simulate 1 [<=100] {sum (j : Job) (j.c >= 2), P.x}");
  kit.system().addTimeClock();
  struct Case {
    const char *name;
    double delay;
    bool immediate;
    const char *sum;   ///< the sum's points after the step
    const char *clock; ///< x's points after the step
  };
  const Case cases[] = {
      // Jobs at c = 1 and c = 0 reach 2 after 1 and 2: a point just before and after each.
      {"two steps in one delay", 9, false,
       "(0.00000000,0)(0.99999999,0)(1.00000001,1)(1.99999999,1)(2.00000001,2)(9.00000000,2)",
       "(0.00000000,0)(9.00000000,9)"},
      // No time passes: nothing inside the delay, and the state after it is the same point.
      {"an immediate move", 0, true, "(0.00000000,0)", "(0.00000000,0)"},
      // A delay that ends before the first step.
      {"a short delay", 0.5, false, "(0.00000000,0)(0.50000000,0)",
       "(0.00000000,0)(0.50000000,0.5)"},
  };
  for (const Case &c : cases) {
    Recorders r(kit);
    std::unique_ptr<ConcreteState> before = withJobs(kit, {1.0, 0.0});
    // The run's last recorded point: (0, value at 0) for each series.
    for (std::size_t k = 0; k < r.work.size(); ++k) {
      r.work[k] = TrajectoryWork{true, 0.0, 0.0};
      kit.job->simulation.series[k].runs[0].push_back({0.0, 0.0});
    }
    std::unique_ptr<ConcreteState> after = advanced(*before, c.delay);
    ConcreteSuccessor item;
    item.state = after.get();
    item.preState = before.get();
    item.immediate = c.immediate;
    item.delay = c.delay;
    EXPECT_TRUE(r.prePost.put(&item)) << c.name;
    EXPECT_EQ(r.tail.items, 1) << c.name;
    EXPECT_EQ(text(kit.job->simulation.series[0].runs[0]), c.sum) << c.name;
    EXPECT_EQ(text(kit.job->simulation.series[1].runs[0]), c.clock) << c.name;
  }
  kit.system().removeTimeClock();
}

TEST(DelayRecorders, EndedAndUnbornInstanceSeriesAreLeftAlone) {
  StatisticalKit kit(kJobs, "simulate 1 [#<=100] {foreach (j : Job) (j.c)}");
  std::vector<SimulationSeries> &series = kit.job->simulation.series;
  // The query's own series (instance -1), a live instance's and an ended one's.
  const SimulationSeries query = series[0];
  series.push_back(query);
  series.push_back(query);
  Recorders r(kit);
  std::unique_ptr<ConcreteState> before = withJobs(kit, {0.0, 0.0});
  const SpawnRecord &record = before->getDynamicInstances()->record(0);
  series[1].instance = record.slots.at(0);
  series[2].instance = record.slots.at(1);
  series[2].ended = true;
  r.steps = 3;
  r.work.assign(series.size(), TrajectoryWork{true, 0.0, 0.0});
  std::unique_ptr<ConcreteState> after = advanced(*before, 4);
  ConcreteSuccessor item;
  item.state = after.get();
  item.preState = before.get();
  r.prePost.put(&item);
  EXPECT_TRUE(series[0].runs[0].empty());
  // Steps as time: the step count, the clock's value after the delay.
  EXPECT_EQ(text(series[1].runs[0]), "(3.00000000,4)");
  EXPECT_TRUE(series[2].runs[0].empty());
}

} // namespace
