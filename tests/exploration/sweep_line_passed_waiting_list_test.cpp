// The sweep-line lists on states of a compiled model with progress measures: the progress value,
// the layers it makes, the sweep that deletes them, persistence behind the line, and the
// convex-hull variant.

#if KARVEL_HAVE_MODEL_LOADER

#include "exploration/sweep_line_passed_waiting_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "list_fixture.h"
#include "model/exceptions.h"
#include "model/expression_visitor.h"

namespace {

using exploration_test::between;
using exploration_test::listFromRegistry;
using exploration_test::Values;
using List = CSSSweepLinePassedWaitingList;
using Rig = exploration_test::ListRig<List>;
using HullRig = exploration_test::ListRig<CHSweepLinePassedWaitingList>;
constexpr std::int32_t kMin = List::kMinusInfinity;

/// The progress values of the layers, in list order.
std::vector<List::Progress> layerValues(const List &list) {
  std::vector<List::Progress> values;
  for (const List::Layer &layer : list.layers()) {
    values.push_back(layer.progress);
  }
  return values;
}

/// The layer of the given progress value (one measure).
const List::Layer &layerOf(const List &list, std::int32_t value) {
  for (const List::Layer &layer : list.layers()) {
    if (layer.progress == List::Progress{value}) {
      return layer;
    }
  }
  throw std::runtime_error("no layer of progress " + std::to_string(value));
}

template <typename AnyRig>
std::int32_t stored(const AnyRig &rig, const List::Layer &layer, bool persistent) {
  return rig.css->entryCount(persistent ? layer.persistentColor : layer.transientColor);
}

struct ConstantOrder : ExpressionVisitor {
  std::vector<std::int32_t> seen;
  void visitConstant(Constant &c) override { seen.push_back(c.getValue()); }
};

TEST(ProgressExpression, AFalseGuardGivesMinusInfinity) {
  Rig rig(0, "g > 0 : i; j;");
  const std::vector<ExpressionRef> &measures = rig.list->progressMeasures();
  ASSERT_EQ(measures.size(), 2u);
  ASSERT_NE(dynamic_cast<ProgressExpression *>(measures[0].get()), nullptr);
  EXPECT_EQ(measures[1].get(), rig.model.system().getProgressMeasures()[1].second.get())
      << "an unguarded measure is used as it is";
  struct Case {
    Values values; // i, j, g
    std::int32_t first;
    std::int32_t second;
  };
  const Case cases[] = {
      {{5, 6, 0}, kMin, 6}, {{5, 6, 1}, 5, 6}, {{-7, 6, 2}, -7, 6}, {{5, -3, -1}, kMin, -3}};
  for (const Case &c : cases) {
    SymbolicState *s = rig.state(0, c.values, {between(0, 1)});
    EXPECT_EQ(measures[0]->evaluate(s), c.first);
    EXPECT_EQ(measures[1]->evaluate(s), c.second);
    s->recycle();
  }

  ProgressExpression constant(ExpressionRef(new Constant(1)), ExpressionRef(new Constant(7)));
  ConstantOrder order;
  constant.accept(order);
  EXPECT_EQ(order.seen, (std::vector<std::int32_t>{1, 7})) << "guard first, then measure";
}

TEST(SweepLinePassedWaitingList, LayersAreOrderedByProgress) {
  struct Case {
    const char *progress;
    std::vector<Values> states; // put in this order, the line at the first layer
    std::vector<List::Progress> layers;
  };
  const Case cases[] = {
      {"i;", {{3}, {1}, {2}, {1}, {3}}, {{kMin}, {1}, {2}, {3}}},
      {"i;", {{-5}, {0}}, {{kMin}, {-5}, {0}}},
      {"g > 0 : i;", {{7, 0, 0}, {7, 0, 1}}, {{kMin}, {7}}},
      // Below minus infinity counts as minus infinity: the first layer.
      {"big;", {{0, 0, 0, -2000000000}, {0, 0, 0, 4}}, {{kMin}, {4}}},
      // Two measures: a partial order. A new layer goes before the first one at least as far.
      {"i; j;", {{2, 2}, {1, 1}, {3, 0}, {2, 5}}, {{kMin, kMin}, {1, 1}, {2, 2}, {3, 0}, {2, 5}}},
  };
  for (const Case &c : cases) {
    Rig rig(0, c.progress);
    for (const Values &v : c.states) {
      ASSERT_TRUE(rig.put(0, v, {between(0, 1 + static_cast<int>(&v - c.states.data()))}));
    }
    EXPECT_EQ(layerValues(*rig.list), c.layers) << c.progress;
    for (const List::Layer &layer : rig.list->layers()) {
      EXPECT_EQ(stored(rig, layer, true), 0) << c.progress << ": nothing is behind the line";
    }
  }
}

TEST(SweepLinePassedWaitingList, TheSweepDeletesPassedLayersAndKeepsWhatIsBehindTheLine) {
  Rig rig(0, "i;");
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {2}, {between(0, 2)}));
  SymbolicState *s = rig.take(false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rig.model.value(s, "i"), 1);
  s->recycle();
  EXPECT_EQ(rig.list->currentLayerIndex(), 1u);

  // A step back in progress: stored behind the line, in a layer of its own, for good.
  ASSERT_TRUE(rig.put(0, {0}, {between(0, 2)}));
  EXPECT_EQ(layerValues(*rig.list), (std::vector<List::Progress>{{kMin}, {0}, {1}, {2}}));
  EXPECT_EQ(stored(rig, layerOf(*rig.list, 0), true), 1);
  // The same again, also behind the line, is covered.
  EXPECT_FALSE(rig.put(0, {0}, {between(1, 2)}));

  // The line moves on: layer 1 (passed, nothing persistent) goes, then layer 2 after its state.
  s = rig.take(false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rig.model.value(s, "i"), 2);
  s->recycle();
  EXPECT_EQ(layerValues(*rig.list), (std::vector<List::Progress>{{kMin}, {0}, {2}}));
  EXPECT_EQ(rig.list->deletedLayers(), 1u);

  // At the end the sweep starts once more from the front and finds the state behind the line.
  s = rig.take(true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rig.model.value(s, "i"), 0);
  s->recycle();
  EXPECT_EQ(layerValues(*rig.list), (std::vector<List::Progress>{{kMin}, {0}}));
  EXPECT_EQ(stored(rig, layerOf(*rig.list, 0), true), 1) << "release(true) keeps a persistent one";
  EXPECT_EQ(rig.take(), nullptr);
  // The first layer and the persistent one stay, however often the sweep passes.
  EXPECT_EQ(rig.take(), nullptr);
  EXPECT_EQ(layerValues(*rig.list), (std::vector<List::Progress>{{kMin}, {0}}));
  EXPECT_EQ(rig.list->getStatistic(1), 1);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(SweepLinePassedWaitingList, ALayerTheLineHasPassedKeepsNoTransientEntry) {
  Rig rig(0, "g > 0 : i;");
  ASSERT_TRUE(rig.put(0, {0, 0, 0}, {between(0, 2)})); // minus infinity: the first layer
  ASSERT_TRUE(rig.put(0, {1, 0, 1}, {between(0, 2)}));
  rig.take(false)->recycle(); // the first layer's state, kept as passed
  EXPECT_EQ(rig.list->getStatistic(1), 2);
  SymbolicState *s = rig.take(false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rig.model.value(s, "i"), 1);
  s->recycle();
  EXPECT_EQ(rig.list->getStatistic(1), 1) << "passing the first layer removed its passed state";
  EXPECT_EQ(rig.list->layers().size(), 2u) << "but not the layer";
}

TEST(SweepLinePassedWaitingList, ABehindTheLineStateOfMinimalProgressGetsALayerAfterTheFirst) {
  Rig rig(0, "g > 0 : i;");
  ASSERT_TRUE(rig.put(0, {5, 0, 1}, {between(0, 2)}));
  rig.take(false)->recycle(); // the line stands at layer 5
  ASSERT_TRUE(rig.put(0, {5, 0, 0}, {between(0, 2)}));
  EXPECT_EQ(layerValues(*rig.list), (std::vector<List::Progress>{{kMin}, {kMin}, {5}}));
  const List::Layer &own = *std::next(rig.list->layers().begin());
  EXPECT_EQ(stored(rig, own, true), 1);
  SymbolicState *s = rig.take();
  ASSERT_NE(s, nullptr) << "found from the front";
  EXPECT_EQ(rig.model.value(s, "g"), 0);
  s->recycle();
}

TEST(SweepLinePassedWaitingList, CoveringAndDominatingWithinALayer) {
  Rig rig(0, "i;");
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 4)}));
  EXPECT_FALSE(rig.put(0, {1}, {between(1, 2)})) << "covered";
  EXPECT_TRUE(rig.put(0, {1, 5}, {between(1, 2)})) << "another discrete part of the layer";
  EXPECT_TRUE(rig.put(1, {1}, {between(1, 2)})) << "another location";
  EXPECT_EQ(rig.list->getStatistic(1), 3);
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 8)})) << "dominates";
  EXPECT_EQ(rig.list->getStatistic(1), 3) << "the dominated entry went";
  EXPECT_EQ(rig.list->getStatistic(2), 4) << "its record waits in the order until the sweep";
  EXPECT_EQ(rig.list->size(), 4u);
  // Only the new part of a two-zone state goes on; the whole state, as it is left.
  ASSERT_TRUE(rig.put(0, {1}, {between(2, 3), between(10, 11)}));
  ASSERT_EQ(rig.passedOn.zones.back().size(), 1u);
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(10, 11)));
  std::vector<dbm::zone_t> handedOut;
  while (SymbolicState *s = rig.take()) {
    if (rig.model.value(s, "j") == 0 && s->getLocation(0)->getLocalIndex() == 0) {
      handedOut.push_back(s->getZone().members().front());
    }
    s->recycle();
  }
  ASSERT_EQ(handedOut.size(), 2u);
  EXPECT_TRUE(handedOut[0].equals(between(0, 8)));
  EXPECT_TRUE(handedOut[1].equals(between(10, 11)));
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(SweepLinePassedWaitingList, DominatingAPersistentEntryIsPersistent) {
  Rig rig(0, "i;");
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  rig.take(false)->recycle();                    // the line stands at layer 1
  ASSERT_TRUE(rig.put(0, {0}, {between(0, 2)})); // persistent in layer 0
  ASSERT_TRUE(rig.put(0, {2}, {between(0, 2)}));
  rig.take(false)->recycle();         // layer 2; layer 1 went
  SymbolicState *s = rig.take(false); // from the front again: layer 0
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rig.model.value(s, "i"), 0);
  s->recycle();
  const List::Layer &zero = layerOf(*rig.list, 0);
  ASSERT_EQ(rig.list->currentLayerIndex(), 1u) << "the line stands on layer 0 now";

  // Layer 0 is not behind the line any more, but what dominates its persistent entry stays.
  ASSERT_TRUE(rig.put(0, {0}, {between(0, 5)}));
  EXPECT_EQ(stored(rig, zero, true), 1);
  EXPECT_EQ(stored(rig, zero, false), 0);
  // Transient ones beside it go with release(true), each as it is released.
  ASSERT_TRUE(rig.put(0, {0, 1}, {between(0, 5)}));
  ASSERT_TRUE(rig.put(0, {0, 2}, {between(0, 5)}));
  EXPECT_EQ(stored(rig, zero, false), 2);
  std::vector<std::int32_t> js;
  std::vector<std::int32_t> transientLeft;
  while (SymbolicState *t = rig.take(true)) {
    js.push_back(rig.model.value(t, "j"));
    transientLeft.push_back(stored(rig, zero, false));
    t->recycle();
  }
  EXPECT_EQ(js, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(transientLeft, (std::vector<std::int32_t>{2, 1, 0}));
  EXPECT_EQ(stored(rig, zero, true), 1);
  EXPECT_EQ(stored(rig, zero, false), 0);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(SweepLinePassedWaitingList, CostBoundAndStatistics) {
  static const CostFunction cost{[](const SymbolicState *s) { return s->getVariables()[1]; }};
  Rig rig(0, "i;");
  rig.list->setProperty(verifier::PRUNING, &cost);
  const std::int32_t bound = 5;
  rig.list->setProperty(verifier::MINCOST, &bound);
  struct Case {
    std::int32_t cost;
    bool accepted;
  };
  for (const Case c : {Case{5, false}, Case{4, true}, Case{9, false}, Case{-3, true}}) {
    EXPECT_EQ(rig.put(0, {c.cost, c.cost}, {between(0, 2)}), c.accepted) << c.cost;
  }
  EXPECT_EQ(rig.statesInUse(), 0);

  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
  rig.list->setProperty(verifier::STATISTICS, collector.get());
  rig.list->setProperty(verifier::STATISTICS, collector.get());
  ASSERT_EQ(collector->size(), 2u);
  const StatisticsEntry *size = collector->findStatistic("Size");
  const StatisticsEntry *load = collector->findStatistic("Load");
  ASSERT_TRUE(size != nullptr && load != nullptr);
  EXPECT_EQ(size->id, 1);
  EXPECT_EQ(load->id, 2);
  EXPECT_EQ(size->provider->getStatistic(1), 2);
  EXPECT_EQ(load->provider->getStatistic(2), 2);
  rig.take(false)->recycle();
  EXPECT_EQ(rig.list->getStatistic(1), 2);
  EXPECT_EQ(rig.list->getStatistic(2), 1);
  EXPECT_THROW(rig.list->getStatistic(0), Bug);
  EXPECT_EQ(rig.list->enumerate(), nullptr);
  EXPECT_EQ(rig.list->totalSize(), 0);

  // Clearing drops the bound and everything stored.
  rig.list->clear();
  EXPECT_EQ(rig.list->getStatistic(1), 0);
  EXPECT_EQ(rig.css->size(), 0u);
  EXPECT_TRUE(rig.put(0, {7, 7}, {between(0, 2)}));
  rig.list.reset();
  EXPECT_EQ(collector->size(), 0u);
}

std::int32_t priorityOfJ(const SymbolicState *s) { return s->getVariables()[1]; }

TEST(SweepLinePassedWaitingList, NewLayersOfAPrioritySearchGetThePriorityFunction) {
  for (bool randomise : {false, true}) {
    Rig rig(2, "i;");
    const CostFunction priority{priorityOfJ};
    rig.list->setProperty(verifier::PRIORITYFUNCTION, &priority);
    if (randomise) {
      rig.list->setProperty(verifier::RANDOMISE, &priority);
    }
    for (std::int32_t j : {3, 1, 2}) {
      ASSERT_TRUE(rig.put(0, {4, j}, {between(0, 2)}));
    }
    const List::Layer &four = layerOf(*rig.list, 4);
    auto *order = dynamic_cast<PriorityOrder<List::key_t *> *>(four.order.get());
    ASSERT_NE(order, nullptr);
    EXPECT_TRUE(order->hasPriorityFunction());
    EXPECT_EQ(order->randomised(), randomise);
    std::vector<std::int32_t> js;
    while (SymbolicState *s = rig.take()) {
      js.push_back(rig.model.value(s, "j"));
      s->recycle();
    }
    EXPECT_EQ(js, (std::vector<std::int32_t>{1, 2, 3})) << randomise;
  }
  // A new prototype starts bare again: its layers have no function until one arrives.
  Rig rig(2, "i;");
  const CostFunction priority{priorityOfJ};
  rig.list->setProperty(verifier::PRIORITYFUNCTION, &priority);
  const int again = 2;
  rig.list->setProperty(verifier::STATE_ORDER, &again);
  rig.list->prepare();
  EXPECT_THROW(rig.put(0, {4, 1}, {between(0, 2)}), Bug);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(SweepLinePassedWaitingList, ANewStoreTakesNothingOfAnotherList) {
  Rig rig(0, "i;");
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {2}, {between(0, 2)}));
  // The other store's first colours go to another list, which stores a state there.
  base::ObjectRef<CSS> other(new CSS(&rig.model.system(), false));
  CSSPassedWaitingList neighbour;
  const int queue = 0;
  neighbour.setProperty(verifier::STATE_ORDER, &queue);
  neighbour.setProperty(verifier::COLOR_STATE_SET, other.get());
  Successor item;
  item.state = rig.state(0, {1}, {between(0, 2)});
  ASSERT_TRUE(neighbour.put(&item));

  rig.list->setProperty(verifier::COLOR_STATE_SET, other.get());
  EXPECT_EQ(rig.css->size(), 0u) << "everything went back to the first store";
  rig.list->prepare();
  EXPECT_EQ(neighbour.totalSize(), 1) << "the neighbour's entries are not the list's";
  EXPECT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  EXPECT_EQ(rig.drain(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(neighbour.totalSize(), 1);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(SweepLinePassedWaitingList, MisuseRaisesBugAndGivesTheStateBack) {
  struct Case {
    const char *name;
    int order;
    bool prepared;
  };
  const Case cases[] = {{"no order", 5, true}, {"not prepared", 0, false}};
  for (const Case &c : cases) {
    exploration_test::ListModel model("i;");
    base::ObjectRef<CSS> css(new CSS(&model.system(), false));
    List list;
    list.setProperty(verifier::STATE_ORDER, &c.order);
    list.setProperty(verifier::SYSTEM, &model.system());
    list.setProperty(verifier::COLOR_STATE_SET, css.get());
    if (c.prepared) {
      list.prepare();
    }
    Successor item;
    item.state = model.state(0, {1}, {between(0, 2)});
    EXPECT_THROW(list.put(&item), Bug) << c.name;
    EXPECT_EQ(model.system().statesHandedOut(), model.system().statesReturned()) << c.name;
    SymbolicStateReference *reference = nullptr;
    EXPECT_FALSE(list.get(reference)) << c.name;
  }
}

TEST(CHSweepLinePassedWaitingList, EachDiscretePartOfALayerKeepsOneHull) {
  HullRig rig(0, "i;");
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {1}, {between(5, 7)}));
  EXPECT_EQ(rig.list->getStatistic(1), 1) << "widened into one hull";
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(0, 7)));
  EXPECT_FALSE(rig.put(0, {1}, {between(1, 3)})) << "inside the hull";
  ASSERT_TRUE(rig.put(0, {1}, {between(9, 9), between(11, 12)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(0, 12)));
  ASSERT_TRUE(rig.put(0, {2}, {between(5, 7)})) << "another layer: hulled apart";
  EXPECT_EQ(rig.list->getStatistic(1), 2);
  std::vector<dbm::zone_t> handedOut;
  while (SymbolicState *s = rig.take()) {
    handedOut.push_back(s->getZone().members().front());
    s->recycle();
  }
  ASSERT_EQ(handedOut.size(), 2u);
  EXPECT_TRUE(handedOut[0].equals(between(0, 12)));
  EXPECT_TRUE(handedOut[1].equals(between(5, 7)));

  // Widening a persistent hull keeps it persistent.
  ASSERT_TRUE(rig.put(0, {1}, {between(20, 21)})); // behind the line now
  const List::Layer &one = *std::next(rig.list->layers().begin());
  ASSERT_EQ(one.progress, List::Progress{1});
  EXPECT_EQ(rig.css->entryCount(one.persistentColor), 1);
  rig.take(true)->recycle(); // from the front once more; persistent entries stay
  ASSERT_EQ(rig.list->currentLayerIndex(), 1u);
  ASSERT_TRUE(rig.put(0, {1}, {between(30, 31)}));
  EXPECT_EQ(rig.css->entryCount(one.persistentColor), 1);
  EXPECT_EQ(rig.css->entryCount(one.transientColor), 0);
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(20, 31)));
  EXPECT_EQ(rig.statesInUse(), 0);
}

// The refinement hooks of the hull list act in the layer of the state's progress value, as the
// plain hull list's act on the whole list.
TEST(CHSweepLinePassedWaitingList, RefineAndMarkExactKeepAPartOfALayerExact) {
  HullRig rig(0, "i;");
  ASSERT_TRUE(rig.put(0, {1}, {between(0, 2)}));
  ASSERT_TRUE(rig.put(0, {1}, {between(5, 7)}));
  ASSERT_TRUE(rig.put(0, {2}, {between(0, 2)}));
  const List::Layer &one = layerOf(*rig.list, 1);
  const List::Layer &two = layerOf(*rig.list, 2);
  ASSERT_EQ(stored(rig, one, false), 1) << "one hull";
  for (SymbolicState *absent : {rig.state(0, {3}, {between(0, 2)}), rig.state(1, {1}, {})}) {
    rig.list->refine(absent); // no such layer, no such part: nothing happens
    rig.list->markExact(absent);
    absent->recycle();
  }
  EXPECT_EQ(rig.list->getStatistic(1), 2);

  // Refined, the hull of layer 1 makes way for the exact zones, queued with retain flag 1.
  SymbolicState *exact = rig.state(0, {1}, {between(0, 2), between(5, 7)});
  exact->setTraceIndex(9);
  rig.list->refine(exact);
  exact->recycle();
  EXPECT_EQ(stored(rig, one, false), 2);
  // A disjoint successor of that part is stored beside them, one they cover is refused.
  ASSERT_TRUE(rig.put(0, {1}, {between(10, 12)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(10, 12)));
  EXPECT_FALSE(rig.put(0, {1}, {between(1, 2)}));
  EXPECT_EQ(stored(rig, one, false), 3);

  // Marked exact, the hull of layer 2 stays and later zones of its part keep apart from it.
  SymbolicState *part = rig.state(0, {2}, {between(7, 8)}); // its zone plays no part
  rig.list->markExact(part);
  part->recycle();
  ASSERT_TRUE(rig.put(0, {2}, {between(5, 7)}));
  EXPECT_TRUE(rig.passedOn.zones.back()[0].equals(between(5, 7)));
  EXPECT_EQ(stored(rig, two, false), 2);
  for (CSS::Iterator it = rig.css->first(CSS::ColorSet::none()); it.node != nullptr;
       rig.css->next(it)) {
    EXPECT_NE(it.node->colorWord & CSS::kExactBit, 0u);
  }

  int refined = 0;
  while (SymbolicState *s = rig.take()) {
    refined += s->getTraceIndex() == 9 && s->getLoopMark() == 1 ? 1 : 0;
    s->recycle();
  }
  EXPECT_EQ(refined, 2);
  EXPECT_EQ(rig.statesInUse(), 0);
}

TEST(SweepLinePassedWaitingList, TheRegistryFactoriesBuildTheLists) {
  auto list = listFromRegistry(createCSSSweepLinePassedWaitingList);
  EXPECT_NE(dynamic_cast<CSSSweepLinePassedWaitingList *>(list.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CHSweepLinePassedWaitingList *>(list.get()), nullptr);
  list = listFromRegistry(createCHSweepLinePassedWaitingList);
  EXPECT_NE(dynamic_cast<CHSweepLinePassedWaitingList *>(list.get()), nullptr);
}

} // namespace

#endif
