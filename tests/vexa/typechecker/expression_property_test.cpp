#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker_fixture.h"
#include "test_seed.h"
#include "vexa/typechecker/type_checker.h"

namespace tc_test {
namespace {

// Random trees of the operators with rules, over names of every type class. "+=" is left out:
// it is the one rule that reports and still types its node, so a fault inside it may be
// followed by one around it.
const kind_t kBinary[] = {PLUS, MINUS, MULT, DIV, MOD,    BIT_AND,  BIT_OR,  BIT_XOR,
                          MIN,  MAX,   AND,  OR,  XOR,    LT,       LE,      EQ,
                          NEQ,  GE,    GT,   POW, ASSIGN, ASSMINUS, ASSMULT, FRACTION};
const kind_t kUnary[] = {UNARY_MINUS, NOT,    RATE,          SQRT,
                         FLOOR,       RANDOM, PRE_INCREMENT, POST_DECREMENT};
const char *const kNames[] = {"x", "y", "b", "i", "j", "d", "c", "uc", "N", "cost", "r"};

expression_t randomTree(Checked &m, std::mt19937 &random, int depth) {
  std::uint32_t pick = random() % 10;
  if (depth == 0 || pick < 3) {
    switch (random() % 4) {
    case 0:
      return m.num(static_cast<std::int32_t>(random() % 5));
    case 1:
      return m.real(0.5);
    default:
      return m.id(kNames[random() % std::size(kNames)]);
    }
  }
  if (pick < 5) {
    return m.op(kUnary[random() % std::size(kUnary)], randomTree(m, random, depth - 1));
  }
  expression_t a = randomTree(m, random, depth - 1);
  expression_t b = randomTree(m, random, depth - 1);
  return m.op(kBinary[random() % std::size(kBinary)], a, b);
}

/// Every node's start position, with the start positions of its proper ancestors.
void collect(const expression_t &e, std::vector<std::int32_t> &path,
             std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> &out) {
  out.emplace_back(e.getPosition().start, path);
  path.push_back(e.getPosition().start);
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    collect(e[i], path, out);
  }
  path.pop_back();
}

void checkTyping(const expression_t &e, bool ok) {
  if (ok) {
    EXPECT_FALSE(e.getType().unknown()) << e.toString();
  }
}

TEST(ExpressionTypingProperty, EachFaultOnceAndFailuresLeaveNoType) {
  const std::uint32_t seed = karvel::test::seed(0x6a99b4acu);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uint32_t passed = 0;
  const int rounds = 1500;
  for (int round = 0; round < rounds; ++round) {
    Checked m;
    TypeChecker checker(&m.system);
    expression_t e = randomTree(m, random, 1 + round % 5);
    const std::string text = e.toString();
    bool ok = checker.checkExpression(e);
    passed += ok;
    const auto &errors = m.system.getErrors();
    // A false result always comes with an error, a true one without (no "+=" here).
    ASSERT_EQ(ok, errors.empty()) << text << " seed " << seed;
    checkTyping(e, ok);
    if (!ok) {
      EXPECT_TRUE(e.getType().unknown()) << text << " seed " << seed;
    }
    // No error names a node above another error's node, and no node gets two errors.
    std::vector<std::int32_t> path;
    std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> nodes;
    collect(e, path, nodes);
    std::set<std::int32_t> at;
    for (const VEXA::error_t &err : errors) {
      ASSERT_TRUE(at.insert(static_cast<std::int32_t>(err.startPosition)).second)
          << text << " seed " << seed;
    }
    for (const auto &[start, ancestors] : nodes) {
      if (at.count(start) == 0) {
        continue;
      }
      for (std::int32_t above : ancestors) {
        EXPECT_EQ(at.count(above), 0u) << text << " seed " << seed;
      }
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(passed, rounds / 10u);
  EXPECT_LT(passed, rounds * 9u / 10u);
}

} // namespace
} // namespace tc_test
