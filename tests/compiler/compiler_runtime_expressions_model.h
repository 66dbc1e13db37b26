#pragma once
// A model read from XML and type-checked like an upload: its globals, a template P whose
// locations carry the given invariants, and one edge per given label list. The compiler is
// prepared and the globals laid out as the test model does (integers and doubles as frame
// variables whose values live in the variables, clocks as clocks of the system, the reference
// clock first). Queries are parsed and type-checked over it like the model checker's; the state
// formula under test is the operand of an E<> query.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler_test_model.h"
#include "model/constraint_expression.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/xml/xml_reader.h"

namespace runtime_test {

/// Keeps every finished query instead of filing it with the model.
class QueryBuilder : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

class QueryModel {
public:
  explicit QueryModel(const std::string &globals, const std::vector<std::string> &invariants = {},
                      const std::vector<std::vector<compiler_test::Label>> &edges = {})
      : builder_(&model) {
    using test_tools::xmlEscaped;
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                      xmlEscaped(globals) + "</declaration><template><name>P</name>";
    for (std::size_t k = 0; k <= invariants.size(); ++k) {
      const std::string id = "l" + std::to_string(k);
      doc += "<location id=\"" + id + "\"><name>L" + std::to_string(k) + "</name>";
      if (k < invariants.size()) {
        doc += "<label kind=\"invariant\">" + xmlEscaped(invariants[k]) + "</label>";
      }
      doc += "</location>";
    }
    doc += "<init ref=\"l0\"/>";
    for (const auto &labels : edges) {
      doc += "<transition><source ref=\"l0\"/><target ref=\"l0\"/>";
      for (const compiler_test::Label &l : labels) {
        doc += "<label kind=\"" + l.kind + "\">" + xmlEscaped(l.text) + "</label>";
      }
      doc += "</transition>";
    }
    doc += "</template><system>system P;</system></nta>";
    VEXA::parseXMLModelBuffer(doc.c_str(), &builder_, true);
    if (!model.hasErrors()) {
      VEXA::TypeChecker checker(&model);
      model.accept(checker);
    }
    for (const auto &e : model.getErrors()) {
      errors += e.toString() + ";";
    }
    compiler = CompilerRef(new Compiler(&model));
    compiler->prepare();
    if (errors.empty()) {
      layOutGlobals();
    }
  }

  /// The operand of "E<> `text`", type-checked as a query.
  VEXA::expression_t formula(const std::string &text) { return query("E<> " + text)[0]; }

  /// One query, type-checked as a property. Throws when it does not parse or check.
  VEXA::expression_t query(const std::string &text) {
    const std::size_t before = builder_.queries.size();
    const std::size_t errorCount = model.getErrors().size();
    VEXA::parsePropertyBuffer(text.c_str(), &builder_);
    if (builder_.queries.size() == before || model.getErrors().size() != errorCount) {
      throw std::runtime_error("query does not parse: " + text);
    }
    VEXA::expression_t q = builder_.queries.back();
    VEXA::TypeChecker checker(&model);
    checker.checkProperty(q);
    if (model.getErrors().size() != errorCount) {
      throw std::runtime_error("query does not check: " + text + ": " +
                               model.getErrors()[errorCount].message);
    }
    return q;
  }

  VEXA::location_t &location(std::size_t k) { return model.getTemplates().front().locations.at(k); }
  VEXA::edge_t &edge(std::size_t k) { return model.getTemplates().front().edges.at(k); }

  Symbol *global(const std::string &name) {
    for (Symbol *s = compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (s->name == name) {
        return s;
      }
    }
    throw std::runtime_error("no global " + name);
  }
  /// The variable number of the global `name`.
  std::int32_t number(const std::string &name) { return global(name)->getOffset(); }
  Variable &variable(const std::string &name) { return *compiler->getVariable(number(name)); }
  System &system() { return *compiler->getSystem(); }
  Program &program() { return *compiler->getProgram(); }

  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  std::string errors;

private:
  void layOutGlobals() {
    Compiler &c = *compiler;
    for (Symbol *s = c.getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (!holdsValues(s->type)) {
        continue;
      }
      if (s->type.stripArray().is(VEXA::CLOCK)) {
        // One clock per element, numbered in a row from the first.
        const std::int32_t cells = s->type.is(VEXA::ARRAY) ? arrayCells(s->type) : 1;
        Variable *first = nullptr;
        for (std::int32_t k = 0; k < cells; ++k) {
          Variable *clock = system().addClock(
              cells == 1 ? s->name : s->name + "[" + std::to_string(k) + "]", 0.0, false);
          first = first != nullptr ? first : clock;
        }
        c.layoutSymbol(*s);
        s->setOffset(first->getNumber());
        continue;
      }
      c.addFrameVariables("", *s, false);
      if (!s->value.empty() && s->value.getKind() != VEXA::LIST && s->size == 1 &&
          !s->type.is(VEXA::DOUBLE)) {
        c.getVariable(s->getOffset())->setValue(nullptr, c.evaluateConstant(s->value));
      }
    }
  }

  std::int32_t arrayCells(const VEXA::type_t &type) {
    const auto [lower, upper] = type.getArraySize().getRange();
    return compiler->evaluateConstant(upper) - compiler->evaluateConstant(lower) + 1;
  }

  QueryBuilder builder_;
};

} // namespace runtime_test
