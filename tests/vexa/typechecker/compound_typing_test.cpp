/*
 * Checks which type the checker gives to compound expressions and what it reports on the way. Most
 * expressions are written as text and go through the query fixture's typeOfExpression(), with
 * errors quoted as message@source text. Spawn and exit need an edge, so they are spliced into the
 * fixture's model text, which is parsed and then visited by a TypeChecker. Comma expressions are
 * built node by node on tc_test::Checked, a different class from the Checked used by the tables.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker_fixture.h"
#include "query_fixture.h"

namespace tc_query {
namespace {

using Strings = std::vector<std::string>;

struct Case {
  const char *text;
  kind_t type; ///< UNKNOWN: the expression stays untyped
  Strings errors;
  Strings warnings;
};

void runCases(Checked &m, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Checked::Outcome out = m.typeOfExpression(c.text);
    EXPECT_EQ(out.errors, c.errors);
    EXPECT_EQ(out.warnings, c.warnings);
    // Passing means that a type was found, not that nothing was reported: sa[1] yields an error
    // and still counts as passed with type INT. An UNKNOWN row must both fail and leave the
    // expression untyped.
    if (c.type == UNKNOWN) {
      EXPECT_FALSE(out.passed);
      EXPECT_TRUE(out.expr.getType().unknown()) << out.expr.getType().toString();
    } else {
      EXPECT_TRUE(out.passed);
      EXPECT_TRUE(out.expr.getType().is(c.type)) << out.expr.getType().toString();
    }
  }
}

// A bad index need not cost the expression its type: a[d] is reported yet stays INT, so sa[1] + 1
// gives one error and no follow-up. Subscripting a non-array such as x[0] leaves it untyped. Calls
// report each bad argument, so f(c, 1) gives two errors; f's second argument accepts i but refuses
// the literals 1 and 3.
TEST(CompoundTyping, SubscriptsConditionalsCommasAndCalls) {
  Checked m;
  runCases(m,
           {
               // Subscripts.
               {"a[b]", INT, {}, {}},
               {"a[i] + 1", INT, {}, {}},
               {"sa[s]", INT, {}, {}},
               {"sa[t]", UNKNOWN, {"$Incompatible_type@t"}, {}},
               {"sa[1]", INT, {"$Incompatible_type@1"}, {}},
               {"sa[1] + 1", INT, {"$Incompatible_type@1"}, {}},
               {"a[d]", INT, {"$Incompatible_type@d"}, {}},
               {"x[0]", UNKNOWN, {"$Array_expected@x"}, {}},
               {"xs[1] <= 5", INVARIANT, {}, {}},
               {"r.f + a[2]", INT, {}, {}},
               // Conditionals.
               {"b ? 1 : 2.0", UNKNOWN, {"$Incompatible_arguments_to_inline_if@b ? 1 : 2.0"}, {}},
               {"b ? i : j", INT, {}, {}},
               {"1.5 ? i : j",
                UNKNOWN,
                {"$First_argument_of_inline_if_must_be_an_integer@1.5 ? i : j"},
                {}},
               {"b ? d : ds[0]", DOUBLE, {}, {}},
               // Calls.
               {"v()", VOID_TYPE, {}, {}},
               {"f(1, i) > 0", BOOL, {}, {}},
               {"f(c, 1)", UNKNOWN, {"$Incompatible_argument@c", "$Incompatible_argument@1"}, {}},
               {"f(1, i) + f(2, 3)", UNKNOWN, {"$Incompatible_argument@3"}, {}},
           });
}

// The quantifier affects the class of a clock condition: under forall, <= stays INVARIANT, == is
// GUARD and != is CONSTRAINT, but exists turns even <= into CONSTRAINT. A side effect in the body
// is reported without losing the BOOL type, whereas a body of the wrong type is reported twice,
// once at the body and once at the whole expression. Summing clocks gives DOUBLE.
TEST(CompoundTyping, QuantifiersSumsAndDynamicConstructs) {
  Checked m;
  runCases(m, {
                  {"forall (k : int[0,3]) xs[k] <= 5", INVARIANT, {}, {}},
                  {"forall (k : int[0,3]) xs[k] == 5", GUARD, {}, {}},
                  {"forall (k : int[0,3]) xs[k] != 5", CONSTRAINT, {}, {}},
                  {"exists (k : int[0,3]) xs[k] <= 5", CONSTRAINT, {}, {}},
                  {"exists (k : int[0,3]) bs[k]", BOOL, {}, {}},
                  {"forall (k : int[0,3]) a[k]++ > 0",
                   BOOL,
                   {"$Expression_must_be_side-effect_free@a[k]++ > 0"},
                   {}},
                  {"forall (k : int[0,3]) d",
                   UNKNOWN,
                   {"$Boolean_expected@d", "$Type_error@forall (k : int[0,3]) d"},
                   {}},
                  {"sum (k : int[0,3]) a[k]", INT, {}, {}},
                  {"sum (k : int[0,3]) ds[k]", DOUBLE, {}, {}},
                  {"sum (k : int[0,3]) xs[k]", DOUBLE, {}, {}},
                  {"sum (k : int[0,3]) cs[k]",
                   UNKNOWN,
                   {"$Number_expected@cs[k]", "$Type_error@sum (k : int[0,3]) cs[k]"},
                   {}},
                  // Dynamic templates.
                  {"numOf(D) + 1", INT, {}, {}},
                  {"numOf(P)", UNKNOWN, {"Not a dynamic template@numOf(P)"}, {}},
                  {"sum (q : D) (q.k)", INT, {}, {}},
                  {"sum (q : D) (q.z)", DOUBLE, {}, {}},
                  {"sum (q : D) (q.z - x)", DOUBLE, {}, {}},
                  {"sum (q : D) (q.z <= 3)", DYNAMIC_INVARIANT_SUM, {}, {}},
                  {"sum (q : D) (q.e)",
                   UNKNOWN,
                   {"A sum can only  be made over integer, double, invariant or guard "
                    "expressions.@sum (q : D) (q.e)"},
                   {}},
              });
}

/// The errors of checking the fixture model with the update `update` on an edge of P and the
/// declaration `extra` before P.
Strings edgeUpdateErrors(const std::string &update, const std::string &extra = "") {
  std::string model = kModel;
  // 32 is the length of the searched text and must change with it. If kModel no longer contains
  // that text, find() returns npos and replace() throws std::out_of_range.
  model.replace(model.find("process P() { state L; init L; }"), 32,
                extra + "process P() { state L, M; init L; trans L -> M { assign " + update +
                    "; }; }");
  auto system = std::make_unique<TimedAutomataSystem>();
  QueryBuilder builder(system.get());
  EXPECT_EQ(parseTextModelBuffer(model.c_str(), &builder, true), 0);
  Strings built;
  for (const VEXA::error_t &e : system->getErrors()) {
    built.push_back(e.message);
  }
  // Stopping here keeps parser and builder errors apart from the checker's: they come back marked
  // "build: ", and whatever is collected after accept() was reported by the checker.
  if (!built.empty()) {
    return {"build: " + built[0]};
  }
  TypeChecker checker(system.get());
  system->accept(checker);
  Strings out;
  for (const VEXA::error_t &e : system->getErrors()) {
    out.push_back(e.message);
  }
  return out;
}

// Spawn and exit are written on edges; the fixture's dynamic template D exits on its own edge.
TEST(CompoundTyping, SpawnAndExitOnEdges) {
  struct EdgeCase {
    const char *update;
    const char *extra;
    Strings errors;
  };
  const EdgeCase cases[] = {
      {"i = spawn D(1)", "", {}},
      {"spawn D(i)", "", {}},
      {"spawn P()", "", {"It appears your trying to spawn a non-dynamic template"}},
      {"spawn D(1, 2)", "", {"Wrong number of arguments"}},
      {"spawn D(c)", "", {"$Incompatible_argument"}},
      {"spawn U(1)", "dynamic U(int u);\n", {"Template is only declared - not defined"}},
      {"exit()", "", {"Exit can only be used in templates declared as dynamic"}},
  };
  for (const EdgeCase &c : cases) {
    SCOPED_TRACE(c.update);
    EXPECT_EQ(edgeUpdateErrors(c.update, c.extra), c.errors);
  }
}

// The query language has no comma expression, so these nodes are made by hand.
TEST(CompoundTyping, CommaExpressions) {
  using tc_test::errorsOf;
  struct CommaCase {
    const char *text;
    // Lambdas without captures convert to this plain function pointer, so each row can build its
    // nodes on the fresh model that the loop passes in.
    expression_t (*make)(tc_test::Checked &);
    kind_t type;
    std::vector<int> errorAt; ///< operand index of each "$Incompatible_type_for_comma_expression"
    bool warnsLeft;           ///< "$Expression_does_not_have_any_effect" at operand 0
  };
  const CommaCase cases[] = {
      {"c, x",
       [](tc_test::Checked &m) { return m.op(COMMA, m.id("c"), m.id("x")); },
       UNKNOWN,
       {0},
       false},
      {"i, c",
       [](tc_test::Checked &m) { return m.op(COMMA, m.id("i"), m.id("c")); },
       UNKNOWN,
       {1},
       false},
      {"1, x",
       [](tc_test::Checked &m) { return m.op(COMMA, m.num(1), m.id("x")); },
       CLOCK,
       {},
       true},
      {"i = 2, j",
       [](tc_test::Checked &m) {
         return m.op(COMMA, m.op(ASSIGN, m.id("i"), m.num(2)), m.id("j"));
       },
       INT,
       {},
       false},
      {"void, d",
       [](tc_test::Checked &m) {
         // A constant retyped as void takes the place of a call without a result. The node itself
         // does nothing, so the warning on the left operand is expected.
         expression_t call = m.num(0);
         call.setType(tc_test::prim(VOID_TYPE));
         return m.op(COMMA, call, m.id("d"));
       },
       DOUBLE,
       {},
       true},
  };
  for (const CommaCase &c : cases) {
    SCOPED_TRACE(c.text);
    tc_test::Checked m;
    TypeChecker checker(&m.system);
    expression_t e = c.make(m);
    bool passed = checker.checkExpression(e);
    std::vector<std::string> expected;
    for (int k : c.errorAt) {
      // The position is read from the operand itself because C++ leaves the evaluation order of
      // function arguments open: in op(COMMA, id("c"), id("x")) either operand may draw its
      // position from next() first.
      expected.push_back("$Incompatible_type_for_comma_expression@" +
                         std::to_string(e[static_cast<std::uint32_t>(k)].getPosition().start));
    }
    EXPECT_EQ(errorsOf(m.system), expected);
    EXPECT_EQ(passed, c.type != UNKNOWN);
    if (c.type == UNKNOWN) {
      EXPECT_TRUE(e.getType().unknown());
    } else {
      EXPECT_TRUE(e.getType().is(c.type));
    }
    // Must be an ASSERT, since element 0 is read next; a failure here also skips the remaining
    // rows.
    ASSERT_EQ(m.system.getWarnings().size(), c.warnsLeft ? 1u : 0u);
    if (c.warnsLeft) {
      EXPECT_EQ(m.system.getWarnings()[0].message, "$Expression_does_not_have_any_effect");
      EXPECT_EQ(m.system.getWarnings()[0].startPosition, e[0].getPosition().start);
    }
  }
}

} // namespace
} // namespace tc_query
