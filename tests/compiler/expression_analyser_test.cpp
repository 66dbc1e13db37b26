// Expression analysis over small type-checked models: value ranges of types and expressions,
// possible indices of lvalues, and read and write sets, also through called functions.
#include <gtest/gtest.h>

#include <memory>

#include "compiler/expression_analyser.h"
#include "compiler_test_model.h"

using compiler_test::Label;
using compiler_test::TestModel;
using VEXA::expression_t;
using VEXA::range_t;

namespace {

std::vector<std::vector<Label>> updates(const std::vector<std::string> &texts) {
  std::vector<std::vector<Label>> edges;
  for (const auto &t : texts) {
    edges.push_back({{"assignment", t}});
  }
  return edges;
}

std::string text(const range_t &r) {
  return "[" + std::to_string(r.lower) + ", " + std::to_string(r.upper) + "]";
}

// A test model whose functions have their frames laid out as the compiler lays them out, with an
// analyser over its global scope.
struct Analysed {
  Analysed(const std::string &globals, const std::vector<std::string> &texts)
      : model(globals, updates(texts)) {
    if (!model.errors.empty()) {
      return;
    }
    Compiler &c = *model.compiler;
    for (Symbol *f = c.getRootScope()->getFirstChild(); f; f = f->getNext()) {
      if (!f->type.is(VEXA::FUNCTION)) {
        continue;
      }
      for (Symbol *local = f->getFirstChild(); local; local = local->getNext()) {
        if (local->isReference || holdsValues(local->type)) {
          c.addFrameVariables(f->name + ".", *local, false);
        }
      }
    }
    analyser = ExpressionAnalyserRef(new ExpressionAnalyser(&c));
    analyser->setScope(c.getRootScope());
  }

  expression_t update(std::size_t i) { return model.update(i); }
  std::int32_t number(const std::string &name) { return model.global(name)->getOffset(); }

  VariableSet reads(std::size_t i) {
    VariableSet r;
    analyser->collectReads(update(i), r);
    return r;
  }
  VariableSet writes(std::size_t i) {
    VariableSet w;
    analyser->collectWrites(update(i), w);
    return w;
  }
  std::vector<std::uint32_t> indices(const expression_t &e) {
    PossibleIndexSet set;
    analyser->collectPossibleIndex(e, set);
    std::vector<std::uint32_t> numbers;
    for (const PossibleIndex &p : set) {
      numbers.push_back(p.number);
    }
    return numbers;
  }

  TestModel model;
  ExpressionAnalyserRef analyser;
};

const char *const rangeGlobals =
    "int n; int[2,5] x; int[0,3] y; int[-2,3] z; int[-10,10] w; int[1,5] p; int[0,0] zero;"
    "int[-1,1] v; int[-1,2] m; int[0,4] q, q2; bool c; int[1,3] k; int[0,2] a[4];"
    "int big; int[2147483000, 2147483647] huge; bool flag;";

struct RangeCase {
  const char *expression;
  range_t range;
};

TEST(ExpressionRanges, OfTypesAndExpressions) {
  const RangeCase cases[] = {
      {"n", {-32767, 32767}}, // an int without bounds: symmetric, not down to -32768
      {"x", {2, 5}},
      {"c", {0, 1}},
      {"x + 1", {3, 6}},
      {"x - y", {-1, 5}},
      {"x / z", {-5, 5}}, // divisors -2..3 stand in as -1 and 1
      {"x / y", {0, 5}},  // divisor 0..3 from 1 on
      {"7 % 3", {1, 1}},
      {"-7 % 3", {-1, -1}}, // the remainder has the dividend's sign
      {"w % 4", {-4, 4}},
      {"x * z", {-10, 15}},
      {"-x", {-5, -2}},
      {"!p", {0, 0}},
      {"!zero", {1, 1}},
      {"!v", {0, 1}},
      {"c ? 5 : 10", {5, 10}},
      {"k ? 5 : 10", {5, 5}},
      {"zero ? 5 : 10", {10, 10}},
      {"x < y", {0, 1}},
      {"y < x", {0, 1}},
      {"x > 6", {0, 0}},
      {"x >= 2", {1, 1}},
      {"zero == 0", {1, 1}},
      {"x != y + 10", {1, 1}},
      {"x && zero", {0, 0}},
      {"p || c", {1, 1}},
      {"x <? z", {-2, 3}},
      {"x >? z", {2, 5}},
      {"sum (i : int[1,3]) a[i]", {0, 6}},
      {"sum (i : int[0,3]) i", {6, 6}},
      {"x++", {2, 5}},
      {"++x", {3, 5}}, // stored back, so still within the declared range
      {"--x", {2, 4}},
      {"x = 9", {9, 5}}, // outside the declared range: no value
      {"x += 1", {3, 5}},
      {"flag = 5", {1, 1}},                 // a boolean stores the truth of the value
      {"huge + 1", {INT32_MIN, INT32_MAX}}, // leaves 32 bits: wraps, so anything
  };
  std::vector<std::string> texts;
  for (const RangeCase &c : cases) {
    texts.push_back(c.expression);
  }
  Analysed t(rangeGlobals, texts);
  ASSERT_EQ(t.model.errors, "");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const range_t r = t.analyser->getRange(t.update(i));
    EXPECT_EQ(text(r), text(cases[i].range)) << cases[i].expression;
  }
}

// Bitwise operators must cover every result: 4 & 4 is 4, 2 | 1 is 3, -1 ^ 0 is -1.
TEST(ExpressionRanges, BitwiseOperatorsCoverEveryResult) {
  const RangeCase cases[] = {
      {"q & q2", {0, 7}},
      {"m | y", {-4, 3}},
      {"m ^ y", {-4, 3}},
      {"x & m", {0, 7}},
      {"-x | y", {-8, -1}},
      {"-x ^ -x", {0, 7}},
      {"q << 2", {0, 16}},
      {"-x << 1", {-10, -4}},
      {"w >> 1", {-5, 5}},
      {"-x >> y", {-5, -1}},
      {"huge << 1", {INT32_MIN, INT32_MAX}},
  };
  std::vector<std::string> texts;
  for (const RangeCase &c : cases) {
    texts.push_back(c.expression);
  }
  Analysed t(rangeGlobals, texts);
  ASSERT_EQ(t.model.errors, "");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(text(t.analyser->getRange(t.update(i))), text(cases[i].range)) << cases[i].expression;
  }
}

TEST(ExpressionRanges, SumOverNoValuesIsZero) {
  Analysed t("const int N = 0; int[0,2] a[4];", {"sum (i : int[1,N]) a[i]"});
  ASSERT_EQ(t.model.errors, "");
  EXPECT_EQ(text(t.analyser->getRange(t.update(0))), "[0, 0]");
}

TEST(ExpressionRanges, ConstantsGiveTheirValues) {
  Analysed t("const int K[3] = {4, -2, 9}; int[0,1] i; int[0,2] j;", {"K[i]", "K[j]", "K[2]"});
  ASSERT_EQ(t.model.errors, "");
  // The compiler keeps global constants as constants: lay K out as such.
  Symbol &k = *t.model.global("K");
  const std::int32_t first = t.model.system().addConstant(4, false)->getNumber();
  t.model.system().addConstant(-2, false);
  t.model.system().addConstant(9, false);
  k.setOffset(first);
  EXPECT_EQ(text(t.analyser->getRange(t.update(0))), "[-2, 4]");
  EXPECT_EQ(text(t.analyser->getRange(t.update(1))), "[-2, 9]");
  EXPECT_EQ(text(t.analyser->getRange(t.update(2))), "[9, 9]");
}

TEST(ExpressionRanges, UndefinedRangesAreReportedNotGuessed) {
  Analysed t("double d; clock x; int[0,3] i; chan ch;", {"d = 1.5", "x = 2", "i = 2"});
  ASSERT_EQ(t.model.errors, "");
  const struct {
    expression_t e;
    const char *message;
  } cases[] = {
      {t.update(0)[1], "getRange: 1.5"},
      {t.update(0)[0], "ExpressionAnalyser::getRange(type_t): "},
      {t.update(1), "ExpressionAnalyser::getRange(type_t): "},
  };
  for (const auto &c : cases) {
    try {
      t.analyser->getRange(c.e);
      ADD_FAILURE() << c.e.toString() << " has a range";
    } catch (const UndefinedRangeException &failure) {
      EXPECT_EQ(std::string(failure.what()).rfind(c.message, 0), 0u) << failure.what();
    }
  }
  // The type of a whole declaration is answered by its own rule.
  EXPECT_EQ(text(t.analyser->getRange(t.model.global("i")->type)), "[0, 3]");
}

// Every boolean has a range, whatever its kind, so that it may index an array: quantifiers,
// xor, and comparisons of doubles and records, whose operands have no integer range.
TEST(ExpressionRanges, BooleansOfEveryKindAreTruths) {
  const RangeCase cases[] = {
      {"exists (q : int[0,1]) q == 1", {0, 1}},
      {"forall (q : int[0,1]) a[q] > 0", {0, 1}},
      {"b1 xor b2", {0, 1}},
      {"(x > 1) xor (y > 3)", {1, 1}},
      {"(x > 1) xor (x > 0)", {0, 0}},
      {"d > 1.0", {0, 1}},
      {"d == d", {0, 1}},
      {"s == t", {0, 1}},
      {"s != t", {0, 1}},
      {"!(s == t) && c", {0, 1}},
      {"(d < 0.5) + x", {2, 6}},
  };
  std::vector<std::string> texts;
  for (const RangeCase &c : cases) {
    texts.push_back(c.expression);
  }
  Analysed t("typedef struct { int u; bool v; } Rec; Rec s, t; double d; bool b1, b2, c;"
             "int[2,5] x; int[0,3] y; int[0,2] a[4];",
             texts);
  ASSERT_EQ(t.model.errors, "");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(text(t.analyser->getRange(t.update(i))), text(cases[i].range)) << cases[i].expression;
  }
}

// Storage chosen by a condition, or named by an assignment, has the declared range of what it
// denotes.
TEST(ExpressionRanges, StorageThroughConditionalsAndAssignments) {
  const RangeCase cases[] = {
      {"(c ? t[0] : s).y", {0, 3}},  {"(c ? s : t[1]).y", {0, 3}},   {"++(c ? s.y : g)", {1, 3}},
      {"(c ? s.y : g) = 2", {2, 2}}, {"(c ? s.y : g) += 9", {9, 3}},
  };
  std::vector<std::string> texts;
  for (const RangeCase &c : cases) {
    texts.push_back(c.expression);
  }
  Analysed t("typedef struct { int x; int[0,3] y; } Rec; Rec s, t[2]; int[0,3] g; bool c;", texts);
  ASSERT_EQ(t.model.errors, "");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(text(t.analyser->getRange(t.update(i))), text(cases[i].range)) << cases[i].expression;
  }
}

TEST(PossibleIndices, OnlyElementsInsideTheArray) {
  Analysed t("int a[10]; int[8,12] i; int[0,1] j; int b[3]; bool c; int m[2][3];",
             {"a[i] = 1", "a[j] = 1", "(c ? a[9] : b[0]) = 1", "m[j][2] = 1", "a[3] = 1"});
  ASSERT_EQ(t.model.errors, "");
  const std::uint32_t a = t.number("a");
  const std::uint32_t b = t.number("b");
  const std::uint32_t m = t.number("m");
  EXPECT_EQ(t.indices(t.update(0)), (std::vector<std::uint32_t>{a + 8, a + 9}));
  EXPECT_EQ(t.indices(t.update(1)), (std::vector<std::uint32_t>{a, a + 1}));
  // Entries in declaration order: the elements of a before those of b.
  EXPECT_EQ(t.indices(t.update(2)), (std::vector<std::uint32_t>{a + 9, b}));
  EXPECT_EQ(t.indices(t.update(3)), (std::vector<std::uint32_t>{m + 2, m + 5}));
  const PossibleIndex unique = t.analyser->getUniqueIndex(t.update(4));
  ASSERT_NE(unique.entry, nullptr);
  EXPECT_EQ(unique.number, a + 3);
  EXPECT_EQ(t.analyser->getUniqueIndex(t.update(0)).entry, nullptr);
}

TEST(PossibleIndices, RecordFieldsAndValuesWithoutStorage) {
  Analysed t("typedef struct { int x; int y[2]; } Rec; Rec rr[2]; int[0,1] i; bool b1, b2; int n;",
             {"rr[i].y[1] = 1", "n = (b1 xor b2)", "n = n + 1"});
  ASSERT_EQ(t.model.errors, "");
  const std::uint32_t r = t.number("rr");
  EXPECT_EQ(t.indices(t.update(0)), (std::vector<std::uint32_t>{r + 2, r + 5}));
  // A value denotes no storage: a logical xor, a sum, a call adds nothing and ends nothing.
  EXPECT_TRUE(t.indices(t.update(1)[1]).empty());
  EXPECT_TRUE(t.indices(t.update(2)[1]).empty());
}

TEST(PossibleIndices, BooleanIndicesDenoteTheFirstTwoElements) {
  Analysed t("typedef struct { int u; } Rec; Rec s, t; int a[3]; bool b1, b2; double d;",
             {"a[exists (q : int[0,1]) q == 1] = 1", "a[b1 xor b2] = 1", "a[s == t] = 1",
              "a[d > 0.5] = 1"});
  ASSERT_EQ(t.model.errors, "");
  const std::uint32_t a = t.number("a");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.indices(t.update(i)), (std::vector<std::uint32_t>{a, a + 1}))
        << t.update(i).toString();
  }
}

TEST(WriteSets, OnlyWhatIsCertainlyWritten) {
  Analysed t("bool c; int x, y; int a[3]; int[0,2] i;",
             {"c ? x = 1 : x = 2", "c ? x = 1 : y = 2", "x = 1, y = 2", "a[i] = 1", "a[1]++",
              "c && (x = 1)", "x = y = 3"});
  ASSERT_EQ(t.model.errors, "");
  const std::int32_t x = t.number("x"), y = t.number("y"), a = t.number("a");
  EXPECT_EQ(t.writes(0), (VariableSet{x}));
  EXPECT_EQ(t.writes(1), (VariableSet{}));
  EXPECT_EQ(t.writes(2), (VariableSet{x, y}));
  EXPECT_EQ(t.writes(3), (VariableSet{})); // one of three elements: none for certain
  EXPECT_EQ(t.writes(4), (VariableSet{a + 1}));
  EXPECT_EQ(t.writes(5), (VariableSet{})); // the right operand may not run
  EXPECT_EQ(t.writes(6), (VariableSet{x, y}));
}

// What an update may write: where bounds flow through clock copies, missing a variable that a
// cell, a function or a reference argument writes would free a clock too early.
TEST(WriteSets, MayWritesCoverCellsCallsAndReferenceArguments) {
  Analysed t("bool c; int x, y, g, h; int a[3]; int[0,2] i;"
             "void byRef(int &r) { r = 1; }"
             "void byValue(int r) { r = 1; }"
             "void sets() { g = 1; }"
             "void inner() { h = 1; }"
             "void outer() { if (c) { inner(); } }"
             "int reads() { return x; }",
             {"a[i] = 1", "c ? x = 1 : y = 2", "c && (x = 1)", "byRef(y)", "byValue(y)", "sets()",
              "outer()", "byRef(a[i])", "x = reads()"});
  ASSERT_EQ(t.model.errors, "");
  const std::int32_t x = t.number("x"), y = t.number("y"), g = t.number("g"), h = t.number("h");
  const std::int32_t a = t.number("a");
  auto mayWrites = [&t](std::size_t i) {
    VariableSet w;
    t.analyser->collectMayWrites(t.update(i), w);
    return w;
  };
  struct Case {
    std::size_t update;
    VariableSet written;
  };
  const Case cases[] = {
      {0, {a, a + 1, a + 2}}, // every cell the index may reach
      {1, {x, y}},            // either branch
      {2, {x}},               // the right operand may run
      {3, {y}},               // the argument of a reference parameter
      {5, {g}},               // the body's globals
      {6, {h}},               // and those of the functions it calls
      {7, {a, a + 1, a + 2}},
      {8, {x}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(mayWrites(c.update), c.written) << "update " << c.update;
  }
  // A value parameter is the function's own: what the call passes is not written.
  EXPECT_EQ(mayWrites(4).count(y), 0U);
}

TEST(ReadSets, OperandsIndicesAndCompoundTargets) {
  Analysed t("int x, y, z; int a[3]; int[0,1] i; bool b1, b2; double d;",
             {"x = y + a[i]", "x += 1", "x <<= y", "z = (b1 xor b2)",
              "z = forall (j : int[0,2]) a[j] > 0", "d = sqrt(d)", "z = (b1 ? x : y)", "x++"});
  ASSERT_EQ(t.model.errors, "");
  const std::int32_t x = t.number("x"), y = t.number("y"), a = t.number("a"), i = t.number("i");
  const std::int32_t b1 = t.number("b1"), b2 = t.number("b2"), d = t.number("d");
  EXPECT_EQ(t.reads(0), (VariableSet{y, a, a + 1, i}));
  EXPECT_EQ(t.reads(1), (VariableSet{x})); // x += 1 reads x
  EXPECT_EQ(t.reads(2), (VariableSet{x, y}));
  EXPECT_EQ(t.reads(3), (VariableSet{b1, b2}));
  EXPECT_EQ(t.reads(4), (VariableSet{a, a + 1, a + 2}));
  EXPECT_EQ(t.reads(5), (VariableSet{d}));
  EXPECT_EQ(t.reads(6), (VariableSet{x, y, b1}));
  EXPECT_EQ(t.reads(7), (VariableSet{x}));
}

TEST(ReadSets, CallsCoverWhatTheirCalleesRead) {
  Analysed t("int g1, g2, g3, g4; int arr[3]; int unused;"
             "int inner(int k) { return g3 + k; }"
             "int outer() { int t = g1; if (g2 > 0) { return inner(t); } return arr[1]; }"
             "int byRef(int &r) { return r; }"
             "int local() { const int k = 1; return arr[k]; }"
             "bool plain() { return g4; }"
             "void sets() { unused = 1; }",
             {"g1 = outer()", "g1 = byRef(g2)", "g1 = local()", "g1 = plain()", "sets()"});
  ASSERT_EQ(t.model.errors, "");
  const std::int32_t g1 = t.number("g1"), g2 = t.number("g2"), g3 = t.number("g3"),
                     g4 = t.number("g4"), arr = t.number("arr"), unused = t.number("unused");
  const VariableSet outer = t.reads(0);
  for (std::int32_t v : {g1, g2, g3, arr + 1}) {
    EXPECT_TRUE(outer.count(v)) << v;
  }
  EXPECT_FALSE(outer.count(g4));
  // A reference parameter reads what the call passes; the call adds the argument itself.
  EXPECT_TRUE(t.reads(1).count(g2));
  // A constant local kept in a frame variable is bounded by its type: every element may be read.
  const VariableSet local = t.reads(2);
  EXPECT_TRUE(local.count(arr) && local.count(arr + 1) && local.count(arr + 2));
  // A body that returns a plain variable reads it.
  EXPECT_TRUE(t.reads(3).count(g4));
  // An assignment statement reads nothing of its target.
  EXPECT_FALSE(t.reads(4).count(unused));
}

} // namespace
