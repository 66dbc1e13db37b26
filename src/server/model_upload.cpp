// Loading a model: "newXMLSystem3" and "newXMLSystem2", and the life of the model checker that
// every other command builds over the current model.
#include <memory>
#include <stdexcept>
#include <string>

#include "compiler/compiler.h"
#include "compiler/program.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "server/error_records.h"
#include "server/protocol_error.h"
#include "server/server.h"
#include "server/system_description.h"
#include "vexa/exceptions.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"
#include "vexa/xml/xml_reader.h"

namespace server {
namespace {

/// A fault of the document itself rather than of a text in it (not well-formed XML, a structure
/// the reader refuses): recorded at `line` and `column` (from 1) of `text`, the document, which
/// the record quotes whole, as it quotes every record without an XML path. The record covers one
/// character at a known column, the whole line where only the line is known (`column` 0), and
/// nothing at the start of the document where neither is (`line` 0).
void addDocumentError(VEXA::TimedAutomataSystem &model, const std::string &text,
                      const std::string &message, long line, long column) {
  const bool placed = line > 0;
  if (!placed)
    line = 1;
  // Where that line begins in the document, and how long it is.
  std::size_t offset = 0;
  for (long counted = 1; counted < line && offset < text.size(); ++offset)
    if (text[offset] == '\n')
      ++counted;
  std::size_t length = text.find('\n', offset);
  length = (length == std::string::npos ? text.size() : length) - offset;
  // A line entry of its own, after every position the texts read so far took, so that the
  // record resolves to the document's line and column.
  std::uint32_t at = 0;
  try {
    at = model.findPosition(static_cast<std::uint32_t>(VEXA::position_t::noEnd)).position + 1;
  } catch (const std::logic_error &) {
    // no text was placed yet
  }
  model.addPosition(at, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(line),
                    std::string());
  if (!placed)
    model.addError(at, at, message);
  else if (column > 0)
    model.addError(at + static_cast<std::uint32_t>(column) - 1,
                   at + static_cast<std::uint32_t>(column), message);
  else
    model.addError(at, at + static_cast<std::uint32_t>(length), message);
}

/// Parses and type-checks `text` into `model`. Every fault of the text ends up in the model's
/// error list: also a document the reader cannot open (which would otherwise install an empty
/// model) and a document that is not well-formed or whose structure the reader refuses.
void readModel(VEXA::TimedAutomataSystem &model, const std::string &text, bool newSyntax) {
  try {
    if (VEXA::parseXMLBuffer(text.c_str(), &model, newSyntax) != 0 && !model.hasErrors())
      addDocumentError(model, text, "The model document could not be read", 0, 0);
  } catch (const VEXA::XMLDocumentError &e) {
    addDocumentError(model, text, e.what(), e.line(), e.column());
  } catch (const std::runtime_error &e) {
    addDocumentError(model, text, e.what(), 0, 0);
  } catch (const VEXA::NotSupportedException &e) {
    addDocumentError(model, text, e.what(), 0, 0);
  }
}

/// Whether the model was refused as too large to expand, or because an evaluation made while
/// compiling or testing it does not end. Such a model is refused like one with type errors: the
/// previous model stays current.
bool refusedKeepingCurrentModel(const VEXA::TimedAutomataSystem &model) {
  const std::string doesNotEnd = bytecode::failure::doesNotEnd(Program::kStepBudget);
  for (const VEXA::error_t &error : model.getErrors())
    if (error.message.rfind(kModelTooLarge, 0) == 0 || error.message == doesNotEnd)
      return true;
  return false;
}

/// Computes the initial state once as the last test of a model: an undefined one, or a fault of
/// the model's code met on the way, becomes an error of the model.
void testInitialState(VEXA::TimedAutomataSystem &model, System &system) {
  try {
    system.getInitialState(nullptr)->recycle();
  } catch (const InitialStateUndefinedException &) {
    model.addError(0, static_cast<std::uint32_t>(VEXA::position_t::noEnd),
                   "$The_initial_state_is_undefined");
  } catch (const CannotEvaluateExpression &e) {
    const VEXA::position_t at = e.getPosition();
    model.addError(static_cast<std::uint32_t>(at.start), static_cast<std::uint32_t>(at.end),
                   e.what(), e.getContext());
  }
}

} // namespace

void Server::newXMLSystem3() { newXMLSystem(3); }
void Server::newXMLSystem2() { newXMLSystem(2); }

void Server::releaseModelChecker() { currentModelChecker_ = nullptr; }

base::ObjectRef<ModelChecker> Server::buildModelChecker(VEXA::TimedAutomataSystem *model,
                                                        const std::string &text) {
  base::ObjectRef<ModelChecker> checker(new ModelChecker(model, options_.record));
  checker->setModelDocument(text, !oldSyntax_);
  checker->initialise();
  return checker;
}

ModelChecker &Server::ensureModelChecker() {
  // A scenario check, or a check whose preparation failed, leaves its checker without a compiled
  // System; the commands that read states need one, so such a checker is built afresh.
  if (currentModelChecker_ && currentModelChecker_->getSystem())
    return *currentModelChecker_;
  releaseModelChecker();
  if (!currentSystem_)
    throw ProtocolError("No system received");
  base::ObjectRef<ModelChecker> checker =
      buildModelChecker(currentSystem_.get(), currentModelText_);
  if (!checker->getSystem()) {
    // The model compiled when it was loaded; failing now is the options' doing, and the error
    // the compiler left in the model is the one to show.
    const std::string message = currentSystem_->hasErrors()
                                    ? currentSystem_->getErrors().back().message
                                    : std::string("$Compilation_failed");
    currentSystem_->clearErrors();
    throw ProtocolError("%s", message.c_str());
  }
  currentModelChecker_ = checker;
  return *currentModelChecker_;
}

ModelChecker &Server::ensureModelCheckerFor(void (*skipRequest)(Wire &)) {
  try {
    return ensureModelChecker();
  } catch (...) {
    skipRequest(wire_);
    throw;
  }
}

void Server::writeRejection(const VEXA::TimedAutomataSystem &model, const std::string &text) {
  wire_.write("ok\n");
  writeErrorList(wire_, "error", model.getErrors(), text);
  writeErrorList(wire_, "warning", model.getWarnings(), text);
  wire_.write(".\n0\n");
}

void Server::newXMLSystem(int variant) {
  releaseModelChecker();
  std::string text;
  if (!wire_.readBody(text))
    throw ProtocolError("Protocol violation when receiving system");
  lastModelText_ = text;

  auto model = std::make_unique<VEXA::TimedAutomataSystem>();
  readModel(*model, text, !oldSyntax_);
  if (model->hasErrors()) {
    writeRejection(*model, lastModelText_);
    return;
  }

  // The new model is compiled and tested before it replaces the current one, so that a failure
  // of the build (an exception) leaves the current model as it was.
  base::ObjectRef<ModelChecker> checker;
  try {
    checker = buildModelChecker(model.get(), text);
  } catch (const RuntimeError &e) {
    // The compiled model does not fit the runtime tables (more locations than they hold): the
    // model is too large, like one whose expansion the compiler refuses.
    model->addError(0, static_cast<std::uint32_t>(VEXA::position_t::noEnd),
                    std::string(kModelTooLarge) + e.what());
  }
  if (!model->hasErrors())
    testInitialState(*model, *checker->getSystem());
  if (model->hasErrors()) {
    writeRejection(*model, lastModelText_);
    checker = nullptr;
    if (!refusedKeepingCurrentModel(*model)) {
      // A model that fails only when compiled leaves no model behind.
      currentSystem_.reset();
      currentModelText_.clear();
    }
    return;
  }

  // The reply is made before the model is installed: an upload whose reply runs out of memory
  // gets the memory reply alone, and the model before it stays current.
  wire_.write("ok\n");
  writeErrorList(wire_, "warning", model->getWarnings(), text);
  wire_.write(".\n1\n");
  writeSystemDescription(wire_, *checker->getSystem(), variant);
  currentSystem_ = std::move(model);
  currentModelText_ = std::move(text);
  currentModelChecker_ = checker;
}

} // namespace server
