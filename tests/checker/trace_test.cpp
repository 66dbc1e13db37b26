/*
 * Checks the trace classes on their own, without a store: the empty NullTrace, the MTSTrace built
 * from transition indices and the ConcatTrace that plays two traces in turn. Each trace carries
 * its own read position, moved by next and reset by rewind, and the tests compare what a walk
 * meets with a list built from the same numbers. Joining is also checked for empty parts, where
 * one of the inputs comes back instead of a new object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "checker/trace.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/transition.h"

namespace {

// Transitions of single edges; the process-wide table starts and ends empty.
class Traces : public ::testing::Test {
protected:
  void SetUp() override {
    Transition::clearTable();
    for (int k = 0; k < 6; ++k) {
      edges.emplace_back(new Edge());
      Edge *array[] = {edges.back().get(), nullptr};
      transitions.push_back(Transition::intern(array));
    }
  }
  void TearDown() override { Transition::clearTable(); }

  /// A copied trace of the transitions numbered `which`.
  TraceRef trace(std::vector<int> which) const {
    std::vector<std::uint32_t> values;
    for (int k : which) {
      values.push_back(transitions[k].index());
    }
    return TraceRef(new MTSTrace(values));
  }
  /// The transitions a walk of `t` meets, checked against its length.
  static std::vector<Transition> walk(Trace &t) {
    // Starts where the trace stands and does not rewind, so a second walk needs a rewind by the
    // caller, or it meets nothing and the length check fails.
    std::vector<Transition> out;
    for (; !t.atEnd(); t.next()) {
      out.push_back(t.current());
    }
    EXPECT_EQ(static_cast<std::int32_t>(out.size()), t.length());
    return out;
  }
  std::vector<Transition> expected(std::vector<int> which) const {
    std::vector<Transition> out;
    for (int k : which) {
      out.push_back(transitions[k]);
    }
    return out;
  }

  std::vector<EdgeRef> edges;
  std::vector<Transition> transitions;
};

TEST_F(Traces, NullTraceIsEmptyAndStandsOnTheEmptyTransition) {
  NullTrace none;
  EXPECT_TRUE(none.atEnd());
  EXPECT_EQ(none.length(), 0);
  none.next();
  none.rewind();
  EXPECT_TRUE(none.atEnd());
  ASSERT_FALSE(none.current().isNull());
  // The current transition is a real one whose edge list holds just the terminating null.
  EXPECT_EQ(none.current().edges()[0], nullptr);
}

TEST_F(Traces, CopiedTraceWalksItsValuesAgainAfterRewind) {
  // The repeated 2 shows that equal values stay separate steps.
  TraceRef t = trace({2, 0, 2});
  EXPECT_EQ(walk(*t), expected({2, 0, 2}));
  t->next(); // past the end: stays there
  EXPECT_TRUE(t->atEnd());
  t->rewind();
  EXPECT_EQ(walk(*t), expected({2, 0, 2}));
}

TEST_F(Traces, JoinedTraceWalksBothPartsThenEnds) {
  TraceRef joined = concatTraces(trace({0, 1}), trace({2, 3, 4}));
  ASSERT_NE(dynamic_cast<ConcatTrace *>(joined.get()), nullptr);
  EXPECT_EQ(joined->length(), 5);
  EXPECT_EQ(walk(*joined), expected({0, 1, 2, 3, 4}));
  joined->next();
  EXPECT_TRUE(joined->atEnd());
  // Must bring both parts back to their start, since the walk has used up each of them.
  joined->rewind();
  EXPECT_EQ(walk(*joined), expected({0, 1, 2, 3, 4}));
  // One value on each side: the switch happens at once.
  TraceRef short_ = concatTraces(trace({5}), trace({4}));
  EXPECT_EQ(walk(*short_), expected({5, 4}));
}

TEST_F(Traces, JoiningAnEmptyTraceGivesTheOtherItself) {
  TraceRef empty = trace({});
  TraceRef none(new NullTrace());
  TraceRef some = trace({1, 2});
  struct Case {
    const char *what;
    TraceRef first, second, result;
  };
  // If both parts are empty, the second one is returned: a NullTrace after an empty copy gives the
  // NullTrace, and the other way round gives the copy.
  const Case kCases[] = {
      {"empty, some", empty, some, some}, {"some, empty", some, empty, some},
      {"null, some", none, some, some},   {"some, null", some, none, some},
      {"empty, null", empty, none, none}, {"null, empty", none, empty, empty},
  };
  for (const Case &c : kCases) {
    // Compares addresses, so an equal copy would not pass.
    EXPECT_EQ(concatTraces(c.first, c.second).get(), c.result.get()) << c.what;
  }
  // Built directly, a joined trace refuses an empty first part; concatTraces avoids this by
  // returning the other trace.
  EXPECT_THROW(ConcatTrace(empty, some), Bug);
}

} // namespace
