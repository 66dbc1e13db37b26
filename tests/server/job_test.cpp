// The server's job: its run errors, the throttling of its samples and the progress lines.
#include "server/job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exploration/statistics.h"
#include "server/protocol_error.h"
#include "server/stream_fixture.h"
#include "server/wire.h"

namespace server {
namespace {

TEST(Job, ErrorRaisesTheTextItselfCutAt255Characters) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  base::ObjectRef<Job> job(new Job(property_t{}, wire));
  std::string text = "100% of %s and %d: ";
  text.resize(300, 'e');
  try {
    job->error(text.c_str());
    ADD_FAILURE() << "no error raised";
  } catch (const ProtocolError &e) {
    EXPECT_EQ(std::string(e.what()), text.substr(0, 255));
  }
}

struct ThresholdCase {
  const char *name;
  std::int64_t ticks;
  std::uint64_t elapsedMs;
  std::int64_t current;
  std::int64_t expected;
};

TEST(Job, SampleThresholdGrowsGeometricallyAndFollowsASlowerPace) {
  constexpr std::int64_t kMax = Job::kMaxSampleThreshold;
  constexpr std::int64_t kInterval = Job::kSampleIntervalMs;
  const ThresholdCase cases[] = {
      {"no time measured doubles", 9, 0, 8, 16},
      {"zero grows to one", 1, 0, 0, 1},
      {"doubling stops at the bound", 10, 0, kMax / 2 + 1, kMax},
      {"a fast stretch doubles", 1000, 1, 1000, 2000},
      {"a stretch of half the interval doubles", 1000, kInterval / 2, 1000, 2000},
      {"a stretch of the interval keeps its length", 1000, kInterval, 999, 1000},
      {"a slower pace shrinks at once", 1000, 4 * kInterval, 1000, 250},
      {"paced rounds down", 1000, 3 * kInterval, 1000, 333},
      {"a very slow search reads the clock at every tick", 1, 1000, 0, 0},
      {"and then grows again", 1, 0, 0, 1},
      {"more ticks than any double holds exactly", INT64_MAX, 1, kMax, kMax},
  };
  for (const ThresholdCase &c : cases)
    EXPECT_EQ(Job::nextSampleThreshold(c.ticks, c.elapsedMs, c.current), c.expected) << c.name;
}

// A search of a million states as fast as it goes reads the clock at stretches that grow from its
// first states, not at every state until its first second has passed.
TEST(Job, ClockSamplesGrowFromTheFirstTicks) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  base::ObjectRef<Job> job(new Job(property_t{}, wire));
  // The second tick reads the clock first (and writes the job's first line); the next stretch is
  // already longer than one tick.
  job->tick();
  job->tick();
  EXPECT_EQ(job->getSampleThreshold(), 1);
  std::int64_t changes = 0;
  std::int64_t threshold = job->getSampleThreshold();
  for (int i = 0; i < 1000000; ++i) {
    job->tick();
    if (job->getSampleThreshold() != threshold) {
      ++changes;
      threshold = job->getSampleThreshold();
    }
  }
  // Doubling from 1 passes a million in 20 steps. The pace keeps a stretch at the ticks of a
  // twentieth of a second, far above a thousand bare ticks on any machine.
  EXPECT_LT(changes, 200);
  EXPECT_GT(threshold, 1000);
}

const std::regex kProgressLine("progress\n-?[0-9]+( [0-9]+){9} \\.\n");

/// The loads of the progress lines written on `streams`, checking each line's form.
std::vector<std::string> progressLoads(test::Streams &streams) {
  std::istringstream lines(streams.output());
  std::string head, figures;
  std::vector<std::string> loads;
  while (std::getline(lines, head) && std::getline(lines, figures)) {
    EXPECT_TRUE(std::regex_match(head + "\n" + figures + "\n", kProgressLine)) << figures;
    loads.push_back(figures.substr(0, figures.find(' ')));
  }
  return loads;
}

/// Answers 42 for the "Load" statistic.
class FixedLoad : public StatisticsProvider {
public:
  std::int32_t getStatistic(std::int32_t) override { return 42; }
};

TEST(Job, LoadIsLookedUpByTheFirstLineAndAgainAfterAReset) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  base::ObjectRef<Job> job(new Job(property_t{}, wire));
  FixedLoad provider;
  job->statistics->addStatistic({0, &provider, "Passed-waiting list", "Load", "states"});
  job->writeProgressLine();
  job->writeProgressLine();
  job->reset();
  job->writeProgressLine();
  EXPECT_EQ(progressLoads(streams), (std::vector<std::string>{"0", "42", "0"}));
}

/// A search's list as far as the statistics go: registers "Load" with the collector it is given.
class LoadProvider : public AbstractStatisticsProvider {
public:
  LoadProvider(StatisticsCollector &collector, std::int32_t load) : load_(load) {
    static const Figure kLoad = {2, "Passed/Waiting set", "Load", "states"};
    registerStatistics(&collector, &kLoad, 1);
  }
  std::int32_t getStatistic(std::int32_t) override { return load_; }

private:
  std::int32_t load_;
};

// Within one check the model checker may drop the pipeline of a first search and build another
// (a search over hulls confirmed over plain zones): the entry the job found goes with the first
// list, and the next line must neither read it nor show a figure of the search that is gone.
TEST(Job, LoadOfASearchRebuiltWithinTheCheckIsLookedUpAgain) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  base::ObjectRef<Job> job(new Job(property_t{}, wire));
  auto first = std::make_unique<LoadProvider>(*job->statistics, 42);
  job->writeProgressLine();
  job->writeProgressLine();
  first.reset();
  LoadProvider second(*job->statistics, 7);
  job->writeProgressLine();
  job->writeProgressLine();
  EXPECT_EQ(progressLoads(streams), (std::vector<std::string>{"0", "42", "0", "7"}));
}

// The figures of a line in the order the front end reads them: the states waiting, the process's
// virtual, resident sizes, the machine's cached and free memory, the process's swapped size, the
// machine's free swap (kB), the process's user and system times and the time of day (ms).
TEST(Job, FiguresStandInTheirOrder) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  base::ObjectRef<Job> job(new Job(property_t{}, wire));
  FixedLoad provider;
  job->statistics->addStatistic({0, &provider, "Passed-waiting list", "Load", "states"});
  job->memoryFigures = base::MemInfo{1, 4, 3, 5, 6, 7, 8};
  job->processFigures = base::ProcessStat{11, 12, 15, 17, 18, 19};
  job->writeProgressLine(); // looks the load up
  job->writeProgressLine();
  EXPECT_EQ(streams.output(), "progress\n0 11 12 3 4 15 6 17 18 19 .\n"
                              "progress\n42 11 12 3 4 15 6 17 18 19 .\n");
}

TEST(Job, FirstSampleOfAJobWritesALineAndLaterOnesWaitForASecond) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  base::ObjectRef<Job> job(new Job(property_t{}, wire));
  // The first tick only counts; the second samples against time 0 and writes. Within the same
  // second no further line follows, however often a tick reads the clock.
  for (int i = 0; i < 20; ++i)
    job->tick();
  EXPECT_EQ(job->getTotalTicks(), 20);
  EXPECT_TRUE(std::regex_match(streams.output(), kProgressLine)) << streams.output();
  EXPECT_GT(job->lastReportTime, 0);
}

// The server holds a command's reply back until it is whole; the progress lines of a running
// check belong to no reply and must reach the front end while the check runs.
TEST(Job, ProgressLinesGoOutWhileTheReplyIsHeldBack) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  base::ObjectRef<Job> job(new Job(property_t{}, wire));
  Wire::Staging reply(wire);
  wire.write("ok\n");
  job->writeProgressLine();
  EXPECT_TRUE(std::regex_match(streams.output(), kProgressLine)) << streams.output();
  EXPECT_EQ(wire.stagedSize(), 3u);
}

TEST(SystemInfo, TotalIsTheSumOfMemoryAndSwapAndSwitchesProgressOn) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  bool progress = false;
  writeSystemInfo(wire, progress);
  std::istringstream reply(streams.output());
  std::string ok, dot;
  unsigned long long total = 0, memory = 0, swap = 0;
  reply >> ok >> total >> memory >> swap >> dot;
  EXPECT_EQ(ok, "ok");
  EXPECT_EQ(dot, ".");
  EXPECT_EQ(total, memory + swap);
  EXPECT_EQ(progress, total != 0);
}

} // namespace
} // namespace server
