// Callback sequences of the grammar: each row is a text, the part and syntax it is read as, and
// the callbacks the builder must see, in order.
#include "vexa/parser/parse_helpers.h"

#include <gtest/gtest.h>

namespace VEXA {
namespace {

using testing::parsePart;
using testing::parseQuery;

// A text that must parse without any error. Rows are filled in by position, so the order of the
// fields must match the tables below.
struct Case {
  // The part decides how the text is closed: "x > 1" read as S_GUARD ends with procGuard(), read
  // as S_CONDITION with procCondition(), while "x <= 5" read as S_INVARIANT leaves just the
  // expression.
  SyntaxPart part;
  // False selects the old syntax, where some texts read differently: "const N 5;" declares a
  // constant without a type or "=", a comma between guards is a conjunction, and "if" and "for"
  // can be names.
  bool newSyntax;
  const char *text;
  // Callbacks are joined with "; " and compared as one string, so order and spaces both count.
  // Long rows are split into adjacent raw literals, which are joined with nothing in between: the
  // "; " at a break has to stand inside one of the pieces.
  const char *log;
};

// "T" names a type in every case.
void expectCases(const Case *begin, const Case *end) {
  for (const Case *c = begin; c != end; ++c) {
    testing::Parsed p;
    // Set before the parse, which is why the loop fills in a Parsed itself instead of calling
    // parsePart. The names change how a text is read: "exists (i : T)" becomes exprExistsBegin
    // over a type, while "forall (p : P)", with P not registered, becomes exprForAllDynamicBegin.
    p.builder.typeNames = {"T"};
    p.result = parseTextModelPart(c->text, &p.builder, c->newSyntax, c->part, "");
    EXPECT_EQ(p.result, 0) << c->text;
    // Checked besides the result because a parse that recovers from a syntax error also returns 0.
    EXPECT_EQ(p.builder.errorLog(), "") << c->text;
    EXPECT_EQ(p.builder.log(), c->log) << c->text;
  }
}

// Operands are logged before the operator that takes them, so the log shows how a text is grouped.
// "a + b * c" logs a, b, c, MULT, PLUS, which is a + (b * c); "a - b - c" logs the first MINUS
// before c, which is (a - b) - c; "x = y = 0" logs both ASSIGN at the end, so assignment groups
// from the right. In "a <? b < c" MIN binds tighter than LT. The number in exprCallEnd counts the
// arguments: 2 for "f(1, 2)", 0 for "f()".
const Case kExpressions[] = {
    {S_EXPRESSION, true, "a + b * c",
     R"(exprId("a"); exprId("b"); exprId("c"); exprBinary(MULT); exprBinary(PLUS))"},
    {S_EXPRESSION, true, "a - b - c",
     R"(exprId("a"); exprId("b"); exprBinary(MINUS); exprId("c"); exprBinary(MINUS))"},
    {S_EXPRESSION, true, "a << b + c",
     R"(exprId("a"); exprId("b"); exprId("c"); exprBinary(PLUS); exprBinary(BIT_LSHIFT))"},
    {S_EXPRESSION, true, "a <? b < c",
     R"(exprId("a"); exprId("b"); exprBinary(MIN); exprId("c"); exprBinary(LT))"},
    {S_EXPRESSION, true, "a && b || c && d",
     R"(exprId("a"); exprId("b"); exprBinary(AND); exprId("c"); exprId("d"); exprBinary(AND); )"
     R"(exprBinary(OR))"},
    {S_EXPRESSION, true, "a | b ^ c & d == e",
     R"(exprId("a"); exprId("b"); exprId("c"); exprId("d"); exprId("e"); exprBinary(EQ); )"
     R"(exprBinary(BIT_AND); exprBinary(BIT_XOR); exprBinary(BIT_OR))"},
    {S_EXPRESSION, true, "a imply b or c",
     R"(exprId("a"); exprUnary(NOT); exprId("b"); exprBinary(OR); exprId("c"); exprBinary(OR))"},
    {S_EXPRESSION, true, "a xor not b",
     R"(exprId("a"); exprId("b"); exprUnary(NOT); exprBinary(XOR))"},
    {S_EXPRESSION, true, "x = y = 0",
     R"(exprId("x"); exprId("y"); exprNar(0); exprAssignment(ASSIGN); exprAssignment(ASSIGN))"},
    {S_EXPRESSION, true, "x += 2", R"(exprId("x"); exprNar(2); exprAssignment(ASSPLUS))"},
    {S_EXPRESSION, true, "x := 1 + 2",
     R"(exprId("x"); exprNar(1); exprNar(2); exprBinary(PLUS); exprAssignment(ASSIGN))"},
    {S_EXPRESSION, true, "a ? b : c = d",
     R"(exprId("a"); exprId("b"); exprId("c"); exprId("d"); exprAssignment(ASSIGN); )"
     R"(exprInlineIf())"},
    {S_EXPRESSION, true, "a = b ? c : d",
     R"(exprId("a"); exprId("b"); exprId("c"); exprId("d"); exprInlineIf(); )"
     R"(exprAssignment(ASSIGN))"},
    {S_EXPRESSION, true, "-x++", R"(exprId("x"); exprPostIncrement(); exprUnary(MINUS))"},
    {S_EXPRESSION, true, "++x--", R"(exprId("x"); exprPostDecrement(); exprPreIncrement())"},
    {S_EXPRESSION, true, "-a * b",
     R"(exprId("a"); exprUnary(MINUS); exprId("b"); exprBinary(MULT))"},
    {S_EXPRESSION, true, "!a.b", R"(exprId("a"); exprDot("b"); exprUnary(NOT))"},
    {S_EXPRESSION, true, "f(1, 2)",
     R"(exprId("f"); exprCallBegin(); exprNar(1); exprNar(2); exprCallEnd(2))"},
    {S_EXPRESSION, true, "f()", R"(exprId("f"); exprCallBegin(); exprCallEnd(0))"},
    {S_EXPRESSION, true, "a[i][2]",
     R"(exprId("a"); exprId("i"); exprArray(); exprNar(2); exprArray())"},
    {S_EXPRESSION, true, "x'", R"(exprId("x"); exprUnary(RATE))"},
    {S_EXPRESSION, true, "pow(a, b)", R"(exprId("a"); exprId("b"); exprBuiltinFunction2(POW))"},
    {S_EXPRESSION, true, "ln(x)", R"(exprId("x"); exprBuiltinFunction1(LN))"},
    {S_EXPRESSION, true, "true && false", "exprTrue(); exprFalse(); exprBinary(AND)"},
    {S_EXPRESSION, true, "1.5", "exprDouble(1.5)"},
    {S_EXPRESSION, true, "forall (i : int[0,3]) a[i]",
     R"(exprNar(0); exprNar(3); typeBoundedInt(0); exprForAllBegin("i"); exprId("a"); )"
     R"(exprId("i"); exprArray(); exprForAllEnd("i"))"},
    // A quantifier body reaches as far right as it can.
    {S_EXPRESSION, true, "sum (i : int[0,3]) i + 1",
     R"(exprNar(0); exprNar(3); typeBoundedInt(0); exprSumBegin("i"); exprId("i"); exprNar(1); )"
     R"(exprBinary(PLUS); exprSumEnd("i"))"},
    {S_EXPRESSION, true, "exists (i : T) i == 0 && b",
     R"(typeName(0, "T"); exprExistsBegin("i"); exprId("i"); exprNar(0); exprBinary(EQ); )"
     R"(exprId("b"); exprBinary(AND); exprExistsEnd("i"))"},
    {S_EXPRESSION, true, "-2147483648", "exprNar(-2147483648)"},
    {S_EXPRESSION, true, "a - -2147483648",
     R"(exprId("a"); exprNar(-2147483648); exprBinary(MINUS))"},
    {S_EXPRESSION, true, "spawn P(1)", R"(exprId("P"); exprNar(1); exprSpawn(1))"},
    {S_EXPRESSION, true, "exit()", "exprExit()"},
    {S_EXPRESSION, true, "forall (p : P) (p.x > 0)",
     R"(exprId("P"); exprForAllDynamicBegin("p", "P"); exprId("p"); exprDot("x"); exprNar(0); )"
     R"(exprBinary(GT); exprForAllDynamicEnd("p"))"},
    // A dynamic sum takes the smallest body: the "+" applies to the whole sum.
    {S_EXPRESSION, true, "sum (p : P) p.x + 1",
     R"(exprId("P"); exprSumDynamicBegin("p", "P"); exprId("p"); exprSumDynamicEnd("p"); )"
     R"(exprDot("x"); exprNar(1); exprBinary(PLUS))"},
    {S_EXPRESSION_LIST, true, "a, b, c",
     R"(exprId("a"); exprId("b"); exprComma(); exprId("c"); exprComma())"},
    // The old syntax accepts =< and => as comparisons.
    {S_EXPRESSION, false, "a =< b", R"(exprId("a"); exprId("b"); exprBinary(LE))"},
    {S_EXPRESSION, false, "a => b", R"(exprId("a"); exprId("b"); exprBinary(GE))"},
};

// Some operators never reach the builder under their own name: "a imply b or c" arrives as NOT,
// OR, OR. "-2147483648" arrives as a single exprNar without a MINUS, because the number without
// its sign does not fit a signed 32-bit value.
TEST(Grammar, Expressions) { expectCases(std::begin(kExpressions), std::end(kExpressions)); }

// The base type is set up once and each variable works on a duplicate: "int A, E, U, R, W;" logs
// one typeInt(0), five pairs of typeDuplicate() and declVar, and one typePop(). The number in a
// type callback stands for the prefix: 0 for none, 1 for const, 8 for meta, 16 for hybrid, 6 for
// urgent broadcast. Array sizes are read first and the dimensions then built from the last to the
// first: "int a[2][3];" logs 2, 3 and two typeArrayOfSize(0). The flag of declVar is true when an
// initialiser precedes it.
const Case kDeclarations[] = {
    {S_DECLARATION, true, "const int N = 5;",
     R"(typeInt(1); typeDuplicate(); exprNar(5); declVar("N", true); typePop())"},
    {S_DECLARATION, false, "const N 5;",
     R"(typeInt(1); typeDuplicate(); exprNar(5); declVar("N", true); typePop())"},
    {S_DECLARATION, true, "urgent broadcast chan c;",
     R"(typeChannel(6); typeDuplicate(); declVar("c", false); typePop())"},
    {S_DECLARATION, true, "hybrid clock x;",
     R"(typeClock(16); typeDuplicate(); declVar("x", false); typePop())"},
    {S_DECLARATION, true, "meta int m;",
     R"(typeInt(8); typeDuplicate(); declVar("m", false); typePop())"},
    {S_DECLARATION, true, "int a[2][3];",
     R"(typeInt(0); typeDuplicate(); exprNar(2); exprNar(3); typeArrayOfSize(0); )"
     R"(typeArrayOfSize(0); declVar("a", false); typePop())"},
    {S_DECLARATION, true, "int a[T];",
     R"(typeInt(0); typeDuplicate(); typeName(0, "T"); typeArrayOfType(1); declVar("a", false); )"
     R"(typePop())"},
    // The type dimension counts how many index types lie above the element type.
    {S_DECLARATION, true, "int a[T][2], b[2][T];",
     R"(typeInt(0); typeDuplicate(); typeName(0, "T"); exprNar(2); typeArrayOfSize(1); )"
     R"(typeArrayOfType(1); declVar("a", false); typeDuplicate(); exprNar(2); typeName(0, "T"); )"
     R"(typeArrayOfType(1); typeArrayOfSize(0); declVar("b", false); typePop())"},
    {S_DECLARATION, true, "struct { int a, b; bool c; } s;",
     R"(typeInt(0); typeDuplicate(); structField("a"); typeDuplicate(); structField("b"); )"
     R"(typePop(); typeBool(0); typeDuplicate(); structField("c"); typePop(); typeStruct(0, 3); )"
     R"(typeDuplicate(); declVar("s", false); typePop())"},
    {S_DECLARATION, true, "int x = { a: 1, 2 };",
     R"(typeInt(0); typeDuplicate(); exprNar(1); declFieldInit("a"); exprNar(2); )"
     R"(declFieldInit(""); declInitialieserList(2); declVar("x", true); typePop())"},
    {S_DECLARATION, true, "int A, E, U, R, W;",
     R"(typeInt(0); typeDuplicate(); declVar("A", false); typeDuplicate(); declVar("E", false); )"
     R"(typeDuplicate(); declVar("U", false); typeDuplicate(); declVar("R", false); )"
     R"(typeDuplicate(); declVar("W", false); typePop())"},
    {S_DECLARATION, true, "typedef int[0,3] T; T T;",
     R"(exprNar(0); exprNar(3); typeBoundedInt(0); typeDuplicate(); declTypeDef("T"); typePop(); )"
     R"(typeName(0, "T"); typeDuplicate(); declVar("T", false); typePop())"},
    {S_DECLARATION, true, "scalar[3] s; double d; bool b; void v;",
     R"(exprNar(3); typeScalar(0); typeDuplicate(); declVar("s", false); typePop(); )"
     R"(typeDouble(0); typeDuplicate(); declVar("d", false); typePop(); typeBool(0); )"
     R"(typeDuplicate(); declVar("b", false); typePop(); typeVoid(); typeDuplicate(); )"
     R"(declVar("v", false); typePop())"},
    {S_DECLARATION, true, "int f(int &x, int y[2]) { return x; }",
     R"(typeInt(0); typeInt(0); declParameter("x", true); typeInt(0); exprNar(2); )"
     R"(typeArrayOfSize(0); declParameter("y", false); declFuncBegin("f"); exprId("x"); )"
     R"(returnStatement(true); declFuncEnd())"},
    {S_DECLARATION, true,
     "void f() { int i; for (i = 0; i < 2; i++) ; while (i) { } do ; while (i); "
     "for (j : T) assert j; return; }",
     R"(typeVoid(); declFuncBegin("f"); typeInt(0); typeDuplicate(); declVar("i", false); )"
     R"(typePop(); exprId("i"); exprNar(0); exprAssignment(ASSIGN); exprId("i"); exprNar(2); )"
     R"(exprBinary(LT); exprId("i"); exprPostIncrement(); forBegin(); emptyStatement(); )"
     R"(forEnd(); whileBegin(); exprId("i"); enterBlock(); leaveBlock(); whileEnd(); )"
     R"(doWhileBegin(); emptyStatement(); exprId("i"); doWhileEnd(); typeName(0, "T"); )"
     R"(iterationBegin("j"); exprId("j"); assertStatement(); iterationEnd("j"); )"
     R"(returnStatement(false); declFuncEnd())"},
    // The else belongs to the inner if.
    {S_DECLARATION, true, "void f() { if (a) if (b) ; else ; }",
     R"(typeVoid(); declFuncBegin("f"); ifBegin(); exprId("a"); ifBegin(); exprId("b"); )"
     R"(emptyStatement(); ifElse(); emptyStatement(); ifEnd(true); ifEnd(false); declFuncEnd())"},
    {S_DECLARATION, true, "dynamic D(int a);",
     R"(typeInt(0); declParameter("a", false); declDynamicTemplate("D"))"},
    {S_DECLARATION, true, "before_update { x = 1 } after_update { y }",
     R"(exprId("x"); exprNar(1); exprAssignment(ASSIGN); beforeUpdate(); exprId("y"); )"
     R"(afterUpdate())"},
    // "if" and "for" are identifiers in the old syntax.
    {S_DECLARATION, false, "int if, for;",
     R"(typeInt(0); typeDuplicate(); declVar("if", false); typeDuplicate(); )"
     R"(declVar("for", false); typePop())"},
    {S_PARAMETERS, true, "int &a, const int b",
     R"(typeInt(0); declParameter("a", true); typeInt(1); declParameter("b", false))"},
    {S_PARAMETERS, false, "int a, b; const c",
     R"(typeInt(0); typeDuplicate(); declParameter("a", true); typeDuplicate(); )"
     R"(declParameter("b", true); typePop(); typeInt(1); declParameter("c", false))"},
};

// The flag of declParameter depends on the syntax. In the new one it follows the "&": true for
// "int &a", false for "const int b". In the old one "int a, b" gives true for both without a "&",
// and "const c" gives false. A name may serve twice, as in "T T;", where T is first the type and
// then the variable. The letters A, E, U and W, which form operators in queries, are plain names
// in a declaration.
TEST(Grammar, Declarations) { expectCases(std::begin(kDeclarations), std::end(kDeclarations)); }

// Flags and counts describe what was pushed before them. procState tells whether there was an
// invariant and whether there was a rate: (true, false) for "s { x <= 5 }", (false, true) for "t [
// 2 : 3 ]". A synchronisation gives 1 for "!" and 0 for "?", and an IO entry with neither gives 2.
// instantiationBegin carries the number of parameters and instantiationEnd adds the number of
// arguments: 0 and 2 for "P1 = P(1, 2);". The third argument of procEdgeBegin is false for the
// arrow "-u->" and true for "->".
const Case kSystem[] = {
    {S_SYSTEM, true, "system A, B < C;",
     R"(process("A"); process("B"); incProcPriority(); process("C"))"},
    {S_DECLARATION, true, "chan priority a, b < default;",
     R"(exprId("a"); beginChanPriority(); exprId("b"); addChanPriority(,); defaultChanPriority(); )"
     R"(addChanPriority(<))"},
    {S_INST, true, "P1 = P(1, 2);",
     R"(instantiationBegin("P1", 0, "P"); exprNar(1); exprNar(2); instantiationEnd("P1", 0, "P", 2))"},
    {S_INST, true, "Q(int i) = P(i);",
     R"(typeInt(0); declParameter("i", false); instantiationBegin("Q", 1, "P"); exprId("i"); )"
     R"(instantiationEnd("Q", 1, "P", 1))"},
    {S_INST, false, "P1 := P();",
     R"(instantiationBegin("P1", 0, "P"); instantiationEnd("P1", 0, "P", 0))"},
    {S_SYSTEM, true, "system P; IO P { a!, b?, c } progress { x; g : y; }",
     R"(process("P"); exprId("a"); exprSync(1); exprId("b"); exprSync(0); exprId("c"); )"
     R"(exprSync(2); declIO("P", 0, 3); exprId("x"); declProgress(false); exprId("g"); )"
     R"(exprId("y"); declProgress(true))"},
    {S_SYSTEM, true, "system P; gantt { G(i : int[0,1]) : a -> 1, for (j : T) b -> 2; }",
     R"(process("P"); ganttDeclStart("G"); exprNar(0); exprNar(1); typeBoundedInt(0); )"
     R"(ganttDeclSelect("i"); exprId("a"); exprNar(1); ganttStart(); ganttEntryEnd(); )"
     R"(ganttStart(); typeName(0, "T"); ganttEntrySelect("j"); exprId("b"); exprNar(2); )"
     R"(ganttEntryEnd(); ganttDeclEnd())"},
    {S_XTA_PROCESS, true, "process P() { state a, b, c; init a; trans a -> b { }, -> c { }; }",
     R"(procBegin("P", true, "", ""); procState("a", false, false); )"
     R"(procState("b", false, false); procState("c", false, false); procStateInit("a"); )"
     R"(procEdgeBegin("a", "b", true, ""); procEdgeEnd("a", "b"); )"
     R"(procEdgeBegin("a", "c", true, ""); procEdgeEnd("a", "c"); procEnd())"},
    {S_XTA_PROCESS, true,
     "process P(int n) { clock x; state s { x <= 5 }, t [ 2 : 3 ]; branch b; commit s; "
     "urgent t; init s; trans s -u-> b { select i : int[0,1]; guard x > 1; sync c!; "
     "assign x = 0; }, b -> t [ 3 ]; }",
     R"(typeInt(0); declParameter("n", false); procBegin("P", true, "", ""); typeClock(0); )"
     R"(typeDuplicate(); declVar("x", false); typePop(); exprId("x"); exprNar(5); )"
     R"(exprBinary(LE); procState("s", true, false); exprNar(2); exprNar(3); )"
     R"(exprBinary(FRACTION); procState("t", false, true); procBranchpoint("b"); )"
     R"(procStateCommit("s"); procStateUrgent("t"); procStateInit("s"); )"
     R"(procEdgeBegin("s", "b", false, ""); exprNar(0); exprNar(1); typeBoundedInt(0); )"
     R"(procSelect("i"); exprId("x"); exprNar(1); exprBinary(GT); procGuard(); exprId("c"); )"
     R"(procSync(1); exprId("x"); exprNar(0); exprAssignment(ASSIGN); procUpdate(); )"
     R"(procEdgeEnd("s", "b"); procEdgeBegin("b", "t", true, ""); exprNar(3); procProb(); )"
     R"(procEdgeEnd("b", "t"); procEnd())"},
    {S_XTA, true, "int x; process P() { state s; init s; } S = P(); system S;",
     R"(typeInt(0); typeDuplicate(); declVar("x", false); typePop(); )"
     R"(procBegin("P", true, "", ""); procState("s", false, false); procStateInit("s"); )"
     R"(procEnd(); instantiationBegin("S", 0, "P"); instantiationEnd("S", 0, "P", 0); )"
     R"(process("S"); documentEnd())"},
    {S_XTA, false,
     "const N 2; process P(int v; const k) { state s { x <= 5, y <= 3 }; init s; "
     "trans s -> s { guard a, b; sync c?; assign v := k; }, -> s { }; } S := P(v, 1); system S;",
     R"(typeInt(1); typeDuplicate(); exprNar(2); declVar("N", true); typePop(); typeInt(0); )"
     R"(typeDuplicate(); declParameter("v", true); typePop(); typeInt(1); )"
     R"(declParameter("k", false); procBegin("P", true, "", ""); exprId("x"); exprNar(5); )"
     R"(exprBinary(LE); exprId("y"); exprNar(3); exprBinary(LE); exprBinary(AND); )"
     R"(procState("s", true, false); procStateInit("s"); procEdgeBegin("s", "s", true, ""); )"
     R"(exprId("a"); exprId("b"); exprBinary(AND); procGuard(); exprId("c"); procSync(0); )"
     R"(exprId("v"); exprId("k"); exprAssignment(ASSIGN); procUpdate(); procEdgeEnd("s", "s"); )"
     R"(procEdgeBegin("s", "s", true, ""); procEdgeEnd("s", "s"); procEnd(); )"
     R"(instantiationBegin("S", 0, "P"); exprId("v"); exprNar(1); instantiationEnd("S", 0, "P", 2); )"
     R"(process("S"); documentEnd())"},
    // Labels of an XML template, one part each.
    {S_INVARIANT, false, "x <= 5, y <= 3",
     R"(exprId("x"); exprNar(5); exprBinary(LE); exprId("y"); exprNar(3); exprBinary(LE); )"
     R"(exprBinary(AND))"},
    {S_INVARIANT, true, "x <= 5", R"(exprId("x"); exprNar(5); exprBinary(LE))"},
    {S_EXPONENTIALRATE, true, "2 : 3", "exprNar(2); exprNar(3); exprBinary(FRACTION)"},
    {S_SYNC, true, "c!", R"(exprId("c"); procSync(1))"},
    {S_SYNC, false, "c[1]?", R"(exprId("c"); exprNar(1); exprArray(); procSync(0))"},
    {S_SELECT, true, "i : int[0,3]",
     R"(exprNar(0); exprNar(3); typeBoundedInt(0); procSelect("i"))"},
    {S_GUARD, true, "x > 1", R"(exprId("x"); exprNar(1); exprBinary(GT); procGuard())"},
    {S_GUARD, false, "x > 1, y",
     R"(exprId("x"); exprNar(1); exprBinary(GT); exprId("y"); )"
     R"(exprBinary(AND); procGuard())"},
    {S_ASSIGN, true, "x = 0, y = 1",
     R"(exprId("x"); exprNar(0); exprAssignment(ASSIGN); exprId("y"); exprNar(1); )"
     R"(exprAssignment(ASSIGN); exprComma(); procUpdate())"},
    {S_PROBABILITY, true, "2", "exprNar(2); procProb()"},
    {S_INSTANCELINE, true, "L", R"(instanceName("L", false))"},
    {S_INSTANCELINE, true, "P(1)", R"(instanceNameBegin("P"); exprNar(1); instancNameEnd("P", 1))"},
    {S_MESSAGE, true, "c", R"(exprId("c"); procMessage(0))"},
    {S_UPDATE, true, "x = 1",
     R"(exprId("x"); exprNar(1); exprAssignment(ASSIGN); procLscUpdate())"},
    {S_CONDITION, true, "x > 1", R"(exprId("x"); exprNar(1); exprBinary(GT); procCondition())"},
    {S_LOCAL_DECL, true, "int y;",
     R"(typeInt(0); typeDuplicate(); declVar("y", false); typePop())"},
};

// An edge without a source takes that of the edge before it: "trans a -> b { }, -> c { };" logs a
// second edge from "a" to "c". What a comma means depends on the label: in old guards and
// invariants it joins with AND, in an S_ASSIGN list it becomes exprComma(). The S_XTA rows end
// with documentEnd(), whereas an S_SYSTEM row stops after its last declaration.
TEST(Grammar, TemplatesAndSystem) { expectCases(std::begin(kSystem), std::end(kSystem)); }

// One text may hold several queries, each closed by its own property() in the log.
struct QueryCase {
  const char *text;
  const char *log;
};

// The first number of exprProbaQualitative and exprProbaQuantitative gives the form of the bound:
// 1 for "[<=10]", 0 for "[#<=10]" and 2 for "[x<=10]", where x is logged ahead of 10. Bounds and
// formulas are pushed as expressions, but the threshold 0.5 is an argument. "simulate 5 [<=100] {
// x, y } : 3 : x > 2" ends in exprSimulate(5, 1, 2, true, 3): the 5, the bound form, two
// expressions, a condition present, and the 3; without a condition the last two are false and 0.
// "inf: x" has no predicate, so exprTrue() takes its place.
const QueryCase kQueries[] = {
    {"", ""},
    {"A[] not deadlock", "exprDeadlock(); exprUnary(NOT); exprUnary(AG); property()"},
    {"E<> p.s and x > 3",
     R"(exprId("p"); exprDot("s"); exprId("x"); exprNar(3); exprBinary(GT); exprBinary(AND); )"
     R"(exprUnary(EF); property())"},
    {"A<> p\n\nE[] q\n", R"(exprId("p"); exprUnary(AF); property(); exprId("q"); exprUnary(EG); )"
                         R"(property())"},
    {"A[] q1\n \nA[] q2",
     R"(exprId("q1"); exprUnary(AG); property(); exprId("q2"); exprUnary(AG); property())"},
    {"A[] a &&\\\n b", R"(exprId("a"); exprId("b"); exprBinary(AND); exprUnary(AG); property())"},
    {"p --> q", R"(exprId("p"); exprId("q"); exprBinary(LEADSTO); property())"},
    {"A[ p U q ]", R"(exprId("p"); exprId("q"); exprBinary(A_UNTIL); property())"},
    {"A[ p W q ]", R"(exprId("p"); exprId("q"); exprBinary(A_WEAK_UNTIL); property())"},
    {"A[] (p and A<> q)",
     R"(exprId("p"); exprId("q"); exprUnary(AF); exprBinary(AND); exprUnary(AG); property())"},
    {"A[]* p", R"(exprId("p"); exprUnary(AG_MULT); property())"},
    {"E<>* p", R"(exprId("p"); exprUnary(EF_MULT); property())"},
    {"Pmax p", R"(exprId("p"); exprUnary(PMAX); property())"},
    {"sat: S", R"(scenario("S"); exprScenario("S"); property())"},
    {"Pr[<=10](<> p) >= 0.5",
     R"(exprNar(10); exprId("p"); exprProbaQualitative(1, DIAMOND, GE, 0.5); property())"},
    {"Pr[#<=10]([] p)", R"(exprNar(10); exprId("p"); exprProbaQuantitative(0, BOX, false); )"
                        R"(property())"},
    {"Pr[x<=10](<> p)", R"(exprId("x"); exprNar(10); exprId("p"); )"
                        R"(exprProbaQuantitative(2, DIAMOND, false); property())"},
    {"Pr[<=5](p U q)",
     R"(exprNar(5); exprId("p"); exprId("q"); exprProbaQuantitative(1, DIAMOND, true); property())"},
    {"Pr[<=5](<> p) >= Pr[<=6]([] q)", R"(exprNar(5); exprId("p"); exprNar(6); exprId("q"); )"
                                       R"(exprProbaCompare(1, DIAMOND, 1, BOX); property())"},
    {"simulate 5 [<=100] { x, y } : 3 : x > 2",
     R"(exprNar(100); exprId("x"); exprId("y"); exprId("x"); exprNar(2); exprBinary(GT); )"
     R"(exprSimulate(5, 1, 2, true, 3); property())"},
    {"simulate 5 [<=100] { x }",
     R"(exprNar(100); exprId("x"); exprSimulate(5, 1, 1, false, 0); property())"},
    {"E[<=10; 100](max: x)",
     R"(exprNar(10); exprNar(100); exprId("x"); exprProbaExpected(1, "max"); property())"},
    {"Pr (p U[0,5] q)", R"(exprId("p"); exprId("q"); exprMitlUntil(0, 5); exprMitlFormula(); )"
                        R"(property())"},
    {"Pr (X p)", R"(exprId("p"); exprMitlNext(); exprMitlFormula(); property())"},
    {"Pr (<>[1,2] p)", R"(exprId("p"); exprMitlDiamond(1, 2); exprMitlFormula(); property())"},
    {"sup{p}: x, y",
     R"(exprId("p"); exprId("x"); exprId("y"); exprNary(LIST, 2); exprBinary(SUP_VAR); )"
     R"(property())"},
    {"inf: x", R"(exprTrue(); exprId("x"); exprNary(LIST, 1); exprBinary(INF_VAR); property())"},
    {"E<> forall (i : int[0,1]) numOf(P) > i",
     R"(exprNar(0); exprNar(1); typeBoundedInt(0); exprForAllBegin("i"); exprId("P"); )"
     R"(exprNumOf(); exprId("i"); exprBinary(GT); exprForAllEnd("i"); exprUnary(EF); property())"},
};

// A newline ends a query unless a backslash stands before it, as in the row where "A[] a &&" goes
// on in the next line. Blank lines between queries, even one holding a space, add no callbacks,
// and the empty text is accepted with none at all.
TEST(Grammar, Queries) {
  for (const QueryCase &c : kQueries) {
    auto p = parseQuery(c.text);
    EXPECT_EQ(p.result, 0) << c.text;
    EXPECT_EQ(p.builder.errorLog(), "") << c.text;
    EXPECT_EQ(p.builder.log(), c.log) << c.text;
  }
}

// Ranges a rule sets before its callback: operands' extent, and "whole" for an absent else.
TEST(Grammar, CallbackRanges) {
  // The two names differ in length so that a start cannot pass for an end: a covers offsets 0 to 1
  // and bc covers 4 to 6, the end being exclusive.
  auto p = parsePart(S_EXPRESSION, true, "a + bc");
  // Two exprId and one exprBinary. The assertion ends the test if there are fewer, since the lines
  // below index the calls without a check.
  ASSERT_EQ(p.builder.calls.size(), 3u);
  std::uint32_t start = p.builder.positions.at(0).position;
  EXPECT_EQ(p.builder.calls[0].start, start);
  EXPECT_EQ(p.builder.calls[0].end, start + 1);
  EXPECT_EQ(p.builder.calls[1].start, start + 4);
  // The operator's callback covers both operands, from the start of a to the end of bc, not the
  // "+" alone.
  EXPECT_EQ(p.builder.calls[2].start, start);
  EXPECT_EQ(p.builder.calls[2].end, start + 6);

  auto q = parsePart(S_DECLARATION, true, "void f() { if (a) ; }");
  // The function's declFuncEnd() comes last, so ifEnd is the last but one. The reference points
  // into q and holds only while its list of calls is unchanged.
  const auto &ifEnd = q.builder.calls.at(q.builder.calls.size() - 2);
  EXPECT_EQ(ifEnd.text, "ifEnd(false)");
  // Without an else there is no text to point at, so the range runs from 0 to the largest signed
  // 32-bit value. Both ends are absolute and, unlike those above, not measured from the start of
  // the text.
  EXPECT_EQ(ifEnd.start, 0u);
  EXPECT_EQ(ifEnd.end, 2147483647u);
}

} // namespace
} // namespace VEXA
