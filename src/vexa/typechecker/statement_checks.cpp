// Function bodies: the statement rules, the conditions and returned values, the refusal of
// dynamic-process constructs, and the sets of non-local symbols a function writes and reads,
// through which calls are judged and compiled.

#include <list>

#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

bool TypeChecker::checkAssignmentExpression(expression_t expr) {
  // An absent loop initialisation or step has no value to drop.
  if (expr.empty()) {
    return true;
  }
  if (!checkExpression(expr)) {
    return false;
  }
  if (!isValueType(expr.getType()) && !isVoid(expr)) {
    handleError(expr, "$Invalid_assignment_expression");
    return false;
  }
  // The builders stand the constant 1 in for an empty update.
  if (expr.getKind() == CONSTANT && !expr.getType().is(DOUBLE) && expr.getValue() == 1) {
    return true;
  }
  checkIgnoredValue(expr);
  return true;
}

bool TypeChecker::checkBooleanExpression(const expression_t &expr) {
  if (isIntegral(expr)) {
    return true;
  }
  handleError(expr, "$Boolean_expected");
  return false;
}

bool TypeChecker::checkParameterCompatible(const type_t &parameter, const expression_t &argument) {
  if (isParameterCompatible(parameter, argument)) {
    return true;
  }
  handleError(argument, "$Incompatible_argument");
  return false;
}

bool TypeChecker::checkDynamicExpressions(Statement *statement) {
  std::list<expression_t> dynamic;
  CollectDynamicExpressions collect(dynamic);
  statement->accept(&collect);
  for (const expression_t &expr : dynamic) {
    handleError(expr, "Dynamic constructs are only allowed on edges!");
  }
  return dynamic.empty();
}

void TypeChecker::visitFunction(function_t &f) {
  type_t type = f.uid.getType();
  if (type.size() > 0) {
    type_t result = type[0];
    checkType(result, false, false);
    if (!result.is(VOID_TYPE) && !isValidReturnType(result)) {
      handleError(result, "$Invalid_return_type");
    }
  }
  if (!f.body) {
    return;
  }
  function = &f;
  f.body->accept(this);
  function = nullptr;
  checkDynamicExpressions(f.body.get());

  CollectChangesVisitor changes(f.changes);
  f.body->accept(&changes);
  CollectDependenciesVisitor depends(f.depends);
  f.body->accept(&depends);
  // Only what outlives a call is a side effect or an input of the function.
  for (const variable_t &local : f.variables) {
    f.changes.erase(local.uid);
    f.depends.erase(local.uid);
  }
  frame_t frame = f.body->getFrame();
  std::uint32_t parameters = type.size() > 0 ? type.size() - 1 : 0;
  for (std::uint32_t i = 0; !frame.empty() && i < parameters && i < frame.getSize(); ++i) {
    f.changes.erase(frame[i]);
    f.depends.erase(frame[i]);
  }
}

namespace {

/// An int written without bounds: the builders bound it by -32767 and 32767 at the place of the
/// type itself, where bounds written in the text have places of their own.
bool isPlainInt(const type_t &type) {
  type_t t = type;
  while (!t.unknown() && t.getKind() != RANGE && t.size() > 0 &&
         (t.isPrefix() || t.getKind() == LABEL || t.getKind() == REF)) {
    t = t[0];
  }
  if (t.getKind() != RANGE || !t.is(INT)) {
    return false;
  }
  auto [lower, upper] = t.getRange();
  return !lower.empty() && !upper.empty() && lower.getKind() == CONSTANT &&
         upper.getKind() == CONSTANT && lower.getValue() == -32767 && upper.getValue() == 32767 &&
         lower.getPosition() == t.getPosition();
}

} // namespace

std::int32_t TypeChecker::visitEmptyStatement(EmptyStatement *) { return 0; }

std::int32_t TypeChecker::visitExprStatement(ExprStatement *stat) {
  checkAssignmentExpression(stat->expr);
  return 0;
}

std::int32_t TypeChecker::visitAssertStatement(AssertStatement *stat) {
  if (checkExpression(stat->expr) && stat->expr.writesAnyVariable()) {
    handleError(stat->expr, "$Assertion_must_be_side-effect_free");
  }
  return 0;
}

namespace {

/// A loop or branch condition, judged once it is typed; an absent one (for (;;)) passes.
void checkCondition(TypeChecker &checker, const expression_t &cond) {
  if (!cond.empty() && checker.checkExpression(cond)) {
    checker.checkBooleanExpression(cond);
  }
}

} // namespace

std::int32_t TypeChecker::visitForStatement(ForStatement *stat) {
  checkAssignmentExpression(stat->init);
  checkCondition(*this, stat->cond);
  checkAssignmentExpression(stat->step);
  return stat->body ? stat->body->accept(this) : 0;
}

std::int32_t TypeChecker::visitIterationStatement(IterationStatement *stat) {
  type_t type = stat->symbol.getType();
  checkType(type, false, false);
  // The loop variable's type carries a constant prefix of its own, made without a place in the
  // text: report at the type as written.
  type_t written = type;
  while (written.getKind() == CONSTANT && written.size() > 0 &&
         written.getPosition() == position_t()) {
    written = written[0];
  }
  if (!type.is(SCALAR) && !type.is(INT)) {
    handleError(written, "$Scalar_set_or_integer_expected");
  } else if (!type.is(RANGE) || isPlainInt(type)) {
    handleError(written, "$Range_expected");
  }
  return stat->body ? stat->body->accept(this) : 0;
}

std::int32_t TypeChecker::visitWhileStatement(WhileStatement *stat) {
  checkCondition(*this, stat->cond);
  return stat->body ? stat->body->accept(this) : 0;
}

std::int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement *stat) {
  checkCondition(*this, stat->cond);
  return stat->body ? stat->body->accept(this) : 0;
}

std::int32_t TypeChecker::visitBlockStatement(BlockStatement *stat) {
  frame_t frame = stat->getFrame();
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    symbol_t symbol = frame[i];
    type_t type = symbol.getType();
    checkType(type, false, false);
    // Only variables carry a record here; parameters and type names carry none.
    if (type.is(TYPEDEF) || type.is(FUNCTION) || symbol.getData() == nullptr) {
      continue;
    }
    auto *variable = static_cast<variable_t *>(symbol.getData());
    expression_t &init = variable->expr;
    // A local is initialised when the call runs, so its value need not be known beforehand.
    if (init.empty() || !checkExpression(init)) {
      continue;
    }
    if (init.writesAnyVariable()) {
      handleError(init, "$Initialiser_must_be_side-effect_free");
    } else {
      init = checkInitialiser(type, init);
    }
  }
  for (auto &child : *stat) {
    child->accept(this);
  }
  return 0;
}

std::int32_t TypeChecker::visitIfStatement(IfStatement *stat) {
  checkCondition(*this, stat->cond);
  if (stat->trueCase) {
    stat->trueCase->accept(this);
  }
  if (stat->falseCase) {
    stat->falseCase->accept(this);
  }
  return 0;
}

std::int32_t TypeChecker::visitReturnStatement(ReturnStatement *stat) {
  if (stat->value.empty() || function == nullptr) {
    return 0;
  }
  // A value that failed its typing has been reported; judging it again would report it twice.
  if (checkExpression(stat->value)) {
    checkParameterCompatible(function->uid.getType()[0], stat->value);
  }
  return 0;
}

} // namespace VEXA
