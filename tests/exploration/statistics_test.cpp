/*
 * Checks how statistics providers register figures with a shared collector, are found by name and
 * leave again. A small provider receives the collector as a property, registers two figures and
 * answers their values by id; a test looks up an entry and reads the value through the provider it
 * points to. Entries refer to their provider, so the cases follow what happens when one is
 * destroyed, detached, moved to another collector or registered twice. Collectors are reference
 * counted, and a provider holds a reference to its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/statistics.h"
#include "model/exceptions.h"

namespace {

/// A provider stage that registers "Size" (id 1) and "Load" (id 2) on "verifier:STATISTICS",
/// as the passed/waiting lists do.
class ListLike : public pipeline::Connectable, public AbstractStatisticsProvider {
public:
  explicit ListLike(std::int32_t load) : load_(load) {}
  // Only the statistics key has an effect; other properties are ignored. The value arrives untyped
  // and must be a StatisticsCollector.
  void setProperty(const char *key, const void *value) override {
    if (key == verifier::STATISTICS) {
      // Static, so one table serves all instances and outlives each of them. The ids must match
      // the cases in getStatistic, and the count passed below must match the number of rows.
      static const Figure figures[] = {{1, "Passed/Waiting set", "Size", "states"},
                                       {2, "Passed/Waiting set", "Load", "states"}};
      registerStatistics(verifier::objectValue<StatisticsCollector>(value), figures, 2);
    }
  }
  // Size is ten times Load, so a value shows both which figure and which provider answered: a load
  // of 2 gives 20 and 2.
  std::int32_t getStatistic(std::int32_t id) override {
    switch (id) {
    case 1:
      return 10 * load_;
    case 2:
      return load_;
    default:
      // Throws, so no value needs to be returned on this path.
      unknownStatistic();
    }
  }

private:
  std::int32_t load_;
};

// Returns -1 when no provider offers "Load"; the tests use positive loads, so the two cannot be
// confused.
std::int32_t loadOf(const DefaultStatisticsCollector &collector) {
  const StatisticsEntry *entry = collector.findStatistic("Load");
  return entry == nullptr ? -1 : entry->provider->getStatistic(entry->id);
}

TEST(Statistics, EmptyCollectorFindsNothing) {
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  EXPECT_EQ(collector->findStatistic("Load"), nullptr);
  ListLike list(1);
  list.setStatisticsCollector(collector.get());
  EXPECT_EQ(collector->findStatistic("Load"), nullptr); // holding is not registering
  list.setProperty(verifier::STATISTICS, collector.get());
  EXPECT_EQ(collector->findStatistic("Unknown"), nullptr);
  // A prefix of a registered name is not a match.
  EXPECT_EQ(collector->findStatistic("Loa"), nullptr);
}

TEST(Statistics, FirstLoadIsFoundUntilItsProviderGoes) {
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  // Held by pointer so that the test can destroy it while the collector and the second provider
  // live on.
  auto first = std::make_unique<ListLike>(1);
  ListLike second(2);
  first->setProperty(verifier::STATISTICS, collector.get());
  second.setProperty(verifier::STATISTICS, collector.get());
  EXPECT_EQ(collector->size(), 4u);
  // Both providers offer "Load"; the one registered first wins.
  EXPECT_EQ(loadOf(*collector), 1);
  first.reset();
  const StatisticsEntry *load = collector->findStatistic("Load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->provider, &second);
  EXPECT_EQ(load->group, "Passed/Waiting set");
  EXPECT_EQ(load->unit, "states");
  EXPECT_EQ(loadOf(*collector), 2);
  EXPECT_EQ(collector->size(), 2u);
}

TEST(Statistics, AKeptEntryStaysPutWhileOtherProvidersComeAndGo) {
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  auto first = std::make_unique<ListLike>(1);
  ListLike second(2);
  first->setProperty(verifier::STATISTICS, collector.get());
  second.setProperty(verifier::STATISTICS, collector.get());
  const StatisticsEntry *kept = collector->findStatistic("Size");
  ASSERT_NE(kept, nullptr);
  first.reset();
  // The first lookup's entry left with its provider, so the pointer must be fetched again before
  // it is used.
  kept = collector->findStatistic("Size"); // now the second provider's
  ASSERT_EQ(kept->provider, &second);
  // Loads 3 to 39 make 37 providers that register and leave in turn, enough to expose storage that
  // moves its entries as it grows or shrinks.
  for (std::int32_t load = 3; load < 40; ++load) {
    ListLike passing(load);
    passing.setProperty(verifier::STATISTICS, collector.get());
  }
  // Compares addresses: the entry must be the same object, not merely an equal one.
  EXPECT_EQ(collector->findStatistic("Size"), kept);
  EXPECT_EQ(kept->provider->getStatistic(kept->id), 20);
  EXPECT_EQ(kept->name, "Size");
}

// A caller that keeps a found entry can only tell from the revision that its provider left: a
// kept pointer to a removed entry points into freed memory.
TEST(Statistics, RevisionChangesExactlyWhenAnEntryLeaves) {
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  auto registered = std::make_unique<ListLike>(1);
  auto holding = std::make_unique<ListLike>(2);
  ListLike other(3);
  struct Step {
    const char *name;
    std::function<void()> act;
    // Whether the revision must differ after the step. Additions leave it alone; only a removed
    // entry changes it.
    bool changes;
  };
  // The steps run in this order and build on each other. Registering again counts as a change
  // because the provider's old entries leave before the new ones come.
  const Step steps[] = {
      {"a provider registers",
       [&] { registered->setProperty(verifier::STATISTICS, collector.get()); }, false},
      {"one that only holds the collector",
       [&] { holding->setStatisticsCollector(collector.get()); }, false},
      {"which then goes with no entry", [&] { holding.reset(); }, false},
      {"a second provider registers",
       [&] { other.setProperty(verifier::STATISTICS, collector.get()); }, false},
      {"it registers again", [&] { other.setProperty(verifier::STATISTICS, collector.get()); },
       true},
      {"the first provider goes", [&] { registered.reset(); }, true},
      {"the second leaves", [&] { other.setStatisticsCollector(nullptr); }, true},
  };
  for (const Step &step : steps) {
    const std::uint64_t before = collector->revision();
    step.act();
    EXPECT_EQ(collector->revision() != before, step.changes) << step.name;
  }
  EXPECT_EQ(collector->size(), 0u);
}

TEST(Statistics, SecondDeliveryRegistersOnceAndMovingLeavesTheOldCollector) {
  base::ObjectRef<DefaultStatisticsCollector> a(new DefaultStatisticsCollector),
      b(new DefaultStatisticsCollector);
  {
    ListLike list(5);
    list.setProperty(verifier::STATISTICS, a.get());
    list.setProperty(verifier::STATISTICS, a.get());
    EXPECT_EQ(a->size(), 2u);
    // One reference is the test's own and one the provider's; the second delivery must not add a
    // third.
    EXPECT_EQ(a->referenceCount(), 2);
    // A provider belongs to one collector at a time, so delivering another withdraws its entries
    // from the first and releases it.
    list.setProperty(verifier::STATISTICS, b.get());
    EXPECT_EQ(a->size(), 0u);
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(b->size(), 2u);
  }
  EXPECT_EQ(b->size(), 0u);
  EXPECT_EQ(b->referenceCount(), 1);
}

TEST(Statistics, ProviderKeepsItsCollectorAlive) {
  auto list = std::make_unique<ListLike>(1);
  {
    base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
    list->setProperty(verifier::STATISTICS, collector.get());
  }
  ASSERT_NE(list->statisticsCollector(), nullptr);
  // The test's own reference ended with the block, so the provider's is the only one left.
  EXPECT_EQ(list->statisticsCollector()->referenceCount(), 1);
  list.reset(); // unregisters from the collector it kept alive, then releases it
}

TEST(Statistics, DestroyingAProviderRemovesExactlyItsEntries) {
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  ListLike before(1), after(3);
  auto middle = std::make_unique<ListLike>(2);
  before.setProperty(verifier::STATISTICS, collector.get());
  middle->setProperty(verifier::STATISTICS, collector.get());
  after.setProperty(verifier::STATISTICS, collector.get());
  middle.reset();
  // Three providers with two entries each, less the two of the destroyed one.
  ASSERT_EQ(collector->size(), 4u);
  EXPECT_EQ(loadOf(*collector), 1);
  // Detaching with null removes the entries just as destruction does, so the lookup moves on to
  // the last provider, whose load is 3.
  before.setStatisticsCollector(nullptr);
  EXPECT_EQ(loadOf(*collector), 3);
}

TEST(Statistics, UnknownIdIsABug) {
  ListLike list(1);
  try {
    // Only ids 1 and 2 exist; any other must throw and not return a made-up value.
    list.getStatistic(9);
    FAIL() << "no exception";
  } catch (const Bug &bug) {
    EXPECT_STREQ(bug.what(), "Unknown statistics ID");
  }
}

} // namespace
