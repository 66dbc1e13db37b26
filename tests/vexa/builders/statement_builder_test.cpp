/*
 * Checks how declarations, functions and statements in model text become symbols, types and
 * statement trees, and which errors they raise on the way. A test builds a short text, compares
 * the error list with the expected one, and then looks into the system for what was kept. Several
 * cases rest on one rule: a faulty declaration or statement is reported and still recorded, so
 * later text can refer to it. The last test breaks functions in the middle and parses a further
 * text with the same builder, which must land in the global declarations.
 */
#include "built_model.h"

#include "vexa/statement.h"

#include <gtest/gtest.h>

namespace VEXA::testing {
namespace {

TEST(StatementBuilderDeclarations, InitialisersAllowedAndRequired) {
  struct Case {
    const char *text;
    const char *error; // "" when the declaration is accepted
  };
  // The refused initialisers cover a channel, an array indexed by a scalar set and a record with a
  // scalar field. The last rows show that a repeated name in one scope is an error even when the
  // two types differ, in a function as well as globally.
  const Case cases[] = {
      {"int a = 1;", ""},
      {"clock x = 0;", ""},
      {"double d = 1.5;", ""},
      {"int arr[2] = {1, 2};", ""},
      {"typedef struct { int a; bool b; } IB; IB r = {1, true};", ""},
      {"chan c = 1;", "$Cannot_have_initialiser"},
      {"typedef scalar[2] S; int s[S] = {1, 2};", "$Cannot_have_initialiser"},
      {"typedef scalar[2] S; typedef struct { int a; S s; } IS; IS r = {1, 0};",
       "$Cannot_have_initialiser"},
      {"typedef struct { int a; clock c; } IC; IC m;", "$Invalid_type_in_structure"},
      {"const int k;", "$Constants_must_have_an_initialiser"},
      {"const int ka[2];", "$Constants_must_have_an_initialiser"},
      {"int b[bool];", "$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"},
      {"void f() { chan c; }", "$Type_is_not_allowed_in_functions"},
      {"int a; bool a;", "$Duplicate_definition_of a"},
      {"int f() { int a; bool a; return 1; }", "$Duplicate_definition_of a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh builder for each case, so names and errors do not carry over.
    Built b = buildDeclarations(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(b.errors().empty()) << b.errors()[0];
    } else {
      // Comparing the whole list also catches a second, follow-on error for the same declaration.
      EXPECT_EQ(b.errors(), std::vector<std::string>{c.error});
    }
  }
}

TEST(StatementBuilderDeclarations, ErrorsAreAtTheDeclaration) {
  const std::string text = "int ok;\nchan c = 1;\n";
  Built b = buildDeclarations(text);
  ASSERT_TRUE(b.hasError("$Cannot_have_initialiser"));
  // The range runs from the name to the end of the initialiser, leaving out the type before it and
  // the semicolon after it.
  EXPECT_EQ(rangeText(text, b.error("$Cannot_have_initialiser")), "c = 1");
  EXPECT_EQ(b.error("$Cannot_have_initialiser").start.line, 2u);
  // The variable is declared with its initialiser all the same.
  EXPECT_EQ(b.global("c").expr.getValue(), 1);
}

TEST(StatementBuilderDeclarations, RecordFields) {
  Built b = buildDeclarations("typedef struct { const int a; int b; } K;\n"
                              "struct { int a; struct { int b; bool c; } in; int d; } n;\n");
  // The constant field is reported and kept; the record then needs an initialiser.
  EXPECT_EQ(b.errors(), (std::vector<std::string>{"$Constant_fields_not_allowed_in_struct"}));
  // The outer record has the fields a, in and d. If the builder did not keep the nested struct's b
  // and c apart, they would raise this count to five and shift the label at index 2.
  type_t n = b.global("n").uid.getType();
  ASSERT_EQ(n.getKind(), RECORD);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n.getLabel(1), "in");
  EXPECT_EQ(n[1].getKind(), RECORD);
  EXPECT_EQ(n[1].size(), 2u) << "inner fields never mix with the outer ones";
  EXPECT_EQ(n.getLabel(2), "d");

  // Built separately because the first text declares no variable of type K. Here v has none of its
  // own const marking; the constant field alone makes the initialiser necessary.
  Built k = buildDeclarations("typedef struct { const int a; int b; } K; K v;");
  // Looks for one error instead of comparing the list, since the constant field is reported here
  // too.
  EXPECT_TRUE(k.hasError("$Constants_must_have_an_initialiser"));
}

TEST(StatementBuilderDeclarations, InitialiserListsAreTypedByTheirElements) {
  Built b = buildDeclarations("int m[2][2] = {{1, 2}, {3, 4}};");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  expression_t list = b.global("m").expr;
  ASSERT_EQ(list.getKind(), LIST);
  ASSERT_EQ(list.getSize(), 2u);
  // A list has a record type made from its elements, not the array type of the variable it
  // initialises.
  EXPECT_EQ(list.getType().getKind(), RECORD);
  EXPECT_EQ(list[1].getKind(), LIST);
  EXPECT_EQ(list[1].getType().getKind(), RECORD) << "a nested list keeps its own record type";
  // Row 1, column 0 of {{1, 2}, {3, 4}} is 3, so the nesting and the order of the source are kept.
  EXPECT_EQ(list[1][0].getValue(), 3);
}

TEST(StatementBuilderDeclarations, TypedefsAndDuplicates) {
  const std::string text = "typedef int T;\ntypedef bool T;\nT v;\n";
  Built b = buildDeclarations(text);
  ASSERT_EQ(b.errors(), (std::vector<std::string>{"$Duplicate_definition_of T"}));
  EXPECT_EQ(b.error("$Duplicate_definition_of T").start.line, 2u);
  // The first definition stands.
  EXPECT_TRUE(b.global("v").uid.getType().is(INT));
}

TEST(StatementBuilderDeclarations, ArraySizesInTemplatesAreRestricted) {
  // Sizing a by N restricts N, and also M, because N takes its value from M.
  const char *declarations = "const int N = M; int a[N];";
  Built b = buildModel(std::string("const int M = 2;\nprocess P(const int K) { ") + declarations +
                       " int c[K]; state A; init A; }\nsystem P;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  std::vector<std::string> names;
  // K joins the set through c[K]. The comparison below is ordered, so it also fixes the order in
  // which the set is walked.
  for (const symbol_t &s : b.templ("P").restricted)
    names.push_back(s.getName());
  EXPECT_EQ(names, (std::vector<std::string>{"M", "K", "N"}));

  // The same declarations with no template open, where they must build without error.
  Built global = buildDeclarations(std::string("const int M = 2; ") + declarations);
  EXPECT_TRUE(global.errors().empty());
}

TEST(StatementBuilderFunctions, ReturnsAndRecursion) {
  // In both, each branch returns, which is enough. The loop in the second function does not count
  // as a sure return, even with a condition that is constantly true. The last function calls a
  // recursive one without being recursive itself, so it adds no error.
  const std::string text = "int both(int x) { if (x > 0) return 1; else return 2; }\n"
                           "int loop() { while (true) return 1; }\n"
                           "void nothing() { }\n"
                           "int self(int x) { return self(x - 1); }\n"
                           "int other() { return self(1); }\n";
  Built b = buildDeclarations(text);
  EXPECT_EQ(b.errors(),
            (std::vector<std::string>{"$Return_statement_expected", "$Recursion_is_not_allowed"}));
  EXPECT_EQ(b.error("$Return_statement_expected").start.line, 2u);
  const error_t &recursion = b.error("$Recursion_is_not_allowed");
  EXPECT_EQ(recursion.start.line, 4u);
  // The range starts at the name of the called function inside the body, not at the declaration.
  EXPECT_EQ(rangeText(text, recursion).substr(0, 4), "self");
  EXPECT_FALSE(b.builder->inFunction());
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
}

TEST(StatementBuilderFunctions, DuplicatesAndParameters) {
  Built b = buildDeclarations("int g() { return 1; }\n"
                              "int g() { return 2; }\n"
                              "int p(int a, int a) { return a; }\n");
  // The repeated parameter a in p gives no error; the repeated function g does.
  EXPECT_EQ(b.errors(), (std::vector<std::string>{"$Duplicate_definition_of g"}));
  declarations_t &globals = b.system->getGlobals();
  // The rejected g is still stored, so the list holds both g functions and p.
  ASSERT_EQ(globals.functions.size(), 3u);
  // Reached by position, because the name g fits two entries.
  auto second = std::next(globals.functions.begin());
  ASSERT_NE(second->body, nullptr) << "the second g still gets its body";
  EXPECT_NE(second->body->toString("").find("return 2"), std::string::npos);
  // The later parameter of the same name takes over the name.
  function_t &p = b.function(globals, "p");
  auto *ret = dynamic_cast<ReturnStatement *>(p.body->back());
  ASSERT_NE(ret, nullptr);
  // Index 1 in the frame is the second a, so the returned name resolves to the later parameter.
  EXPECT_EQ(ret->value.getSymbol(), p.body->getFrame()[1]);
}

TEST(StatementBuilderStatements, TreeShapes) {
  Built b = buildDeclarations("int a;\n"
                              "void f(int x) {\n"
                              "  if (x > 0) { a = 1; }\n"
                              "  for (a = 0; a < 3; a++) a = a + 1;\n"
                              "  for (i : int[0,3]) a = i;\n"
                              "  { int x = 2; a = x; }\n"
                              "  while (a > 0) a--;\n"
                              "  do { a++; } while (a < 3);\n"
                              "  return 5;\n"
                              "}\n"
                              "int g() { return; }\n");
  // One error comes from return 5 in the void f, the other from the bare return in the int g.
  EXPECT_EQ(b.errors(),
            (std::vector<std::string>{"$return_with_a_value_in_function_returning_void",
                                      "$return_with_no_value_in_function_returning_non-void"}));
  function_t &f = b.function(b.system->getGlobals(), "f");
  std::vector<Statement *> statements;
  // Plain pointers into the body, valid as long as b lives.
  for (auto &s : *f.body)
    statements.push_back(s.get());
  // The seven are the if, the two for loops, the block, the while, the do and the return; the
  // casts below rely on this order.
  ASSERT_EQ(statements.size(), 7u);

  auto *ifs = dynamic_cast<IfStatement *>(statements[0]);
  ASSERT_NE(ifs, nullptr);
  // Braces make a block even around a single statement, while the unbraced loop body further down
  // is the bare expression statement.
  EXPECT_NE(dynamic_cast<BlockStatement *>(ifs->trueCase.get()), nullptr);
  EXPECT_EQ(ifs->falseCase, nullptr);

  auto *loop = dynamic_cast<ForStatement *>(statements[1]);
  ASSERT_NE(loop, nullptr);
  EXPECT_NE(dynamic_cast<ExprStatement *>(loop->body.get()), nullptr);
  EXPECT_EQ(loop->step.getKind(), POST_INCREMENT);

  auto *iteration = dynamic_cast<IterationStatement *>(statements[2]);
  ASSERT_NE(iteration, nullptr);
  // The variable of a ranged loop has a constant type.
  EXPECT_EQ(iteration->symbol.getType().getKind(), CONSTANT);
  ASSERT_NE(iteration->body, nullptr);

  // The block's own x shadows the parameter without a duplicate error.
  auto *block = dynamic_cast<BlockStatement *>(statements[3]);
  ASSERT_NE(block, nullptr);
  auto *assign = dynamic_cast<ExprStatement *>(block->back());
  ASSERT_NE(assign, nullptr);
  // Operand 1 is the right-hand side, the x in a = x. Its frame tells the block's x from the
  // parameter.
  EXPECT_EQ(assign->expr[1].getSymbol().getFrame(), block->getFrame());

  EXPECT_NE(dynamic_cast<WhileStatement *>(statements[4]), nullptr);
  EXPECT_NE(dynamic_cast<DoWhileStatement *>(statements[5]), nullptr);
  auto *ret = dynamic_cast<ReturnStatement *>(statements[6]);
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(ret->value.getValue(), 5) << "the value stays after the error";

  // Locals of blocks and loops belong to the function, not to the globals.
  std::vector<std::string> locals;
  for (const variable_t &v : f.variables)
    locals.push_back(v.uid.getName());
  // The i comes from the ranged loop and the x from the inner block. The parameter x is not in
  // this list, or there would be a second x.
  EXPECT_EQ(locals, (std::vector<std::string>{"i", "x"}));
  EXPECT_THROW(b.global("x"), std::runtime_error);
}

TEST(StatementBuilderFunctions, BodyRoundTripsThroughFunctionText) {
  const std::string text = "int a;\nint j;\n"
                           "int f(int x, bool y) {\n"
                           "  int t = x;\n"
                           "  if (y) { t = t + 1; } else t = 0;\n"
                           "  for (j = 0; j < 2; j++) t += j;\n"
                           "  while (t > 10) t--;\n"
                           "  return t;\n"
                           "}\n";
  Built first = buildDeclarations(text);
  ASSERT_TRUE(first.errors().empty()) << first.errors()[0];
  std::string printed = first.function(first.system->getGlobals(), "f").toString();
  // The printed text holds the function alone, so the global j that its loop uses has to be
  // declared again in front of it.
  Built second = buildDeclarations("int a;\nint j;\n" + printed);
  ASSERT_TRUE(second.errors().empty()) << second.errors()[0] << "\n" << printed;
  // Compared with the first printing and not with the source, whose layout the printer need not
  // keep.
  EXPECT_EQ(second.function(second.system->getGlobals(), "f").toString(), printed);
}

TEST(StatementBuilderRecovery, SyntaxErrorsInsideFunctionsLeaveTheBuilderBalanced) {
  // The breaks fall in different places: a missing initialiser, stray names in a nested block, an
  // open loop condition, a bad assignment inside a ranged loop, blocks that are not closed before
  // the text ends, and a quantifier without a body.
  const char *texts[] = {
      "int f() { int x = ; return 1; }\nint after;",
      "int f() { { int z; a b c; } return 1; }\nint after;",
      "int f() { if (1) { while ( } return 1; }\nint after;",
      "int f() { for (i : int[0,2]) { i = ; } return 1; }\nint after;",
      "int f() { { { int z;\nint after;",
      "void g() { forall (i : int[0,2]) ; }\nint after;",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    Built b = buildDeclarations(text);
    // What becomes of after is left open: in the fifth text it stands inside the unclosed blocks.
    // The declaration parsed next is the one that is checked.
    EXPECT_FALSE(b.errors().empty());
    // Nothing of the broken function reaches into the next text.
    parseTextModelPart("int later;", b.builder.get(), true, S_DECLARATION, "");
    // A matching frame proves that later is a true global and not a local of a function still
    // open.
    EXPECT_EQ(b.global("later").uid.getFrame(), b.system->getGlobals().frame);
    EXPECT_EQ(b.builder->scopeDepth(), 1u) << "the global scope stays, nothing else";
    EXPECT_EQ(b.builder->typeDepth(), 0u);
    EXPECT_FALSE(b.builder->inFunction());
  }
}

} // namespace
} // namespace VEXA::testing
