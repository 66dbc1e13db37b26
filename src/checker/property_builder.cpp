/*
 * Turns each parsed query into a typed record, or refuses it. `parse` empties the list and hands
 * this builder to the parser, which calls back `property` for each complete property. That method
 * type-checks the expression, applies the refusals that depend on its form, appends a record and
 * lets `typeProperty` fill in the code of the last one. A refusal before the append leaves no
 * record, while one in `typeProperty` leaves the record in the list.
 */
#include "checker/property_builder.h"

#include <boost/format.hpp>

#include "checker/user_fault.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "vexa/exceptions.h"
#include "vexa/kind.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"

namespace {

/// The code of a property kind, or -1 for a kind that is no property the checker can decide.
std::int32_t codeOf(VEXA::kind_t kind) {
  // Kinds map to codes one to one, except that both scenario kinds share PROP_SCENARIO; the
  // compilation tells them apart by the expression's kind. The failure value is -1 because 0 is
  // already PROP_AG.
  switch (kind) {
  case VEXA::AG:
    return PROP_AG;
  case VEXA::EF:
    return PROP_EF;
  case VEXA::EG:
    return PROP_EG;
  case VEXA::AF:
    return PROP_AF;
  case VEXA::LEADSTO:
    return PROP_LEADSTO;
  case VEXA::AG_MULT:
    return PROP_AG_MULT;
  case VEXA::EF_MULT:
    return PROP_EF_MULT;
  case VEXA::PROBA_QUALITATIVE_BOX:
    return PROP_PR_BOX_TEST;
  case VEXA::PROBA_QUALITATIVE_DIAMOND:
    return PROP_PR_DIAMOND_TEST;
  case VEXA::PROBA_QUANTITATIVE_BOX:
    return PROP_PR_BOX;
  case VEXA::PROBA_QUANTITATIVE_DIAMOND:
    return PROP_PR_DIAMOND;
  case VEXA::PROBA_COMPARE:
    return PROP_PR_COMPARE;
  case VEXA::PROBA_EXPECTED:
    return PROP_EXPECTED;
  case VEXA::SIMULATE:
    return PROP_SIMULATE;
  case VEXA::SIMULATE_PRED:
    return PROP_SIMULATE_PRED;
  case VEXA::MITL_FORMULA:
    return PROP_MITL;
  case VEXA::SUP_VAR:
    return PROP_SUP;
  case VEXA::INF_VAR:
    return PROP_INF;
  case VEXA::SCENARIO:
  case VEXA::SCENARIO_BOUNDS:
    return PROP_SCENARIO;
  default:
    return -1;
  }
}

/// The model's synchronisation classification for channels used without "!" or "?".
constexpr std::int32_t kCspSynchronisation = 2;

} // namespace

PropertyBuilder::PropertyBuilder(VEXA::TimedAutomataSystem *model)
    : VEXA::StatementBuilder(model), checker(model, false) {}

PropertyBuilder::~PropertyBuilder() = default;

void PropertyBuilder::parse(const char *text) {
  // Numbering restarts at 0 with each parse, and references into the list from `getProperties` to
  // earlier records end here.
  properties.clear();
  VEXA::parsePropertyBuffer(text, this);
}

void PropertyBuilder::property() {
  VEXA::expression_t expr = fragments.take();
  checker.checkProperty(expr);
  // This asks the model's error list, not the expression alone, so an error already there also
  // keeps this property from being recorded. The expression has left the stack by then.
  if (system->hasErrors()) {
    return;
  }
  const VEXA::kind_t kind = expr.getKind();
  if (system->hasPriorityDeclaration() || system->hasClockGuardOnBroadcastReceiver()) {
    if (kind == VEXA::EF_MULT || kind == VEXA::AG_MULT || kind == VEXA::SCENARIO ||
        kind == VEXA::SCENARIO_BOUNDS) {
      throw VEXA::TypeException("$Cannot_handle_this_formula_for_models_with_priorities_or_"
                                "guarded_broadcast_receivers");
    }
    if (containsDeadlock(expr)) {
      throw VEXA::TypeException("$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_"
                                "guarded_broadcast_receivers");
    }
  }
  // The search covers every depth, but only the root kind decides: E<> deadlock and A[] not
  // deadlock pass, while A<> deadlock and p --> deadlock are refused.
  if (kind != VEXA::EF && kind != VEXA::AG && containsDeadlock(expr)) {
    throw VEXA::TypeException("$Cannot_handle_this_deadlock_predicate");
  }
  if (!system->getDynamicTemplates().empty() && !isStatisticalQuery(expr)) {
    throw VEXA::TypeException("Dynamic templates are only supported for SMC queries");
  }
  property_t record;
  record.line = static_cast<std::int32_t>(system->findPosition(rangeStart()).line);
  // Taken before the append, so the size is the new record's own position.
  record.number = static_cast<std::int32_t>(properties.size());
  record.expression = expr;
  properties.push_back(record);
  typeProperty(expr);
}

void PropertyBuilder::typeProperty(VEXA::expression_t expression) {
  const std::int32_t code = codeOf(expression.getKind());
  if (code < 0) {
    throw VEXA::TypeException("$Invalid_property_type");
  }
  // The code is written to the last record, so one must have been appended first, as `property`
  // does.
  if (properties.empty()) {
    throw Bug("PropertyBuilder::typeProperty without a record");
  }
  property_t &record = properties.back();
  record.type = static_cast<PropertyType>(code);
  // Every statistical form runs on the concrete steps, which know broadcast synchronisation
  // only and ignore priorities, MITL formulas included.
  if (code >= PROP_PR_BOX_TEST && code <= PROP_MITL) {
    if (system->hasPriorityDeclaration()) {
      throw VEXA::TypeException("Priorities are not supported");
    }
    // A single channel that is not broadcast refuses the query; a model without channels passes.
    for (const ChannelInfo &channel : getChannels()) {
      if (!channel.broadcast) {
        throw VEXA::TypeException("All channels must be broadcast");
      }
    }
  }
  // With priorities the statistical codes 7 to 15 have already been refused above, so this test
  // matters for the remaining codes, such as PROP_AG or PROP_SUP.
  if (system->getSyncMode() == kCspSynchronisation && system->hasPriorityDeclaration()) {
    throw VEXA::TypeException("CSP synchronization is not implemented with priorities.");
  }
}

void PropertyBuilder::scenario(const char *name) {
  VEXA::symbol_t symbol;
  if (!resolve(name, symbol)) {
    throw UserFault(std::string("$No_such_scenario: ") + name);
  }
  // The name may resolve to any symbol, so its type decides whether it is a scenario.
  if (symbol.getType().getKind() != VEXA::LSC_INSTANCE) {
    throw UserFault((boost::format("$Not_a_LSC_template: %1%") % symbol.getName()).str());
  }
}

VEXA::variable_t *PropertyBuilder::addVariable(VEXA::type_t, const char *, VEXA::expression_t) {
  throw UserFault(std::string("addVariable is not supported"));
}

bool PropertyBuilder::addFunction(VEXA::type_t, const char *) {
  throw UserFault(std::string("addFunction is not supported"));
}
