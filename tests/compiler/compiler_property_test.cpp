// Differential test: random integer and boolean expressions over frame variables, compiled and
// run with the optimiser off and on, agree in value and in failure with a 32-bit evaluator.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compiler_test_model.h"
#include "test_seed.h"

using compiler_test::Label;
using compiler_test::TestModel;

namespace {

// Random expression trees are built once from a seed, and each tree is used in two ways. Its text
// becomes the right side of an assignment to r on an edge of its own, which the compiler turns
// into a program, while its own evaluator computes the expected outcome on a Store. The test
// resets the model's variables before each run, so trees do not influence one another. It then
// compares failure, the value of r and the final variables, first without the optimiser and then
// with it.
constexpr int variableCount = 4;
constexpr int arraySize = 4;

/// Variables as the evaluator sees them; the model names them v0..v3 and arr.
struct Store {
  std::int32_t v[variableCount];
  std::int32_t arr[arraySize];
};

// Keeps the low 32 bits by going through unsigned types, so no signed overflow occurs: 2147483647
// + 1 comes back as -2147483648.
std::int32_t wrap(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

/// The range of a model variable declared as plain int.
bool fitsInt(std::int32_t value) { return value >= -32768 && value <= 32767; }

/// A random expression tree with its text and a 32-bit evaluator (nullopt: the run fails).
struct Node {
  enum Kind { constant, variable, element, unary, binary, logical, conditional, assign } kind;
  std::string op;
  // The number of a constant, or the variable's index for a variable or an assignment; other kinds
  // leave it 0.
  std::int32_t value = 0;
  // Operands in source order; a conditional holds condition, then-branch, else-branch.
  std::vector<std::unique_ptr<Node>> subs;

  // Compound forms other than indexing carry their own parentheses, so the parsed expression has
  // the tree's shape whatever the operator precedences.
  std::string text() const {
    switch (kind) {
    case constant:
      // Without these parentheses, negating -1 would print "--1", which reads as a decrement.
      return value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value);
    case variable:
      return "v" + std::to_string(value);
    case element:
      return "arr[" + subs[0]->text() + "]";
    case unary:
      return "(" + op + subs[0]->text() + ")";
    case binary:
    case logical:
      return "(" + subs[0]->text() + " " + op + " " + subs[1]->text() + ")";
    case conditional:
      return "(" + subs[0]->text() + " ? " + subs[1]->text() + " : " + subs[2]->text() + ")";
    case assign:
      return "(v" + std::to_string(value) + " = " + subs[0]->text() + ")";
    }
    return "";
  }

  // Assignments change s during the walk, so operand order matters. After nullopt, s may still
  // hold assignments made before the failure.
  std::optional<std::int32_t> eval(Store &s) const {
    switch (kind) {
    case constant:
      return value;
    case variable:
      return s.v[value];
    case element: {
      const auto i = subs[0]->eval(s);
      if (!i || *i < 0 || *i >= arraySize) {
        return std::nullopt;
      }
      return s.arr[*i];
    }
    case unary: {
      const auto a = subs[0]->eval(s);
      if (!a) {
        return a;
      }
      // Widening first keeps the negation defined for -2147483648, which wraps back to itself.
      return op == "-" ? wrap(-static_cast<std::int64_t>(*a)) : std::int32_t(*a == 0);
    }
    case logical: {
      const auto a = subs[0]->eval(s);
      if (!a) {
        return a;
      }
      // True for "&&" with a zero left side (result 0) and for "||" with a nonzero one (result 1).
      if ((op == "&&") == (*a == 0)) {
        return std::int32_t(op == "||"); // decided by the left operand: the right never runs
      }
      const auto b = subs[1]->eval(s);
      if (!b) {
        return b;
      }
      return std::int32_t(*b != 0);
    }
    case conditional: {
      const auto c = subs[0]->eval(s);
      if (!c) {
        return c;
      }
      // Assignments and failures in the branch not chosen must have no effect.
      return (*c != 0 ? subs[1] : subs[2])->eval(s);
    }
    case assign: {
      const auto a = subs[0]->eval(s);
      if (!a || !fitsInt(*a)) {
        return std::nullopt; // an assignment out of the variable's range fails
      }
      s.v[value] = *a;
      return a;
    }
    case binary:
      break;
    }
    // Left runs before right and its assignments are visible there: with v0 = 5, ((v0 = 7) + v0)
    // is 14. Both sides run even for 0 * b, so a failing b fails the whole.
    const auto a = subs[0]->eval(s);
    if (!a) {
      return a;
    }
    const auto b = subs[1]->eval(s);
    if (!b) {
      return b;
    }
    // In 64 bits no sum, difference or product of two 32-bit values overflows; wrap then reduces
    // it.
    const std::int64_t x = *a;
    const std::int64_t y = *b;
    if (op == "+")
      return wrap(x + y);
    if (op == "-")
      return wrap(x - y);
    if (op == "*")
      return wrap(x * y);
    if (op == "/" || op == "%") {
      if (y == 0) {
        return std::nullopt;
      }
      // -2147483648 / -1 is 2147483648, one past the 32-bit range, so the quotient needs wrapping;
      // the remainder is 0.
      if (y == -1) {
        return op == "/" ? wrap(-x) : 0;
      }
      return static_cast<std::int32_t>(op == "/" ? x / y : x % y);
    }
    if (op == "<")
      return std::int32_t(x < y);
    if (op == "<=")
      return std::int32_t(x <= y);
    if (op == "==")
      return std::int32_t(x == y);
    if (op == "!=")
      return std::int32_t(x != y);
    if (op == ">")
      return std::int32_t(x > y);
    if (op == ">=")
      return std::int32_t(x >= y);
    if (op == "&")
      return static_cast<std::int32_t>(x & y);
    if (op == "|")
      return static_cast<std::int32_t>(x | y);
    return static_cast<std::int32_t>(x ^ y); // "^"
  }
};

// Depth bounds the operators on any path, and one node in five above the bound is a leaf anyway.
// Each pick draws from the shared generator, so adding or reordering picks changes the trees a
// seed gives.
std::unique_ptr<Node> randomNode(std::mt19937 &random, int depth) {
  auto node = std::make_unique<Node>();
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  if (depth == 0 || pick(5) == 0) {
    if (pick(2) == 0) {
      node->kind = Node::constant;
      static const std::int32_t constants[] = {0, 1, 2, 3, -1, 7, 100, INT32_MAX, INT32_MIN + 1};
      // The argument must equal the table's length, as must pick(14) for the operators.
      node->value = constants[pick(9)];
    } else {
      node->kind = Node::variable;
      node->value = pick(variableCount);
    }
    return node;
  }
  static const char *const binaries[] = {
      "+", "-", "*", "/", "%", "<", "<=", "==", "!=", ">", ">=", "&", "|", "^"};
  switch (pick(8)) {
  case 0:
    node->kind = Node::element;
    node->subs.push_back(randomNode(random, depth - 1));
    break;
  case 1:
    node->kind = Node::unary;
    node->op = pick(2) == 0 ? "-" : "!";
    node->subs.push_back(randomNode(random, depth - 1));
    break;
  case 2:
    node->kind = Node::logical;
    node->op = pick(2) == 0 ? "&&" : "||";
    node->subs.push_back(randomNode(random, depth - 1));
    node->subs.push_back(randomNode(random, depth - 1));
    break;
  case 3:
    node->kind = Node::conditional;
    for (int k = 0; k < 3; ++k) {
      node->subs.push_back(randomNode(random, depth - 1));
    }
    break;
  case 4:
    node->kind = Node::assign;
    node->value = pick(variableCount);
    node->subs.push_back(randomNode(random, depth - 1));
    break;
  // Values 5 to 7 land here, giving binary operators three chances in eight.
  default:
    node->kind = Node::binary;
    node->op = binaries[pick(14)];
    node->subs.push_back(randomNode(random, depth - 1));
    node->subs.push_back(randomNode(random, depth - 1));
    break;
  }
  return node;
}

TEST(CompilerDifferential, RandomIntegerExpressionsAgreeWithAnEvaluator) {
  const unsigned seed = karvel::test::seed(0x1715609du);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int count = 150;
  std::vector<std::unique_ptr<Node>> trees;
  std::vector<std::vector<Label>> edges;
  for (int k = 0; k < count; ++k) {
    trees.push_back(randomNode(random, 4));
    // Edge k assigns tree k, which lets the loop below use one index for both.
    edges.push_back({{"assignment", "r = " + trees.back()->text()}});
  }
  // The values reach edge cases: v2 is a zero divisor, v1 an index out of range and v3 a valid
  // one.
  const Store initial = {{5, -3, 0, 2}, {10, -20, 30, 1}};
  const std::string globals = "int v0; int v1; int v2; int v3; int arr[4]; int r;";
  for (bool optimise : {false, true}) {
    SCOPED_TRACE(optimise ? "optimised" : "plain");
    TestModel m(globals, edges, optimise);
    ASSERT_EQ(m.errors, "");
    for (int k = 0; k < count; ++k) {
      const std::string text = trees[static_cast<std::size_t>(k)]->text();
      for (int v = 0; v < variableCount; ++v) {
        m.variable("v" + std::to_string(v)).setValue(nullptr, initial.v[v]);
      }
      const std::int32_t arr = m.global("arr")->getOffset();
      // Array elements have consecutive variable numbers starting at the array's offset.
      for (int i = 0; i < arraySize; ++i) {
        m.compiler->getVariable(arr + i)->setValue(nullptr, initial.arr[i]);
      }
      Store expected = initial;
      std::optional<std::int32_t> want = trees[static_cast<std::size_t>(k)]->eval(expected);
      // For example, 100 * 700 = 70000 is a valid intermediate value but cannot be stored in r.
      if (want && !fitsInt(*want)) {
        want.reset(); // r is a plain int too
      }
      // Stays empty when the run throws, which is how failure is recorded.
      std::optional<std::int32_t> got;
      try {
        m.run(m.update(static_cast<std::size_t>(k)));
        got = m.variable("r").getValue(nullptr);
      } catch (const CannotEvaluateExpression &) {
      } catch (const CompileError &) { // a constant fault found while folding
      }
      // Must stop the test on a mismatch, since got is dereferenced below; after a failure on both
      // sides, variables are not compared.
      ASSERT_EQ(got.has_value(), want.has_value()) << text;
      if (want) {
        EXPECT_EQ(*got, *want) << text;
        for (int v = 0; v < variableCount; ++v) {
          EXPECT_EQ(m.variable("v" + std::to_string(v)).getValue(nullptr), expected.v[v])
              << text << " v" << v;
        }
      }
    }
  }
}

} // namespace
