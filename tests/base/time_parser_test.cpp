/*
 * Checks a strptime-style parser that reads text by a format into a std::tm and a zone offset, and
 * the bounded integer reader that advances a cursor. parseTime returns the position after the last
 * character it used, or null on a mismatch. The tests therefore check both the fields and, where
 * it matters, how much text was consumed.
 */
#include "base/time_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

struct YearCase {
  const char *text;
  const char *format;
  int tmYear; // years since 1900
};

// Two-digit years from 69 up fall in the 1900s and lower ones in the 2000s, so 68 gives 2068 -
// 1900 = 168. An explicit century overrides that in either order: 19 and 05 give 1905, stored as
// 5.
TEST(ParseTime, TwoDigitYearsAndCentury) {
  const YearCase cases[] = {
      {"69", "%y", 69},      {"68", "%y", 168},     {"00", "%y", 100}, {"2026", "%Y", 126},
      {"19 05", "%C %y", 5}, {"05 19", "%y %C", 5}, {"20", "%C", 100},
  };
  for (const YearCase &c : cases) {
    std::tm t{};
    long zone = 0;
    ASSERT_NE(base::parseTime(c.text, c.format, &t, &zone), nullptr) << c.text;
    EXPECT_EQ(t.tm_year, c.tmYear) << c.text << " with " << c.format;
  }
}

TEST(ParseTime, CompositeDirectivesAndNames) {
  std::tm t{};
  long zone = 0;
  const char *text = "Saturday, dec 12 2026  09:05:30 pm rest";
  // Month names match regardless of case, one format space takes both spaces before the time, and
  // 09 pm becomes hour 21.
  const char *end = base::parseTime(text, "%A, %b %d %Y %r", &t, &zone);
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end, " rest");
  EXPECT_EQ(t.tm_wday, 6);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 12);
  EXPECT_EQ(t.tm_year, 126);
  EXPECT_EQ(t.tm_hour, 21);
  EXPECT_EQ(t.tm_min, 5);
  EXPECT_EQ(t.tm_sec, 30);

  // A seconds value of 60 is accepted, leaving room for a leap second.
  ASSERT_NE(base::parseTime("12/31/99 23:59:60", "%c", &t, &zone), nullptr);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_year, 99);
  EXPECT_EQ(t.tm_sec, 60);
  // The text counts days of the year from 1 but tm_yday from 0, so 366 becomes 365.
  ASSERT_NE(base::parseTime("366 %", "%j %%", &t, &zone), nullptr);
  EXPECT_EQ(t.tm_yday, 365);
  ASSERT_NE(base::parseTime("12 AM", "%I %p", &t, &zone), nullptr);
  EXPECT_EQ(t.tm_hour, 0);
}

TEST(ParseTime, MismatchesFail) {
  const char *const bad[][2] = {
      {"24:00", "%H:%M"}, // hour out of range
      {"13 PM", "%H %p"}, // hour above 11 with AM/PM
      {"x", "%Q"},        // unknown directive
      {"12-01", "%m/%d"}, // literal mismatch
      {"Fooday", "%a"},   // not a weekday
      {"", "%d"},         // no digits
  };
  for (const auto &c : bad) {
    std::tm t{};
    long zone = 0;
    EXPECT_EQ(base::parseTime(c[0], c[1], &t, &zone), nullptr) << c[0] << " with " << c[1];
  }
}

TEST(ParseTime, ZoneOffsetsInBothDirections) {
  const char *saved = std::getenv("TZ");
  // The zone is fixed to UTC for these parses; tzset makes the C library pick up the changed
  // variable.
  setenv("TZ", "UTC", 1);
  tzset();
  std::tm t{};
  long zone = 0;
  ASSERT_NE(base::parseTime("+0130", "%z", &t, &zone), nullptr);
  // Offsets are in seconds, positive for a plus sign: 1 h 30 min is 5400, and -0500 is -5 * 3600 =
  // -18000.
  EXPECT_EQ(zone, 5400);
  zone = 0;
  ASSERT_NE(base::parseTime("-0500", "%z", &t, &zone), nullptr);
  EXPECT_EQ(zone, -18000);
  if (saved != nullptr) {
    setenv("TZ", saved, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

struct BoundedCase {
  const char *text;
  int min;
  int max;
  bool ok;
  int value;
  int consumed;
};

// Digits are taken while the value stays within the maximum: for "1969" with 99, 19 fits but 196
// would not, so two characters are used. A sign counts as consumed, and a failed call leaves the
// cursor where it was.
TEST(ParseBoundedInt, StopsBeforeExceedingTheBound) {
  const BoundedCase cases[] = {
      {"1969", 0, 99, true, 19, 2},     {"+42x", 0, 99, true, 42, 3}, {"-7", -10, 10, true, -7, 2},
      {"-7", 0, 10, false, 0, 0},       {"x", 0, 9, false, 0, 0},     {"9", 10, 20, false, 0, 0},
      {"2400", 0, 2400, true, 2400, 4},
  };
  for (const BoundedCase &c : cases) {
    const char *cursor = c.text;
    int value = 0;
    EXPECT_EQ(base::parseBoundedInt(cursor, value, c.min, c.max), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
  }
}

} // namespace
