#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/statistics.h"

namespace {

TEST(PropertyKeys, TableHoldsEveryKeyOnceThenTheStageNamesThenNull) {
  std::set<std::string> texts;
  unsigned verifierKeys = 0, stageNames = 0;
  for (unsigned i = 0; i < verifier::keyTableSize; ++i) {
    const char *key = verifier::keyTable[i];
    ASSERT_NE(key, nullptr) << i;
    EXPECT_TRUE(texts.insert(key).second) << "duplicate " << key;
    if (std::strncmp(key, "verifier:", 9) == 0) {
      EXPECT_EQ(stageNames, 0u) << key << " after the stage names";
      ++verifierKeys;
    } else {
      EXPECT_EQ(std::strchr(key, ':'), nullptr) << key;
      ++stageNames;
    }
  }
  EXPECT_EQ(verifier::keyTable[verifier::keyTableSize], nullptr);
  EXPECT_EQ(verifierKeys, 69u);
  EXPECT_EQ(stageNames, 24u);
  EXPECT_STREQ(verifier::SYSTEM, "verifier:SYSTEM");
  EXPECT_STREQ(verifier::DBM_OK_POL_NOK, "verifier:DBM_OK_POL_NOK");
  EXPECT_STREQ(stagenames::LU_LOCAL_EXTRAPOLATION_FILTER, "lu-local-extrapolation-filter");
  EXPECT_STREQ(zonekeys::baseKeyTable[0], "base:EXACT_RELATION");
  EXPECT_STREQ(zonekeys::baseKeyTable[2], "base:FLAG");
}

std::int32_t costSeven(const SymbolicState *) { return 7; }

/// A stand-in receiver with the usual kinds of keys: it keeps a counted object, copies a number,
/// notes a presence key, keeps a cost function, answers through a writable flag and registers a
/// statistic.
class KeyedStage : public pipeline::Sink<int>, public AbstractStatisticsProvider {
public:
  bool put(int *) override { return true; }
  std::int32_t getStatistic(std::int32_t id) override {
    if (id != 1) {
      unknownStatistic();
    }
    return order;
  }
  // Kept out of line like a real stage's: inlined into a test that passes one concrete value,
  // the branches for the other keys would read that value as their own type.
  [[gnu::noinline]] void setProperty(const char *key, const void *value) override {
    if (key == verifier::SYSTEM) {
      system = verifier::objectValue<base::Object>(value);
    } else if (key == verifier::STATE_ORDER) {
      order = *static_cast<const int *>(value);
    } else if (key == verifier::TARGET_ORDER) {
      targetOrder = true;
    } else if (key == verifier::PRUNING) {
      const auto *cost = static_cast<const CostFunction *>(value);
      pruning = cost == nullptr ? nullptr : cost->function;
    } else if (key == verifier::DBM_OK_POL_NOK) {
      *verifier::writableFlag(value) = true;
    } else if (key == verifier::STATISTICS) {
      static const Figure figures[] = {{1, "Test", "Load", "states"}};
      registerStatistics(verifier::objectValue<StatisticsCollector>(value), figures, 1);
    }
  }
  /// Everything a key can change, as one comparable text.
  std::string describe() const {
    return std::to_string(reinterpret_cast<std::uintptr_t>(system.get())) + "/" +
           std::to_string(order) + "/" + (targetOrder ? "target" : "-") + "/" +
           (pruning != nullptr ? std::to_string(pruning(nullptr)) : "-") + "/" +
           std::to_string(reinterpret_cast<std::uintptr_t>(statisticsCollector()));
  }

  base::ObjectRef<base::Object> system;
  int order = 0;
  bool targetOrder = false;
  std::int32_t (*pruning)(const SymbolicState *) = nullptr;
};

// One row per (stage, key) that the stage acts on: the key from the table changes what the
// stage shows; the same text from another buffer changes nothing.
struct KeyCase {
  const char *stage;
  std::unique_ptr<pipeline::Connectable> (*make)();
  std::string (*describe)(pipeline::Connectable &);
  const char *key;
  const void *value;
};

std::unique_ptr<pipeline::Connectable> makeKeyed() { return std::make_unique<KeyedStage>(); }
std::string describeKeyed(pipeline::Connectable &stage) {
  return dynamic_cast<KeyedStage &>(stage).describe();
}

TEST(PropertyKeys, KeyTextFromAnotherBufferChangesNothing) {
  base::ObjectRef<base::Object> system(new base::Object);
  base::ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  const int stackOrder = 1;
  const CostFunction cost{costSeven};
  const KeyCase cases[] = {
      {"keyed", makeKeyed, describeKeyed, verifier::SYSTEM, system.get()},
      {"keyed", makeKeyed, describeKeyed, verifier::STATE_ORDER, &stackOrder},
      {"keyed", makeKeyed, describeKeyed, verifier::TARGET_ORDER, nullptr},
      {"keyed", makeKeyed, describeKeyed, verifier::PRUNING, &cost},
      {"keyed", makeKeyed, describeKeyed, verifier::STATISTICS, collector.get()},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " " + c.key);
    std::unique_ptr<pipeline::Connectable> fresh = c.make(), real = c.make(), copy = c.make();
    const std::string text(c.key);
    ASSERT_NE(text.c_str(), c.key);
    real->setProperty(c.key, c.value);
    copy->setProperty(text.c_str(), c.value);
    EXPECT_NE(c.describe(*real), c.describe(*fresh)) << "the row shows no effect";
    EXPECT_EQ(c.describe(*copy), c.describe(*fresh));
  }
  EXPECT_EQ(collector->size(), 0u); // the stages that registered are gone again
}

TEST(PropertyKeys, ObjectSentTwiceKeepsOneReferenceToTheSecond) {
  base::ObjectRef<base::Object> first(new base::Object), second(new base::Object);
  KeyedStage stage;
  stage.setProperty(verifier::SYSTEM, first.get());
  stage.setProperty(verifier::SYSTEM, second.get());
  EXPECT_EQ(stage.system.get(), second.get());
  EXPECT_EQ(first->referenceCount(), 1);
  EXPECT_EQ(second->referenceCount(), 2);
  // The same object again must not drop it on the way.
  stage.setProperty(verifier::SYSTEM, second.get());
  EXPECT_EQ(second->referenceCount(), 2);
}

TEST(PropertyKeys, PresenceAndOutputKeysActWithTheirValues) {
  KeyedStage stage;
  stage.setProperty(verifier::TARGET_ORDER, nullptr);
  EXPECT_TRUE(stage.targetOrder);
  bool flag = false;
  stage.setProperty(verifier::DBM_OK_POL_NOK, &flag);
  EXPECT_TRUE(flag);
  const CostFunction seven{costSeven}, none{nullptr};
  stage.setProperty(verifier::PRUNING, &seven);
  EXPECT_NE(stage.pruning, nullptr);
  stage.setProperty(verifier::PRUNING, &none);
  EXPECT_EQ(stage.pruning, nullptr);
  stage.setProperty(verifier::PRUNING, &seven);
  stage.setProperty(verifier::PRUNING, nullptr);
  EXPECT_EQ(stage.pruning, nullptr);
}

} // namespace
