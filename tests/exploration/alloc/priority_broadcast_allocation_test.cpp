// Once warm, the priority and broadcast stages take nothing from the heap per state: the priority
// stage's pending list, sort buffer and not-enabled conditions are kept, the broadcast stage's
// pieces come from its free list and its group arrays keep their capacity. Only the priority
// stage with clocks and several levels builds predicates per state. This binary replaces the
// global allocation functions to count every heap allocation.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../hand_models.h"
#include "../successor_tree.h"
#include "exploration/broadcast_successor_filter.h"
#include "exploration/priority_filter.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "../model_loader.h"
#endif

#include "counting_allocator.h"

using karvel::test::allocationsDuring;

namespace {

using namespace exploration_test;

/// Runs the tree twice: the first run warms pools, tables and stages; the second must allocate
/// nothing and find the same successors.
void expectWarmRunAllocatesNothing(
    System &system, const std::vector<pipeline::AbstractFilter<Successor, Successor> *> &middle,
    std::int32_t depth, const std::string &name) {
  SuccessorTree tree(system, middle);
  const std::uint64_t warm = tree.run(depth);
  ASSERT_GT(warm, 1u) << name;
  std::uint64_t again = 0;
  const long allocations = allocationsDuring([&] { again = tree.run(depth); });
  EXPECT_EQ(again, warm) << name;
  EXPECT_EQ(allocations, 0) << name << ": " << again << " successors";
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned()) << name;
}

// Three processes without clocks cycling through two locations, on a binary channel pair and
// internal edges, with process priorities: the priority stage sorts, cuts levels and copies.
TEST(PriorityBroadcastAllocation, PriorityStageWithoutClocks) {
  NetKit kit;
  const std::int32_t a = kit.channel("a");
  const std::int32_t b = kit.channel("b");
  for (int p = 0; p < 3; ++p) {
    Process *proc = kit.process("P" + std::to_string(p), {{"L0", Plain}, {"L1", Plain}});
    proc->setPriority(p == 0 ? 1 : 0);
    kit.edge(*proc, 0, 1);
    kit.edge(*proc, 1, 0);
    kit.edge(*proc, 0, 1, EdgeSpec().sync(p == 2 ? -a : a));
    kit.edge(*proc, 1, 0, EdgeSpec().sync(p == 2 ? -b : b));
  }
  // Internal edges below b below a.
  kit.system->resizeChannelPriorities(kit.channelCount);
  kit.system->addChannelPriority({a}, {b});
  kit.system->addChannelPriority({b}, {0});
  std::string error;
  ASSERT_TRUE(kit.system->computeChannelPriorities(error)) << error;
  kit.system->setPriorities(true);
  ASSERT_TRUE(kit.system->isPriorityOrderTotal());
  for (const bool total : {true, false}) {
    // Taken as a total order the stage sorts; taken as partial it compares every pair.
    kit.system->setPriorityOrderTotal(total);
    PriorityFilter priority;
    SuccessorFilter successor;
    priority.setProperty(verifier::SYSTEM, kit.system.get());
    successor.setProperty(verifier::SYSTEM, kit.system.get());
    expectWarmRunAllocatesNothing(*kit.system, {&priority, &successor}, 8,
                                  total ? "total" : "partial");
  }
}

#if KARVEL_HAVE_MODEL_LOADER
// Broadcasts whose receivers' clock guards split the zone into pieces that the flush cuts back
// across combinations.
TEST(PriorityBroadcastAllocation, BroadcastStage) {
  LoadedModel model =
      loadModel(std::string(KARVEL_SOURCE_DIR) + "/tests/exploration/fixtures/broadcast.xml");
  System &system = *model.system;
  LazyCopyFilter copy;
  SuccessorFilterBroadcast broadcast;
  broadcast.setProperty(verifier::SYSTEM, &system);
  expectWarmRunAllocatesNothing(system, {&copy, &broadcast}, 8, "copy + broadcast");

  // Behind the priority stage of a model without priorities every transition is maximal: no
  // predicate is built.
  PriorityFilter priority;
  priority.setProperty(verifier::SYSTEM, &system);
  expectWarmRunAllocatesNothing(system, {&priority, &broadcast}, 8, "priority + broadcast");
}
#endif

} // namespace
