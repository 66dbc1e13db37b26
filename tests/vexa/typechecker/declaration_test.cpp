/*
 * Checks how declared types and initialisers are judged, and what form an initialiser has once it
 * is accepted. Declarations written as text go through CheckedModel, whose constructor parses and
 * checks them, so a test just reads the status, the reports and the stored variables. Types that
 * cannot be written as text are built by hand and given straight to TypeChecker::checkType on a
 * tc_test::Checked model. Errors read message@quoted text in the first case and message@start
 * position in the second.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checked_model.h"
#include "checker_fixture.h"

namespace {

using namespace VEXA;
using tc_test::CheckedModel;
using Reports = std::vector<std::string>;

struct Case {
  const char *declarations;
  Reports errors; ///< "message@quoted text"; "message@*" takes any place
};

/// The reports of a case, with the quote dropped where the expectation takes any place.
Reports comparable(const Reports &actual, const Reports &expected) {
  Reports out = actual;
  // Stops at the shorter list, so a missing or surplus report still leaves the two lists unequal
  // and fails the comparison.
  for (std::size_t i = 0; i < out.size() && i < expected.size(); ++i) {
    if (expected[i].size() > 1 && expected[i].compare(expected[i].size() - 2, 2, "@*") == 0) {
      out[i] = out[i].substr(0, out[i].find('@')) + "@*";
    }
  }
  return out;
}

void expectErrors(const Case &c) {
  CheckedModel m(c.declarations);
  // A failed ASSERT leaves this helper alone, so the calling loop still goes on to the next row.
  ASSERT_EQ(m.status, 0) << c.declarations;
  EXPECT_EQ(comparable(m.errors(), c.errors), c.errors) << c.declarations;
}

TEST(DeclarationChecks, TypesTable) {
  // Bounds and sizes may use constants but not variables: int[N,N+1] passes with const int N,
  // int[0,n] does not. A bound can break two rules at once, as 1.5+n does by being neither an
  // integer nor constant.
  const Case cases[] = {
      {"int[0,5] x;", {}},
      {"int n; int[0,n] x;", {"$Must_be_computable_at_compile_time@n"}},
      {"const int N = 4; int[0,N] x; int[N,N+1] y;", {}},
      // The literal 1.5 carries no place of its own in the text.
      {"int[0,1.5] x;", {"$Integer_expected@*"}},
      {"int n; int[0,1.5+n] x;",
       {"$Integer_expected@1.5+n", "$Must_be_computable_at_compile_time@1.5+n"}},
      {"int a[5];", {}},
      {"int n; int a[n];", {"$Must_be_computable_at_compile_time@*"}},
      {"urgent int x;", {"$Prefix_urgent_only_allowed_for_locations_and_channels@urgent int"}},
      {"broadcast int x;", {"$Prefix_broadcast_only_allowed_for_channels@broadcast int"}},
      {"broadcast chan c; urgent broadcast chan d; urgent chan e[2];", {}},
      {"hybrid clock h; hybrid clock g[3];", {}},
      {"meta int m; const double d = 1.5; meta double e;", {}},
      {"typedef int[0,3] T; T t[2]; int[0,3] s[T];", {}},
  };
  for (const Case &c : cases) {
    expectErrors(c);
  }
}

// Types the grammar or the builder never let through are checked all the same when made by hand:
// a template argument or a later stage may hand them over.
TEST(DeclarationChecks, HandMadeTypesTable) {
  using tc_test::prim;
  const position_t at(100, 110);
  auto pre = [&](kind_t k, const type_t &t) { return type_t::createPrefix(k, t, at); };
  struct TypeCase {
    const char *name;
    type_t type;
    bool inConstOrMeta;
    Reports errors;
  };
  // Start positions tell the nodes apart in the expected errors: 100 is the outer type or prefix,
  // 200 the clock or double inside it, 300 the int field, which is legal and so appears in no
  // report.
  const position_t field(200, 205);
  type_t clockField = type_t::createPrimitive(CLOCK, field);
  type_t doubleField = type_t::createPrimitive(DOUBLE, field);
  type_t intField = type_t::createPrimitive(INT, position_t(300, 303));
  // A const or meta clock is reported twice, at the prefix and at the clock itself. A record
  // refuses a clock field with the const-or-meta message although the record has no such prefix,
  // and a double field is found through a nested record as well. The last row has no prefix
  // either; its flag alone makes the channel illegal.
  const TypeCase cases[] = {
      {"committed int",
       pre(COMMITTED, prim(INT)),
       false,
       {"$Prefix_committed_only_allowed_for_locations@100"}},
      {"committed location", pre(COMMITTED, prim(LOCATION)), false, {}},
      {"urgent location", pre(URGENT, prim(LOCATION)), false, {}},
      {"hybrid int", pre(HYBRID, prim(INT)), false, {"$Prefix_hybrid_only_allowed_for_clocks@100"}},
      {"hybrid clock[3][2]",
       pre(HYBRID, type_t::createArray(type_t::createArray(prim(CLOCK), tc_test::range(INT, 0, 1)),
                                       tc_test::range(INT, 0, 2))),
       false,
       {}},
      {"meta clock",
       pre(META, clockField),
       false,
       {"$Prefix_meta_not_allowed_for_clocks@100",
        "$This_type_cannot_be_declared_const_or_meta@200"}},
      {"const clock",
       pre(CONSTANT, clockField),
       false,
       {"$Prefix_const_not_allowed_for_clocks@100",
        "$This_type_cannot_be_declared_const_or_meta@200"}},
      {"const double", pre(CONSTANT, doubleField), false, {}},
      {"record with a clock field",
       type_t::createRecord({intField, clockField}, {"a", "c"}, at),
       false,
       {"$This_type_cannot_be_declared_const_or_meta@200"}},
      {"record with a double field",
       type_t::createRecord({intField, doubleField}, {"a", "d"}, at),
       false,
       {"$This_type_cannot_be_declared_inside_a_struct@200"}},
      {"record in a record",
       type_t::createRecord({type_t::createRecord({doubleField}, {"d"}, at)}, {"r"}, at),
       false,
       {"$This_type_cannot_be_declared_inside_a_struct@200"}},
      {"reference to a location",
       pre(REF, prim(LOCATION)),
       false,
       {"$Reference_to_this_type_not_allowed@100"}},
      {"reference to a channel array",
       pre(REF, type_t::createArray(prim(CHANNEL), tc_test::range(INT, 0, 2))),
       false,
       {}},
      {"range over double",
       type_t::createRange(prim(DOUBLE), expression_t::createConstant(0),
                           expression_t::createConstant(1), at),
       false,
       {"$Range_over_this_type_not_allowed@100"}},
      {"array sized by a plain int",
       type_t::createArray(prim(INT), prim(INT), at),
       false,
       {"$Invalid_array_size@100"}},
      {"chan inside const",
       type_t::createPrimitive(CHANNEL, at),
       true,
       {"$This_type_cannot_be_declared_const_or_meta@100"}},
  };
  for (const TypeCase &c : cases) {
    // A new model per row, as errors pile up in the system.
    tc_test::Checked model;
    TypeChecker checker(&model.system);
    checker.checkType(c.type, c.inConstOrMeta, false);
    EXPECT_EQ(tc_test::errorsOf(model.system), c.errors) << c.name;
  }
}

TEST(DeclarationChecks, InitialiserTable) {
  // An unnamed element fills the field after the previous one. In { a: 1, a: 2, 3 } the second a
  // is refused, but 3 still lands in b, so the record is complete; without the 3, b is missing and
  // a second error follows. { b: 1, 2 } fills b and c and leaves a open. The quote covers the
  // value alone, so the repeated a: 2 is reported at 2.
  const Case cases[] = {
      {"int x = 2; bool b = 1; double d = 1.0; clock c = 1.5;", {}},
      {"int x; int y = x;", {"$Must_be_computable_at_compile_time@x"}},
      {"const int x = 1; int y = x + 1;", {}},
      {"int x = 1.5;", {"$Invalid_initialiser@*"}},
      {"int x = { 1 };", {"$Too_many_elements_in_initialiser@1"}},
      {"struct { int a; int b; } r = { a: 1, a: 2, 3 };", {"$Multiple_initialisers_for_field@2"}},
      {"struct { int a; int b; } r = { a: 1, a: 2 };",
       {"$Multiple_initialisers_for_field@2", "$Incomplete_initialiser@{ a: 1, a: 2 }"}},
      {"struct { int a; int b; } r = { z: 1 };",
       {"$Unknown_field@1", "$Incomplete_initialiser@{ z: 1 }"}},
      {"struct { int a; int b; int c; } r = { b: 1, 2 };", {"$Incomplete_initialiser@{ b: 1, 2 }"}},
      {"struct { int a; int b; } r = { 1, 2, 3 };", {"$Too_many_elements_in_initialiser@3"}},
      {"int a[2] = { 1, 2 }; int m[2][2] = { { 1, 2 }, { 3, 4 } };", {}},
      {"int a[2] = { x: 1, 2 };", {"$Field_name_not_allowed_in_array_initialiser@1"}},
      {"int a[2] = 1;", {"$Invalid_initialiser@1"}},
      {"struct { int a; bool b; } r = { b: true, a: 2 };", {}},
      {"struct { int a; int b; } r[2] = { { 1, 2 }, { b: 3 } };",
       {"$Incomplete_initialiser@{ b: 3 }"}},
      // Only a written list is split into fields: the operands of a sum are no initialisers
      // of the record's two fields.
      {"struct { int a; int b; } r = 1 + 2;", {"$Invalid_initialiser@1 + 2"}},
  };
  for (const Case &c : cases) {
    expectErrors(c);
  }
}

TEST(DeclarationChecks, RecordInitialiserIsStoredInFieldOrder) {
  CheckedModel m("struct { int a; int b; int c; } r = { c: 3, a: 1, 2 };\n"
                 "struct { int a; int b; } s[2] = { { b: 2, a: 1 }, { 3, 4 } };\n"
                 "int q[3] = { 7, 8, 9 };");
  ASSERT_EQ(m.errors(), Reports());
  // { c: 3, a: 1, 2 } fills c, then a, then b after a.
  expression_t r = m.variable("r").expr;
  // Kind and size are asserted because the lines below index into the list.
  ASSERT_EQ(r.getKind(), LIST);
  ASSERT_EQ(r.getSize(), 3u);
  EXPECT_EQ(r[0].getValue(), 1);
  EXPECT_EQ(r[1].getValue(), 2);
  EXPECT_EQ(r[2].getValue(), 3);
  EXPECT_TRUE(r.getType() == m.global("r").getType()) << "the list takes the declared type";

  expression_t s = m.variable("s").expr;
  ASSERT_EQ(s.getKind(), LIST);
  ASSERT_EQ(s.getSize(), 2u);
  EXPECT_TRUE(s.getType() == m.global("s").getType());
  ASSERT_EQ(s[0].getKind(), LIST);
  // Lists nested in an array are put into field order too: { b: 2, a: 1 } is stored as 1, 2.
  EXPECT_EQ(s[0][0].getValue(), 1);
  EXPECT_EQ(s[0][1].getValue(), 2);
  EXPECT_TRUE(s[0].getType().is(RECORD)) << "each element takes the element type";

  expression_t q = m.variable("q").expr;
  ASSERT_EQ(q.getKind(), LIST);
  EXPECT_TRUE(q.getType().is(ARRAY));
  EXPECT_EQ(q.toString(), "7, 8, 9");
}

TEST(DeclarationChecks, RejectedInitialiserStaysAsWritten) {
  CheckedModel m("int x; struct { int a; int b; } r = { a: x, b: 1 };\n"
                 "struct { int a; int b; } s = 1 + 2;");
  // A value that is not constant is reported at the whole list, not at the x inside it.
  EXPECT_EQ(m.errors(), (Reports{"$Must_be_computable_at_compile_time@{ a: x, b: 1 }",
                                 "$Invalid_initialiser@1 + 2"}));
  EXPECT_EQ(m.variable("r").expr.getSize(), 2u);
  // The sum has two operands, just as the record has two fields, so its kind is what shows that it
  // was not rebuilt as a list.
  EXPECT_EQ(m.variable("s").expr.getKind(), PLUS);
}

TEST(DeclarationChecks, InitialiserCallsAreJudgedByWhatTheFunctionTouches) {
  // h touches nothing, so its value is known beforehand; f touches g, so its value is not.
  CheckedModel m("int g;\nint f() { g = 1; return 2; }\nint x = f();\nint h() { return 2; }\n"
                 "int y = h();");
  // f returns the constant 2, yet its write to g is enough to have the call refused.
  EXPECT_EQ(m.errors(), (Reports{"$Must_be_computable_at_compile_time@f()"}));
  // The accepted call is stored as a call and not replaced by its value 2.
  EXPECT_EQ(m.variable("y").expr.toString(), "h()");
}

TEST(DeclarationChecks, TemplateDeclarationsAreCheckedToo) {
  // The second argument becomes the declarations of template P. Reports come in the order of
  // declaration, u before v, and v = g fails because g is a variable even though it is global.
  CheckedModel m("int g;", "urgent int u; int v = g; int w[2] = { 1, 2 };");
  EXPECT_EQ(m.errors(),
            (Reports{"$Prefix_urgent_only_allowed_for_locations_and_channels@urgent int",
                     "$Must_be_computable_at_compile_time@g"}));
  const template_t &p = m.system.getTemplates().front();
  // back() is w, the last variable declared in P; its initialiser must have received the array
  // type just as a global one does.
  EXPECT_EQ(p.variables.back().expr.getKind(), LIST);
  EXPECT_TRUE(p.variables.back().expr.getType().is(ARRAY));
}

} // namespace
