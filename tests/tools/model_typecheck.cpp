// model-typecheck: uploads an XML model file the way the server does (build, then type check
// after a clean build) and prints every error and warning with its source range, line and
// column. With --types it then prints each expression of the model with the type it was given.
//
//   model-typecheck [--old] [--types] model.xml
//
// Exit status: 0 without model errors, 1 with model errors, 2 when the file cannot be read.
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vexa/records.h"
#include "vexa/system.h"
#include "vexa/system_visitor.h"
#include "vexa/typechecker/model_entry.h"

namespace {

using namespace VEXA;

void printReports(const char *kind, const std::vector<VEXA::error_t> &reports) {
  for (const VEXA::error_t &e : reports) {
    std::cout << kind << " [" << e.startPosition << ", " << e.endPosition << "]: " << e.toString()
              << "\n";
  }
}

/// Prints "what: text : type" for every non-empty expression of the model, in walk order.
class TypePrinter : public SystemVisitor {
public:
  void visitSystemBefore(TimedAutomataSystem *system) override {
    print("before update", system->getBeforeUpdate());
    print("after update", system->getAfterUpdate());
  }
  bool visitTemplateBefore(template_t &templ) override {
    std::cout << "template " << templ.uid.getName() << "\n";
    return true;
  }
  void visitVariable(variable_t &variable) override {
    print("initialiser of " + variable.uid.getName(), variable.expr);
  }
  void visitLocation(location_t &location) override {
    print("invariant of " + location.uid.getName(), location.invariant);
    print("cost rate of " + location.uid.getName(), location.costRate);
    print("exponential rate of " + location.uid.getName(), location.exponentialRate);
  }
  void visitEdge(edge_t &edge) override {
    const std::string name = "edge " + std::to_string(edge.nr);
    print(name + " guard", edge.guard);
    print(name + " synchronisation", edge.sync);
    print(name + " update", edge.assign);
    print(name + " probability", edge.prob);
  }
  void visitProgressMeasure(progress_t &progress) override {
    print("progress guard", progress.guard);
    print("progress measure", progress.measure);
  }

private:
  static void print(const std::string &what, const expression_t &e) {
    if (e.empty()) {
      return;
    }
    std::string text;
    try {
      text = e.toString();
    } catch (const std::exception &) {
      text = "<unprintable>";
    }
    const type_t type = e.getType();
    std::cout << "  " << what << ": " << text << " : "
              << (type.unknown() ? std::string("untyped") : type.toString()) << "\n";
  }
};

} // namespace

int main(int argc, char **argv) {
  bool newSyntax = true;
  bool types = false;
  const char *file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--old") == 0) {
      newSyntax = false;
    } else if (std::strcmp(argv[i], "--types") == 0) {
      types = true;
    } else {
      file = argv[i];
    }
  }
  if (!file) {
    std::cerr << "usage: model-typecheck [--old] [--types] model.xml\n";
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "model-typecheck: cannot open " << file << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string document = text.str();

  TimedAutomataSystem system;
  try {
    if (parseXMLBuffer(document.c_str(), &system, newSyntax) != 0) {
      std::cerr << "model-typecheck: " << file << " is no XML document\n";
      return 2;
    }
  } catch (const std::exception &e) {
    std::cerr << "model-typecheck: " << e.what() << "\n";
    return 2;
  }
  printReports("error", system.getErrors());
  printReports("warning", system.getWarnings());
  if (types) {
    TypePrinter printer;
    system.accept(printer);
  }
  return system.hasErrors() ? 1 : 0;
}
