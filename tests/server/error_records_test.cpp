// Error and warning records: the position line, the context chosen for the record, and the
// records whose positions lie before their lines.
#include "server/error_records.h"

#include <gtest/gtest.h>

#include <string>

#include "server/stream_fixture.h"
#include "server/wire.h"

namespace server {
namespace {

// Writes hand-built error records through a `Wire` over the test streams and compares the whole
// output with literal text. One table varies a single record's positions, path and property to
// show which text becomes its context; the second test covers the tag before each listed record
// and the closing of name lists. In the expected strings dots inside a text are doubled and a
// single dot then ends it, so the context `own.` appears as `own...`.
const std::string kModel = "<nta><declaration>int n = 1.5;</declaration></nta>";

// The lines are fixed at 2 and 3, and a column is the position minus `entry` plus one: entry 10,
// start 12 and end 15 give `2 3 3 6`.
VEXA::error_t record(std::uint32_t entry, std::uint32_t start, std::uint32_t end,
                     const std::string &path) {
  VEXA::error_t e;
  e.start = {entry, 0, 2, path};
  e.end = {entry, 0, 3, path};
  e.startPosition = start;
  e.endPosition = end;
  e.message = "$Bad. thing";
  e.context = "own.";
  return e;
}

struct RecordCase {
  const char *name;
  VEXA::error_t record;
  const std::string *property;
  std::string expected;
};

TEST(ErrorRecords, PositionsAndContextTable) {
  const std::string property = "A[] n.x > 1";
  // Only the last row starts before its entry (4 against 10), so it expects the fixed line `0 1 0
  // 2147483647` and the record's own context instead of model text.
  const RecordCase cases[] = {
      {"the element at the path", record(10, 12, 15, "/nta/declaration"), nullptr,
       "/nta/declaration.\n2 3 3 6\n$Bad.. thing.\nint n = 1..5;.\n"},
      {"the whole model without a path", record(10, 12, 15, ""), nullptr,
       ".\n2 3 3 6\n$Bad.. thing.\n" + std::string("<nta><declaration>int n = 1..5;") +
           "</declaration></nta>.\n"},
      {"the range of the property", record(10, 14, 17, ""), &property,
       ".\n2 5 3 8\n$Bad.. thing.\nn..x.\n"},
      {"a range beyond the property is cut at its end", record(10, 18, 90, ""), &property,
       ".\n2 9 3 81\n$Bad.. thing.\n> 1.\n"},
      {"a range starting beyond the property is empty", record(10, 60, 90, ""), &property,
       ".\n2 51 3 81\n$Bad.. thing.\n.\n"},
      {"a range at position 0 quotes the whole property", record(0, 0, 3, ""), &property,
       ".\n2 1 3 4\n$Bad.. thing.\nA[] n..x > 1.\n"},
      {"a position before its line", record(10, 4, 15, "/nta"), nullptr,
       "/nta.\n0 1 0 2147483647\n$Bad.. thing.\nown...\n"},
  };
  for (const RecordCase &c : cases) {
    test::Streams streams("");
    Wire wire(streams.in, streams.out);
    writeErrorRecord(wire, c.record, kModel, c.property);
    EXPECT_EQ(streams.output(), c.expected) << c.name;
  }
}

TEST(ErrorRecords, ListsTagEveryRecordAndNameListsCloseWithADotLine) {
  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  writeErrorList(wire, "warning", {record(10, 4, 15, ""), record(10, 4, 15, "")}, kModel);
  writeNameList(wire, {});
  writeNameList(wire, {"x", "y"});
  const std::string one = "warning\n.\n0 1 0 2147483647\n$Bad.. thing.\nown...\n";
  EXPECT_EQ(streams.output(), one + one + "\n.\nx y \n.\n");
}

} // namespace
} // namespace server
