#pragma once
// A small model read from XML text and type-checked, compiled with its global variables as
// frame variables (values kept in the variables, outside any state) so that code runs without a
// state, and clocks as clocks of the system. Test expressions are the labels of the edges of
// one template, in document order.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../tools/xml_text.h"
#include "compiler/compiler.h"
#include "compiler/instruction_set.h"
#include "model/exceptions.h"
#include "model/variable.h"
#include "vexa/kind.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace compiler_test {

/// One edge label: kind "guard", "assignment", "select" or "synchronisation" and its text.
struct Label {
  std::string kind;
  std::string text;
};

class TestModel {
public:
  /// `edges`: the labels of each edge of template P (one location A). `optimise` switches the
  /// program's peephole optimiser.
  TestModel(const std::string &globals, const std::vector<std::vector<Label>> &edges,
            bool optimise = false) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                      test_tools::xmlEscaped(globals) +
                      "</declaration><template><name>P</name><location id=\"a\"><name>A</name>"
                      "</location><init ref=\"a\"/>";
    for (const auto &labels : edges) {
      doc += "<transition><source ref=\"a\"/><target ref=\"a\"/>";
      for (const Label &l : labels) {
        doc += "<label kind=\"" + l.kind + "\">" + test_tools::xmlEscaped(l.text) + "</label>";
      }
      doc += "</transition>";
    }
    doc += "</template><system>system P;</system></nta>";
    status = VEXA::parseXMLBuffer(doc.c_str(), &model, true);
    for (const auto &e : model.getErrors()) {
      errors += e.toString() + ";";
    }
    compiler = CompilerRef(new Compiler(&model));
    compiler->prepare();
    program().setOptimising(optimise);
    if (errors.empty()) {
      layOutGlobals();
    }
  }

  Program &program() { return *compiler->getProgram(); }
  System &system() { return *compiler->getSystem(); }

  VEXA::edge_t &edge(std::size_t i) {
    auto &edges = model.getTemplates().front().edges;
    return edges.at(i);
  }
  VEXA::expression_t update(std::size_t i) { return edge(i).assign; }
  VEXA::expression_t guard(std::size_t i) { return edge(i).guard; }

  Symbol *global(const std::string &name) {
    for (Symbol *s = compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (s->name == name) {
        return s;
      }
    }
    return nullptr;
  }
  Variable &variable(const std::string &name) {
    return *compiler->getVariable(global(name)->getOffset());
  }

  /// Emits `e` as a value and runs it without a state; returns the integer result.
  std::int32_t run(const VEXA::expression_t &e) {
    const std::int32_t start = program().getAddress();
    compiler->emitValue(e);
    program().emit(VEXA::position_t(), Program::halt);
    const std::int32_t r = program().execute(nullptr, start);
    return program().getIntResult(r);
  }

  /// The instructions from `start` to the end: "mnemonic operands" joined by "; ", jump targets
  /// written as "+offset" from `start`.
  std::string listing(std::int32_t start) {
    std::ostringstream out;
    const auto code = program().getCode();
    for (std::int32_t a = start; a < program().getCodeSize();) {
      const auto opcode = program().getOpcode(a);
      const auto &info = bytecode::info(opcode);
      out << (a == start ? "" : "; ") << info.mnemonic;
      if (opcode == Program::doublePush) {
        out << ' ' << bytecode::joinDouble(code[a + 1], code[a + 2]);
      } else if (opcode == Program::jmp || opcode == Program::jmpz) {
        out << " +" << code[a + 1] - start; // targets relative to the listing's start
      } else {
        for (std::int32_t k = 1; k <= info.operands; ++k) {
          out << ' ' << code[a + k];
        }
      }
      a += info.operands + 1;
    }
    return out.str();
  }
  /// The code of `e` (emitExpression, no halt), listed.
  std::string code(const VEXA::expression_t &e) {
    const std::int32_t start = program().getAddress();
    compiler->emitExpression(e);
    return listing(start);
  }

  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  int status = -1;
  std::string errors;

private:
  void layOutGlobals() {
    Compiler &c = *compiler;
    for (Symbol *s = c.getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (!holdsValues(s->type)) {
        continue;
      }
      if (s->type.is(VEXA::CLOCK) && !s->type.is(VEXA::ARRAY)) {
        Variable *clock = system().addClock(s->name, 0.0, false);
        s->setOffset(clock->getNumber());
        s->size = 1;
        continue;
      }
      c.addFrameVariables("", *s, false);
      if (!s->value.empty() && s->value.getKind() != VEXA::LIST && s->size == 1) {
        Variable *v = c.getVariable(s->getOffset());
        if (s->type.is(VEXA::DOUBLE)) {
          const std::int32_t start = program().getAddress();
          c.emitDouble(s->value, true);
          program().emit(VEXA::position_t(), Program::halt);
          program().execute(nullptr, start);
          v->setDouble(nullptr, program().getResultDoubles().back());
        } else {
          v->setValue(nullptr, c.evaluateConstant(s->value));
        }
      }
    }
  }
};

} // namespace compiler_test
