/*
 * Turns a parse into text that a test can compare: the parser is handed a pointer to the builder,
 * and the language callbacks it makes come back as a readable call trace. Those callbacks format
 * their arguments with the small helpers at the top and pass them to record(), which appends one
 * entry and can throw on demand to imitate a semantic failure. Errors, warnings and positions go
 * into lists of their own, so they stay out of the trace. No types, scopes or expressions are
 * built or checked here, so the trace shows what the parser asked for, not whether the model made
 * sense. After the parse, log() and errorLog() flatten the collected entries into single strings.
 */
#include "vexa/parser/recording_builder.h"

#include "vexa/exceptions.h"

#include <cstdio>
#include <map>

namespace VEXA::testing {

namespace {

// Wraps a name in double quotes so that it stands apart from numbers, flags and kinds in the log.
// The text must not be null, since it is appended to a std::string. Quotes inside the text are not
// escaped.
std::string quote(const char *text) { return std::string("\"") + text + "\""; }
// Overload for arguments that arrive as std::string, which does not convert implicitly to const
// char*. Both overloads give the same form, so a logged name does not reveal which parameter type
// carried it.
std::string quote(const std::string &text) { return "\"" + text + "\""; }
// Spells the value out because std::to_string would print a bool as 1 or 0, which could be
// mistaken for a count or a prefix in the same argument list.
std::string flag(bool value) { return value ? "true" : "false"; }

std::string real(double value) {
  char text[64];
  // Passing the buffer size bounds the write, and %g output is far shorter than 64 characters even
  // with a sign and an exponent.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Joins names inside square brackets without quoting them: A and B give [A, B], and an empty
// vector gives [].
std::string list(const std::vector<std::string> &names) {
  std::string text = "[";
  // The text already holds the opening bracket, so a size above 1 means that a name has been
  // written and a separator is due. Testing for empty() would put a comma before the first name.
  for (const std::string &name : names)
    text += (text.size() > 1 ? ", " : "") + name;
  return text + "]";
}

// Translates an expression or type kind into its enumerator name, so that expected logs read as
// PLUS or LEADSTO and do not depend on the numeric values of the enumeration.
std::string kindName(kind_t kind) {
  // Built on the first call and shared by later ones. Each label must match its enumerator's
  // spelling, because tests compare the label as text. Should two enumerators have the same value,
  // the map keeps the entry listed first.
  static const std::map<kind_t, const char *> kNames = {
      {VEXA::PLUS, "PLUS"},
      {VEXA::MINUS, "MINUS"},
      {VEXA::MULT, "MULT"},
      {VEXA::DIV, "DIV"},
      {VEXA::MOD, "MOD"},
      {VEXA::BIT_AND, "BIT_AND"},
      {VEXA::BIT_OR, "BIT_OR"},
      {VEXA::BIT_XOR, "BIT_XOR"},
      {VEXA::BIT_LSHIFT, "BIT_LSHIFT"},
      {VEXA::BIT_RSHIFT, "BIT_RSHIFT"},
      {VEXA::AND, "AND"},
      {VEXA::OR, "OR"},
      {VEXA::XOR, "XOR"},
      {VEXA::MIN, "MIN"},
      {VEXA::MAX, "MAX"},
      {VEXA::RATE, "RATE"},
      {VEXA::FRACTION, "FRACTION"},
      {VEXA::LT, "LT"},
      {VEXA::LE, "LE"},
      {VEXA::EQ, "EQ"},
      {VEXA::NEQ, "NEQ"},
      {VEXA::GE, "GE"},
      {VEXA::GT, "GT"},
      {VEXA::SIMULATION_LE, "SIMULATION_LE"},
      {VEXA::SIMULATION_GE, "SIMULATION_GE"},
      {VEXA::REFINEMENT_LE, "REFINEMENT_LE"},
      {VEXA::REFINEMENT_GE, "REFINEMENT_GE"},
      {VEXA::TIO_COMPOSITION, "TIO_COMPOSITION"},
      {VEXA::TIO_CONJUNCTION, "TIO_CONJUNCTION"},
      {VEXA::TIO_QUOTIENT, "TIO_QUOTIENT"},
      {VEXA::NOT, "NOT"},
      {VEXA::FORALL, "FORALL"},
      {VEXA::EXISTS, "EXISTS"},
      {VEXA::SUM, "SUM"},
      {VEXA::COS, "COS"},
      {VEXA::SIN, "SIN"},
      {VEXA::LOG, "LOG"},
      {VEXA::EXP, "EXP"},
      {VEXA::SQRT, "SQRT"},
      {VEXA::RANDOM, "RANDOM"},
      {VEXA::FABS, "FABS"},
      {VEXA::LN, "LN"},
      {VEXA::POW, "POW"},
      {VEXA::CEIL, "CEIL"},
      {VEXA::FLOOR, "FLOOR"},
      {VEXA::ASSIGN, "ASSIGN"},
      {VEXA::ASSPLUS, "ASSPLUS"},
      {VEXA::ASSMINUS, "ASSMINUS"},
      {VEXA::ASSDIV, "ASSDIV"},
      {VEXA::ASSMOD, "ASSMOD"},
      {VEXA::ASSMULT, "ASSMULT"},
      {VEXA::ASSAND, "ASSAND"},
      {VEXA::ASSOR, "ASSOR"},
      {VEXA::ASSXOR, "ASSXOR"},
      {VEXA::ASSLSHIFT, "ASSLSHIFT"},
      {VEXA::ASSRSHIFT, "ASSRSHIFT"},
      {VEXA::EF, "EF"},
      {VEXA::EG, "EG"},
      {VEXA::AF, "AF"},
      {VEXA::AG, "AG"},
      {VEXA::LEADSTO, "LEADSTO"},
      {VEXA::A_UNTIL, "A_UNTIL"},
      {VEXA::A_WEAK_UNTIL, "A_WEAK_UNTIL"},
      {VEXA::AG_MULT, "AG_MULT"},
      {VEXA::EF_MULT, "EF_MULT"},
      {VEXA::AG_AND_AF, "AG_AND_AF"},
      {VEXA::PMAX, "PMAX"},
      {VEXA::PROBA_QUALITATIVE_BOX, "PROBA_QUALITATIVE_BOX"},
      {VEXA::PROBA_QUALITATIVE_DIAMOND, "PROBA_QUALITATIVE_DIAMOND"},
      {VEXA::PROBA_QUANTITATIVE_BOX, "PROBA_QUANTITATIVE_BOX"},
      {VEXA::PROBA_QUANTITATIVE_DIAMOND, "PROBA_QUANTITATIVE_DIAMOND"},
      {VEXA::PROBA_COMPARE, "PROBA_COMPARE"},
      {VEXA::PROBA_EXPECTED, "PROBA_EXPECTED"},
      {VEXA::SIMULATE, "SIMULATE"},
      {VEXA::SIMULATE_PRED, "SIMULATE_PRED"},
      {VEXA::BOX, "BOX"},
      {VEXA::DIAMOND, "DIAMOND"},
      {VEXA::CONTROL, "CONTROL"},
      {VEXA::BRACKET_CONTROL, "BRACKET_CONTROL"},
      {VEXA::EF_CONTROL, "EF_CONTROL"},
      {VEXA::CONTROL_TOPT, "CONTROL_TOPT"},
      {VEXA::CONTROL_TOPT_DEF1, "CONTROL_TOPT_DEF1"},
      {VEXA::CONTROL_TOPT_DEF2, "CONTROL_TOPT_DEF2"},
      {VEXA::SMC_CONTROL, "SMC_CONTROL"},
      {VEXA::CONSISTENCY, "CONSISTENCY"},
      {VEXA::RESTRICT, "RESTRICT"},
      {VEXA::IMPLEMENTATION, "IMPLEMENTATION"},
      {VEXA::SPECIFICATION, "SPECIFICATION"},
      {VEXA::TIO_STRUCT_COMPOSITION, "TIO_STRUCT_COMPOSITION"},
      {VEXA::SUP_VAR, "SUP_VAR"},
      {VEXA::INF_VAR, "INF_VAR"},
      {VEXA::SCENARIO, "SCENARIO"},
      {VEXA::SCENARIO_BOUNDS, "SCENARIO_BOUNDS"},
      {VEXA::IDENTIFIER, "IDENTIFIER"},
      {VEXA::CONSTANT, "CONSTANT"},
      {VEXA::ARRAY, "ARRAY"},
      {VEXA::POST_INCREMENT, "POST_INCREMENT"},
      {VEXA::PRE_INCREMENT, "PRE_INCREMENT"},
      {VEXA::POST_DECREMENT, "POST_DECREMENT"},
      {VEXA::PRE_DECREMENT, "PRE_DECREMENT"},
      {VEXA::UNARY_MINUS, "UNARY_MINUS"},
      {VEXA::LIST, "LIST"},
      {VEXA::DOT, "DOT"},
      {VEXA::INLINE_IF, "INLINE_IF"},
      {VEXA::COMMA, "COMMA"},
      {VEXA::SYNC, "SYNC"},
      {VEXA::DEADLOCK, "DEADLOCK"},
      {VEXA::FUNCALL, "FUNCALL"},
      {VEXA::UNKNOWN, "UNKNOWN"},
      {VEXA::VOID_TYPE, "VOID_TYPE"},
      {VEXA::CLOCK, "CLOCK"},
      {VEXA::INT, "INT"},
      {VEXA::DOUBLE, "DOUBLE"},
      {VEXA::BOOL, "BOOL"},
      {VEXA::SCALAR, "SCALAR"},
      {VEXA::LOCATION, "LOCATION"},
      {VEXA::CHANNEL, "CHANNEL"},
      {VEXA::COST, "COST"},
      {VEXA::INVARIANT, "INVARIANT"},
      {VEXA::RATE_INVARIANT, "RATE_INVARIANT"},
      {VEXA::GUARD, "GUARD"},
      {VEXA::DIFF, "DIFF"},
      {VEXA::CONSTRAINT, "CONSTRAINT"},
      {VEXA::FORMULA, "FORMULA"},
      {VEXA::BRANCHPOINT, "BRANCHPOINT"},
      {VEXA::PROBABILITY_WEIGHT, "PROBABILITY_WEIGHT"},
      {VEXA::TIOGRAPH, "TIOGRAPH"},
      {VEXA::INSTANCE_LINE, "INSTANCE_LINE"},
      {VEXA::MESSAGE, "MESSAGE"},
      {VEXA::CONDITION, "CONDITION"},
      {VEXA::UPDATE, "UPDATE"},
      {VEXA::RANGE, "RANGE"},
      {VEXA::LABEL, "LABEL"},
      {VEXA::RECORD, "RECORD"},
      {VEXA::REF, "REF"},
      {VEXA::URGENT, "URGENT"},
      {VEXA::COMMITTED, "COMMITTED"},
      {VEXA::BROADCAST, "BROADCAST"},
      {VEXA::HYBRID, "HYBRID"},
      {VEXA::TYPEDEF, "TYPEDEF"},
      {VEXA::PROCESS, "PROCESS"},
      {VEXA::PROCESS_SET, "PROCESS_SET"},
      {VEXA::INSTANCE, "INSTANCE"},
      {VEXA::META, "META"},
      {VEXA::FUNCTION, "FUNCTION"},
      {VEXA::LSC_INSTANCE, "LSC_INSTANCE"},
      {VEXA::MITL_FORMULA, "MITL_FORMULA"},
      {VEXA::MITL_RELEASE, "MITL_RELEASE"},
      {VEXA::MITL_UNTIL, "MITL_UNTIL"},
      {VEXA::MITL_CONJ, "MITL_CONJ"},
      {VEXA::MITL_DISJ, "MITL_DISJ"},
      {VEXA::MITL_NEXT, "MITL_NEXT"},
      {VEXA::MITL_ATOM, "MITL_ATOM"},
      {VEXA::MITL_EXISTS, "MITL_EXISTS"},
      {VEXA::MITL_FORALL, "MITL_FORALL"},
      {VEXA::SPAWN, "SPAWN"},
      {VEXA::EXIT, "EXIT"},
      {VEXA::NUMOF, "NUMOF"},
      {VEXA::FORALL_DYNAMIC, "FORALL_DYNAMIC"},
      {VEXA::EXISTS_DYNAMIC, "EXISTS_DYNAMIC"},
      {VEXA::SUM_DYNAMIC, "SUM_DYNAMIC"},
      {VEXA::FOREACH_DYNAMIC, "FOREACH_DYNAMIC"},
      {VEXA::LOCATION_DOT, "LOCATION_DOT"},
      {VEXA::PROCESSVAR, "PROCESSVAR"},
      {VEXA::DYNAMIC_INVARIANT_SUM, "DYNAMIC_INVARIANT_SUM"},
  };
  // Uses find() because the map is const and operator[] would need to insert missing keys.
  auto found = kNames.find(kind);
  // A kind without an entry is logged as its number instead of failing the test run. Such a number
  // changes when enumerators are inserted before it, so add a table entry for a new kind before
  // relying on it in an expected log. The two branches have different types, and the result
  // becomes a std::string.
  return found != kNames.end() ? found->second : std::to_string(kind);
}

} // namespace

// Joins the recorded calls in the order they arrived, for example typeInt(0); declVar("x", false).
// The source ranges kept with each call are left out, so a test on ranges has to read the calls
// list itself. With no calls the result is an empty string.
std::string RecordingBuilder::log() const {
  std::string text;
  // An empty text marks the first entry, which works because a recorded call has at least its name
  // and parentheses.
  for (const Call &call : calls)
    text += (text.empty() ? "" : "; ") + call.text;
  return text;
}

// Joins error messages in report order, so messages a and b give a | b. Warnings are not included,
// and neither are the source ranges. An empty result is the usual way to assert that nothing was
// reported.
std::string RecordingBuilder::errorLog() const {
  std::string text;
  for (const Report &error : errors)
    text += (text.empty() ? "" : " | ") + error.message;
  return text;
}

// Central step behind the language callbacks below. The name is both the start of the log entry
// and the key compared with failOn, so it has to equal the method name exactly. Arguments come in
// already formatted, and an empty string yields name().
void RecordingBuilder::record(const char *name, const std::string &arguments) {
  // The entry is stored before the failure check, so a call that is made to fail still shows up in
  // the log and a test can see where parsing was interrupted. The range is read now because it
  // belongs to the construct being handled at this moment.
  calls.push_back({std::string(name) + "(" + arguments + ")", rangeStart(), rangeEnd()});
  // failOn is not cleared after a match, so a later callback with the same name throws again. The
  // exception leaves through the callback into its caller, carrying failMessage as its text.
  if (failOn == name)
    throw TypeException(failMessage);
}

// Keeps the mapping entry in a separate list and bypasses record(), so position bookkeeping
// neither clutters the log nor reacts to failOn.
void RecordingBuilder::recordPosition(std::uint32_t position, std::uint32_t offset,
                                      std::uint32_t line, const std::string &path) {
  positions.push_back({position, offset, line, path});
}

// Stores the message with the range current at the time of the report and returns normally. It
// does not throw, so the caller decides whether to carry on after an error.
void RecordingBuilder::reportError(const std::string &message) {
  errors.push_back({message, rangeStart(), rangeEnd()});
}

// Kept apart from the errors so that a test can expect a warning while still requiring errorLog()
// to be empty.
void RecordingBuilder::reportWarning(const std::string &message) {
  warnings.push_back({message, rangeStart(), rangeEnd()});
}

// Answers the question from the typeNames set alone. The query is not logged, and declTypeDef
// below only records its name without adding it to the set, so a name counts as a type only if it
// has been put into typeNames.
bool RecordingBuilder::isTypeName(const char *name) { return typeNames.count(name) != 0; }

// The type callbacks keep no type stack: duplicating or popping only leaves an entry. Tests
// therefore check the sequence of operations, and an unbalanced sequence passes through unnoticed
// unless the expected log catches it.
void RecordingBuilder::typeDuplicate() { record("typeDuplicate", ""); }
void RecordingBuilder::typePop() { record("typePop", ""); }
// The prefix is logged as the plain integer received, here and in the other type callbacks, so
// expected logs must contain that number and not a qualifier name.
void RecordingBuilder::typeBool(std::int32_t prefix) { record("typeBool", std::to_string(prefix)); }
void RecordingBuilder::typeInt(std::int32_t prefix) { record("typeInt", std::to_string(prefix)); }
void RecordingBuilder::typeDouble(std::int32_t prefix) {
  record("typeDouble", std::to_string(prefix));
}
void RecordingBuilder::typeBoundedInt(std::int32_t prefix) {
  record("typeBoundedInt", std::to_string(prefix));
}
void RecordingBuilder::typeChannel(std::int32_t prefix) {
  record("typeChannel", std::to_string(prefix));
}
void RecordingBuilder::typeClock(std::int32_t prefix) {
  record("typeClock", std::to_string(prefix));
}
void RecordingBuilder::typeVoid() { record("typeVoid", ""); }
// The size is logged as the unsigned number passed in. typeArrayOfType has the same argument form,
// so only the callback name tells the two array declarations apart.
void RecordingBuilder::typeArrayOfSize(std::uint32_t n) {
  record("typeArrayOfSize", std::to_string(n));
}
void RecordingBuilder::typeArrayOfType(std::uint32_t n) {
  record("typeArrayOfType", std::to_string(n));
}
void RecordingBuilder::typeScalar(std::int32_t prefix) {
  record("typeScalar", std::to_string(prefix));
}
// Prefix first, then the quoted name, following the parameter order: prefix 0 and name T give
// typeName(0, "T").
void RecordingBuilder::typeName(std::int32_t prefix, const char *name) {
  record("typeName", std::to_string(prefix) + ", " + quote(name));
}
// Logs the field count as reported and does not compare it with the structField entries. A test
// that cares about agreement has to list both in its expected log.
void RecordingBuilder::typeStruct(std::int32_t prefix, std::uint32_t fields) {
  record("typeStruct", std::to_string(prefix) + ", " + std::to_string(fields));
}
void RecordingBuilder::structField(const char *name) { record("structField", quote(name)); }
void RecordingBuilder::declTypeDef(const char *name) { record("declTypeDef", quote(name)); }
// The flag tells whether an initialiser belongs to the declaration, so x with one is logged as
// declVar("x", true). The initialiser's own expression appears only through its separate
// callbacks.
void RecordingBuilder::declVar(const char *name, bool init) {
  record("declVar", quote(name) + ", " + flag(init));
}
// The spelling in the log follows the method name letter for letter, so expected logs and failOn
// have to use it as well.
void RecordingBuilder::declInitialieserList(std::uint32_t num) {
  record("declInitialieserList", std::to_string(num));
}
void RecordingBuilder::declFieldInit(const char *name) { record("declFieldInit", quote(name)); }
void RecordingBuilder::declProgress(bool hasGuard) { record("declProgress", flag(hasGuard)); }
void RecordingBuilder::ganttDeclStart(const char *name) { record("ganttDeclStart", quote(name)); }
void RecordingBuilder::ganttDeclSelect(const char *id) { record("ganttDeclSelect", quote(id)); }
void RecordingBuilder::ganttDeclEnd() { record("ganttDeclEnd", ""); }
void RecordingBuilder::ganttStart() { record("ganttStart", ""); }
void RecordingBuilder::ganttEntrySelect(const char *id) { record("ganttEntrySelect", quote(id)); }
void RecordingBuilder::ganttEntryEnd() { record("ganttEntryEnd", ""); }
// The second argument separates reference parameters from value parameters: a reference parameter
// p gives declParameter("p", true).
void RecordingBuilder::declParameter(const char *name, bool reference) {
  record("declParameter", quote(name) + ", " + flag(reference));
}
void RecordingBuilder::declFuncBegin(const char *name) { record("declFuncBegin", quote(name)); }
void RecordingBuilder::declFuncEnd() { record("declFuncEnd", ""); }
// Type and mode are strings and are quoted even when empty, so they appear as "" and the entry
// keeps four arguments whatever the caller supplies.
void RecordingBuilder::procBegin(const char *name, bool isTA, const std::string &type,
                                 const std::string &mode) {
  record("procBegin", quote(name) + ", " + flag(isTA) + ", " + quote(type) + ", " + quote(mode));
}
void RecordingBuilder::procEnd() { record("procEnd", ""); }
// The two flags have a fixed order, invariant first and exponential rate second. A location L with
// only a rate is logged as procState("L", false, true).
void RecordingBuilder::procState(const char *name, bool hasInvariant, bool hasExpRate) {
  record("procState", quote(name) + ", " + flag(hasInvariant) + ", " + flag(hasExpRate));
}
void RecordingBuilder::procStateCommit(const char *name) { record("procStateCommit", quote(name)); }
void RecordingBuilder::procStateUrgent(const char *name) { record("procStateUrgent", quote(name)); }
void RecordingBuilder::procStateInit(const char *name) { record("procStateInit", quote(name)); }
// Source and target come first, then the control flag and the action name. All three strings must
// be non-null because each goes through quote(), so an absent action has to arrive as an empty
// string.
void RecordingBuilder::procEdgeBegin(const char *from, const char *to, bool control,
                                     const char *actname) {
  record("procEdgeBegin",
         quote(from) + ", " + quote(to) + ", " + flag(control) + ", " + quote(actname));
}
void RecordingBuilder::procEdgeEnd(const char *from, const char *to) {
  record("procEdgeEnd", quote(from) + ", " + quote(to));
}
void RecordingBuilder::procSelect(const char *id) { record("procSelect", quote(id)); }
void RecordingBuilder::procGuard() { record("procGuard", ""); }
// The direction is logged as its integer value and not through kindName(), since it is not a
// kind_t. exprSync does the same.
void RecordingBuilder::procSync(std::int32_t direction) {
  record("procSync", std::to_string(direction));
}
void RecordingBuilder::procUpdate() { record("procUpdate", ""); }
void RecordingBuilder::procProb() { record("procProb", ""); }
void RecordingBuilder::procBranchpoint(const char *name) { record("procBranchpoint", quote(name)); }
void RecordingBuilder::procInstanceLine() { record("procInstanceLine", ""); }
void RecordingBuilder::instanceName(const char *name, bool templ) {
  record("instanceName", quote(name) + ", " + flag(templ));
}
void RecordingBuilder::instanceNameBegin(const char *name) {
  record("instanceNameBegin", quote(name));
}
// Both the method and its log entry use this spelling, unlike instanceNameBegin, so a failOn value
// or expected log copied from the opening callback will not match.
void RecordingBuilder::instancNameEnd(const char *name, std::uint32_t arguments) {
  record("instancNameEnd", quote(name) + ", " + std::to_string(arguments));
}
// Shares its log name with the one-argument overload below. The two are told apart by their
// arguments only, and setting failOn to procMessage makes either of them throw.
void RecordingBuilder::procMessage(const char *from, const char *to, std::int32_t loc, bool pch) {
  record("procMessage",
         quote(from) + ", " + quote(to) + ", " + std::to_string(loc) + ", " + flag(pch));
}
void RecordingBuilder::procMessage(std::int32_t direction) {
  record("procMessage", std::to_string(direction));
}
// The anchors form one bracketed argument, so their number does not disturb the ones after it: A
// and B at location 3 with pch true and hot false give procCondition([A, B], 3, true, false).
void RecordingBuilder::procCondition(std::vector<std::string> anchors, std::int32_t loc, bool pch,
                                     bool hot) {
  record("procCondition",
         list(anchors) + ", " + std::to_string(loc) + ", " + flag(pch) + ", " + flag(hot));
}
// Logged as procCondition() with empty parentheses, which distinguishes it from the overload with
// anchors.
void RecordingBuilder::procCondition() { record("procCondition", ""); }
void RecordingBuilder::procLscUpdate(const char *anchor, std::int32_t loc, bool pch) {
  record("procLscUpdate", quote(anchor) + ", " + std::to_string(loc) + ", " + flag(pch));
}
// Overload without arguments. As with the other overloaded callbacks, failOn cannot single it out
// from its namesake.
void RecordingBuilder::procLscUpdate() { record("procLscUpdate", ""); }
void RecordingBuilder::hasPrechart(bool pch) { record("hasPrechart", flag(pch)); }
// Statement callbacks carry no nesting information, so block structure can be read only from the
// order of the begin and end entries. Nothing here checks that they pair up.
void RecordingBuilder::enterBlock() { record("enterBlock", ""); }
void RecordingBuilder::leaveBlock() { record("leaveBlock", ""); }
void RecordingBuilder::emptyStatement() { record("emptyStatement", ""); }
void RecordingBuilder::forBegin() { record("forBegin", ""); }
void RecordingBuilder::forEnd() { record("forEnd", ""); }
void RecordingBuilder::iterationBegin(const char *name) { record("iterationBegin", quote(name)); }
void RecordingBuilder::iterationEnd(const char *name) { record("iterationEnd", quote(name)); }
void RecordingBuilder::whileBegin() { record("whileBegin", ""); }
void RecordingBuilder::whileEnd() { record("whileEnd", ""); }
void RecordingBuilder::doWhileBegin() { record("doWhileBegin", ""); }
void RecordingBuilder::doWhileEnd() { record("doWhileEnd", ""); }
void RecordingBuilder::ifBegin() { record("ifBegin", ""); }
void RecordingBuilder::ifElse() { record("ifElse", ""); }
// Reports at the end whether an else branch was present, so the flag should be read together with
// the ifElse entry that comes earlier in the log.
void RecordingBuilder::ifEnd(bool hasElse) { record("ifEnd", flag(hasElse)); }
void RecordingBuilder::breakStatement() { record("breakStatement", ""); }
void RecordingBuilder::continueStatement() { record("continueStatement", ""); }
void RecordingBuilder::switchStatement() { record("switchStatement", ""); }
void RecordingBuilder::switchEnd() { record("switchEnd", ""); }
void RecordingBuilder::caseBegin() { record("caseBegin", ""); }
void RecordingBuilder::caseEnd() { record("caseEnd", ""); }
void RecordingBuilder::defaultBegin() { record("defaultBegin", ""); }
void RecordingBuilder::defaultEnd() { record("defaultEnd", ""); }
void RecordingBuilder::exprStatement() { record("exprStatement", ""); }
void RecordingBuilder::returnStatement(bool hasValue) { record("returnStatement", flag(hasValue)); }
void RecordingBuilder::assertStatement() { record("assertStatement", ""); }
void RecordingBuilder::exprFalse() { record("exprFalse", ""); }
void RecordingBuilder::exprTrue() { record("exprTrue", ""); }
// Goes through real() instead of std::to_string, which would print 0.5 as 0.500000 and reduce very
// small values to zeros.
void RecordingBuilder::exprDouble(double value) { record("exprDouble", real(value)); }
void RecordingBuilder::exprId(const char *varName) { record("exprId", quote(varName)); }
// A negative argument keeps its sign in the log. If the parser treats a minus as an operator, that
// shows up as a separate exprUnary entry.
void RecordingBuilder::exprNar(std::int32_t value) { record("exprNar", std::to_string(value)); }
void RecordingBuilder::exprCallBegin() { record("exprCallBegin", ""); }
// The count is what the caller claims to have collected. It is not checked against the expression
// entries recorded since exprCallBegin.
void RecordingBuilder::exprCallEnd(std::uint32_t n) { record("exprCallEnd", std::to_string(n)); }
void RecordingBuilder::exprArray() { record("exprArray", ""); }
void RecordingBuilder::exprPostIncrement() { record("exprPostIncrement", ""); }
void RecordingBuilder::exprPreIncrement() { record("exprPreIncrement", ""); }
void RecordingBuilder::exprPostDecrement() { record("exprPostDecrement", ""); }
void RecordingBuilder::exprPreDecrement() { record("exprPreDecrement", ""); }
// Operators are logged by kind name, so an addition assignment reads exprAssignment(ASSPLUS). The
// operands are not repeated here: they have to be looked for in other entries.
void RecordingBuilder::exprAssignment(kind_t op) { record("exprAssignment", kindName(op)); }
void RecordingBuilder::exprUnary(kind_t unaryop) { record("exprUnary", kindName(unaryop)); }
void RecordingBuilder::exprBinary(kind_t binaryop) { record("exprBinary", kindName(binaryop)); }
// The operand count follows the kind because it varies for this form: LIST with 3 operands gives
// exprNary(LIST, 3).
void RecordingBuilder::exprNary(kind_t kind, std::uint32_t num) {
  record("exprNary", kindName(kind) + ", " + std::to_string(num));
}
void RecordingBuilder::exprScenario(const char *name) { record("exprScenario", quote(name)); }
// firstMissing is logged as a flag so that a form with an omitted first operand differs from the
// full form of the same kind.
void RecordingBuilder::exprTernary(kind_t ternaryop, bool firstMissing) {
  record("exprTernary", kindName(ternaryop) + ", " + flag(firstMissing));
}
void RecordingBuilder::exprInlineIf() { record("exprInlineIf", ""); }
void RecordingBuilder::exprComma() { record("exprComma", ""); }
void RecordingBuilder::exprDot(const char *field) { record("exprDot", quote(field)); }
void RecordingBuilder::exprDeadlock() { record("exprDeadlock", ""); }
void RecordingBuilder::exprForAllBegin(const char *name) { record("exprForAllBegin", quote(name)); }
void RecordingBuilder::exprForAllEnd(const char *name) { record("exprForAllEnd", quote(name)); }
void RecordingBuilder::exprExistsBegin(const char *name) { record("exprExistsBegin", quote(name)); }
void RecordingBuilder::exprExistsEnd(const char *name) { record("exprExistsEnd", quote(name)); }
void RecordingBuilder::exprSumBegin(const char *name) { record("exprSumBegin", quote(name)); }
void RecordingBuilder::exprSumEnd(const char *name) { record("exprSumEnd", quote(name)); }
void RecordingBuilder::exprSync(std::int32_t direction) {
  record("exprSync", std::to_string(direction));
}
void RecordingBuilder::declIO(const char *id, std::uint32_t params, std::uint32_t syncs) {
  record("declIO", quote(id) + ", " + std::to_string(params) + ", " + std::to_string(syncs));
}
void RecordingBuilder::exprSMCControl(std::int32_t boundType) {
  record("exprSMCControl", std::to_string(boundType));
}
// Mixes three formats in one entry: the bound type as a number, both kinds by name and the
// probability through real(). Bound type 0, DIAMOND, GE and 0.95 give exprProbaQualitative(0,
// DIAMOND, GE, 0.95).
void RecordingBuilder::exprProbaQualitative(std::int32_t boundType, kind_t pathType,
                                            kind_t comparison, double probability) {
  record("exprProbaQualitative", std::to_string(boundType) + ", " + kindName(pathType) + ", " +
                                     kindName(comparison) + ", " + real(probability));
}
void RecordingBuilder::exprProbaQuantitative(std::int32_t boundType, kind_t pathType,
                                             bool untilForm) {
  record("exprProbaQuantitative",
         std::to_string(boundType) + ", " + kindName(pathType) + ", " + flag(untilForm));
}
// Each bound type is kept next to its own path type, in the order of the parameters, so swapping
// the two sides of the comparison changes the log.
void RecordingBuilder::exprProbaCompare(std::int32_t boundType1, kind_t pathType1,
                                        std::int32_t boundType2, kind_t pathType2) {
  record("exprProbaCompare", std::to_string(boundType1) + ", " + kindName(pathType1) + ", " +
                                 std::to_string(boundType2) + ", " + kindName(pathType2));
}
void RecordingBuilder::exprProbaExpected(std::int32_t boundType, const char *aggregate) {
  record("exprProbaExpected", std::to_string(boundType) + ", " + quote(aggregate));
}
void RecordingBuilder::exprBuiltinFunction1(kind_t kind) {
  record("exprBuiltinFunction1", kindName(kind));
}
void RecordingBuilder::exprBuiltinFunction2(kind_t kind) {
  record("exprBuiltinFunction2", kindName(kind));
}
void RecordingBuilder::exprMitlFormula() { record("exprMitlFormula", ""); }
// Bounds are logged as given, low then high, with no check that low does not exceed high. The
// release, diamond and box callbacks follow the same form.
void RecordingBuilder::exprMitlUntil(std::int32_t low, std::int32_t high) {
  record("exprMitlUntil", std::to_string(low) + ", " + std::to_string(high));
}
void RecordingBuilder::exprMitlRelease(std::int32_t low, std::int32_t high) {
  record("exprMitlRelease", std::to_string(low) + ", " + std::to_string(high));
}
void RecordingBuilder::exprMitlDisj() { record("exprMitlDisj", ""); }
void RecordingBuilder::exprMitlConj() { record("exprMitlConj", ""); }
void RecordingBuilder::exprMitlNext() { record("exprMitlNext", ""); }
void RecordingBuilder::exprMitlAtom() { record("exprMitlAtom", ""); }
void RecordingBuilder::exprMitlDiamond(std::int32_t low, std::int32_t high) {
  record("exprMitlDiamond", std::to_string(low) + ", " + std::to_string(high));
}
void RecordingBuilder::exprMitlBox(std::int32_t low, std::int32_t high) {
  record("exprMitlBox", std::to_string(low) + ", " + std::to_string(high));
}
// The signed arguments can show negative values, while the expression count is unsigned and
// cannot. Both the flag and the predicate count are logged even when there is no predicate, so the
// entry has five arguments either way.
void RecordingBuilder::exprSimulate(std::int32_t runs, std::int32_t boundType,
                                    std::uint32_t expressions, bool hasPredicate,
                                    std::int32_t predicateCount) {
  record("exprSimulate", std::to_string(runs) + ", " + std::to_string(boundType) + ", " +
                             std::to_string(expressions) + ", " + flag(hasPredicate) + ", " +
                             std::to_string(predicateCount));
}
void RecordingBuilder::instantiationBegin(const char *name, std::uint32_t parameters,
                                          const char *templ) {
  record("instantiationBegin",
         quote(name) + ", " + std::to_string(parameters) + ", " + quote(templ));
}
// Repeats the name, parameter count and template from instantiationBegin and adds the argument
// count at the end. The two entries are not compared, so a mismatch shows only in the log.
void RecordingBuilder::instantiationEnd(const char *name, std::uint32_t parameters,
                                        const char *templ, std::uint32_t arguments) {
  record("instantiationEnd", quote(name) + ", " + std::to_string(parameters) + ", " + quote(templ) +
                                 ", " + std::to_string(arguments));
}
void RecordingBuilder::process(const char *name) { record("process", quote(name)); }
void RecordingBuilder::documentEnd() { record("documentEnd", ""); }
void RecordingBuilder::property() { record("property", ""); }
void RecordingBuilder::scenario(const char *name) { record("scenario", quote(name)); }
// Records the text and does not parse it, so no further callbacks result from this call.
void RecordingBuilder::parse(const char *text) { record("parse", quote(text)); }
void RecordingBuilder::beforeUpdate() { record("beforeUpdate", ""); }
void RecordingBuilder::afterUpdate() { record("afterUpdate", ""); }
void RecordingBuilder::beginChanPriority() { record("beginChanPriority", ""); }
// Builds a one-character string from the separator. std::to_string would promote the char and log
// its code, 44 for a comma in ASCII. The character is not quoted, so a less-than sign gives
// addChanPriority(<).
void RecordingBuilder::addChanPriority(char separator) {
  record("addChanPriority", std::string(1, separator));
}
void RecordingBuilder::defaultChanPriority() { record("defaultChanPriority", ""); }
void RecordingBuilder::incProcPriority() { record("incProcPriority", ""); }
void RecordingBuilder::procPriority(const char *name) { record("procPriority", quote(name)); }
// Takes a std::string, unlike the neighbouring callbacks that take a const char*, and so uses the
// second quote() overload.
void RecordingBuilder::declDynamicTemplate(const std::string &name) {
  record("declDynamicTemplate", quote(name));
}
void RecordingBuilder::exprSpawn(std::int32_t arguments) {
  record("exprSpawn", std::to_string(arguments));
}
void RecordingBuilder::exprExit() { record("exprExit", ""); }
void RecordingBuilder::exprNumOf() { record("exprNumOf", ""); }
// The opening entry of a dynamic quantifier names both the bound variable and its template, while
// the closing entry has the variable only. The same holds for the exists, sum and foreach pairs
// below.
void RecordingBuilder::exprForAllDynamicBegin(const char *name, const char *templ) {
  record("exprForAllDynamicBegin", quote(name) + ", " + quote(templ));
}
void RecordingBuilder::exprForAllDynamicEnd(const char *name) {
  record("exprForAllDynamicEnd", quote(name));
}
void RecordingBuilder::exprExistsAllDynamicBegin(const char *name, const char *templ) {
  record("exprExistsAllDynamicBegin", quote(name) + ", " + quote(templ));
}
void RecordingBuilder::exprExistsAllDynamicEnd(const char *name) {
  record("exprExistsAllDynamicEnd", quote(name));
}
void RecordingBuilder::exprSumDynamicBegin(const char *name, const char *templ) {
  record("exprSumDynamicBegin", quote(name) + ", " + quote(templ));
}
void RecordingBuilder::exprSumDynamicEnd(const char *name) {
  record("exprSumDynamicEnd", quote(name));
}
void RecordingBuilder::exprForeachDynamicBegin(const char *name, const char *templ) {
  record("exprForeachDynamicBegin", quote(name) + ", " + quote(templ));
}
void RecordingBuilder::exprForeachDynamicEnd(const char *name) {
  record("exprForeachDynamicEnd", quote(name));
}
// These MITL variants take no arguments, so the bound variable and template do not appear in their
// entries. Nested ones can be matched only by their order in the log.
void RecordingBuilder::exprMITLDynamicForAllBegin() { record("exprMITLDynamicForAllBegin", ""); }
void RecordingBuilder::exprMITLDynamicForAllEnd() { record("exprMITLDynamicForAllEnd", ""); }
void RecordingBuilder::exprMITLDynamicExistsBegin() { record("exprMITLDynamicExistsBegin", ""); }
void RecordingBuilder::exprMITLDynamicExistsEnd() { record("exprMITLDynamicExistsEnd", ""); }
void RecordingBuilder::exprDynamicProcessExpr() { record("exprDynamicProcessExpr", ""); }
} // namespace VEXA::testing
