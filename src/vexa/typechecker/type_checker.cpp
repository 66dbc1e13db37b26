/*
 * Gathers the symbols whose values are fixed before the model runs, places errors and warnings in
 * the text, and decides how types relate. The constructor has the collector walk the model before
 * it types any expression, since isCompileTimeComputable answers from the collected set. The type
 * relations build on areEquivalent: the inline-if, equality and assignment relations accept
 * whatever it accepts and add mixtures such as bool with int. isParameterCompatible combines them
 * with isModifiableLValue to judge arguments, and through checkParameterCompatible also returned
 * values.
 */
#include "vexa/typechecker/type_checker.h"

#include "vexa/typechecker/type_classes.h"

namespace VEXA {

// ---- compile-time computable symbols ----

void CompileTimeComputableValues::visitVariable(variable_t &variable) {
  type_t type = variable.uid.getType();
  if (!type.unknown() && type.isConstant()) {
    symbols_.insert(variable.uid);
  }
}

void CompileTimeComputableValues::visitInstance(instance_t &instance) {
  // A reference parameter may be bound to a variable, and a double parameter's value is not
  // folded into code, so neither is known before the model runs.
  for (std::uint32_t i = 0; i < instance.parameters.getSize(); ++i) {
    symbol_t parameter = instance.parameters[i];
    type_t type = parameter.getType();
    if (!type.unknown() && type.isConstant() && !type.is(REF) && !type.is(DOUBLE)) {
      symbols_.insert(parameter);
    }
  }
}

// ---- the checker ----

TypeChecker::TypeChecker(TimedAutomataSystem *sys, bool refinement)
    : system(sys), refinementWarnings(refinement) {
  // The collector must finish first: typing an expression may ask whether a symbol is computable,
  // and an unfilled set would refuse every constant.
  system->accept(compileTimeComputableValues);
  // Nothing is asked of the update hooks beyond being well typed.
  checkExpression(system->getBeforeUpdate());
  checkExpression(system->getAfterUpdate());
}

TypeChecker::~TypeChecker() = default;

bool TypeChecker::visitTemplateBefore(template_t &templ) {
  // Set only for the span of one template; visitTemplateAfter clears it, so code that runs outside
  // a template must expect null.
  currentTemplate = &templ;
  return true;
}

void TypeChecker::visitTemplateAfter(template_t &) { currentTemplate = nullptr; }

bool TypeChecker::isCompileTimeComputable(const expression_t &expr) const {
  std::set<symbol_t> reads;
  expr.collectReads(reads, true);
  // One unknown symbol is enough to refuse the expression, while one that reads nothing, such as 3
  // + 4, passes with an empty set. A function's own symbol is passed over, leaving a call to be
  // judged by the other symbols collected.
  for (const symbol_t &symbol : reads) {
    // The empty symbol marks a random draw.
    if (symbol.empty()) {
      return false;
    }
    if (!symbol.getType().is(FUNCTION) && !compileTimeComputableValues.contains(symbol)) {
      return false;
    }
  }
  return true;
}

void TypeChecker::handleError(const expression_t &expr, const std::string &message) {
  // An empty expression has no place of its own, so a default position is used; visitIODecl relies
  // on this to report a fault of the whole model.
  position_t pos = expr.empty() ? position_t() : expr.getPosition();
  system->addError(pos.start, pos.end, message);
}

void TypeChecker::handleError(const type_t &type, const std::string &message) {
  position_t pos = type.getPosition();
  system->addError(pos.start, pos.end, message);
}

void TypeChecker::handleWarning(const expression_t &expr, const std::string &message) {
  position_t pos = expr.empty() ? position_t() : expr.getPosition();
  system->addWarning(pos.start, pos.end, message);
}

std::string typeNamingMessage(const type_t &type, const char *suffix) {
  return "$Expression_of_type " + type.toString() + suffix;
}

// ---- relations between types ----

namespace {

bool equalBounds(const type_t &a, const type_t &b) {
  auto ra = a.getRange();
  auto rb = b.getRange();
  return ra.first.equal(rb.first) && ra.second.equal(rb.second);
}

} // namespace

bool TypeChecker::areEquivalent(const type_t &a, const type_t &b) {
  if (a.is(INT) && b.is(INT)) {
    // A bound on only one side does not tell them apart.
    if (a.is(RANGE) && b.is(RANGE)) {
      // int[0,5] and int[0,7] differ here, while int[0,5] and an int without a range are
      // equivalent.
      return equalBounds(a, b);
    }
    return true;
  }
  if ((a.is(BOOL) && b.is(BOOL)) || (a.is(CLOCK) && b.is(CLOCK))) {
    return true;
  }
  if (a.is(CHANNEL) && b.is(CHANNEL)) {
    return channelCapability(a) == channelCapability(b);
  }
  if (a.is(RECORD) && b.is(RECORD)) {
    std::uint32_t n = a.getRecordSize();
    if (n != b.getRecordSize()) {
      return false;
    }
    // Fields are compared by position, so two records with the same fields in a different order
    // are not equivalent.
    for (std::uint32_t i = 0; i < n; ++i) {
      if (a.getRecordLabel(i) != b.getRecordLabel(i) || !areEquivalent(a.getSub(i), b.getSub(i))) {
        return false;
      }
    }
    return true;
  }
  if (!(a.is(ARRAY) && b.is(ARRAY))) {
    if (a.is(SCALAR) && b.is(SCALAR) && isSameScalarType(a, b)) {
      return true;
    }
    return a.is(DOUBLE) && b.is(DOUBLE);
  }
  type_t sa = a.getArraySize();
  type_t sb = b.getArraySize();
  if (sa.is(INT) && sb.is(INT)) {
    // Stricter than the rule for plain integers above: a size with a range never matches one
    // without, and two ranges must have equal bounds.
    bool ranged = sa.is(RANGE);
    if (ranged != sb.is(RANGE) || (ranged && !equalBounds(sa, sb))) {
      return false;
    }
    return areEquivalent(a.getSub(0), b.getSub(0));
  }
  if (sa.is(SCALAR) && sb.is(SCALAR)) {
    return isSameScalarType(sa, sb) && areEquivalent(a.getSub(0), b.getSub(0));
  }
  return false;
}

bool TypeChecker::areInlineIfCompatible(const type_t &a, const type_t &b) {
  // Integral types mix freely whatever their ranges, so bool goes with int and int[0,5] with
  // int[0,9].
  return (a.isIntegral() && b.isIntegral()) || areEquivalent(a, b);
}

bool TypeChecker::areEqualityCompatible(const type_t &a, const type_t &b) {
  return (a.isIntegral() && b.isIntegral()) || (a.is(PROCESSVAR) && b.is(PROCESSVAR)) ||
         areEquivalent(a, b);
}

bool TypeChecker::areAssignmentCompatible(const type_t &target, const type_t &source,
                                          bool initialiser) {
  // Outside an initialiser, clocks and doubles take integral, double and clock values alike. For
  // an initialiser this relation adds only a double given to a clock.
  if (!initialiser) {
    if ((target.is(CLOCK) || target.is(DOUBLE)) &&
        (source.isIntegral() || source.is(DOUBLE) || source.is(CLOCK))) {
      return true;
    }
  } else if (target.is(CLOCK) && source.is(DOUBLE)) {
    return true;
  }
  if (target.isIntegral() && source.isIntegral()) {
    return true;
  }
  return areEquivalent(target, source);
}

bool TypeChecker::isModifiableLValue(const expression_t &expr) {
  if (expr.empty()) {
    return false;
  }
  switch (expr.getKind()) {
  case ASSIGN:
  case ASSPLUS:
  case ASSMINUS:
  case ASSDIV:
  case ASSMOD:
  case ASSMULT:
  case ASSAND:
  case ASSOR:
  case ASSXOR:
  case ASSLSHIFT:
  case ASSRSHIFT:
  case PRE_INCREMENT:
  case PRE_DECREMENT:
    // An assignment or a prefix step stands for the variable it has just changed, so its result
    // can be modified again or bound to a reference.
    return true;
  case IDENTIFIER: {
    type_t type = expr.getType();
    return !type.unknown() && type.isNonConstant();
  }
  case ARRAY:
    return isModifiableLValue(expr[0]);
  case DOT:
    // A member of a process is read-only from outside.
    if (expr[0].empty() || expr[0].getType().is(PROCESS)) {
      return false;
    }
    return isModifiableLValue(expr[0]);
  case INLINE_IF:
    // Either branch may be the one chosen, so both must be modifiable. Their types must be
    // equivalent too: branches of int[0,5] and int[0,7] are refused.
    return isModifiableLValue(expr[1]) && isModifiableLValue(expr[2]) &&
           areEquivalent(expr[1].getType(), expr[2].getType());
  case COMMA:
    return isModifiableLValue(expr[1]);
  default:
    return false;
  }
}

bool TypeChecker::isParameterCompatible(const type_t &parameter, const expression_t &argument) {
  bool reference = parameter.is(REF);
  bool constant = !parameter.unknown() && parameter.isConstant();
  bool lvalue = isModifiableLValue(argument);
  type_t type = argument.empty() ? type_t() : argument.getType();
  // A non-constant reference writes back to its argument, so a value such as 3 is refused. A
  // constant reference may take it and is then judged by the assignment rule at the end.
  if (reference && !constant && !lvalue) {
    return false;
  }
  // Channels are settled before the reference rule, which would demand equal capabilities; here an
  // argument that can do more than the parameter asks for also fits.
  if (parameter.is(CHANNEL) && type.is(CHANNEL)) {
    return channelCapability(type) >= channelCapability(parameter);
  }
  if (reference && lvalue) {
    // A reference bound to a variable allows no conversion, so an int[0,5] variable does not fit a
    // reference to int[0,7], though it could be passed by value.
    return areEquivalent(type, parameter);
  }
  return areAssignmentCompatible(parameter, type, false);
}

} // namespace VEXA
