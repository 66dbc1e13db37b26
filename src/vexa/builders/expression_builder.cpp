/*
 * Turns a stream of parser callbacks into typed expression trees, working like a postfix machine.
 * Operand callbacks push onto a stack of fragments, and operator callbacks take their operands
 * from it and push one result, so operands must arrive before their operator. Types are built on a
 * second stack, and name lookup goes through a stack of frames that is kept in step with a stack
 * of roles. Quantifiers open a frame in their begin callback and close it in their end callback.
 * When input is wrong, many callbacks still leave one replacement value, so that the operators
 * that follow find their operands.
 */
#include "vexa/builders/expression_builder.h"

#include "vexa/exceptions.h"
#include "vexa/records.h"
#include "vexa/system.h"

#include <boost/format.hpp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace VEXA {

// Shared text for a stack that holds too little and for a scope closed in the wrong order.
const char *const kUnbalancedConstruct = "$Unbalanced_construct";

// ---- ExpressionFragments ----

void ExpressionFragments::require(std::uint32_t n) const {
  // Checks before anything is removed, so a caller that asks first leaves the stack as it was when
  // this throws. A request for zero items passes even on an empty stack.
  if (items_.size() < n)
    throw TypeException(kUnbalancedConstruct);
}

// Counts from the top: with a, b and c pushed in that order, index 0 is c and index 2 is a (3 - 1
// - 2 = 0). It returns a reference, which lets exprDot replace its operand in place.
expression_t &ExpressionFragments::operator[](std::uint32_t i) {
  require(i + 1);
  return items_[items_.size() - 1 - i];
}

void ExpressionFragments::pop(std::uint32_t n) {
  // Asking for too many items empties the stack instead of throwing: pop(5) on three items removes
  // three. Without the limit the unsigned subtraction below would wrap to a huge size.
  if (n > items_.size())
    n = static_cast<std::uint32_t>(items_.size());
  items_.resize(items_.size() - n);
}

// Moves the top item out before removing its slot, and throws on an empty stack, where back()
// would be undefined.
expression_t ExpressionFragments::take() {
  require(1);
  expression_t e = std::move(items_.back());
  items_.pop_back();
  return e;
}

// ---- construction, scopes and reports ----

ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem *sys) : system(sys) {
  // The global frame is the bottom entry and stays there for the builder's whole life, so
  // frames.back() and roles.back() can be used without an emptiness check. The pointer is
  // dereferenced here and must not be null.
  frames.push_back(system->getGlobals().frame);
  roles.push_back(FrameRole::Global);
}

ExpressionBuilder::~ExpressionBuilder() {
  // Clears the containers in a fixed order, independent of the order in which the members are
  // declared: frames of bound process variables first, then scopes, types and expressions.
  processVariableFrames.clear();
  frames.clear();
  typeFragments.clear();
  fragments.clear();
}

position_t ExpressionBuilder::range() const {
  return position_t(static_cast<std::int32_t>(rangeStart()), static_cast<std::int32_t>(rangeEnd()));
}

// Asks just the innermost frame. Names from outer scopes are found because the quantifier frames
// are created with the current frame as their parent.
bool ExpressionBuilder::resolve(const std::string &name, symbol_t &out) const {
  return frames.back().resolve(name, out);
}

expression_t ExpressionBuilder::makeConstant(std::int32_t value) const {
  return expression_t::createConstant(value, range());
}

expression_t ExpressionBuilder::makeDouble(double value) const {
  return expression_t::createDouble(value, range());
}

// Wraps the type in the prefix that the parser's code asks for. An urgent broadcast becomes two
// nested prefixes, with BROADCAST outside and URGENT inside. A code not listed here adds no prefix
// and returns the type unchanged.
type_t ExpressionBuilder::applyPrefix(std::int32_t prefix, const type_t &type) const {
  switch (prefix) {
  case PREFIX_CONST:
    return type_t::createPrefix(CONSTANT, type, range());
  case PREFIX_URGENT:
    return type_t::createPrefix(URGENT, type, range());
  case PREFIX_BROADCAST:
    return type_t::createPrefix(BROADCAST, type, range());
  case PREFIX_URGENT_BROADCAST:
    return type_t::createPrefix(BROADCAST, type_t::createPrefix(URGENT, type, range()), range());
  case PREFIX_META:
    return type_t::createPrefix(META, type, range());
  case PREFIX_HYBRID:
    return type_t::createPrefix(HYBRID, type, range());
  default:
    return type;
  }
}

// The two stacks must always have equal length, since each role describes the frame at the same
// index. Push and pop them together.
void ExpressionBuilder::pushFrame(const frame_t &frame, FrameRole role) {
  frames.push_back(frame);
  roles.push_back(role);
}

void ExpressionBuilder::popFrame() {
  if (frames.size() <= 1)
    throw TypeException(kUnbalancedConstruct);
  frames.pop_back();
  roles.pop_back();
}

// Closes a scope only when it was opened for the same purpose, so the end of a plain quantifier
// cannot close the frame of a dynamic one. Both tests come before the pops, which leaves the
// stacks unchanged on a throw.
void ExpressionBuilder::popFrame(FrameRole role) {
  if (frames.size() <= 1 || roles.back() != role)
    throw TypeException(kUnbalancedConstruct);
  frames.pop_back();
  roles.pop_back();
}

void ExpressionBuilder::unwindFrames(std::uint32_t depth) {
  // A depth of 0 is raised to 1 so that the global frame survives. A depth at or above the current
  // one removes nothing.
  if (depth < 1)
    depth = 1;
  while (frames.size() > depth) {
    frames.pop_back();
    roles.pop_back();
  }
}

type_t ExpressionBuilder::popType() {
  if (typeFragments.empty())
    throw TypeException(kUnbalancedConstruct);
  type_t t = std::move(typeFragments.back());
  typeFragments.pop_back();
  return t;
}

// Removes the top n expressions and returns them in the order they were pushed. After pushing a, b
// and c, a call with n = 2 reads fragments[1] and then fragments[0] and returns {b, c}. A shortage
// throws before anything is taken.
std::vector<expression_t> ExpressionBuilder::takeExpressions(std::uint32_t n) {
  fragments.require(n);
  std::vector<expression_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i)
    v[i] = fragments[n - 1 - i];
  fragments.pop(n);
  return v;
}

namespace {

/// True when the symbol's user data is a variable_t: every other record kind has a type of its
/// own kind, and parameters, select and loop symbols carry no record.
bool namesVariable(const symbol_t &s) {
  if (s.getData() == nullptr)
    return false;
  type_t t = s.getType();
  // The caller casts the user data to variable_t when this returns true. A new kind of symbol that
  // carries another record must be added to this list, or its data would be read as a variable.
  for (kind_t k : {FUNCTION, LOCATION, BRANCHPOINT, INSTANCE, LSC_INSTANCE, PROCESS, PROCESS_SET,
                   INSTANCE_LINE, TYPEDEF})
    if (t.is(k))
      return false;
  return true;
}

} // namespace

// Follows reads through initialisers with a work list. If e reads x, x is initialised from y and y
// from z, the result holds x, y and z.
void ExpressionBuilder::collectTransitiveReads(std::set<symbol_t> &out, const expression_t &e) {
  std::set<symbol_t> work;
  e.collectReads(work);
  while (!work.empty()) {
    symbol_t s = *work.begin();
    work.erase(work.begin());
    // A symbol already in the result is not expanded again, which ends the loop even when
    // initialisers refer to each other. It also means that symbols the caller put into the set
    // beforehand are taken as already followed.
    if (!out.insert(s).second)
      continue;
    // Only a variable leads further: its initialiser may read more symbols.
    if (namesVariable(s))
      static_cast<const variable_t *>(s.getData())->expr.collectReads(work);
  }
}

void ExpressionBuilder::recordPosition(std::uint32_t position, std::uint32_t offset,
                                       std::uint32_t line, const std::string &path) {
  system->addPosition(position, offset, line, path);
}

void ExpressionBuilder::reportError(const std::string &message) {
  try {
    system->addError(rangeStart(), rangeEnd(), message, "");
  } catch (const std::logic_error &) {
    // No text has been parsed yet (a builder driven directly): the error still must not be
    // lost, so it is placed at the start of an anonymous text.
    system->addPosition(0, 0, 1, "");
    // This second attempt lies outside the try block, so a failure here reaches the caller instead
    // of being swallowed.
    system->addError(rangeStart(), rangeEnd(), message, "");
  }
}

void ExpressionBuilder::reportWarning(const std::string &message) {
  try {
    system->addWarning(rangeStart(), rangeEnd(), message);
  } catch (const std::logic_error &) {
    // Uses the same fallback as reportError: a first position is registered, and the warning is
    // then tried once more.
    system->addPosition(0, 0, 1, "");
    system->addWarning(rangeStart(), rangeEnd(), message);
  }
}

bool ExpressionBuilder::isTypeName(const char *name) {
  symbol_t symbol;
  return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

// ---- types ----

void ExpressionBuilder::typeDuplicate() {
  if (typeFragments.empty())
    throw TypeException(kUnbalancedConstruct);
  // The copy can be consumed by one popType() while the original stays for the next. Pushing the
  // vector's own last element is allowed, even if the vector has to grow.
  typeFragments.push_back(typeFragments.back());
}

void ExpressionBuilder::typePop() { popType(); }

void ExpressionBuilder::typeBool(std::int32_t prefix) {
  typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(BOOL, range())));
}

void ExpressionBuilder::typeInt(std::int32_t prefix) {
  type_t base = type_t::createPrimitive(INT, range());
  if (prefix == PREFIX_CONST) {
    // A constant integer takes its range from its value, so it gets none here.
    typeFragments.push_back(type_t::createPrefix(CONSTANT, base, range()));
    return;
  }
  // A plain integer gets the symmetric range -32767 to 32767, so -32768 lies outside it. The
  // prefix is put around the ranged type.
  type_t t = type_t::createRange(base, makeConstant(-32767), makeConstant(32767), range());
  typeFragments.push_back(applyPrefix(prefix, t));
}

void ExpressionBuilder::typeDouble(std::int32_t prefix) {
  typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(DOUBLE, range())));
}

void ExpressionBuilder::typeBoundedInt(std::int32_t prefix) {
  // The lower bound was pushed first and becomes bounds[0], the upper becomes bounds[1]. They stay
  // expressions, so they may refer to constants or parameters.
  std::vector<expression_t> bounds = takeExpressions(2);
  type_t t =
      type_t::createRange(type_t::createPrimitive(INT, range()), bounds[0], bounds[1], range());
  typeFragments.push_back(applyPrefix(prefix, t));
}

void ExpressionBuilder::typeChannel(std::int32_t prefix) {
  typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, range())));
}

void ExpressionBuilder::typeClock(std::int32_t prefix) {
  typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(CLOCK, range())));
}

void ExpressionBuilder::typeVoid() {
  typeFragments.push_back(type_t::createPrimitive(VOID_TYPE, range()));
}

void ExpressionBuilder::typeScalar(std::int32_t prefix) {
  // Checked before the constant below is pushed. On an empty stack exprBinary would otherwise fail
  // with that constant left behind.
  fragments.require(1);
  // Builds the upper bound as an expression, size minus one: a size of 4 gives the range from 0 to
  // 4 - 1, which is four values.
  exprNar(1);
  exprBinary(MINUS);
  expression_t upper = fragments.take();
  type_t t = type_t::createRange(type_t::createPrimitive(SCALAR, range()), makeConstant(0), upper,
                                 range());
  t = applyPrefix(prefix, t);
  // Every scalar set is a type of its own: the label tells them apart.
  t = type_t::createLabel(t, "#scalarset" + std::to_string(scalarsetCount++), range());
  if (currentTemplate != nullptr) {
    // Inside a template a second label such as "T::" goes around the first. exprDot later renames
    // it to the name of the process, so each process gets scalar sets of its own. The symbols that
    // the size depends on are added to the template's restricted set.
    t = type_t::createLabel(t, currentTemplate->uid.getName() + "::", range());
    collectTransitiveReads(currentTemplate->restricted, upper);
  }
  typeFragments.push_back(t);
}

void ExpressionBuilder::typeName(std::int32_t prefix, const char *name) {
  symbol_t symbol;
  if (resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF) {
    // Index 0 of the typedef's type is the type it stands for. It is labelled with the typedef's
    // name, and the prefix goes outside that label.
    type_t t = type_t::createLabel(symbol.getType()[0], symbol.getName(), range());
    typeFragments.push_back(applyPrefix(prefix, t));
    return;
  }
  // The declaration that follows still finds a type.
  typeFragments.push_back(type_t::createPrimitive(VOID_TYPE));
  throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
}

// ---- expressions ----

bool ExpressionBuilder::isMitlFormula(const expression_t &e) {
  switch (e.getKind()) {
  case MITL_FORMULA:
  case MITL_RELEASE:
  case MITL_UNTIL:
  case MITL_CONJ:
  case MITL_DISJ:
  case MITL_NEXT:
  case MITL_ATOM:
  case MITL_EXISTS:
  case MITL_FORALL:
    return true;
  default:
    return false;
  }
}

expression_t ExpressionBuilder::makeMitlAtom(const expression_t &e) {
  return expression_t::createUnary(MITL_ATOM, e, position_t());
}

namespace {

// Wrapping twice has no effect: a formula is returned as it is, and anything else becomes an atom.
// Callers can therefore use it on operands of either sort.
expression_t wrapMitl(const expression_t &e) {
  return ExpressionBuilder::isMitlFormula(e) ? e : ExpressionBuilder::makeMitlAtom(e);
}

// Gives an empty type for something that is not an array, so indexing it still yields a node and
// does not throw here.
type_t elementType(const type_t &t) { return t.is(ARRAY) ? t.getSub(0) : type_t(); }

} // namespace

void ExpressionBuilder::exprFalse() {
  expression_t e = makeConstant(0);
  // The constant is marked BOOL explicitly, to tell it from the number 0 pushed by exprNar.
  e.setType(type_t::createPrimitive(BOOL));
  fragments.push(e);
}

void ExpressionBuilder::exprTrue() {
  expression_t e = makeConstant(1);
  e.setType(type_t::createPrimitive(BOOL));
  fragments.push(e);
}

void ExpressionBuilder::exprDouble(double value) {
  fragments.push(expression_t::createDouble(value));
}

void ExpressionBuilder::exprId(const char *varName) {
  symbol_t symbol;
  if (resolve(varName, symbol)) {
    fragments.push(expression_t::createIdentifier(symbol, range()));
    return;
  }
  // Pushes a replacement before throwing. A caller that catches the error finds one value for the
  // identifier, and the operators around it still have their operands.
  exprFalse();
  throw TypeException(boost::format("$Unknown_identifier: %1%") % varName);
}

void ExpressionBuilder::exprNar(std::int32_t value) { fragments.push(makeConstant(value)); }

void ExpressionBuilder::exprDeadlock() { fragments.push(expression_t::createDeadlock(range())); }

void ExpressionBuilder::exprUnary(kind_t unaryop) {
  fragments.require(1);
  // Unary plus creates no node and leaves its operand on the stack. MINUS is the binary kind, so
  // it is translated to UNARY_MINUS below.
  if (unaryop == PLUS)
    return;
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(unaryop == MINUS ? UNARY_MINUS : unaryop, e, range()));
}

void ExpressionBuilder::exprBinary(kind_t binaryop) {
  std::vector<expression_t> v = takeExpressions(2);
  bool mitl1 = isMitlFormula(v[0]);
  bool mitl2 = isMitlFormula(v[1]);
  if (mitl1 || mitl2) {
    // A formula mixed with a state predicate: the predicate becomes an atom of the formula.
    kind_t kind = binaryop == AND ? MITL_CONJ : MITL_DISJ;
    // For AND with a formula f and a predicate x > 3, this gives MITL_CONJ of f and MITL_ATOM(x >
    // 3). With two plain operands the function takes the ordinary path below.
    fragments.push(expression_t::createBinary(kind, wrapMitl(v[0]), wrapMitl(v[1]), range()));
    return;
  }
  fragments.push(expression_t::createBinary(binaryop, v[0], v[1], range()));
}

void ExpressionBuilder::exprNary(kind_t kind, std::uint32_t num) {
  fragments.push(expression_t::createNary(kind, takeExpressions(num), range()));
}

void ExpressionBuilder::exprAssignment(kind_t op) {
  std::vector<expression_t> v = takeExpressions(2);
  // The assignment has the type of its left side, which is the first operand pushed.
  fragments.push(expression_t::createBinary(op, v[0], v[1], range(), v[0].getType()));
}

void ExpressionBuilder::exprPostIncrement() {
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(POST_INCREMENT, e, range()));
}

void ExpressionBuilder::exprPreIncrement() {
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(PRE_INCREMENT, e, range(), e.getType()));
}

void ExpressionBuilder::exprPostDecrement() {
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(POST_DECREMENT, e, range()));
}

void ExpressionBuilder::exprPreDecrement() {
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(PRE_DECREMENT, e, range(), e.getType()));
}

void ExpressionBuilder::exprInlineIf() {
  std::vector<expression_t> v = takeExpressions(3);
  // The operands are the condition and the two branches, in that order. The result takes its type
  // from the first branch.
  fragments.push(expression_t::createTernary(INLINE_IF, v[0], v[1], v[2], range(), v[1].getType()));
}

void ExpressionBuilder::exprComma() {
  std::vector<expression_t> v = takeExpressions(2);
  // The left operand is kept in the tree, but the type is that of the right one, which is the
  // value of a comma expression.
  fragments.push(expression_t::createBinary(COMMA, v[0], v[1], range(), v[1].getType()));
}

void ExpressionBuilder::exprTernary(kind_t ternaryop, bool firstMissing) {
  // When the first operand was left out, the constant 1 takes its place and just two expressions
  // are removed. Taking three would consume an operand that belongs to the surrounding expression.
  if (firstMissing) {
    std::vector<expression_t> v = takeExpressions(2);
    fragments.push(expression_t::createTernary(ternaryop, makeConstant(1), v[0], v[1], range()));
    return;
  }
  std::vector<expression_t> v = takeExpressions(3);
  fragments.push(expression_t::createTernary(ternaryop, v[0], v[1], v[2], range()));
}

void ExpressionBuilder::exprBuiltinFunction1(kind_t kind) {
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(kind, e, range()));
}

void ExpressionBuilder::exprBuiltinFunction2(kind_t kind) {
  std::vector<expression_t> v = takeExpressions(2);
  fragments.push(expression_t::createBinary(kind, v[0], v[1], range(), v[0].getType()));
}

void ExpressionBuilder::exprArray() {
  std::vector<expression_t> v = takeExpressions(2);
  fragments.push(
      expression_t::createBinary(ARRAY, v[0], v[1], range(), elementType(v[0].getType())));
}

// Nothing to record: exprCallEnd finds the called expression below its arguments by their count.
void ExpressionBuilder::exprCallBegin() {}

void ExpressionBuilder::exprCallEnd(std::uint32_t n) {
  // The called expression lies below its arguments. For f(a, b), n is 2, three expressions are
  // taken and v[0] is f.
  std::vector<expression_t> v = takeExpressions(n + 1);
  expression_t f = v[0];
  type_t type = f.getType();
  if (type.getKind() == FUNCTION) {
    // A function type holds the result at index 0 and the parameters after it, so two arguments
    // need a size of 3. A mismatch is reported, but the call node is still built and the stack
    // keeps one value for the call.
    if (type.size() != n + 1)
      reportError("$Wrong_number_of_arguments");
    fragments.push(
        expression_t::createNary(FUNCALL, v, range(), type.size() > 0 ? type[0] : type_t()));
    return;
  }
  auto *inst =
      type.getKind() == PROCESS_SET ? static_cast<instance_t *>(f.getSymbol().getData()) : nullptr;
  if (inst != nullptr && inst->templ != nullptr) {
    // Calling a process set selects one of its processes: P(a, b) is P[a][b].
    if (type.size() != n)
      reportError("$Wrong_number_of_arguments");
    type_t t = type_t::createProcess(inst->templ->frame);
    // Wraps from the last unbound parameter to the first, so the first ends up as the outermost
    // dimension. With two of them, parameter 1 is wrapped first and parameter 0 around it, and the
    // first argument then indexes parameter 0. The test-then-decrement form stops an unsigned
    // counter at zero.
    for (std::uint32_t i = inst->unbound; i-- > 0;) {
      type_t size = i < inst->parameters.getSize() ? inst->parameters[i].getType() : type_t();
      t = type_t::createArray(t, size);
    }
    f.setType(t);
    expression_t r = f;
    // Each argument adds one index node and strips one array dimension from the type. With more
    // arguments than dimensions, elementType gives empty types for the surplus, after the wrong
    // count was reported above.
    for (std::uint32_t i = 1; i <= n; ++i) {
      t = elementType(t);
      r = expression_t::createBinary(ARRAY, r, v[i], range(), t);
    }
    fragments.push(r);
    return;
  }
  reportError("$Function_expected");
  // Takes the place of the call, whose operands are already gone, so the enclosing expression
  // still finds one value.
  fragments.push(makeConstant(0));
}

void ExpressionBuilder::exprForAllBegin(const char *name) {
  type_t t = popType();
  // The bound variable is made constant unless its type already is, which avoids a doubled prefix.
  if (!t.is(CONSTANT))
    t = type_t::createPrefix(CONSTANT, t);
  frame_t frame = frame_t::createFrame(frames.back());
  pushFrame(frame, FrameRole::Quantifier);
  // This has to be the first symbol of the new frame, because the end callbacks fetch the bound
  // variable as symbol 0. The range check below only reports, so the scope is open in either case
  // and the matching end callback can close it.
  frame.addSymbol(name, t);
  if (!t.is(INT) && !t.is(SCALAR))
    reportError("$Quantifier_must_range_over_integer_or_scalar_set");
}

// Opening a scope is the same for the three plain quantifiers. What sets them apart is the kind
// chosen in the end callback.
void ExpressionBuilder::exprExistsBegin(const char *name) { exprForAllBegin(name); }

void ExpressionBuilder::exprSumBegin(const char *name) { exprForAllBegin(name); }

namespace {

// Replaces the body on top of the stack with a node of the given kind, whose operands are the
// bound variable and that body.
void quantifierEnd(ExpressionFragments &fragments, const frame_t &frame, kind_t kind,
                   position_t pos) {
  expression_t body = fragments.take();
  expression_t var = expression_t::createIdentifier(frame[0], pos);
  fragments.push(expression_t::createBinary(kind, var, body, pos));
}

} // namespace

void ExpressionBuilder::exprForAllEnd(const char *) {
  // The role is tested before the body is taken, so an end without its begin consumes no
  // expression. The frame is popped last because the bound variable is still read from it.
  if (roles.back() != FrameRole::Quantifier)
    throw TypeException(kUnbalancedConstruct);
  quantifierEnd(fragments, frames.back(), FORALL, range());
  popFrame(FrameRole::Quantifier);
}

void ExpressionBuilder::exprExistsEnd(const char *) {
  if (roles.back() != FrameRole::Quantifier)
    throw TypeException(kUnbalancedConstruct);
  quantifierEnd(fragments, frames.back(), EXISTS, range());
  popFrame(FrameRole::Quantifier);
}

void ExpressionBuilder::exprSumEnd(const char *) {
  if (roles.back() != FrameRole::Quantifier)
    throw TypeException(kUnbalancedConstruct);
  quantifierEnd(fragments, frames.back(), SUM, range());
  popFrame(FrameRole::Quantifier);
}

// The format must contain two %s, the first for the expression and the second for the field. Texts
// longer than 255 characters are cut off by snprintf.
void ExpressionBuilder::memberError(const char *format, const expression_t &e, const char *field) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, e.toString(true).c_str(), field);
  reportError(buffer);
}

void ExpressionBuilder::exprDot(const char *field) {
  // Looks at the operand without removing it. The paths that call memberError therefore leave it
  // in place as the value of the whole expression, while success overwrites the same slot.
  expression_t e = fragments[0];
  type_t t = e.getType();
  if (t.is(RECORD)) {
    std::int32_t i = t.findIndexOf(field);
    if (i == -1) {
      memberError("%s $has_no_member_named %s", e, field);
      return;
    }
    fragments[0] = expression_t::createDot(e, i, range(), t.getSub(i));
  } else if (t.is(PROCESS)) {
    std::int32_t i = t.findIndexOf(field);
    if (i == -1) {
      memberError("%s $has_no_member_named %s", e, field);
      return;
    }
    type_t m = t.getSub(i);
    if (m.is(LOCATION)) {
      // A location used as a member asks whether the process is there, so the result is boolean
      // and not of location type.
      fragments[0] = expression_t::createDot(e, i, range(), type_t::createPrimitive(BOOL));
      return;
    }
    auto *inst = static_cast<instance_t *>(e.getSymbol().getData());
    if (inst != nullptr) {
      // Scalar sets of the template become the process's own, and the template's parameters in
      // the member's bounds become the process's arguments.
      if (inst->templ != nullptr)
        m = m.rename(inst->templ->uid.getName() + "::", e.getSymbol().getName() + "::");
      for (const auto &[parameter, argument] : inst->mapping)
        m = m.subst(parameter, argument);
    }
    fragments[0] = expression_t::createDot(e, i, range(), m);
  } else if (t.is(PROCESSVAR) && !e.getSymbol().empty()) {
    // Only the bound variable itself names a process; a sum over process variables does not.
    const std::string variable = e.getSymbol().getName();
    // Finds the template frame of the innermost quantifier that binds this name. It is empty when
    // no binding was made, for example because the template was unknown.
    frame_t frame = processVariableFrame(variable);
    if (frame.empty())
      throw TypeException(boost::format("$Unknown_identifier: %1%") % variable);
    symbol_t member;
    bool found = frame.resolve(field, member);
    if (!found) {
      // The false constant takes the operand's place, so that the expression still has one
      // value for its one operand.
      fragments.pop(1);
      exprFalse();
      throw TypeException(boost::format("$Unknown_identifier: %1%") % field);
    }
    expression_t m = expression_t::createIdentifier(member, range());
    type_t type = m.getType().is(LOCATION) ? type_t::createPrimitive(BOOL, range()) : m.getType();
    // The member comes first and the process variable second, the reverse of the written order.
    fragments[0] = expression_t::createBinary(LOCATION_DOT, m, e, range(), type);
  } else {
    memberError("%s $is_not_a_structure", e, field);
  }
}

// ---- queries ----

namespace {

/// Splits the operands of a statistical query: the marker (the bound type as a constant, or the
/// clock pushed first for bound type 2) and the index of the bound value in `v`.
std::size_t boundAt(std::int32_t boundType) { return boundType == 2 ? 1 : 0; }

// The index `at` is where this query's operands start. It differs from 0 for the second half of a
// comparison, whose clock lies behind the operands of the first.
expression_t marker(std::int32_t boundType, const std::vector<expression_t> &v, std::size_t at) {
  return boundType == 2 ? v[at] : expression_t::createConstant(boundType);
}

} // namespace

void ExpressionBuilder::exprProbaQualitative(std::int32_t boundType, kind_t pathType,
                                             kind_t comparison, double probability) {
  std::size_t b = boundAt(boundType);
  // For bound type 2 the stack holds clock, bound and formula, so b is 1 and three are taken. For
  // other types there is no clock, b is 0 and two are taken.
  std::vector<expression_t> v = takeExpressions(static_cast<std::uint32_t>(b + 2));
  expression_t m = marker(boundType, v, 0);
  expression_t bound = v[b];
  expression_t f = v[b + 1];
  if (comparison != LE) {
    kind_t kind = pathType == BOX ? PROBA_QUALITATIVE_BOX : PROBA_QUALITATIVE_DIAMOND;
    fragments.push(expression_t::createNary(kind, {m, bound, f, makeDouble(probability)}, range()));
    return;
  }
  // "at most p" is checked as its dual: the negated path formula holds with at least 1 - p.
  kind_t kind = pathType == BOX ? PROBA_QUALITATIVE_DIAMOND : PROBA_QUALITATIVE_BOX;
  expression_t negated = expression_t::createUnary(NOT, f, range());
  fragments.push(
      expression_t::createNary(kind, {m, bound, negated, makeDouble(1 - probability)}, range()));
}

void ExpressionBuilder::exprProbaQuantitative(std::int32_t boundType, kind_t pathType,
                                              bool untilForm) {
  std::size_t b = boundAt(boundType);
  std::vector<expression_t> v =
      takeExpressions(static_cast<std::uint32_t>(b + 2 + (untilForm ? 1 : 0)));
  expression_t m = marker(boundType, v, 0);
  expression_t bound = v[b];
  expression_t left;
  if (untilForm) {
    left = v[b + 1];
  } else {
    // Without a left side the constant true is used, so the node has four operands in both forms.
    left = makeConstant(1);
    left.setType(type_t::createPrimitive(BOOL));
  }
  kind_t kind = pathType == BOX ? PROBA_QUANTITATIVE_BOX : PROBA_QUANTITATIVE_DIAMOND;
  // The left formula moves ahead of the bound, although it was pushed after it. v.back() is the
  // right formula in both forms.
  fragments.push(expression_t::createNary(kind, {m, left, bound, v.back()}, range()));
}

void ExpressionBuilder::exprProbaCompare(std::int32_t boundType1, kind_t pathType1,
                                         std::int32_t boundType2, kind_t pathType2) {
  std::size_t b1 = boundAt(boundType1);
  std::size_t b2 = boundAt(boundType2);
  // Number of operands of the first query, and so the index where the second starts. With bound
  // types 2 and 1, b1 is 1, b2 is 0 and n1 is 3: five are taken, the second bound is v[3] and the
  // second formula v[4].
  std::size_t n1 = b1 + 2;
  std::vector<expression_t> v = takeExpressions(static_cast<std::uint32_t>(n1 + b2 + 2));
  fragments.push(expression_t::createNary(PROBA_COMPARE,
                                          {marker(boundType1, v, 0), v[b1],
                                           expression_t::createConstant(pathType1), v[b1 + 1],
                                           marker(boundType2, v, n1), v[n1 + b2],
                                           expression_t::createConstant(pathType2), v[n1 + b2 + 1]},
                                          range()));
}

void ExpressionBuilder::exprProbaExpected(std::int32_t boundType, const char *aggregate) {
  std::int32_t which;
  // Decided before any operand is taken, so an unknown aggregate throws with the expression stack
  // unchanged.
  if (std::strcmp(aggregate, "min") == 0)
    which = 0;
  else if (std::strcmp(aggregate, "max") == 0)
    which = 1;
  else
    throw TypeException("min or max expected");
  std::size_t b = boundAt(boundType);
  std::vector<expression_t> v = takeExpressions(static_cast<std::uint32_t>(b + 3));
  fragments.push(expression_t::createNary(
      PROBA_EXPECTED,
      {marker(boundType, v, 0), v[b], v[b + 1], v[b + 2], expression_t::createConstant(which)},
      range()));
}

void ExpressionBuilder::exprSimulate(std::int32_t runs, std::int32_t boundType,
                                     std::uint32_t expressions, bool hasPredicate,
                                     std::int32_t predicateCount) {
  std::size_t b = boundAt(boundType);
  std::vector<expression_t> v =
      takeExpressions(static_cast<std::uint32_t>(b + 1 + expressions + (hasPredicate ? 1 : 0)));
  std::vector<expression_t> subs{expression_t::createConstant(runs), marker(boundType, v, 0)};
  // Copies from the bound onwards, since a clock was already placed by marker. With bound type 2,
  // two expressions and a predicate, five are taken and four are appended here. The predicate
  // count, if there is one, goes last.
  subs.insert(subs.end(), v.begin() + static_cast<std::ptrdiff_t>(b), v.end());
  if (hasPredicate)
    subs.push_back(expression_t::createConstant(predicateCount));
  fragments.push(expression_t::createNary(hasPredicate ? SIMULATE_PRED : SIMULATE, subs, range()));
}

void ExpressionBuilder::exprSMCControl(std::int32_t boundType) {
  std::size_t b = boundAt(boundType);
  std::vector<expression_t> v = takeExpressions(static_cast<std::uint32_t>(b + 2));
  fragments.push(
      expression_t::createNary(SMC_CONTROL, {marker(boundType, v, 0), v[b], v[b + 1]}, range()));
}

void ExpressionBuilder::exprScenario(const char *name) {
  symbol_t symbol;
  resolve(name, symbol);
  fragments.push(
      expression_t::createUnary(SCENARIO, expression_t::createIdentifier(symbol), range()));
}

// ---- MITL ----

namespace {

// Fixes the operand order as left, low, high, right. The operators built from until and release
// all go through here.
expression_t mitlInterval(kind_t kind, const expression_t &left, std::int32_t low,
                          std::int32_t high, const expression_t &right, position_t pos) {
  return expression_t::createNary(
      kind, {left, expression_t::createConstant(low), expression_t::createConstant(high), right},
      pos);
}

} // namespace

void ExpressionBuilder::exprMitlFormula() {
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(MITL_FORMULA, wrapMitl(e), range()));
}

void ExpressionBuilder::exprMitlUntil(std::int32_t low, std::int32_t high) {
  std::vector<expression_t> v = takeExpressions(2);
  fragments.push(mitlInterval(MITL_UNTIL, wrapMitl(v[0]), low, high, wrapMitl(v[1]), range()));
}

void ExpressionBuilder::exprMitlRelease(std::int32_t low, std::int32_t high) {
  std::vector<expression_t> v = takeExpressions(2);
  fragments.push(mitlInterval(MITL_RELEASE, wrapMitl(v[0]), low, high, wrapMitl(v[1]), range()));
}

void ExpressionBuilder::exprMitlDiamond(std::int32_t low, std::int32_t high) {
  expression_t e = fragments.take();
  // "Eventually f" has no kind of its own: it is built as true until f over the same interval.
  expression_t isTrue = makeMitlAtom(expression_t::createConstant(1));
  fragments.push(mitlInterval(MITL_UNTIL, isTrue, low, high, wrapMitl(e), range()));
}

void ExpressionBuilder::exprMitlBox(std::int32_t low, std::int32_t high) {
  expression_t e = fragments.take();
  // The dual of the diamond: "always f" is built as false release f, with the interval unchanged.
  expression_t isFalse = makeMitlAtom(expression_t::createConstant(0));
  fragments.push(mitlInterval(MITL_RELEASE, isFalse, low, high, wrapMitl(e), range()));
}

void ExpressionBuilder::exprMitlConj() {
  // The operands are combined as they are, without wrapping, so predicates should have become
  // atoms through exprMitlAtom first.
  std::vector<expression_t> v = takeExpressions(2);
  fragments.push(expression_t::createBinary(MITL_CONJ, v[0], v[1], range()));
}

void ExpressionBuilder::exprMitlDisj() {
  std::vector<expression_t> v = takeExpressions(2);
  fragments.push(expression_t::createBinary(MITL_DISJ, v[0], v[1], range()));
}

void ExpressionBuilder::exprMitlNext() {
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(MITL_NEXT, wrapMitl(e), range()));
}

void ExpressionBuilder::exprMitlAtom() {
  // A formula is left alone, which avoids an atom around a formula. Reading index 0 also throws
  // when the stack is empty.
  if (isMitlFormula(fragments[0]))
    return;
  expression_t e = fragments.take();
  fragments.push(expression_t::createUnary(MITL_ATOM, e, range()));
}

// ---- dynamic processes ----

void ExpressionBuilder::exprSpawn(std::int32_t arguments) {
  // Without this test, -1 would wrap around and make the count below 0, and v[0] would read from
  // an empty vector.
  if (arguments < 0)
    throw TypeException(kUnbalancedConstruct);
  std::vector<expression_t> v = takeExpressions(static_cast<std::uint32_t>(arguments) + 1);
  // The first expression is the one pushed before the arguments, and the new node takes its type.
  type_t type = v[0].getType();
  fragments.push(expression_t::createNary(SPAWN, v, range(), type));
}

void ExpressionBuilder::exprExit() { fragments.push(expression_t::createExit(range())); }

void ExpressionBuilder::exprNumOf() {
  expression_t e = fragments.take();
  fragments.push(
      expression_t::createUnary(NUMOF, e, range(), type_t::createPrimitive(INT, range())));
}

void ExpressionBuilder::dynamicBegin(const char *name, const char *templ, const char *use) {
  frame_t frame = frame_t::createFrame(frames.back());
  pushFrame(frame, FrameRole::DynamicQuantifier);
  // Starts as false and becomes true only after the binding has been made. If the template is
  // unknown or not yet defined, the scope stays open with the flag false, and the end callback
  // then leaves an outer variable of the same name bound.
  dynamicBound_.push_back(false);
  frame.addSymbol(name, type_t::createPrimitive(PROCESSVAR, range()));
  template_t *dynamic = system->getDynamicTemplate(templ);
  if (dynamic == nullptr)
    throw TypeException(std::string("Unknown dynamic template ") + templ + use);
  bindProcessVariable(dynamic, name);
  dynamicBound_.back() = true;
}

void ExpressionBuilder::exprForAllDynamicBegin(const char *name, const char *templ) {
  dynamicBegin(name, templ, " used in for all");
}

void ExpressionBuilder::exprExistsAllDynamicBegin(const char *name, const char *templ) {
  dynamicBegin(name, templ, " used in  exists");
}

void ExpressionBuilder::exprSumDynamicBegin(const char *name, const char *templ) {
  dynamicBegin(name, templ, " used in sum");
}

void ExpressionBuilder::exprForeachDynamicBegin(const char *name, const char *templ) {
  dynamicBegin(name, templ, " used in foreach");
}

namespace {
// Rules for the result type, passed to dynamicEnd as a plain int: boolean, the type of the body,
// or integer.
enum DynamicType { kBool, kBodyType, kInt };
} // namespace

void ExpressionBuilder::dynamicEnd(const char *name, kind_t plain, kind_t mitl, int typeRule) {
  if (roles.back() != FrameRole::DynamicQuantifier || dynamicBound_.empty())
    throw TypeException(kUnbalancedConstruct);
  // The stack holds the template expression and, above it, the body. The bound variable comes from
  // the frame instead, so the frame must still be open here.
  std::vector<expression_t> v = takeExpressions(2);
  expression_t templ = v[0];
  expression_t body = v[1];
  expression_t var = expression_t::createIdentifier(frames.back()[0], range());
  kind_t kind = plain;
  // Passing the same kind twice switches this step off, as sum and foreach do. For the others, a
  // body that is just an atom is unwrapped and uses the plain kind, while a real formula selects
  // the MITL kind.
  if (mitl != plain && isMitlFormula(body)) {
    if (body.getKind() == MITL_ATOM)
      body = body[0].clone();
    else
      kind = mitl;
  }
  type_t type;
  switch (typeRule) {
  case kBool:
    type = type_t::createPrimitive(BOOL, range());
    break;
  case kBodyType:
    type = body.getType();
    break;
  default:
    type = type_t::createPrimitive(INT, range());
    break;
  }
  fragments.push(expression_t::createTernary(kind, var, templ, body, range(), type));
  popFrame(FrameRole::DynamicQuantifier);
  bool bound = dynamicBound_.back();
  dynamicBound_.pop_back();
  // Only a binding made by the matching begin callback is ended; an outer binding of the same
  // name stays.
  if (bound)
    unbindProcessVariable(name);
}

void ExpressionBuilder::exprForAllDynamicEnd(const char *name) {
  dynamicEnd(name, FORALL_DYNAMIC, MITL_FORALL, kBool);
}

void ExpressionBuilder::exprExistsAllDynamicEnd(const char *name) {
  dynamicEnd(name, EXISTS_DYNAMIC, MITL_EXISTS, kBool);
}

void ExpressionBuilder::exprSumDynamicEnd(const char *name) {
  // The result has the type of the summed body, and a formula as body does not change the kind.
  dynamicEnd(name, SUM_DYNAMIC, SUM_DYNAMIC, kBodyType);
}

void ExpressionBuilder::exprForeachDynamicEnd(const char *name) {
  dynamicEnd(name, FOREACH_DYNAMIC, FOREACH_DYNAMIC, kInt);
}

bool ExpressionBuilder::isPropertyBuilder() { return false; }

// Returns the property instead of pushing it, so the expression stack is not touched. It pairs the
// observer's members lmin and lmax.
expression_t ExpressionBuilder::makeScenarioProperty() {
  auto member = [this](const char *name) {
    symbol_t observer;
    resolve(system->observerName, observer);
    expression_t o = expression_t::createIdentifier(observer);
    // An observer that cannot be resolved gives index -1, which avoids a search in the type of an
    // empty symbol.
    std::int32_t index = observer.empty() ? -1 : o.getType().findIndexOf(name);
    return expression_t::createDot(o, index, position_t(), type_t::createPrimitive(BOOL));
  };
  expression_t lmin = member("lmin");
  expression_t lmax = member("lmax");
  return expression_t::createBinary(SCENARIO_BOUNDS, lmin, lmax, range());
}

void ExpressionBuilder::bindProcessVariable(template_t *templ, const std::string &name) {
  // Tested before the map is changed, so a failed binding leaves nothing to undo. Each name keeps
  // a stack of frames, which lets an inner quantifier reuse the name of an outer one.
  if (!templ->isDefined)
    throw TypeException("Template referenced before used");
  processVariableFrames[name].push_back(templ->frame);
}

void ExpressionBuilder::unbindProcessVariable(const std::string &name) {
  auto it = processVariableFrames.find(name);
  if (it == processVariableFrames.end())
    return;
  it->second.pop_back();
  // An entry is removed with its last frame, so an entry that exists always has one.
  // processVariableFrame relies on this when it calls back() without a check.
  if (it->second.empty())
    processVariableFrames.erase(it);
}

frame_t ExpressionBuilder::processVariableFrame(const std::string &name) const {
  auto it = processVariableFrames.find(name);
  return it == processVariableFrames.end() ? frame_t() : it->second.back();
}

} // namespace VEXA
