/*
 * Lets a parser test see what the parser asked of its builder, without a model being built. Before
 * the parse a test fills typeNames, and failOn with failMessage if a callback is to throw, then
 * passes the builder's address to the parse entry. While the text is read, grammar callbacks add
 * to calls, and reports and line starts go to lists of their own. Afterwards the test reads those
 * lists directly or joined through log() and errorLog(). The class declares no reset, so entries
 * of two texts stay apart only if each gets a new builder.
 */
#pragma once
#include "vexa/builders/abstract_builder.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace VEXA::testing {

/// A builder for parser tests: logs every callback with its arguments as text ("exprNar(5)",
/// "declVar(\"N\", true)") together with the source range current at the call, and keeps the
/// reported errors, warnings and recorded positions.
class RecordingBuilder : public AbstractBuilder {
public:
  // Owns its text, so an entry stays readable after the names passed to the callback as const char
  // * are gone.
  struct Call {
    std::string text;
    std::uint32_t start;
    std::uint32_t end;
  };
  // The message keeps its $ keys unreplaced: an unclosed comment is stored as
  // "$Comment_not_closed".
  struct Report {
    std::string message;
    std::uint32_t start;
    std::uint32_t end;
  };
  struct Position {
    std::uint32_t position;
    std::uint32_t offset;
    std::uint32_t line;
    std::string path;
  };

  std::vector<Call> calls;
  std::vector<Report> errors;
  std::vector<Report> warnings;
  std::vector<Position> positions;
  // Has to be filled before the parse, because the scanner asks for type names while it reads the
  // words.
  std::set<std::string> typeNames; ///< names that isTypeName accepts
  // Holds the bare name without arguments, so it cannot tell overloads such as the two procMessage
  // methods apart.
  std::string failOn;              ///< a callback name that throws TypeException(failMessage)
  std::string failMessage;

  /// The callbacks as one text, separated by "; ".
  std::string log() const;
  /// The error messages as one text, separated by " | ".
  std::string errorLog() const;

  void recordPosition(std::uint32_t position, std::uint32_t offset, std::uint32_t line,
                      const std::string &path) override;
  // A reported error need not end the parse: a word of 4001 characters is reported here, still
  // reaches exprId cut to 4000, and the parse returns 0.
  void reportError(const std::string &message) override;
  void reportWarning(const std::string &message) override;
  // The answer decides how a word is read. With only T in typeNames, "T x;" logs typeName(0, "T"),
  // while "S y;" is taken for the start of an instantiation and gives a syntax error. The question
  // itself leaves no entry in calls.
  bool isTypeName(const char *name) override;

  // A declaration works on a copy of its type and drops the original at the end: "int x;" logs
  // typeInt(0); typeDuplicate(); declVar("x", false); typePop().
  void typeDuplicate() override;
  void typePop() override;
  void typeBool(std::int32_t prefix) override;
  void typeInt(std::int32_t prefix) override;
  void typeDouble(std::int32_t prefix) override;
  void typeBoundedInt(std::int32_t prefix) override;
  void typeChannel(std::int32_t prefix) override;
  void typeClock(std::int32_t prefix) override;
  void typeVoid() override;
  void typeArrayOfSize(std::uint32_t n) override;
  void typeArrayOfType(std::uint32_t n) override;
  void typeScalar(std::int32_t prefix) override;
  void typeName(std::int32_t prefix, const char *name) override;
  void typeStruct(std::int32_t prefix, std::uint32_t fields) override;
  void structField(const char *name) override;
  void declTypeDef(const char *name) override;
  void declVar(const char *name, bool init) override;
  // The spelling, like that of instancNameEnd, has to match the base class's virtual method;
  // because of override, renaming it only here does not compile.
  void declInitialieserList(std::uint32_t num) override;
  void declFieldInit(const char *name) override;
  void declProgress(bool hasGuard) override;
  void ganttDeclStart(const char *name) override;
  void ganttDeclSelect(const char *id) override;
  void ganttDeclEnd() override;
  void ganttStart() override;
  void ganttEntrySelect(const char *id) override;
  void ganttEntryEnd() override;
  void declParameter(const char *name, bool reference) override;
  void declFuncBegin(const char *name) override;
  void declFuncEnd() override;
  void procBegin(const char *name, bool isTA, const std::string &type,
                 const std::string &mode) override;
  void procEnd() override;
  void procState(const char *name, bool hasInvariant, bool hasExpRate) override;
  void procStateCommit(const char *name) override;
  void procStateUrgent(const char *name) override;
  void procStateInit(const char *name) override;
  void procEdgeBegin(const char *from, const char *to, bool control, const char *actname) override;
  void procEdgeEnd(const char *from, const char *to) override;
  void procSelect(const char *id) override;
  void procGuard() override;
  void procSync(std::int32_t direction) override;
  void procUpdate() override;
  void procProb() override;
  void procBranchpoint(const char *name) override;
  void procInstanceLine() override;
  void instanceName(const char *name, bool templ) override;
  void instanceNameBegin(const char *name) override;
  void instancNameEnd(const char *name, std::uint32_t arguments) override;
  void procMessage(const char *from, const char *to, std::int32_t loc, bool pch) override;
  // Shares its name with the four-argument overload, so in the log only the arguments tell the two
  // apart. The same holds for procCondition and procLscUpdate.
  void procMessage(std::int32_t direction) override;
  void procCondition(std::vector<std::string> anchors, std::int32_t loc, bool pch,
                     bool hot) override;
  void procCondition() override;
  void procLscUpdate(const char *anchor, std::int32_t loc, bool pch) override;
  void procLscUpdate() override;
  // Tells the builder something and returns nothing, unlike isTypeName, which asks.
  void hasPrechart(bool pch) override;
  void enterBlock() override;
  void leaveBlock() override;
  void emptyStatement() override;
  void forBegin() override;
  void forEnd() override;
  void iterationBegin(const char *name) override;
  void iterationEnd(const char *name) override;
  void whileBegin() override;
  void whileEnd() override;
  void doWhileBegin() override;
  void doWhileEnd() override;
  void ifBegin() override;
  void ifElse() override;
  void ifEnd(bool hasElse) override;
  void breakStatement() override;
  void continueStatement() override;
  void switchStatement() override;
  void switchEnd() override;
  void caseBegin() override;
  void caseEnd() override;
  void defaultBegin() override;
  void defaultEnd() override;
  void exprStatement() override;
  void returnStatement(bool hasValue) override;
  void assertStatement() override;
  void exprFalse() override;
  void exprTrue() override;
  void exprDouble(double value) override;
  void exprId(const char *varName) override;
  // The largest literal that arrives here is 2147483647, the top of std::int32_t; the scanner
  // gives 2147483648 a token of its own. Leading zeros are lost: "007" logs exprNar(7).
  void exprNar(std::int32_t value) override;
  void exprCallBegin() override;
  void exprCallEnd(std::uint32_t n) override;
  void exprArray() override;
  void exprPostIncrement() override;
  void exprPreIncrement() override;
  void exprPostDecrement() override;
  void exprPreDecrement() override;
  void exprAssignment(kind_t op) override;
  void exprUnary(kind_t unaryop) override;
  void exprBinary(kind_t binaryop) override;
  void exprNary(kind_t kind, std::uint32_t num) override;
  void exprScenario(const char *name) override;
  void exprTernary(kind_t ternaryop, bool firstMissing) override;
  void exprInlineIf() override;
  void exprComma() override;
  // Comes after the callbacks of its operand, as the log is in postfix order: "1.e5" gives
  // exprNar(1); exprDot("e5").
  void exprDot(const char *field) override;
  void exprDeadlock() override;
  void exprForAllBegin(const char *name) override;
  void exprForAllEnd(const char *name) override;
  void exprExistsBegin(const char *name) override;
  void exprExistsEnd(const char *name) override;
  void exprSumBegin(const char *name) override;
  void exprSumEnd(const char *name) override;
  void exprSync(std::int32_t direction) override;
  void declIO(const char *id, std::uint32_t params, std::uint32_t syncs) override;
  void exprSMCControl(std::int32_t boundType) override;
  void exprProbaQualitative(std::int32_t boundType, kind_t pathType, kind_t comparison,
                            double probability) override;
  void exprProbaQuantitative(std::int32_t boundType, kind_t pathType, bool untilForm) override;
  void exprProbaCompare(std::int32_t boundType1, kind_t pathType1, std::int32_t boundType2,
                        kind_t pathType2) override;
  void exprProbaExpected(std::int32_t boundType, const char *aggregate) override;
  void exprBuiltinFunction1(kind_t kind) override;
  void exprBuiltinFunction2(kind_t kind) override;
  void exprMitlFormula() override;
  void exprMitlUntil(std::int32_t low, std::int32_t high) override;
  void exprMitlRelease(std::int32_t low, std::int32_t high) override;
  void exprMitlDisj() override;
  void exprMitlConj() override;
  void exprMitlNext() override;
  void exprMitlAtom() override;
  void exprMitlDiamond(std::int32_t low, std::int32_t high) override;
  void exprMitlBox(std::int32_t low, std::int32_t high) override;
  void exprSimulate(std::int32_t runs, std::int32_t boundType, std::uint32_t expressions,
                    bool hasPredicate, std::int32_t predicateCount) override;
  void instantiationBegin(const char *name, std::uint32_t parameters, const char *templ) override;
  void instantiationEnd(const char *name, std::uint32_t parameters, const char *templ,
                        std::uint32_t arguments) override;
  void process(const char *name) override;
  void documentEnd() override;
  void property() override;
  void scenario(const char *name) override;
  // One of the builder's callbacks, not the way to start a parse: the tests call
  // parseTextModelPart with the builder's address.
  void parse(const char *text) override;
  void beforeUpdate() override;
  void afterUpdate() override;
  void beginChanPriority() override;
  void addChanPriority(char separator) override;
  void defaultChanPriority() override;
  void incProcPriority() override;
  void procPriority(const char *name) override;
  void declDynamicTemplate(const std::string &name) override;
  void exprSpawn(std::int32_t arguments) override;
  void exprExit() override;
  void exprNumOf() override;
  void exprForAllDynamicBegin(const char *name, const char *templ) override;
  void exprForAllDynamicEnd(const char *name) override;
  void exprExistsAllDynamicBegin(const char *name, const char *templ) override;
  void exprExistsAllDynamicEnd(const char *name) override;
  void exprSumDynamicBegin(const char *name, const char *templ) override;
  void exprSumDynamicEnd(const char *name) override;
  void exprForeachDynamicBegin(const char *name, const char *templ) override;
  void exprForeachDynamicEnd(const char *name) override;
  void exprMITLDynamicForAllBegin() override;
  void exprMITLDynamicForAllEnd() override;
  void exprMITLDynamicExistsBegin() override;
  void exprMITLDynamicExistsEnd() override;
  void exprDynamicProcessExpr() override;

private:
  // Takes the arguments already joined into one text, so quoting strings and spelling out bools,
  // as in declVar("x", false), is up to the calling method.
  void record(const char *name, const std::string &arguments);
};

} // namespace VEXA::testing
