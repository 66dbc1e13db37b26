// The model checker against the brute-force oracle on seeded random networks: "E<> p" and "A[] p"
// for random state predicates over locations, integers and clocks, and sup and inf of clocks and
// integers, each decided through property compilation, the reachability set-up and the status
// rules, with no stage configured by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "oracle/brute_force.h"
#include "oracle/random_network.h"
#include "symbolic_kit.h"
#include "test_seed.h"

namespace {

using namespace checker_test;
using symbolic_test::Kit;
using symbolic_test::KitJob;

constexpr int kModels = 80;
constexpr std::size_t kOracleLimit = 50000;

/// A random state predicate as text and as a test on oracle points.
struct Predicate {
  std::string text;
  std::function<bool(const Point &)> holds;
  int clockAtoms = 0;
  bool disjunction = false;
  /// Integer points decide a predicate and its negation when no part of the negation compares
  /// clocks strictly from two sides: "c0 >= 3 || c0 <= 2" fails only strictly between 2 and 3.
  bool decidedOnIntegers() const { return !(disjunction && clockAtoms > 1); }
};

/// One atom: a location of a process, an integer compared with a value, or a clock compared
/// non-strictly with a constant up to the network's largest (so that integer points decide it).
Predicate randomAtom(const Network &net, std::mt19937 &random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const int processes = static_cast<int>(net.processes.size());
  switch (pick(0, 2)) {
  case 0: {
    const int p = pick(0, processes - 1);
    const int l = pick(0, net.processes[p].locations - 1);
    return {"P" + std::to_string(p) + ".L" + std::to_string(l),
            [p, l](const Point &point) { return point[p] == l; }, 0};
  }
  case 1: {
    const int v = pick(0, processes - 1);
    const int k = pick(0, net.intMax);
    const bool atLeast = pick(0, 1) == 0;
    return {"v" + std::to_string(v) + (atLeast ? " >= " : " == ") + std::to_string(k),
            [v, k, atLeast, processes](const Point &point) {
              const int value = point[processes + v];
              return atLeast ? value >= k : value == k;
            },
            0};
  }
  default: {
    const int c = pick(0, net.clocks - 1);
    const int k = pick(0, net.maxConstant);
    const bool upper = pick(0, 1) == 0;
    return {"c" + std::to_string(c) + (upper ? " <= " : " >= ") + std::to_string(k),
            [c, k, upper, processes](const Point &point) {
              const int value = point[2 * processes + c];
              return upper ? value <= k : value >= k;
            },
            1};
  }
  }
}

Predicate randomPredicate(const Network &net, std::mt19937 &random) {
  Predicate left = randomAtom(net, random);
  if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
    return left;
  }
  Predicate right = randomAtom(net, random);
  const bool conjunction = std::uniform_int_distribution<int>(0, 1)(random) == 0;
  return {"(" + left.text + (conjunction ? " && " : " || ") + right.text + ")",
          [l = left.holds, r = right.holds, conjunction](const Point &p) {
            return conjunction ? l(p) && r(p) : l(p) || r(p);
          },
          left.clockAtoms + right.clockAtoms, !conjunction};
}

template <typename Check> void forEachNetwork(std::uint32_t seed, Check &&check) {
  std::mt19937 random(seed);
  int checked = 0;
  for (int m = 0; m < kModels; ++m) {
    const Network net = randomNetwork(random);
    BruteForce oracle(net);
    oracle.explore(kOracleLimit);
    if (!oracle.complete) {
      continue;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(m) + ":\n" +
                 net.xml());
    check(net, oracle, random);
    ++checked;
    if (testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(checked, kModels / 2) << "seed " << seed;
}

TEST(SymbolicDifferential, SafetyAndReachabilityOfRandomPredicates) {
  const std::uint32_t seed = karvel::test::seed(5501);
  int holding = 0;
  int failing = 0;
  forEachNetwork(seed, [&](const Network &net, const BruteForce &oracle, std::mt19937 &random) {
    Kit kit(net.xml());
    for (int i = 0; i < 4; ++i) {
      const Predicate p = randomPredicate(net, random);
      const bool somewhere = std::any_of(oracle.reached.begin(), oracle.reached.end(), p.holds);
      const bool everywhere = std::all_of(oracle.reached.begin(), oracle.reached.end(), p.holds);
      ++(everywhere ? holding : failing);
      EXPECT_EQ(kit.check("E<> " + p.text).status,
                somewhere ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED)
          << "E<> " << p.text;
      if (!p.decidedOnIntegers()) {
        continue;
      }
      EXPECT_EQ(kit.check("A[] " + p.text).status,
                everywhere ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED)
          << "A[] " << p.text;
    }
  });
  EXPECT_GT(holding, 0) << "seed " << seed;
  EXPECT_GT(failing, 0) << "seed " << seed;
}

TEST(SymbolicDifferential, SupAndInfOfClocksAndIntegers) {
  const std::uint32_t seed = karvel::test::seed(5502);
  int comparedClocks = 0;
  forEachNetwork(seed, [&](const Network &net, const BruteForce &oracle, std::mt19937 &random) {
    Options options = symbolic_test::kitOptions();
    options.progress = true;
    Kit kit(net.xml(), options);
    const int processes = static_cast<int>(net.processes.size());
    const int p = std::uniform_int_distribution<int>(0, processes - 1)(random);
    const int l = std::uniform_int_distribution<int>(0, net.processes[p].locations - 1)(random);
    const std::string condition = "P" + std::to_string(p) + ".L" + std::to_string(l);
    std::vector<const Point *> satisfying;
    for (const Point &point : oracle.reached) {
      if (point[p] == l) {
        satisfying.push_back(&point);
      }
    }
    for (const bool sup : {true, false}) {
      std::string property = std::string(sup ? "sup{" : "inf{") + condition + "}: ";
      for (int c = 0; c < net.clocks; ++c) {
        property += "c" + std::to_string(c) + ", ";
      }
      for (int v = 0; v < processes; ++v) {
        property += "v" + std::to_string(v) + (v + 1 < processes ? ", " : "");
      }
      SCOPED_TRACE(property);
      KitJob &job = kit.job(property);
      // Without extrapolation of the observed clocks the zone graph may be infinite.
      job.limit = 2000;
      try {
        kit.run(job);
      } catch (const KitJob::StateLimit &) {
        continue;
      }
      ASSERT_EQ(job.status, AbstractJob::SATISFIED);
      const std::vector<BoundEntry> &bounds = kit.checker().getBoundArray();
      ASSERT_EQ(bounds.size(), static_cast<std::size_t>(net.clocks + processes));
      for (int c = 0; c < net.clocks; ++c) {
        const BoundEntry &entry = bounds[c];
        EXPECT_EQ(entry.found, !satisfying.empty()) << "c" << c;
        if (satisfying.empty()) {
          continue;
        }
        int extreme = sup ? 0 : oracle.cap();
        for (const Point *point : satisfying) {
          const int value = (*point)[2 * processes + c];
          extreme = sup ? std::max(extreme, value) : std::min(extreme, value);
        }
        if (extreme >= oracle.cap()) {
          // Beyond every constant: only its being beyond can be told.
          EXPECT_GT(sup ? entry.low : entry.high, ((oracle.cap() - 1) << 1) | 1) << "c" << c;
          continue;
        }
        EXPECT_EQ(sup ? entry.low : entry.high, (extreme << 1) | 1) << "c" << c;
        ++comparedClocks;
      }
      for (int v = 0; v < processes; ++v) {
        // Never met, the entry keeps the end of the range it started from.
        int extreme = sup ? 0 : net.intMax;
        for (const Point *point : satisfying) {
          const int value = (*point)[processes + v];
          extreme = sup ? std::max(extreme, value) : std::min(extreme, value);
        }
        if (satisfying.empty()) {
          extreme = sup ? 0 : net.intMax;
        }
        const BoundEntry &entry = bounds[net.clocks + v];
        EXPECT_EQ(sup ? entry.low : entry.high, extreme) << "v" << v;
      }
    }
  });
  EXPECT_GT(comparedClocks, kModels / 10) << "seed " << seed;
}

} // namespace
