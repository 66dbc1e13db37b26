/*
 * Wires small pipelines of int stages to sinks that append what reaches them to a shared Log, then
 * compares that log with the exact expected sequence. An item travels by pointer from stage to
 * stage, so a filter's change shows up in the next sink's entry, and the bool from put travels
 * back the other way. Stages hold plain pointers to the sinks and observers connected to them, so
 * each test declares the log first, then the sinks, then the stages, and destruction runs in
 * reverse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exploration/observable_filter.h"
#include "exploration/property_keys.h"
#include "exploration/test_stages.h"
#include "exploration/while.h"

namespace pipeline::testing {
namespace {

using Log = std::vector<std::string>;

TEST(While, PassesToSinksInOrderAndStopsAtFirstRefusal) {
  struct Case {
    const char *name;
    std::vector<bool> answers;
    bool result;
    Log log;
  };
  // Sinks after the refusing one would accept, so their missing entries show that the loop stopped
  // early. With no sinks nothing can refuse, and the answer is true.
  const Case cases[] = {
      {"no sinks", {}, true, {}},
      {"all accept", {true, true, true}, true, {"s0:7", "s1:7", "s2:7"}},
      {"second refuses", {true, false, true}, false, {"s0:7", "s1:7"}},
      {"first refuses", {false, true}, false, {"s0:7"}},
  };
  for (const Case &c : cases) {
    Log log;
    // Owns the sinks, since connect receives only raw pointers; declared before the loop so that
    // they outlive it.
    std::vector<std::unique_ptr<LoggingSink>> sinks;
    While<int> loop;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      sinks.push_back(
          std::make_unique<LoggingSink>("s" + std::to_string(i), &log, nullptr, c.answers[i]));
      loop.connect(sinks.back().get());
    }
    int item = 7;
    EXPECT_EQ(loop.put(&item), c.result) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

// A forwarded setting, prepare or finish would leave an entry in the sink's log, so an empty log
// shows that none got past the loop.
TEST(While, KeepsSettingsAndRunCallsToItself) {
  Log log;
  LoggingSink sink("s", &log);
  While<int> loop;
  loop.connect(&sink);
  loop.setProperty(verifier::SYSTEM, nullptr);
  loop.prepare();
  loop.finish();
  EXPECT_TRUE(log.empty());
}

TEST(AbstractFilter, ConnectReplacesTheEarlierSink) {
  Log log;
  LoggingSink first("first", &log), second("second", &log);
  AddFilter filter(1);
  filter.connect(&first);
  filter.connect(&second);
  int item = 1;
  EXPECT_TRUE(filter.put(&item));
  // The filter adds 1 to the item's 1, and the single entry shows that the first sink received
  // nothing.
  EXPECT_EQ(log, Log{"second:2"});
}

class ScriptedObserver : public ObservableFilter<int>::Observer {
public:
  ScriptedObserver(bool before, Log *log) : before_(before), log_(log) {}
  bool beforePut(int *item) override {
    log_->push_back("before:" + std::to_string(*item));
    return before_;
  }
  bool afterPut(bool result) override {
    log_->push_back(std::string("after:") + (result ? "true" : "false"));
    return !result; // an answer of its own, to show that it is the filter's
  }

private:
  bool before_;
  Log *log_;
};

TEST(ObservableFilter, ObserverVetoesAndAnswers) {
  struct Case {
    const char *name;
    bool before;
    bool downstream;
    bool result;
    Log log;
  };
  // A veto answers false and skips both the sink, though it would accept, and afterPut. In the
  // other rows the result is the opposite of the sink's answer, because the observer inverts it.
  const Case cases[] = {
      {"veto", false, true, false, {"before:3"}},
      {"downstream accepts", true, true, false, {"before:3", "next:3", "after:true"}},
      {"downstream refuses", true, false, true, {"before:3", "next:3", "after:false"}},
  };
  for (const Case &c : cases) {
    Log log;
    LoggingSink next("next", &log, nullptr, c.downstream);
    ScriptedObserver observer(c.before, &log);
    ObservableFilter<int> filter(&observer);
    filter.connect(&next);
    int item = 3;
    EXPECT_EQ(filter.put(&item), c.result) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

TEST(ObservableFilter, DefaultObserverPassesTheAnswerThrough) {
  Log log;
  ObservableFilter<int>::Observer observer;
  for (bool answer : {true, false}) {
    LoggingSink next("next", &log, nullptr, answer);
    ObservableFilter<int> filter(&observer);
    filter.connect(&next);
    int item = 1;
    EXPECT_EQ(filter.put(&item), answer);
  }
}

/// A compound whose members are logging sinks, added in the order given.
class LoggingCompound : public CompoundFilter<int, int> {
public:
  LoggingCompound(std::initializer_list<const char *> names, Log *log, int *destroyed) {
    for (const char *name : names) {
      members.add(std::make_unique<LoggingSink>(name, log, destroyed));
    }
  }
  bool put(int *) override { return true; }
};

TEST(CompoundFilter, BroadcastsReachNewestMemberFirstAndMembersDieOnce) {
  Log log;
  // Lives outside the block below, because the members increment it while the compound is being
  // destroyed.
  int destroyed = 0;
  {
    LoggingCompound compound({"A", "B", "C"}, &log, &destroyed);
    compound.setProperty(verifier::SYSTEM, nullptr);
    compound.prepare();
    compound.finish();
  }
  const std::string set = std::string(".set ") + verifier::SYSTEM;
  EXPECT_EQ(log, (Log{"C" + set, "B" + set, "A" + set, "C.prepare", "B.prepare", "A.prepare",
                      "C.finish", "B.finish", "A.finish"}));
  EXPECT_EQ(destroyed, 3);
}

// Adding a null pointer returns null and stores nothing, so a later broadcast has no empty entry
// to trip over. For a real member, add takes ownership and returns a raw pointer to it.
TEST(ConnectableCollection, AMemberThatWasNotBuiltIsLeftOut) {
  Log log;
  int destroyed = 0;
  ConnectableCollection members;
  EXPECT_EQ(members.add(std::unique_ptr<LoggingSink>()), nullptr);
  EXPECT_TRUE(members.empty());
  LoggingSink *added = members.add(std::make_unique<LoggingSink>("A", &log, &destroyed));
  ASSERT_NE(added, nullptr);
  members.prepare();
  EXPECT_EQ(log, Log{"A.prepare"});
}

TEST(CompoundFilter, ChainWiredInPrepareEndsAtTheCompoundsNext) {
  Log log;
  LoggingSink out("out", &log);
  AddChain chain({1, 10, 100});
  chain.connect(&out);
  chain.prepare();
  // The members add in place: 0 + 1 + 10 + 100 = 111.
  int item = 0;
  EXPECT_TRUE(chain.put(&item));
  EXPECT_EQ(log, Log{"out:111"});
  // Preparing again rewires the same members and replaces the parked adapter.
  chain.prepare();
  // The item still holds 111, so a second pass through the same three members gives 111 + 111 =
  // 222; a member wired in twice or dropped would change the sum.
  EXPECT_TRUE(chain.put(&item));
  EXPECT_EQ(log.back(), "out:222");
}

TEST(Generator, OwnedSinkDiesWithItsGeneratorOnly) {
  Log log;
  int destroyed = 0;
  // Shares the counter with the owned sink, so a stage that wrongly deleted its connected sink
  // would raise the count above 1.
  LoggingSink external("external", &log, &destroyed);
  {
    While<int> loop;
    loop.connect(&external);
    loop.ownedSink = std::make_unique<LoggingSink>("owned", &log, &destroyed);
    ObservableFilter<int> observed;
    observed.connect(&external);
    FunctionToSinkAdapter<bool (*)(int *), int> adapter([](int *) { return true; });
  }
  EXPECT_EQ(destroyed, 1); // the owned sink; the connected one lives on
}

TEST(FunctionToSinkAdapter, AnswersTheFunctionsResult) {
  int seen = 0;
  struct Receiver {
    int *seen;
    bool take(int *item) {
      *seen = *item;
      return *item > 0;
    }
  } receiver{&seen};
  // Pairs the object with its member function; put calls take on that very receiver, which writes
  // through its pointer to the local seen.
  MemberSinkAdapter<Receiver, int> adapter({&receiver, &Receiver::take});
  int positive = 5, negative = -2;
  EXPECT_TRUE(adapter.put(&positive));
  EXPECT_EQ(seen, 5);
  EXPECT_FALSE(adapter.put(&negative));
  // The refused item was still delivered: the false came from -2 > 0 inside take, not from a
  // skipped call.
  EXPECT_EQ(seen, -2);
}

} // namespace
} // namespace pipeline::testing
