// Throughput of the model-language scanner and parser, with a builder that only counts callbacks.
#include "vexa/builders/abstract_builder.h"
#include "vexa/parser/parser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace VEXA;

// Keeps builder work close to nothing, so that the time measured is mostly that of scanner and
// parser: a callback adds one to a counter and drops its arguments, and no types, expressions or
// symbols are built. The exception is isTypeName, which answers a question instead of recording an
// event. As nothing is remembered, names in a text are never looked up. If the base class gains
// another pure virtual callback, it needs an override here too, or run() can no longer create the
// builder.
class CountingBuilder : public AbstractBuilder {
public:
  // Total over the life of the builder, not of one parse: nothing resets it, and run() keeps one
  // builder for its whole loop. If one parse made 500 callbacks, three parses would leave 1500
  // here.
  std::uint64_t callbacks = 0;

  // Positions go into the same total as grammar events, so the total is not a number of
  // declarations or expressions.
  void recordPosition(std::uint32_t, std::uint32_t, std::uint32_t, const std::string &) override {
    ++callbacks;
  }
  // An error only raises the count and stops nothing here; run() learns of a failed parse from the
  // return value of parseTextModelPart.
  void reportError(const std::string &) override { ++callbacks; }
  void reportWarning(const std::string &) override { ++callbacks; }
  // Answers no for every name, even one passed to declTypeDef before, and does not count the
  // question. The generated texts therefore have to stay with built-in types such as int, clock
  // and bool.
  bool isTypeName(const char *) override { return false; }
  void typeDuplicate() override { ++callbacks; }
  void typePop() override { ++callbacks; }
  void typeBool(std::int32_t) override { ++callbacks; }
  void typeInt(std::int32_t) override { ++callbacks; }
  void typeDouble(std::int32_t) override { ++callbacks; }
  void typeBoundedInt(std::int32_t) override { ++callbacks; }
  void typeChannel(std::int32_t) override { ++callbacks; }
  void typeClock(std::int32_t) override { ++callbacks; }
  void typeVoid() override { ++callbacks; }
  void typeArrayOfSize(std::uint32_t) override { ++callbacks; }
  void typeArrayOfType(std::uint32_t) override { ++callbacks; }
  void typeScalar(std::int32_t) override { ++callbacks; }
  void typeName(std::int32_t, const char *) override { ++callbacks; }
  void typeStruct(std::int32_t, std::uint32_t) override { ++callbacks; }
  void structField(const char *) override { ++callbacks; }
  void declTypeDef(const char *) override { ++callbacks; }
  void declVar(const char *, bool) override { ++callbacks; }
  void declInitialieserList(std::uint32_t) override { ++callbacks; }
  void declFieldInit(const char *) override { ++callbacks; }
  void declProgress(bool) override { ++callbacks; }
  void ganttDeclStart(const char *) override { ++callbacks; }
  void ganttDeclSelect(const char *) override { ++callbacks; }
  void ganttDeclEnd() override { ++callbacks; }
  void ganttStart() override { ++callbacks; }
  void ganttEntrySelect(const char *) override { ++callbacks; }
  void ganttEntryEnd() override { ++callbacks; }
  void declParameter(const char *, bool) override { ++callbacks; }
  void declFuncBegin(const char *) override { ++callbacks; }
  void declFuncEnd() override { ++callbacks; }
  void procBegin(const char *, bool, const std::string &, const std::string &) override {
    ++callbacks;
  }
  void procEnd() override { ++callbacks; }
  void procState(const char *, bool, bool) override { ++callbacks; }
  void procStateCommit(const char *) override { ++callbacks; }
  void procStateUrgent(const char *) override { ++callbacks; }
  void procStateInit(const char *) override { ++callbacks; }
  void procEdgeBegin(const char *, const char *, bool, const char *) override { ++callbacks; }
  void procEdgeEnd(const char *, const char *) override { ++callbacks; }
  void procSelect(const char *) override { ++callbacks; }
  void procGuard() override { ++callbacks; }
  void procSync(std::int32_t) override { ++callbacks; }
  void procUpdate() override { ++callbacks; }
  void procProb() override { ++callbacks; }
  void procBranchpoint(const char *) override { ++callbacks; }
  void procInstanceLine() override { ++callbacks; }
  void instanceName(const char *, bool) override { ++callbacks; }
  void instanceNameBegin(const char *) override { ++callbacks; }
  void instancNameEnd(const char *, std::uint32_t) override { ++callbacks; }
  void procMessage(const char *, const char *, std::int32_t, bool) override { ++callbacks; }
  // Both overloads are overridden, as for procCondition and procLscUpdate. Overriding only one
  // would hide the other in this class, and would leave the class abstract if the base declares
  // that other one pure.
  void procMessage(std::int32_t) override { ++callbacks; }
  // The vector is taken by value because an override has to repeat the parameter types of the
  // base, even though the contents are dropped here.
  void procCondition(std::vector<std::string>, std::int32_t, bool, bool) override { ++callbacks; }
  void procCondition() override { ++callbacks; }
  void procLscUpdate(const char *, std::int32_t, bool) override { ++callbacks; }
  void procLscUpdate() override { ++callbacks; }
  void hasPrechart(bool) override { ++callbacks; }
  void enterBlock() override { ++callbacks; }
  void leaveBlock() override { ++callbacks; }
  void emptyStatement() override { ++callbacks; }
  void forBegin() override { ++callbacks; }
  void forEnd() override { ++callbacks; }
  void iterationBegin(const char *) override { ++callbacks; }
  void iterationEnd(const char *) override { ++callbacks; }
  void whileBegin() override { ++callbacks; }
  void whileEnd() override { ++callbacks; }
  void doWhileBegin() override { ++callbacks; }
  void doWhileEnd() override { ++callbacks; }
  void ifBegin() override { ++callbacks; }
  void ifElse() override { ++callbacks; }
  void ifEnd(bool) override { ++callbacks; }
  void breakStatement() override { ++callbacks; }
  void continueStatement() override { ++callbacks; }
  void switchStatement() override { ++callbacks; }
  void switchEnd() override { ++callbacks; }
  void caseBegin() override { ++callbacks; }
  void caseEnd() override { ++callbacks; }
  void defaultBegin() override { ++callbacks; }
  void defaultEnd() override { ++callbacks; }
  void exprStatement() override { ++callbacks; }
  void returnStatement(bool) override { ++callbacks; }
  void assertStatement() override { ++callbacks; }
  void exprFalse() override { ++callbacks; }
  void exprTrue() override { ++callbacks; }
  void exprDouble(double) override { ++callbacks; }
  void exprId(const char *) override { ++callbacks; }
  void exprNar(std::int32_t) override { ++callbacks; }
  void exprCallBegin() override { ++callbacks; }
  void exprCallEnd(std::uint32_t) override { ++callbacks; }
  void exprArray() override { ++callbacks; }
  void exprPostIncrement() override { ++callbacks; }
  void exprPreIncrement() override { ++callbacks; }
  void exprPostDecrement() override { ++callbacks; }
  void exprPreDecrement() override { ++callbacks; }
  void exprAssignment(kind_t) override { ++callbacks; }
  void exprUnary(kind_t) override { ++callbacks; }
  // The operator kind is dropped, so the count cannot tell + from * and is no check that
  // precedence was resolved correctly.
  void exprBinary(kind_t) override { ++callbacks; }
  void exprNary(kind_t, std::uint32_t) override { ++callbacks; }
  void exprScenario(const char *) override { ++callbacks; }
  void exprTernary(kind_t, bool) override { ++callbacks; }
  void exprInlineIf() override { ++callbacks; }
  void exprComma() override { ++callbacks; }
  void exprDot(const char *) override { ++callbacks; }
  void exprDeadlock() override { ++callbacks; }
  void exprForAllBegin(const char *) override { ++callbacks; }
  void exprForAllEnd(const char *) override { ++callbacks; }
  void exprExistsBegin(const char *) override { ++callbacks; }
  void exprExistsEnd(const char *) override { ++callbacks; }
  void exprSumBegin(const char *) override { ++callbacks; }
  void exprSumEnd(const char *) override { ++callbacks; }
  void exprSync(std::int32_t) override { ++callbacks; }
  void declIO(const char *, std::uint32_t, std::uint32_t) override { ++callbacks; }
  void exprSMCControl(std::int32_t) override { ++callbacks; }
  void exprProbaQualitative(std::int32_t, kind_t, kind_t, double) override { ++callbacks; }
  void exprProbaQuantitative(std::int32_t, kind_t, bool) override { ++callbacks; }
  void exprProbaCompare(std::int32_t, kind_t, std::int32_t, kind_t) override { ++callbacks; }
  void exprProbaExpected(std::int32_t, const char *) override { ++callbacks; }
  void exprBuiltinFunction1(kind_t) override { ++callbacks; }
  void exprBuiltinFunction2(kind_t) override { ++callbacks; }
  void exprMitlFormula() override { ++callbacks; }
  void exprMitlUntil(std::int32_t, std::int32_t) override { ++callbacks; }
  void exprMitlRelease(std::int32_t, std::int32_t) override { ++callbacks; }
  void exprMitlDisj() override { ++callbacks; }
  void exprMitlConj() override { ++callbacks; }
  void exprMitlNext() override { ++callbacks; }
  void exprMitlAtom() override { ++callbacks; }
  void exprMitlDiamond(std::int32_t, std::int32_t) override { ++callbacks; }
  void exprMitlBox(std::int32_t, std::int32_t) override { ++callbacks; }
  void exprSimulate(std::int32_t, std::int32_t, std::uint32_t, bool, std::int32_t) override {
    ++callbacks;
  }
  void instantiationBegin(const char *, std::uint32_t, const char *) override { ++callbacks; }
  void instantiationEnd(const char *, std::uint32_t, const char *, std::uint32_t) override {
    ++callbacks;
  }
  void process(const char *) override { ++callbacks; }
  void documentEnd() override { ++callbacks; }
  void property() override { ++callbacks; }
  void scenario(const char *) override { ++callbacks; }
  void parse(const char *) override { ++callbacks; }
  void beforeUpdate() override { ++callbacks; }
  void afterUpdate() override { ++callbacks; }
  void beginChanPriority() override { ++callbacks; }
  void addChanPriority(char) override { ++callbacks; }
  void defaultChanPriority() override { ++callbacks; }
  void incProcPriority() override { ++callbacks; }
  void procPriority(const char *) override { ++callbacks; }
  void declDynamicTemplate(const std::string &) override { ++callbacks; }
  void exprSpawn(std::int32_t) override { ++callbacks; }
  void exprExit() override { ++callbacks; }
  void exprNumOf() override { ++callbacks; }
  void exprForAllDynamicBegin(const char *, const char *) override { ++callbacks; }
  void exprForAllDynamicEnd(const char *) override { ++callbacks; }
  void exprExistsAllDynamicBegin(const char *, const char *) override { ++callbacks; }
  void exprExistsAllDynamicEnd(const char *) override { ++callbacks; }
  void exprSumDynamicBegin(const char *, const char *) override { ++callbacks; }
  void exprSumDynamicEnd(const char *) override { ++callbacks; }
  void exprForeachDynamicBegin(const char *, const char *) override { ++callbacks; }
  void exprForeachDynamicEnd(const char *) override { ++callbacks; }
  void exprMITLDynamicForAllBegin() override { ++callbacks; }
  void exprMITLDynamicForAllEnd() override { ++callbacks; }
  void exprMITLDynamicExistsBegin() override { ++callbacks; }
  void exprMITLDynamicExistsEnd() override { ++callbacks; }
  void exprDynamicProcessExpr() override { ++callbacks; }
};

// 10^5 declaration lines of the kinds a model holds.
std::string declarationText() {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    // The line number becomes part of the name, so no name is declared twice: v0, x1, c2, b3, v4
    // and so on.
    const std::string n = std::to_string(i);
    // The four kinds take turns, which gives 25,000 lines of each. For i = 6, 6 % 4 is 2 and the
    // line is const int c6[3] = { 1, 2, 6 };
    switch (i % 4) {
    case 0:
      text += "int[0,10] v" + n + " = 5;\n";
      break;
    case 1:
      text += "clock x" + n + ";\n";
      break;
    case 2:
      // The last initialiser is i itself, so the number literals vary in length, from one digit at
      // i = 2 to five at i = 99998.
      text += "const int c" + n + "[3] = { 1, 2, " + n + " };\n";
      break;
    default:
      // The newline also ends the trailing comment; without it the declaration that follows would
      // be read as part of the comment.
      text += "bool b" + n + " = true; // flag\n";
      break;
    }
  }
  return text;
}

// 10^4 guard-like expressions in one expression list.
std::string expressionText() {
  std::string text;
  for (int i = 0; i < 10000; ++i) {
    // A separator goes before each expression except the first: 10,000 expressions get 9,999
    // commas, and the list neither starts nor ends with one.
    if (i > 0)
      text += ",\n";
    // With the usual C precedence the root is ||, with one && on each side. The comma in g(1, 2)
    // separates arguments, so the parser has to tell it from the commas of the list. None of the
    // names is declared, which works because CountingBuilder does not look them up.
    text += "(a[i] + b * c - d) / (e.f + g(1, 2)) > 3 && !h || x <= 10 && y' == 2";
  }
  return text;
}

// Common body of both benchmarks: parses the whole text once per iteration, starting from the
// given part of the grammar. The part has to fit the text, and the text has to be complete before
// the call, so that generating it stays out of the timing.
void run(benchmark::State &state, const std::string &text, SyntaxPart part) {
  // Made once, before the timed loop, so its construction is not measured; its count carries over
  // from one iteration to the next.
  CountingBuilder builder;
  for (auto _ : state) {
    // A non-zero return is taken as failure and marks the run as an error, so that a text the
    // grammar rejects cannot pass for a fast parse.
    if (parseTextModelPart(text.c_str(), &builder, true, part, "") != 0)
      state.SkipWithError("parse failed");
    // Makes the count an observed result, so the compiler may not drop the increments as unused
    // work.
    benchmark::DoNotOptimize(builder.callbacks);
  }
  // Lets the library report bytes per second. A text of 1,000 bytes parsed 50 times gives 50,000
  // bytes. Both factors are widened to 64 bits before the multiplication, so long runs do not
  // overflow.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// Declaration section of 10^5 lines: scanner, keyword table and declaration rules.
void BM_ParseDeclarations(benchmark::State &state) {
  // The library may call this function several times while it looks for a suitable iteration
  // count. The static text is generated on the first call only, and before the timed loop starts.
  static const std::string text = declarationText();
  run(state, text, S_DECLARATION);
}
// One iteration is one parse of the entire text, hence times in milliseconds.
BENCHMARK(BM_ParseDeclarations)->Unit(benchmark::kMillisecond);

// Expression-heavy text: operator precedence, calls, indices and fields.
void BM_ParseExpressions(benchmark::State &state) {
  // Static for the same reason as the declaration text: generated once, outside the timing.
  static const std::string text = expressionText();
  // The list entry point matches the commas that expressionText puts between its expressions; the
  // declaration part would not fit this text.
  run(state, text, S_EXPRESSION_LIST);
}
BENCHMARK(BM_ParseExpressions)->Unit(benchmark::kMillisecond);

} // namespace
