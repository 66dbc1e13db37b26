// Function bodies: the entry, return slot and frame of a compiled function, the code of each
// statement form, and the initialisation of locals. Functions are compiled after the globals
// (frame variables outside any state) and run through calls in edge updates, without a state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler_test_model.h"

using compiler_test::Label;
using compiler_test::TestModel;

namespace {

// A test model whose global functions are compiled in declaration order after the globals.
struct FunctionModel {
  TestModel model;

  FunctionModel(const std::string &declarations, const std::vector<std::string> &updates,
                bool optimise = false)
      : model(declarations, edges(updates), optimise) {}

  static std::vector<std::vector<Label>> edges(const std::vector<std::string> &updates) {
    std::vector<std::vector<Label>> result;
    for (const std::string &u : updates) {
      result.push_back({{"assignment", u}});
    }
    return result;
  }

  /// Compiles every global function; returns the code address where `name`'s code starts.
  /// Globals with list initialisers, which the test model leaves out, get them first.
  std::int32_t compileFunctions(const std::string &name = std::string()) {
    Program &p = model.program();
    for (Symbol *s = model.compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (s->isVariable && !s->value.empty() && s->value.getKind() == VEXA::LIST) {
        const std::int32_t start = p.getAddress();
        model.compiler->initialiseLocal(*s, s->value);
        p.emit(VEXA::position_t(), Program::halt);
        p.execute(nullptr, start);
      }
    }
    std::int32_t start = -1;
    for (Symbol *s = model.compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (s->type.is(VEXA::FUNCTION)) {
        if (s->name == name) {
          start = model.program().getAddress();
        }
        model.compiler->compileFunction(*s, false);
      }
    }
    return start;
  }

  /// The code of function `name` as the listing helper writes it.
  std::string code(const std::string &name) { return model.listing(compileFunctions(name)); }

  std::int32_t run(std::size_t update) { return model.run(model.update(update)); }

  /// The value of the first variable called `name` (frame variables are named after their
  /// declarations).
  std::int32_t value(const std::string &name) {
    Variable *v = model.system().findVariable(name);
    EXPECT_NE(v, nullptr) << name;
    return v != nullptr ? v->getValue(nullptr) : -1;
  }
};

struct CodeCase {
  const char *declarations;
  const char *code;
};

// Sequences as the generator writes them, optimiser off. Jump targets are relative to the
// function's entry.
TEST(CompilerFunctionCode, StatementPatterns) {
  const CodeCase cases[] = {
      // A void function without return ends with one; a bare return emits only return.
      {"void f() { }", "return"},
      {"void f() { return; }", "return; return"},
      // Variable 0 is the system's own; a is 1, f's constant 2, its return slot 3.
      {"int a; void f() { a = 1; }", "push 1; push 1; store; pop; return"},
      {"int a; void f() { if (a) a = 1; }",
       "push 1; loadN 1; jmpz +12; push 1; push 1; store; pop; return"},
      {"int a; void f() { if (a) a = 1; else a = 2; }",
       "push 1; loadN 1; jmpz +14; push 1; push 1; store; pop; jmp +20; push 1; push 2; store; "
       "pop; return"},
      {"int a; void f() { while (a < 3) a++; }",
       "push 1; loadN 1; push 3; lt; jmpz +24; push 1; copy; load; swap; copy; load; push 1; "
       "plus; store; pop; pop; jmp +0; return"},
      {"int a; void f() { do a++; while (a < 3); }",
       "push 1; copy; load; swap; copy; load; push 1; plus; store; pop; pop; push 1; loadN 1; "
       "push 3; lt; not; jmpz +0; return"},
      {"int a; void f() { for (a = 0; a < 2; a++) { } }",
       "push 1; push 0; store; pop; push 1; loadN 1; push 2; lt; jmpz +30; push 1; copy; load; "
       "swap; copy; load; push 1; plus; store; pop; pop; jmp +6; return"},
      // The loop variable k is variable 4; its address stays pushed while the body runs.
      {"int a; void f() { for (k : int[0,2]) { a = k; } }",
       "push 4; push 0; store; push 1; push 4; loadN 1; store; pop; load; push -2; plus; "
       "jmpz +26; push 4; push 1; increment; jmp +5; return"},
      // An empty range emits nothing at all, not even the first store.
      {"int a; void f() { for (k : int[3,1]) { a = k; } }", "return"},
      {"bool b; void f() { assert(b); }", "push 1; loadN 1; assert; return"},
      // The returned value goes where the return slot (variable 3) points.
      {"int a; int f() { return a + 1; }", "lid 3; push 1; loadN 1; push 1; plus; store; return"},
      {"int a; int f() { return a; }", "lid 3; push 1; assignN 1; return"},
      {"double d; double f() { return d * 2.0; }",
       "lid 3; push 1; doubleLoadN 1; doublePush 2; doubleMul; doubleStore; return"},
      // Locals: a record from a list takes one storeN; a bool from an integer is normalised.
      {"int f() { struct { int x; int y; } r = { 1, 2 }; return r.x; }",
       "push 3; push 1; push 2; storeN 2; pop; lid 2; push 3; push 0; plus; assignN 1; return"},
      {"int f() { bool b = 5; return b; }",
       "push 3; push 5; not; not; storeN 1; pop; lid 2; push 3; assignN 1; return"},
  };
  for (const CodeCase &c : cases) {
    SCOPED_TRACE(c.declarations);
    FunctionModel m(c.declarations, {});
    ASSERT_EQ(m.model.errors, "");
    EXPECT_EQ(m.code("f"), c.code);
  }
}

TEST(CompilerFunctionCode, EntryReturnSlotAndFrame) {
  FunctionModel m("int a; int f(int p, int &q) { int l = p; return l + q; }", {});
  ASSERT_EQ(m.model.errors, "");
  const std::int32_t start = m.compileFunctions("f");
  Symbol *f = m.model.global("f");
  System &system = m.model.system();
  // a is 1; f's constant 2 holds the entry, 3 is the return slot, then p, q and l.
  EXPECT_EQ(f->getOffset(), 2);
  EXPECT_EQ(system.getVariable(2)->getValue(nullptr), start);
  EXPECT_EQ(system.getVariable(3)->getName(), "return");
  const Symbol *p = f->getFirstChild()->getNext();
  const Symbol *q = p->getNext();
  const Symbol *l = q->getNext();
  EXPECT_EQ(p->getOffset(), 4);
  EXPECT_EQ(q->getOffset(), 5);
  EXPECT_EQ(l->getOffset(), 6);
  EXPECT_TRUE(p->isParameter);
  EXPECT_TRUE(q->isParameter);
  EXPECT_FALSE(l->isParameter);
  EXPECT_EQ(system.getVariable(6)->getName(), "l");
  // The scope is back at the root afterwards.
  EXPECT_EQ(m.model.compiler->getCurrentScope(), m.model.compiler->getRootScope());
}

struct RunCase {
  const char *declarations;
  const char *update;
  std::int32_t value;
};

class CompilerFunctionRun : public testing::TestWithParam<bool> {};

TEST_P(CompilerFunctionRun, StatementsComputeWhatTheyShould) {
  const RunCase cases[] = {
      // The loop over [0, 2] runs three times and leaves its variable at 2.
      {"int r; int f() { int n = 0; for (k : int[0,2]) { n = n * 10 + k + 1; } return n; }",
       "r = f()", 123},
      {"int r; int f() { int n = 0; for (k : int[3,1]) { n++; } return n; }", "r = f()", 0},
      // A do-while whose condition is false runs once.
      {"int r; int f() { int n = 0; do { n++; } while (false); return n; }", "r = f()", 1},
      {"int r; int f() { int n = 0; while (n < 0) { n++; } return n; }", "r = f()", 0},
      {"int r; int f() { int n = 0; int i; for (i = 0; i < 5; i++) n += i; return n; }", "r = f()",
       10},
      {"int r; int f(int x) { if (x > 2) return 1; else return 2; }", "r = f(3) * 10 + f(2)", 12},
      {"int r; int f(int x) { if (x > 2) { return 1; } return 2; }", "r = f(0)", 2},
      {"int r; int f() { bool b = 5; return b; }", "r = f()", 1},
      {"int r; int f() { struct { int x; int y; } p = { 3, 4 }; return p.x * p.y; }", "r = f()",
       12},
      // Locals start from their default, the range's end nearest 0 when 0 lies outside.
      {"int r; int f() { int[2,5] v; int w; return v * 10 + w; }", "r = f()", 20},
      // Locals are initialised on every call.
      {"int r; int f() { int n = 1; n++; return n; }", "r = f() + f()", 4},
      // A nested block's locals are initialised where the block begins.
      {"int r; int f() { int n = 1; { int m = n + 1; n = m * 3; } return n; }", "r = f()", 6},
      // A bool function returns an integer in its range as it is.
      {"int r; bool f(int x) { return x; }", "r = f(1) + f(0)", 1},
      {"int r; int a = 1; bool f() { return a; }", "r = f()", 1},
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.declarations);
    FunctionModel m(c.declarations, {c.update}, GetParam());
    ASSERT_EQ(m.model.errors, "");
    m.compileFunctions();
    m.run(0);
    EXPECT_EQ(m.value("r"), c.value);
  }
}

// An integer stored into a bool is range-checked like every other assignment: by the result of a
// bool function and by a bool value parameter given integer storage. A bool local initialised
// with an integer, and an integer value given for a bool parameter, take its truth.
TEST_P(CompilerFunctionRun, IntegersStoredIntoBoolsAreRangeChecked) {
  struct Case {
    const char *declarations;
    const char *update;
    const char *failure; ///< the run's failure, or null when it gives `value`
    std::int32_t value;
  };
  const Case cases[] = {
      {"int r; bool f() { return 5; }", "r = f()",
       "Assignment of value '5' to variable 'return return value' is out of range", 0},
      {"int r; bool f(int x) { return x; }", "r = f(7)",
       "Assignment of value '7' to variable 'return return value' is out of range", 0},
      {"int r; int a = -1; bool f() { return a; }", "r = f()",
       "Assignment of value '-1' to variable 'return return value' is out of range", 0},
      {"int r; int g = 5; void f(bool b) { r = b; }", "f(g)",
       "Assignment of value '5' to variable 'b' is out of range", 0},
      {"int r; int a[2] = { 0, 2 }; int f(bool b) { return b; }", "r = f(a[1])",
       "Assignment of value '2' to variable 'b' is out of range", 0},
      {"int r; int g = 5; void f(bool b) { r = b; }", "f(g - 4)", nullptr, 1},
      {"int r; void f(bool b) { r = b; }", "f(5)", nullptr, 1},
      {"int r; int g = 5; int f() { bool b = g; return b; }", "r = f()", nullptr, 1},
      {"int r; bool f() { return 1; }", "r = f() + f()", nullptr, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declarations);
    FunctionModel m(c.declarations, {c.update}, GetParam());
    ASSERT_EQ(m.model.errors, "");
    m.compileFunctions();
    if (c.failure == nullptr) {
      m.run(0);
      EXPECT_EQ(m.value("r"), c.value);
      continue;
    }
    try {
      m.run(0);
      ADD_FAILURE() << "ran to its end";
    } catch (const std::exception &e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
  }
}

TEST_P(CompilerFunctionRun, LoopVariableEndsAtTheUpperBound) {
  FunctionModel m("int r = 0; void f() { for (k : int[0,2]) { r++; } }", {"f()"}, GetParam());
  ASSERT_EQ(m.model.errors, "");
  m.compileFunctions();
  m.run(0);
  EXPECT_EQ(m.value("r"), 3);
  EXPECT_EQ(m.value("k"), 2);
}

// Doubles travel on their own stack: locals that hold doubles, alone or among integers, are
// initialised one word at a time, and a double computed only for its effect is dropped.
TEST_P(CompilerFunctionRun, DoubleLocals) {
  const char *const cases[][2] = {
      {"double g; void f() { double x = 1.5; g = x * 2; }", "3"},
      {"double g; void f() { double xs[3]; xs[1] = 2.5; g = xs[0] + xs[1] + xs[2]; }", "2.5"},
      {"double g; void f() { double xs[2] = { 1.25, 2.0 }; g = xs[0] + xs[1]; }", "3.25"},
      {"double g; double d = 0.75; void f() { double y = d; g = y; }", "0.75"},
      {"double g; double gs[2] = { 0.5, 0.25 }; void f() { double ys[2] = gs; g = ys[0] + ys[1]; }",
       "0.75"},
      {"double g; double d = 0.5; void f() { int k = 0; while (k < 3000) { d * 2.0; k++; } "
       "g = k; }",
       "3000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c[0]);
    FunctionModel m(c[0], {"f()"}, GetParam());
    ASSERT_EQ(m.model.errors, "");
    m.compileFunctions();
    m.run(0);
    EXPECT_EQ(m.model.variable("g").getDouble(nullptr), std::stod(c[1]));
  }
}

TEST_P(CompilerFunctionRun, AssertionTestsTheValue) {
  const std::string text = "bool b; void f() { assert(b); }";
  FunctionModel m(text, {"f()"}, GetParam());
  ASSERT_EQ(m.model.errors, "");
  m.compileFunctions();
  try {
    m.run(0);
    FAIL() << "a false assertion passed";
  } catch (const CannotEvaluateExpression &e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
    // The failure points at the asserted expression.
    const auto *f = static_cast<const VEXA::function_t *>(m.model.global("f")->record);
    const auto *statement = dynamic_cast<const VEXA::AssertStatement *>(f->body->back());
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(e.getPosition().start, statement->expr.getPosition().start);
    EXPECT_EQ(e.getPosition().end, statement->expr.getPosition().end);
    EXPECT_NE(e.getPosition().end, VEXA::position_t().end);
  }
  m.model.variable("b").setValue(nullptr, 1);
  EXPECT_NO_THROW(m.run(0));
}

INSTANTIATE_TEST_SUITE_P(OptimiserOffAndOn, CompilerFunctionRun, testing::Bool());

TEST(CompilerFunctionErrors, StatementsWithoutCodeAndFrameLimits) {
  // A clock local has no frame form.
  FunctionModel m("void f() { clock x; }", {});
  ASSERT_EQ(m.model.errors, "");
  EXPECT_THROW(m.compileFunctions(), CompileError);
  EXPECT_EQ(m.model.compiler->getCurrentScope(), m.model.compiler->getRootScope());

  // Statement forms without code stop the compile.
  FunctionModel n("void f() { }", {});
  ASSERT_EQ(n.model.errors, "");
  VEXA::BreakStatement brk;
  VEXA::ContinueStatement cont;
  EXPECT_THROW(brk.accept(n.model.compiler.get()), Bug);
  EXPECT_THROW(cont.accept(n.model.compiler.get()), Bug);
}

} // namespace
