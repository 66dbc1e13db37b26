#include "base/random_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

constexpr double kTwoTo32 = 4294967296.0;

// The seed counter is process-wide: every test sets it before creating generators.
TEST(RandomGenerator, FirstGeneratorUsesSeed42) {
  // This test relies on running before any other generator of the process is made; under
  // gtest_discover_tests each test runs in its own process.
  if (base::RandomGenerator::seedBase() != 42) {
    GTEST_SKIP() << "another generator was created first in this process";
  }
  base::RandomGenerator generator;
  std::mt19937 reference(42);
  EXPECT_EQ(generator.uniform01() * kTwoTo32, static_cast<double>(reference()));
}

TEST(RandomGenerator, ConsecutiveGeneratorsGetConsecutiveSeeds) {
  base::RandomGenerator::setSeedBase(1000);
  base::RandomGenerator first;
  base::RandomGenerator second;
  EXPECT_EQ(base::RandomGenerator::seedBase(), 1002u);
  std::mt19937 ref1000(1000);
  std::mt19937 ref1001(1001);
  for (int i = 0; i < 2000; ++i) { // past one twist of the 624-word state
    ASSERT_EQ(first.uniform01() * kTwoTo32, static_cast<double>(ref1000())) << i;
    ASSERT_EQ(second.uniform01() * kTwoTo32, static_cast<double>(ref1001())) << i;
  }
}

// Each draw follows its formula on the engine's next output, bit for bit.
TEST(RandomGenerator, DrawsFollowTheirFormulas) {
  const std::uint32_t seed = 7;
  base::RandomGenerator::setSeedBase(seed);
  base::RandomGenerator generator;
  std::mt19937 reference(seed);
  for (int i = 0; i < 500; ++i) {
    const std::uint32_t r = reference();
    const double u = r / kTwoTo32;
    const double e = u * 4294967295.0;
    switch (i % 6) {
    case 0:
      ASSERT_EQ(generator.uniform(-2.0, 3.5), -2.0 + (e * (3.5 - -2.0)) / 4294967295.0) << i;
      break;
    case 1:
      ASSERT_EQ(generator.uniformScaled(10.0), (e * 10.0) / 4294967295.0) << i;
      break;
    case 2:
      ASSERT_EQ(generator.exponential(0.5), -std::log(1.0 - u) / 0.5) << i;
      break;
    case 3:
      ASSERT_EQ(generator.uniformInt(9), static_cast<std::int32_t>((std::uint64_t{r} * 10) >> 32));
      break;
    case 4:
      ASSERT_EQ(generator.uniformIntBetween(-5, 5),
                -5 + static_cast<std::int32_t>((std::uint64_t{r} * 11) >> 32));
      break;
    default:
      ASSERT_EQ(generator.uniformInt(1), r < 0x80000000u ? 0 : 1) << i;
      break;
    }
  }
}

TEST(RandomGenerator, DegenerateRangesStillConsumeADraw) {
  base::RandomGenerator::setSeedBase(3);
  base::RandomGenerator generator;
  std::mt19937 reference(3);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(generator.uniformInt(0), 0);
    EXPECT_EQ(generator.uniformIntBetween(4, 4), 4);
    reference();
    reference();
  }
  EXPECT_EQ(generator.uniform01() * kTwoTo32, static_cast<double>(reference()));
}

TEST(RandomGenerator, WideIntegerRangesDoNotOverflow) {
  base::RandomGenerator::setSeedBase(11);
  base::RandomGenerator generator;
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t v = generator.uniformIntBetween(INT32_MIN, INT32_MAX);
    (void)v; // every int32 is in range; the point is no signed overflow (sanitizer build)
    const std::int32_t w = generator.uniformInt(INT32_MAX);
    ASSERT_GE(w, 0);
  }
}

} // namespace
