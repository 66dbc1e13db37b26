// Layout of declared names: record and array sizes and offsets, frame variables, default values,
// select expansion and cell numbering.
#include <gtest/gtest.h>

#include "compiler_runtime_expressions_model.h"
#include "compiler_test_model.h"

using compiler_test::Label;
using compiler_test::TestModel;
using VEXA::expression_t;
using VEXA::type_t;

namespace {

// The bounds are not put in order or checked, so intRange(2, 1) yields a range with no values,
// which the empty array test below depends on, while intRange(0, 9) used as an array size stands
// for ten cells.
type_t intRange(std::int32_t lower, std::int32_t upper) {
  return type_t::createRange(type_t::createPrimitive(VEXA::INT),
                             expression_t::createConstant(lower),
                             expression_t::createConstant(upper));
}

TEST(CompilerLayout, RecordSizesAndFieldOffsets) {
  // A field starts where the one before it ends: a takes 1 value, b takes 3 and c takes 1, which
  // gives offsets 0, 1 and 4 and size 5. Two such records make pair 2 * 5 = 10 values.
  TestModel m("typedef struct { int a; int b[3]; bool c; } Rec; Rec rec; Rec pair[2];", {});
  ASSERT_EQ(m.errors, "");
  Symbol &rec = *m.global("rec");
  m.compiler->layoutSymbol(rec);
  EXPECT_EQ(rec.size, 5);
  std::vector<std::int32_t> offsets;
  for (Symbol *field = rec.getFirstChild(); field; field = field->getNext()) {
    offsets.push_back(field->offset);
  }
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, 1, 4}));
  Symbol &pair = *m.global("pair");
  m.compiler->layoutSymbol(pair);
  EXPECT_EQ(pair.size, 10);
  // For an array symbol, lower and upper are the first and last index, so a size of 2 reads as 0
  // to 1.
  EXPECT_EQ(pair.lower, 0);
  EXPECT_EQ(pair.upper, 1);
}

TEST(CompilerLayout, EmptyArrayRangeFailsInLayoutAndMakesNoFrameVariables) {
  TestModel m("", {});
  ASSERT_EQ(m.errors, "");
  Symbol scope;
  const type_t sizeType = intRange(2, 1);
  // The symbol is built by hand, as the model declares nothing and only supplies the compiler. An
  // array symbol needs its element as an unnamed child, added next.
  Symbol *array =
      scope.addChild("a", type_t::createArray(type_t::createPrimitive(VEXA::INT), sizeType));
  array->addChild("", type_t::createPrimitive(VEXA::INT));
  try {
    m.compiler->layoutSymbol(*array);
    // Reached only if the layout did not throw. ADD_FAILURE records this without leaving the test,
    // so the frame variable checks below still run.
    ADD_FAILURE() << "laid out";
  } catch (const CompileError &failure) {
    EXPECT_STREQ(failure.what(), "$Upper_bound_must_be_larger_than_lower_bound");
  }
  // Counted after the failed layout, so that the comparison measures addFrameVariables alone. That
  // call is expected to return normally for the empty array, adding no variable and leaving the
  // size at 0.
  const std::int32_t before = m.compiler->getVariableCount();
  m.compiler->addFrameVariables("", *array, false);
  EXPECT_EQ(m.compiler->getVariableCount(), before);
  EXPECT_EQ(array->size, 0);
}

TEST(CompilerLayout, FrameVariablesOfNestedArraysAndRecords) {
  TestModel m("typedef struct { int x; bool y; } XY; XY a[2]; double d; int[-4,9] k;", {});
  ASSERT_EQ(m.errors, "");
  const Symbol &a = *m.global("a");
  EXPECT_EQ(a.size, 4);
  std::vector<std::string> names;
  // The variables of a symbol have consecutive numbers starting at its offset. The fields of one
  // element come before the next element, so XY a[2] takes 2 * 2 = 4 numbers, with a[0].y ahead of
  // a[1].x.
  for (std::int32_t v = a.getOffset(); v < a.getOffset() + a.size; ++v) {
    names.push_back(m.compiler->getVariable(v)->getName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a[0].x", "a[0].y", "a[1].x", "a[1].y"}));
  EXPECT_EQ(m.global("d")->size, 1);
  EXPECT_EQ(m.variable("k").getValue(nullptr), -4); // a frame variable starts at its lower bound
}

TEST(CompilerLayout, ReferencesClocksAndChannelsAsFrameMembers) {
  TestModel m("", {});
  ASSERT_EQ(m.errors, "");
  Symbol scope;
  const type_t intArray = type_t::createArray(type_t::createPrimitive(VEXA::INT), intRange(0, 9));
  // A reference is modelled as two nested symbols: the outer one has the REF type and the flag,
  // and its child describes the array referred to, with an unnamed child of its own for the
  // element.
  Symbol *ref = scope.addChild("r", type_t::createPrefix(VEXA::REF, intArray));
  ref->isReference = true;
  Symbol *target = ref->addChild("r", intArray);
  target->addChild("", type_t::createPrimitive(VEXA::INT));
  // Variables are numbered from 0 in the order they are added, so the count before the call is
  // also the number of the first variable the call adds.
  const std::int32_t before = m.compiler->getVariableCount();
  m.compiler->addFrameVariables("f.", *ref, false);
  // The reference takes a single variable however large its target is: one here, against the ten
  // cells of the array.
  EXPECT_EQ(ref->size, 1);
  EXPECT_EQ(m.compiler->getVariableCount(), before + 1);
  EXPECT_EQ(m.compiler->getVariable(before)->getName(), "f.r");
  EXPECT_EQ(target->size, 10); // the referenced storage is laid out, not allocated

  struct Refused {
    VEXA::kind_t kind;
    const char *message;
  };
  for (const Refused &r :
       {Refused{VEXA::CLOCK, "$Clock_type_not_allowed,_please_use_a_reference"},
        Refused{VEXA::CHANNEL, "$Channel_type_not_allowed,_please_use_a_reference"}}) {
    // A fresh symbol is added for each kind, and the returned pointer is used rather than a
    // lookup, since both are named "c" in the same scope.
    Symbol *s = scope.addChild("c", type_t::createPrimitive(r.kind));
    try {
      m.compiler->addFrameVariables("", *s, false);
      ADD_FAILURE() << r.message;
    } catch (const CompileError &failure) {
      EXPECT_STREQ(failure.what(), r.message);
    }
  }
}

TEST(CompilerLayout, DefaultValues) {
  // The default is 0 where the range contains it and the lower bound otherwise: int[-3,4] gives 0,
  // int[2,9] gives 2 and int[-5,-2] gives -5, not the -2 nearer to zero. This differs from the
  // bare frame variable in the test above, where int[-4,9] starts at -4.
  TestModel m("int[-5,-2] p; int[-3,4] q; int[2,9] s; int plain; double d; bool b; int w[3];"
              "typedef struct { int[1,3] u; bool v; } UV; UV uv;",
              {});
  ASSERT_EQ(m.errors, "");
  struct Case {
    const char *name;
    const char *text;
  };
  for (const Case &c :
       {Case{"p", "-5"}, Case{"q", "0"}, Case{"s", "2"}, Case{"plain", "0"}, Case{"d", "0.000000"},
        Case{"b", "0"}, Case{"w", "0, 0, 0"}, Case{"uv", "1, 0"}}) {
    SCOPED_TRACE(c.name);
    const expression_t value = m.compiler->defaultValue(*m.global(c.name));
    // Arrays and records yield one value per cell or field, joined by commas, with the range rule
    // applied to each: u in int[1,3] gives 1 and v gives 0.
    EXPECT_EQ(value.toString(), c.text);
  }
}

TEST(CompilerLayout, SelectsExpandFirstSymbolFastest) {
  TestModel m("int r;",
              {{{"select", "i : int[0,1], j : int[0,2]"}, {"assignment", "r = 10 * i + j"}},
               {{"assignment", "r = 1"}},
               {{"select", "k : int[3,3]"}, {"guard", "k == 3"}}});
  ASSERT_EQ(m.errors, "");
  const std::vector<VEXA::edge_t> edges = m.compiler->expandSelect(m.edge(0));
  ASSERT_EQ(edges.size(), 6u);
  // Copy number k has i = k % 2 and j = k / 2, so k = 3 is the pair (1, 1) and k = 4 is (0, 2).
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {0, 1},
                                                     {1, 1}, {0, 2}, {1, 2}};
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const std::vector<std::int32_t> values(edges[k].selectValues.begin(),
                                           edges[k].selectValues.end());
    EXPECT_EQ(values, (std::vector<std::int32_t>{expected[k].first, expected[k].second}));
    // Running the assignment shows that the values were also put into the label, not just listed
    // in selectValues: the last copy, with i = 1 and j = 2, must leave 12 in r.
    m.run(edges[k].assign);
    EXPECT_EQ(m.variable("r").getValue(nullptr), 10 * expected[k].first + expected[k].second);
  }
  EXPECT_EQ(m.edge(0).assign.toString(), "r = 10 * i + j"); // the model's edge is unchanged
  // An edge without a select still yields one copy, so callers can treat the result alike for both
  // kinds of edge.
  EXPECT_EQ(m.compiler->expandSelect(m.edge(1)).size(), 1u);
  const auto single = m.compiler->expandSelect(m.edge(2));
  ASSERT_EQ(single.size(), 1u);
  // The value replaces k in the guard, but the comparison is not folded to true.
  EXPECT_EQ(single[0].guard.toString(), "3 == 3");
}

TEST(CompilerLayout, ArrayCellsAreNumberedInIndexOrder) {
  TestModel m("chan c[2][3]; chan d;", {});
  ASSERT_EQ(m.errors, "");
  std::vector<std::int32_t> numbers;
  // Sixteen flags leave room on both sides of cells 4 to 9, so a mark set too low or too high is
  // noticed.
  std::vector<bool> bits(16, false);
  // The result is the next free number: 4 + 2 * 3 = 10. Passing it to the next call continues the
  // numbering without a gap, so the single channel d gets 10 and 11 is returned.
  EXPECT_EQ(m.compiler->numberArrayCells(m.global("c")->type, 4, numbers, bits), 10);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{4, 5, 6, 7, 8, 9}));
  for (std::size_t n = 0; n < bits.size(); ++n) {
    EXPECT_EQ(bits[n], n >= 4 && n <= 9) << n;
  }
  EXPECT_EQ(m.compiler->numberArrayCells(m.global("d")->type, 10, numbers, bits), 11);
  EXPECT_TRUE(bits[10]);
}

} // namespace

namespace {

/// Compiles a one-template model whose only edge carries `select` and `guard`, with `gantt`
/// after its system line; the error message, or "" when the model compiles.
std::string compileFailure(const std::string &globals, const std::string &select,
                           const std::string &guard, const std::string &gantt) {
  // An empty text leaves the label element out altogether. Other texts are escaped, because guards
  // contain characters such as < and & that would break the XML.
  auto label = [](const char *kind, const std::string &text) {
    return text.empty() ? std::string()
                        : "<label kind=\"" + std::string(kind) + "\">" +
                              test_tools::xmlEscaped(text) + "</label>";
  };
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
      test_tools::xmlEscaped(globals) +
      "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>" +
      label("select", select) + label("guard", guard) +
      "</transition></template><system>system P;\n" + test_tools::xmlEscaped(gantt) +
      "</system></nta>";
  VEXA::TimedAutomataSystem model;
  VEXA::parseXMLBuffer(doc.c_str(), &model, true);
  // The prefix keeps a model that does not parse apart from one the compiler refuses, so a
  // mistyped case cannot pass as a refusal or as a success.
  if (model.hasErrors()) {
    return "parse: " + model.getErrors().front().message;
  }
  try {
    // The compiler keeps a pointer to the model, so the model is declared outside this block and
    // outlives it. Exceptions other than CompileError are not caught here and fail the test.
    CompilerRef compiler(new Compiler(&model));
    compiler->compile();
  } catch (const CompileError &failure) {
    return failure.what();
  }
  return "";
}

struct ExpansionCase {
  const char *name;
  const char *globals;
  const char *select;
  const char *guard;
  const char *gantt;
  bool refused;
};

// A model that would expand beyond a limit (edges from selects, array cells, quantifier copies,
// Gantt rows and entries, scalarset values) is refused before anything is expanded, whatever
// the product of its sizes; one within the limits compiles.
TEST(CompilerLayout, ModelsBeyondTheExpansionLimitAreRefused) {
  // The sizes are counted as products and sums. Two selects of 2048 values make 4194304 edges,
  // 600000 pairs make 1200000 values, and two quantifiers side by side make 524289 + 524289 =
  // 1048578 copies. The product 40000 * 40000 = 1600000000 still fits a 32-bit integer, so that
  // case tests the limit and not an overflow.
  const ExpansionCase cases[] = {
      {"select over the whole int range", "", "k : int[1,2147483647]", "", "", true},
      {"two selects whose product is too large", "", "i : int[0,2047], j : int[0,2047]", "", "",
       true},
      {"select within the limit", "", "k : int[0,999]", "", "", false},
      {"array of 2^31 cells", "int a[2147483647];", "", "", "", true},
      {"nested arrays whose product is too large", "int a[40000][40000];", "", "", "", true},
      {"record array too large", "typedef struct { int x; int y; } Pair; Pair pairs[600000];", "",
       "", "", true},
      {"array within the limit", "int a[1000][10];", "", "", "", false},
      {"quantifier over the whole int range", "int v;", "", "forall (i : int[0,2147483646]) v != i",
       "", true},
      {"nested quantifiers whose product is too large", "int v;", "",
       "forall (i : int[0,1048575]) exists (j : int[0,1]) v == i + j", "", true},
      {"sum in a function", "int f() { return sum (i : int[1,2147483647]) i; }", "", "f() > 0", "",
       true},
      {"quantifier within the limit", "int v;", "", "forall (i : int[0,999]) v != i + 1000", "",
       false},
      {"quantifiers side by side that are together too large", "int v;", "",
       "v == 0 && (forall (i : int[0,524288]) true) && (forall (j : int[0,524288]) true)", "",
       true},
      {"Gantt rows over the whole int range", "int v;", "", "",
       "gantt { G(i : int[0,2147483646]) : v == i -> 1; }", true},
      {"Gantt entries over the whole int range", "int v;", "", "",
       "gantt { G : for (j : int[0,2147483646]) v == j -> 1; }", true},
      {"Gantt rows and entries within the limit", "int v;", "", "",
       "gantt { G(i : int[0,9]) : for (j : int[0,9]) v == j -> i; }", false},
      {"scalarset of 2^31 values", "typedef scalar[2147483647] S; S s;", "", "", "", true},
      {"scalarset within the limit", "typedef scalar[1000] S; S s;", "", "", "", false},
  };
  for (const ExpansionCase &c : cases) {
    const std::string failure = compileFailure(c.globals, c.select, c.guard, c.gantt);
    if (c.refused) {
      // Searching backwards from position 0 can match only at the start, so the message must begin
      // with kModelTooLarge but may go on with details.
      EXPECT_EQ(failure.rfind(kModelTooLarge, 0), 0U) << c.name << ": " << failure;
    } else {
      EXPECT_EQ(failure, "") << c.name;
    }
  }
}

// A select with no value to choose is refused as an empty declared range is, whichever select of
// the edge it is and however its bounds are written; a single value is a choice.
TEST(CompilerLayout, SelectsOverAnEmptyRangeAreRefused) {
  struct Case {
    const char *globals;
    const char *select;
    bool refused;
  };
  // For the bounds 2147483647 and -2147483648, upper - lower + 1 wrapped to 32 bits would be 2, so
  // the emptiness must be seen from the bounds themselves. N = 0 turns int[0,N-1] into int[0,-1],
  // which is empty, while N = 1 leaves the single value 0. An empty typedef that no select uses
  // still compiles.
  const Case cases[] = {
      {"", "k : int[1,0]", true},
      {"", "i : int[0,1], k : int[1,0]", true},
      {"", "k : int[2147483647,-2147483648]", true},
      {"const int N = 0;", "k : int[0,N-1]", true},
      {"typedef int[1,0] none_t;", "k : none_t", true},
      {"typedef int[1,0] none_t;", "", false},
      {"", "k : int[3,3]", false},
      {"const int N = 1;", "k : int[0,N-1]", false},
  };
  for (const Case &c : cases) {
    const std::string failure = compileFailure(c.globals, c.select, "", "");
    EXPECT_EQ(failure, c.refused ? "$Upper_bound_must_be_larger_than_lower_bound" : "")
        << c.globals << " " << c.select;
  }
}

// After the model, each outermost quantifier counts on its own: the properties that a session
// compiles one after another never add up to a refusal, while one that is too large is refused.
TEST(CompilerLayout, QuantifiersCompiledAfterTheModelCountOnTheirOwn) {
  runtime_test::QueryModel m("int v;");
  ASSERT_EQ(m.errors, "");
  // Two of these together pass the limit.
  const std::string half = "forall (i : int[0,524288]) true";
  // Each formula has 524289 copies. If the count carried over, the second pass would reach
  // 1048578, the sum that is refused when both quantifiers stand in one model.
  for (int n = 0; n < 2; ++n) {
    EXPECT_NO_THROW(m.compiler->createExpression(m.formula(half), false)) << n;
  }
  try {
    // This goes through createStateFormula, not createExpression as above, so both ways of
    // compiling a formula are exercised.
    m.compiler->createStateFormula(m.formula("forall (i : int[0,2147483646]) v != i"));
    ADD_FAILURE() << "compiled";
  } catch (const CompileError &failure) {
    EXPECT_EQ(std::string(failure.what()).rfind(kModelTooLarge, 0), 0U) << failure.what();
  }
}

} // namespace
