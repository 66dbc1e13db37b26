#pragma once
// A model checker over an XML model text, as the concrete simulator's commands use one: for the
// tests of the measure of a concrete state's moves (its listing, offers and chart segments).

#include <memory>
#include <string>

#include "base/object.h"
#include "checker/checker_stages.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace smc_test {

/// The checker of one model text; `checker` is null when the text does not parse, check or
/// compile.
struct MeasureKit {
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  Options options;
  base::ObjectRef<ModelChecker> checker;

  explicit MeasureKit(const std::string &model) {
    installCheckerStages();
    if (VEXA::parseXMLBuffer(model.c_str(), parsed.get(), true) != 0 || parsed->hasErrors())
      return;
    base::ObjectRef<ModelChecker> built(new ModelChecker(parsed.get(), options));
    built->setModelDocument(model, true);
    built->initialise();
    if (built->getSystem() != nullptr)
      checker = built;
  }

  System &system() { return *checker->getSystem(); }
};

} // namespace smc_test
