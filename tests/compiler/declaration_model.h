#pragma once
// A model read from XML and type-checked, whose global declarations the compile driver turns
// into runtime variables. The process-wide channel table is emptied before each model, as the
// model checker does between two loaded models.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../tools/xml_text.h"
#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/variable.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace declaration_test {

/// A whole document around `globals`: one template P with one location, and `system P;`.
inline std::string globalsDocument(const std::string &globals) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
         test_tools::xmlEscaped(globals) +
         "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
         "<init ref=\"a\"/></template><system>system P;</system></nta>";
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DeclarationModel {
public:
  /// Parses and type-checks `document`; `errors` lists the model's errors.
  explicit DeclarationModel(const std::string &document) {
    clearChannels();
    VEXA::parseXMLBuffer(document.c_str(), &model, true);
    for (const auto &e : model.getErrors()) {
      errors += e.toString() + ";";
    }
    compiler = CompilerRef(new Compiler(&model));
  }
  ~DeclarationModel() { clearChannels(); }

  System &compile() {
    system = compiler->compile();
    return *system;
  }

  /// The root-scope symbol of a global name; null when there is none.
  Symbol *global(const std::string &name) const {
    for (Symbol *s = compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (s->name == name) {
        return s;
      }
    }
    return nullptr;
  }
  /// The first runtime variable of a global name.
  Variable &variable(const std::string &name) const {
    Symbol *s = global(name);
    EXPECT_NE(s, nullptr) << name;
    return *compiler->getVariable(s->getOffset());
  }

  /// The text of the global declarations that `at` covers; "?" when it lies elsewhere.
  std::string quote(VEXA::position_t at, const std::string &globals) const {
    const auto &line = model.findPosition(static_cast<std::uint32_t>(at.start));
    if (line.path.find("declaration") == std::string::npos) {
      return "?";
    }
    // The entry's offset counts from the beginning of its own text.
    const std::size_t from = at.start - line.position + line.offset;
    if (from > globals.size()) {
      return "?";
    }
    return globals.substr(from, static_cast<std::size_t>(at.end - at.start));
  }

  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  SystemRef system;
  std::string errors;
};

} // namespace declaration_test
