/*
 * Checks the types and expression trees that the builders make from declarations, whole models and
 * queries. Most tests build a model from text with the helpers of built_model.h, then look up a
 * variable or parse a query over the same builder and walk the tree by child index, so the order
 * of the children is part of what is tested. Errors gather in the system across later queries,
 * which makes the order of the checks matter. The stack and scope depths are read at the end of
 * several tests to see that erroneous input leaves the builder balanced too. The last tests use a
 * plain ExpressionBuilder, without the layer that takes declarations.
 */
#include "built_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VEXA::testing {
namespace {

// Shorthand for range bounds, which come as expressions rather than numbers.
std::int32_t valueOf(const expression_t &e) { return e.getValue(); }

// Indexing a type with [0] peels off one wrapper, so these checks fix both the wrappers and their
// nesting order.
TEST(ExpressionBuilderTypes, PrimitiveTypesAndPrefixes) {
  Built b = buildDeclarations("int a; const int c = 1; meta int m; urgent broadcast chan ch;"
                              "broadcast chan bc; clock x; double d; bool f;");
  // The streamed message is evaluated only when the assertion fails, so errors()[0] is not reached
  // on an empty list.
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];

  // A plain int is a RANGE over INT with the default bounds, not a bare INT.
  type_t a = b.global("a").uid.getType();
  ASSERT_EQ(a.getKind(), RANGE);
  EXPECT_EQ(a[0].getKind(), INT);
  EXPECT_EQ(valueOf(a.getRange().first), -32767);
  EXPECT_EQ(valueOf(a.getRange().second), 32767);

  type_t c = b.global("c").uid.getType();
  EXPECT_EQ(c.getKind(), CONSTANT);
  EXPECT_EQ(c[0].getKind(), INT) << "a constant integer has no range of its own";

  type_t m = b.global("m").uid.getType();
  EXPECT_EQ(m.getKind(), META);
  EXPECT_EQ(m[0].getKind(), RANGE);

  // The prefixes nest in a fixed order, broadcast outside urgent outside the channel; without
  // urgent, as for bc, the channel comes directly under broadcast.
  type_t ch = b.global("ch").uid.getType();
  ASSERT_EQ(ch.getKind(), BROADCAST);
  ASSERT_EQ(ch[0].getKind(), URGENT);
  EXPECT_EQ(ch[0][0].getKind(), CHANNEL);
  EXPECT_EQ(b.global("bc").uid.getType()[0].getKind(), CHANNEL);

  EXPECT_EQ(b.global("x").uid.getType().getKind(), CLOCK);
  EXPECT_EQ(b.global("d").uid.getType().getKind(), DOUBLE);
  EXPECT_EQ(b.global("f").uid.getType().getKind(), BOOL);
}

// One counter runs through the whole model: S takes 0, T takes 1, and SU inside the template goes
// on with 2 rather than starting again.
TEST(ExpressionBuilderTypes, ScalarSetsAreNumberedPerBuilderAndLabelledByTemplate) {
  Built b = buildModel("typedef scalar[3] S; typedef scalar[2] T;\n"
                       "process P(const int N) { const int M = N + 1; typedef scalar[M] SU;"
                       " SU u; state A; init A; }\n"
                       "system P;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  symbol_t s, t;
  ASSERT_TRUE(b.system->getGlobals().frame.resolve("S", s));
  ASSERT_TRUE(b.system->getGlobals().frame.resolve("T", t));
  // A typedef holds the defined type: LABEL "#scalarsetN" over the RANGE over SCALAR.
  EXPECT_EQ(s.getType()[0].getKind(), LABEL);
  EXPECT_EQ(s.getType()[0].getLabel(0), "#scalarset0");
  EXPECT_EQ(t.getType()[0].getLabel(0), "#scalarset1");
  EXPECT_TRUE(s.getType()[0].is(SCALAR));

  template_t &p = b.templ("P");
  symbol_t u;
  ASSERT_TRUE(p.frame.resolve("SU", u));
  type_t inner = u.getType()[0];
  // A scalar set defined in a template carries an extra label with the template's name outside the
  // numbered one, so its numbered label sits one level deeper than for the global S.
  ASSERT_EQ(inner.getKind(), LABEL);
  EXPECT_EQ(inner.getLabel(0), "P::");
  EXPECT_EQ(inner[0].getLabel(0), "#scalarset2");

  // The size M, and N which M's initialiser reads, fix the template's shape.
  std::vector<std::string> restricted;
  for (const symbol_t &r : p.restricted)
    restricted.push_back(r.getName());
  // Comparing whole vectors fixes the order as well as the names, and shows that no other symbol
  // of the template is restricted.
  EXPECT_EQ(restricted, (std::vector<std::string>{"N", "M"}));
}

// The cases are declared one after another over the same builder, each under a new name, so x
// stays resolvable and earlier initialisers can be looked up again after the loop.
TEST(ExpressionBuilderExpressions, LiteralsAndOperators) {
  Built b = buildDeclarations("int x;");
  struct Case {
    const char *declaration;
    const char *text; // printed initialiser
    kind_t kind;      // kind of the initialiser's root
  };
  // An empty text means that the printed form is not compared; the kind of the root is checked in
  // every row.
  const Case cases[] = {
      {"int a1 = +x;", "x", IDENTIFIER},       // unary plus leaves the operand itself
      {"int a2 = -x;", "-x", UNARY_MINUS},     // never a binary MINUS
      {"int a3 = -2147483648;", "", CONSTANT}, // kept as the one negative literal
      {"int a4 = x + 1 * 2;", "x + 1 * 2", PLUS},
      {"int a5 = x > 0 ? 1 : 2;", "x > 0 ? 1 : 2", INLINE_IF},
      {"int a6 = x++;", "x++", POST_INCREMENT},
      {"int a7 = --x;", "--x", PRE_DECREMENT},
      {"bool a8 = !(x < 2);", "", NOT},
      {"int a9 = x = 3;", "x = 3", ASSIGN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declaration);
    std::string name(c.declaration);
    // Cuts the variable's name out of the declaration: "int a1 = +x;" becomes "a1 = +x;" and then
    // "a1". A row therefore needs single spaces around the name.
    name = name.substr(name.find(' ') + 1);
    name = name.substr(0, name.find(' '));
    expression_t e = b.declare(c.declaration, name);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.getKind(), c.kind);
    if (*c.text != '\0') {
      EXPECT_EQ(e.toString(), c.text);
    }
  }
  EXPECT_TRUE(b.errors().empty());

  expression_t min = b.global("a3").expr;
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would give a wider type.
  EXPECT_EQ(min.getValue(), -2147483647 - 1);
  expression_t inc = b.global("a6").expr;
  EXPECT_TRUE(inc.getType().unknown()) << "a post increment leaves its type to the checker";
  // Unlike the post increment, a pre decrement is typed at once, with the type of its operand.
  EXPECT_EQ(b.global("a7").expr.getType(), b.global("a7").expr[0].getType());
}

// The double literal keeps a default position, whereas the integer literal records where it stood,
// so an error placed on a double literal alone has no range to show.
TEST(ExpressionBuilderExpressions, DoubleLiteralHasNoSourceRangeButIntegerHas) {
  Built b = buildDeclarations("double d = 2.5; int i = 2;");
  expression_t d = b.global("d").expr;
  expression_t i = b.global("i").expr;
  EXPECT_EQ(d.getPosition(), position_t());
  EXPECT_DOUBLE_EQ(d.getDoubleValue(), 2.5);
  EXPECT_NE(i.getPosition(), position_t());
  EXPECT_EQ(i.getType().getKind(), INT);
}

// The unknown name is replaced by a boolean constant instead of being dropped, so the PLUS still
// finds two operands and the expression stack ends empty.
TEST(ExpressionBuilderExpressions, UnknownIdentifierBecomesFalseAndAnError) {
  const std::string text = "int a = y + 1;";
  Built b = buildDeclarations(text);
  ASSERT_EQ(b.errors(), (std::vector<std::string>{"$Unknown_identifier: y"}));
  // The reported range covers just the name y, not the whole initialiser.
  EXPECT_EQ(rangeText(text, b.error("$Unknown_identifier: y")), "y");
  expression_t e = b.global("a").expr;
  ASSERT_EQ(e.getKind(), PLUS);
  EXPECT_EQ(e[0].getKind(), CONSTANT);
  EXPECT_EQ(e[0].getType().getKind(), BOOL);
  EXPECT_EQ(b.builder->expressionDepth(), 0u);
}

// The two mistakes are handled differently: a wrong argument count keeps the call, while calling
// something that is no function replaces it. The correct call r3 adds no error after them.
TEST(ExpressionBuilderCalls, ArgumentCountAndCallee) {
  const std::string text = "int f(int a) { return a; }\n"
                           "int v;\n"
                           "int r1 = f(1, 2);\n"
                           "int r2 = v(1);\n"
                           "int r3 = f(4);\n";
  Built b = buildDeclarations(text);
  EXPECT_EQ(b.errors(),
            (std::vector<std::string>{"$Wrong_number_of_arguments", "$Function_expected"}));
  EXPECT_EQ(rangeText(text, b.error("$Wrong_number_of_arguments")), "f(1, 2)");

  expression_t r1 = b.global("r1").expr;
  ASSERT_EQ(r1.getKind(), FUNCALL);
  // The callee and both arguments, kept although f takes one.
  EXPECT_EQ(r1.getSize(), 3u);
  EXPECT_TRUE(r1.getType().is(INT)) << "typed with the return type";
  expression_t r2 = b.global("r2").expr;
  // The call of the variable v collapses to the constant 0, so its argument does not stay behind
  // as part of the tree.
  EXPECT_EQ(r2.getKind(), CONSTANT);
  EXPECT_EQ(r2.getValue(), 0);
  EXPECT_EQ(b.global("r3").expr.toString(), "f(4)");
}

// Using P in the system line without arguments gives a set of processes, and P(1, 2) selects one
// by nested indexing, first parameter innermost.
TEST(ExpressionBuilderCalls, ProcessSetCallIsIndexing) {
  Built b = buildModel("process P(int[0,1] a, int[0,2] b) { state A; init A; }\n"
                       "system P;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  expression_t q = b.query("E<> P(1, 2).A");
  // EF(DOT(ARRAY(ARRAY(P, 1), 2)))
  expression_t dot = q[0];
  ASSERT_EQ(dot.getKind(), DOT);
  expression_t outer = dot[0];
  ASSERT_EQ(outer.getKind(), ARRAY);
  EXPECT_EQ(outer.getType().getKind(), PROCESS);
  EXPECT_EQ(dot.getType().getKind(), BOOL) << "a location member is a boolean";
  expression_t inner = outer[0];
  ASSERT_EQ(inner.getKind(), ARRAY);
  EXPECT_EQ(inner.getType().getKind(), ARRAY);
  EXPECT_EQ(inner[1].getValue(), 1);
  EXPECT_EQ(outer[1].getValue(), 2);
  // The outermost array is indexed by the first parameter.
  EXPECT_EQ(inner[0].getType().getKind(), ARRAY);
  // The upper bound 1 comes from int[0,1] a; had b been the outer dimension, it would be 2.
  EXPECT_EQ(valueOf(inner[0].getType()[1].getRange().second), 1);

  // One argument for two parameters is an error, yet a query is still taken, since query() throws
  // when none is.
  b.query("E<> P(1).A");
  EXPECT_TRUE(b.hasError("$Wrong_number_of_arguments"));
}

// The bound name gets a symbol of its own in a scope that is closed after the body. The rejected
// quantifier over bool has to close its scope too, or the final depth would exceed the single
// global scope.
TEST(ExpressionBuilderQuantifiers, BoundNameHidesGlobalOnlyInsideBody) {
  Built b = buildDeclarations("int i;\n"
                              "bool q = forall (i : int[0,3]) i > 0;\n"
                              "int after = i;\n"
                              "bool e = exists (k : int[0,1]) k == 1;\n"
                              "int s = sum (k : int[0,4]) k;\n"
                              "bool bad = forall (k : bool) k;\n");
  EXPECT_EQ(b.errors(),
            (std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set"}));
  symbol_t global = b.global("i").uid;
  expression_t q = b.global("q").expr;
  ASSERT_EQ(q.getKind(), FORALL);
  symbol_t bound = q[0].getSymbol();
  EXPECT_NE(bound, global);
  // The left operand of i > 0 resolves to the bound symbol, not to the global i.
  EXPECT_EQ(q[1][0].getSymbol(), bound);
  EXPECT_EQ(bound.getType().getKind(), CONSTANT) << "the range becomes constant";
  EXPECT_EQ(bound.getType()[0].getKind(), RANGE);
  // Declared after the quantifier, this i means the global again.
  EXPECT_EQ(b.global("after").expr.getSymbol(), global);
  EXPECT_EQ(b.global("e").expr.getKind(), EXISTS);
  EXPECT_EQ(b.global("s").expr.getKind(), SUM);
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
}

// The messages start with the printed operand, so r and x appear in front of the reason.
TEST(ExpressionBuilderMembers, RecordFieldsAndErrors) {
  const std::string text = "typedef struct { int a; bool b; } Rec;\n"
                           "Rec r; int x;\n"
                           "int ok = r.a;\n"
                           "int bad = r.z;\n"
                           "int notrec = x.a;\n";
  Built b = buildDeclarations(text);
  EXPECT_EQ(b.errors(),
            (std::vector<std::string>{"r $has_no_member_named z", "x $is_not_a_structure"}));
  expression_t ok = b.global("ok").expr;
  ASSERT_EQ(ok.getKind(), DOT);
  // The index is the position of the field in the record: a is the first of two.
  EXPECT_EQ(ok.getIndex(), 0);
  EXPECT_TRUE(ok.getType().is(INT));
  // A failed member access leaves the operand itself.
  EXPECT_EQ(b.global("bad").expr.getKind(), IDENTIFIER);
  EXPECT_EQ(b.global("notrec").expr.getKind(), IDENTIFIER);
}

// The type of a member is given in terms of the process, not of its template: v is int[0,N] in P,
// and Q = P(3) replaces N, so the upper bound prints as 3.
TEST(ExpressionBuilderMembers, ProcessMemberTakesTheProcessArguments) {
  Built b = buildModel("process P(const int N) { int[0,N] v; state A; init A; }\n"
                       "Q = P(3);\n"
                       "system Q;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  expression_t q = b.query("E<> Q.v == 1");
  // The first [0] goes below the path quantifier to the comparison, the second to its left
  // operand.
  expression_t dot = q[0][0];
  ASSERT_EQ(dot.getKind(), DOT);
  EXPECT_EQ(dot.getType().getRange().second.toString(), "3");
  b.query("E<> Q.w == 1");
  EXPECT_TRUE(b.hasError("Q $has_no_member_named w"));
}

// The first child tells the form of the bound: 1 for a plain <=10, 0 for #<=5, and the clock's own
// expression for c<=7. The positions of the other children depend on the kind of the root.
TEST(ExpressionBuilderQueries, ProbabilityTests) {
  Built b = buildDeclarations("bool p; bool q; clock c; int x;");
  expression_t ge = b.query("Pr[<=10](<> p) >= 0.9");
  ASSERT_EQ(ge.getKind(), PROBA_QUALITATIVE_DIAMOND);
  EXPECT_EQ(ge[0].getValue(), 1);
  EXPECT_EQ(ge[1].getValue(), 10);
  EXPECT_EQ(ge[2].toString(), "p");
  EXPECT_DOUBLE_EQ(ge[3].getDoubleValue(), 0.9);

  // At most p is checked as the negated formula with at least 1 - p.
  expression_t le = b.query("Pr[<=10](<> p) <= 0.1");
  ASSERT_EQ(le.getKind(), PROBA_QUALITATIVE_BOX);
  EXPECT_EQ(le[2].getKind(), NOT);
  EXPECT_EQ(le[2][0].toString(), "p");
  // 1 - 0.1 is computed in floating point and need not equal the literal 0.9 exactly, hence the
  // tolerance.
  EXPECT_NEAR(le[3].getDoubleValue(), 0.9, 1e-12);

  expression_t box = b.query("Pr[#<=5]([] p)");
  ASSERT_EQ(box.getKind(), PROBA_QUANTITATIVE_BOX);
  EXPECT_EQ(box[0].getValue(), 0);
  // Without an explicit until, the left side of the path formula is the constant true; in the
  // until query below the same child holds q.
  EXPECT_TRUE(box[1].isTrue());
  EXPECT_EQ(box[1].getType().getKind(), BOOL);
  EXPECT_EQ(box[2].getValue(), 5);

  expression_t until = b.query("Pr[c<=7](q U p)");
  ASSERT_EQ(until.getKind(), PROBA_QUANTITATIVE_DIAMOND);
  EXPECT_EQ(until[0].toString(), "c") << "a clock bound is the marker";
  EXPECT_EQ(until[1].toString(), "q");
  EXPECT_EQ(until[2].getValue(), 7);
  EXPECT_EQ(until[3].toString(), "p");

  expression_t cmp = b.query("Pr[<=3](<> p) >= Pr[#<=4]([] q)");
  ASSERT_EQ(cmp.getKind(), PROBA_COMPARE);
  // Four children for each side: the right side starts at index 4 with the 0 of its #<= bound, and
  // has its path kind at 6 and its formula at 7.
  ASSERT_EQ(cmp.getSize(), 8u);
  EXPECT_EQ(cmp[2].getValue(), DIAMOND);
  EXPECT_EQ(cmp[4].getValue(), 0);
  EXPECT_EQ(cmp[6].getValue(), BOX);
  EXPECT_EQ(cmp[7].toString(), "q");
  EXPECT_EQ(b.builder->expressionDepth(), 0u);
}

TEST(ExpressionBuilderQueries, ExpectationAndSimulation) {
  Built b = buildDeclarations("bool p; clock c; int x; int y; int z;");
  expression_t e = b.query("E[<=10; 100](max: x)");
  ASSERT_EQ(e.getKind(), PROBA_EXPECTED);
  EXPECT_EQ(e[2].getValue(), 100);
  // The aggregate is stored as a number, 1 for max and 0 for min.
  EXPECT_EQ(e[4].getValue(), 1);
  EXPECT_EQ(b.query("E[<=10; 100](min: x)")[4].getValue(), 0);

  expression_t sim = b.query("simulate 5 [<=10] {x, y, z}");
  ASSERT_EQ(sim.getKind(), SIMULATE);
  // Three leading children and then the three listed expressions, so z ends up at index 5.
  ASSERT_EQ(sim.getSize(), 6u);
  EXPECT_EQ(sim[0].getValue(), 5);
  EXPECT_EQ(sim[1].getValue(), 1);
  EXPECT_EQ(sim[5].toString(), "z");

  expression_t clocked = b.query("simulate 2 [c<=10] {x, y, z} : 3 : p");
  ASSERT_EQ(clocked.getKind(), SIMULATE_PRED);
  // The predicate form appends two more children after the expressions, in the reverse of their
  // written order: p at 6, then the 3 at 7.
  ASSERT_EQ(clocked.getSize(), 8u);
  EXPECT_EQ(clocked[1].toString(), "c");
  EXPECT_EQ(clocked[6].toString(), "p");
  EXPECT_EQ(clocked[7].getValue(), 3);
  EXPECT_EQ(b.builder->expressionDepth(), 0u);

  // A wrong aggregate is refused before anything is built.
  EXPECT_TRUE(b.errors().empty());
  // The parse entry is called directly because query() throws when no query is taken.
  parsePropertyBuffer("E[<=10; 100](Max: x)", b.builder.get());
  EXPECT_EQ(b.errors(), (std::vector<std::string>{"min or max expected"}));
}

// The bounded diamond and box have no node of their own. A diamond becomes an until whose left
// side is the atom true, a box a release whose left side is the atom false; the children are left
// side, lower bound, upper bound and right side.
TEST(ExpressionBuilderQueries, MitlFormulas) {
  Built b = buildDeclarations("bool p; bool q;");
  expression_t boxed = b.query("Pr (<>[0,5] p)");
  ASSERT_EQ(boxed.getKind(), MITL_FORMULA);
  expression_t until = boxed[0];
  ASSERT_EQ(until.getKind(), MITL_UNTIL);
  EXPECT_EQ(until[0].getKind(), MITL_ATOM);
  EXPECT_EQ(until[0][0].getValue(), 1);
  EXPECT_EQ(until[2].getValue(), 5);
  EXPECT_EQ(until[3].getKind(), MITL_ATOM);

  expression_t release = b.query("Pr ([][1,4] (p U[0,2] q))")[0];
  ASSERT_EQ(release.getKind(), MITL_RELEASE);
  EXPECT_EQ(release[0][0].getValue(), 0);
  EXPECT_EQ(release[3].getKind(), MITL_UNTIL) << "a formula is not wrapped again";

  expression_t conj = b.query("Pr ((<>[0,1] p) && q)")[0];
  ASSERT_EQ(conj.getKind(), MITL_CONJ);
  // The plain q is wrapped as an atom to stand beside a formula.
  EXPECT_EQ(conj[1].getKind(), MITL_ATOM);
  expression_t disj = b.query("Pr ((<>[0,1] p) || q)")[0];
  EXPECT_EQ(disj.getKind(), MITL_DISJ);
}

// A dynamic quantifier has three children: the bound process variable, the template and the body.
// Members of the variable are looked up in the template, which therefore needs its definition and
// not just the dynamic declaration.
TEST(ExpressionBuilderDynamic, QuantifiersOverDynamicTemplates) {
  Built b = buildModel("dynamic D(int a);\n"
                       "process D(int a) { int v; state A; init A; }\n"
                       "process M() { state S; init S; }\n"
                       "system M;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  expression_t all = b.query("E<> forall (d : D) (d.v > 0)")[0];
  ASSERT_EQ(all.getKind(), FORALL_DYNAMIC);
  EXPECT_EQ(all[0].getType().getKind(), PROCESSVAR);
  EXPECT_EQ(all[1].toString(), "D");
  ASSERT_EQ(all[2].getKind(), GT);
  EXPECT_EQ(all[2][0].getKind(), LOCATION_DOT);
  EXPECT_EQ(all[2][0].getType().getKind(), RANGE) << "the member's type";

  expression_t count = b.query("E<> sum (d : D) (d.v) > 1")[0];
  EXPECT_EQ(count.getKind(), GT);
  EXPECT_EQ(count[0].getKind(), SUM_DYNAMIC);
  EXPECT_TRUE(count[0].getType().is(INT)) << "a sum has its body's type";
  // The body of a sum ends at its first operand: a member of the sum itself is no member of
  // a process.
  b.query("E<> sum (d : D) d.v > 1");
  ASSERT_EQ(b.errors().size(), 1u);
  EXPECT_TRUE(b.errors()[0].ends_with(" $is_not_a_structure")) << b.errors()[0];
  // Without this the expected error would still be in the list and fail the emptiness check after
  // the nested query.
  b.system->clearErrors();

  // A nested quantifier that reuses the name: the outer binding stays for the rest of its body.
  expression_t nested = b.query("E<> exists (d : D) (exists (d : D) (d.v == 1) && d.A)")[0];
  // The right operand of && comes after the inner quantifier has closed, and d.A still resolves to
  // a location, typed BOOL.
  ASSERT_EQ(nested.getKind(), EXISTS_DYNAMIC);
  EXPECT_EQ(nested[2][1].getKind(), LOCATION_DOT);
  EXPECT_EQ(nested[2][1].getType().getKind(), BOOL);
  EXPECT_TRUE(b.errors().empty()) << b.errors()[0];

  // M is an ordinary template, so it cannot be quantified over. The two messages differ in wording
  // and spacing, and hasError compares the whole string.
  b.query("E<> forall (m : M) (true)");
  EXPECT_TRUE(b.hasError("Unknown dynamic template M used in for all"));
  b.query("E<> exists (m : M) (true)");
  EXPECT_TRUE(b.hasError("Unknown dynamic template M used in  exists"));
  b.query("E<> forall (d : D) (d.nothing)");
  EXPECT_TRUE(b.hasError("$Unknown_identifier: nothing"));
  // Checked after the failing queries, so it shows that errors also close the scope and leave no
  // expression behind.
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
  EXPECT_EQ(b.builder->expressionDepth(), 0u);
}

// D has a dynamic declaration but no process definition, so there is no body whose members could
// be looked up. The scope opened for d must be closed all the same.
TEST(ExpressionBuilderDynamic, TemplateOnlyDeclaredCannotBeQuantified) {
  Built b = buildModel("dynamic D(int a);\n"
                       "process M() { state S; init S; }\n"
                       "system M;");
  b.query("E<> forall (d : D) (true)");
  EXPECT_TRUE(b.hasError("Template referenced before used"));
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
}

TEST(ExpressionBuilderDynamic, SpawnExitAndNumOf) {
  Built b = buildModel("dynamic D(int a);\n"
                       "process D(int a) { state A; init A; trans A -> A { assign exit(); }; }\n"
                       "process M() { state S; init S; trans S -> S { assign spawn D(2); }; }\n"
                       "system M;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  EXPECT_EQ(b.templ("M").edges.front().assign.getKind(), SPAWN);
  // The template and its one argument, 2.
  EXPECT_EQ(b.templ("M").edges.front().assign.getSize(), 2u);
  expression_t n = b.query("E<> numOf(D) > 1")[0];
  EXPECT_EQ(n[0].getKind(), NUMOF);
  EXPECT_EQ(n[0].getType().getKind(), INT);
}

} // namespace
} // namespace VEXA::testing

namespace VEXA::testing {
namespace {

// The observer is found through the name of the process, Obs, not of its template Observer. lmin
// and lmax are declared next to each other, which is why their member indices differ by one.
TEST(ExpressionBuilderScenario, PropertyOverTheObserversBounds) {
  Built b = buildModel("process Observer() { bool lmin; bool lmax; state A; init A; }\n"
                       "Obs = Observer();\n"
                       "system Obs;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  b.system->observerName = "Obs";
  ExpressionBuilder plain(b.system.get());
  EXPECT_FALSE(plain.isPropertyBuilder());
  expression_t bounds = plain.makeScenarioProperty();
  ASSERT_EQ(bounds.getKind(), SCENARIO_BOUNDS);
  expression_t lmin = bounds[0];
  expression_t lmax = bounds[1];
  ASSERT_EQ(lmin.getKind(), DOT);
  ASSERT_EQ(lmax.getKind(), DOT);
  EXPECT_EQ(lmin.getType().getKind(), BOOL);
  EXPECT_EQ(lmin.getIndex() + 1, lmax.getIndex());
  // The symbols are equal while the expressions differ, so this comparison tells nodes apart even
  // when they name the same process.
  EXPECT_NE(lmin[0], lmax[0]) << "each member over its own identifier node";
  EXPECT_EQ(lmin[0].getSymbol(), lmax[0].getSymbol());
  EXPECT_EQ(plain.getExpressions().size(), 0u) << "nothing is pushed";
}

// With no text parsed yet, a report takes the builder's initial source range, 0 to 2147483647, and
// is stored rather than dropped. Errors and warnings go to separate lists.
TEST(ExpressionBuilderReports, ReportBeforeAnyTextIsKept) {
  TimedAutomataSystem system;
  ExpressionBuilder plain(&system);
  plain.reportError("first");
  plain.reportWarning("second");
  ASSERT_EQ(system.getErrors().size(), 1u);
  EXPECT_EQ(system.getErrors()[0].startPosition, 0u);
  EXPECT_EQ(system.getErrors()[0].endPosition, 2147483647u);
  EXPECT_EQ(system.getWarnings().size(), 1u);
}

} // namespace
} // namespace VEXA::testing

namespace VEXA::testing {
namespace {

// The second builder works on the system filled by the first, so x resolves to the same global
// symbol.
TEST(ExpressionBuilderAlone, ParsesExpressionsAndRefusesDeclarations) {
  Built b = buildDeclarations("int x;");
  ExpressionBuilder plain(b.system.get());
  EXPECT_EQ(parseTextModelPart("x + 1", &plain, true, S_EXPRESSION, ""), 0);
  // No declaration or query consumes the expression, so it stays on the builder's stack, where the
  // caller can fetch it.
  ASSERT_EQ(plain.getExpressions().size(), 1u);
  EXPECT_EQ(plain.getExpressions()[0].toString(), "x + 1");
  EXPECT_EQ(plain.getExpressions()[0][0].getSymbol(), b.global("x").uid);
  try {
    // The exception passes out through the parse entry instead of being recorded as a model error.
    // Its message names declVar, so the type int was accepted before the declaration itself was
    // refused.
    parseTextModelPart("int y;", &plain, true, S_DECLARATION, "");
    ADD_FAILURE() << "a declaration was accepted";
  } catch (const NotSupportedException &e) {
    EXPECT_STREQ(e.what(), "declVar is not supported");
  }
}

} // namespace
} // namespace VEXA::testing
