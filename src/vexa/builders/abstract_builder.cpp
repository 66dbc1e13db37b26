/*
 * Supplies fallback behaviour for the builder callbacks, so that a concrete builder has to define
 * just the ones it handles. Apart from setSourceRange, isTypeName and documentEnd, each callback
 * ignores its arguments and throws NotSupportedException through one local helper, with a text
 * that contains the callback's name. Nothing is stored before the throw, so a rejected callback
 * leaves the object as it was. The only state written here is the current source range, which has
 * to be set before the callbacks whose results should carry it.
 */
#include "vexa/builders/abstract_builder.h"

#include "vexa/exceptions.h"

namespace VEXA {

namespace {

// Single exit for the rejected callbacks, so the exception type is chosen in one place. Being
// noreturn, it tells the compiler that control does not come back. The text reaches the exception
// unchanged: typePop() throws with "typePop is not supported".
[[noreturn]] void unsupported(const char *message) { throw NotSupportedException(message); }

} // namespace

// Stores both ends unchecked, so the caller is responsible for start not exceeding end. The values
// stay in force until the next call. ExpressionBuilder::range() turns the current range into the
// position given to new nodes, so a range set too late would label them with the preceding one.
void AbstractBuilder::setSourceRange(std::uint32_t start, std::uint32_t end) {
  rangeStart_ = start;
  rangeEnd_ = end;
}
// A question rather than an event, so it answers instead of throwing. A builder without symbols
// can still be asked about a name and says that it is not a type. The argument is not read.
bool AbstractBuilder::isTypeName(const char *) { return false; }
// There is no type stack at this level, so there is nothing to copy or drop. ExpressionBuilder
// answers typeDuplicate and typePop from its own stack of type fragments.
void AbstractBuilder::typeDuplicate() { unsupported("typeDuplicate is not supported"); }
void AbstractBuilder::typePop() { unsupported("typePop is not supported"); }
void AbstractBuilder::typeBool(std::int32_t) { unsupported("typeBool is not supported"); }
void AbstractBuilder::typeInt(std::int32_t) { unsupported("typeInt is not supported"); }
void AbstractBuilder::typeDouble(std::int32_t) { unsupported("typeDouble is not supported"); }
// The bounds are not among the arguments. ExpressionBuilder takes them from its expression stack,
// where two earlier expression callbacks must have left the lower and then the upper bound.
void AbstractBuilder::typeBoundedInt(std::int32_t) {
  unsupported("typeBoundedInt is not supported");
}
void AbstractBuilder::typeChannel(std::int32_t) { unsupported("typeChannel is not supported"); }
void AbstractBuilder::typeClock(std::int32_t) { unsupported("typeClock is not supported"); }
void AbstractBuilder::typeVoid() { unsupported("typeVoid is not supported"); }
void AbstractBuilder::typeArrayOfSize(std::uint32_t) {
  unsupported("typeArrayOfSize is not supported");
}
void AbstractBuilder::typeArrayOfType(std::uint32_t) {
  unsupported("typeArrayOfType is not supported");
}
void AbstractBuilder::typeScalar(std::int32_t) { unsupported("typeScalar is not supported"); }
// Throws without leaving a replacement type behind. ExpressionBuilder behaves differently for an
// unknown name: it first pushes a void type and then throws, so that a caller which catches the
// exception can go on.
void AbstractBuilder::typeName(std::int32_t, const char *) {
  unsupported("typeName is not supported");
}
void AbstractBuilder::typeStruct(std::int32_t, std::uint32_t) {
  unsupported("typeStruct is not supported");
}
void AbstractBuilder::structField(const char *) { unsupported("structField is not supported"); }
void AbstractBuilder::declTypeDef(const char *) { unsupported("declTypeDef is not supported"); }
void AbstractBuilder::declVar(const char *, bool) { unsupported("declVar is not supported"); }
// The spelling of this name is part of the interface. A derived function spelled in another way
// would be a separate function, and calls to this one would still end in the throw. Renaming it
// means changing the declaration, the overrides and the callers together.
void AbstractBuilder::declInitialieserList(std::uint32_t) {
  unsupported("declInitialieserList is not supported");
}
void AbstractBuilder::declFieldInit(const char *) { unsupported("declFieldInit is not supported"); }
void AbstractBuilder::declProgress(bool) { unsupported("declProgress is not supported"); }
// The gantt callbacks are rejected one by one, not as a group. A builder that handles
// ganttDeclStart but not ganttDeclEnd would therefore fail only at the end of the declaration,
// after its own work on the start.
void AbstractBuilder::ganttDeclStart(const char *) {
  unsupported("ganttDeclStart is not supported");
}
void AbstractBuilder::ganttDeclSelect(const char *) {
  unsupported("ganttDeclSelect is not supported");
}
void AbstractBuilder::ganttDeclEnd() { unsupported("ganttDeclEnd is not supported"); }
void AbstractBuilder::ganttStart() { unsupported("ganttStart is not supported"); }
void AbstractBuilder::ganttEntrySelect(const char *) {
  unsupported("ganttEntrySelect is not supported");
}
void AbstractBuilder::ganttEntryEnd() { unsupported("ganttEntryEnd is not supported"); }
void AbstractBuilder::declParameter(const char *, bool) {
  unsupported("declParameter is not supported");
}
void AbstractBuilder::declFuncBegin(const char *) { unsupported("declFuncBegin is not supported"); }
void AbstractBuilder::declFuncEnd() { unsupported("declFuncEnd is not supported"); }
// The two strings arrive by reference and are not read, so rejecting the callback makes no copy of
// them here.
void AbstractBuilder::procBegin(const char *, bool, const std::string &, const std::string &) {
  unsupported("procBegin is not supported");
}
void AbstractBuilder::procEnd() { unsupported("procEnd is not supported"); }
void AbstractBuilder::procState(const char *, bool, bool) {
  unsupported("procState is not supported");
}
void AbstractBuilder::procStateCommit(const char *) {
  unsupported("procStateCommit is not supported");
}
void AbstractBuilder::procStateUrgent(const char *) {
  unsupported("procStateUrgent is not supported");
}
void AbstractBuilder::procStateInit(const char *) { unsupported("procStateInit is not supported"); }
// Begin and end are separate callbacks, and both throw. When the begin is rejected, the exception
// leaves the caller before it can reach the guard, synchronisation, update or end of the same
// edge, unless it catches the exception in between.
void AbstractBuilder::procEdgeBegin(const char *, const char *, bool, const char *) {
  unsupported("procEdgeBegin is not supported");
}
void AbstractBuilder::procEdgeEnd(const char *, const char *) {
  unsupported("procEdgeEnd is not supported");
}
void AbstractBuilder::procSelect(const char *) { unsupported("procSelect is not supported"); }
void AbstractBuilder::procGuard() { unsupported("procGuard is not supported"); }
void AbstractBuilder::procSync(std::int32_t) { unsupported("procSync is not supported"); }
void AbstractBuilder::procUpdate() { unsupported("procUpdate is not supported"); }
void AbstractBuilder::procProb() { unsupported("procProb is not supported"); }
void AbstractBuilder::procBranchpoint(const char *) {
  unsupported("procBranchpoint is not supported");
}
void AbstractBuilder::procInstanceLine() { unsupported("procInstanceLine is not supported"); }
void AbstractBuilder::instanceName(const char *, bool) {
  unsupported("instanceName is not supported");
}
void AbstractBuilder::instanceNameBegin(const char *) {
  unsupported("instanceNameBegin is not supported");
}
// As with declInitialieserList, an override has to repeat this exact spelling and the same two
// parameters to take the place of this function.
void AbstractBuilder::instancNameEnd(const char *, std::uint32_t) {
  unsupported("instancNameEnd is not supported");
}
// Both procMessage overloads throw the same text, so the message alone does not tell which of them
// was called. A builder that defines just one of them still rejects the other.
void AbstractBuilder::procMessage(const char *, const char *, std::int32_t, bool) {
  unsupported("procMessage is not supported");
}
void AbstractBuilder::procMessage(std::int32_t) { unsupported("procMessage is not supported"); }
// The vector is taken by value, so the argument object is constructed before the body runs and is
// destroyed as the exception leaves. The overload without parameters throws the same text.
void AbstractBuilder::procCondition(std::vector<std::string>, std::int32_t, bool, bool) {
  unsupported("procCondition is not supported");
}
void AbstractBuilder::procCondition() { unsupported("procCondition is not supported"); }
// Two overloads share this name and message too. In a derived class, declaring one of them hides
// the other from calls made through the derived type, unless a using declaration brings it back.
void AbstractBuilder::procLscUpdate(const char *, std::int32_t, bool) {
  unsupported("procLscUpdate is not supported");
}
void AbstractBuilder::procLscUpdate() { unsupported("procLscUpdate is not supported"); }
void AbstractBuilder::hasPrechart(bool) { unsupported("hasPrechart is not supported"); }
// From here on come the statement callbacks. They carry little or no data, so a builder that
// supports them has to keep track of the nesting itself, from the order in which the begin, middle
// and end callbacks arrive.
void AbstractBuilder::enterBlock() { unsupported("enterBlock is not supported"); }
void AbstractBuilder::leaveBlock() { unsupported("leaveBlock is not supported"); }
void AbstractBuilder::emptyStatement() { unsupported("emptyStatement is not supported"); }
void AbstractBuilder::forBegin() { unsupported("forBegin is not supported"); }
void AbstractBuilder::forEnd() { unsupported("forEnd is not supported"); }
void AbstractBuilder::iterationBegin(const char *) {
  unsupported("iterationBegin is not supported");
}
void AbstractBuilder::iterationEnd(const char *) { unsupported("iterationEnd is not supported"); }
void AbstractBuilder::whileBegin() { unsupported("whileBegin is not supported"); }
void AbstractBuilder::whileEnd() { unsupported("whileEnd is not supported"); }
void AbstractBuilder::doWhileBegin() { unsupported("doWhileBegin is not supported"); }
void AbstractBuilder::doWhileEnd() { unsupported("doWhileEnd is not supported"); }
void AbstractBuilder::ifBegin() { unsupported("ifBegin is not supported"); }
void AbstractBuilder::ifElse() { unsupported("ifElse is not supported"); }
// The three parts of a conditional are independent callbacks. Supporting conditionals means
// defining ifBegin, ifElse and ifEnd, as any one left out still throws when it is reached.
void AbstractBuilder::ifEnd(bool) { unsupported("ifEnd is not supported"); }
void AbstractBuilder::breakStatement() { unsupported("breakStatement is not supported"); }
void AbstractBuilder::continueStatement() { unsupported("continueStatement is not supported"); }
void AbstractBuilder::switchStatement() { unsupported("switchStatement is not supported"); }
void AbstractBuilder::switchEnd() { unsupported("switchEnd is not supported"); }
void AbstractBuilder::caseBegin() { unsupported("caseBegin is not supported"); }
void AbstractBuilder::caseEnd() { unsupported("caseEnd is not supported"); }
void AbstractBuilder::defaultBegin() { unsupported("defaultBegin is not supported"); }
void AbstractBuilder::defaultEnd() { unsupported("defaultEnd is not supported"); }
void AbstractBuilder::exprStatement() { unsupported("exprStatement is not supported"); }
void AbstractBuilder::returnStatement(bool) { unsupported("returnStatement is not supported"); }
void AbstractBuilder::assertStatement() { unsupported("assertStatement is not supported"); }
void AbstractBuilder::exprFalse() { unsupported("exprFalse is not supported"); }
void AbstractBuilder::exprTrue() { unsupported("exprTrue is not supported"); }
void AbstractBuilder::exprDouble(double) { unsupported("exprDouble is not supported"); }
void AbstractBuilder::exprId(const char *) { unsupported("exprId is not supported"); }
void AbstractBuilder::exprNar(std::int32_t) { unsupported("exprNar is not supported"); }
// Rejects the start of a call even though a builder may have nothing to do at that point. That is
// why ExpressionBuilder defines exprCallBegin with an empty body: without it, a call would already
// fail here, before exprCallEnd.
void AbstractBuilder::exprCallBegin() { unsupported("exprCallBegin is not supported"); }
void AbstractBuilder::exprCallEnd(std::uint32_t) { unsupported("exprCallEnd is not supported"); }
void AbstractBuilder::exprArray() { unsupported("exprArray is not supported"); }
void AbstractBuilder::exprPostIncrement() { unsupported("exprPostIncrement is not supported"); }
void AbstractBuilder::exprPreIncrement() { unsupported("exprPreIncrement is not supported"); }
void AbstractBuilder::exprPostDecrement() { unsupported("exprPostDecrement is not supported"); }
void AbstractBuilder::exprPreDecrement() { unsupported("exprPreDecrement is not supported"); }
void AbstractBuilder::exprAssignment(kind_t) { unsupported("exprAssignment is not supported"); }
void AbstractBuilder::exprUnary(kind_t) { unsupported("exprUnary is not supported"); }
void AbstractBuilder::exprBinary(kind_t) { unsupported("exprBinary is not supported"); }
void AbstractBuilder::exprNary(kind_t, std::uint32_t) { unsupported("exprNary is not supported"); }
void AbstractBuilder::exprScenario(const char *) { unsupported("exprScenario is not supported"); }
// Here the flag is ignored together with the operator. In ExpressionBuilder it says that the first
// operand was left out, which changes the number of expressions taken from the stack from three to
// two.
void AbstractBuilder::exprTernary(kind_t, bool) { unsupported("exprTernary is not supported"); }
void AbstractBuilder::exprInlineIf() { unsupported("exprInlineIf is not supported"); }
void AbstractBuilder::exprComma() { unsupported("exprComma is not supported"); }
void AbstractBuilder::exprDot(const char *) { unsupported("exprDot is not supported"); }
void AbstractBuilder::exprDeadlock() { unsupported("exprDeadlock is not supported"); }
void AbstractBuilder::exprForAllBegin(const char *) {
  unsupported("exprForAllBegin is not supported");
}
void AbstractBuilder::exprForAllEnd(const char *) { unsupported("exprForAllEnd is not supported"); }
void AbstractBuilder::exprExistsBegin(const char *) {
  unsupported("exprExistsBegin is not supported");
}
void AbstractBuilder::exprExistsEnd(const char *) { unsupported("exprExistsEnd is not supported"); }
void AbstractBuilder::exprSumBegin(const char *) { unsupported("exprSumBegin is not supported"); }
void AbstractBuilder::exprSumEnd(const char *) { unsupported("exprSumEnd is not supported"); }
// The text is the bare callback name, without the words "is not supported". Code that recognises
// these failures should test the exception type and not the end of the message.
void AbstractBuilder::exprSync(std::int32_t) { unsupported("exprSync"); }
void AbstractBuilder::declIO(const char *, std::uint32_t, std::uint32_t) { unsupported("declIO"); }
void AbstractBuilder::exprSMCControl(std::int32_t) {
  unsupported("exprSMCControl is not supported");
}
// The statistical query callbacks pass bound types, path kinds and numbers as arguments, while the
// expressions they refer to are not passed. ExpressionBuilder takes those from its stack.
void AbstractBuilder::exprProbaQualitative(std::int32_t, kind_t, kind_t, double) {
  unsupported("exprProbaQualitative is not supported");
}
void AbstractBuilder::exprProbaCompare(std::int32_t, kind_t, std::int32_t, kind_t) {
  unsupported("exprProbaCompare is not supported");
}
void AbstractBuilder::exprProbaExpected(std::int32_t, const char *) {
  unsupported("exprProbaExpected is not supported");
}
void AbstractBuilder::exprBuiltinFunction1(kind_t) {
  unsupported("exprBuiltinFunction1 is not supported");
}
void AbstractBuilder::exprBuiltinFunction2(kind_t) {
  unsupported("exprBuiltinFunction2 is not supported");
}
void AbstractBuilder::exprMitlFormula() { unsupported("exprMitlFormula is not supported"); }
// The two integers are the ends of the time interval. The formulas on either side are not
// parameters, and ExpressionBuilder takes them from its expression stack.
void AbstractBuilder::exprMitlUntil(std::int32_t, std::int32_t) {
  unsupported("exprMitlUntil is not supported");
}
void AbstractBuilder::exprMitlRelease(std::int32_t, std::int32_t) {
  unsupported("exprMitlRelease is not supported");
}
void AbstractBuilder::exprMitlDisj() { unsupported("exprMitlDisj is not supported"); }
void AbstractBuilder::exprMitlConj() { unsupported("exprMitlConj is not supported"); }
void AbstractBuilder::exprMitlNext() { unsupported("exprMitlNext is not supported"); }
void AbstractBuilder::exprMitlAtom() { unsupported("exprMitlAtom is not supported"); }
void AbstractBuilder::instantiationBegin(const char *, std::uint32_t, const char *) {
  unsupported("instantiationBegin is not supported");
}
void AbstractBuilder::instantiationEnd(const char *, std::uint32_t, const char *, std::uint32_t) {
  unsupported("instantiationEnd is not supported");
}
void AbstractBuilder::process(const char *) { unsupported("process is not supported"); }
// Does nothing instead of throwing, so a builder with no work left at the end of a document need
// not define it. Turning this into a throw would make such builders fail after they had handled
// everything before it.
void AbstractBuilder::documentEnd() {}
void AbstractBuilder::property() { unsupported("property"); }
void AbstractBuilder::scenario(const char *) { unsupported("scenario is not supported"); }
void AbstractBuilder::parse(const char *) { unsupported("parse is not supported"); }
// From beforeUpdate down to exprDynamicProcessExpr the texts are bare callback names again. The
// exception type is the same as for the callbacks with the longer text.
void AbstractBuilder::beforeUpdate() { unsupported("beforeUpdate"); }
void AbstractBuilder::afterUpdate() { unsupported("afterUpdate"); }
void AbstractBuilder::beginChanPriority() { unsupported("beginChanPriority"); }
void AbstractBuilder::addChanPriority(char) { unsupported("addChanPriority"); }
void AbstractBuilder::defaultChanPriority() { unsupported("defaultChanPriority"); }
void AbstractBuilder::incProcPriority() { unsupported("incProcPriority"); }
void AbstractBuilder::procPriority(const char *) { unsupported("procPriority"); }
void AbstractBuilder::declDynamicTemplate(const std::string &) {
  unsupported("declDynamicTemplate");
}
void AbstractBuilder::exprSpawn(std::int32_t) { unsupported("exprSpawn"); }
void AbstractBuilder::exprExit() { unsupported("exprExit"); }
void AbstractBuilder::exprNumOf() { unsupported("exprNumOf"); }
// The begin callbacks of the dynamic quantifiers take two names, and the end callbacks just one.
// In ExpressionBuilder the first name is the bound variable, repeated at the end, and the second
// is the dynamic template it ranges over.
void AbstractBuilder::exprForAllDynamicBegin(const char *, const char *) {
  unsupported("exprForAllDynamicBegin");
}
void AbstractBuilder::exprForAllDynamicEnd(const char *) { unsupported("exprForAllDynamicEnd"); }
void AbstractBuilder::exprExistsAllDynamicBegin(const char *, const char *) {
  unsupported("exprExistsAllDynamicBegin");
}
void AbstractBuilder::exprExistsAllDynamicEnd(const char *) {
  unsupported("exprExistsAllDynamicEnd");
}
void AbstractBuilder::exprSumDynamicBegin(const char *, const char *) {
  unsupported("exprSumDynamicBegin");
}
void AbstractBuilder::exprSumDynamicEnd(const char *) { unsupported("exprSumDynamicEnd"); }
void AbstractBuilder::exprForeachDynamicBegin(const char *, const char *) {
  unsupported("exprForeachDynamicBegin");
}
void AbstractBuilder::exprForeachDynamicEnd(const char *) { unsupported("exprForeachDynamicEnd"); }
// Unlike the dynamic quantifiers above, these begin callbacks carry no names, so a builder
// defining them gets neither a variable nor a template from the call itself.
void AbstractBuilder::exprMITLDynamicForAllBegin() { unsupported("exprMITLDynamicForAllBegin"); }
void AbstractBuilder::exprMITLDynamicForAllEnd() { unsupported("exprMITLDynamicForAllEnd"); }
void AbstractBuilder::exprMITLDynamicExistsBegin() { unsupported("exprMITLDynamicExistsBegin"); }
void AbstractBuilder::exprMITLDynamicExistsEnd() { unsupported("exprMITLDynamicExistsEnd"); }
void AbstractBuilder::exprDynamicProcessExpr() { unsupported("exprDynamicProcessExpr"); }
void AbstractBuilder::exprProbaQuantitative(std::int32_t, kind_t) {
  unsupported("exprProbaQuantitative is not supported");
}
void AbstractBuilder::exprSimulate(std::int32_t, std::int32_t, std::uint32_t) {
  unsupported("exprSimulate is not supported");
}

} // namespace VEXA
