/*
 * Drives the queue, stack and priority orders through their common push and pop interface, with
 * plain ints as elements and null state pointers. The priority of a push travels through one
 * shared variable: a helper sets it, and the priority function installed in the order reads it
 * back, so set and push have to stay paired. Fixed sequences cover pop order, sizes, clones, a
 * missing priority function and random placement. Long random runs then compare each order with a
 * standard container, and a last table checks how large counts are reported in 32 bits.
 */
#include "exploration/state_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "test_seed.h"

namespace {

// The priority function of the tests reads the priority of the next push from here, so the
// orders can be driven without building states.
std::int32_t gPriority = 0;
// Ignores its argument, which is what lets the tests push a null state.
std::int32_t nextPriority(const SymbolicState *) { return gPriority; }
// Orders are given the address of this object, so it has static lifetime and outlasts each of
// them.
const CostFunction kNextPriority{&nextPriority};

std::unique_ptr<PriorityOrder<int>> priorityOrder() {
  auto order = std::make_unique<PriorityOrder<int>>();
  order->setProperty(verifier::PRIORITYFUNCTION, &kNextPriority);
  return order;
}

// The priority has to be stored before the push: an order that saw it later would find the value
// of a newer push.
void pushWith(StateOrder<int> &order, std::int32_t priority, int element) {
  gPriority = priority;
  order.push(nullptr, element);
}

// Empties the order and relies on `pop` returning false once nothing is left; the result lists the
// elements in the order they came out.
std::vector<int> drain(StateOrder<int> &order) {
  std::vector<int> out;
  int element = 0;
  while (order.pop(element)) {
    out.push_back(element);
  }
  return out;
}

TEST(StateOrder, QueuePopsInPushOrderAndStackInReverse) {
  QueueOrder<int> queue;
  StackOrder<int> stack;
  for (int i = 1; i <= 40; ++i) { // past the first buffer size, so both grow once
    queue.push(nullptr, i);
    stack.push(nullptr, i);
  }
  std::vector<int> forward, backward;
  for (int i = 1; i <= 40; ++i) {
    forward.push_back(i);
    backward.insert(backward.begin(), i);
  }
  EXPECT_EQ(drain(queue), forward);
  EXPECT_EQ(drain(stack), backward);
}

TEST(StateOrder, PriorityIsSmallestFirstAndLastInFirstOutWithinOne) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::int32_t, int>> pushes; // (priority, element)
    std::vector<int> expected;
  };
  // In the first row priority 3 holds 2 and then 4, so 4 leaves before 2; priority 5 follows with
  // 3 before 1. The extremes row would fail if priorities were compared by a subtraction that
  // overflows, or as unsigned numbers.
  const Case kCases[] = {
      {"5 3 5 3", {{5, 1}, {3, 2}, {5, 3}, {3, 4}}, {4, 2, 3, 1}},
      {"negative first", {{0, 1}, {-1, 2}}, {2, 1}},
      {"signed extremes", {{INT32_MAX, 1}, {INT32_MIN, 2}, {0, 3}}, {2, 3, 1}},
      {"one priority", {{7, 1}, {7, 2}, {7, 3}}, {3, 2, 1}},
  };
  for (const Case &c : kCases) {
    auto order = priorityOrder();
    for (const auto &[priority, element] : c.pushes) {
      pushWith(*order, priority, element);
    }
    EXPECT_EQ(drain(*order), c.expected) << c.name;
  }
}

TEST(StateOrder, SizeCountsAndEmptyPopLeavesTheArgument) {
  std::vector<std::unique_ptr<StateOrder<int>>> orders;
  orders.push_back(std::make_unique<QueueOrder<int>>());
  orders.push_back(std::make_unique<StackOrder<int>>());
  orders.push_back(priorityOrder());
  for (auto &order : orders) {
    int untouched = 42;
    EXPECT_FALSE(order->pop(untouched));
    EXPECT_EQ(untouched, 42);
    EXPECT_EQ(order->size(), 0);
    for (int i = 0; i < 5; ++i) {
      // Priorities alternate 0, 1, 0, 1, 0, so the priority order has two levels in use: the two
      // pops below take 4 and 2, leaving 0, 1 and 3.
      pushWith(*order, i % 2, i);
    }
    int element = 0;
    ASSERT_TRUE(order->pop(element));
    ASSERT_TRUE(order->pop(element));
    EXPECT_EQ(order->size(), 3);
    drain(*order);
    EXPECT_EQ(order->size(), 0);
    // The same check again, now on an order that has been used and emptied rather than a new one.
    untouched = 42;
    EXPECT_FALSE(order->pop(untouched));
    EXPECT_EQ(untouched, 42);
  }
}

TEST(StateOrder, ClonesAreEmptyAndOfTheSameKind) {
  QueueOrder<int> queue;
  StackOrder<int> stack;
  for (int i = 0; i < 3; ++i) {
    queue.push(nullptr, i);
    stack.push(nullptr, i);
  }
  auto queueClone = queue.clone();
  auto stackClone = stack.clone();
  EXPECT_EQ(queueClone->size(), 0);
  EXPECT_EQ(stackClone->size(), 0);
  // Two elements are the fewest that tell first-in-first-out from last-in-first-out.
  queueClone->push(nullptr, 1);
  queueClone->push(nullptr, 2);
  stackClone->push(nullptr, 1);
  stackClone->push(nullptr, 2);
  EXPECT_EQ(drain(*queueClone), (std::vector<int>{1, 2}));
  EXPECT_EQ(drain(*stackClone), (std::vector<int>{2, 1}));
}

TEST(StateOrder, ClonedPriorityOrderHasNoFunctionAndNoRandomPlacement) {
  auto order = priorityOrder();
  int on = 1;
  order->setProperty(verifier::RANDOMISE, &on);
  // Leaves one element in the original, so a size of 0 in the clone shows that contents are not
  // copied.
  pushWith(*order, 1, 1);
  ASSERT_TRUE(order->randomised());

  auto clone = order->clone();
  auto *priority = dynamic_cast<PriorityOrder<int> *>(clone.get());
  ASSERT_NE(priority, nullptr);
  EXPECT_EQ(priority->size(), 0);
  EXPECT_FALSE(priority->hasPriorityFunction());
  EXPECT_FALSE(priority->randomised());
  EXPECT_THROW(priority->push(nullptr, 1), Bug);
}

TEST(StateOrder, PriorityPushWithoutFunctionIsABugAndQueuesNothing) {
  PriorityOrder<int> order;
  EXPECT_THROW(order.push(nullptr, 1), Bug);
  EXPECT_EQ(order.size(), 0);
  // Installing null removes a function again.
  order.setProperty(verifier::PRIORITYFUNCTION, &kNextPriority);
  order.push(nullptr, 1);
  order.setProperty(verifier::PRIORITYFUNCTION, nullptr);
  EXPECT_THROW(order.push(nullptr, 2), Bug);
  // The push that threw added nothing, and the element queued before it is still there.
  EXPECT_EQ(order.size(), 1);
}

TEST(StateOrder, RandomPlacementUsesBothEndsAndLosesNothing) {
  // A fixed seed makes the drand48 sequence repeatable; the two inequality checks below depend on
  // which ends are drawn.
  srand48(7);
  auto order = priorityOrder();
  int on = 1;
  order->setProperty(verifier::RANDOMISE, &on);
  std::vector<int> pushed;
  for (int i = 0; i < 64; ++i) {
    // One priority for all 64 elements, so placement alone decides the order in which they come
    // out.
    pushWith(*order, 0, i);
    pushed.push_back(i);
  }
  std::vector<int> popped = drain(*order);
  std::vector<int> sorted = popped;
  std::sort(sorted.begin(), sorted.end());
  // `pushed` is ascending, so equality after sorting rules out both lost and duplicated elements.
  EXPECT_EQ(sorted, pushed);
  // Neither plain LIFO nor plain FIFO: some element went to each end.
  EXPECT_NE(popped, std::vector<int>(pushed.rbegin(), pushed.rend()));
  EXPECT_NE(popped, pushed);

  order->setProperty(verifier::RANDOMISE, nullptr);
  EXPECT_FALSE(order->randomised());
  for (int i = 0; i < 3; ++i) {
    pushWith(*order, 0, i);
  }
  EXPECT_EQ(drain(*order), (std::vector<int>{2, 1, 0}));
}

// Random interleavings of pushes and pops against plain reference containers: the ring buffers
// wrap, grow while wrapped and are reused after the priority lists empty.
TEST(StateOrder, RandomRunsMatchReferenceOrders) {
  const std::uint32_t seed = karvel::test::seed(0x5eed0112);
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (set KARVEL_TEST_SEED to replay)");
  std::mt19937 random(seed);
  for (int run = 0; run < 40; ++run) {
    QueueOrder<int> queue;
    StackOrder<int> stack;
    auto priority = priorityOrder();
    std::deque<int> queueRef, stackRef;
    std::map<std::int32_t, std::deque<int>> priorityRef; // front = next out
    int next = 0;
    const int steps = 50 + static_cast<int>(random() % 400);
    for (int step = 0; step < steps; ++step) {
      // About two pushes for each pop, so the containers tend to grow, while pops on empty ones
      // still occur early in a run.
      if (random() % 3 != 0) {
        // Gives priorities from -4 to 4; the cast comes before the subtraction so that it is done
        // on signed values.
        const auto p = static_cast<std::int32_t>(random() % 9) - 4;
        queue.push(nullptr, next);
        stack.push(nullptr, next);
        pushWith(*priority, p, next);
        queueRef.push_back(next);
        stackRef.push_back(next);
        priorityRef[p].push_front(next);
        ++next;
      } else {
        int got = -1;
        ASSERT_EQ(queue.pop(got), !queueRef.empty());
        if (!queueRef.empty()) {
          ASSERT_EQ(got, queueRef.front()) << "queue, step " << step;
          queueRef.pop_front();
        }
        ASSERT_EQ(stack.pop(got), !stackRef.empty());
        if (!stackRef.empty()) {
          ASSERT_EQ(got, stackRef.back()) << "stack, step " << step;
          stackRef.pop_back();
        }
        ASSERT_EQ(priority->pop(got), !priorityRef.empty());
        if (!priorityRef.empty()) {
          // The map is sorted by key, so its first entry is the smallest priority.
          auto smallest = priorityRef.begin();
          ASSERT_EQ(got, smallest->second.front()) << "priority, step " << step;
          smallest->second.pop_front();
          if (smallest->second.empty()) {
            // An emptied list must go: otherwise `priorityRef.empty()` would no longer mean that
            // no element is left, and `front()` could be called on an empty deque.
            priorityRef.erase(smallest);
          }
        }
      }
      ASSERT_EQ(queue.size(), static_cast<std::int32_t>(queueRef.size()));
      ASSERT_EQ(stack.size(), static_cast<std::int32_t>(stackRef.size()));
    }
  }
}

} // namespace

namespace {

// Sizes are reported in 32 bits; a run past 2^31 queued states reports the largest, not a wrap.
TEST(StateOrderSize, SaturatesInsteadOfWrapping) {
  struct Case {
    std::size_t count;
    std::int32_t reported;
  };
  // INT32_MAX is the last count reported unchanged. Plain truncation to 32 bits would turn 2^40
  // into 0 and SIZE_MAX into -1.
  const Case cases[] = {
      {0, 0},
      {INT32_MAX, INT32_MAX},
      {static_cast<std::size_t>(INT32_MAX) + 1, INT32_MAX},
      {std::size_t{1} << 40, INT32_MAX},
      {SIZE_MAX, INT32_MAX},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(saturatedSize(c.count), c.reported) << c.count;
  }
}

} // namespace
