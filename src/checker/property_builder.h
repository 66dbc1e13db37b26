#pragma once
// Reads the property (query) texts to be verified: type-checks each property against the loaded
// model, refuses the forms that the model's features rule out, and keeps one record per accepted
// property with its type.

#include <list>

#include "base/object.h"
#include "checker/property.h"
#include "vexa/builders/statement_builder.h"
#include "vexa/typechecker/type_checker.h"

/// The builder that the property parser drives for one check. Refusals of a property go to the
/// model's error list at the property's range (so the caller reads them there); refusals of the
/// query text as such (an unknown scenario, a declaration in a query) end the parse with
/// `UserFault`. Counted; borrows the model, which must outlive it.
class PropertyBuilder : public VEXA::StatementBuilder, public base::Object {
public:
  explicit PropertyBuilder(VEXA::TimedAutomataSystem *model);
  ~PropertyBuilder() override;

  /// Called by the parser once per complete property: takes it off the expression stack,
  /// type-checks it, refuses the forms the model cannot take, then keeps a record and types it.
  /// Refusals throw `VEXA::TypeException`, which the parser reports as a model error.
  void property() override;
  /// Called before a scenario property is built: `UserFault` "$No_such_scenario: <name>" when the
  /// name is unknown, "$Not_a_LSC_template: <name>" when it names something else.
  void scenario(const char *name) override;
  /// Drops the records of the last parse, then parses `text` with this builder.
  void parse(const char *text) override;
  /// A property cannot declare anything: `UserFault` "addVariable is not supported".
  VEXA::variable_t *addVariable(VEXA::type_t type, const char *name,
                                VEXA::expression_t init) override;
  /// `UserFault` "addFunction is not supported".
  bool addFunction(VEXA::type_t type, const char *name) override;
  /// Sets the type of the last record from the kind of `expression`, then refuses the
  /// statistical forms and the synchronisation the model cannot take with that type; the record
  /// stays, typed, when a refusal comes after the typing.
  virtual void typeProperty(VEXA::expression_t expression);

  bool isPropertyBuilder() override { return true; }

  /// The records of the last parse, in the order the properties were read.
  std::list<property_t> &getProperties() { return properties; }

private:
  VEXA::TypeChecker checker;
  std::list<property_t> properties;
};

using PropertyBuilderRef = base::ObjectRef<PropertyBuilder>;
