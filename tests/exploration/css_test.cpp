#include "exploration/css.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/hash.h"
#include "dbm/bound.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "storage/zone_storage.h"
#include "store_model.h"
#include "test_seed.h"

namespace {

using exploration_test::box;
using exploration_test::StoreModel;

std::vector<dbm::zone_t> membersOf(const dbm::fed_t &fed) { return fed.members(); }

/// Inserts every zone of the state's federation under `colour`, clearing the queued mark.
std::vector<CSS::Node *> store(CSS &css, SymbolicState *s, std::uint32_t colour) {
  std::vector<CSS::Node *> nodes;
  const CSS::StateKey key = css.makeKey(s);
  for (const dbm::zone_t &z : membersOf(s->getZone())) {
    CSS::Node *node = css.allocateNode(sizeof(CSS::Node));
    css.insert(key, z, colour, node);
    node->colorWord &= ~CSS::kQueuedBit;
    nodes.push_back(node);
  }
  return nodes;
}

std::vector<CSS::Node *> walk(CSS &css, const CSS::ColorSet &set) {
  std::vector<CSS::Node *> nodes;
  for (CSS::Iterator it = css.first(set); it.node != nullptr; css.next(it)) {
    nodes.push_back(it.node);
  }
  return nodes;
}

std::vector<CSS::Node *> sameDiscretePart(CSS &css, const CSS::StateKey &key,
                                          const CSS::ColorSet &set) {
  std::vector<CSS::Node *> nodes;
  for (CSS::Iterator it = css.find(key, set); it.node != nullptr; CSS::findNext(it)) {
    nodes.push_back(it.node);
  }
  return nodes;
}

// The measure of the tests: the first meta variable.
std::int32_t firstMeta(const SymbolicState *state) { return state->getMetaVariables()[0]; }

struct MeasureInstalled {
  MeasureInstalled() { SymbolicState::setMeasure(&firstMeta); }
  ~MeasureInstalled() { SymbolicState::setMeasure(nullptr); }
};

TEST(CSS, EntryHashMixesLocationAndVariableHashes) {
  struct Case {
    std::uint32_t locationHash, variableHash, expected;
  };
  const Case kCases[] = {
      {0, 0, 0},
      {1, 0, 0x8ec212aa},
      {0, 1, 0x77f7da8a},
      {1, 2, 0x66b2d833},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(CSS::entryHash(c.locationHash, c.variableHash), c.expected)
        << c.locationHash << ", " << c.variableHash;
  }
}

TEST(CSS, KeysHashLocationIndicesWithinTheirProcessNotAddresses) {
  StoreModel model(1, 2, 0, 3, 4);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), true));
  SymbolicState *s = model.state({3, 0, 2}, {5, -7}, {}, {box(2, {4})});
  const CSS::StateKey key = css->makeKey(s);
  const std::int32_t indices[] = {3, 0, 2};
  const std::int32_t ints[] = {5, -7};
  EXPECT_EQ(key.locationHash, base::murmurHash2(indices, sizeof indices, 0));
  EXPECT_EQ(key.variableHash, base::murmurHash2(ints, sizeof ints, 0));

  // The stored location vector is the indices themselves.
  const CSS::Node *node = store(*css, s, css->newColor())[0];
  std::int32_t decoded[3] = {};
  ASSERT_EQ(css->discreteStorage().decode(decoded, node->locations), 3u);
  EXPECT_EQ(std::vector<int>(decoded, decoded + 3), (std::vector<int>{3, 0, 2}));
  s->recycle();
}

TEST(CSS, TableOrderIsTheSameForModelsAtOtherAddresses) {
  // Two copies of one model live at different addresses; the same states give the same walk.
  auto walkOf = [](StoreModel &model, std::vector<std::uint32_t> &out) {
    base::ObjectRef<CSS> css(new CSS(model.system.get(), true));
    const std::uint32_t colour = css->newColor();
    std::vector<SymbolicState *> states;
    for (int k = 0; k < 300; ++k) {
      states.push_back(model.state({k % 4, (k / 4) % 4}, {k % 5}, {k}, {box(2, {k % 9})}));
      store(*css, states.back(), colour);
    }
    for (CSS::Node *node : walk(*css, CSS::ColorSet::none())) {
      out.insert(out.end(), {node->hash, node->locations, node->integers, node->zone});
    }
    for (SymbolicState *s : states) {
      s->recycle();
    }
  };
  StoreModel first(1, 1, 1, 2, 4);
  auto padding = std::make_unique<char[]>(4096); // moves the second model elsewhere
  StoreModel second(1, 1, 1, 2, 4);
  std::vector<std::uint32_t> a, b;
  walkOf(first, a);
  walkOf(second, b);
  EXPECT_EQ(a.size(), 4u * 300);
  EXPECT_EQ(a, b);
}

TEST(CSS, ZonesWithoutMatrixHashByTheirDimension) {
  EXPECT_EQ(CSS::zoneHash(dbm::zone_t(3)), 3u);
  const dbm::zone_t z = box(3, {1, 2});
  EXPECT_EQ(CSS::zoneHash(z), base::murmurHash2(z.matrix(), 9 * sizeof(std::int32_t), 0));
}

TEST(CSS, StatesWithoutIntegersShareOneDiscretePart) {
  for (bool compact : {false, true}) {
    StoreModel model(1, 0, 0, 2, 2);
    base::ObjectRef<CSS> css(new CSS(model.system.get(), compact));
    const std::uint32_t colour = css->newColor();
    SymbolicState *a = model.state({1, 0}, {}, {}, {box(2, {3})});
    SymbolicState *b = model.state({1, 0}, {}, {}, {box(2, {5})});
    const CSS::StateKey key = css->makeKey(a);
    EXPECT_EQ(key.variableHash, 0u);
    CSS::Node *stored = store(*css, a, colour)[0];
    EXPECT_EQ(stored->integers, 0u);
    EXPECT_EQ(css->find(css->makeKey(b), CSS::ColorSet::none()).node, stored) << compact;
    a->recycle();
    b->recycle();
  }
}

TEST(CSS, MetaVariablesAreStoredButNotPartOfTheKey) {
  for (bool compact : {false, true}) {
    StoreModel model(2, 1, 2, 2, 3);
    base::ObjectRef<CSS> css(new CSS(model.system.get(), compact));
    const std::uint32_t colour = css->newColor();
    SymbolicState *stored = model.state({2, 1}, {9}, {4, 5}, {box(3, {1, 2})});
    SymbolicState *other = model.state({2, 1}, {9}, {6, 7}, {box(3, {1, 2})});
    CSS::Node *node = store(*css, stored, colour)[0];
    EXPECT_EQ(css->find(css->makeKey(other), CSS::ColorSet::none()).node, node) << compact;

    // getState gives the stored metas, locations, integers and zone.
    SymbolicState *target = model.state({0, 0}, {0}, {-1, -2}, {box(3, {7, 7})});
    css->getState(CSS::keyOf(node), target);
    EXPECT_TRUE(target->equalsDiscrete(*stored)) << compact;
    EXPECT_EQ(target->getMetaVariables()[0], 4);
    EXPECT_EQ(target->getMetaVariables()[1], 5);
    ASSERT_EQ(target->getZone().size(), 1u);
    EXPECT_TRUE(target->getZone().head()->zone.equals(box(3, {1, 2})));

    // After dropping the metas, the state keeps its own.
    css->dropMetaVariables(CSS::keyOf(node));
    EXPECT_EQ(node->metas, 0u);
    css->getState(CSS::keyOf(node), other);
    EXPECT_EQ(other->getMetaVariables()[0], 6);
    EXPECT_EQ(other->getMetaVariables()[1], 7);
    for (SymbolicState *s : {stored, other, target}) {
      s->recycle();
    }
  }
}

TEST(CSS, EmptyColourSetMatchesEveryColourInLookupsAndNothingInRecolor) {
  StoreModel model(1, 1, 0, 1, 2);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), false));
  const std::uint32_t red = css->newColor();
  const std::uint32_t blue = css->newColor();
  SymbolicState *s = model.state({0}, {1}, {}, {box(2, {1})});
  SymbolicState *t = model.state({0}, {1}, {}, {box(2, {2})});
  CSS::Node *a = store(*css, s, red)[0];
  CSS::Node *b = store(*css, t, blue)[0];
  const CSS::StateKey key = css->makeKey(s);

  auto both = std::set<CSS::Node *>{a, b};
  auto found = sameDiscretePart(*css, key, CSS::ColorSet::none());
  EXPECT_EQ(std::set<CSS::Node *>(found.begin(), found.end()), both);
  auto walked = walk(*css, CSS::ColorSet::none());
  EXPECT_EQ(std::set<CSS::Node *>(walked.begin(), walked.end()), both);
  EXPECT_EQ(sameDiscretePart(*css, key, CSS::ColorSet{blue}), std::vector<CSS::Node *>{b});
  EXPECT_EQ(walk(*css, CSS::ColorSet{red}), std::vector<CSS::Node *>{a});

  css->recolor(CSS::ColorSet::none(), 0);
  EXPECT_EQ(css->entryCount(red), 1);
  EXPECT_EQ(css->entryCount(blue), 1);
  css->recolor(CSS::ColorSet{red}, blue);
  EXPECT_EQ(css->entryCount(red), 0);
  EXPECT_EQ(css->entryCount(blue), 2);
  EXPECT_EQ(CSS::colorOf(a), blue);
  s->recycle();
  t->recycle();
}

TEST(CSS, RelateAndEliminateFollowsTheMeasures) {
  MeasureInstalled measure;
  StoreModel model(2, 1, 1, 1, 2);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), true));
  const std::uint32_t colour = css->newColor();
  SymbolicState *stored = model.state({0}, {0}, {5}, {box(3, {4, 4})});
  CSS::Node *node = store(*css, stored, colour)[0];
  const dbm::zone_t equal = box(3, {4, 4});
  const dbm::zone_t inside = box(3, {2, 2});
  const dbm::zone_t around = box(3, {6, 6});
  const dbm::zone_t apart = [] {
    dbm::zone_t z = box(3, {9, 9});
    z.addConstraint(0, 1, dbm::makeRaw(-5, true)); // x0 >= 5
    return z;
  }();

  struct Case {
    const char *name;
    std::vector<dbm::zone_t> zones;
    std::int32_t measure;
    int result;
    std::size_t left; ///< zones left in the federation
    bool zonesOnly = false;
  };
  const Case kCases[] = {
      {"equal, same measure: the zone goes", {equal}, 5, 2, 0},
      {"equal, smaller new measure: dominated, the zone stays", {equal}, 4, 1, 1},
      {"equal, larger new measure: the zone goes", {equal}, 6, 2, 0},
      {"inside, same measure: the zone goes", {inside}, 5, 2, 0},
      {"inside, smaller new measure: kept", {inside}, 4, 0, 1},
      {"around, same measure: dominated", {around}, 5, 1, 1},
      {"around, larger new measure: kept", {around}, 6, 0, 1},
      {"apart: kept", {apart}, 0, 0, 1},
      {"apart then inside: one left", {apart, inside}, 5, 0, 1},
      {"inside then around: dominated after removing the first", {inside, around}, 5, 1, 1},
      // Comparing zones alone, the measures decide nothing.
      {"zones alone, equal, smaller new measure: the zone goes", {equal}, 4, 2, 0, true},
      {"zones alone, inside, smaller new measure: the zone goes", {inside}, 4, 2, 0, true},
      {"zones alone, around, larger new measure: dominated", {around}, 6, 1, 1, true},
      {"zones alone, apart: kept", {apart}, 6, 0, 1, true},
  };
  for (const Case &c : kCases) {
    dbm::fed_t fed(model.dimension());
    for (auto it = c.zones.rbegin(); it != c.zones.rend(); ++it) {
      dbm::fed_t one(*it);
      fed.stealToFront(one);
    }
    const CSS::ZonesOnly zonesOnly(*css, c.zonesOnly);
    EXPECT_EQ(css->relateAndEliminate(&fed, c.measure, node), c.result) << c.name;
    EXPECT_EQ(fed.size(), c.left) << c.name;
  }
  // A federation shared with another handle is made unshared first: the copy keeps its zone.
  dbm::fed_t fed(equal);
  const dbm::fed_t copy = fed;
  EXPECT_EQ(css->relateAndEliminate(&fed, 5, node), 2);
  EXPECT_TRUE(fed.isEmpty());
  EXPECT_EQ(copy.size(), 1u);
  stored->recycle();
}

TEST(CSS, CheckCoveredRemovesDominatedReplaceableEntriesOnly) {
  StoreModel model(1, 1, 0, 1, 2);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), false));
  const std::uint32_t waiting = css->newColor();
  const std::uint32_t passed = css->newColor();
  SymbolicState *small = model.state({0}, {3}, {}, {box(2, {1})});
  SymbolicState *medium = model.state({0}, {3}, {}, {box(2, {2})});
  CSS::Node *w = store(*css, small, waiting)[0];
  CSS::Node *p = store(*css, medium, passed)[0];

  SymbolicState *big = model.state({0}, {3}, {}, {box(2, {5})});
  const CSS::StateKey key = css->makeKey(big);
  EXPECT_FALSE(css->checkCovered(key, &big->getZone(), CSS::ColorSet{waiting},
                                 CSS::ColorSet{waiting, passed}));
  EXPECT_EQ(big->getZone().size(), 1u);
  EXPECT_EQ(css->entryCount(waiting), 0);
  EXPECT_EQ(css->entryCount(passed), 1);
  EXPECT_EQ(walk(*css, CSS::ColorSet::none()), std::vector<CSS::Node *>{p});
  (void)w; // freed by the store: it was not queued

  SymbolicState *inside = model.state({0}, {3}, {}, {box(2, {2}), box(2, {7})});
  EXPECT_FALSE(css->checkCovered(css->makeKey(inside), &inside->getZone(), CSS::ColorSet{},
                                 CSS::ColorSet{passed}));
  ASSERT_EQ(inside->getZone().size(), 1u);
  EXPECT_TRUE(inside->getZone().head()->zone.equals(box(2, {7})));
  EXPECT_EQ(css->entryCount(passed), 1) << "the empty replaceable set removes nothing";

  SymbolicState *covered = model.state({0}, {3}, {}, {box(2, {1})});
  EXPECT_TRUE(css->checkCovered(css->makeKey(covered), &covered->getZone(), CSS::ColorSet{},
                                CSS::ColorSet::none()));
  EXPECT_TRUE(covered->getZone().isEmpty());
  for (SymbolicState *s : {small, medium, big, inside, covered}) {
    s->recycle();
  }
}

// A lookup of equal zones for a federation indexes a large part while it walks for the first
// zone; the zones after it must go through that index, not index the part once more: a second
// record of the part would keep counts and nodes of entries removed through the first.
TEST(CSS, AFederationsLookupIndexesAPartOnce) {
  StoreModel model(1, 1, 0, 1, 2);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), false));
  const std::uint32_t colour = css->newColor();
  const auto entries = static_cast<std::int32_t>(CSS::kIndexedPartSize + 4);
  std::vector<CSS::Node *> nodes;
  for (std::int32_t k = 1; k <= entries; ++k) {
    SymbolicState *s = model.state({0}, {3}, {}, {box(2, {k})});
    nodes.push_back(store(*css, s, colour)[0]);
    s->recycle();
  }
  // Two zones stored only in another part: each is looked up through the whole part.
  SymbolicState *elsewhere =
      model.state({1}, {3}, {}, {box(2, {entries + 1}), box(2, {entries + 2})});
  store(*css, elsewhere, colour);
  SymbolicState *asked = model.state({0}, {3}, {}, {box(2, {entries + 1}), box(2, {entries + 2})});
  const CSS::StateKey key = css->makeKey(asked);
  EXPECT_FALSE(css->eliminateEqual(key, &asked->getZone(), CSS::ColorSet::none()));
  EXPECT_EQ(asked->getZone().size(), 2u);
  EXPECT_EQ(css->indexedEntries(key), static_cast<std::uint32_t>(entries));

  for (CSS::Node *node : nodes) {
    css->remove(node);
  }
  EXPECT_EQ(css->indexedEntries(key), 0u) << "no record of the part outlives its entries";
  SymbolicState *again = model.state({0}, {3}, {}, {box(2, {2})});
  store(*css, again, colour);
  SymbolicState *equal = model.state({0}, {3}, {}, {box(2, {2}), box(2, {5})});
  EXPECT_FALSE(css->eliminateEqual(css->makeKey(equal), &equal->getZone(), CSS::ColorSet::none()));
  ASSERT_EQ(equal->getZone().size(), 1u);
  EXPECT_TRUE(equal->getZone().head()->zone.equals(box(2, {5})));
  for (SymbolicState *s : {elsewhere, asked, again, equal}) {
    s->recycle();
  }
}

TEST(CSS, RemovedQueuedEntryIsColourZeroAndInvisible) {
  StoreModel model(1, 1, 0, 1, 2);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), true));
  EXPECT_EQ(css->newColor(), 1u);
  EXPECT_EQ(css->newColor(), 2u);
  SymbolicState *s = model.state({1}, {2}, {}, {box(2, {3})});
  const CSS::StateKey key = css->makeKey(s);
  CSS::Node *node = css->allocateNode(sizeof(CSS::Node) + 2 * sizeof(std::int32_t));
  css->insert(key, s->getZone().head()->zone, 2, node);
  EXPECT_NE(node->colorWord & CSS::kQueuedBit, 0u);
  EXPECT_EQ(css->entryCount(2), 1);
  EXPECT_EQ(css->find(key, CSS::ColorSet::none()).node, node);

  css->setColor(node, 0);
  EXPECT_EQ(CSS::colorOf(node), 0u);
  EXPECT_NE(node->colorWord & CSS::kQueuedBit, 0u) << "the order still points to it";
  EXPECT_EQ(css->entryCount(2), 0);
  EXPECT_EQ(css->size(), 0u);
  EXPECT_EQ(css->find(key, CSS::ColorSet::none()).node, nullptr);
  EXPECT_EQ(css->first(CSS::ColorSet::none()).node, nullptr);
  css->remove(node); // already gone: nothing happens
  EXPECT_EQ(css->entryCount(2), 0);
  css->freeNode(node); // as the list does when its order hands the node out
  s->recycle();
}

TEST(CSS, ColoursNotHandedOutAreRefused) {
  StoreModel model(1, 0, 0, 1, 1);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), false));
  const std::uint32_t colour = css->newColor();
  SymbolicState *s = model.state({0}, {}, {}, {box(2, {1})});
  CSS::Node *node = css->allocateNode(sizeof(CSS::Node));
  EXPECT_THROW(css->insert(css->makeKey(s), s->getZone().head()->zone, 0, node), Bug);
  EXPECT_THROW(css->insert(css->makeKey(s), s->getZone().head()->zone, 7, node), Bug);
  EXPECT_EQ(css->size(), 0u);
  css->insert(css->makeKey(s), s->getZone().head()->zone, colour, node);
  EXPECT_THROW(css->setColor(node, 5), Bug);
  EXPECT_EQ(CSS::colorOf(node), colour);
  EXPECT_EQ(css->entryCount(colour), 1);
  EXPECT_EQ(css->entryCount(5), 0);
  node->colorWord &= ~CSS::kQueuedBit;
  s->recycle();
}

TEST(CSS, MergeHullWidensByTheStoredZone) {
  StoreModel model(2, 0, 0, 1, 1);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), true));
  SymbolicState *stored = model.state({0}, {}, {}, {box(3, {1, 8})});
  CSS::Node *node = store(*css, stored, css->newColor())[0];
  SymbolicState *s = model.state({0}, {}, {}, {box(3, {2, 1}), box(3, {3, 0})});
  css->mergeHull(&s->getZone(), CSS::keyOf(node));
  ASSERT_EQ(s->getZone().size(), 1u);
  EXPECT_TRUE(s->getZone().head()->zone.equals(box(3, {3, 8})));
  // Nothing widened by the stored zone is the stored zone.
  dbm::fed_t empty(model.dimension());
  css->mergeHull(&empty, CSS::keyOf(node));
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty.head()->zone.equals(box(3, {1, 8})));
  stored->recycle();
  s->recycle();
}

// ---- Random runs against a reference

/// A random non-empty zone of dimension n with small constants, so that equal and nested zones
/// are frequent.
dbm::zone_t randomZone(std::mt19937 &random, std::uint32_t n) {
  dbm::zone_t z(n);
  z.makeUnconstrained();
  const std::uint32_t constraints = random() % (2 * n);
  for (std::uint32_t c = 0; c < constraints; ++c) {
    const std::uint32_t i = random() % n;
    const std::uint32_t j = random() % n;
    if (i == j) {
      continue;
    }
    dbm::zone_t trial = z;
    const auto value = static_cast<std::int32_t>(random() % 4);
    if (trial.addConstraint(i, j, dbm::makeRaw(i == 0 ? -value / 2 : value, random() % 3 != 0))) {
      z = trial;
    }
  }
  return z;
}

/// A zone that orders the clocks at random, x_p1 <= x_p2 - g1 <= ... (gaps 0 to 2, some strict)
/// below a random bound: zones of different orders are rarely nested, so a part collects many,
/// while those of one order often are. Never empty.
dbm::zone_t orderedZone(std::mt19937 &random, std::uint32_t n) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t k = 1; k < n; ++k) {
    order.push_back(k);
  }
  std::shuffle(order.begin(), order.end(), random);
  dbm::zone_t z(n);
  z.makeUnconstrained();
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const auto gap = static_cast<std::int32_t>(random() % 3);
    z.addConstraint(order[k], order[k + 1], dbm::makeRaw(-gap, random() % 3 != 0));
  }
  // Above the largest sum of gaps, so the zone is never empty.
  const auto gaps = static_cast<std::int32_t>(2 * order.size());
  z.addConstraint(order.back(), 0,
                  dbm::makeRaw(gaps + static_cast<std::int32_t>(random() % 4), true));
  return z;
}

struct Entry {
  int part;
  dbm::zone_t zone;
  std::int32_t measure;
  std::uint32_t colour;
};

/// One random run: `put`s compare a new state with the entries of its discrete part and store
/// what is left; recolouring, colour changes and removals happen in between; a small "waiting
/// order" keeps some nodes queued and frees the removed ones when it hands them out. Some puts
/// only ask which zones are stored already (`eliminateEqual`) when `askEqual`, and on odd parts
/// almost all do and keep what is new. `partCount` of the
/// four discrete parts are used; fewer parts grow larger, past the size at which the store
/// indexes them; `largestIndexed` (when given) keeps the most entries a part's index held.
void randomRun(std::mt19937 &random, int clocks, bool compact, int steps = 160,
               std::size_t partCount = 4, bool askEqual = false,
               std::size_t *largestIndexed = nullptr) {
  MeasureInstalled measure;
  StoreModel model(clocks, 1, 1, 2, 2);
  base::ObjectRef<CSS> css(new CSS(model.system.get(), compact));
  base::ObjectRef<base::DataAllocator> allocator(&css->allocator());
  const std::uint32_t n = model.dimension();
  const std::uint32_t colours[] = {css->newColor(), css->newColor(), css->newColor()};
  auto randomSet = [&](bool allowEmpty) {
    CSS::ColorSet set;
    do {
      set.clear();
      for (std::uint32_t c : colours) {
        if (random() % 2 == 0) {
          set.insert(c);
        }
      }
    } while (!allowEmpty && set.empty());
    return set;
  };
  // Discrete parts: (location of P0, location of P1, the integer).
  std::vector<std::vector<int>> parts = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, -3}};
  parts.resize(partCount);
  std::map<CSS::Node *, Entry> live;
  std::vector<CSS::Node *> queued;
  std::uint64_t displaced = 0;

  auto checkCounters = [&] {
    for (std::uint32_t c : colours) {
      const auto expected = std::count_if(live.begin(), live.end(),
                                          [c](const auto &e) { return e.second.colour == c; });
      ASSERT_EQ(css->entryCount(c), expected) << "colour " << c;
    }
    auto walked = walk(*css, CSS::ColorSet::none());
    std::set<CSS::Node *> visited(walked.begin(), walked.end());
    ASSERT_EQ(visited.size(), walked.size()) << "a walk visits each entry once";
    std::set<CSS::Node *> expected;
    for (const auto &[node, entry] : live) {
      expected.insert(node);
    }
    ASSERT_EQ(visited, expected);

    // A stored entry reads back as the state that was stored.
    if (!live.empty()) {
      auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
      const std::vector<int> &d = parts[static_cast<std::size_t>(it->second.part)];
      SymbolicState *back = model.state({}, {}, {}, {});
      css->getState(CSS::keyOf(it->first), back);
      for (std::uint32_t p = 0; p < 2; ++p) {
        ASSERT_EQ(back->getLocation(p), model.system->getProcesses()[p]->getLocation(d[p]));
      }
      ASSERT_EQ(back->getVariables()[0], d[2]);
      ASSERT_EQ(back->getMetaVariables()[0], it->second.measure);
      ASSERT_EQ(back->getZone().size(), 1u);
      ASSERT_TRUE(back->getZone().head()->zone.equals(it->second.zone));
      back->recycle();
    }
    // A part's index, once it has one, holds every entry of the part, of every colour.
    for (std::size_t part = 0; part < parts.size(); ++part) {
      const auto entries =
          static_cast<std::uint32_t>(std::count_if(live.begin(), live.end(), [part](const auto &e) {
            return e.second.part == static_cast<int>(part);
          }));
      const std::vector<int> &d = parts[part];
      SymbolicState *s = model.state({d[0], d[1]}, {d[2]}, {}, {});
      const std::uint32_t indexed = css->indexedEntries(css->makeKey(s));
      s->recycle();
      ASSERT_TRUE(indexed == entries || indexed == 0)
          << "part " << part << ": " << indexed << " indexed of " << entries;
      if (largestIndexed != nullptr) {
        *largestIndexed = std::max<std::size_t>(*largestIndexed, indexed);
      }
    }
  };

  for (int step = 0; step < steps; ++step) {
    unsigned op = random() % 10;
    if (askEqual && (op == 6 || op == 7) && random() % 3 != 0) {
      op = 5; // long runs remove single entries seldom, so that their parts grow
    }
    // Long runs draw the part first: their odd parts are asked almost only which zones are
    // stored, as a search without inclusion asks, and keep what is new; the store then indexes
    // them by zone.
    const int drawnPart = askEqual && op < 6 ? static_cast<int>(random() % parts.size()) : -1;
    const bool equalPut = drawnPart % 2 == 1 && random() % 8 != 0;
    if (askEqual && ((op == 0 && random() % 2 == 0) || equalPut)) { // inclusion aside
      const int part = drawnPart;
      const std::vector<int> &d = parts[static_cast<std::size_t>(part)];
      std::vector<dbm::zone_t> zones;
      for (unsigned k = 1 + random() % 2; k > 0; --k) {
        // Often a stored zone of the part, so that equal ones are met.
        std::vector<const Entry *> ofPart;
        for (const auto &[node, entry] : live) {
          if (entry.part == part) {
            ofPart.push_back(&entry);
          }
        }
        zones.push_back(!ofPart.empty() && random() % 2 == 0
                            ? ofPart[random() % ofPart.size()]->zone
                            : randomZone(random, n));
      }
      const CSS::ColorSet set = randomSet(true);
      SymbolicState *s = model.state({d[0], d[1]}, {d[2]}, {0}, zones);
      std::vector<dbm::zone_t> expected;
      for (const dbm::zone_t &z : zones) {
        const bool stored = std::any_of(live.begin(), live.end(), [&](const auto &e) {
          return e.second.part == part && set.matches(e.second.colour) && e.second.zone.equals(z);
        });
        if (!stored) {
          expected.push_back(z);
        }
      }
      const CSS::StateKey key = css->makeKey(s);
      const bool none = css->eliminateEqual(key, &s->getZone(), set);
      const std::vector<dbm::zone_t> left = membersOf(s->getZone());
      ASSERT_EQ(none, expected.empty()) << "step " << step;
      ASSERT_EQ(left.size(), expected.size()) << "step " << step;
      for (std::size_t z = 0; z < left.size(); ++z) {
        ASSERT_TRUE(left[z].equals(expected[z])) << "step " << step << ", zone " << z;
      }
      if (equalPut) {
        const std::uint32_t colour = colours[random() % 3];
        for (const dbm::zone_t &z : left) {
          CSS::Node *node = css->allocateNode(sizeof(CSS::Node) + 8);
          css->insert(key, z, colour, node);
          node->colorWord &= ~CSS::kQueuedBit;
          live[node] = Entry{part, z, 0, colour};
        }
      }
      s->recycle();
    } else if (op < 6) { // a put: checkCovered, then insert what is left
      const int part = drawnPart >= 0 ? drawnPart : static_cast<int>(random() % parts.size());
      const std::vector<int> &d = parts[static_cast<std::size_t>(part)];
      std::vector<dbm::zone_t> zones;
      for (unsigned k = 1 + random() % 2; k > 0; --k) {
        zones.push_back(askEqual && random() % 4 != 0 ? orderedZone(random, n)
                                                      : randomZone(random, n));
      }
      const std::int32_t m = static_cast<std::int32_t>(random() % 3 == 0 ? random() % 2 : 0);
      SymbolicState *s = model.state({d[0], d[1]}, {d[2]}, {m}, zones);
      const CSS::StateKey key = css->makeKey(s);
      const CSS::ColorSet replaceable = randomSet(true);
      const CSS::ColorSet covering = randomSet(true);
      // Now and then the lookup compares zones alone, as a list does that records measures only.
      const bool zonesOnly = random() % 3 == 0;

      // The entries the walk will compare with, in the store's own order; they must be exactly
      // the live entries of the part with a covering colour.
      std::vector<CSS::Node *> compared = sameDiscretePart(*css, key, covering);
      std::set<CSS::Node *> expectedCompared;
      for (const auto &[node, entry] : live) {
        if (entry.part == part && covering.matches(entry.colour)) {
          expectedCompared.insert(node);
        }
      }
      ASSERT_EQ(std::set<CSS::Node *>(compared.begin(), compared.end()), expectedCompared);

      // Expected outcome from the reference zones.
      std::vector<dbm::zone_t> left = zones;
      std::set<CSS::Node *> dominated;
      bool expectCovered = false;
      for (CSS::Node *node : compared) {
        const Entry &e = live.at(node);
        const std::int32_t stored = zonesOnly ? m : e.measure;
        std::vector<dbm::zone_t> kept;
        bool stop = false;
        for (std::size_t z = 0; z < left.size(); ++z) {
          if (stop) {
            kept.push_back(left[z]);
            continue;
          }
          const dbm::Relation r = left[z].relationTo(e.zone);
          const bool inside = r == dbm::Subset || r == dbm::Equal;
          const bool around = r == dbm::Superset || r == dbm::Equal;
          if (around && m <= stored && !(r == dbm::Equal && m == stored)) {
            stop = true; // the entry is dominated
            kept.push_back(left[z]);
          } else if (inside && m >= stored) {
            // covered: the zone goes
          } else {
            kept.push_back(left[z]);
          }
        }
        left = kept;
        if (stop) {
          dominated.insert(node);
        } else if (left.empty()) {
          expectCovered = true;
          break;
        }
      }

      bool covered = false;
      {
        const CSS::ZonesOnly scope(*css, zonesOnly);
        covered = css->checkCovered(key, &s->getZone(), replaceable, covering);
      }
      ASSERT_EQ(covered, expectCovered) << "step " << step;
      std::vector<dbm::zone_t> actual = membersOf(s->getZone());
      ASSERT_EQ(actual.size(), left.size()) << "step " << step;
      for (std::size_t z = 0; z < left.size(); ++z) {
        ASSERT_TRUE(actual[z].equals(left[z])) << "step " << step << ", zone " << z;
      }
      // Each zone left is inside no compared entry of measure at most its own, unless that entry
      // was found dominated first.
      for (const dbm::zone_t &z : actual) {
        for (CSS::Node *node : compared) {
          if (dominated.count(node) == 0 && (zonesOnly || live.at(node).measure <= m)) {
            ASSERT_FALSE(z.isSubsetOf(live.at(node).zone)) << "step " << step;
          }
        }
      }
      for (CSS::Node *node : dominated) {
        if (replaceable.contains(live.at(node).colour)) {
          // A queued entry of a better measure that comparing zones alone removed counts.
          const bool waiting = std::find(queued.begin(), queued.end(), node) != queued.end();
          displaced += zonesOnly && waiting && live.at(node).measure < m ? 1 : 0;
          live.erase(node);
        }
      }
      ASSERT_EQ(css->displacedBetter(), displaced) << "step " << step;
      if (!covered) {
        const std::uint32_t colour = colours[random() % 3];
        for (const dbm::zone_t &z : actual) {
          CSS::Node *node = css->allocateNode(sizeof(CSS::Node) + 8);
          css->insert(key, z, colour, node);
          live[node] = Entry{part, z, m, colour};
          if (random() % 2 == 0) {
            queued.push_back(node);
          } else {
            node->colorWord &= ~CSS::kQueuedBit;
          }
        }
      }
      s->recycle();
    } else if (op == 6 && !live.empty()) { // setColor, 0 included
      auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
      const std::uint32_t colour = random() % 4 == 0 ? 0 : colours[random() % 3];
      css->setColor(it->first, colour);
      if (colour == 0) {
        live.erase(it);
      } else {
        it->second.colour = colour;
      }
    } else if (op == 7 && !live.empty()) { // remove
      auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
      css->remove(it->first);
      live.erase(it);
    } else if (op == 8) { // recolor
      const CSS::ColorSet set = randomSet(true);
      // Long runs empty whole colours seldom, so that their parts grow.
      const bool empty = random() % (askEqual ? 12 : 3) == 0;
      const std::uint32_t colour = empty ? 0 : colours[random() % 3];
      css->recolor(set, colour);
      for (auto it = live.begin(); it != live.end();) {
        if (set.contains(it->second.colour)) {
          if (colour == 0) {
            it = live.erase(it);
            continue;
          }
          it->second.colour = colour;
        }
        ++it;
      }
    } else if (!queued.empty()) { // the order hands a node out
      CSS::Node *node = queued.front();
      queued.erase(queued.begin());
      if (CSS::colorOf(node) == 0) {
        css->freeNode(node);
      } else {
        node->colorWord &= ~CSS::kQueuedBit;
      }
    }
    checkCounters();
    if (testing::Test::HasFatalFailure()) {
      return;
    }
  }

  // Give back what the order holds, as a list does before it drops the store.
  for (CSS::Node *node : queued) {
    if (CSS::colorOf(node) == 0) {
      css->freeNode(node);
    } else {
      node->colorWord &= ~CSS::kQueuedBit;
    }
  }
  struct Block {
    const std::uint32_t *block;
    std::uint32_t words;
  };
  // Only the nodes freed from here on: earlier freed blocks may serve the storages now.
  std::vector<Block> blocks;
  if (random() % 2 == 0) {
    // Emptying the store by colour gives every zone reference back, and every entry leaves the
    // table. (Removing entries shrinks the index rows of their parts, and a shrunk row may take
    // the memory that removed nodes gave back, so their blocks are not looked at here.)
    css->recolor(CSS::ColorSet{colours[0], colours[1], colours[2]}, 0);
    auto *zones = dynamic_cast<storage::AbstractZoneStorage *>(&css->zoneStorage());
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->count(), 0u);
    EXPECT_EQ(css->size(), 0u);
  } else {
    // The store frees the nodes it still holds when it goes, and takes nothing after them.
    for (const auto &[node, entry] : live) {
      const std::uint32_t info = node->blockWords;
      blocks.push_back(
          {reinterpret_cast<std::uint32_t *>(node) - (info >> 31), info & 0x7fffffffu});
    }
  }
  css = nullptr;
  EXPECT_EQ(allocator->referenceCount(), 1) << "the storages are gone";
  for (const Block &b : blocks) {
    EXPECT_FALSE(allocator->isLiveBlock(b.block, b.words)) << "a node was not given back";
  }
}

TEST(CSS, RandomRunsKeepStoreAndReferenceInStep) {
  const std::uint32_t seed = karvel::test::seed(0xc55c0111);
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (set KARVEL_TEST_SEED to replay)");
  std::mt19937 random(seed);
  for (int run = 0; run < 8; ++run) {
    for (int clocks = 1; clocks <= 3; ++clocks) {
      for (bool compact : {false, true}) {
        SCOPED_TRACE(testing::Message() << "run " << run << ", " << clocks << " clocks, "
                                        << (compact ? "compact" : "plain"));
        randomRun(random, clocks, compact);
        if (HasFatalFailure()) {
          return;
        }
      }
    }
  }
}

// Long runs on one or two discrete parts: the parts grow past the size at which the store
// indexes them and past several regroupings of the index, and every lookup must still come out
// as the walk over the part in chain order gives it (the reference above).
TEST(CSS, IndexedPartsAnswerAsTheWalkDoes) {
  const std::uint32_t seed = karvel::test::seed(0x1dc55a11);
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (set KARVEL_TEST_SEED to replay)");
  std::mt19937 random(seed);
  std::size_t largest = 0;
  for (int run = 0; run < 3; ++run) {
    for (int clocks = 3; clocks <= 5; ++clocks) {
      for (bool compact : {false, true}) {
        SCOPED_TRACE(testing::Message() << "run " << run << ", " << clocks << " clocks, "
                                        << (compact ? "compact" : "plain"));
        randomRun(random, clocks, compact, 1200, 1 + run % 2, true, &largest);
        if (HasFatalFailure()) {
          return;
        }
      }
    }
  }
  EXPECT_GE(largest, 4 * CSS::kIndexedPartSize) << "the indexes must grow past regroupings";
}

} // namespace
