// Successors are computed for every explored state: once the pool, the transition table and the
// stages' tables are warm, running a state through the transition, copy, successor and delay
// stages must not take memory from the heap. This binary replaces the global allocation
// functions to count every heap allocation made while the chain runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "../hand_models.h"
#include "../successor_tree.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "../model_loader.h"
#endif

#include "counting_allocator.h"

using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace {

using namespace exploration_test;

TEST(SuccessorAllocation, AWarmChainAllocatesNothingPerSuccessor) {
  struct Case {
    const char *name;
    void (*build)(NetKit &);
    std::int32_t depth;
  };
  const Case cases[] = {
      {"Fischer 4", [](NetKit &k) { buildFischer(k, 4, 10); }, 8},
      {"CSMA/CD 4", [](NetKit &k) { buildCsmaCd(k, 4); }, 8},
  };
  for (const Case &c : cases) {
    NetKit kit;
    c.build(kit);
    SuccessorTree tree(*kit.system);
    const std::uint64_t warm = tree.run(c.depth); // fills the pool and the transition table
    ASSERT_GT(warm, 0u) << c.name;
    gAllocations = 0;
    gCounting = true;
    const std::uint64_t again = tree.run(c.depth);
    gCounting = false;
    EXPECT_EQ(again, warm) << c.name;
    EXPECT_EQ(gAllocations, 0) << c.name << ": " << again << " successors";
    EXPECT_EQ(kit.statesInUse(), 0) << c.name;
  }
}

#if KARVEL_HAVE_MODEL_LOADER
// The same on the Fischer example compiled by the real compiler: guards, updates and invariants
// run as bytecode.
TEST(SuccessorAllocation, AWarmChainOnACompiledModelAllocatesNothing) {
  LoadedModel model;
  try {
    model = loadModel(std::string(KARVEL_SOURCE_DIR) + "/examples/mutex.xml");
  } catch (const std::exception &e) {
    GTEST_SKIP() << e.what();
  }
  if (!model.complete()) {
    GTEST_SKIP() << "the compiler does not build whole models yet";
  }
  System &system = *model.system;
  SuccessorTree tree(system);
  const std::uint64_t warm = tree.run(8);
  ASSERT_GT(warm, 0u);
  gAllocations = 0;
  gCounting = true;
  const std::uint64_t again = tree.run(8);
  gCounting = false;
  EXPECT_EQ(again, warm);
  EXPECT_EQ(gAllocations, 0) << again << " successors";
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
}
#endif

} // namespace
