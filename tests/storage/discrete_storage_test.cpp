/*
 * Pins how integer vectors turn into 32-bit handles and back, down to the bits of the handles and
 * table entries. A caller hashes a vector, passes it to a store call, and later gives the handle
 * to the matching decode or equality call. In the compressing storage the low two bits of a handle
 * tell the form: 0 is a table entry at word `handle >> 2`, and 1 to 3 mean that the values sit in
 * the handle itself. The later tests cover table growth, the location, masked and link forms, and
 * random vectors.
 */
#include "storage/discrete_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/hash.h"
#include "test_seed.h"

namespace storage {
namespace {

using Vec = std::vector<std::int32_t>;

std::uint32_t hashOf(const Vec &v) {
  return base::murmurHash2(v.data(), v.size() * sizeof(std::int32_t), 0);
}

struct Fixture {
  base::ObjectRef<base::DataAllocator> allocator{new base::DataAllocator};
  CompressIntStorage compress{allocator.get(), 0};
  CopyIntStorage copy{allocator.get(), 0};
};

/// Header word of a `CompressIntStorage` table handle.
std::uint32_t headerOf(const Fixture &f, std::uint32_t handle) {
  // Holds for tag 0 alone, where the word address sits above the two tag bits. Handle 0 also has
  // tag 0 but is the empty vector, so it must not be passed here.
  return *f.allocator->wordAddress(handle >> 2);
}

// Tag 1 is a run of one value: the length starts at bit 2 and bit 31 is set for -1, so {0, 0, 0}
// is 3 * 4 + 1 = 13. With tag 2, bits 2-3 hold k for 2^k bits per value and the length starts at
// bit 4. Length 0 with k = 3 marks a single value in the upper 26 bits: {5} is 5 * 64 + 14 = 334.
TEST(CompressIntStorage, InlineHandles) {
  // Packed values start at bit 9 - k, so wider values leave less room for the length. {1, -2, 0}
  // has k = 1: two bits each from bit 8, namely 01, then 10 for -2, then 00.
  const struct {
    Vec v;
    std::uint32_t handle;
  } cases[] = {
      {{0, 0, 0}, 13},
      {{-1, -1}, (2u << 2) | 1 | 0x80000000u},
      {{5}, 334},
      {{-1}, (1u << 2) | 1 | 0x80000000u},
      {{-33554432}, (0xfe000000u << 6) | 14},  // the most negative single value
      {{0, -1, 0}, (3u << 4) | 2 | (2u << 9)}, // k = 0: 1 bit each, from bit 9
      {{1, -2, 0}, (3u << 4) | (1u << 2) | 2 | (1u << 8) | (2u << 10)},
      {{7, -8}, (2u << 4) | (2u << 2) | 2 | (7u << 7) | (8u << 11)},
      {{100, 3}, (2u << 4) | (3u << 2) | 2 | (100u << 6) | (3u << 14)},
  };
  for (const auto &c : cases) {
    Fixture f;
    const std::uint32_t handle = f.compress.store(c.v.data(), c.v.size(), hashOf(c.v));
    EXPECT_EQ(handle, c.handle) << ::testing::PrintToString(c.v);
    EXPECT_EQ(f.compress.count(), 0u) << "inline handles never count";
    Vec out(c.v.size() + 1, 77);
    EXPECT_EQ(f.compress.decode(out.data(), handle), c.v.size());
    out.pop_back();
    EXPECT_EQ(out, c.v);
    EXPECT_EQ(f.compress.length(handle), c.v.size());
  }
}

// The handle points at the header, which follows the link word. Header bits 0-2 hold a code f for
// 2^f bits per value, bits 5-15 the length, and the upper half repeats the upper half of the hash.
TEST(CompressIntStorage, TableWidthCodes) {
  // {1, ..., 7} needs 4 signed bits per value, so f = 2 and 7 * 4 = 28 bits take one word. The
  // rows of 24 mixed values use 2 bits each, 48 bits in two words, even where 0 and -1 would fit
  // in one bit.
  const struct {
    Vec v;
    std::uint32_t f;
    std::uint32_t dataWords;
  } cases[] = {
      {{1000, 1}, 4, 1},
      {{33554432}, 5, 1}, // too wide for the single-value handle
      {Vec(24, 0), 0, 0}, // uniform: no entry (checked below)
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 2},
      {{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, 1, 2},
      {{1, 2, 3, 4, 5, 6, 7}, 2, 1},
      {{127, -128, 0, 0}, 3, 1},
      {{32767, -32768, 5}, 4, 2},
      {{32768, 0}, 5, 2},
  };
  for (const auto &c : cases) {
    Fixture f;
    const std::uint32_t handle = f.compress.store(c.v.data(), c.v.size(), hashOf(c.v));
    if (c.f == 0) {
      EXPECT_EQ(handle & 3, 1u);
      continue;
    }
    ASSERT_EQ(handle & 3, 0u) << ::testing::PrintToString(c.v);
    const std::uint32_t header = headerOf(f, handle);
    EXPECT_EQ(header & 7, c.f) << ::testing::PrintToString(c.v);
    EXPECT_EQ((header >> 5) & 0x7ff, c.v.size());
    EXPECT_EQ(header & 0xffff0000u, hashOf(c.v) & 0xffff0000u);
    EXPECT_EQ(f.compress.count(), 1u);
    // The entry is the link, the header and the data words, nothing more.
    std::uint32_t *next = f.allocator->allocate(1);
    // The word allocated straight after the store shows where the entry ended.
    EXPECT_EQ(next, f.allocator->wordAddress(handle >> 2) + 1 + c.dataWords);
    Vec out(c.v.size());
    f.compress.decode(out.data(), handle);
    EXPECT_EQ(out, c.v);
  }
}

// The 11-bit length field ends at 2047, so 2048 is the first length that sets header bit 3 and
// moves to the word after the header. Values 0 to 4 need 4 signed bits, code 2, which makes the
// low half 8 | 2 = 10.
TEST(CompressIntStorage, LongVectorsKeepTheirLengthInAWord) {
  Fixture f;
  Vec v(2048);
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<std::int32_t>(i % 5);
  }
  const std::uint32_t handle = f.compress.store(v.data(), v.size(), hashOf(v));
  const std::uint32_t *header = f.allocator->wordAddress(handle >> 2);
  EXPECT_EQ(header[0] & 0xffffu, 8u | 2u); // long, 4 bits per value
  EXPECT_EQ(header[1], 2048u);
  Vec shorter(v.begin(), v.end() - 1);
  EXPECT_FALSE(f.compress.equals(shorter.data(), shorter.size(), handle));
  EXPECT_TRUE(f.compress.equals(v.data(), v.size(), handle));
  EXPECT_EQ(f.compress.store(v.data(), v.size(), hashOf(v)), handle);
}

// A handle of this class is the word address itself, without tag bits. 32767 is the largest length
// that fits in 15 bits, and 32768 leaves bit 15 alone set in the low half.
TEST(CopyIntStorage, LongVectorsKeepTheirLengthInAWord) {
  Fixture f;
  for (std::uint32_t n : {32767u, 32768u}) {
    Vec v(n, 3);
    const std::uint32_t handle = f.copy.store(v.data(), n, hashOf(v));
    const std::uint32_t *header = f.allocator->wordAddress(handle);
    EXPECT_EQ(header[0] & 0xffffu, n == 32768 ? 32768u : n);
    EXPECT_EQ(f.copy.length(handle), n);
    Vec out(n);
    EXPECT_EQ(f.copy.decode(out.data(), handle), n);
    EXPECT_EQ(out, v);
  }
}

// Equal content must lead back to the handle already given out, without a second entry. 1000 needs
// 16 bits, so the compressing storage cannot keep these vectors in the handle and its count moves
// too.
TEST(DiscreteStorage, StoringTwiceGivesOneHandle) {
  Fixture f;
  for (DiscreteStorage *s :
       {static_cast<DiscreteStorage *>(&f.compress), static_cast<DiscreteStorage *>(&f.copy)}) {
    // This static cast is valid for both objects only if CompressIntStorage derives from
    // CopyIntStorage.
    auto *table = static_cast<CopyIntStorage *>(s);
    const Vec v{1000, 1, -7};
    const std::uint32_t first = s->store(v.data(), v.size(), hashOf(v));
    EXPECT_EQ(s->store(v.data(), v.size(), hashOf(v)), first);
    EXPECT_EQ(table->count(), 1u);
    Vec other{1000, 1, -8};
    EXPECT_NE(s->store(other.data(), other.size(), hashOf(other)), first);
    EXPECT_EQ(table->count(), 2u);
  }
}

TEST(DiscreteStorage, HandleZeroIsTheEmptyVector) {
  Fixture f;
  const std::int32_t one = 0;
  for (DiscreteStorage *s :
       {static_cast<DiscreteStorage *>(&f.compress), static_cast<DiscreteStorage *>(&f.copy)}) {
    EXPECT_EQ(s->store(&one, 0, 0), 0u);
    EXPECT_TRUE(s->equals(&one, 0, 0));
    EXPECT_FALSE(s->equals(&one, 1, 0));
    EXPECT_EQ(s->length(0), 0u);
    EXPECT_EQ(s->decode(nullptr, 0), 0u);
  }
  // A uniform handle is not equal to a vector that differs in one value.
  const Vec zeros(5, 0);
  // Five zeros become 5 * 4 + 1 = 21, a handle with no entry behind it, so equality has to be
  // decided from the length and value in the handle.
  const std::uint32_t uniform = f.compress.store(zeros.data(), 5, 0);
  Vec almost = zeros;
  almost[4] = 1;
  EXPECT_FALSE(f.compress.equals(almost.data(), 5, uniform));
  EXPECT_FALSE(f.compress.equals(zeros.data(), 4, uniform));
  EXPECT_TRUE(f.compress.equals(zeros.data(), 5, uniform));
}

// The table has 65536 buckets and doubles when the count reaches that number: 65535 entries leave
// it alone and the next one makes 131072. Handles are derived from entry addresses, so growth may
// relink entries but must not move them.
TEST(DiscreteStorage, TableDoublesAtTheThresholdAndKeepsEveryVector) {
  Fixture f;
  std::vector<std::uint32_t> handles;
  // Two values of 16 bits: always a table entry.
  auto vectorOf = [](std::int32_t i) { return Vec{i + 1000, -i - 1000}; };
  for (std::int32_t i = 0; i < 65535; ++i) {
    const Vec v = vectorOf(i);
    handles.push_back(f.compress.store(v.data(), 2, hashOf(v)));
  }
  EXPECT_EQ(f.compress.bucketCount(), 65536u);
  const Vec last = vectorOf(65535);
  handles.push_back(f.compress.store(last.data(), 2, hashOf(last)));
  EXPECT_EQ(f.compress.count(), 65536u);
  EXPECT_EQ(f.compress.bucketCount(), 131072u);
  for (std::int32_t i = 0; i <= 65535; ++i) {
    const Vec v = vectorOf(i);
    ASSERT_EQ(f.compress.store(v.data(), 2, hashOf(v)), handles[i]) << i;
  }
  EXPECT_EQ(f.compress.count(), 65536u);
}

// The second constructor argument lowers the threshold to 65536 >> 2 = 16384 entries. The copying
// storage is used because the compressing one would keep such single values in their handles,
// where they do not count.
TEST(DiscreteStorage, GrowthShiftMovesTheThreshold) {
  Fixture f;
  CopyIntStorage storage(f.allocator.get(), 2);
  for (std::int32_t i = 0; i < 16383; ++i) {
    storage.store(&i, 1, base::murmurHash2(&i, 4, 0));
  }
  EXPECT_EQ(storage.bucketCount(), 65536u);
  const std::int32_t next = 16383;
  storage.store(&next, 1, base::murmurHash2(&next, 4, 0));
  EXPECT_EQ(storage.bucketCount(), 131072u);
}

// The same content gets an entry at another address after clearing, so a handle from before must
// not be used again.
TEST(DiscreteStorage, ClearForgetsEveryEntry) {
  Fixture f;
  const Vec v{1000, 1};
  const std::uint32_t before = f.compress.store(v.data(), 2, hashOf(v));
  f.compress.clear();
  EXPECT_EQ(f.compress.count(), 0u);
  EXPECT_NE(f.compress.store(v.data(), 2, hashOf(v)), before);
  EXPECT_EQ(f.compress.count(), 1u);
}

// Differences are taken from the preceding value, the first from 0. {2, 7, 13} becomes 2, 5, 6,
// and tag 3 marks the form. {3, 4} becomes 3, 1, which still needs 4 signed bits, so the plain
// form stays. The 20 multiples of 7 need 20 * 4 = 80 bits even as differences, too many for a
// handle, so they go to an entry.
TEST(CompressIntStorage, LocationVectorsTakeDifferencesWhenNarrower) {
  const struct {
    Vec indices;
    std::uint32_t tag; // low 2 bits of the handle
    bool deltaEntry;   // a table entry with header bit 4
  } cases[] = {
      {{2, 7, 13}, 3, false},            // differences 2, 5, 6 fit 4 bits; the values need 8
      {{0, 1, 2, 3, 4, 5, 6}, 3, false}, // differences 0, 1, ... fit 2 bits
      {{3, 4}, 2, false},                // no narrower: kept as they are
      {{5}, 2, false},                   // single values are never differences
      {{0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98, 105, 112, 119, 126, 133},
       0,
       true},
      {{70000, 5, 70001}, 0, false}, // differences are wider
  };
  for (const auto &c : cases) {
    Fixture f;
    const Vec &v = c.indices;
    const std::uint32_t handle = f.compress.storeLocations(v.data(), v.size(), hashOf(v));
    EXPECT_EQ(handle & 3, c.tag) << ::testing::PrintToString(v);
    if ((handle & 3) == 0) {
      EXPECT_EQ((headerOf(f, handle) & 16) != 0, c.deltaEntry) << ::testing::PrintToString(v);
    }
    Vec out(v.size());
    EXPECT_EQ(f.compress.decodeLocations(out.data(), handle), v.size());
    EXPECT_EQ(out, v);
    EXPECT_TRUE(f.compress.equalsLocations(v.data(), v.size(), handle));
    EXPECT_EQ(f.compress.storeLocations(v.data(), v.size(), hashOf(v)), handle);
  }
}

// Storing under a mask packs the selected values into a shorter vector, here {9, 7, 500, 600, 16,
// 44}. Bit p % 32 of word p / 32 selects position p, so 0x2 in the second word is position 33.
TEST(DiscreteStorage, MaskedFormsSelectPositions) {
  Fixture f;
  const Vec v{9, 8, 7, 6, 5, 4, 3, 2, 1,  0,  500, 600, 700, 800, 900, 1000, 1,
              2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,  13,  14,  15,  16,  33,   44};
  const std::uint32_t mask[2] = {0x80000c05u, 0x2u}; // positions 0, 2, 10, 11, 31, 33
  for (DiscreteStorage *s :
       {static_cast<DiscreteStorage *>(&f.compress), static_cast<DiscreteStorage *>(&f.copy)}) {
    const std::uint32_t handle = s->storeMasked(v.data(), mask, 2, 42);
    EXPECT_EQ(s->length(handle), 6u);
    // The -5 would show up in any unselected position that decoding failed to set to 0.
    Vec out(v.size(), -5);
    EXPECT_EQ(s->decodeMasked(out.data(), v.size(), handle, mask), 6u);
    Vec expected(v.size(), 0);
    for (int p : {0, 2, 10, 11, 31, 33}) {
      expected[p] = v[p];
    }
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(s->equalsMasked(v.data(), handle, mask, 2));
    Vec changed = v;
    changed[1] = 1234; // not selected
    EXPECT_TRUE(s->equalsMasked(changed.data(), handle, mask, 2));
    changed[33] = 45;
    EXPECT_FALSE(s->equalsMasked(changed.data(), handle, mask, 2));
    const std::uint32_t none[2] = {0, 0};
    EXPECT_EQ(s->storeMasked(v.data(), none, 2, 42), 0u);
    Vec zeros(4, 3);
    EXPECT_EQ(s->decodeMasked(zeros.data(), 4, 0, none), 0u);
    EXPECT_EQ(zeros, Vec(4, 0));
  }
}

// The stored values are indices of the records where chains start, and each record met is written
// to the slot of its key. Value 1 leads to records[1] with key 3, then to records[3] with key 1.
// Value 0 is not in the vector, so slot 0 stays null.
TEST(DiscreteStorage, DecodeLinksFollowsRecordChains) {
  Fixture f;
  // Chains: 0 -> {key 0}, 1 -> {key 3} -> {key 1}, 2 -> {key 2}.
  LinkRecord records[4] = {{0, nullptr}, {3, nullptr}, {2, nullptr}, {1, nullptr}};
  records[1].next = &records[3];
  const Vec values{1, 2};
  for (DiscreteStorage *s :
       {static_cast<DiscreteStorage *>(&f.compress), static_cast<DiscreteStorage *>(&f.copy)}) {
    const std::uint32_t handle = s->store(values.data(), 2, hashOf(values));
    LinkRecord *out[4] = {nullptr, nullptr, nullptr, nullptr};
    s->decodeLinks(out, records, handle);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], &records[3]);
    EXPECT_EQ(out[2], &records[2]);
    EXPECT_EQ(out[3], &records[1]);
  }
}

TEST(DiscreteStorage, CreationPicksTheClassByType) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  EXPECT_NE(dynamic_cast<CompressIntStorage *>(createDiscreteStorage(allocator.get(), 0, 1).get()),
            nullptr);
  for (std::uint32_t type : {0u, 2u, 7u}) {
    auto s = createDiscreteStorage(allocator.get(), 0, type);
    EXPECT_EQ(dynamic_cast<CompressIntStorage *>(s.get()), nullptr);
    EXPECT_NE(dynamic_cast<CopyIntStorage *>(s.get()), nullptr);
  }
  // Each storage holds the allocator.
  EXPECT_EQ(allocator->referenceCount(), 1);
  auto s = createDiscreteStorage(allocator.get(), 0, 1);
  EXPECT_EQ(allocator->referenceCount(), 2);
}

// Random vectors of every width class and length 0-3000, as plain, masked and location
// vectors: decoding gives them back, and equality notices any changed value.
TEST(DiscreteStorage, RandomVectorsRoundTrip) {
  const std::uint32_t seed = karvel::test::seed(0x78dde6e4u);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  Fixture f;
  // From 1 to 1 << 25, the limits are the first positive values that no longer fit in 1, 2, 4, 8,
  // 16 and 26 signed bits, so draws fall on both sides of each change of form.
  const std::int32_t limits[] = {0, 1, 2, 8, 128, 32768, 1 << 25, 0x7fffffff};
  std::vector<std::pair<Vec, std::uint32_t>> stored;
  std::uint32_t differenceForms = 0;
  for (int round = 0; round < 600; ++round) {
    // Lengths up to 3000 pass the 2047 that the compressing header can hold, while those below 40
    // often fit in a handle.
    const std::uint32_t n = round % 10 == 0 ? rng() % 3001 : rng() % 40;
    const std::int32_t limit = limits[rng() % std::size(limits)];
    const bool negative = rng() % 2 == 0;
    Vec v(n);
    for (auto &x : v) {
      const auto r = static_cast<std::int64_t>(rng() % (std::uint64_t{std::uint32_t(limit)} + 1));
      // With limit 0, r is 0, and the extra 1 turns a negative draw into -1, which gives mixes of
      // 0 and -1 for the one-bit form.
      x = static_cast<std::int32_t>(negative && rng() % 2 ? -r - (limit == 0 ? 1 : 0) : r);
    }
    if (rng() % 4 == 0) {
      std::sort(v.begin(), v.end()); // location-like
    }
    for (DiscreteStorage *s :
         {static_cast<DiscreteStorage *>(&f.compress), static_cast<DiscreteStorage *>(&f.copy)}) {
      const std::uint32_t h = s->store(v.data(), n, hashOf(v));
      const std::uint32_t hl = s->storeLocations(v.data(), n, hashOf(v) ^ 1);
      // Handle 0 is ruled out before the header is read, because its tag is 0 as well but no entry
      // stands behind it.
      if (s == &f.compress && ((hl & 3) == 3 || ((hl & 3) == 0 && hl != 0 &&
                                                 (*f.allocator->wordAddress(hl >> 2) & 16)))) {
        ++differenceForms;
      }
      Vec out(n + 1);
      ASSERT_EQ(s->decode(out.data(), h), n);
      ASSERT_TRUE(std::equal(v.begin(), v.end(), out.begin()));
      ASSERT_EQ(s->decodeLocations(out.data(), hl), n);
      ASSERT_TRUE(std::equal(v.begin(), v.end(), out.begin()));
      ASSERT_TRUE(s->equals(v.data(), n, h));
      ASSERT_TRUE(s->equalsLocations(v.data(), n, hl));
      if (n > 0) {
        Vec w = v;
        const std::uint32_t i = rng() % n;
        // Adds 1 to 3, so the value is sure to change; unsigned arithmetic lets 0x7fffffff wrap
        // where signed addition would be undefined.
        w[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(w[i]) + 1 + rng() % 3);
        ASSERT_FALSE(s->equals(w.data(), n, h)) << "changed position " << i;
        ASSERT_FALSE(s->equalsLocations(w.data(), n, hl)) << "changed position " << i;
        ASSERT_FALSE(s->equals(v.data(), n - 1, h));
      }
      // Masked: every third position.
      std::vector<std::uint32_t> mask((n + 31) / 32 + 1, 0);
      // This selects (n + 2) / 3 positions: n = 7 gives 0, 3 and 6, and 9 / 3 = 3. The spare mask
      // word keeps the array non-empty when n is 0.
      for (std::uint32_t p = 0; p < n; p += 3) {
        mask[p / 32] |= 1u << (p % 32);
      }
      const std::uint32_t hm = s->storeMasked(v.data(), mask.data(), mask.size(), hashOf(v) ^ 2);
      ASSERT_TRUE(s->equalsMasked(v.data(), hm, mask.data(), mask.size()));
      Vec masked(n + 1, 99);
      ASSERT_EQ(s->decodeMasked(masked.data(), n, hm, mask.data()), (n + 2) / 3);
      for (std::uint32_t p = 0; p < n; ++p) {
        ASSERT_EQ(masked[p], p % 3 == 0 ? v[p] : 0) << p;
      }
    }
    stored.emplace_back(v, f.compress.store(v.data(), n, hashOf(v)));
  }
  // Every earlier handle still decodes after all the later stores.
  EXPECT_GT(differenceForms, 0u);
  for (const auto &[v, h] : stored) {
    ASSERT_TRUE(f.compress.equals(v.data(), v.size(), h));
  }
}

} // namespace
} // namespace storage
