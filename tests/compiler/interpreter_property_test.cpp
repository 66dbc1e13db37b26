// Differential test: random integer expression trees are compiled into bytecode by a small
// generator here and run by the interpreter; a direct 32-bit evaluator written here gives the
// expected value, failure text and final variable values.

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter_fixture.h"
#include "test_seed.h"

namespace {

using interpreter_test::Kind;
using interpreter_test::KindState;
using interpreter_test::Machine;
using VEXA::position_t;

// Every kind yields exactly one integer, stores included, so any node can be the child of any
// other. A new kind needs a case in `randomTree`, `emitTree` and `Direct::eval`.
enum class Node {
  constant,
  read,      // m[k], variable 1 + k, or big (variable 7)
  arrayRead, // m[index]
  binary,
  negate,
  logicalNot,
  conditional,
  storeA, // a := value, a in [0, 3]
  storeM, // m[k] := value, in [-1000, 1000]
};

// The number of children follows from `node`: none for a constant or a read, two for a binary
// node, three for a conditional (condition, then, else), one for the others.
struct Tree {
  Node node = Node::constant;
  bytecode::Opcode op = bytecode::plus; // of a binary node
  std::int32_t value = 0;               // constant, or variable number
  std::vector<std::unique_ptr<Tree>> kids;
};

// Each opcode listed here needs a case in `Direct::binary`, or the evaluator reports a test
// failure when it is drawn.
const bytecode::Opcode kBinary[] = {
    bytecode::plus,  bytecode::minus, bytecode::mult, bytecode::div,  bytecode::mod,
    bytecode::band,  bytecode::bor,   bytecode::bxor, bytecode::blsh, bytecode::brsh,
    bytecode::opAnd, bytecode::opXor, bytecode::lt,   bytecode::le,   bytecode::eq,
    bytecode::min,   bytecode::max,
};

// Mixes four ranges so that edge cases come up often: -3 to 3, then -5 to 34 (array indexes and
// shift counts on both sides of their limits), any 32-bit pattern, and a list of boundary values.
std::int32_t randomConstant(std::mt19937 &random) {
  switch (random() % 4) {
  case 0:
    // The cast comes before the subtraction; in unsigned arithmetic 0 - 3 would wrap to a huge
    // number.
    return static_cast<std::int32_t>(random() % 7) - 3;
  case 1:
    return static_cast<std::int32_t>(random() % 40) - 5;
  case 2:
    return static_cast<std::int32_t>(random());
  default: {
    const std::int32_t edges[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 31, 32, 33};
    return edges[random() % 8];
  }
  }
}

std::unique_ptr<Tree> randomTree(std::mt19937 &random, int depth) {
  auto tree = std::make_unique<Tree>();
  // At depth 0 only the two leaf kinds can be drawn, which ends the recursion. Above that, 4 of 12
  // picks give a binary node and 2 of 12 a conditional.
  const unsigned pick = depth <= 0 ? random() % 2 : random() % 12;
  auto kid = [&] { tree->kids.push_back(randomTree(random, depth - 1)); };
  switch (pick) {
  case 0:
    tree->node = Node::constant;
    tree->value = randomConstant(random);
    break;
  case 1:
    tree->node = Node::read;
    tree->value = random() % 7 == 0 ? 7 : 1 + static_cast<std::int32_t>(random() % 6);
    break;
  case 2:
    tree->node = Node::arrayRead;
    kid();
    break;
  case 3:
  case 4:
  case 5:
  case 6:
    tree->node = Node::binary;
    tree->op = kBinary[random() % std::size(kBinary)];
    kid();
    kid();
    break;
  case 7:
    tree->node = random() % 2 == 0 ? Node::negate : Node::logicalNot;
    kid();
    break;
  case 8:
  case 9:
    tree->node = Node::conditional;
    kid();
    kid();
    kid();
    break;
  case 10:
    tree->node = Node::storeA;
    kid();
    break;
  default:
    tree->node = Node::storeM;
    tree->value = 1 + static_cast<std::int32_t>(random() % 6);
    kid();
    break;
  }
  return tree;
}

// --- The generator: the code a compiler would emit for the tree. ----------------------------

void emitTree(Program &p, const Tree &t) {
  // Invariant of the generated code: each subtree leaves one int on the stack above whatever was
  // there, which is what lets the cases nest.
  const position_t at;
  switch (t.node) {
  case Node::constant:
    p.emit(at, Program::push, t.value);
    break;
  case Node::read:
    p.emit(at, Program::lid, t.value);
    break;
  case Node::arrayRead:
    // Variable 1 is m[0], the base that `array 6 1` adds the checked index to: index 2 gives
    // variable 3, m[2].
    p.emit(at, Program::push, 1);
    emitTree(p, *t.kids[0]);
    p.emit(at, Program::array, 6, 1);
    p.emit(at, Program::load);
    break;
  case Node::binary:
    emitTree(p, *t.kids[0]);
    emitTree(p, *t.kids[1]);
    p.emit(at, t.op);
    break;
  case Node::negate:
    emitTree(p, *t.kids[0]);
    p.emit(at, Program::uminus);
    break;
  case Node::logicalNot:
    emitTree(p, *t.kids[0]);
    p.emit(at, Program::opNot);
    break;
  case Node::conditional: {
    emitTree(p, *t.kids[0]);
    p.emit(at, Program::jmpz, 0);
    // The jump target is not known yet, so 0 is emitted and the operand's place remembered. The
    // operand is the last word emitted: if the next address is 14, it sits at 13.
    const std::int32_t elseJump = p.getAddress() - 1;
    emitTree(p, *t.kids[1]);
    p.emit(at, Program::jmp, 0);
    const std::int32_t endJump = p.getAddress() - 1;
    // Must come after the closing `jmp` is emitted, so that a zero condition lands on the first
    // word of the else branch and not on that jump.
    p.setOperand(elseJump, p.getAddress());
    emitTree(p, *t.kids[2]);
    p.setOperand(endJump, p.getAddress());
    break;
  }
  case Node::storeA:
  case Node::storeM:
    // The variable number goes below the value, as `store` expects. `store` leaves the variable
    // behind, and `load` then turns it into the stored value, the node's result.
    p.emit(at, Program::push, t.node == Node::storeA ? 0 : t.value);
    emitTree(p, *t.kids[0]);
    p.emit(at, Program::store);
    p.emit(at, Program::load);
    break;
  }
}

// --- The direct evaluator. --------------------------------------------------------------------

struct Failure {
  // Compared word for word with the interpreter's message, so the texts thrown below must match it
  // exactly.
  std::string text;
};

// Computes the reference result by walking the tree, with its own copy of the variables. For these
// eight variables the slot equals the variable number, so a node's `value` indexes `ints`
// directly.
struct Direct {
  std::vector<std::int32_t> ints; // the state's int slots: a, m[0..5], big

  // Keeps the low 32 bits, as two's complement arithmetic does: 2147483647 + 1 becomes
  // -2147483648. Callers compute in 64 bits first, because signed 32-bit overflow is undefined in
  // C++.
  static std::int32_t wrap(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
  }

  std::int32_t binary(bytecode::Opcode op, std::int32_t a, std::int32_t b) {
    switch (op) {
    case bytecode::plus:
      return wrap(std::int64_t{a} + b);
    case bytecode::minus:
      return wrap(std::int64_t{a} - b);
    case bytecode::mult:
      return wrap(std::int64_t{a} * b);
    case bytecode::div:
      if (b == 0) {
        throw Failure{"Division by zero"};
      }
      // The wide division matters for INT32_MIN / -1: the quotient 2147483648 wraps back to
      // INT32_MIN, where a 32-bit division would be undefined.
      return wrap(std::int64_t{a} / b);
    case bytecode::mod:
      if (b == 0) {
        throw Failure{"Division by zero"};
      }
      return wrap(std::int64_t{a} % b);
    case bytecode::band:
      return a & b;
    case bytecode::bor:
      return a | b;
    case bytecode::bxor:
      return a ^ b;
    case bytecode::blsh:
      if (b < 0) {
        throw Failure{"Left shift count is negative"};
      }
      // Only the count modulo 32 is used, so 3 shifted by 33 gives 6. The product is at most 2^62
      // in magnitude and fits 64 bits.
      return wrap(std::int64_t{a} * (std::int64_t{1} << (b % 32)));
    case bytecode::brsh:
      if (b < 0) {
        throw Failure{"Right shift count is negative"};
      }
      // Rounds towards minus infinity, like an arithmetic shift, by removing the non-negative
      // remainder before dividing. For a = -5 and b = 1 the remainder is 1, and (-5 - 1) / 2 = -3,
      // where plain division would give -2.
      return static_cast<std::int32_t>(
          (std::int64_t{a} -
           (((std::int64_t{a} % (std::int64_t{1} << (b % 32))) + (std::int64_t{1} << (b % 32))) %
            (std::int64_t{1} << (b % 32)))) /
          (std::int64_t{1} << (b % 32)));
    // No short circuit: `eval` has already computed both operands, as the emitted code does, so a
    // store or failure on the right takes effect even when the left is 0.
    case bytecode::opAnd:
      return a != 0 && b != 0;
    case bytecode::opXor:
      return (a != 0) != (b != 0);
    case bytecode::lt:
      return a < b;
    case bytecode::le:
      return a <= b;
    case bytecode::eq:
      return a == b;
    case bytecode::min:
      return a < b ? a : b;
    case bytecode::max:
      return a > b ? a : b;
    default:
      ADD_FAILURE() << "no such binary operation";
      return 0;
    }
  }

  void assign(std::int32_t slot, const char *name, std::int32_t lower, std::int32_t upper,
              std::int32_t value) {
    // Checked before the write, so a failing assignment leaves the slot with its old value.
    if (value < lower || value > upper) {
      throw Failure{std::string("Assignment of value '") + std::to_string(value) +
                    "' to variable '" + name + "' is out of range"};
    }
    ints[static_cast<std::size_t>(slot)] = value;
  }

  std::int32_t eval(const Tree &t) {
    switch (t.node) {
    case Node::constant:
      return t.value;
    case Node::read:
      return ints[static_cast<std::size_t>(t.value)];
    case Node::arrayRead: {
      const std::int32_t i = eval(*t.kids[0]);
      if (i < 0 || i >= 6) {
        throw Failure{"Index value " + std::to_string(i) +
                      " is out of range. Array length = 6, Element size = 1"};
      }
      return ints[static_cast<std::size_t>(1 + i)];
    }
    case Node::binary: {
      // Separate statements fix the order left then right; as call arguments the order would be
      // unspecified. It matters because a store on the left changes what the right reads, and the
      // first failure decides the text.
      const std::int32_t a = eval(*t.kids[0]);
      const std::int32_t b = eval(*t.kids[1]);
      return binary(t.op, a, b);
    }
    case Node::negate:
      return wrap(-std::int64_t{eval(*t.kids[0])});
    case Node::logicalNot:
      return eval(*t.kids[0]) == 0;
    case Node::conditional:
      // Only the chosen branch is evaluated, matching the jumps in `emitTree`; stores and failures
      // in the other one must not happen.
      return eval(*t.kids[0]) != 0 ? eval(*t.kids[1]) : eval(*t.kids[2]);
    case Node::storeA: {
      const std::int32_t v = eval(*t.kids[0]);
      assign(0, "a", 0, 3, v);
      return v;
    }
    case Node::storeM: {
      const std::int32_t v = eval(*t.kids[0]);
      // Variable numbers start at 1 for m[0], so number 3 is named m[2] in the message.
      const std::string name = "m[" + std::to_string(t.value - 1) + "]";
      assign(t.value, name.c_str(), -1000, 1000, v);
      return v;
    }
    }
    return 0;
  }
};

TEST(InterpreterProperty, RandomExpressionsMatchADirectEvaluator) {
  const std::uint32_t seed = karvel::test::seed(0xb54cda56u);
  // Adds the seed to any failure message, so that the same sequence of trees can be generated
  // again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    Machine m;
    const std::unique_ptr<Tree> tree = randomTree(random, 1 + static_cast<int>(random() % 6));
    const std::int32_t start = m.program->getAddress();
    emitTree(*m.program, *tree);
    m.program->emit(position_t(), Program::halt);

    KindState state(Kind::symbolic);
    Direct direct;
    direct.ints.assign(8, 0);
    // The starting values respect the declared ranges: 0 to 3 for a, -1000 to 1000 for m. Both
    // sides must start from the same values, hence the copy into the state below.
    direct.ints[0] = static_cast<std::int32_t>(random() % 4);
    for (std::size_t k = 1; k < 7; ++k) {
      direct.ints[k] = static_cast<std::int32_t>(random() % 2001) - 1000;
    }
    direct.ints[7] = randomConstant(random);
    std::copy(direct.ints.begin(), direct.ints.end(), state.ints().begin());

    std::optional<std::string> expectedFailure;
    std::int32_t expected = 0;
    try {
      // On a throw, `direct.ints` keeps the stores made before the failure; they are part of the
      // expected result.
      expected = direct.eval(*tree);
    } catch (const Failure &f) {
      expectedFailure = f.text;
      ++failures;
    }
    const Machine::Outcome outcome = m.run(&state, start);
    // Compares optionals: both runs must succeed, or both must fail with the same text.
    ASSERT_EQ(outcome.failure, expectedFailure) << "round " << round;
    if (!expectedFailure) {
      ASSERT_EQ(outcome.value, expected) << "round " << round;
      // A finished run leaves exactly its one result.
      ASSERT_EQ(m.program->execute(&state, m.emit("halt")), 0);
    }
    // Runs after failed rounds too, so the interpreter must neither undo earlier stores nor carry
    // out later ones.
    for (std::size_t k = 0; k < 8; ++k) {
      ASSERT_EQ(state.ints()[k], direct.ints[k]) << "round " << round << ", slot " << k;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(failures, 100);
  // With 3000 rounds, the two bounds demand at least 101 failing and 101 succeeding trees, so a
  // change to the generator cannot quietly leave one side untested.
  EXPECT_LT(failures, 2900);
}

} // namespace
