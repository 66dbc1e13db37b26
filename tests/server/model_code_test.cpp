// Model code evaluated as written, through the real server binary: conditionals over doubles
// whose branches mix variables, values and calls; array indices that hold booleans of every kind;
// integers stored into bools; clock resets through reference parameters and the exactness of
// the answers that follow. Each row uploads a one-edge model, asks one property and then a
// second one, so a row also shows that the server goes on and ends with status 0.
#include <gtest/gtest.h>

#include <string>

#include "tools/session_output.h"
#include "tools/xml_text.h"

namespace {

using test_tools::xmlEscaped;

/// The model: `declarations` globally, one process P with one edge L0 -> L1 carrying `update`,
/// or without edges when there is no update (so that random runs may delay for ever in L0).
std::string model(const std::string &declarations, const std::string &update) {
  const std::string edge = update.empty() ? std::string()
                                          : "<transition><source ref=\"l0\"/><target ref=\"l1\"/>"
                                            "<label kind=\"assignment\">" +
                                                xmlEscaped(update) + "</label></transition>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
         xmlEscaped(declarations) +
         "</declaration><template><name>P</name>"
         "<location id=\"l0\"><name>L0</name></location>"
         "<location id=\"l1\"><name>L1</name></location><init ref=\"l0\"/>" +
         edge + "</template><system>system P;</system></nta>\n";
}

/// The whole standard output of a session, followed by a line "exit N" with the exit status.
std::string session(const std::string &input) {
  return test_tools::sessionOutput(KARVEL_SERVER_BINARY, input, true);
}

struct Case {
  const char *name;
  const char *declarations;
  const char *update;
  const char *property;
  /// A line of the check's reply (an estimate, a status letter, a failure).
  const char *expected;
};

const Case kCases[] = {
    // Conditionals over doubles: the storage branch is loaded as a double, in expressions and
    // in returned values.
    {"a variable against a value", "double d = 1.5;", "", "E[<=1;1] (max: (d > 0.0) ? d : 2.5)",
     "M (1 runs) E(max) = 1..5"},
    {"a value against a variable", "double d = 1.5;", "", "E[<=1;1] (max: (d < 0.0) ? 2.5 : d)",
     "M (1 runs) E(max) = 1..5"},
    {"the value taken", "double d = 1.5;", "", "E[<=1;1] (max: (d < 0.0) ? d : 2.5)",
     "M (1 runs) E(max) = 2..5"},
    {"a parameter returned", "double f(double p) { return (p > 0.0) ? p : 2.5; }", "",
     "E[<=1;1] (max: f(1.5))", "M (1 runs) E(max) = 1..5"},
    {"a call against a variable",
     "double e = -0.5; double f(double p) { return (p > 0.0) ? p : 2.5; }"
     "double h() { return (e < 0.0) ? f(e) : e; }",
     "", "E[<=1;1] (max: h() + e)", "M (1 runs) E(max) = 2"},
    {"a goal over the conditional", "double d = 1.5;", "",
     "Pr[<=1](<> ((d > 0.0) ? d : 2.5) > 1.0)", "R [0..902606,1]\\"},
    // Booleans of every kind as indices, in updates and in queries.
    {"exists as an index", "int r; int a[2] = { 3, 7 };", "r = a[exists (q : int[0,1]) q == 1]",
     "E<> P.L1 && r == 7", "T"},
    {"forall as an index", "int r; int a[2] = { 3, 7 };", "r = a[forall (q : int[0,1]) q == 1]",
     "E<> P.L1 && r == 3", "T"},
    {"xor as an index", "int r; int a[2] = { 3, 7 };", "r = a[(r == 0) xor (r == 1)]",
     "E<> P.L1 && r == 7", "T"},
    {"records compared as an index",
     "typedef struct { int u; bool v; } rec_t; rec_t s = { 1, true }, t = { 1, true };"
     "int r; int a[2] = { 3, 7 };",
     "r = a[s == t]", "A[] P.L1 imply r == 7", "T"},
    // Symbolic states hold no doubles: an index computed from them keeps both checks away.
    {"doubles compared as an index", "double d = 0.5; int r; int a[2] = { 3, 7 };",
     "r = a[d > 1.0]", "E<> P.L1 && r == 3",
     "$Property_cannot_be_checked_on_this_system: a double value in an update of P: "
     "r = a[d > 1..000000]."},
    {"a field of a conditional as an index",
     "typedef struct { int x; } S; S s, t[2]; int r; int a[2] = { 3, 7 };",
     "r = a[(r == 0 ? t[0] : s).x]", "E<> P.L1 && r == 3", "T"},
    {"an increment of a conditional as an index",
     "typedef struct { int x; } S; S s; int r, g; int a[2] = { 3, 7 };",
     "r = a[++(r == 0 ? s.x : g)]", "E<> P.L1 && r == 7", "T"},
    {"exists as an index in a query", "int a[2] = { 3, 7 };", "",
     "E<> a[exists (q : int[0,1]) q == 1] == 7", "T"},
    // An integer stored into a bool fails as every assignment out of range does.
    {"a bool function returning 5", "int r; bool f() { return 5; }", "r = f()", "E<> P.L1",
     "Assignment of value '5' to variable 'return return value' is out of range."},
    {"integer storage given for a bool", "int g = 5; int r; void f(bool b) { r = b; }", "f(g)",
     "E<> P.L1", "Assignment of value '5' to variable 'b' is out of range."},
    {"an integer value given for a bool", "int r; void f(bool b) { r = b; }", "f(5)",
     "E<> P.L1 && r == 1", "T"},
    // A clock reset through a reference parameter is a reset when the value is 0 at the call:
    // the answers over clock differences stay exact.
    {"a reset by a constant argument", "clock x, y; void rst(clock &c, int v) { c = v; }",
     "rst(x, 0)", "E<> P.L1 && y - x > 1", "T"},
    {"a reset by a constant argument, always", "clock x, y; void rst(clock &c, int v) { c = v; }",
     "rst(x, 0)", "A[] (P.L1 imply y - x <= 1)", "F"},
    {"a reset passed on to another function",
     "clock x, y; const int Z = 0; void rst(clock &c, int v) { c = v; }"
     "void via(clock &c, int w) { rst(c, w); }",
     "via(x, Z)", "E<> P.L1 && y - x > 1", "T"},
    {"an assignment of 1 stays inexact", "clock x, y; void rst(clock &c, int v) { c = v; }",
     "rst(x, 1)", "E<> P.L1 && y - x > 1", "M"},
    {"a parameter changed before it is assigned",
     "clock x, y; void rst(clock &c, int v) { v++; c = v - 1; }", "rst(x, 0)",
     "E<> P.L1 && y - x > 1", "M"},
    {"one call resets, another assigns 1", "clock x, y, z; void rst(clock &c, int v) { c = v; }",
     "rst(x, 0), rst(z, 1)", "E<> P.L1 && y - x > 1", "M"},
};

TEST(ModelCode, EvaluatedAsWritten) {
  // The reply to the second check, and the end of the session.
  const std::string answered = "\nok\nT\n.\n-1 0 \nexit 0\n";
  const std::string refusal = "$Property_cannot_be_checked_on_this_system: ";
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // A model refused for symbolic checks refuses the second one in the same words.
    const std::string end = std::string(c.expected).starts_with(refusal)
                                ? "\nerror\n" + std::string(c.expected) + "\nexit 0\n"
                                : answered;
    const std::string output =
        session("newXMLSystem3\n" + model(c.declarations, c.update) + ".\nmodelCheck\n" +
                c.property + "\n.\nmodelCheck\nE<> P.L0\n.\n");
    if (output.size() < end.size() ||
        output.compare(output.size() - end.size(), end.size(), end) != 0) {
      ADD_FAILURE() << "the second check did not answer, or the server did not end:\n" << output;
      continue;
    }
    const std::string first = output.substr(0, output.size() - end.size() + 1);
    EXPECT_NE(first.find(std::string("\n") + c.expected + "\n"), std::string::npos)
        << "expected the line " << c.expected << " in:\n"
        << output;
  }
}

} // namespace
