/*
 * Checks the readers for memory and process figures against fixture files with known contents,
 * then against the running machine. The two readers fail differently: the memory reader zeroes its
 * figures when a key or the file is missing, while the process reader leaves the old figures alone
 * and still takes the time.
 */
#include "base/host_figures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string fixture(const char *name) { return std::string(KARVEL_TEST_DIR) + "/fixtures/" + name; }

TEST(ReadMemInfo, AllSixKeysGiveSevenFigures) {
  base::MemInfo info{};
  base::readMemInfo(fixture("meminfo_full.txt").c_str(), info);
  EXPECT_EQ(info.total, 24596112u);
  // The free figure is the sum of two entries of the file, and the totals with swap below are sums
  // as well.
  EXPECT_EQ(info.free, 10283456u + 123456u);
  EXPECT_EQ(info.cached, 8000000u);
  EXPECT_EQ(info.swapTotal, 2097148u);
  EXPECT_EQ(info.swapFree, 2097000u);
  EXPECT_EQ(info.totalWithSwap, 24596112u + 2097148u);
  EXPECT_EQ(info.freeWithSwap, 10283456u + 123456u + 2097000u);
}

TEST(ReadMemInfo, UnitsAreComparedWithoutCase) {
  base::MemInfo info{};
  base::readMemInfo(fixture("meminfo_units.txt").c_str(), info);
  // Results are in kB: 1024 MB is 1024 * 1024 = 1048576, 2048 bytes are 2, and 1 GB is 1048576
  // again.
  EXPECT_EQ(info.total, 1048576u);     // 1024 mB
  EXPECT_EQ(info.free, 2u + 1048576u); // 2048 B + 1 GB
  EXPECT_EQ(info.cached, 7u);
}

TEST(ReadMemInfo, MissingKeyOrFileGivesAllZero) {
  for (const char *name : {"meminfo_no_buffers.txt", "does_not_exist.txt"}) {
    // Starts from nonzero values, so a zero afterwards shows that the reader really cleared the
    // field.
    base::MemInfo info{1, 2, 3, 4, 5, 6, 7};
    base::readMemInfo(fixture(name).c_str(), info);
    EXPECT_EQ(info.total, 0u) << name;
    EXPECT_EQ(info.free, 0u) << name;
    EXPECT_EQ(info.cached, 0u) << name;
    EXPECT_EQ(info.swapFree, 0u) << name;
    EXPECT_EQ(info.totalWithSwap, 0u) << name;
    EXPECT_EQ(info.freeWithSwap, 0u) << name;
  }
}

TEST(ReadMemInfo, ThisMachineHasMemory) {
  base::MemInfo info{};
  base::readMemInfo(info);
  EXPECT_GT(info.total, 0u);
  EXPECT_GE(info.totalWithSwap, info.total);
}

TEST(ReadProcessStat, FieldsCountAfterTheLastParenthesis) {
  base::cacheSystemUnits();
  // The file counts processor time in clock ticks. At 100 ticks a second one tick is 10 ms, so 110
  // user ticks give 1100 ms.
  const std::uint64_t msPerTick = 1000 / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  base::ProcessStat stat{};
  base::readProcessStat(fixture("stat_odd_name.txt").c_str(), stat);
  EXPECT_EQ(stat.userMs, (100u + 10u) * msPerTick);
  EXPECT_EQ(stat.systemMs, (50u + 5u) * msPerTick);
  EXPECT_EQ(stat.virtualKB, 8192u);
  // Resident size is counted in pages. With 4096-byte pages, 256 * 4096 >> 10 = 1024 kB.
  EXPECT_EQ(stat.residentKB, (256u * page) >> 10);
  EXPECT_EQ(stat.swappedKB, (5u * page) >> 10);
  // The bound is large enough that a time given in seconds instead of milliseconds would fail.
  EXPECT_GT(stat.timeOfDayMs, 1600000000000u);
}

TEST(ReadProcessStat, UnreadableOrShortFileKeepsTheFigures) {
  for (const char *name : {"stat_truncated.txt", "does_not_exist.txt"}) {
    // Each figure has its own value, so a field overwritten or mixed up with another would show.
    // The time starts at 0 to prove that it was set.
    base::ProcessStat stat{11, 22, 33, 44, 55, 0};
    base::readProcessStat(fixture(name).c_str(), stat);
    EXPECT_EQ(stat.virtualKB, 11u) << name;
    EXPECT_EQ(stat.residentKB, 22u) << name;
    EXPECT_EQ(stat.swappedKB, 33u) << name;
    EXPECT_EQ(stat.userMs, 44u) << name;
    EXPECT_EQ(stat.systemMs, 55u) << name;
    EXPECT_GT(stat.timeOfDayMs, 0u) << name; // taken even without the file
  }
}

TEST(ReadProcessStat, ThisProcess) {
  base::ProcessStat stat{};
  base::readProcessStat(stat);
  EXPECT_GT(stat.virtualKB, 0u);
  EXPECT_GT(stat.residentKB, 0u);
  EXPECT_GE(base::processSeconds(), 0.0);
}

TEST(ReadStatField, SkipsRepeatedSpaces) {
  char text[] = "one  two   three";
  // The size leaves out the terminating zero, so the stream ends after the last letter.
  std::FILE *file = fmemopen(text, sizeof text - 1, "r");
  ASSERT_NE(file, nullptr);
  char buffer[4];
  // Skips one field and reads the next. The result is the space that ended it, and the buffer has
  // room for 3 characters and a terminator.
  EXPECT_EQ(base::readStatField(file, 1, buffer, sizeof buffer), ' ');
  EXPECT_STREQ(buffer, "two");
  EXPECT_EQ(base::readStatField(file, 0, buffer, sizeof buffer), 'e'); // cut at 3 characters
  EXPECT_STREQ(buffer, "thr");
  std::fclose(file);
  EXPECT_EQ(base::textLength("three"), 5u);
}

} // namespace
