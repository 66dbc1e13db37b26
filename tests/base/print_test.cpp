#include "base/print.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

struct SizeCase {
  std::uint64_t bytes;
  const char *text;
};

TEST(PrintSize, ReadableForms) {
  const SizeCase cases[] = {
      {0, "0B"},
      {999, "999B"},
      {1536, "1.5kB"},
      {1048576, "1.0MB"},
      {16776184, "16.0MB"},
      {3u * 1073741824u + 536870912u, "3.5GB"},
      {2047, "2.0kB"},               // a decimal that rounds to ten carries
      {1000, "1.0kB"},               // 1000B is above 999 but below one kB
      {5ull << 40, "5.0TB"},         // 64-bit amounts get larger units
      {~std::uint64_t{0}, "16.0EB"}, // largest amount
  };
  for (const SizeCase &c : cases) {
    std::ostringstream out;
    base::printSize(out, c.bytes);
    EXPECT_EQ(out.str(), c.text) << c.bytes;
  }
}

} // namespace
