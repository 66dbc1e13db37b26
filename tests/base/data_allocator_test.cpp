/*
 * Checks a word allocator that carves blocks from large pools by moving a bump position and keeps
 * freed blocks on lists by exact size. The tests watch it through returned addresses, pool and
 * list counts, the liveness query and the printed statistics. Freeing takes one of two paths: the
 * block carved last is undone, and other blocks go to a list. Many tests therefore allocate a
 * small extra block first to force the second path. Callers pass the size again when they free, as
 * the allocator is told it each time.
 */
#include "base/data_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The printed text serves as a snapshot of the allocator's figures, so two equal strings mean that
// no reported figure moved.
std::string statsOf(const base::DataAllocator &allocator) {
  std::ostringstream out;
  allocator.printStats(out);
  return out.str();
}

TEST(DataAllocator, LastBlockComesBackByUndoingTheBump) {
  base::DataAllocator allocator;
  std::uint32_t *first = allocator.allocate(3);
  allocator.deallocate(first, 3);
  // The same address alone would also fit a free list, so the zero below is what shows that the
  // bump was undone.
  EXPECT_EQ(allocator.allocate(3), first);
  // Nothing went to a free list on the way.
  EXPECT_EQ(allocator.freeListedBytes(), 0u);
}

TEST(DataAllocator, FreedBlockIsReusedForTheSameSizeOnly) {
  base::DataAllocator allocator;
  std::uint32_t *a = allocator.allocate(4);
  std::uint32_t *b = allocator.allocate(4);
  allocator.deallocate(a, 4); // not the last carved: goes to list 4
  // Four words of 4 bytes each make 16 bytes on the list.
  EXPECT_EQ(allocator.freeListedBytes(), 16u);
  EXPECT_FALSE(allocator.isLiveBlock(a, 4));
  EXPECT_TRUE(allocator.isLiveBlock(b, 4));
  // A request for 5 words must leave the 4-word list alone; the next request for 4 then still
  // finds a there.
  std::uint32_t *c = allocator.allocate(5);
  EXPECT_NE(c, a);
  EXPECT_EQ(allocator.allocate(4), a);
  EXPECT_TRUE(allocator.isLiveBlock(a, 4));
}

TEST(DataAllocator, ZeroWordsIsNullAndChangesNothing) {
  base::DataAllocator allocator;
  const std::string before = statsOf(allocator);
  EXPECT_EQ(allocator.allocate(0), nullptr);
  allocator.deallocate(nullptr, 0);
  EXPECT_EQ(statsOf(allocator), before);
}

TEST(DataAllocator, LargeFreedBlockGrowsTheListTable) {
  base::DataAllocator allocator;
  EXPECT_EQ(allocator.listCount(), 145u);
  std::uint32_t *big = allocator.allocate(200);
  // This one-word block makes big no longer the last one carved. Without it the free below would
  // undo the bump, and the list table would never grow.
  allocator.allocate(1);
  allocator.deallocate(big, 200);
  // The 145 lists at the start have no entry for 200 words, so freeing big has to enlarge the
  // table before the block can be linked in.
  EXPECT_EQ(allocator.listCount(), 208u);
  EXPECT_EQ(allocator.allocate(200), big);
}

TEST(DataAllocator, PoolRestGoesToItsFreeListWhenANewPoolStarts) {
  base::DataAllocator allocator;
  // Leaves exactly 2 words in the first pool, too few for the 5 requested next.
  std::uint32_t *filler = allocator.allocate(base::DataAllocator::kPoolWords - 2);
  ASSERT_NE(filler, nullptr);
  std::uint32_t *five = allocator.allocate(5);
  EXPECT_EQ(allocator.poolCount(), 2u);
  // The 2 words left over become a free block of 8 bytes, so the end of a pool is not lost when a
  // new one starts.
  EXPECT_EQ(allocator.freeListedBytes(), 8u);
  EXPECT_TRUE(allocator.isLiveBlock(filler, base::DataAllocator::kPoolWords - 2));
  EXPECT_TRUE(allocator.isLiveBlock(five, 5));
  std::uint32_t *rest = allocator.allocate(2);
  EXPECT_EQ(rest, filler + base::DataAllocator::kPoolWords - 2);
  EXPECT_NE(statsOf(allocator).find("2 pools allocated"), std::string::npos);
}

TEST(DataAllocator, StatisticsText) {
  base::DataAllocator allocator;
  // The figures below follow from 4-byte words. 256 + 2 words carve 1032 bytes, and 16777216 -
  // 1032 = 16776184 remain in the pool. Freeing the 256 words moves 1024 bytes to the list, which
  // leaves 8 allocated.
  std::uint32_t *a = allocator.allocate(256);
  allocator.allocate(2);
  allocator.deallocate(a, 256);
  EXPECT_EQ(statsOf(allocator), "DataAllocator stats: 1 pools allocated\n"
                                "Total memory             : 16777216B\t= 16.0MB\n"
                                "Memory allocated         : 8B\n"
                                "Available in current pool: 16776184B\t= 16.0MB\n"
                                "Deallocated available    : 1024B\n"
                                "Details of deallocated memory: [256]=1.0kB\n");
}

TEST(DataAllocator, StatisticsAreNotCutAt4GiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "4 GiB of pools is slow under the address sanitizer";
#endif
  base::DataAllocator allocator;
  // 257 pools hold more than 2^32 bytes; a request of a whole pool forces one pool each.
  for (int i = 0; i < 257; ++i) {
    allocator.allocate(base::DataAllocator::kPoolWords);
  }
  // 257 * 16777216 = 4311744512, which a 32-bit byte total would wrap to 16777216.
  EXPECT_NE(statsOf(allocator).find("Total memory             : 4311744512B\t= 4.0GB"),
            std::string::npos)
      << statsOf(allocator);
}

TEST(DataAllocator, ResetKeepsOnlyTheNewestPool) {
  base::DataAllocator allocator;
  allocator.allocate(base::DataAllocator::kPoolWords);
  std::uint32_t *second = allocator.allocate(base::DataAllocator::kPoolWords);
  std::uint32_t *third = allocator.allocate(7);
  // Keeps third from being the last carved block, so its 28 bytes sit on a free list when reset
  // runs and must be dropped with it.
  allocator.allocate(1);
  allocator.deallocate(third, 7);
  ASSERT_EQ(allocator.poolCount(), 3u);
  allocator.reset();
  EXPECT_EQ(allocator.poolCount(), 1u);
  EXPECT_EQ(allocator.freeListedBytes(), 0u);
  EXPECT_EQ(allocator.allocate(7), third); // carved again from the start of the newest pool
  // second points into a pool that reset gave up, so it serves here as an address to ask about and
  // must not be dereferenced.
  EXPECT_FALSE(allocator.isLiveBlock(second, 1));
}

TEST(DataAllocator, OversizedRequestIsRefused) {
  base::DataAllocator allocator;
  EXPECT_THROW(allocator.allocate(base::DataAllocator::kPoolWords + 1), std::length_error);
  // The request is refused before a new pool is started, so the count stays at the one pool the
  // allocator began with.
  EXPECT_EQ(allocator.poolCount(), 1u);
}

// Random allocate/free traffic: blocks never overlap, contents survive, and freed blocks are
// not live. The blocks are filled with their own tag to catch overlap.
TEST(DataAllocator, RandomTrafficKeepsBlocksDisjoint) {
  const std::uint32_t seed = 4242;
  std::mt19937 engine(seed);
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  struct Block {
    std::uint32_t *words;
    std::uint32_t size;
    std::uint32_t tag;
  };
  std::vector<Block> live;
  for (std::uint32_t step = 0; step < 20000; ++step) {
    // Two draws in three allocate, so the live set grows over the run. Testing for empty first
    // also keeps the modulo below from dividing by zero.
    if (live.empty() || engine() % 3 != 0) {
      // Sizes stay within 1 to 12 so that freed blocks are soon asked for again and the free lists
      // are really used.
      const std::uint32_t size = 1 + engine() % 12;
      std::uint32_t *words = allocator->allocate(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        words[i] = step;
      }
      live.push_back({words, size, step});
    } else {
      const std::size_t k = engine() % live.size();
      const Block block = live[k];
      for (std::uint32_t i = 0; i < block.size; ++i) {
        // The step number is unique to each block, so a word that another block overwrote shows a
        // different tag.
        ASSERT_EQ(block.words[i], block.tag) << "seed " << seed << " step " << step;
      }
      allocator->deallocate(block.words, block.size);
      if (block.size >= 2) { // a 1-word block may be the one just handed out again
        EXPECT_FALSE(allocator->isLiveBlock(block.words, block.size)) << "seed " << seed;
      }
      // Fills the gap with the last entry, which keeps removal cheap; the order of live does not
      // matter.
      live[k] = live.back();
      live.pop_back();
    }
  }
  for (const Block &block : live) {
    for (std::uint32_t i = 0; i < block.size; ++i) {
      ASSERT_EQ(block.words[i], block.tag) << "seed " << seed;
    }
  }
}

TEST(DataAllocator, CallbacksReachPoolAndHeap) {
  base::DataAllocator allocator;
  // The callback types carry the context as an untyped last argument. The pool pair needs the
  // allocator there, while the heap pair is called with null.
  base::AllocateWordsFn allocate = base::allocateFromPool;
  base::ReleaseWordsFn release = base::releaseToPool;
  std::uint32_t *block = allocate(6, &allocator);
  EXPECT_TRUE(allocator.isLiveBlock(block, 6));
  release(block, 6, &allocator);
  EXPECT_EQ(allocator.allocate(6), block);
  std::uint32_t *heap = base::allocateFromHeap(4, nullptr);
  heap[3] = 1;
  base::releaseToHeap(heap, 4, nullptr);
  // Releasing a null block must be harmless, whatever size is given.
  base::releaseToHeap(nullptr, 4, nullptr);
}

} // namespace

// Word numbers name blocks in 32-bit handles: they must survive the creation of newer pools,
// and convert back to the same address.
TEST(DataAllocator, WordNumbersAreStableAcrossPools) {
  base::DataAllocator allocator;
  const std::uint64_t pool = base::DataAllocator::kPoolWords;
  std::uint32_t *first = allocator.allocate(3);
  EXPECT_EQ(allocator.wordNumber(first), 0u);
  EXPECT_EQ(allocator.wordNumber(first + 2), 2u);
  // With P words to a pool, first takes 0 to 2 and this block takes 3 to P - 8, so 7 words are
  // left. That is why the next request for 20 opens pool 1.
  std::uint32_t *rest = allocator.allocate(base::DataAllocator::kPoolWords - 10);
  std::uint32_t *second = allocator.allocate(20);           // does not fit: pool 1
  allocator.allocate(base::DataAllocator::kPoolWords - 20); // fills pool 1
  std::uint32_t *third = allocator.allocate(base::DataAllocator::kPoolWords); // pool 2
  ASSERT_EQ(allocator.poolCount(), 3u);
  const struct {
    const std::uint32_t *address;
    std::uint64_t number;
  } cases[] = {
      {first, 0},        {rest, 3},
      {second, pool},    {second + 19, pool + 19},
      {third, 2 * pool}, {third + pool - 1, 3 * pool - 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(allocator.wordNumber(c.address), c.number) << c.number;
    EXPECT_EQ(allocator.wordAddress(c.number), c.address) << c.number;
  }
  const std::uint32_t outside = 0;
  EXPECT_EQ(allocator.wordNumber(&outside), base::DataAllocator::kNoWord);
  // The pool rest that went to a free list keeps its number when handed out again.
  std::uint32_t *fromList = allocator.allocate(7);
  // The rest of pool 0 starts at 3 + (P - 10) = P - 7.
  EXPECT_EQ(allocator.wordNumber(fromList), pool - 7);
  allocator.reset();
  std::uint32_t *again = allocator.allocate(5);
  EXPECT_EQ(again, third);
  // Reset keeps the newest pool and numbers it from 0 again, so the word that was 2P before is now
  // 0. Handles taken before a reset no longer name the same words.
  EXPECT_EQ(allocator.wordNumber(again), 0u);
  EXPECT_EQ(allocator.wordAddress(0), again);
}
