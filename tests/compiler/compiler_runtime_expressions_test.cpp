// Runtime expressions of model expressions: the objects made for values (shared constants,
// variables, code with its read and write sets), the shapes of state formulas, sup and inf, the
// compile-only dump line, and a seeded property test of state formulas on zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <unistd.h>

#include "compiler/program_expression.h"
#include "compiler_runtime_expressions_model.h"
#include "model/symbolic_state.h"
#include "model/test_state.h"

using runtime_test::QueryModel;

namespace {

const char *const kGlobals = "clock x, y; clock xs[3]; int u, v; int[0,2] i; int a[3]; int n;";

std::set<std::int32_t> numbers(QueryModel &m, const std::vector<std::string> &names) {
  std::set<std::int32_t> out;
  for (const std::string &name : names) {
    const auto open = name.find('[');
    if (open == std::string::npos) {
      out.insert(m.number(name));
    } else { // "a[2]": the third cell of a
      out.insert(m.number(name.substr(0, open)) + std::stoi(name.substr(open + 1)));
    }
  }
  return out;
}

struct ValueCase {
  const char *text;
  std::vector<std::string> reads;
  std::vector<std::string> writes;
  std::int32_t value; // with u = 1, v = 2, i = 2, a = {5, 6, 7}
};

TEST(RuntimeExpressions, ValuesCarryWhatTheyReadAndWrite) {
  QueryModel m(kGlobals, {}, {{{"assignment", "u = v + 1"}}});
  ASSERT_EQ(m.errors, "");
  m.variable("u").setValue(nullptr, 1);
  m.variable("v").setValue(nullptr, 2);
  m.variable("i").setValue(nullptr, 2);
  for (std::int32_t k = 0; k < 3; ++k) {
    m.compiler->getVariable(m.number("a") + k)->setValue(nullptr, 5 + k);
  }
  const ValueCase cases[] = {
      {"u + v > 2", {"u", "v"}, {}, 1},
      // Indexing reads the index and every element the index may reach.
      {"a[i]", {"i", "a[0]", "a[1]", "a[2]"}, {}, 7},
      {"a[i] + u", {"i", "a[0]", "a[1]", "a[2]", "u"}, {}, 8},
  };
  model_test::TestState state(1, 1, 1, 1, 1);
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.text);
    ExpressionRef e = m.compiler->createExpression(m.formula(c.text), false);
    ASSERT_NE(dynamic_cast<ProgramExpression *>(e.get()), nullptr);
    EXPECT_EQ(e->reads, numbers(m, c.reads));
    EXPECT_EQ(e->writes, numbers(m, c.writes));
    EXPECT_EQ(e->evaluate(&state), c.value);
  }
  // An assignment also reads its own target, which it surely writes.
  ExpressionRef update = m.compiler->createExpression(m.edge(0).assign, false);
  EXPECT_EQ(update->reads, numbers(m, {"u", "v"}));
  EXPECT_EQ(update->writes, numbers(m, {"u"}));
  EXPECT_EQ(update->evaluate(&state), 3);
  EXPECT_EQ(m.variable("u").getValue(nullptr), 3);

  // Constants are the shared objects, with nothing read or written.
  ExpressionRef five = m.compiler->createExpression(m.formula("5"), false);
  EXPECT_EQ(five.get(), interned::constant(5));
  EXPECT_TRUE(five->reads.empty() && five->writes.empty());
  ExpressionRef half =
      m.compiler->createExpression(VEXA::expression_t::createDouble(2.5, VEXA::position_t()), true);
  EXPECT_EQ(half.get(), interned::doubleConstant(2.5));
  // An integer read as a double is left in the state's double result.
  ExpressionRef asDouble = m.compiler->createExpression(m.formula("u + v"), true);
  asDouble->evaluate(&state);
  EXPECT_EQ(state.doubleResult, 5.0);
}

/// "ClockExpr/2" for a constraint list of two, else the class name, for the formula shapes.
std::string shape(const ExpressionRef &e) {
  if (auto *c = dynamic_cast<ClockExpr *>(e.get())) {
    return "ClockExpr/" + std::to_string(c->getConstraints().size());
  }
  if (auto *o = dynamic_cast<OrExpr *>(e.get())) {
    return "Or(" + shape(o->getLeft()) + "," + shape(o->getRight()) + ")";
  }
  if (auto *a = dynamic_cast<AndExpr *>(e.get())) {
    return "And(" + shape(a->getLeft()) + "," + shape(a->getRight()) + ")";
  }
  if (auto *c = dynamic_cast<Constant *>(e.get())) {
    return "Constant " + std::to_string(c->getValue());
  }
  if (auto *s = dynamic_cast<SumExpr *>(e.get())) {
    return "Sum/" + std::to_string(s->getTerms().size());
  }
  if (dynamic_cast<ProgramExpression *>(e.get()) != nullptr) {
    return "code";
  }
  return e ? "other" : "null";
}

TEST(RuntimeExpressions, StateFormulaShapes) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  const std::pair<const char *, const char *> cases[] = {
      {"x < 3 && y > 4", "ClockExpr/2"},
      {"x < 3 || y > 4", "Or(ClockExpr/1,ClockExpr/1)"},
      {"n == 3", "code"},
      {"n == 3 && x < 1", "And(code,ClockExpr/1)"},
      {"!(x < 3 && y > 4)", "Or(ClockExpr/1,ClockExpr/1)"},
      // Unrolled quantifiers: one list for forall, a left-nested disjunction for exists.
      {"forall (k : int[0,2]) xs[k] < 3", "ClockExpr/3"},
      {"exists (k : int[0,2]) xs[k] < k", "Or(Or(ClockExpr/1,ClockExpr/1),ClockExpr/1)"},
      {"forall (k : int[1,0]) xs[k] < 3", "Constant 1"},
      {"exists (k : int[1,0]) xs[k] < 3", "Constant 0"},
  };
  for (const auto &[text, expected] : cases) {
    EXPECT_EQ(shape(m.compiler->createStateFormula(m.formula(text))), expected) << text;
  }
  // The type rules let no sum over clock constraints through; one built as the compiler may
  // meet it sums its unrolled terms, or is 0 over no values.
  const VEXA::expression_t exists = m.formula("exists (k : int[0,1]) xs[k] < 3");
  const VEXA::expression_t empty = m.formula("exists (k : int[1,0]) xs[k] < 3");
  for (const auto &[quantifier, expected] :
       {std::pair{exists, "Sum/2"}, std::pair{empty, "Constant 0"}}) {
    const VEXA::expression_t sum = VEXA::expression_t::createBinary(
        VEXA::SUM, quantifier[0], quantifier[1], quantifier.getPosition(), quantifier.getType());
    EXPECT_EQ(shape(m.compiler->createStateFormula(sum)), expected);
  }
}

/// The greatest number of conjunctions and disjunctions from the root down to a part.
int depth(const ExpressionRef &e) {
  if (auto *o = dynamic_cast<OrExpr *>(e.get())) {
    return 1 + std::max(depth(o->getLeft()), depth(o->getRight()));
  }
  if (auto *a = dynamic_cast<AndExpr *>(e.get())) {
    return 1 + std::max(depth(a->getLeft()), depth(a->getRight()));
  }
  return 0;
}

/// The bounds of the constraints of a formula of constraint lists, conjunctions and disjunctions,
/// left to right.
void boundsInOrder(const ExpressionRef &e, std::vector<std::int32_t> &out) {
  if (auto *c = dynamic_cast<ClockExpr *>(e.get())) {
    for (const Constraint &constraint : c->getConstraints()) {
      out.push_back(constraint.bound->evaluate(nullptr));
    }
  } else if (auto *o = dynamic_cast<OrExpr *>(e.get())) {
    boundsInOrder(o->getLeft(), out);
    boundsInOrder(o->getRight(), out);
  } else if (auto *a = dynamic_cast<AndExpr *>(e.get())) {
    boundsInOrder(a->getLeft(), out);
    boundsInOrder(a->getRight(), out);
  } else {
    out.push_back(INT32_MIN); // no part of such a formula
  }
}

std::string joined(const std::string &part, const char *op, int count) {
  std::string text = part;
  for (int k = 1; k < count; ++k) {
    text += op + part;
  }
  return text;
}

// Formulas whose evaluation and negation recurse once per level: long chains of one operator are
// joined as balanced trees (a chain of constraints as one list), short ones keep their nested
// form, and nesting of another kind is refused beyond its limit.
TEST(RuntimeExpressions, LongChainsAreJoinedShallow) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  // Enough parts to tell a balanced tree from a nested one; the server tests run the long ones.
  constexpr int kParts = 10000;
  struct Case {
    std::string text;
    std::string shape; // of the formula, "" when only its depth is asked for
    int maxDepth;
  };
  const Case cases[] = {
      {joined("x < 3", " && ", kParts), "ClockExpr/10000", 0},
      {joined("x < 3 && n == 1", " && ", kParts / 2), "", 14},
      {joined("x < 3", " || ", kParts), "", 14},
      {joined("(x < 3 || n == 1)", " && ", kParts), "", 15},
      // Up to 32 parts keep the nested form: ((a || b) || c) ...
      {joined("x < 3", " || ", 4), "Or(Or(Or(ClockExpr/1,ClockExpr/1),ClockExpr/1),ClockExpr/1)",
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const ExpressionRef formula = m.compiler->createStateFormula(m.formula(c.text));
    if (!c.shape.empty()) {
      EXPECT_EQ(shape(formula), c.shape);
    }
    EXPECT_LE(depth(formula), c.maxDepth);
    // The negation of a long constraint list is a balanced disjunction too.
    EXPECT_LE(depth(formula->negate()), std::max(c.maxDepth, 14));
  }

  // Every part is kept, once and in order: x < k && x != k+1 ... (an inequality is two
  // constraints, x < k || x > k, which stay apart from the lists around them).
  for (const char *op : {" && ", " || "}) {
    SCOPED_TRACE(op);
    std::string text;
    std::vector<std::int32_t> expected;
    for (int k = 1; k <= 1000; ++k) {
      text += (k > 1 ? op : "") + std::string("x ") + (k % 3 == 0 ? "!=" : "<") + " " +
              std::to_string(k);
      expected.push_back(k);
      if (k % 3 == 0) {
        expected.push_back(-k); // x > k is 0 - x < -k
      }
    }
    std::vector<std::int32_t> bounds;
    boundsInOrder(m.compiler->createStateFormula(m.formula(text)), bounds);
    EXPECT_EQ(bounds, expected);
  }

  // Negations between disjunctions nest: a imply b imply c ... is refused beyond the limit.
  const std::string within = joined("x < 3", " imply ", kMaxFormulaNesting / 2 - 1);
  EXPECT_NO_THROW(m.compiler->createStateFormula(m.formula(within)));
  const VEXA::expression_t beyond = m.formula(joined("x < 3", " imply ", kMaxFormulaNesting));
  try {
    m.compiler->createStateFormula(beyond);
    ADD_FAILURE() << "accepted";
  } catch (const CompileError &failure) {
    EXPECT_EQ(std::string(failure.what()),
              "Formula nested too deeply: more than " + std::to_string(kMaxFormulaNesting) +
                  " levels of conjunctions, disjunctions and negations within each other");
    EXPECT_NE(failure.getPosition(), VEXA::position_t()); // at a part of the formula
  }
}

TEST(RuntimeExpressions, DeadlockStandsForTheGivenPredicate) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  ExpressionRef predicate(new Constant(1));
  EXPECT_EQ(m.compiler->createStateFormula(m.formula("deadlock"), predicate).get(),
            predicate.get());
  ExpressionRef both = m.compiler->createStateFormula(m.formula("deadlock && x < 3"), predicate);
  auto *conjunction = dynamic_cast<AndExpr *>(both.get());
  ASSERT_NE(conjunction, nullptr);
  EXPECT_EQ(conjunction->getLeft().get(), predicate.get());
  // Without a predicate a conjunct "deadlock" drops out; under a negation it is refused.
  EXPECT_EQ(shape(m.compiler->createStateFormula(m.formula("deadlock && x < 3"))), "ClockExpr/1");
  EXPECT_THROW(m.compiler->createStateFormula(m.formula("!deadlock || x < 3")), Bug);
}

TEST(RuntimeExpressions, SupremumAndInfimumKnowTheirClocks) {
  QueryModel m(kGlobals);
  ASSERT_EQ(m.errors, "");
  const VEXA::expression_t list = m.query("sup: x, xs[i]")[1];
  ASSERT_EQ(list.getSize(), 2U);
  const std::int32_t x = m.variable("x").evaluate(nullptr);
  const std::int32_t xs = m.compiler->getVariable(m.number("xs"))->evaluate(nullptr);
  auto sup = m.compiler->createClockSupExpression(list[0]);
  EXPECT_EQ(sup->getClocks(), std::set<std::int32_t>({x}));
  auto inf = m.compiler->createClockInfExpression(list[1]);
  ASSERT_NE(dynamic_cast<ClockInfExpr *>(inf.get()), nullptr);
  EXPECT_EQ(inf->getClocks(), std::set<std::int32_t>({xs, xs + 1, xs + 2}));
  m.variable("i").setValue(nullptr, 1);
  EXPECT_EQ(inf->getClock()->evaluate(nullptr), xs + 1);
}

// The dump line is written only while the compile-only switch, read at start-up, is on: the
// test runs itself again with the switch present.
TEST(RuntimeExpressions, CompileOnlyDumpLine) {
  if (!Compiler::compileOnly()) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string command = std::string("KARVEL_COMPILE_ONLY= '") + self +
                                "' --gtest_filter=RuntimeExpressions.CompileOnlyDumpLine" +
                                " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return;
  }
  QueryModel m("int x, y;", {}, {{{"assignment", "x = y + 1"}}});
  ASSERT_EQ(m.errors, "");
  Compiler::expressionsText().str("");
  const std::int32_t first = m.program().getAddress();
  m.compiler->createExpression(m.formula("x + y > 2"), false);
  const std::int32_t second = m.program().getAddress();
  m.compiler->createExpression(m.edge(0).assign, false);
  const std::string xy = std::to_string(m.number("x")) + "," + std::to_string(m.number("y"));
  EXPECT_EQ(Compiler::expressionsText().str(), std::to_string(first) + ":" + xy + "::x + y > 2\n" +
                                                   std::to_string(second) + ":" + xy + ":" +
                                                   std::to_string(m.number("x")) + ":x = y + 1\n");
}

} // namespace
