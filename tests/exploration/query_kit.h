#pragma once
// Compiles a query over a model loaded with model_loader.h the way the model checker compiles a
// property: parsed as the operand of "E<>" over the checked model, type-checked, and compiled
// into a state formula by the model's own compiler.

#include <stdexcept>
#include <string>
#include <vector>

#include "model_loader.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/typechecker/type_checker.h"

namespace exploration_test {

/// Keeps every finished query instead of filing it with the model.
class QueryCatcher : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

/// The compiled state formula of "E<> `formula`". Every "deadlock" in it stands for
/// `deadlock`. Throws std::runtime_error when the text does not parse or check.
inline ExpressionRef compileQuery(LoadedModel &model, const std::string &formula,
                                  const ExpressionRef &deadlock = ExpressionRef()) {
  VEXA::TimedAutomataSystem &parsed = *model.parsed;
  const std::size_t errors = parsed.getErrors().size();
  QueryCatcher catcher(&parsed);
  const std::string text = "E<> " + formula;
  VEXA::parsePropertyBuffer(text.c_str(), &catcher);
  if (catcher.queries.empty() || parsed.getErrors().size() != errors) {
    throw std::runtime_error("query does not parse: " + formula);
  }
  VEXA::TypeChecker checker(&parsed);
  checker.checkProperty(catcher.queries.back());
  if (parsed.getErrors().size() != errors) {
    throw std::runtime_error("query does not check: " + formula + ": " +
                             parsed.getErrors()[errors].message);
  }
  return model.compiler->createStateFormula(catcher.queries.back()[0], deadlock);
}

/// The path of a fixture file of the exploration tests.
inline std::string fixturePath(const std::string &name) {
  return std::string(KARVEL_TEST_DIR) + "/fixtures/" + name;
}

} // namespace exploration_test
