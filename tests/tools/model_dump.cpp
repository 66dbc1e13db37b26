// model-dump: reads an XML model file the way an upload does (system builder, optionally the
// type checker) and prints every error and warning with its path, lines, columns and the quoted
// element text, then the parsed model.
//
//   model-dump [--old] [--no-check] model.xml
//
// Exit status: 0 without model errors, 1 with model errors, 2 when the document could not be
// read at all.
#include "model_print.h"
#include "vexa/builders/system_builder.h"
#include "vexa/query_list.h"
#include "vexa/records.h"
#include "vexa/system.h"
#include "vexa/xml/xml_reader.h"
#ifdef KARVEL_HAVE_TYPECHECKER
#include "vexa/typechecker/type_checker.h"
#endif

#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace VEXA;
using model_print::printReports;

int main(int argc, char **argv) {
  bool newSyntax = true;
  bool check = true;
  const char *file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--old") == 0)
      newSyntax = false;
    else if (std::strcmp(argv[i], "--no-check") == 0)
      check = false;
    else
      file = argv[i];
  }
  if (!file) {
    std::cerr << "usage: model-dump [--old] [--no-check] model.xml\n";
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "model-dump: cannot open " << file << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string document = text.str();

  TimedAutomataSystem system;
  QueryList queries;
  try {
    SystemBuilder builder(&system);
    if (parseXMLModelFile(file, &builder, newSyntax, queries) != 0) {
      std::cerr << "model-dump: " << file << " is no XML document\n";
      return 2;
    }
  } catch (const std::exception &e) {
    std::cerr << "model-dump: " << e.what() << "\n";
    return 2;
  }
#ifdef KARVEL_HAVE_TYPECHECKER
  if (check && !system.hasErrors()) {
    TypeChecker checker(&system);
    system.accept(checker);
  }
#else
  (void)check;
#endif

  printReports("error", system.getErrors(), document);
  printReports("warning", system.getWarnings(), document);

  model_print::printModel(system);
  for (std::size_t i = 0; i < queries.size(); ++i)
    std::cout << "query " << queries[i].formula << "  // " << queries[i].comment << "\n";
  return system.hasErrors() ? 1 : 0;
}
