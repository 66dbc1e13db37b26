// model-compile: reads an XML model file the way an upload does (system builder and type
// checker), compiles it, and prints the compiled system. With KARVEL_COMPILE_ONLY set the
// compiler writes its compiled-model dump instead and ends the process; with KARVEL_DEBUG_VM it
// writes its symbol table, layout and listing to standard error first.
//
//   model-compile [--old] [--quiet] model.xml
//
// Exit status: 0 when the model compiled, 1 for model errors (type errors or a compile error,
// each printed with its path, its lines and columns and the quoted element text), 2 when the
// document could not be read at all.
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/transition.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"
#include "vexa/xml/xml_reader.h"

namespace {

std::string indent(const std::string &text, const char *prefix) {
  std::string out = prefix;
  for (char c : text) {
    out += c;
    if (c == '\n') {
      out += prefix;
    }
  }
  return out;
}

void printReports(const char *kind, const std::vector<VEXA::error_t> &reports,
                  const std::string &document) {
  for (const VEXA::error_t &e : reports) {
    std::cout << kind << ": " << e.toString() << "\n";
    if (!e.start.path.empty()) {
      std::cout << indent(VEXA::getTextAtXPath(document.c_str(), e.start.path), "  | ") << "\n";
    }
  }
}

/// The process-wide tables of a compiled model are emptied when it is dropped, as the model
/// checker does, so that a later model starts from channel 1.
struct ProcessTables {
  ~ProcessTables() {
    clearChannels();
    Transition::clearTable();
  }
};

} // namespace

int main(int argc, char **argv) {
  bool newSyntax = true;
  bool quiet = false;
  const char *file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--old") {
      newSyntax = false;
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) {
    std::cerr << "usage: model-compile [--old] [--quiet] model.xml\n";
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
