/*
 * Checks that nudging a double up or down gives a strictly different neighbour at any finite
 * magnitude tried here, even where the epsilon is too small to register, and that odd inputs still
 * end the search.
 */
#include "base/float_nudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FloatNudge, StepsStrictlyPastTheValue) {
  const double xs[] = {0.0, 1.0, -3.5, 1e16, 1e300, -1e300};
  for (double x : xs) {
    const double up = base::nudgeUp(x, 1e-9);
    const double down = base::nudgeDown(x, 1e-9);
    EXPECT_GT(up, x) << x;
    EXPECT_LT(down, x) << x;
  }
  EXPECT_EQ(base::nudgeUp(1.0, 0.25), 1.25); // eps itself suffices
  EXPECT_EQ(base::nudgeDown(1.0, 0.25), 0.75);
  // Doubles near 1e16 are 2 apart. Adding 1.0 rounds back to 1e16, so the step must double to 2.0.
  EXPECT_EQ(base::nudgeUp(1e16, 1.0), 1e16 + 2.0); // eps doubles until it shows
}

TEST(FloatNudge, NonFiniteValuesComeBackUnchanged) {
  const double inf = 1e308 * 10;
  EXPECT_EQ(base::nudgeUp(inf, 0.5), inf);
  EXPECT_EQ(base::nudgeDown(-inf, 0.5), -inf);
  EXPECT_TRUE(std::isnan(base::nudgeUp(std::nan(""), 0.5)));
}

TEST(FloatNudge, NonPositiveEpsilonStillEnds) {
  EXPECT_GT(base::nudgeUp(2.0, 0.0), 2.0);
  EXPECT_LT(base::nudgeDown(2.0, -1.0), 2.0);
  EXPECT_GT(base::nudgeUp(0.0, std::nan("")), 0.0);
}

} // namespace
