// model-compile: reads an XML model file the way an upload does (system builder and type
// checker), compiles it, and prints the compiled system. With KARVEL_COMPILE_ONLY set the
// compiler writes its compiled-model dump instead and ends the process; with KARVEL_DEBUG_VM it
// writes its symbol table, layout and listing to standard error first. With --scenario it then
// translates the named scenario chart into an observer added to the model, as the model checker
// does for a scenario query, and prints the changed model (the model dump) instead of the
// compiled system.
//
//   model-compile [--old] [--quiet] [--scenario NAME] model.xml
//
// Exit status: 0 when the model compiled (and translated), 1 for model errors (type errors, a
// compile error or a failed translation, each printed with its path, its lines and columns and
// the quoted element text where it has one), 2 when the document could not be read at all or no
// scenario has the name, 3 for an internal fault.
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/scenario_translator.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/transition.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"
#include "vexa/xml/xml_reader.h"

#include "model_print.h"
#include "process_tables.h"

namespace {

using model_print::printReports;
using model_tools::ProcessTables;

/// Translates the scenario chart `name` of the compiled model and prints the changed model
/// unless `quiet`.
int translate(VEXA::TimedAutomataSystem &model, Compiler &compiler, System &system,
              const std::string &name, const std::string &document, bool quiet) {
  VEXA::symbol_t symbol;
  if (!model.getGlobals().frame.resolve(name, symbol) ||
      symbol.getType().getKind() != VEXA::LSC_INSTANCE || symbol.getData() == nullptr) {
    std::cerr << "model-compile: no scenario named " << name << "\n";
    return 2;
  }
  // A chart template is its own instance; an instantiated chart is an instance record.
  VEXA::instance_t *instance = nullptr;
  for (VEXA::template_t &t : model.getTemplates()) {
    if (t.uid == symbol) {
      instance = &t;
    }
  }
  if (instance == nullptr) {
    instance = static_cast<VEXA::instance_t *>(symbol.getData());
  }
  try {
    Composer composer(&model, &compiler, instance, &system);
    composer.translate();
  } catch (const std::runtime_error &e) {
    std::cout << "error: " << e.what() << "\n";
    printReports("error", model.getErrors(), document);
    return 1;
  }
  printReports("error", model.getErrors(), document);
  if (!quiet) {
    model_print::printModel(model);
  }
  return model.hasErrors() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
  bool newSyntax = true;
  bool quiet = false;
  const char *file = nullptr;
  const char *scenario = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--old") {
      newSyntax = false;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--scenario" && i + 1 < argc) {
      scenario = argv[++i];
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) {
    std::cerr << "usage: model-compile [--old] [--quiet] [--scenario NAME] model.xml\n";
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "model-compile: cannot open " << file << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string document = text.str();

  VEXA::TimedAutomataSystem model;
  try {
    if (VEXA::parseXMLBuffer(document.c_str(), &model, newSyntax) != 0) {
      std::cerr << "model-compile: " << file << " is no XML document\n";
      return 2;
    }
  } catch (const std::exception &e) {
    std::cerr << "model-compile: " << e.what() << "\n";
    return 2;
  }
  if (model.hasErrors()) {
    printReports("error", model.getErrors(), document);
    printReports("warning", model.getWarnings(), document);
    return 1;
  }

  ProcessTables tables;
  CompilerRef compiler(new Compiler(&model));
  try {
    SystemRef system = compiler->compile();
    printReports("warning", model.getWarnings(), document);
    if (scenario != nullptr) {
      return translate(model, *compiler, *system, scenario, document, quiet);
    }
    if (!quiet) {
      system->print(std::cout);
    }
  } catch (const CompileError &e) {
    model.addError(e.getPosition().start, e.getPosition().end, e.what());
    printReports("error", model.getErrors(), document);
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "model-compile: " << e.what() << "\n";
    return 3;
  }
  return 0;
}
