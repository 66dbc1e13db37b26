#pragma once
#include "vexa/kind.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VEXA {

/// Prefix bits of a declared type, as the grammar passes them to the type callbacks.
enum TypePrefix : std::int32_t {
  PREFIX_NONE = 0,
  PREFIX_CONST = 1,
  PREFIX_URGENT = 2,
  PREFIX_BROADCAST = 4,
  PREFIX_URGENT_BROADCAST = 6,
  PREFIX_META = 8,
  PREFIX_HYBRID = 16
};

/// The callback interface through which the text parser and the XML model reader report what
/// they recognise. It is postfix: a callback comes after the callbacks of the construct's parts,
/// whose results wait on the builder's own expression and type stacks; a callback only says how
/// many entries it takes. Names arrive as C strings that are valid only during the call.
///
/// A callback rejects a construct of the model by throwing TypeException (the readers record it
/// as a model error and go on); a builder that does not accept a construct at all throws
/// NotSupportedException, which ends the parse.
class ParserBuilder {
public:
  /// Names of the scenario templates of the document, appended by the XML reader before it
  /// begins each of them.
  std::vector<std::string> lscTemplateNames;

  virtual ~ParserBuilder() = default;

  // Positions, errors and names.
  virtual void recordPosition(std::uint32_t position, std::uint32_t offset, std::uint32_t line,
                              const std::string &path) = 0;
  virtual void setSourceRange(std::uint32_t start, std::uint32_t end) = 0;
  virtual void reportError(const std::string &message) = 0;
  virtual void reportWarning(const std::string &message) = 0;
  /// True when the name denotes a type; the scanner then returns a type-name token.
  virtual bool isTypeName(const char *name) = 0;

  // Types: each pushes one type on the type stack unless said otherwise.
  virtual void typeDuplicate() = 0;
  virtual void typePop() = 0;
  virtual void typeBool(std::int32_t prefix) = 0;
  virtual void typeInt(std::int32_t prefix) = 0;
  virtual void typeDouble(std::int32_t prefix) = 0;
  /// Bounds: the two top expressions, lower below upper.
  virtual void typeBoundedInt(std::int32_t prefix) = 0;
  virtual void typeChannel(std::int32_t prefix) = 0;
  virtual void typeClock(std::int32_t prefix) = 0;
  virtual void typeVoid() = 0;
  /// Size from the top expression; n index types lie on the type stack above the element type.
  virtual void typeArrayOfSize(std::uint32_t n) = 0;
  /// Index type from the top of the type stack; n as for typeArrayOfSize.
  virtual void typeArrayOfType(std::uint32_t n) = 0;
  virtual void typeScalar(std::int32_t prefix) = 0;
  virtual void typeName(std::int32_t prefix, const char *name) = 0;
  virtual void typeStruct(std::int32_t prefix, std::uint32_t fields) = 0;
  virtual void structField(const char *name) = 0;

  // Declarations.
  virtual void declTypeDef(const char *name) = 0;
  virtual void declVar(const char *name, bool init) = 0;
  virtual void declInitialieserList(std::uint32_t num) = 0;
  /// An empty name marks a positional initialiser.
  virtual void declFieldInit(const char *name) = 0;
  virtual void declProgress(bool hasGuard) = 0;
  virtual void ganttDeclStart(const char *name) = 0;
  virtual void ganttDeclSelect(const char *id) = 0;
  virtual void ganttDeclEnd() = 0;
  virtual void ganttStart() = 0;
  virtual void ganttEntrySelect(const char *id) = 0;
  virtual void ganttEntryEnd() = 0;
  virtual void declParameter(const char *name, bool reference) = 0;
  virtual void declFuncBegin(const char *name) = 0;
  virtual void declFuncEnd() = 0;

  // Templates, locations, edges and scenario charts.
  virtual void procBegin(const char *name, bool isTA, const std::string &type,
                         const std::string &mode) = 0;
  virtual void procEnd() = 0;
  virtual void procState(const char *name, bool hasInvariant, bool hasExpRate) = 0;
  virtual void procStateCommit(const char *name) = 0;
  virtual void procStateUrgent(const char *name) = 0;
  virtual void procStateInit(const char *name) = 0;
  virtual void procEdgeBegin(const char *from, const char *to, bool control,
                             const char *actname) = 0;
  virtual void procEdgeEnd(const char *from, const char *to) = 0;
  virtual void procSelect(const char *id) = 0;
  virtual void procGuard() = 0;
  virtual void procSync(std::int32_t direction) = 0;
  virtual void procUpdate() = 0;
  virtual void procProb() = 0;
  virtual void procBranchpoint(const char *name) = 0;
  virtual void procInstanceLine() = 0;
  virtual void instanceName(const char *name, bool templ) = 0;
  virtual void instanceNameBegin(const char *name) = 0;
  virtual void instancNameEnd(const char *name, std::uint32_t arguments) = 0;
  virtual void procMessage(const char *from, const char *to, std::int32_t loc, bool pch) = 0;
  virtual void procMessage(std::int32_t direction) = 0;
  virtual void procCondition(std::vector<std::string> anchors, std::int32_t loc, bool pch,
                             bool hot) = 0;
  virtual void procCondition() = 0;
  virtual void procLscUpdate(const char *anchor, std::int32_t loc, bool pch) = 0;
  virtual void procLscUpdate() = 0;
  virtual void hasPrechart(bool pch) = 0;

  // Statements of function bodies.
  virtual void enterBlock() = 0;
  virtual void leaveBlock() = 0;
  virtual void emptyStatement() = 0;
  virtual void forBegin() = 0;
  virtual void forEnd() = 0;
  virtual void iterationBegin(const char *name) = 0;
  virtual void iterationEnd(const char *name) = 0;
  virtual void whileBegin() = 0;
  virtual void whileEnd() = 0;
  virtual void doWhileBegin() = 0;
  virtual void doWhileEnd() = 0;
  virtual void ifBegin() = 0;
  virtual void ifElse() = 0;
  virtual void ifEnd(bool hasElse) = 0;
  virtual void breakStatement() = 0;
  virtual void continueStatement() = 0;
  virtual void switchStatement() = 0;
  virtual void switchEnd() = 0;
  virtual void caseBegin() = 0;
  virtual void caseEnd() = 0;
  virtual void defaultBegin() = 0;
  virtual void defaultEnd() = 0;
  virtual void exprStatement() = 0;
  virtual void returnStatement(bool hasValue) = 0;
  virtual void assertStatement() = 0;

  // Expressions: each replaces its operands on the expression stack by its result.
  virtual void exprFalse() = 0;
  virtual void exprTrue() = 0;
  virtual void exprDouble(double value) = 0;
  virtual void exprId(const char *varName) = 0;
  /// The literal 2147483648 arrives as -2147483648 (it is accepted only after a minus sign).
  virtual void exprNar(std::int32_t value) = 0;
  virtual void exprCallBegin() = 0;
  virtual void exprCallEnd(std::uint32_t n) = 0;
  virtual void exprArray() = 0;
  virtual void exprPostIncrement() = 0;
  virtual void exprPreIncrement() = 0;
  virtual void exprPostDecrement() = 0;
  virtual void exprPreDecrement() = 0;
  virtual void exprAssignment(kind_t op) = 0;
  virtual void exprUnary(kind_t unaryop) = 0;
  virtual void exprBinary(kind_t binaryop) = 0;
  virtual void exprNary(kind_t kind, std::uint32_t num) = 0;
  virtual void exprScenario(const char *name) = 0;
  /// With firstMissing set the first operand is the constant true and only two are on the stack.
  virtual void exprTernary(kind_t ternaryop, bool firstMissing) = 0;
  virtual void exprInlineIf() = 0;
  virtual void exprComma() = 0;
  virtual void exprDot(const char *field) = 0;
  virtual void exprDeadlock() = 0;
  virtual void exprForAllBegin(const char *name) = 0;
  virtual void exprForAllEnd(const char *name) = 0;
  virtual void exprExistsBegin(const char *name) = 0;
  virtual void exprExistsEnd(const char *name) = 0;
  virtual void exprSumBegin(const char *name) = 0;
  virtual void exprSumEnd(const char *name) = 0;
  virtual void exprSync(std::int32_t direction) = 0;
  virtual void declIO(const char *id, std::uint32_t params, std::uint32_t syncs) = 0;

  // Queries and built-in functions. Bound types: 0 steps, 1 time, 2 a clock (below the bound);
  // path types: BOX or DIAMOND.
  virtual void exprSMCControl(std::int32_t boundType) = 0;
  virtual void exprProbaQualitative(std::int32_t boundType, kind_t pathType, kind_t comparison,
                                    double probability) = 0;
  /// With untilForm set the path is "first U second" over the two top expressions.
  virtual void exprProbaQuantitative(std::int32_t boundType, kind_t pathType, bool untilForm) = 0;
  virtual void exprProbaCompare(std::int32_t boundType1, kind_t pathType1, std::int32_t boundType2,
                                kind_t pathType2) = 0;
  /// aggregate is "min" or "max".
  virtual void exprProbaExpected(std::int32_t boundType, const char *aggregate) = 0;
  virtual void exprBuiltinFunction1(kind_t kind) = 0;
  virtual void exprBuiltinFunction2(kind_t kind) = 0;
  virtual void exprMitlFormula() = 0;
  virtual void exprMitlUntil(std::int32_t low, std::int32_t high) = 0;
  virtual void exprMitlRelease(std::int32_t low, std::int32_t high) = 0;
  virtual void exprMitlDisj() = 0;
  virtual void exprMitlConj() = 0;
  virtual void exprMitlNext() = 0;
  virtual void exprMitlAtom() = 0;
  virtual void exprMitlDiamond(std::int32_t low, std::int32_t high) = 0;
  virtual void exprMitlBox(std::int32_t low, std::int32_t high) = 0;
  /// With hasPredicate set a trailing predicate is on top; predicateCount is the number written
  /// before it (0 when none is written).
  virtual void exprSimulate(std::int32_t runs, std::int32_t boundType, std::uint32_t expressions,
                            bool hasPredicate, std::int32_t predicateCount) = 0;

  // System, instantiation and priorities.
  virtual void instantiationBegin(const char *name, std::uint32_t parameters,
                                  const char *templ) = 0;
  virtual void instantiationEnd(const char *name, std::uint32_t parameters, const char *templ,
                                std::uint32_t arguments) = 0;
  virtual void process(const char *name) = 0;
  virtual void documentEnd() = 0;
  virtual void property() = 0;
  virtual void scenario(const char *name) = 0;
  virtual void parse(const char *text) = 0;
  virtual void beforeUpdate() = 0;
  virtual void afterUpdate() = 0;
  virtual void beginChanPriority() = 0;
  /// separator ',' keeps the level, '<' opens the next one.
  virtual void addChanPriority(char separator) = 0;
  virtual void defaultChanPriority() = 0;
  virtual void incProcPriority() = 0;
  virtual void procPriority(const char *name) = 0;
  virtual void declDynamicTemplate(const std::string &name) = 0;

  // Dynamic processes.
  virtual void exprSpawn(std::int32_t arguments) = 0;
  virtual void exprExit() = 0;
  virtual void exprNumOf() = 0;
  virtual void exprForAllDynamicBegin(const char *name, const char *templ) = 0;
  virtual void exprForAllDynamicEnd(const char *name) = 0;
  virtual void exprExistsAllDynamicBegin(const char *name, const char *templ) = 0;
  virtual void exprExistsAllDynamicEnd(const char *name) = 0;
  virtual void exprSumDynamicBegin(const char *name, const char *templ) = 0;
  virtual void exprSumDynamicEnd(const char *name) = 0;
  virtual void exprForeachDynamicBegin(const char *name, const char *templ) = 0;
  virtual void exprForeachDynamicEnd(const char *name) = 0;
  // Reserved for dynamic MITL quantifiers; nothing calls them yet.
  virtual void exprMITLDynamicForAllBegin() = 0;
  virtual void exprMITLDynamicForAllEnd() = 0;
  virtual void exprMITLDynamicExistsBegin() = 0;
  virtual void exprMITLDynamicExistsEnd() = 0;
  virtual void exprDynamicProcessExpr() = 0;
};

} // namespace VEXA
