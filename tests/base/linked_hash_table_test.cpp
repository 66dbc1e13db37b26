#include "base/linked_hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/hash_table.h"
#include "test_seed.h"

namespace {

struct Record {
  Record *next = nullptr;
  Record **back = nullptr;
  std::uint32_t hash = 0;
};
using Table = base::LinkedHashTable<Record>;

// Every chain seen from both ends: each back link points to the link that points to its record,
// and every record sits in the bucket of its hash.
void expectLinksConsistent(const Table &table) {
  std::uint32_t total = 0;
  for (std::uint32_t b = 0; b < table.bucketCount(); ++b) {
    Record *const *link = nullptr;
    for (Record *r = table.bucket(b); r != nullptr; r = r->next, ++total) {
      if (link != nullptr) {
        ASSERT_EQ(r->back, link);
      } else {
        ASSERT_EQ(table.bucket(table.bucketOf(r->hash)), r) << "the first record of bucket " << b;
      }
      ASSERT_EQ(table.bucketOf(r->hash), b);
      link = &r->next;
    }
  }
  ASSERT_EQ(total, table.count());
}

// The chains of both tables as record numbers, bucket by bucket, so that they can be compared.
std::vector<std::vector<std::size_t>> chains(const Table &table, const Record *records) {
  std::vector<std::vector<std::size_t>> out(table.bucketCount());
  for (std::uint32_t b = 0; b < table.bucketCount(); ++b) {
    for (const Record *r = table.bucket(b); r != nullptr; r = r->next) {
      out[b].push_back(static_cast<std::size_t>(r - records));
    }
  }
  return out;
}

std::vector<std::vector<std::size_t>> chains(const base::HashTable &table,
                                             const base::HashTable::Node *nodes) {
  std::vector<std::vector<std::size_t>> out(table.bucketCount());
  for (std::uint32_t b = 0; b < table.bucketCount(); ++b) {
    for (const base::HashTable::Node *n = table.bucket(b); n != nullptr; n = n->next) {
      out[b].push_back(static_cast<std::size_t>(n - nodes));
    }
  }
  return out;
}

// The linked table keeps the chain order of the singly linked one through inserts, growth and
// removals from anywhere in a chain, since the order of a chain is the order in which the state
// store compares and hands out its entries. Few distinct hashes make chains of hundreds.
TEST(LinkedHashTable, KeepsTheChainOrderOfTheSinglyLinkedTable) {
  const std::uint32_t seed = karvel::test::seed(0x11ed7ab1);
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (set KARVEL_TEST_SEED to replay)");
  std::mt19937 random(seed);
  constexpr std::size_t kRecords = 6000;
  std::vector<std::uint32_t> hashes(40);
  for (std::uint32_t &h : hashes) {
    h = random();
  }
  std::vector<Record> records(kRecords);
  std::vector<base::HashTable::Node> nodes(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    // Mostly the few shared hashes, some of their own.
    const std::uint32_t h = random() % 4 == 0 ? random() : hashes[random() % hashes.size()];
    records[i].hash = h;
    nodes[i] = base::HashTable::Node{nullptr, h};
  }
  Table linked(2);
  base::HashTable single(2);
  std::vector<std::size_t> in;
  std::size_t inserted = 0;
  for (int step = 0; step < 4 * static_cast<int>(kRecords); ++step) {
    if (inserted < kRecords && (in.empty() || random() % 3 != 0)) {
      linked.insert(&records[inserted]);
      single.insert(&nodes[inserted]);
      in.push_back(inserted++);
    } else if (!in.empty()) {
      const std::size_t k = random() % in.size();
      const std::size_t victim = in[k];
      in[k] = in.back();
      in.pop_back();
      linked.remove(&records[victim]);
      single.remove(&nodes[victim]);
      ASSERT_EQ(records[victim].next, nullptr);
      ASSERT_EQ(records[victim].back, nullptr);
    }
    if (step % 997 == 0 || step + 1 == 4 * static_cast<int>(kRecords)) {
      ASSERT_EQ(linked.bucketCount(), single.bucketCount()) << "step " << step;
      ASSERT_EQ(chains(linked, records.data()), chains(single, nodes.data())) << "step " << step;
      expectLinksConsistent(linked);
    }
  }
  EXPECT_GT(linked.bucketCount(), 4u) << "the tables must have grown";
}

TEST(LinkedHashTable, RemovesHeadMiddleAndTailOfAChainAndIgnoresARemovedRecord) {
  Table table(4); // no growth: the chain keeps the order of insertion, newest first
  std::vector<Record> records(5);
  for (Record &r : records) {
    r.hash = 0x80000000u; // one chain: records 4, 3, 2, 1, 0
    table.insert(&r);
  }
  table.remove(&records[2]); // middle
  table.remove(&records[4]); // head
  table.remove(&records[0]); // tail
  table.remove(&records[2]); // already removed: nothing happens
  EXPECT_EQ(table.count(), 2u);
  ASSERT_EQ(table.chainFor(0x80000000u), &records[3]);
  EXPECT_EQ(records[3].next, &records[1]);
  EXPECT_EQ(records[1].next, nullptr);
  expectLinksConsistent(table);
  table.insert(&records[2]); // back at the head
  EXPECT_EQ(table.chainFor(0x80000000u), &records[2]);
  expectLinksConsistent(table);
  const std::uint32_t b = table.bucketOf(0x80000000u);
  EXPECT_EQ(table.takeBucket(b), &records[2]);
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.bucket(b), nullptr);
}

TEST(LinkedHashTable, RejectsImpossibleSizes) { EXPECT_THROW(Table(31), std::invalid_argument); }

} // namespace
