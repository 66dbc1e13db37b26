/*
 * Builds types, declarations and function bodies from postfix callbacks, taking operands off the
 * expression and type stacks inherited from ExpressionBuilder. Struct fields and parameters
 * collect in members until the enclosing construct claims them. Inside a function a finished
 * statement goes to the end of the innermost open block, and the closing callback of a loop or
 * conditional pulls its body back out and wraps it. Frame depths are noted before a push, so one
 * unwind also removes scopes whose closing callback was lost. Many semantic errors are only
 * reported and the construct is built anyway, which keeps the stacks balanced.
 */
#include "vexa/builders/statement_builder.h"

#include "vexa/exceptions.h"
#include "vexa/records.h"
#include "vexa/statement.h"

#include <boost/format.hpp>

namespace VEXA {

namespace {

enum class LeafClass { Integral, Clock, Double };

// Arrays count by their element type and records by all their fields, so one leaf of another class
// fails the whole type. A record without fields passes for every class.
bool allLeavesAre(type_t t, LeafClass c) {
  t = t.strip();
  if (t.getKind() == ARRAY) {
    if (t.getArraySize().is(SCALAR))
      return false;
    return allLeavesAre(t.getSub(0), c);
  }
  if (t.getKind() == RECORD) {
    for (std::uint32_t i = 0; i < t.size(); ++i)
      if (!allLeavesAre(t[i], c))
        return false;
    return true;
  }
  switch (c) {
  case LeafClass::Integral:
    return t.isIntegral();
  case LeafClass::Clock:
    return t.is(CLOCK);
  default:
    return t.is(DOUBLE);
  }
}

/// Every symbol that a range bound inside the type depends on joins `out`.
template <class Collect> void collectRangeReads(const type_t &t, const Collect &collect) {
  if (t.unknown())
    return;
  // A range wraps its base type as first child, so after both bounds are handed over the walk
  // continues in t[0] alone. For int[0, N - 1] the callback gets 0 and N - 1.
  if (t.getKind() == RANGE) {
    auto [lower, upper] = t.getRange();
    collect(lower);
    collect(upper);
    collectRangeReads(t[0], collect);
    return;
  }
  for (std::uint32_t i = 0; i < t.size(); ++i)
    collectRangeReads(t[i], collect);
}

} // namespace

StatementBuilder::StatementBuilder(TimedAutomataSystem *sys)
    : ExpressionBuilder(sys), params(frame_t::createFrame()) {}

StatementBuilder::~StatementBuilder() {
  structFieldNames.clear();
  structFieldTypes.clear();
  discardOpenBlocks();
  blocks.clear();
}

// Each test walks the whole type with one class in mind. A record of an int and a clock fails the
// first at the clock, the second at the int and the third at either, so it is refused.
bool StatementBuilder::isInitialisable(const type_t &type) {
  return allLeavesAre(type, LeafClass::Integral) || allLeavesAre(type, LeafClass::Clock) ||
         allLeavesAre(type, LeafClass::Double);
}

bool StatementBuilder::requiresInitialiser(const type_t &type) {
  if (type.unknown())
    return false;
  if (type.getKind() == CONSTANT)
    return true;
  if (type.getKind() == RECORD) {
    for (std::uint32_t i = 0; i < type.size(); ++i)
      if (requiresInitialiser(type[i]))
        return true;
    return false;
  }
  return type.size() > 0 && requiresInitialiser(type[0]);
}

void StatementBuilder::recordPosition(std::uint32_t position, std::uint32_t offset,
                                      std::uint32_t line, const std::string &path) {
  ExpressionBuilder::recordPosition(position, offset, line, path);
  if (offset != 0)
    return;
  // Leftover entries would let the size checks in typeStruct and typeArrayOfType pass on pieces of
  // an earlier text.
  closeOpenFunction();
  typeFragments.clear();
  structFieldTypes.clear();
  structFieldNames.clear();
}

// ---- types ----

void StatementBuilder::typeArrayOfSize(std::uint32_t n) {
  // The size s becomes the index type int[0, s - 1].
  expression_t size = fragments.take();
  // The expression stack becomes 0, size, 1, and MINUS joins the last two, which leaves the lower
  // bound below the upper. A size of 5 gives int[0, 5 - 1]. The new index type adds one entry to
  // the type stack, hence n + 1.
  exprNar(0);
  fragments.push(size);
  exprNar(1);
  exprBinary(MINUS);
  typeBoundedInt(PREFIX_NONE);
  typeArrayOfType(n + 1);
}

void StatementBuilder::typeArrayOfType(std::uint32_t n) {
  // Here n counts this index too. With element, i1, i2 on the stack and n = 2, i2 is popped and
  // entry 2 - 2 = 0, the element, becomes an array over i2. A following call with n = 1 wraps that
  // over i1, so the last dimension is innermost. With n = 0 the lookup would land past the end.
  if (n < 1 || typeFragments.size() < std::size_t(n) + 1)
    throw TypeException(kUnbalancedConstruct);
  type_t index = popType();
  type_t &element = typeFragments[typeFragments.size() - n];
  element = type_t::createArray(element, index, range());
  if (currentTemplate != nullptr) {
    // Array sizes must be known when the template is instantiated.
    std::set<symbol_t> &restricted = currentTemplate->restricted;
    collectRangeReads(index, [&](const expression_t &e) { collectTransitiveReads(restricted, e); });
  }
  // The array is already in place on the stack, so the declaration that follows still finds a
  // type. A plain int without a range is refused.
  if (!((index.is(INT) || index.is(SCALAR)) && index.is(RANGE)))
    reportError("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
}

void StatementBuilder::structField(const char *name) {
  type_t t = popType();
  // Both checks here only report. The field is stored regardless, because typeStruct takes entries
  // by count and would otherwise reach into an enclosing struct's fields.
  if (t.is(CONSTANT))
    reportError("$Constant_fields_not_allowed_in_struct");
  structFieldTypes.push_back(t);
  structFieldNames.push_back(name);
  type_t base = t.stripArray();
  if (!base.is(RECORD) && !base.is(SCALAR) && !base.isIntegral())
    reportError("$Invalid_type_in_structure");
}

void StatementBuilder::typeStruct(std::int32_t prefix, std::uint32_t fields) {
  if (structFieldTypes.size() < fields)
    throw TypeException(kUnbalancedConstruct);
  // Only the newest entries belong to this struct. With three stored and fields = 2, entries 1 and
  // 2 are taken and entry 0 stays for the enclosing struct.
  auto firstType = structFieldTypes.end() - fields;
  auto firstName = structFieldNames.end() - fields;
  std::vector<type_t> types(firstType, structFieldTypes.end());
  std::vector<std::string> names(firstName, structFieldNames.end());
  structFieldTypes.erase(firstType, structFieldTypes.end());
  structFieldNames.erase(firstName, structFieldNames.end());
  typeFragments.push_back(applyPrefix(prefix, type_t::createRecord(types, names, range())));
}

// ---- declarations ----

void StatementBuilder::declTypeDef(const char *name) {
  frame_t frame = innermostFrame();
  bool free = frame.getIndexOf(std::string(name)) == -1;
  // Popped before the duplicate check throws, so a refused typedef leaves no type behind.
  type_t t = popType();
  type_t def = type_t::createTypeDef(name, t, range());
  if (!free)
    throw TypeException(boost::format("$Duplicate_definition_of %1%") % name);
  frame.addSymbol(name, def);
}

void StatementBuilder::declVar(const char *name, bool init) {
  if (typeFragments.empty() || (init && fragments.empty()))
    throw TypeException(kUnbalancedConstruct);
  expression_t initialiser = init ? fragments.take() : expression_t();
  type_t t = popType();
  if (init) {
    if (!isInitialisable(t))
      reportError("$Cannot_have_initialiser");
  } else if (requiresInitialiser(t)) {
    reportError("$Constants_must_have_an_initialiser");
  }
  // Applies with or without an initialiser: types that mix classes and arrays over scalar sets
  // cannot be local variables.
  if (currentFunction != nullptr && !isInitialisable(t))
    reportError("$Type_is_not_allowed_in_functions");
  addVariable(t, name, initialiser);
}

void StatementBuilder::declFieldInit(const char *name) {
  expression_t &top = fragments[0];
  top.setType(type_t::createLabel(top.getType(), name, range()));
}

void StatementBuilder::declInitialieserList(std::uint32_t num) {
  std::vector<expression_t> elements = takeExpressions(num);
  std::vector<type_t> types;
  std::vector<std::string> names;
  for (expression_t &e : elements) {
    // The label set by declFieldInit moves from the element to the record type. Elements typed as
    // label x over int and as plain int give the names x and empty, and both end up typed int.
    type_t label = e.getType();
    bool labelled = label.getKind() == LABEL;
    type_t field = labelled ? label[0] : label;
    names.push_back(labelled ? label.getLabel(0) : std::string());
    types.push_back(field);
    e.setType(field);
  }
  type_t record = type_t::createRecord(types, names, range());
  fragments.push(expression_t::createNary(LIST, elements, range(), record));
}

void StatementBuilder::declParameter(const char *name, bool reference) {
  type_t t = popType();
  if (reference)
    t = type_t::createPrefix(REF, t);
  params.addSymbol(name, t);
}

void StatementBuilder::declFuncBegin(const char *name) {
  type_t result = popType();
  // A function whose end was lost to error recovery is closed first.
  closeOpenFunction();
  std::vector<type_t> types;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < params.getSize(); ++i) {
    types.push_back(params[i].getType());
    names.push_back(params[i].getName());
  }
  type_t type = type_t::createFunction(result, types, names, range());
  // A duplicate is only reported: addFunction sets currentFunction either way, so the body still
  // has an owner.
  if (!addFunction(type, name))
    reportError((boost::format("$Duplicate_definition_of %1%") % name).str());
  functionFrameDepth_ = frameDepth();
  frame_t frame = frame_t::createFrame(innermostFrame());
  pushFrame(frame, FrameRole::Function);
  params.moveTo(frame);
  currentFunction->body = std::make_unique<BlockStatement>(frame);
  blocks.push_back(currentFunction->body.get());
}

void StatementBuilder::closeOpenFunction() {
  // Outside a function functionFrameDepth_ is stale, and unwinding to it could remove scopes that
  // are still in use.
  if (currentFunction == nullptr && blocks.empty())
    return;
  discardOpenBlocks();
  blocks.clear();
  unwindFrames(functionFrameDepth_);
  currentFunction = nullptr;
}

// The bottom entry stays in the vector because declFuncEnd still asks it whether the function
// returns; the callers clear it afterwards.
void StatementBuilder::discardOpenBlocks() {
  // The bottom block is the function's body and belongs to it.
  while (blocks.size() > 1) {
    delete blocks.back();
    blocks.pop_back();
  }
  blockFrameDepths_.clear();
}

void StatementBuilder::declFuncEnd() {
  if (currentFunction == nullptr || blocks.empty())
    throw TypeException(kUnbalancedConstruct);
  discardOpenBlocks();
  type_t type = currentFunction->uid.getType();
  type_t result = type.size() > 0 ? type[0] : type_t();
  if (result.getKind() != VOID_TYPE && !blocks.front()->alwaysReturns())
    reportError("$Return_statement_expected");
  blocks.clear();
  unwindFrames(functionFrameDepth_);
  currentFunction = nullptr;
}

void StatementBuilder::exprCallBegin() {
  ExpressionBuilder::exprCallBegin();
  // Only a direct call of the function being defined is caught here; the callee is the expression
  // on top of the stack.
  if (currentFunction != nullptr && !fragments.empty() &&
      fragments[0].getSymbol() == currentFunction->uid)
    reportError("$Recursion_is_not_allowed");
}

// ---- statements ----

BlockStatement *StatementBuilder::currentBlock() const {
  if (blocks.empty())
    throw TypeException(kUnbalancedConstruct);
  return blocks.back();
}

std::unique_ptr<Statement> StatementBuilder::popStatement() {
  BlockStatement *block = currentBlock();
  if (block->back() == nullptr)
    throw TypeException(kUnbalancedConstruct);
  return block->pop();
}

void StatementBuilder::enterBlock() {
  // Called for its exception alone: outside a function body it throws before any frame has been
  // pushed.
  currentBlock();
  blockFrameDepths_.push_back(frameDepth());
  frame_t frame = frame_t::createFrame(innermostFrame());
  pushFrame(frame, FrameRole::Block);
  blocks.push_back(new BlockStatement(frame));
}

void StatementBuilder::leaveBlock() {
  if (blocks.size() < 2 || blockFrameDepths_.empty())
    throw TypeException(kUnbalancedConstruct);
  std::unique_ptr<Statement> block(blocks.back());
  blocks.pop_back();
  std::uint32_t depth = blockFrameDepths_.back();
  blockFrameDepths_.pop_back();
  blocks.back()->push(std::move(block));
  // Unwinding to the noted depth, rather than popping one frame, also drops the frame of an
  // iteration in this block whose end was never reported.
  unwindFrames(depth);
}

// The node is needed even though it does nothing: a loop or conditional with an empty body must
// find a statement to pop.
void StatementBuilder::emptyStatement() {
  currentBlock()->push(std::make_unique<EmptyStatement>());
}

void StatementBuilder::exprStatement() {
  BlockStatement *block = currentBlock();
  block->push(std::make_unique<ExprStatement>(fragments.take()));
}

void StatementBuilder::assertStatement() {
  BlockStatement *block = currentBlock();
  block->push(std::make_unique<AssertStatement>(fragments.take()));
}

void StatementBuilder::forBegin() {}

void StatementBuilder::forEnd() {
  // The count is checked before the body is removed, so a missing expression throws with the block
  // unchanged. The body is simply the block's last statement until then.
  fragments.require(3);
  std::unique_ptr<Statement> body = popStatement();
  std::vector<expression_t> v = takeExpressions(3);
  currentBlock()->push(std::make_unique<ForStatement>(v[0], v[1], v[2], std::move(body)));
}

void StatementBuilder::whileBegin() {}

void StatementBuilder::whileEnd() {
  fragments.require(1);
  std::unique_ptr<Statement> body = popStatement();
  currentBlock()->push(std::make_unique<WhileStatement>(fragments.take(), std::move(body)));
}

void StatementBuilder::doWhileBegin() {}

void StatementBuilder::doWhileEnd() {
  fragments.require(1);
  std::unique_ptr<Statement> body = popStatement();
  currentBlock()->push(std::make_unique<DoWhileStatement>(std::move(body), fragments.take()));
}

void StatementBuilder::ifBegin() {}

void StatementBuilder::ifElse() {}

void StatementBuilder::ifEnd(bool hasElse) {
  fragments.require(1);
  // The else branch was pushed last, so it comes off first.
  std::unique_ptr<Statement> elseBranch = hasElse ? popStatement() : nullptr;
  std::unique_ptr<Statement> thenBranch = popStatement();
  currentBlock()->push(std::make_unique<IfStatement>(fragments.take(), std::move(thenBranch),
                                                     std::move(elseBranch)));
}

void StatementBuilder::iterationBegin(const char *name) {
  BlockStatement *block = currentBlock();
  type_t t = popType();
  if (!t.is(CONSTANT))
    t = type_t::createPrefix(CONSTANT, t);
  frame_t frame = frame_t::createFrame(innermostFrame());
  pushFrame(frame, FrameRole::Iteration);
  variable_t *variable = addVariable(t, name, expression_t());
  // Pushed without a body, which is read next and lands behind it in the same block; iterationEnd
  // joins the two.
  block->push(std::make_unique<IterationStatement>(variable->uid, frame, nullptr));
}

void StatementBuilder::iterationEnd(const char *) {
  popFrame(FrameRole::Iteration);
  std::unique_ptr<Statement> body = popStatement();
  auto *loop = dynamic_cast<IterationStatement *>(currentBlock()->back());
  // If no body arrived, popStatement has removed the loop itself, and the statement before it may
  // be a finished loop. The check for an existing body keeps that one from being overwritten.
  if (loop == nullptr || loop->body != nullptr)
    throw TypeException(kUnbalancedConstruct);
  loop->body = std::move(body);
}

void StatementBuilder::returnStatement(bool hasValue) {
  if (currentFunction == nullptr) {
    reportError("$Cannot_return_outside_of_function_declaration");
    // The value is dropped to keep the expression stack balanced.
    if (hasValue)
      fragments.take();
    return;
  }
  BlockStatement *block = currentBlock();
  type_t type = currentFunction->uid.getType();
  bool isVoid = type.size() > 0 && type[0].getKind() == VOID_TYPE;
  if (hasValue) {
    if (isVoid)
      reportError("$return_with_a_value_in_function_returning_void");
    // Pushed despite a reported mismatch, so an enclosing if or loop still finds its body.
    block->push(std::make_unique<ReturnStatement>(fragments.take()));
    return;
  }
  if (!isVoid)
    reportError("$return_with_no_value_in_function_returning_non-void");
  block->push(std::make_unique<ReturnStatement>());
}

} // namespace VEXA
