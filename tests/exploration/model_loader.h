#pragma once
// Loads an XML model file for the tests, tools and benchmarks of the exploration engine the way
// the model checker does: read and type-check it, compile it into a runtime System, and give the
// whole lot one owner. Header only, so that a benchmark can use it without a library of its own.
//
// The compiler learns whole models piece by piece; `LoadedModel::complete` tells whether this
// build's compiler turned the model's processes into runtime processes, so that callers can skip
// instead of testing an empty system.

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace exploration_test {

/// A checked, compiled model. The parsed model outlives the compiler, the compiler the System's
/// users; the channel table the compile filled is emptied when the model goes.
struct LoadedModel {
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed;
  base::ObjectRef<Compiler> compiler;
  SystemRef system;

  LoadedModel() = default;
  LoadedModel(LoadedModel &&) = default;
  LoadedModel &operator=(LoadedModel &&) = default;
  ~LoadedModel() {
    if (compiler) {
      system = SystemRef();
      compiler = base::ObjectRef<Compiler>();
      clearChannels();
    }
  }

  /// Whether the compile produced every process the model instantiates.
  bool complete() const {
    return system && system->getProcessCount() > 0 &&
           static_cast<std::size_t>(system->getProcessCount()) >= parsed->getProcesses().size();
  }
};

/// Compiles `model.parsed`, which read and type-checked without errors, and runs what the model
/// checker does once after the compile: the outgoing-edge lists, loop entries and clock bounds
/// the stages read. `CompileError` propagates with its position; the parsed model stays.
inline void compileLoadedModel(LoadedModel &model) {
  clearChannels();
  model.compiler = base::ObjectRef<Compiler>(new Compiler(model.parsed.get()));
  model.system = model.compiler->compile();
  model.system->analyseProcesses();
  model.system->computeClockUsage();
}

/// Reads, checks and compiles the document text. Throws std::runtime_error with the first model
/// error ("path: message") or the compiler's message.
inline LoadedModel compileModelText(const std::string &text, const std::string &name,
                                    bool newSyntax = true) {
  LoadedModel model;
  model.parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  if (VEXA::parseXMLBuffer(text.c_str(), model.parsed.get(), newSyntax) != 0) {
    throw std::runtime_error(name + ": no XML document");
  }
  if (model.parsed->hasErrors()) {
    throw std::runtime_error(name + ": " + model.parsed->getErrors().front().toString());
  }
  try {
    compileLoadedModel(model);
  } catch (const CompileError &e) {
    throw std::runtime_error(name + ": " + e.what());
  }
  return model;
}

/// `compileModelText` of a file.
inline LoadedModel loadModel(const std::string &path, bool newSyntax = true) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(path + ": cannot be read");
  }
  std::ostringstream text;
  text << in.rdbuf();
  return compileModelText(text.str(), path, newSyntax);
}

} // namespace exploration_test
