#include "vexa/typechecker/model_entry.h"

#include "vexa/builders/system_builder.h"
#include "vexa/system.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/xml/xml_reader.h"

namespace VEXA {

int parseXMLBuffer(const char *buffer, TimedAutomataSystem *system, bool newSyntax) {
  {
    SystemBuilder builder(system);
    int result = parseXMLModelBuffer(buffer, &builder, newSyntax);
    if (result != 0) {
      return result;
    }
  }
  // Type errors of a model that did not build would only repeat its build errors.
  if (!system->hasErrors()) {
    TypeChecker checker(system, false);
    system->accept(checker);
  }
  return 0;
}

} // namespace VEXA
