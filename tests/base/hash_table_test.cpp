/*
 * Checks two kinds of chained hash table that link nodes owned by the caller. HashTable picks a
 * bucket from the top bits of a node's hash and doubles once it holds more than two nodes per
 * bucket. The mask-indexed helpers work on plain bucket arrays and pick by the low bits, so each
 * doubling splits a chain by the next higher bit. Nodes live in vectors sized before any insert,
 * since a reallocation would leave the chains pointing at freed memory.
 */
#include "base/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using Node = base::HashTable::Node;

// The fixed seed makes a failing run repeatable. Each node starts unlinked, with a random 32-bit
// hash.
std::vector<Node> makeNodes(std::size_t n, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<Node> nodes(n);
  for (Node &node : nodes) {
    node.next = nullptr;
    node.hash = engine();
  }
  return nodes;
}

// Every node reachable through the iterator, each exactly once, and each in its own bucket.
void expectAllReachable(const base::HashTable &table, std::vector<Node> &nodes) {
  std::set<const Node *> seen;
  base::HashTable::Iterator it(table);
  Node *node = nullptr;
  while (it.next(node)) {
    // insert reports false for a node already seen, which catches a node linked twice. Together
    // with the size checks after the loop, this shows that none is lost either.
    EXPECT_TRUE(seen.insert(node).second) << "node visited twice";
  }
  EXPECT_EQ(seen.size(), nodes.size());
  EXPECT_EQ(table.count(), nodes.size());
  for (std::uint32_t i = 0; i < table.bucketCount(); ++i) {
    for (Node *n = table.bucket(i); n != nullptr; n = n->next) {
      EXPECT_EQ(table.bucketOf(n->hash), i);
    }
  }
}

TEST(HashTable, DefaultTableHas4096Buckets) {
  base::HashTable table;
  EXPECT_EQ(table.bucketCount(), 4096u);
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.bucketOf(0xffffffffu), 4095u);
  // 4096 buckets use the top 12 bits: 0x00100000 >> 20 = 1, and 0xffffffff >> 20 = 4095.
  EXPECT_EQ(table.bucketOf(0x00100000u), 1u);
}

TEST(HashTable, GrowsOnTheInsertThatMakesTheCount8193) {
  base::HashTable table;
  std::vector<Node> nodes = makeNodes(8193, 7);
  for (std::size_t i = 0; i < 8192; ++i) {
    table.insert(&nodes[i]);
  }
  // 8192 nodes are exactly two per bucket, which is still allowed; one more triggers the doubling.
  EXPECT_EQ(table.bucketCount(), 4096u);
  table.insert(&nodes[8192]);
  EXPECT_EQ(table.bucketCount(), 8192u);
  expectAllReachable(table, nodes);
}

TEST(HashTable, SplitKeepsNodesInTheirOldBucketsPair) {
  base::HashTable table(1); // 2 buckets, grows after 4 nodes
  std::vector<Node> nodes(5);
  // With 2 buckets the top bit decides, so the first, second and fifth hash share bucket 0. With 4
  // buckets the top two bits decide: 00, 01, 10, 11 and 01.
  const std::uint32_t hashes[] = {0x00000000u, 0x40000000u, 0x80000000u, 0xc0000000u, 0x7fffffffu};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].hash = hashes[i];
    table.insert(&nodes[i]);
  }
  ASSERT_EQ(table.bucketCount(), 4u);
  // old bucket 0 held 0x0..., 0x4..., 0x7f...: they go to 0, 1, 1.
  EXPECT_EQ(table.bucket(0), &nodes[0]);
  EXPECT_EQ(table.bucket(2), &nodes[2]);
  EXPECT_EQ(table.bucket(3), &nodes[3]);
  // Compared as a set because the order inside a chain after a split is not promised.
  std::set<Node *> bucket1;
  for (Node *n = table.bucket(1); n != nullptr; n = n->next) {
    bucket1.insert(n);
  }
  EXPECT_EQ(bucket1, (std::set<Node *>{&nodes[1], &nodes[4]}));
}

TEST(HashTable, RemoveUnlinksFromAnyChainPosition) {
  base::HashTable table(2);
  std::vector<Node> nodes(3);
  for (Node &node : nodes) {
    node.hash = 0x12345678u; // one chain: head is nodes[2], tail nodes[0]
    table.insert(&node);
  }
  // The victims are first the middle of the chain, then its head, then the one node left.
  for (Node *victim : {&nodes[1], &nodes[2], &nodes[0]}) {
    table.remove(victim);
    EXPECT_EQ(victim->next, nullptr);
    for (Node *n = table.chainFor(0x12345678u); n != nullptr; n = n->next) {
      EXPECT_NE(n, victim);
    }
  }
  EXPECT_EQ(table.count(), 0u);
  // It has the same hash as the stored node, so remove must tell nodes apart by address and not by
  // hash.
  Node stranger{nullptr, 0x12345678u};
  table.insert(&nodes[0]);
  table.remove(&stranger); // not in the table: nothing happens
  EXPECT_EQ(table.count(), 1u);
  EXPECT_EQ(table.chainFor(0x12345678u), &nodes[0]);
}

// A walker that knows the node before: the middle, the head and the tail of one chain.
TEST(HashTable, RemoveAfterUnlinksThroughThePreviousNode) {
  base::HashTable table(2);
  std::vector<Node> nodes(4);
  for (Node &node : nodes) {
    node.hash = 0x9abcdef0u; // one chain: nodes[3], [2], [1], [0]
    table.insert(&node);
  }
  // The chain 3, 2, 1, 0 becomes 3, 1, 0, then 1, 0, then 1. A null previous node means that the
  // victim is the head. The caller must name the true predecessor at each moment, which is why
  // nodes[1] and not nodes[2] precedes nodes[0] in the last call.
  table.removeAfter(&nodes[3], &nodes[2]);
  table.removeAfter(nullptr, &nodes[3]);
  table.removeAfter(&nodes[1], &nodes[0]);
  EXPECT_EQ(table.count(), 1u);
  EXPECT_EQ(table.chainFor(0x9abcdef0u), &nodes[1]);
  EXPECT_EQ(nodes[1].next, nullptr);
  for (int k : {0, 2, 3}) {
    EXPECT_EQ(nodes[k].next, nullptr) << k;
  }
}

TEST(HashTable, TakeBucketAndClear) {
  base::HashTable table(4);
  std::vector<Node> nodes(3);
  // With 16 buckets the top hex digit is the bucket number, so two nodes share bucket 1 and the
  // third goes to 15.
  nodes[0].hash = 0x10000000u;
  nodes[1].hash = 0x10000001u;
  nodes[2].hash = 0xf0000000u;
  for (Node &node : nodes) {
    table.insert(&node);
  }
  EXPECT_EQ(table.takeBucket(5), nullptr); // empty bucket: nothing changes
  EXPECT_EQ(table.count(), 3u);
  Node *chain = table.takeBucket(1);
  ASSERT_NE(chain, nullptr);
  // Inserting puts a node at the head, so the later one comes first. The chain is handed over with
  // its links intact, and the count drops by both nodes.
  EXPECT_EQ(chain, &nodes[1]);
  EXPECT_EQ(chain->next, &nodes[0]);
  EXPECT_EQ(table.count(), 1u);
  EXPECT_EQ(table.bucket(1), nullptr);
  table.clear();
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.bucket(15), nullptr);
}

TEST(HashTable, IteratorOverEmptyTableEndsAtOnce) {
  base::HashTable table;
  base::HashTable::Iterator it(table);
  Node *node = nullptr;
  EXPECT_FALSE(it.next(node));
  // When next returns false at once, the caller's pointer is left null.
  EXPECT_EQ(node, nullptr);
  base::HashTable single(0); // one bucket: every hash maps to it
  // With no bits to select by, the largest hash must still land in bucket 0.
  Node n{nullptr, 0xffffffffu};
  single.insert(&n);
  EXPECT_EQ(single.bucket(0), &n);
}

TEST(HashTable, RandomInsertRemoveKeepsEveryNodeReachable) {
  const std::uint32_t seed = 20261212;
  std::vector<Node> nodes = makeNodes(40000, seed);
  base::HashTable table(3);
  for (Node &node : nodes) {
    table.insert(&node);
  }
  // The table starts with 8 buckets. 16384 buckets hold up to 32768 nodes, so the 32769th insert
  // doubles them to 32768, which is enough for all 40000.
  EXPECT_EQ(table.bucketCount(), 32768u) << "seed " << seed;
  // Removes the nodes at even positions; the loop at the end checks that each one at an odd
  // position is still found.
  for (std::size_t i = 0; i < nodes.size(); i += 2) {
    table.remove(&nodes[i]);
  }
  std::set<const Node *> seen;
  base::HashTable::Iterator it(table);
  Node *node = nullptr;
  while (it.next(node)) {
    seen.insert(node);
  }
  ASSERT_EQ(seen.size(), nodes.size() / 2) << "seed " << seed;
  for (std::size_t i = 1; i < nodes.size(); i += 2) {
    EXPECT_TRUE(seen.count(&nodes[i])) << "seed " << seed << " node " << i;
  }
}

TEST(HashTable, RejectsImpossibleSizes) {
  EXPECT_THROW(base::HashTable(31), std::invalid_argument);
}

// Mask-indexed tables: after doubling, every entry sits in bucket hash AND mask, chains keep all
// entries, and (for linked chains) every back link points to the link that points to its entry.
TEST(MaskIndexedGrowth, SinglyLinkedChainsSplitByTheNextBit) {
  const std::uint32_t seed = 99;
  std::mt19937 engine(seed);
  std::uint32_t mask = 7;
  // The array must come with null heads, as the loop below reads each head before anything has
  // been stored in it.
  auto **buckets = base::newBucketArray<base::HashChainEntry>(mask + 1);
  std::vector<base::HashChainEntry> entries(200);
  for (auto &e : entries) {
    e.info = engine();
    // A reference to the bucket slot, so that assigning head changes the array itself.
    auto *&head = buckets[e.info & mask];
    e.next = head;
    head = &e;
  }
  for (int round = 0; round < 3; ++round) {
    // Both arguments are updated in place. Three doublings take the mask from 7 to 15, 31 and 63.
    base::growBuckets(buckets, mask);
  }
  ASSERT_EQ(mask, 63u);
  std::size_t total = 0;
  for (std::uint32_t i = 0; i <= mask; ++i) {
    for (auto *e = buckets[i]; e != nullptr; e = e->next, ++total) {
      EXPECT_EQ(e->info & mask, i) << "seed " << seed;
    }
  }
  EXPECT_EQ(total, entries.size());
  // Frees the bucket array; the entries belong to the vector.
  base::freeBucketArray(buckets);
}

TEST(MaskIndexedGrowth, DoublyLinkedChainsKeepTheirBackLinks) {
  const std::uint32_t seed = 5;
  std::mt19937 engine(seed);
  std::uint32_t mask = 3;
  auto **buckets = base::newBucketArray<base::LinkedHashChainEntry>(mask + 1);
  std::vector<base::LinkedHashChainEntry> entries(100);
  for (auto &e : entries) {
    e.info = engine();
    auto *&head = buckets[e.info & mask];
    e.next = head;
    // back holds the address of the pointer that leads to this entry: the bucket slot for the
    // first, the previous entry's next for the others.
    e.back = &head;
    if (head != nullptr) {
      // The old head is now reached through e.next, so its back link has to move there from the
      // bucket slot.
      head->back = &e.next;
    }
    head = &e;
  }
  base::growLinkedBuckets(buckets, mask);
  base::growLinkedBuckets(buckets, mask);
  ASSERT_EQ(mask, 15u);
  std::size_t total = 0;
  for (std::uint32_t i = 0; i <= mask; ++i) {
    // link follows the pointer just taken. For the first entry that is a slot of the current
    // array, so a back link still pointing into the array before growth fails here.
    base::LinkedHashChainEntry **link = &buckets[i];
    for (auto *e = buckets[i]; e != nullptr; e = e->next, ++total) {
      EXPECT_EQ(e->info & mask, i) << "seed " << seed;
      EXPECT_EQ(e->back, link) << "seed " << seed;
      link = &e->next;
    }
  }
  EXPECT_EQ(total, entries.size());
  base::freeBucketArray(buckets);
}

TEST(MaskIndexedGrowth, CallerChoosesWhereTheHashBitsLive) {
  // An entry that points at its hashed data, whose first word is the hash.
  struct Entry {
    Entry *next;
    const std::uint32_t *data;
  };
  const std::uint32_t hashA[] = {0x0u, 1};
  const std::uint32_t hashB[] = {0x2u, 2};
  Entry b{nullptr, hashB};
  Entry a{&b, hashA};
  std::uint32_t mask = 1;
  Entry **buckets = base::newBucketArray<Entry>(2);
  buckets[0] = &a;
  // Both hashes have a clear low bit and share bucket 0 under mask 1. Under mask 3, hash 0 stays
  // and hash 2 moves to bucket 2, so a.next must be cut. The callback is needed because Entry has
  // no hash member.
  base::growBuckets(buckets, mask, [](const Entry *e) { return e->data[0]; });
  EXPECT_EQ(buckets[0], &a);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(buckets[2], &b);
  base::freeBucketArray(buckets);
}

} // namespace
