#include <gtest/gtest.h>

#include "model/value_array.h"

namespace {

TEST(ValueArray, NewBlocksAndGrownPartsAreZero) {
  ValueArray<std::int32_t> ints(3, 2);
  for (std::int32_t k = 0; k < ints.size(); ++k) {
    EXPECT_EQ(ints.data()[k], 0) << k;
  }
  ints.data()[4] = 9;
  ints.growDynamic(2);
  EXPECT_EQ(ints.dynamicCount(), 4);
  EXPECT_EQ(ints.data()[4], 9);
  EXPECT_EQ(ints.data()[5], 0);
  EXPECT_EQ(ints.data()[6], 0);
  ints.growDynamic(0);
  EXPECT_EQ(ints.size(), 7);

  ValueArray<double> none(0, 0);
  EXPECT_EQ(none.size(), 0);
  EXPECT_TRUE(none.equals(ValueArray<double>(0, 0)));
}

// A dynamic part grown ten elements at a time, as a run spawns processes with ten ints each:
// every element written keeps its value, every new one is zero, the block moves only now and
// then, and its room is at most an eighth more than the part.
TEST(ValueArray, GrowingByFewElementsMovesTheBlockRarely) {
  ValueArray<std::int32_t> ints(5, 0);
  std::int32_t moves = 0;
  for (std::int32_t step = 0; step < 2000; ++step) {
    const std::int32_t *was = ints.data();
    ints.growDynamic(10);
    moves += ints.data() != was ? 1 : 0;
    for (std::int32_t k = ints.size() - 10; k < ints.size(); ++k) {
      ASSERT_EQ(ints.data()[k], 0) << "step " << step << ", element " << k;
      ints.data()[k] = k;
    }
  }
  EXPECT_EQ(ints.size(), 20005);
  for (std::int32_t k = 5; k < ints.size(); ++k) {
    ASSERT_EQ(ints.data()[k], k) << k;
  }
  EXPECT_LT(moves, 100);
  for (const std::int32_t dynamic : {0, 1, 15, 16, 17, 100, 20000, 1 << 30}) {
    const std::int32_t room = ValueArray<std::int32_t>::roomFor(dynamic);
    EXPECT_GE(room, dynamic) << dynamic;
    EXPECT_LE(room - dynamic, dynamic / 8) << dynamic;
  }
  EXPECT_EQ(ValueArray<std::int32_t>::roomFor(2147483647), 2147483647);
}

TEST(ValueArray, AssignGrowsToTheSourceAndKeepsALargerDynamicPart) {
  ValueArray<std::int32_t> source(2, 1);
  source.data()[0] = 1;
  source.data()[1] = 2;
  source.data()[2] = 3;

  ValueArray<std::int32_t> smaller(2, 0);
  smaller.assign(source);
  EXPECT_EQ(smaller.dynamicCount(), 1);
  EXPECT_TRUE(smaller.equals(source));

  ValueArray<std::int32_t> larger(2, 3);
  larger.data()[4] = 7;
  larger.assign(source);
  EXPECT_EQ(larger.dynamicCount(), 3);
  EXPECT_EQ(larger.data()[2], 3);
  EXPECT_EQ(larger.data()[4], 7);
}

TEST(ValueArray, ArraysOfDifferentLengthsAreDifferent) {
  // After a spawn one state's dynamic part is longer; the comparison must not read past the
  // shorter block (the sanitizer build sees it) and must not call them equal.
  ValueArray<std::int32_t> shortArray(2, 0), longArray(2, 2);
  EXPECT_FALSE(shortArray.equals(longArray));
  EXPECT_FALSE(longArray.equals(shortArray));

  ValueArray<double> u(1, 1), v(1, 1);
  u.data()[1] = 0.5;
  EXPECT_FALSE(u.equals(v));
  v.data()[1] = 0.5;
  EXPECT_TRUE(u.equals(v));
}

} // namespace
