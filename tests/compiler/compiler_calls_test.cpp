// Calls of model functions (result variables per call site, parameters written after all
// arguments, temporaries for values given to references) and the unrolled quantifiers; a table
// of small model functions run without a state, optimiser off and on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler_test_model.h"

using compiler_test::Label;
using compiler_test::TestModel;

namespace {

std::vector<std::vector<Label>> updates(const std::vector<std::string> &texts) {
  std::vector<std::vector<Label>> edges;
  for (const std::string &t : texts) {
    edges.push_back({{"assignment", t}});
  }
  return edges;
}

// Gives every global its declared list initialiser, which the test model leaves out.
void initialiseLists(TestModel &m) {
  Program &p = m.program();
  for (Symbol *s = m.compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
    if (s->isVariable && !s->value.empty() && s->value.getKind() == VEXA::LIST) {
      const std::int32_t start = p.getAddress();
      m.compiler->initialiseLocal(*s, s->value);
      p.emit(VEXA::position_t(), Program::halt);
      p.execute(nullptr, start);
    }
  }
}

void compileFunctions(TestModel &m) {
  initialiseLists(m);
  for (Symbol *s = m.compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
    if (s->type.is(VEXA::FUNCTION)) {
      m.compiler->compileFunction(*s, false);
    }
  }
}

std::int32_t count(const std::string &text, const std::string &word) {
  std::int32_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++n;
  }
  return n;
}

TEST(CompilerCallCode, VoidCallLeavesZero) {
  TestModel m("int a; void g() { a = 4; }", updates({"g()"}));
  ASSERT_EQ(m.errors, "");
  compileFunctions(m);
  // g is variable 2: its address, the argument-free call, then 0 in place of a value.
  EXPECT_EQ(m.code(m.update(0)), "push 2; call; push 0");
  EXPECT_EQ(m.run(m.update(0)), 0);
  EXPECT_EQ(m.variable("a").getValue(nullptr), 4);
}

TEST(CompilerCallCode, CallingConvention) {
  // a is variable 1, f 2 (entry), 3 its return slot, 4 its parameter x; the call's result goes
  // to variable 5, made when the call is compiled. The return slot is written before the call
  // and again after every argument; the parameter only once all arguments are evaluated.
  TestModel m("int a; int f(int x) { return x; }", updates({"f(a)"}));
  ASSERT_EQ(m.errors, "");
  compileFunctions(m);
  EXPECT_EQ(m.code(m.update(0)),
            "push 2; copy; push 1; plus; push 5; store; pop; "
            "push 2; push 2; plus; push 1; push 2; push 1; plus; push 5; store; pop; "
            "assignN 1; pop; call; push 5");
  EXPECT_EQ(m.system().getVariable(5)->getName(), "return return value");
}

TEST(CompilerCallCode, ValueForAReferenceMakesATemporary) {
  TestModel m("int r; int f(const int &x) { return x + 1; }", updates({"r = f(3)"}));
  ASSERT_EQ(m.errors, "");
  compileFunctions(m);
  const std::size_t before = m.system().getVariables().size();
  const std::string code = m.code(m.update(0));
  // r 1, f 2, slot 3, x 4; result 5, temporary 6.
  ASSERT_EQ(m.system().getVariables().size(), before + 2);
  EXPECT_EQ(m.system().getVariable(6)->getName(), "");
  EXPECT_NE(code.find("push 6; swap; store; store; pop; call"), std::string::npos) << code;
  const std::int32_t start = m.program().getAddress();
  m.compiler->emitValue(m.update(0));
  m.program().emit(VEXA::position_t(), Program::halt);
  m.program().execute(nullptr, start);
  EXPECT_EQ(m.variable("r").getValue(nullptr), 4);
  EXPECT_EQ(m.system().getVariable(6 + 2)->getValue(nullptr), 3); // the second site's temporary
}

TEST(CompilerCallCode, RecordByValueIsCopied) {
  TestModel m("typedef struct { int x; int y; } Pt; Pt g = { 2, 5 }; int r;"
              "int f(Pt p) { p.x = 0; return p.y; }",
              updates({"r = f(g)"}));
  ASSERT_EQ(m.errors, "");
  compileFunctions(m);
  const std::string code = m.code(m.update(0));
  EXPECT_NE(code.find("assignN 2; pop; call"), std::string::npos) << code;
  m.run(m.update(0));
  EXPECT_EQ(m.variable("r").getValue(nullptr), 5);
  // The callee changed its copy only.
  EXPECT_EQ(m.compiler->getVariable(m.global("g")->getOffset())->getValue(nullptr), 2);
}

TEST(CompilerCallCode, NestedCallRestoresTheOuterReturnSlot) {
  TestModel m("int r; int f(int x) { return x + 1; }", updates({"r = f(f(1))"}));
  ASSERT_EQ(m.errors, "");
  compileFunctions(m);
  const std::int32_t outerBase = m.compiler->getVariableCount();
  m.run(m.update(0));
  EXPECT_EQ(m.variable("r").getValue(nullptr), 3);
  // r 1, f 2, the return slot 3: after the run it holds the outer call's base.
  EXPECT_EQ(m.system().getVariable(3)->getValue(nullptr), outerBase);
}

TEST(CompilerQuantifierCode, ForallUnrollsOneCopyPerValue) {
  TestModel m("int a[3];", {{{"guard", "forall (i : int[0,2]) a[i] > 0"}}});
  ASSERT_EQ(m.errors, "");
  EXPECT_EQ(m.code(m.guard(0)),
            "push 1; push 0; push 0; plus; array 3 1; loadN 1; push 0; le; not; jmpz +54; "
            "push 1; push 1; push 0; plus; array 3 1; loadN 1; push 0; le; not; jmpz +54; "
            "push 1; push 2; push 0; plus; array 3 1; loadN 1; push 0; le; not; jmp +56; "
            "push 0");
}

TEST(CompilerQuantifierCode, ExistsAndSumPatterns) {
  TestModel m("int a[2]; double d[2];", {{{"guard", "exists (i : int[0,1]) a[i] == 1"}},
                                         {{"assignment", "a[0] = sum (i : int[0,1]) a[i]"}},
                                         {{"guard", "(sum (i : int[0,1]) d[i]) > 1.0"}}});
  ASSERT_EQ(m.errors, "");
  EXPECT_EQ(m.code(m.guard(0)),
            "push 1; push 0; push 0; plus; array 2 1; loadN 1; push 1; eq; not; jmpz +35; "
            "push 1; push 1; push 0; plus; array 2 1; loadN 1; push 1; eq; jmp +37; push 1");
  // The accumulator starts at 0 and each copy adds its term.
  EXPECT_EQ(m.code(m.update(1)), "push 1; push 0; push 0; plus; array 2 1; push 0; "
                                 "push 1; push 0; push 0; plus; array 2 1; loadN 1; plus; "
                                 "push 1; push 1; push 0; plus; array 2 1; loadN 1; plus; store");
  const std::string doubles = m.code(m.guard(2));
  EXPECT_EQ(count(doubles, "doublePlus"), 2) << doubles;
  EXPECT_EQ(doubles.rfind("doublePush 0; push 3", 0), 0u) << doubles;
}

struct QuantifierCase {
  const char *text;
  std::int32_t value;
};

class CompilerQuantifierRun : public testing::TestWithParam<bool> {};

TEST_P(CompilerQuantifierRun, Results) {
  const QuantifierCase cases[] = {
      // Empty ranges.
      {"r = forall (i : int[1,0]) a[i] > 100", 1},
      {"r = exists (i : int[1,0]) a[i] > 100", 0},
      {"r = sum (i : int[1,0]) a[i]", 0},
      // a = {3, 0, 5}
      {"r = forall (i : int[0,2]) a[i] >= 0", 1},
      {"r = forall (i : int[0,2]) a[i] > 0", 0},
      {"r = forall (i : int[0,0]) a[i] > 0", 1},
      {"r = exists (i : int[0,2]) a[i] == 5", 1},
      {"r = exists (i : int[0,2]) a[i] == 4", 0},
      {"r = exists (i : int[0,1]) a[i] == 3", 1},
      {"r = sum (i : int[0,2]) a[i]", 8},
      {"r = sum (i : int[0,2]) i * a[i]", 10},
      {"r = sum (i : int[0,1]) sum (j : int[1,2]) a[i] * a[j]", 15},
      {"r = forall (i : int[0,1]) exists (j : int[0,2]) a[j] > a[i]", 1},
      {"r = (sum (i : int[0,2]) d[i]) > 3.2", 1},
      {"r = (sum (i : int[0,2]) d[i]) > 3.3", 0},
      // A scalar set of three values counts like int[0,2].
      {"r = sum (s : S) 1", 3},
  };
  for (const QuantifierCase &c : cases) {
    SCOPED_TRACE(c.text);
    TestModel m(
        "typedef scalar[3] S; int r; int a[3] = { 3, 0, 5 }; double d[3] = { 1.5, 0.0, 1.75 };",
        updates({c.text}), GetParam());
    ASSERT_EQ(m.errors, "");
    initialiseLists(m);
    m.run(m.update(0));
    EXPECT_EQ(m.variable("r").getValue(nullptr), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(OptimiserOffAndOn, CompilerQuantifierRun, testing::Bool());

struct FunctionCase {
  const char *declarations;
  const char *update;
  std::int32_t value;
};

class CompilerCallRun : public testing::TestWithParam<bool> {};

// Small model functions with results worked out by hand.
TEST_P(CompilerCallRun, ModelFunctions) {
  const FunctionCase cases[] = {
      {"int r; void g() { r = 7; }", "g()", 7},
      {"int r; int sq(int x) { return x * x; }", "r = sq(3) + sq(4)", 25},
      {"int r; int sq(int x) { return x * x; } int f(int x) { return sq(x) + sq(x + 1); }",
       "r = f(2)", 13},
      // The same function in its own argument, at several depths.
      {"int r; int inc(int x) { return x + 1; }", "r = inc(inc(inc(0)))", 3},
      {"int r; int add(int x, int y) { return x + y; }", "r = add(add(1, 2), add(3, 4))", 10},
      {"int r; int sub(int x, int y) { return x - y; }", "r = sub(10, sub(5, 2))", 7},
      // Loops.
      {"int r; int fact(int n) { int p = 1; while (n > 1) { p *= n; n--; } return p; }",
       "r = fact(6)", 720},
      {"int r; int upTo(int n) { int s = 0; int i; for (i = 1; i <= n; i++) s += i; return s; }",
       "r = upTo(10)", 55},
      {"int r; int a[4] = { 4, 1, 3, 2 };"
       "int maxOf() { int m = a[0]; for (i : int[1,3]) { if (a[i] > m) m = a[i]; } return m; }",
       "r = maxOf()", 4},
      // Early returns.
      {"int r; int a[4] = { 4, 1, 3, 2 };"
       "int find(int v) { for (i : int[0,3]) { if (a[i] == v) return i; } return -1; }",
       "r = find(3) * 10 + find(9)", 19},
      {"int r; int sign(int x) { if (x < 0) return -1; if (x == 0) return 0; return 1; }",
       "r = sign(-5) * 100 + sign(0) * 10 + sign(8)", -99},
      // Reference parameters write through; a value for a reference gets a temporary.
      {"int r; int s; void swap(int &x, int &y) { int t = x; x = y; y = t; }",
       "r = 1, s = 2, swap(r, s), r = r * 10 + s", 21},
      {"int r; int a[3] = { 1, 2, 3 }; void bump(int &x) { x += 10; }",
       "bump(a[1]), r = a[0] + a[1] + a[2]", 16},
      {"int r; int twice(const int &x) { return 2 * x; }", "r = twice(21)", 42},
      {"int r; int a[3] = { 5, 6, 7 }; int total(int v[3]) { return v[0] + v[1] + v[2]; }",
       "r = total(a)", 18},
      {"int r; int a[3] = { 5, 6, 7 }; void clear(int v[3]) { v[0] = 0; }", "clear(a), r = a[0]",
       5},
      {"int r; int a[3] = { 5, 6, 7 }; void clear(int &v[3]) { v[0] = 0; }", "clear(a), r = a[0]",
       0},
      // Records and arrays of records.
      {"typedef struct { int x; int y; } Pt; int r; Pt p = { 3, 4 };"
       "int dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }",
       "r = dot(p, p)", 25},
      {"typedef struct { int x; int y; } Pt; int r; Pt ps[3] = { { 1, 2 }, { 3, 4 }, { 5, 6 } };"
       "int sumY() { int s = 0; for (i : int[0,2]) s += ps[i].y; return s; }",
       "r = sumY()", 12},
      {"typedef struct { int x; int y; } Pt; int r; Pt ps[2] = { { 1, 2 }, { 3, 4 } };"
       "void flip(Pt &q) { int t = q.x; q.x = q.y; q.y = t; }",
       "flip(ps[1]), r = ps[1].x * 10 + ps[1].y", 43},
      {"typedef struct { int x; int y; } Pt; int r;"
       "Pt make(int a) { Pt q = { a, a + 1 }; return q; } int y(Pt q) { return q.y; }",
       "r = y(make(4)) * 10 + make(2).x", 52},
      // Conversions at the parameter.
      // An integer value given for a bool is its truth; integer storage is copied (a value out
      // of the bool's range fails: CompilerFunctionRun.IntegersStoredIntoBoolsAreRangeChecked).
      {"int r; int a = 1; int f(bool b) { return b; }", "r = f(5) * 100 + f(a) * 10 + f(0)", 110},
      {"int r; double g; double half(double x) { return x / 2; }", "g = half(3), r = g * 10 == 15",
       1},
      {"int r; double h = 2.5; double twice(double x) { return 2 * x; }", "r = twice(h) == 5.0", 1},
      {"int r; double h = 2.5; void scale(double &x) { x = x * 3; }", "scale(h), r = h == 7.5", 1},
      // Quantifiers inside functions, over parameters.
      {"int r; int a[3] = { 1, 0, 1 };"
       "bool all(int v) { return forall (i : int[0,2]) a[i] == v; }"
       "int count(int v) { return sum (i : int[0,2]) (a[i] == v); }",
       "r = all(1) * 100 + count(1) * 10 + count(0)", 21},
  };
  for (const FunctionCase &c : cases) {
    SCOPED_TRACE(c.declarations);
    SCOPED_TRACE(c.update);
    TestModel m(c.declarations, updates({c.update}), GetParam());
    ASSERT_EQ(m.errors, "");
    compileFunctions(m);
    m.run(m.update(0));
    EXPECT_EQ(m.variable("r").getValue(nullptr), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(OptimiserOffAndOn, CompilerCallRun, testing::Bool());

// While a dynamic template is compiled, a call's temporaries are dynamic variables too: a static
// one would renumber every dynamic variable already in use.
TEST(CompilerCallCode, TemporariesFollowTheDynamicFlag) {
  TestModel m("int r; int f(const int &x) { return x; }", updates({"r = f(3)"}));
  ASSERT_EQ(m.errors, "");
  compileFunctions(m);
  m.compiler->setCompilingDynamic(true);
  Variable *dynamic = m.system().addSystemMeta("dyn", 0, 10, 0, true);
  const std::int32_t number = dynamic->getNumber();
  const std::size_t statics = m.system().getVariables().size();
  m.compiler->emitExpression(m.update(0));
  EXPECT_EQ(m.system().getVariables().size(), statics);
  EXPECT_EQ(m.compiler->getVariable(number), dynamic);
  m.compiler->setCompilingDynamic(false);
}

} // namespace
