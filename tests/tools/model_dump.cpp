// model-dump: reads an XML model file the way an upload does (system builder, optionally the
// type checker) and prints every error and warning with its path, lines, columns and the quoted
// element text, then the parsed model.
//
//   model-dump [--old] [--no-check] model.xml
//
// Exit status: 0 without model errors, 1 with model errors, 2 when the document could not be
// read at all.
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

namespace {

using namespace VEXA;

std::string indent(const std::string &text, const char *prefix) {
  std::string out = prefix;
  for (char c : text) {
    out += c;
    if (c == '\n')
      out += prefix;
  }
  return out;
}

void printReports(const char *kind, const std::vector<VEXA::error_t> &reports,
                  const std::string &document) {
  for (const VEXA::error_t &e : reports) {
    std::cout << kind << ": " << e.toString() << "\n";
    if (!e.start.path.empty())
      std::cout << indent(getTextAtXPath(document.c_str(), e.start.path), "  | ") << "\n";
  }
}

void printTemplate(const template_t &t) {
  std::cout << (t.isTA ? "template " : "scenario ") << t.uid.getName() << "(" << t.writeParameters()
            << ")";
  if (!t.isTA)
    std::cout << " type \"" << t.type << "\" mode \"" << t.mode << "\"";
  std::cout << " {\n";
  const std::string decls = t.toString();
  if (!decls.empty())
    std::cout << indent(decls, "  ") << "\n";
  for (const location_t &l : t.locations)
    std::cout << "  " << l.toString() << "\n";
  for (const branchpoint_t &b : t.branchpoints)
    std::cout << "  BRANCHPOINT (" << b.uid.getName() << ")\n";
  if (t.init != symbol_t())
    std::cout << "  INIT " << t.init.getName() << "\n";
  for (const edge_t &e : t.edges)
    std::cout << indent(e.toString(), "  ") << (e.control ? "" : " (uncontrollable)") << "\n";
  for (const instance_line_t &line : t.instances)
    std::cout << "  INSTANCE " << line.instanceNr << " " << line.uid.getName() << "\n";
  if (!t.isTA)
    std::cout << "  PRECHART " << (t.hasPrechart ? "yes" : "no") << "\n";
  for (const lsc_region_t &region : t.getRegions())
    std::cout << "  at " << region.getLocation() << (region.isInPrechart() ? " prechart " : " ")
              << region.toString() << "\n";
  std::cout << "}\n";
}

} // namespace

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

  const std::string globals = system.getGlobals().toString();
  if (!globals.empty())
    std::cout << globals << "\n";
  for (const template_t &t : system.getTemplates())
    printTemplate(t);
  for (const instance_t &p : system.getProcesses())
    std::cout << "process " << p.uid.getName() << " = "
              << (p.templ ? p.templ->uid.getName() : std::string("?")) << "(" << p.writeArguments()
              << ")\n";
  for (std::size_t i = 0; i < queries.size(); ++i)
    std::cout << "query " << queries[i].formula << "  // " << queries[i].comment << "\n";
  return system.hasErrors() ? 1 : 0;
}
