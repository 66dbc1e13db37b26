// A function's text is read back by the parser when a template is copied (the scenario
// translator declares the copy's functions afresh from it), so the text must declare exactly what
// the function declared: reading it again gives no error and the same text.
#include "built_model.h"

#include <gtest/gtest.h>

namespace VEXA::testing {
namespace {

const char *const kPrelude = "const int N = 3;\n"
                             "typedef int[1,N] id_t;\n"
                             "typedef struct { int x; bool y[2]; } S;\n"
                             "int g;\n";

/// The text of function `name` declared by `declaration` after the prelude; fails the test on an
/// error.
std::string functionText(const std::string &declaration, const std::string &name) {
  Built b = buildDeclarations(std::string(kPrelude) + declaration);
  EXPECT_TRUE(b.errors().empty()) << declaration << "\n" << b.errors()[0];
  if (!b.errors().empty()) {
    return std::string();
  }
  return b.function(b.system->getGlobals(), name).toString();
}

TEST(FunctionText, ReadsBackAsTheSameFunction) {
  struct Case {
    const char *what;
    const char *declaration;
  };
  const Case cases[] = {
      {"reference and constant parameters",
       "void f(int &r, const int c, S &s, id_t i) { r = c + s.x + i; }"},
      {"array parameters", "int f(int a[2], const bool b[2][3]) { return a[1] + b[1][2]; }"},
      {"arrays of two dimensions", "int f() { int m[2][3]; m[1][2] = 4; return m[1][2]; }"},
      {"an array of bounded integers", "int f() { int[0,5] b[2]; return b[1]; }"},
      {"arrays indexed from 1", "int f() { int q[id_t]; int p[int[2,5]]; return q[1] + p[2]; }"},
      {"initialiser lists",
       "int f() { const int k[2] = {1, 2}; int n[2][2] = {{1, 2}, {3, 4}}; "
       "S t = {5, {true, false}}; return k[1] + n[1][0] + t.x; }"},
      {"a declaration in an inner block",
       "void f(int &r) { if (r > 0) { int x = 1; r = x; } }"},
      {"ranged loops", "int f() { int s = 0; for (i : int[0,3]) { s += i; } "
                       "for (j : id_t) { s += j; } return s; }"},
      {"a struct local and a double", "double f() { S t; double d = 1.5; return d + t.x; }"},
  };
  for (const Case &c : cases) {
    const std::string first = functionText(c.declaration, "f");
    ASSERT_FALSE(first.empty()) << c.what;
    const std::string second = functionText(first, "f");
    EXPECT_EQ(second, first) << c.what;
  }
}

} // namespace
} // namespace VEXA::testing
