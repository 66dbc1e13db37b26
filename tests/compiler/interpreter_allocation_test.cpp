// Compiled expressions run in the innermost loop of every search and simulation and must never
// touch the heap. This binary's global allocation functions count every call made while
// counting is on (the rest of the binary's tests are unaffected).

#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/program_expression.h"
#include "interpreter_fixture.h"

#include "counting_allocator.h"

using karvel::test::gAllocations;
using karvel::test::gCounting;

namespace {

using interpreter_test::Kind;
using interpreter_test::KindState;
using interpreter_test::Machine;

TEST(InterpreterAllocation, NothrowAllocationsPairWithTheReplacedDeletes) {
  // Every test of this binary shares the replaced allocator: a library buffer taken with the
  // nothrow form and given back with delete must not trip the sanitizer.
  std::vector<int> values{5, 3, 1, 4, 2};
  std::stable_sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(InterpreterAllocation, EvaluationsAllocateNothing) {
  Machine m;
  // A guard with array indexing and a conjunction, an update with stores and a function call,
  // and double code.
  const char *const texts[] = {
      "push 1; lid 0; array 6 1; load; push 5; lt; lid 7; push 0; le; and; halt",
      "storeIPop 1 3; push 2; lid 1; push 1; plus; store; pop; push 12; call; halt",
      "push 8; doubleLoad; doublePush 2.5; doubleMul; doublePush 1; doubleLT; halt",
  };
  const std::int32_t function = m.emit("push 3; lid 1; push 1; plus; store; pop; return");
  m.setFunction(function);
  std::vector<ExpressionRef> expressions;
  for (const char *text : texts) {
    expressions.emplace_back(m.program->makeExpression(m.emit(text), {}, {}));
  }
  KindState concrete(Kind::concrete);
  KindState symbolic(Kind::symbolic);
  std::int64_t sum = 0;
  gAllocations = 0;
  gCounting = true;
  for (int k = 0; k < 100000; ++k) {
    for (const ExpressionRef &e : expressions) {
      sum += e->evaluate(k % 2 == 0 ? &concrete : &symbolic);
    }
  }
  gCounting = false;
  EXPECT_EQ(gAllocations, 0);
  EXPECT_GT(sum, 0);
}

} // namespace
