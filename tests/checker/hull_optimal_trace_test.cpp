// A search over convex hulls asked for a shortest or a fastest trace goes on after its first goal,
// like the exact one, over the states that might still lead to a cheaper goal. Both must leave
// out the states that cost as much as the best goal found: a hull search that kept them went
// over every reachable state, however far beyond the goal. On a model whose goal lies two steps
// and two time units away, beside thousands of states further on, the hull search must end
// within a few times the states of the exact one, with the same answer and a trace that replays
// (here as short and as fast, every hull being exact).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "symbolic_kit.h"

namespace {

using symbolic_test::fixture;
using symbolic_test::Kit;
using symbolic_test::KitJob;

struct Answer {
  AbstractJob::Status status = AbstractJob::NOT_RUN;
  std::int32_t length = -1;
  std::int32_t cost = -1; ///< the trace's depth or earliest time, by the checker's own measure
  std::uint64_t explored = 0;
};

Answer check(const char *property, int representation, int order, std::int32_t criterion,
             std::uint64_t limit) {
  Options options = symbolic_test::kitOptions();
  options.representation = representation;
  options.order = order;
  options.traceKind = 2;
  options.traceCriterion = criterion;
  options.progress = true;
  Kit kit(fixture("hull_optimal_counters.xml"), options);
  KitJob &job = kit.job(property);
  job.limit = limit;
  try {
    kit.run(job);
  } catch (const KitJob::StateLimit &) {
    ADD_FAILURE() << "representation " << representation << ": no end within " << limit
                  << " states";
    return {};
  }
  Answer answer{job.status, -1, -1, job.ticks};
  if (job.prefixTrace) {
    answer.length = job.prefixTrace->length();
    const PathRef path = kit.replay(job, job.getExpression(0));
    if (!path) {
      ADD_FAILURE() << "representation " << representation << ": the trace does not replay";
    } else {
      answer.cost = kit.checker().getInfCost().function(path->state);
    }
  }
  return answer;
}

TEST(HullOptimalTrace, EndsWithinAFewTimesTheExactSearchWithTheSameAnswer) {
  struct Case {
    const char *property;
    AbstractJob::Status status;
    std::int32_t length;
    std::int32_t cost;
  };
  const Case cases[] = {
      {"E<> W.Goal", AbstractJob::SATISFIED, 2, 2},
      {"A[] not W.Goal", AbstractJob::NOT_SATISFIED, 2, 2},
  };
  for (const std::int32_t criterion : {3, 1}) {
    for (const int order : {0, 1}) {
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) + (criterion == 3 ? ", shortest" : ", fastest") +
                     ", order " + std::to_string(order));
        const Answer exact = check(c.property, 0, order, criterion, 0);
        EXPECT_EQ(exact.status, c.status);
        EXPECT_EQ(exact.length, c.length);
        EXPECT_EQ(exact.cost, c.cost);
        const Answer hull = check(c.property, 3, order, criterion, 4 * exact.explored + 16);
        EXPECT_EQ(hull.status, c.status);
        EXPECT_EQ(hull.length, c.length);
        EXPECT_EQ(hull.cost, c.cost);
      }
    }
  }
}

} // namespace
