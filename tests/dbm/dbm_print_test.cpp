/*
 * Pins down the exact text printed for bounds, constraints, matrices, zones, federations, matrix
 * diffs and closure checks. Most checks hand a printer to text(), which runs it on a string stream
 * and returns the output for comparison with a literal; the last test sends output through a C
 * FILE instead. The line prefix and the federation format are process-wide settings, so the
 * fixture resets both after each test and the tests can run in any order.
 */
#include "dbm/dbm_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/federation.h"
#include "dbm/raw.h"

namespace dbm {
namespace {

template <typename Write> std::string text(Write write) {
  std::ostringstream os;
  write(os);
  return os.str();
}

/// Restores the process-wide print settings after each test.
class DbmPrint : public ::testing::Test {
protected:
  void TearDown() override {
    setPrintPrefix(nullptr);
    setFederationFormat(0);
  }
};

// The matrix is row-major, so m[1] bounds x0-x1 by -lo and m[2] bounds x1-x0 by hi. interval(1, 2)
// becomes the raw values 1, -1, 5, 1.
zone_t interval(std::int32_t lo, std::int32_t hi) {
  std::vector<rawbound_t> m(4);
  initUnconstrained(m.data(), 2);
  m[1] = makeRaw(-lo, true);
  m[2] = makeRaw(hi, true);
  zone_t z(2);
  z.assignMatrix(m.data(), 2);
  return z;
}

TEST_F(DbmPrint, Bounds) {
  struct Case {
    rawbound_t raw;
    const char *text;
  };
  // A raw bound is twice the bound, plus 1 when it is weak: -9 = 2 * -5 + 1 prints as <=-5, while
  // the even 0 is a strict zero.
  const Case raws[] = {{RAW_UNBOUNDED, "<INF"}, {-9, "<=-5"}, {0, "<0"}, {RAW_WEAK_ZERO, "<=0"}};
  for (const Case &c : raws)
    EXPECT_EQ(text([&](std::ostream &os) { printRawBound(os, c.raw); }), c.text) << c.raw;
  const Case bounds[] = {{BOUND_INFINITY, "INF"},
                         {BOUND_MINUS_INFINITY, "-INF"},
                         {1073741824, "illegal"},
                         {-1073741824, "illegal"},
                         {-7, "-7"}};
  for (const Case &c : bounds)
    EXPECT_EQ(text([&](std::ostream &os) { printBound(os, c.raw); }), c.text) << c.raw;
  EXPECT_EQ(text([](std::ostream &os) {
              printConstraint(os, {1, 0, makeRaw(5, true)});
            }),
            "x1-x0<=5");
}

TEST_F(DbmPrint, Arrays) {
  const rawbound_t raws[] = {RAW_WEAK_ZERO, RAW_UNBOUNDED};
  EXPECT_EQ(text([&](std::ostream &os) { printRawBoundArray(os, raws, 2); }), "[<=0 <INF]");
  const std::int32_t values[] = {3, BOUND_INFINITY};
  EXPECT_EQ(text([&](std::ostream &os) { printBoundArray(os, values, 2); }), "[3 INF]");
  const diffconstraint_t cs[] = {{1, 0, makeRaw(5, true)}, {0, 1, makeRaw(-2, false)}};
  EXPECT_EQ(text([&](std::ostream &os) { printConstraintArray(os, cs, 2); }),
            "(1)-(0)<=5 (0)-(1)<-2");
}

TEST_F(DbmPrint, MatricesAndPrefix) {
  const zone_t z = interval(1, 2);
  const std::string rows = "<=0\t<=-1\t\\\n<=2\t<=0\t\\\n";
  EXPECT_EQ(text([&](std::ostream &os) { printZone(os, z); }), rows);
  // zone_t(2) starts out empty and prints nothing, as does a null matrix.
  EXPECT_EQ(text([](std::ostream &os) { printZone(os, zone_t(2)); }), "");
  EXPECT_EQ(text([](std::ostream &os) { printMatrix(os, nullptr, 2); }), "");
  setPrintPrefix("> ");
  EXPECT_EQ(text([&](std::ostream &os) { printZone(os, z); }), "> <=0\t<=-1\t\\\n> <=2\t<=0\t\\\n");
  setPrintPrefix(nullptr);
  EXPECT_EQ(text([&](std::ostream &os) { printZone(os, z); }), rows);
}

TEST_F(DbmPrint, Federations) {
  fed_t two(interval(1, 2));
  two.unionWithZone(interval(4, 5));
  // The zone added last is printed first: [4, 5] gives -4 in row 0 and 5 in row 1.
  const std::string first = "<=0\t<=-4\t\\\n<=5\t<=0\t\\\n";
  const std::string second = "<=0\t<=-1\t\\\n<=2\t<=0\t\\\n";
  struct Case {
    fed_t fed;
    bool bracketed;
    std::string text;
  };
  // The inner [ and ] appear only in the bracketed format with several members. A 1x1 matrix has
  // no tab and backslash after its entry.
  const Case cases[] = {
      {fed_t(3), false, "0 DBM 3x3{}"},
      {fed_t(3), true, "Fed(3) {}"},
      {fed_t(interval(1, 2)), false, "1 DBM 2x2 {\n" + second + "}"},
      {two, false, "2 DBMs 2x2 {\n" + first + ",\n" + second + "}"},
      {fed_t(interval(1, 2)), true, "Fed(2) { matrix\\\n" + second + "}"},
      {two, true, "Fed(2) {[\n matrix\\\n" + first + ",matrix\\\n" + second + "]}"},
      {fed_t(zone_t::unit()), false, "1 DBM 1x1 {\n<=0\n}"},
      {fed_t(zone_t::unit()), true, "Fed(1) { matrix\\\n<=0 }"},
  };
  for (const Case &c : cases) {
    setFederationFormat(c.bracketed ? 1 : 0);
    EXPECT_EQ(text([&](std::ostream &os) { printFederation(os, c.fed); }), c.text);
  }
}

TEST_F(DbmPrint, DiffAndClosureCheck) {
  // Only entry 2 differs, raw 5 (<=2) against raw 7 (<=3), so it alone is wrapped in colour
  // escapes, once in each matrix.
  const rawbound_t a[] = {1, -1, 5, 1}, b[] = {1, -1, 7, 1};
  EXPECT_EQ(text([&](std::ostream &os) { printMatrixDiff(os, a, b, 2); }),
            "DBM diff 2x2:\n<=0\t<=-1\n\33[1;31m<=2\33[0;0m\t<=0\n\n"
            "<=0\t<=-1\n\33[1;31m<=3\33[0;0m\t<=0\n");
  EXPECT_EQ(text([&](std::ostream &os) { printMatrixDiff(os, a, b, 0); }), "DBM diff 0x0:\n\n");
  // x >= 3 and x <= 1: the closure finds it empty.
  const rawbound_t empty[] = {1, -5, 3, 1};
  const std::string check = text([&](std::ostream &os) { printClosureCheck(os, empty, 2); });
  // A search with rfind from position 0 can match only at the start, so this fixes the warning and
  // the header but not the matrices after them.
  EXPECT_EQ(check.rfind("\33[1;31mWarning: empty DBM!\33[0;0m DBM diff 2x2:\n", 0), 0u) << check;
}

TEST_F(DbmPrint, CStreamsGetTheSameText) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const zone_t z = interval(1, 2);
  printMatrix(file, z.matrix(), 2);
  printRawBound(file, -9);
  // A stream opened for update needs a repositioning call between writing and reading.
  std::rewind(file);
  char buffer[256] = {};
  const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, read), "<=0\t<=-1\t\\\n<=2\t<=0\t\\\n<=-5");
}

} // namespace
} // namespace dbm
