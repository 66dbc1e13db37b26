/*
 * Pins down what the property builder makes of a query: the numeric type it records, the error it
 * adds to the model, or the exception it throws. Most cases run through a table in which every row
 * loads its model, parses one query with a new builder and compares a single result string. The
 * remaining tests keep a builder in hand, to look at record numbers across parses, at faults
 * thrown out of a call and at expressions typed without query text. Records belong to the builder
 * but errors collect in the parsed model, so both have to be looked at after a parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/property_builder.h"
#include "checker/user_fault.h"
#include "exploration/model_loader.h"
#include "model/exceptions.h"
#include "vexa/exceptions.h"
#include "vexa/kind.h"
#include "vexa/system.h"

namespace {

exploration_test::LoadedModel load(const std::string &name) {
  return exploration_test::loadModel(std::string(KARVEL_TEST_DIR) + "/fixtures/" + name + ".xml");
}

/// What a fresh builder makes of `query` on the model: the code of its one record, or the
/// first error it added to the model (the model's errors are emptied first and afterwards).
std::string outcome(exploration_test::LoadedModel &model, const std::string &query) {
  // An error left over from loading or from an earlier query would otherwise be reported as the
  // result of this one.
  model.parsed->clearErrors();
  PropertyBuilderRef builder(new PropertyBuilder(model.parsed.get()));
  builder->parse(query.c_str());
  std::string result;
  if (model.parsed->hasErrors()) {
    result = model.parsed->getErrors().front().message;
    if (!builder->getProperties().empty()) {
      // A record can stand beside an error, when the query got its type before the model was found
      // unfit for it: "Pr[<=10]([] p)" on property_handshake gives "All channels must be broadcast
      // (typed 7)". Without the suffix, the refusal left no record.
      result += " (typed " + std::to_string(builder->getProperties().back().type) + ")";
    }
  } else if (builder->getProperties().size() == 1) {
    // The number itself is compared, not the enumerator's name, so renumbering the property types
    // breaks rows of the table.
    result = std::to_string(builder->getProperties().front().type);
  } else {
    // Covers a parse without errors that left no record or several. "0 records" cannot be mistaken
    // for "0", the type of "A[] p".
    result = std::to_string(builder->getProperties().size()) + " records";
  }
  model.parsed->clearErrors();
  return result;
}

struct Case {
  const char *model;
  const char *query;
  // The whole string that outcome() returns: a type number, an error message, or a message
  // followed by " (typed N)".
  const char *outcome;
};

// The same query may stand under several models, because the answer depends on both: "E<> p" gives
// 1 on property_handshake and property_priority but is refused on property_dynamic.
const Case kCases[] = {
    // The deadlock predicate only inside "E<>" and "A[]".
    {"property_handshake", "E<> deadlock", "1"},
    {"property_handshake", "A[] not deadlock", "0"},
    {"property_handshake", "E[] deadlock", "$Cannot_handle_this_deadlock_predicate"},
    {"property_handshake", "A<> deadlock", "$Cannot_handle_this_deadlock_predicate"},
    {"property_handshake", "deadlock --> p", "$Cannot_handle_this_deadlock_predicate"},
    // The symbolic forms.
    {"property_handshake", "A[] p", "0"},
    {"property_handshake", "E<> p", "1"},
    {"property_handshake", "E[] p", "2"},
    {"property_handshake", "A<> p", "3"},
    {"property_handshake", "p --> p", "4"},
    {"property_handshake", "A[]* p", "5"},
    {"property_handshake", "E<>* p", "6"},
    {"property_handshake", "sup{p}: x", "43"},
    {"property_handshake", "inf{p}: x", "44"},
    {"property_handshake", "sat: Chart", "46"},
    // The statistical forms, MITL formulas among them, need broadcast channels only.
    {"property_broadcast", "Pr[<=10]([] p) >= 0.5", "7"},
    {"property_broadcast", "Pr[<=10](<> p) >= 0.5", "8"},
    {"property_broadcast", "Pr[<=10]([] p)", "9"},
    {"property_broadcast", "Pr[<=10](<> p)", "10"},
    {"property_broadcast", "Pr[<=10](<> p) >= Pr[<=10](<> p)", "11"},
    {"property_broadcast", "E[<=10; 5](max: p)", "12"},
    {"property_broadcast", "simulate 5 [<=10] {p}", "13"},
    {"property_broadcast", "simulate 5 [<=10] {p} : p", "14"},
    {"property_broadcast", "Pr (<>[0,10] p)", "15"},
    {"property_handshake", "Pr[<=10]([] p) >= 0.5", "All channels must be broadcast (typed 7)"},
    {"property_handshake", "Pr[<=10](<> p) >= 0.5", "All channels must be broadcast (typed 8)"},
    {"property_handshake", "Pr[<=10]([] p)", "All channels must be broadcast (typed 9)"},
    {"property_handshake", "Pr[<=10](<> p)", "All channels must be broadcast (typed 10)"},
    {"property_handshake", "Pr[<=10](<> p) >= Pr[<=10](<> p)",
     "All channels must be broadcast (typed 11)"},
    {"property_handshake", "E[<=10; 5](max: p)", "All channels must be broadcast (typed 12)"},
    {"property_handshake", "simulate 5 [<=10] {p}", "All channels must be broadcast (typed 13)"},
    {"property_handshake", "simulate 5 [<=10] {p} : p",
     "All channels must be broadcast (typed 14)"},
    {"property_handshake", "Pr (<>[0,10] p)", "All channels must be broadcast (typed 15)"},
    // Priorities rule out the deadlock predicate and the forms that need a plain search.
    {"property_priority", "E<> deadlock",
     "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_"
     "receivers"},
    {"property_priority", "A[]* p",
     "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers"},
    {"property_priority", "E<>* p",
     "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers"},
    {"property_priority", "sat: Chart",
     "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers"},
    {"property_priority", "E<> p", "1"},
    {"property_priority", "Pr[<=10](<> p)", "Priorities are not supported (typed 10)"},
    {"property_priority", "Pr (<>[0,10] p)", "Priorities are not supported (typed 15)"},
    // What the type checker refuses leaves no record.
    {"property_handshake", "E<> q", "$Unknown_identifier: q"},
    // Dynamic templates: only statistical queries.
    {"property_dynamic", "E<> p", "Dynamic templates are only supported for SMC queries"},
    {"property_dynamic", "Pr[<=10](<> p)", "10"},
};

TEST(PropertyBuilder, TypesAndRefusalsByModel) {
  for (const Case &c : kCases) {
    // Loaded anew for each row, so that nothing a parse does to the model reaches the next row.
    exploration_test::LoadedModel model = load(c.model);
    EXPECT_EQ(outcome(model, c.query), c.outcome) << c.model << ": " << c.query;
  }
}

TEST(PropertyBuilder, EachParseStartsFromNoRecords) {
  exploration_test::LoadedModel model = load("property_handshake");
  PropertyBuilderRef builder(new PropertyBuilder(model.parsed.get()));
  builder->parse("E<> p\nA[] not deadlock\n");
  ASSERT_EQ(builder->getProperties().size(), 2U);
  // Both references are read before the next parse, which drops these records.
  const property_t &first = builder->getProperties().front();
  const property_t &second = builder->getProperties().back();
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(first.type, PROP_EF);
  EXPECT_EQ(first.line, 1);
  EXPECT_EQ(second.number, 1);
  EXPECT_EQ(second.type, PROP_AG);
  EXPECT_EQ(second.line, 2);

  // The same builder is used again on purpose: one record numbered 0 shows that neither the old
  // records nor their count carry over.
  builder->parse("E[] p");
  ASSERT_EQ(builder->getProperties().size(), 1U);
  EXPECT_EQ(builder->getProperties().front().number, 0);
  EXPECT_EQ(builder->getProperties().front().type, PROP_EG);
  EXPECT_FALSE(model.parsed->hasErrors());
}

// What the query text itself gets wrong ends the parse as a fault of the user, never as a model
// error or an internal one.
TEST(PropertyBuilder, FaultsOfTheQueryTextAreUserFaults) {
  exploration_test::LoadedModel model = load("property_handshake");
  struct FaultCase {
    const char *query;
    const char *message;
  };
  const FaultCase kFaults[] = {
      {"sat: Nope", "$No_such_scenario: Nope"},
      {"sat: p", "$Not_a_LSC_template: p"},
  };
  for (const FaultCase &c : kFaults) {
    PropertyBuilderRef builder(new PropertyBuilder(model.parsed.get()));
    try {
      builder->parse(c.query);
      // Reached only when parse() returns normally. It records the failure without leaving the
      // loop, so the checks below and the remaining queries still run.
      ADD_FAILURE() << c.query << ": accepted";
    } catch (const UserFault &e) {
      EXPECT_STREQ(e.what(), c.message) << c.query;
    }
    // The builder must stay usable after the throw and hold no half-made record.
    EXPECT_TRUE(builder->getProperties().empty()) << c.query;
    EXPECT_FALSE(model.parsed->hasErrors()) << c.query;
  }
  PropertyBuilderRef builder(new PropertyBuilder(model.parsed.get()));
  try {
    // Called directly with an empty type and expression; the declaration callbacks have to refuse
    // with the same exception type as a bad query.
    builder->addVariable(VEXA::type_t(), "v", VEXA::expression_t());
    ADD_FAILURE() << "a variable declared";
  } catch (const UserFault &e) {
    EXPECT_STREQ(e.what(), "addVariable is not supported");
  }
  try {
    builder->addFunction(VEXA::type_t(), "f");
    ADD_FAILURE() << "a function declared";
  } catch (const UserFault &e) {
    EXPECT_STREQ(e.what(), "addFunction is not supported");
  }
}

// The bounded scenario form comes from the scenario translation, not from a query text; it types
// like the plain one.
TEST(PropertyBuilder, BoundedScenarioFormIsAScenario) {
  exploration_test::LoadedModel model = load("property_handshake");
  PropertyBuilderRef builder(new PropertyBuilder(model.parsed.get()));
  builder->parse("E<> p");
  ASSERT_EQ(builder->getProperties().size(), 1U);
  // Operand 0 of the parsed "E<> p" is p, a ready expression to build from. It is held by value
  // because typeProperty() below changes the records it was taken from.
  const VEXA::expression_t flag = builder->getProperties().front().expression[0];
  // Goes round the parser: p serves as both operands, since only the kind of the top node matters
  // to this check.
  builder->typeProperty(
      VEXA::expression_t::createBinary(VEXA::SCENARIO_BOUNDS, flag, flag, VEXA::position_t()));
  EXPECT_EQ(builder->getProperties().back().type, PROP_SCENARIO);
  // A kind that is no property form at the top level is reported by a TypeException, not by a
  // UserFault as for bad query text.
  EXPECT_THROW(
      builder->typeProperty(VEXA::expression_t::createUnary(VEXA::PMAX, flag, VEXA::position_t())),
      VEXA::TypeException);
}

} // namespace
