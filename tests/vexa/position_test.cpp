/*
 * Checks how a position in the source becomes a line and a column in an error message.
 * PositionIndex takes line starts in non-decreasing order and finds the entry that covers a
 * position; error_t combines two such entries with the raw positions to print a range. The
 * exception tests check that what() returns the message unchanged, also through a std::exception
 * reference.
 */
#include "vexa/exceptions.h"
#include "vexa/position.h"

#include <boost/format.hpp>
#include <climits>
#include <gtest/gtest.h>
#include <sstream>

namespace {
using namespace VEXA;

TEST(Exceptions, MessagesAreKeptWhole) {
  TypeException formatted(boost::format("$Duplicate_definition_of %1%") % "x");
  EXPECT_STREQ(formatted.what(), "$Duplicate_definition_of x");
  TypeException plain(std::string("$Unknown_identifier"));
  EXPECT_STREQ(plain.what(), "$Unknown_identifier");
  NotSupportedException ns("typeDuplicate is not supported");
  EXPECT_STREQ(ns.what(), "typeDuplicate is not supported");
  // A NotSupportedException must leave a parse entry as an ordinary std::exception.
  const std::exception &base = ns;
  EXPECT_STREQ(base.what(), "typeDuplicate is not supported");
}

// The starts 0, 10 and 25 lie unevenly, so a line cannot be computed from the position and has to
// be searched for.
PositionIndex threeLines() {
  PositionIndex index;
  index.add(0, 0, 1, "P");
  index.add(10, 10, 2, "P");
  index.add(25, 25, 3, "P");
  return index;
}

TEST(PositionIndex, FindsTheLineOfEveryPosition) {
  const PositionIndex index = threeLines();
  struct Case {
    std::uint32_t position;
    std::uint32_t line;
  };
  const Case cases[] = {{0, 1},  {9, 1},  {10, 2},      {24, 2},
                        {25, 3}, {26, 3}, {INT_MAX, 3}, {UINT32_MAX, 3}};
  for (const Case &c : cases) {
    EXPECT_EQ(index.find(c.position).line, c.line) << c.position;
  }
}

TEST(PositionIndex, PositionBelowTheFirstEntryFindsTheFirst) {
  PositionIndex index;
  index.add(5, 0, 1, "");
  EXPECT_EQ(index.find(2).line, 1u);
}

TEST(PositionIndex, RejectsDecreasingPositionsAndEmptyLookups) {
  PositionIndex index;
  try {
    index.find(0);
    FAIL() << "find on an empty index";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "No positions have been added");
  }
  index.add(10, 0, 1, "");
  EXPECT_NO_THROW(index.add(10, 0, 2, "")); // equal positions are accepted
  try {
    index.add(9, 0, 3, "");
    FAIL() << "a smaller position was accepted";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Positions must be monotonically increasing");
  }
  // The two entries at 10 remain; the rejected 9 left nothing behind.
  EXPECT_EQ(index.size(), 2u);
}

TEST(PositionIndex, DumpWritesOneLinePerEntry) {
  std::ostringstream out;
  threeLines().dump(out);
  EXPECT_EQ(out.str(), "0 0 1 P\n10 10 2 P\n25 25 3 P\n");
}

TEST(ErrorText, NamesPathLinesAndColumns) {
  PositionIndex index;
  index.add(0, 0, 1, "P");
  index.add(20, 20, 3, "P");
  // Qualified because some C libraries declare a global error_t, which would make the bare name
  // ambiguous here. The columns are distances from the line start at 20: 27 - 20 = 7 and 31 - 20 =
  // 11.
  VEXA::error_t e{index.find(27), index.find(31), 27, 31, "$syntax_error", ""};
  EXPECT_EQ(e.toString(), "$syntax_error in P at line 3 column 7 to line 3 column 11");

  PositionIndex noPath;
  noPath.add(0, 0, 1, "");
  VEXA::error_t bare{noPath.find(2), noPath.find(4), 2, 4, "m", ""};
  std::ostringstream out;
  out << bare;
  EXPECT_EQ(out.str(), "m at line 1 column 2 to line 1 column 4");
}

} // namespace
