/*
 * Checks a trace store whose entries hold a transition index and the index of a parent entry, with
 * -1 as the parent of a root. Traces are branches found by following parents, so the tests build
 * chains and forests, ask for whole or partial branches and walk the result. A random test keeps
 * its own parent and value arrays beside the store and compares the two. The last test puts the
 * recording stage in front of a sink that accepts or refuses, and checks that the store grows only
 * on acceptance. Transition indices come from a process-wide table, which the fixture clears
 * around each test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "checker/checker_stages.h"
#include "checker/trace.h"
#include "checker/trace_store.h"
#include "checker/trace_store_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/model_loader.h"
#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/transition.h"
#include "test_seed.h"

namespace {

// A store over transitions of single edges; the process-wide table starts and ends empty.
class TraceStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    Transition::clearTable();
    for (int k = 0; k < 8; ++k) {
      edges.emplace_back(new Edge());
      // An edge list ends at a null pointer, so each array describes a transition of exactly one
      // edge.
      Edge *array[] = {edges.back().get(), nullptr};
      values.push_back(Transition::intern(array));
    }
  }
  // Runs before the fixture's members are destroyed, so the table is emptied while the edges are
  // still held.
  void TearDown() override { Transition::clearTable(); }

  /// The transitions of a walk of the trace, rewound first; its length must agree.
  static std::vector<Transition> walk(const TraceRef &t) {
    std::vector<Transition> out;
    // The read position lives in the trace itself, so one that was walked before would otherwise
    // start at its end.
    t->rewind();
    for (; !t->atEnd(); t->next()) {
      out.push_back(t->current());
    }
    EXPECT_EQ(static_cast<std::int32_t>(out.size()), t->length());
    return out;
  }
  // An empty reference also fails the cast, so true means that a real NullTrace object was
  // returned.
  static bool isNull(const TraceRef &t) { return dynamic_cast<NullTrace *>(t.get()) != nullptr; }

  std::vector<EdgeRef> edges;
  std::vector<Transition> values;
  base::ObjectRef<MemoryTraceStore> store{new MemoryTraceStore()};
};

TEST_F(TraceStoreTest, TracesOfAChain) {
  ASSERT_EQ(store->add(Transition(), -1), 0);
  ASSERT_EQ(store->add(values[1], 0), 1);
  ASSERT_EQ(store->add(values[2], 1), 2);
  ASSERT_EQ(store->size(), 3);

  TraceRef root = store->getTrace(0);
  ASSERT_NE(dynamic_cast<MTSTrace *>(root.get()), nullptr);
  // A root's own value is no step: entry 0 gives length 0, and entry 2 gives the values of entries
  // 1 and 2.
  EXPECT_EQ(root->length(), 0);
  EXPECT_TRUE(root->atEnd());
  EXPECT_TRUE(isNull(store->getTrace(-1)));
  EXPECT_EQ(walk(store->getTrace(2)), (std::vector<Transition>{values[1], values[2]}));
  // The value at the first index is left out and the one at the second is included, so 1 to 2
  // yields just values[2].
  EXPECT_EQ(walk(store->createTrace(1, 2)), (std::vector<Transition>{values[2]}));
  EXPECT_EQ(walk(store->createTrace(0, 2)), (std::vector<Transition>{values[1], values[2]}));

  struct NullCase {
    std::int32_t from, to;
  };
  // With three entries, 3 is one past the last. Equal ends, an end of -1 or 3, and a start of 3
  // give a NullTrace here instead of a fault.
  for (const NullCase c :
       {NullCase{1, 1}, NullCase{1, -1}, NullCase{1, 3}, NullCase{3, 1}, NullCase{-1, -1}}) {
    EXPECT_TRUE(isNull(store->createTrace(c.from, c.to))) << c.from << " -> " << c.to;
  }
}

TEST_F(TraceStoreTest, MisuseIsABug) {
  store->add(Transition(), -1);
  store->add(values[1], 0);
  store->add(values[2], 1);
  store->add(values[3], 0); // a sibling of entry 1
  store->add(values[4], -1);
  struct Case {
    std::int32_t from, to;
  };
  // The parents of entries 0 to 4 are -1, 0, 1, 0, -1. Going up from 3 leads to 0 without meeting
  // 1, going up from 1 does not meet 2, and 4 is a root of its own. A start of -1 with a real end,
  // and an end below -1, are refused too.
  for (const Case c : {Case{1, 3}, Case{2, 1}, Case{3, 2}, Case{-1, 2}, Case{0, 4}, Case{1, -2}}) {
    // Caught by hand because EXPECT_THROW compares the exception's type but not its message.
    try {
      store->createTrace(c.from, c.to);
      ADD_FAILURE() << c.from << " -> " << c.to << ": no fault";
    } catch (const Bug &e) {
      EXPECT_STREQ(e.what(), "Invalid arguments in call to MemoryTraceStore::createTrace")
          << c.from << " -> " << c.to;
    }
  }
  // Five entries make 5 the first index out of range; -1 is not listed because getTrace answers it
  // with a NullTrace.
  for (std::int32_t index : {5, 6, -2}) {
    EXPECT_THROW(store->getTrace(index), Bug) << index;
  }
  for (std::int32_t parent : {5, -2}) {
    EXPECT_THROW(store->add(values[1], parent), Bug) << parent;
  }
  // The refused adds must not leave an entry behind.
  EXPECT_EQ(store->size(), 5);
  base::ObjectRef<MemoryTraceStore> empty(new MemoryTraceStore());
  EXPECT_THROW(empty->removeLast(), Bug);
}

// Entries hold 32-bit words, and the null and the empty transition are one value; traces are
// copies that outlive changes of the store.
TEST_F(TraceStoreTest, EntriesAreTransitionIndicesAndTracesAreCopies) {
  Edge *none[] = {nullptr};
  const Transition empty = Transition::intern(none);
  store->add(Transition(), -1);
  // An empty transition below the root still counts as a step, which is why both walks at the end
  // have two values.
  store->add(empty, 0);
  store->add(values[5], 1);
  EXPECT_EQ(store->valueAt(0), 0U);
  EXPECT_EQ(store->valueAt(1), 0U);
  EXPECT_EQ(store->valueAt(2), values[5].index());
  EXPECT_EQ(store->parentAt(2), 1);
  TraceRef before = store->getTrace(2);
  store->removeLast();
  // The new entry takes over index 2, so a trace that read the store while walking would now show
  // values[6].
  store->add(values[6], 1);
  EXPECT_EQ(walk(before), (std::vector<Transition>{empty, values[5]}));
  EXPECT_EQ(walk(store->getTrace(2)), (std::vector<Transition>{empty, values[6]}));
}

// On random forests the store's traces and ancestors are those of the branches walked by hand.
TEST_F(TraceStoreTest, RandomForestsAgreeWithHandWalks) {
  const std::uint32_t seed = karvel::test::seed(5011);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 20; ++round) {
    base::ObjectRef<MemoryTraceStore> forest(new MemoryTraceStore());
    std::vector<std::int32_t> parent;
    std::vector<Transition> value;
    const int n = std::uniform_int_distribution<int>(1, 300)(random);
    for (int i = 0; i < n; ++i) {
      // Mostly children of recent entries, now and then a new root.
      std::int32_t p = -1;
      // About one entry in ten becomes a root. The others pick a parent among the 20 before them,
      // so entry 50 picks from 30 to 49.
      if (i > 0 && random() % 10 != 0) {
        p = std::uniform_int_distribution<std::int32_t>(std::max(0, i - 20), i - 1)(random);
      }
      const Transition v = i == 0 || p == -1 ? Transition() : values[random() % values.size()];
      ASSERT_EQ(forest->add(v, p), i);
      parent.push_back(p);
      value.push_back(v);
      // The next regular add must still return its loop index, which shows that removeLast gave
      // the index back.
      if (random() % 7 == 0) { // an entry that a refusing stage takes back
        forest->add(values[0], p);
        forest->removeLast();
      }
    }
    for (int probe = 0; probe < 200; ++probe) {
      const std::int32_t to = std::uniform_int_distribution<std::int32_t>(0, n - 1)(random);
      std::vector<Transition> branch; // root-to-`to`, the root's value left out
      // Climbing meets the deepest value first, so inserting at the front gives the root-first
      // order of a walk.
      for (std::int32_t i = to; parent[i] != -1; i = parent[i]) {
        branch.insert(branch.begin(), value[i]);
      }
      ASSERT_EQ(walk(forest->getTrace(to)), branch) << "getTrace " << to;
      // The entry whose trace is the branch less its last `up` values; beyond the root, none.
      const auto up = std::uniform_int_distribution<std::int32_t>(
          0, static_cast<std::int32_t>(branch.size()) + 1)(random);
      std::int32_t above = to;
      // For a branch of two values, `up` ranges from 0 to 3: 2 lands on the root and 3 goes beyond
      // it. Stopping at -1 also keeps the index into `parent` valid.
      for (std::int32_t k = 0; k < up && above != -1; ++k) {
        above = parent[above];
      }
      if (above == -1) {
        ASSERT_THROW(forest->ancestor(to, up), Bug) << to << " up " << up;
      } else {
        ASSERT_EQ(forest->ancestor(to, up), above) << to << " up " << up;
      }

      const std::int32_t from = std::uniform_int_distribution<std::int32_t>(0, n - 1)(random);
      std::vector<Transition> part;
      std::int32_t i = to;
      // Stops at `from` if that is `to` or one of its ancestors, else at -1.
      for (; i != from && i != -1; i = parent[i]) {
        part.insert(part.begin(), value[i]);
      }
      // Tested first, because equal ends also leave i == from, yet the store must answer with a
      // NullTrace.
      if (from == to) {
        ASSERT_TRUE(isNull(forest->createTrace(from, to)));
      } else if (i == from) {
        ASSERT_EQ(walk(forest->createTrace(from, to)), part) << from << " -> " << to;
      } else {
        ASSERT_THROW(forest->createTrace(from, to), Bug) << from << " -> " << to;
      }
    }
  }
}

/// Keeps what it is given and answers as told; a refused state goes back to its pool.
class AnsweringSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    ++calls;
    if (item == nullptr) {
      return answer;
    }
    // Read before recycling, since a refused state belongs to its pool afterwards.
    seenIndex = item->state->getTraceIndex();
    if (!answer) {
      item->state->recycle();
    }
    return answer;
  }
  bool answer = true;
  int calls = 0;
  std::int32_t seenIndex = -5;
};

TEST_F(TraceStoreTest, FilterKeepsTheEntryOnlyWhenTheNextStageKeepsTheState) {
  exploration_test::LoadedModel model = exploration_test::loadModel(
      std::string(KARVEL_TEST_DIR) + "/fixtures/property_handshake.xml");
  installCheckerStages();
  FilterConfiguration registry;
  std::unique_ptr<pipeline::Connectable> made = registry.getFilter("tracestore-filter");
  auto *filter = dynamic_cast<TraceStoreFilter *>(made.get());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->getStore(), nullptr);
  AnsweringSink sink;
  filter->connect(&sink);
  filter->setProperty(verifier::TRACESTORE, static_cast<TraceSource *>(store.get()));
  EXPECT_EQ(filter->getStore(), store.get());
  filter->setProperty(verifier::SYSTEM, nullptr); // another key changes nothing
  EXPECT_EQ(filter->getStore(), store.get());
  store->add(Transition(), -1);
  store->add(values[1], 0);

  struct Case {
    bool answer;
    std::int32_t sizeAfter;
  };
  // The store starts with two entries. A refusal adds entry 2 and takes it back, leaving 2; the
  // acceptance after it adds entry 2 again and leaves 3. The sink therefore sees index sizeAfter
  // on refusal and sizeAfter - 1 on acceptance.
  for (const Case c : {Case{false, 2}, Case{true, 3}, Case{false, 3}, Case{true, 4}}) {
    SymbolicState *state = model.system->newSymbolicState();
    state->setTraceIndex(1);
    Successor item{state, values[3], {}};
    sink.answer = c.answer;
    EXPECT_EQ(filter->put(&item), c.answer);
    EXPECT_EQ(sink.seenIndex, c.sizeAfter - (c.answer ? 1 : 0)) << "the next stage sees the entry";
    ASSERT_EQ(store->size(), c.sizeAfter);
    // After a refusal the sink has already recycled the state, so only an accepted one may be read
    // and recycled here.
    if (c.answer) {
      EXPECT_EQ(state->getTraceIndex(), c.sizeAfter - 1);
      EXPECT_EQ(store->parentAt(c.sizeAfter - 1), 1) << "the state's index before";
      EXPECT_EQ(store->valueAt(c.sizeAfter - 1), values[3].index());
      state->recycle();
    }
  }

  // A null item, and any item without a store, goes on untouched.
  sink.answer = true;
  EXPECT_TRUE(filter->put(nullptr));
  filter->setProperty(verifier::TRACESTORE, nullptr);
  SymbolicState *state = model.system->newSymbolicState();
  // No store is set now, so the index need not name an entry; it only has to come through
  // unchanged.
  state->setTraceIndex(7);
  Successor item{state, values[3], {}};
  EXPECT_TRUE(filter->put(&item));
  EXPECT_EQ(state->getTraceIndex(), 7);
  state->recycle();
  EXPECT_EQ(store->size(), 4);
  // The remaining reference is the fixture's own.
  EXPECT_EQ(store->referenceCount(), 1) << "the stage let go of the store";

  // A trace source that is no store cannot be recorded into.
  struct OtherSource : TraceSource {
    TraceRef getTrace(std::int32_t) override { return TraceRef(new NullTrace()); }
    std::int32_t ancestor(std::int32_t, std::int32_t) override { return -1; }
  };
  base::ObjectRef<OtherSource> other(new OtherSource());
  EXPECT_THROW(filter->setProperty(verifier::TRACESTORE, static_cast<TraceSource *>(other.get())),
               Bug);
}

} // namespace
