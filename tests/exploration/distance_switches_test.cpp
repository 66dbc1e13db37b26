// The environment switches of the target-distance search. They are read when such a search is
// prepared, and an out-of-range number ends the process, so every case runs in a child process
// with its own environment: the child sets the switches, prepares a run and reports on stderr
// what the parent then matches.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "distance_models.h"
#include "exploration/distance_analysis.h"
#include "exploration/distance_filter.h"

namespace {

using namespace exploration_test;

/// Ends the child after writing `text` to stderr, without running the parent's clean-up.
[[noreturn]] void report(const std::string &text) {
  std::fputs(text.c_str(), stderr);
  std::_Exit(0);
}

/// A file name of its own under the test's temporary directory, removed beforehand.
std::string tempFile(const std::string &name) {
  const std::string path =
      ::testing::TempDir() + "karvel_" + std::to_string(::getpid()) + "_" + name;
  std::remove(path.c_str());
  return path;
}

bool exists(const std::string &path) { return std::ifstream(path).good(); }

/// In the child: prepares the chain's run with the map going to `path`, with or without the
/// target order, and reports "prepared;" (and whether the stage is active).
[[noreturn]] void prepareWithMap(const char *path, bool targetOrder) {
  setenv("KARVEL_DIST_MAP", path, 1);
  TargetChain run;
  if (targetOrder) {
    run.prepareTargetRun();
  } else {
    run.stage.prepare();
  }
  report(run.stage.isActive() ? "prepared; active;" : "prepared;");
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DistanceSwitches, IntegersAreReadLikeStrtol) {
  struct Case {
    const char *value; // null: unset
    const char *weight;
  };
  const Case cases[] = {
      {nullptr, "edge=3;"},
      {"12abc", "edge=12;"},
      {"x", "edge=0;"},
      {"", "edge=0;"},
      {"  -7", "edge=-7;"},
      {"+5", "edge=5;"},
      {"2147483647", "edge=2147483647;"},
      {"-2147483648", "edge=-2147483648;"},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          if (c.value != nullptr) {
            setenv("KARVEL_DIST_EDGE", c.value, 1);
          } else {
            unsetenv("KARVEL_DIST_EDGE");
          }
          TargetChain run;
          run.prepareTargetRun();
          report("edge=" + std::to_string(run.stage.getAnalysis()->getEdgeWeight()) + ";");
        },
        ::testing::ExitedWithCode(0), c.weight)
        << (c.value != nullptr ? c.value : "unset");
  }
}

TEST(DistanceSwitches, ANumberBeyondThirtyTwoBitsEndsTheProcess) {
  struct Case {
    const char *name;
    const char *value;
  };
  // long is 64 bits here: all but the third would slip through a check of ERANGE alone.
  const Case cases[] = {
      {"KARVEL_DIST_EDGE", "2147483648"},
      {"KARVEL_DIST_EDGE", "-2147483649"},
      {"KARVEL_DIST_EDGE", "99999999999999999999999"},
      {"KARVEL_DIST_PROC", "2147483648"},
      {"KARVEL_DIST_PROCL", "-2147483649"},
      {"KARVEL_DIST_PROCE", "4294967296"},
      {"KARVEL_DIST_COST", "2147483648"},
      {"KARVEL_DIST_XCOST", "-99999999999"},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          setenv(c.name, c.value, 1);
          TargetChain run;
          run.prepareTargetRun();
          report("prepared");
        },
        ::testing::ExitedWithCode(1), std::string("^Error reading \"") + c.name + "\" variable\n$")
        << c.name << "=" << c.value;
  }
}

TEST(DistanceSwitches, AnEmptyClockSwitchTurnsClockAnalysisOn) {
  // A query about a clock: only with clocks analysed does the edge that resets it count.
  auto run = [] {
    NetKit kit;
    Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}});
    const std::int32_t x = kit.system->getClockVariable(kit.clock("x"))->getNumber();
    kit.edge(*p, 0, 1, EdgeSpec().update(uses({}, {x})));
    DistanceAnalysis analysis(*kit.system);
    const bool applies = analysis.setTarget(uses({x}).get());
    report(std::string("clocks=") + (analysis.analysesClocks() ? "1" : "0") +
           " applies=" + (applies ? "1" : "0") +
           " reset=" + std::to_string(p->getEdges()[0]->getDistance()) + ";");
  };
  EXPECT_EXIT(
      {
        unsetenv("KARVEL_DIST_CLOCKS");
        run();
      },
      ::testing::ExitedWithCode(0), "clocks=0 applies=1 reset=2147483647;");
  EXPECT_EXIT(
      {
        setenv("KARVEL_DIST_CLOCKS", "", 1);
        run();
      },
      ::testing::ExitedWithCode(0), "clocks=1 applies=1 reset=1;");
}

TEST(DistanceSwitches, WeightProductsWrapInThirtyTwoBits) {
  // 2^30 per location times four locations is 2^32, which wraps to 0: no signed overflow (the
  // sanitizer build would stop on one), and nothing but the process weight is added.
  EXPECT_EXIT(
      {
        setenv("KARVEL_DIST_PROCL", "1073741824", 1);
        setenv("KARVEL_DIST_PROCE", "3", 1);
        NetKit kit;
        Process *p = kit.process("P", {{"A", Plain}, {"B", Plain}, {"C", Plain}, {"D", Plain}});
        kit.edge(*p, 0, 1);
        kit.edge(*p, 1, 2);
        DistanceAnalysis analysis(*kit.system);
        report("cross=" + std::to_string(analysis.crossWeight(5, *p)) + ";");
      },
      ::testing::ExitedWithCode(0), "cross=12;"); // 5 + 1 + 0 + 3 * 2
}

TEST(DistanceSwitches, CostSwitchesShapeTheDistanceValue) {
  struct Case {
    const char *cost;
    const char *factor;
    const char *seen;
  };
  const Case cases[] = {
      // Offset and factor 0: the entered location's own distance, infinite too.
      {"0", "0", "P:L0->L1 #dist=4|P:L2->Goal #dist=2147483647|"},
      {"2", "3", "P:L0->L1 #dist=18|P:L2->Goal #dist=2147483647|"}, // 4 + 2 + 3 * 4
      // A negative offset counts as an overflow of the saturating sum.
      {"-1", "1", "P:L0->L1 #dist=2147483646|P:L2->Goal #dist=2147483647|"},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          setenv("KARVEL_DIST_COST", c.cost, 1);
          setenv("KARVEL_DIST_XCOST", c.factor, 1);
          TargetChain run;
          run.prepareTargetRun();
          run.put(0, 0);
          run.put(2, 0);
          std::string seen;
          for (const std::string &s : run.sink->seen) {
            seen += s + "|";
          }
          report(seen);
        },
        ::testing::ExitedWithCode(0), c.seen)
        << c.cost << " " << c.factor;
  }
}

TEST(DistanceSwitches, EveryPrepareReadsTheSwitchesAgain) {
  EXPECT_EXIT(
      {
        TargetChain run;
        setenv("KARVEL_DIST_COST", "5", 1);
        run.prepareTargetRun();
        run.put(0, 0);
        setenv("KARVEL_DIST_COST", "7", 1);
        setenv("KARVEL_DIST_EDGE", "10", 1);
        run.stage.prepare();
        run.put(0, 0);
        report(run.sink->seen[0] + "|" + run.sink->seen[1] + "|");
      },
      // The second run also re-weighs the edges: L1 is now 1 + 10 away.
      ::testing::ExitedWithCode(0), "P:L0->L1 #dist=13\\|P:L0->L1 #dist=29\\|");
}

TEST(DistanceSwitches, TheMapIsWrittenOnlyForATargetRun) {
  const std::string target = tempFile("target.dot");
  const std::string other = tempFile("other.dot");
  EXPECT_EXIT(prepareWithMap(target.c_str(), true), ::testing::ExitedWithCode(0),
              "^prepared; active;$");
  EXPECT_EXIT(prepareWithMap(other.c_str(), false), ::testing::ExitedWithCode(0), "^prepared;$");
  const std::string map = contents(target);
  EXPECT_EQ(map.rfind("digraph distances {\n", 0), 0u) << map;
  EXPECT_NE(map.find("proc0[label=\"P\\n(L=5,E=4)\\n[1:inf]\"];"), std::string::npos) << map;
  EXPECT_FALSE(exists(other));
  std::remove(target.c_str());
}

TEST(DistanceSwitches, TheMapOverwritesAnOldFileAndAnUnwritableOneIsSkipped) {
  const std::string target = tempFile("old.dot");
  std::ofstream(target) << "an old map that is much longer than the new one could ever be"
                        << std::string(4096, '.');
  EXPECT_EXIT(prepareWithMap(target.c_str(), true), ::testing::ExitedWithCode(0),
              "^prepared; active;$");
  const std::string map = contents(target);
  EXPECT_EQ(map.rfind("digraph distances {\n", 0), 0u);
  EXPECT_EQ(map.find('.' + std::string(100, '.')), std::string::npos);
  std::remove(target.c_str());
  // Nothing is written, nothing is said: stderr holds only the child's report.
  EXPECT_EXIT(prepareWithMap("/nonexistent-directory/map.dot", true), ::testing::ExitedWithCode(0),
              "^prepared; active;$");
}

TEST(DistanceSwitches, ABadCostSwitchEndsTheProcessAfterTheMapIsWritten) {
  const std::string target = tempFile("before-exit.dot");
  EXPECT_EXIT(
      {
        setenv("KARVEL_DIST_MAP", target.c_str(), 1);
        setenv("KARVEL_DIST_XCOST", "4294967296", 1);
        TargetChain run;
        run.prepareTargetRun();
        report("prepared;");
      },
      ::testing::ExitedWithCode(1), "^Error reading \"KARVEL_DIST_XCOST\" variable\n$");
  EXPECT_EQ(contents(target).rfind("digraph distances {\n", 0), 0u);
  std::remove(target.c_str());
}

} // namespace
