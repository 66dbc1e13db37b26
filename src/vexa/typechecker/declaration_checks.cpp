// Declared types, declared variables and their initialisers. A variable of the global or a
// template's declarations must be initialised by a value known before the model runs; an
// accepted array or record initialiser is rebuilt into the list the compiler lays out directly.

#include <algorithm>
#include <string>
#include <vector>

#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

namespace {

/// Whether `t`, or the element type under all its array levels, is a clock.
bool isClockOrClockArray(const type_t &t) { return t.is(CLOCK) || t.stripArray().is(CLOCK); }

bool isReferenceable(const type_t &t) {
  return t.isIntegral() || t.is(ARRAY) || t.is(RECORD) || t.is(CHANNEL) || t.is(CLOCK) ||
         t.is(SCALAR) || t.is(DOUBLE);
}

} // namespace

void TypeChecker::checkType(const type_t &type, bool inConstOrMeta, bool inStruct) {
  if (type.unknown()) {
    return;
  }
  switch (type.getKind()) {
  case CONSTANT:
    if (type.is(CLOCK)) {
      handleError(type, "$Prefix_const_not_allowed_for_clocks");
    }
    checkType(type[0], true, inStruct);
    return;
  case META:
    if (type.is(CLOCK)) {
      handleError(type, "$Prefix_meta_not_allowed_for_clocks");
    }
    checkType(type[0], true, inStruct);
    return;
  case URGENT:
    if (!type.is(LOCATION) && !type.is(CHANNEL)) {
      handleError(type, "$Prefix_urgent_only_allowed_for_locations_and_channels");
    }
    checkType(type[0], inConstOrMeta, inStruct);
    return;
  case COMMITTED:
    if (!type.is(LOCATION)) {
      handleError(type, "$Prefix_committed_only_allowed_for_locations");
    }
    checkType(type[0], inConstOrMeta, inStruct);
    return;
  case BROADCAST:
    if (!type.is(CHANNEL)) {
      handleError(type, "$Prefix_broadcast_only_allowed_for_channels");
    }
    checkType(type[0], inConstOrMeta, inStruct);
    return;
  case HYBRID:
    if (!isClockOrClockArray(type)) {
      handleError(type, "$Prefix_hybrid_only_allowed_for_clocks");
    }
    checkType(type[0], inConstOrMeta, inStruct);
    return;
  case REF:
    if (!isReferenceable(type)) {
      handleError(type, "$Reference_to_this_type_not_allowed");
    }
    checkType(type[0], inConstOrMeta, inStruct);
    return;
  case LABEL:
    checkType(type[0], inConstOrMeta, inStruct);
    return;
  case ARRAY: {
    type_t size = type.size() > 1 ? type[1] : type_t();
    if (size.is(RANGE)) {
      checkType(size, false, false);
    } else {
      handleError(type, "$Invalid_array_size");
    }
    checkType(type[0], inConstOrMeta, inStruct);
    return;
  }
  case RANGE: {
    if (!type.is(INT) && !type.is(SCALAR)) {
      handleError(type, "$Range_over_this_type_not_allowed");
    }
    auto [lower, upper] = type.getRange();
    for (const expression_t &bound : {lower, upper}) {
      if (bound.empty() || !checkExpression(bound)) {
        continue;
      }
      if (!isInteger(bound)) {
        handleError(bound, "$Integer_expected");
      }
      if (!isCompileTimeComputable(bound)) {
        handleError(bound, "$Must_be_computable_at_compile_time");
      }
    }
    return;
  }
  case RECORD:
    // Fields are checked as if constant: what a record cannot hold is what a constant cannot be.
    for (std::uint32_t i = 0; i < type.size(); ++i) {
      checkType(type.getSub(i), true, true);
    }
    return;
  case INT:
  case BOOL:
    return;
  case DOUBLE:
    if (inStruct) {
      handleError(type, "$This_type_cannot_be_declared_inside_a_struct");
    }
    return;
  default:
    if (inConstOrMeta) {
      handleError(type, "$This_type_cannot_be_declared_const_or_meta");
    }
    return;
  }
}

void TypeChecker::visitVariable(variable_t &variable) {
  type_t type = variable.uid.getType();
  checkType(type, false, false);
  expression_t &init = variable.expr;
  if (init.empty()) {
    return;
  }
  if (init.isDynamic() || init.hasDynamicSub()) {
    handleError(init, "Dynamic constructions cannot be used as initialisers");
    return;
  }
  if (!checkExpression(init)) {
    return;
  }
  if (!isCompileTimeComputable(init)) {
    handleError(init, "$Must_be_computable_at_compile_time");
    return;
  }
  if (init.writesAnyVariable()) {
    handleError(init, "$Initialiser_must_be_side-effect_free");
    return;
  }
  init = checkInitialiser(type, init);
}

expression_t TypeChecker::checkInitialiser(const type_t &type, const expression_t &init) {
  if (init.empty()) {
    return init;
  }
  if (areAssignmentCompatible(type, init.getType(), true)) {
    return init;
  }
  if (init.getKind() != LIST) {
    // Only a written list is taken apart element by element: the operands of any other
    // expression are no initialisers of fields or elements.
    handleError(init, "$Invalid_initialiser");
    return init;
  }
  type_t listType = init.getType();
  std::uint32_t elements = std::min(init.getSize(), listType.size());

  if (type.is(ARRAY)) {
    type_t element = type.getSub(0);
    std::vector<expression_t> slots(elements);
    for (std::uint32_t i = 0; i < elements; ++i) {
      if (!listType.getLabel(i).empty()) {
        handleError(init[i], "$Field_name_not_allowed_in_array_initialiser");
      }
      slots[i] = checkInitialiser(element, init[i]);
    }
    return expression_t::createNary(LIST, slots, init.getPosition(), type);
  }

  // A record, or a list given for a scalar: the latter has no fields, so its first element is
  // already one too many.
  std::uint32_t fields = type.is(RECORD) ? type.getRecordSize() : 0;
  std::vector<expression_t> slots(fields);
  std::uint32_t cursor = 0;
  for (std::uint32_t i = 0; i < elements; ++i) {
    const std::string &label = listType.getLabel(i);
    if (!label.empty()) {
      std::int32_t index = type.findIndexOf(label);
      if (index < 0) {
        handleError(init[i], "$Unknown_field");
        break;
      }
      cursor = static_cast<std::uint32_t>(index);
    }
    if (cursor >= fields) {
      handleError(init[i], "$Too_many_elements_in_initialiser");
      break;
    }
    if (slots[cursor].empty()) {
      slots[cursor] = checkInitialiser(type.getSub(cursor), init[i]);
    } else {
      handleError(init[i], "$Multiple_initialisers_for_field");
    }
    ++cursor;
  }
  for (const expression_t &slot : slots) {
    if (slot.empty()) {
      handleError(init, "$Incomplete_initialiser");
      break;
    }
  }
  return expression_t::createNary(LIST, slots, init.getPosition(), type);
}

} // namespace VEXA
