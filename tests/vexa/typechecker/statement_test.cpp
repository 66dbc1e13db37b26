#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checked_model.h"

namespace {

using namespace VEXA;
using tc_test::CheckedModel;
using Reports = std::vector<std::string>;

struct Case {
  const char *declarations;
  Reports errors;   ///< "message@quoted text"
  Reports warnings; ///< the same
};

TEST(StatementChecks, FunctionTable) {
  const Case cases[] = {
      // Return types.
      {"clock x; clock f() { return x; }", {"$Invalid_return_type@clock"}, {}},
      {"chan c; chan f() { return c; }", {"$Invalid_return_type@chan"}, {}},
      {"void g() { } int h() { return 1; } bool k() { return true; }\n"
       "double l() { return 1.5; } typedef scalar[3] S; S s; S m() { return s; }",
       {},
       {}},
      // Conditions.
      {"double d; void f() { while (d) { } }", {"$Boolean_expected@d"}, {}},
      {"int i; void f() { while (i) { i--; } do { i--; } while (i > 0); }", {}, {}},
      {"double d; void f() { do { } while (d); if (d) { } }",
       {"$Boolean_expected@d", "$Boolean_expected@d"},
       {}},
      {"int i; double d; void f() { for (i = 0; d; i++) { } }", {"$Boolean_expected@d"}, {}},
      {"int i; void f() { for (i = 0; i < 2; i++) { } }", {}, {}},
      // Iterations.
      {"void f() { for (i : int[0,3]) { } for (j : int[-32767,32767]) { } }", {}, {}},
      {"typedef scalar[2] S; void f() { for (s : S) { } }", {}, {}},
      {"void f() { for (i : int) { } }", {"$Range_expected@int"}, {}},
      {"void f() { for (i : bool) { } }", {"$Scalar_set_or_integer_expected@bool"}, {}},
      // Returned values go as arguments for a parameter of the return type.
      // The literal 1.5 carries no place of its own in the text.
      {"int f() { return 1.5; }", {"$Incompatible_argument@*"}, {}},
      {"clock x; int f() { return x; }", {"$Incompatible_argument@x"}, {}},
      {"double f() { return 1; } void g() { return; }", {}, {}},
      // Array sizes in a body: only what is known before the model runs.
      {"void f(const int n) { int a[n]; }", {"$Must_be_computable_at_compile_time@[n]"}, {}},
      {"void f() { const int k = 2; int a[k]; }", {"$Must_be_computable_at_compile_time@[k]"}, {}},
      {"const int N = 2; void f() { int a[N]; }", {}, {}},
      {"void f(urgent int u) { }",
       {"$Prefix_urgent_only_allowed_for_locations_and_channels@*"},
       {}},
      // Local initialisers need not be constant, but must change nothing.
      {"int g; void f() { int l = g; l++; }", {}, {}},
      {"int g; void f() { int l = g++; l++; }", {"$Initialiser_must_be_side-effect_free@g++"}, {}},
      {"int g; void f() { int a[2] = { g, 1 }; a[0]++; }", {}, {}},
      {"int g; void f() { assert(g++ > 0); }", {"$Assertion_must_be_side-effect_free@g++ > 0"}, {}},
      {"int g; void f() { assert(g > 0); }", {}, {}},
      // Values dropped.
      {"int x; void f() { x == 1; }", {}, {"$Expression_does_not_have_any_effect@x == 1"}},
      {"int x; void f() { x = 1; x++; }", {}, {}},
      {"int x; void f() { for (x == 0; x < 2; x + 1) { } }",
       {},
       {"$Expression_does_not_have_any_effect@x == 0",
        "$Expression_does_not_have_any_effect@x + 1"}},
      {"chan c; void f() { c; }", {"$Invalid_assignment_expression@c"}, {}},
      {"int g; void h() { g = 1; } void f() { h(); }", {}, {}},
      {"void h() { } void f() { h(); }", {}, {"$Expression_does_not_have_any_effect@h()"}},
      {"void h(int &r) { r = 1; } int x; void f() { h(x); }", {}, {}},
  };
  for (const Case &c : cases) {
    CheckedModel m(c.declarations);
    ASSERT_EQ(m.status, 0) << c.declarations;
    Reports errors = m.errors();
    for (std::size_t i = 0; i < errors.size() && i < c.errors.size(); ++i) {
      if (c.errors[i].ends_with("@*")) {
        errors[i] = errors[i].substr(0, errors[i].find('@')) + "@*";
      }
    }
    EXPECT_EQ(errors, c.errors) << c.declarations;
    EXPECT_EQ(m.warnings(), c.warnings) << c.declarations;
  }
}

TEST(StatementChecks, DynamicConstructsInBodiesAreRefusedOncePerExpression) {
  const char *globals = "dynamic D(int a);\n"
                        "int n;\n"
                        "void f() { n = 1 + (spawn D(1)) + (spawn D(2)); spawn D(3); }\n"
                        "void g() { if (spawn D(1) > 0) { n++; } }";
  std::string document =
      std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>") +
      tc_test::xmlEscaped(globals) +
      "</declaration><template><name>D</name><parameter>int a</parameter>"
      "<location id=\"d\"><name>L</name></location><init ref=\"d\"/></template>"
      "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
      "</template><system>system P;</system></nta>";
  TimedAutomataSystem system;
  ASSERT_EQ(parseXMLBuffer(document.c_str(), &system, true), 0);
  std::vector<std::string> messages;
  std::vector<std::uint32_t> lengths;
  const std::string kRefused = "Dynamic constructs are only allowed on edges!";
  // What the typing rules say of the spawns themselves is not asked here.
  for (const VEXA::error_t &e : system.getErrors()) {
    if (e.message != kRefused) {
      continue;
    }
    messages.push_back(e.message);
    lengths.push_back(e.endPosition - e.startPosition);
  }
  ASSERT_EQ(messages, (Reports{kRefused, kRefused, kRefused}));
  // Each report covers its whole expression: the assignment, the spawn, the condition.
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{
                         std::string("n = 1 + (spawn D(1)) + (spawn D(2))").size(),
                         std::string("spawn D(3)").size(), std::string("spawn D(1) > 0").size()}));
}

std::vector<std::string> names(const std::set<symbol_t> &symbols) {
  std::vector<std::string> out;
  for (const symbol_t &s : symbols) {
    out.push_back(s.getName());
  }
  return out;
}

TEST(StatementChecks, ChangesAndDependsHoldOnlyWhatOutlivesTheCall) {
  CheckedModel m("int g, h, k;\nint w[2];\n"
                 "void f(int p, int &r) { int l = h; l = l + p; g = l; p = 1; r = k; }\n"
                 "void u() { for (i : int[0,1]) { w[i] = 0; } }\n"
                 "int x;\nvoid v() { f(x, x); }");
  ASSERT_EQ(m.errors(), Reports());
  // Locals (l), value parameters (p) and reference parameters (r) are the call's own; writing
  // a global puts it in both sets, since an assignment's target counts as read.
  EXPECT_EQ(names(m.function("f").changes), (Reports{"g"}));
  EXPECT_EQ(names(m.function("f").depends), (Reports{"g", "h", "k"}));
  // The loop variable is a local too; the array it indexes is not.
  EXPECT_EQ(names(m.function("u").changes), (Reports{"w"}));
  // A call brings in what the callee touches.
  Reports called = names(m.function("v").changes);
  EXPECT_NE(std::find(called.begin(), called.end(), "g"), called.end());
}

TEST(StatementChecks, ChangesAndDependsIterateInDeclarationOrder) {
  // Declared b, c, a: written a, c, b. The compiler walks these sets, so their order must be
  // that of the declarations, whatever the names or the addresses of the symbols.
  CheckedModel m("int b, c, a;\nvoid f() { a = c; c = b; b = a; }");
  ASSERT_EQ(m.errors(), Reports());
  std::vector<std::string> changes;
  for (const symbol_t &s : m.function("f").changes) {
    changes.push_back(s.getName());
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"b", "c", "a"}));
}

} // namespace
