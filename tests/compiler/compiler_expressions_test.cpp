// Code of expressions: sequences of the individual node kinds (optimiser off) and results of
// running the code, optimiser off and on.
#include <gtest/gtest.h>

#include "compiler_test_model.h"

using compiler_test::Label;
using compiler_test::TestModel;

namespace {

// The order of these declarations fixes the variable numbers that the expected listings push: arr
// fills five numbers from 5, so N lands on 10. Adding a variable before the end shifts the numbers
// after it and breaks the listings.
const char *const globals = "int a = 0; int b = 0; int i = 0; int r = 0; int arr[5];"
                            "const int N = 4; double d = 1.5; double e = 2.0; bool f = false;"
                            "clock x; clock y; double g;";

// Gives edge k a single assignment label holding texts[k], so a test can pair m.update(k) with
// entry k of its own table. An empty list gives a model without edges.
std::vector<std::vector<Label>> updates(const std::vector<std::string> &texts) {
  std::vector<std::vector<Label>> edges;
  for (const auto &t : texts) {
    edges.push_back({{"assignment", t}});
  }
  return edges;
}

// A source update and the listing expected for it, with instructions joined by "; " and jump
// targets counted in words from the start of the listing.
struct Case {
  std::string update;
  std::string code;
};

// Sequences are compared unoptimised, as the generator writes them.
TEST(CompilerExpressionCode, SequencesOfNodeKinds) {
  // An instruction with one operand takes two words and one without takes one. In a && b, jmpz
  // sits at word 7 and +14 is the store: when a is 0 the jump skips b, and the value saved by copy
  // is what gets stored. a || b is built as not (not a and not b), so a true a jumps to the last
  // not at +16, which turns 0 into 1. In the conditionals, the nop fills the word a load would
  // take, so the false branch starts at +13 either way.
  const std::vector<Case> cases = {
      // a is variable 1, b 2, i 3, r 4, arr 5..9, N 10, d 11, e 12, f 13, x 14, y 15, g 16.
      {"r = a && b", "push 4; push 1; loadN 1; copy; jmpz +14; push 2; loadN 1; and; store"},
      {"r = a || b",
       "push 4; push 1; loadN 1; not; copy; jmpz +16; push 2; loadN 1; not; and; not; store"},
      {"r = arr[i]", "push 4; push 5; push 3; loadN 1; push -3; plus; array 5 1; loadN 1; store"},
      {"r = a++", "push 4; push 1; copy; load; swap; copy; load; push 1; plus; store; pop; store"},
      {"++a", "push 1; copy; load; push 1; plus; store"},
      {"a -= 2", "push 1; push 2; uminus; increment"},
      {"x = y", "push 14; push 15; loadN 1; clockCopy"},
      {"g = x", "push 16; push 14; loadN 1; clockLoad; doubleStore"},
      {"f = (d != e)", "push 13; push 11; doubleLoadN 1; push 12; doubleLoadN 1; doubleEQ; not; "
                       "not; not; store"},
      {"r = (i == 1.5)", "push 4; push 3; loadN 1; int2Double; doublePush 1.5; doubleEQ; store"},
      {"r = a > b", "push 4; push 1; loadN 1; push 2; loadN 1; le; not; store"},
      // Both branches storage: one load after both.
      {"r = (a ? i : b)", "push 4; push 1; loadN 1; jmpz +13; push 3; jmp +15; nop; push 2; "
                          "loadN 1; store"},
      // Storage then value: the true branch loads before it jumps.
      {"r = (a ? i : 7)", "push 4; push 1; loadN 1; jmpz +13; push 3; load; jmp +15; push 7; "
                          "store"},
      {"r = (a ? 7 : i)", "push 4; push 1; loadN 1; jmpz +13; push 7; jmp +16; nop; push 3; "
                          "load; store"},
  };
  std::vector<std::string> texts;
  for (const Case &c : cases) {
    texts.push_back(c.update);
  }
  TestModel m(globals, updates(texts));
  ASSERT_EQ(m.errors, "");
  // The model language declares arrays from 0; the generator reads any lower bound.
  m.global("arr")->lower = 3;
  // The range 3 to 7 still has five elements, so the listing keeps array 5 1 and the lower bound
  // shows up as push -3; plus, which turns index 3 into cell 0. Both bounds must be set before the
  // loop below generates code.
  m.global("arr")->upper = 7;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].update);
    EXPECT_EQ(m.code(m.update(k)), cases[k].code);
  }
}

// Emitting an expression also records on the system what it uses. The table pins the boundary
// cases: double times double raises the math flag but double times integer does not, and a clock
// assigned from a clock counts as a copy while a clock set to a number does not.
TEST(CompilerExpressionCode, MathAndClockCopyFlags) {
  struct FlagCase {
    std::string update;
    bool math;
    bool clockCopy;
  };
  const std::vector<FlagCase> cases = {
      {"a = a * b", false, false},  {"g = d * e", true, false}, {"g = d * a", false, false},
      {"g = d / e", true, false},   {"x = y", false, true},     {"x = 3", false, false},
      {"g = sqrt(a)", true, false},
  };
  for (const FlagCase &c : cases) {
    SCOPED_TRACE(c.update);
    // A new model per case keeps a flag raised by one update from being seen in the next.
    TestModel m(globals, updates({c.update}));
    ASSERT_EQ(m.errors, "");
    // The update is emitted but not run, so the flags read below come from code generation alone.
    m.compiler->emitExpression(m.update(0));
    EXPECT_EQ(m.system().hasMathFunctions(), c.math);
    EXPECT_EQ(m.system().hasClockCopies(), c.clockCopy);
  }
}

// The variable to read after the update has run and the integer expected in it. For g the value is
// ignored, since the test compares that double separately.
struct RunCase {
  std::string update;
  std::string variable;
  std::int32_t value;
};

// The parameter is handed to TestModel as its optimiser switch.
class CompilerExpressionRun : public testing::TestWithParam<bool> {};

TEST_P(CompilerExpressionRun, ResultsOfRunningTheCode) {
  // The cases share one model and run in order, so later results build on earlier ones and entries
  // cannot be reordered freely. For example a becomes 6 in the third case, a *= 3 makes it 18, and
  // the sum of comparisons with 15 then gives 0 + 0 + 1 + 1 + 1 = 3. The remainder keeps the sign
  // of the dividend: -4 * 3 % 5 is -12 % 5, which is -2.
  const std::vector<RunCase> cases = {
      {"r = 0 && (1 / a > 0)", "r", 0}, // the right operand never runs: no division by zero
      {"r = 1 || (1 / a > 0)", "r", 1},
      {"r = (a = 5)++", "r", 5}, // a is 6 afterwards
      {"r = b++", "r", 0},
      {"r = b", "r", 1}, // the post-increment above did increment
      {"arr[0] = 11", "r", 1},
      {"arr[4] = 12", "r", 1},
      {"r = arr[0] + arr[4]", "r", 23},
      {"r = (i == 1.5)", "r", 0},
      {"r = (2 == 2.0)", "r", 1},
      {"r = -N * 3 % 5", "r", -2},
      {"r = (a > 2 ? a : b) * 10", "r", 60},
      {"r = (a > 20 ? 3 : b)", "r", 1},
      {"r = (a > 2 ? a : 3)", "r", 6},
      {"a *= 3", "a", 18},
      {"f = 7", "f", 1},
      {"r = (a <= 15) + (a < 15) + (a >= 15) + (a > 15) + (a != 15)", "r", 3},
      {"g = d * N + e", "g", 0},
  };
  std::vector<std::string> texts;
  for (const RunCase &c : cases) {
    texts.push_back(c.update);
  }
  TestModel m(globals, updates(texts), GetParam());
  ASSERT_EQ(m.errors, "");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].update);
    m.run(m.update(k));
    // g is a double and is read as one: 1.5 * 4 + 2.0 is 8.0, which has an exact binary form, so
    // plain equality is enough.
    if (cases[k].variable == "g") {
      EXPECT_EQ(m.variable("g").getDouble(nullptr), 8.0);
    } else {
      EXPECT_EQ(m.variable(cases[k].variable).getValue(nullptr), cases[k].value);
    }
  }
}

// The index comes from a variable, so the range check has to happen when the code runs. The values
// -1 and 5 are the nearest ones outside 0 to 4.
TEST_P(CompilerExpressionRun, ArrayIndexOutsideItsRangeFails) {
  TestModel m(globals, updates({"r = arr[i]"}), GetParam());
  ASSERT_EQ(m.errors, "");
  for (std::int32_t index : {-1, 5}) {
    m.variable("i").setValue(nullptr, index);
    EXPECT_THROW(m.run(m.update(0)), CannotEvaluateExpression) << index;
  }
  // Index 4 is the last valid one, and running it here also shows that the model can still run
  // after two failed runs.
  m.variable("i").setValue(nullptr, 4);
  EXPECT_NO_THROW(m.run(m.update(0)));
}

// Chains of a hundred thousand operators are emitted in a loop down their first operands; the
// code must do what the nested form says, whatever form each operator takes its operands in.
TEST_P(CompilerExpressionRun, LongChainsRunAsWritten) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kParts = 25000; // still beyond what recursion survives there
#else
  constexpr int kParts = 100000;
#endif
  // Writes first and then count - 1 copies of rest, which is why the expected values below use
  // count - 1. Pieces holding two operators are repeated kParts / 2 times to keep the chain length
  // about the same.
  auto chain = [](const std::string &first, const std::string &rest, int count) {
    std::string text = first;
    for (int k = 1; k < count; ++k) {
      text += rest;
    }
    return text;
  };
  struct LongCase {
    const char *what;
    std::string update;
    std::string variable;
    double value;
  };
  // Expected values follow from the number of repeated pieces. With kParts at 100000, the doubles
  // case starts at 1.5 and adds 1.5 - 1 = 0.5 for 49999 pieces, giving 25001. The fractions used
  // are halves, so these sums stay exact. Cases that fail or succeed at the last operand make sure
  // the chain is followed to its end.
  const std::vector<LongCase> cases = {
      {"integer signs in turn", "r = " + chain("7", " + 2 - 2", kParts / 2), "r", 7},
      {"doubles", "g = " + chain("d", " + d - 1", kParts / 2), "g", 1.5 + 0.5 * (kParts / 2 - 1)},
      {"integers turned doubles", "g = " + chain("1", " + 2 - 0.5", kParts / 2), "g",
       1 + 1.5 * (kParts / 2 - 1)},
      {"negated double first", "g = " + chain("-d", " * 1.0", kParts), "g", -1.5},
      {"conjunction", "r = " + chain("a == 6", " && a > 0", kParts), "r", 1},
      {"conjunction failing last", "r = " + chain("a == 6", " && a > 0", kParts) + " && a < 0", "r",
       0},
      {"disjunction", "r = " + chain("a < 0", " || a < 0", kParts) + " || a == 6", "r", 1},
      {"implications", "r = " + chain("a == 6", " imply a > 0", kParts), "r", 1},
      {"comparisons", "r = " + chain("a", " < 7 == 1", kParts), "r", 1},
      {"equal doubles", "r = " + chain("d == 1.5", " == 1", kParts), "r", 1},
      {"bits", "r = " + chain("1", " | 2 & 3 ^ 1", kParts), "r", 3},
      {"update list", chain("r = 0", ", r = (r + 1) % 1000", kParts), "r", (kParts - 1) % 1000},
      // 1, 2, 1, ...: an odd number of turns leaves 2.
      {"array element updates",
       chain("arr[0] = 1", ", arr[0] = 3 - arr[0]", kParts) + ", r = arr[0]", "r",
       kParts % 2 == 0 ? 2 : 1},
  };
  std::vector<std::string> texts;
  for (const LongCase &c : cases) {
    texts.push_back(c.update);
  }
  TestModel m(globals, updates(texts), GetParam());
  // Cutting the text to 300 characters keeps a failure message readable for such long updates. The
  // check is as strict as before, because a non-empty text stays non-empty.
  ASSERT_EQ(m.errors.substr(0, 300), "");
  // The chains expect a to be 6, which makes a == 6 and a > 0 true and a < 0 false. No case
  // assigns a, so setting it once is enough.
  m.variable("a").setValue(nullptr, 6);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // Traces the short description, since the update itself runs to hundreds of thousands of
    // characters.
    SCOPED_TRACE(cases[k].what);
    m.run(m.update(k));
    if (cases[k].variable == "g") {
      EXPECT_EQ(m.variable("g").getDouble(nullptr), cases[k].value);
    } else {
      EXPECT_EQ(m.variable(cases[k].variable).getValue(nullptr), cases[k].value);
    }
  }
}

// Bool() yields false and true, so the parameterised tests above run once with the optimiser off
// and once with it on.
INSTANTIATE_TEST_SUITE_P(OptimiserOffAndOn, CompilerExpressionRun, testing::Bool());

TEST(CompilerConstant, EvaluationLeavesNoCodeOrVariables) {
  TestModel m(globals, updates({"r = N + 1", "r = 1 / 0", "r = 2 * 3"}));
  ASSERT_EQ(m.errors, "");
  // The sizes are taken after the model is built, so a difference later can come only from the
  // evaluations.
  const std::int32_t size = m.program().getCodeSize();
  const std::size_t variables = m.system().getVariables().size();
  // Child 1 of an assignment is its right-hand side, here N + 1 with N being 4.
  EXPECT_EQ(m.compiler->evaluateConstant(m.update(0)[1]), 5);
  EXPECT_EQ(m.program().getCodeSize(), size);
  EXPECT_EQ(m.system().getVariables().size(), variables);

  const VEXA::expression_t division = m.update(1)[1];
  try {
    m.compiler->evaluateConstant(division);
    ADD_FAILURE() << "1 / 0 evaluated";
  } catch (const CannotEvaluateExpression &failure) {
    // The failure must carry the position of the division that was passed in, so a report can
    // point at it.
    EXPECT_EQ(failure.getPosition(), division.getPosition());
  }
  EXPECT_EQ(m.program().getCodeSize(), size);
  // The program is usable again after a failed evaluation.
  EXPECT_EQ(m.compiler->evaluateConstant(m.update(2)[1]), 6);
}

TEST(CompilerConstant, ConstantExpressionsAreInterned) {
  TestModel m(globals, {});
  ASSERT_EQ(m.errors, "");
  ExpressionRef one(m.compiler->makeConstantExpression(7));
  ExpressionRef two(m.compiler->makeConstantExpression(7));
  // Compares addresses, not values: asking twice for 7 must hand back the same object.
  EXPECT_EQ(one.get(), two.get());
  EXPECT_EQ(one->evaluate(nullptr), 7);
}

TEST(CompilerList, InitialiserWithTheWrongNumberOfElementsIsRefused) {
  TestModel m("int arr[5] = {1, 2, 3, 4, 5}; int ok[4] = {1, 2, 3, 4};", {});
  ASSERT_EQ(m.errors, "");
  const Symbol &arr = *m.global("arr");
  // Give the five-element initialiser the type of a four-element array.
  VEXA::expression_t list = arr.value.clone();
  // The clone keeps this change away from the symbol's own initialiser, which is compiled
  // unchanged at the end of the test. The list now has five elements but a type that asks for
  // four.
  list.setType(m.global("ok")->type);
  try {
    m.compiler->emitExpression(list);
    ADD_FAILURE() << "accepted";
  } catch (const CompileError &failure) {
    EXPECT_STREQ(failure.what(), "$Wrong_number_of_elements_in_array_initialiser");
    EXPECT_EQ(failure.getPosition(), list.getPosition());
  }
  // A refused list must not stop the compiler from emitting a valid one afterwards, with the
  // elements pushed in list order.
  EXPECT_EQ(m.code(arr.value), "push 1; push 2; push 3; push 4; push 5");
}

TEST(CompilerSubstitute, ReplacesTheSymbolWithoutChangingTheInput) {
  TestModel m(globals, updates({"r = a + a * b"}));
  ASSERT_EQ(m.errors, "");
  const VEXA::expression_t e = m.update(0);
  const std::string before = e.toString();
  const VEXA::expression_t copy = Compiler::substituteConstant(e, m.global("a")->symbol, 6);
  EXPECT_EQ(e.toString(), before);
  EXPECT_EQ(copy.toString(), "r = 6 + 6 * b");
  // b is still 0, so the run gives 6 + 6 * 0 = 6.
  EXPECT_EQ(m.run(copy), 6);
  // An empty expression is accepted and comes back empty.
  EXPECT_TRUE(Compiler::substituteConstant(VEXA::expression_t(), m.global("a")->symbol, 1).empty());
}

} // namespace

namespace {

// The program holds a plain pointer back to its compiler, which would dangle if it were not
// cleared when the compiler goes. The system exists only once prepare() has been called.
TEST(CompilerLifetime, ProgramOutlivingTheCompilerNoLongerPointsBack) {
  VEXA::TimedAutomataSystem model;
  CompilerRef compiler(new Compiler(&model));
  EXPECT_EQ(compiler->getSystem(), nullptr);
  compiler->prepare();
  ProgramRef program(compiler->getProgram());
  SystemRef system(compiler->getSystem());
  EXPECT_EQ(program->getCompiler(), compiler.get());
  EXPECT_EQ(program->getSystem(), system.get());
  // Drops the one compiler handle held here, while program and system keep their objects alive for
  // the check that follows.
  compiler = CompilerRef();
  EXPECT_EQ(program->getCompiler(), nullptr);
}

} // namespace
