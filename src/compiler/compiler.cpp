/*
 * Drives the compilation of a parsed model into a runtime system. It sets up an empty system,
 * program and root scope, turns the global symbols into variables, builds the processes and then
 * copies the model's feature flags. The steps share the current scope, through which names are
 * resolved, and the program, to which code is appended. Environment switches can add a debugging
 * listing or replace the result with a dump.
 */
#include "compiler/compiler.h"

#include <cstdlib>
#include <iostream>

#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/variable.h"
#include "vexa/records.h"
#include "vexa/system.h"

namespace {

bool present(const char *name) { return std::getenv(name) != nullptr; }

// Read once, when the program starts, by presence only.
const bool debugVMSwitch = present("KARVEL_DEBUG_VM");
const bool compileOnlySwitch = present("KARVEL_COMPILE_ONLY");
const bool fullPriorityOrderSwitch = present("KARVEL_FORCE_FULL_PRIORITY_ORDER");

} // namespace

bool Compiler::debugVM() { return debugVMSwitch; }
bool Compiler::compileOnly() { return compileOnlySwitch; }
bool Compiler::fullPriorityOrder() { return fullPriorityOrderSwitch; }

// No value is pending yet, so both cursors start at the end of their empty lists.
Compiler::Compiler(VEXA::TimedAutomataSystem *model)
    : model_(model), intCursor_(pendingInts_.end()), doubleCursor_(pendingDoubles_.end()) {}

Compiler::~Compiler() {
  current_ = nullptr;
  root_ = SymbolRef();
  processTemplates_.clear();
  processVariables_.clear();
  memberLayouts_ = SymbolRef();
  pendingInts_.clear();
  pendingDoubles_.clear();
  // A program that points to another compiler by now keeps that pointer.
  if (program_ && program_->getCompiler() == this) {
    program_->setCompiler(nullptr); // compiled expressions may outlive the compiler
  }
  program_ = ProgramRef();
  system_ = SystemRef();
}

void Compiler::prepare() {
  expanded_.fill(0);
  doubleRates_.clear();
  system_ = SystemRef(new System());
  program_ = ProgramRef(new Program(system_.get()));
  program_->setCompiler(this);
  // Cleared before the old root is released, so that it never points into a scope that is gone.
  current_ = nullptr;
  root_ = SymbolRef(new Symbol());
  current_ = root_.get();
  if (model_ != nullptr) {
    root_->declareFrame(model_->getGlobals().frame);
  }
}

SystemRef Compiler::compile() {
  // While the model compiles, its quantifier copies add up over the whole model, so that a
  // template instantiated many times cannot multiply an unrolling that fits once.
  struct ModelCompile {
    bool &compiling;
    explicit ModelCompile(bool &flag) : compiling(flag) { compiling = true; }
    // Runs on an exception too, so a failed compile does not leave the flag set.
    ~ModelCompile() { compiling = false; }
  } modelCompile{compilingModel_};
  try {
    prepare();
    analyser_ = ExpressionAnalyserRef(new ExpressionAnalyser(this));
    analyser_->setScope(root_.get());
    std::vector<const VEXA::template_t *> &templates = system_->getDynamicTemplateList();
    if (model_ != nullptr) {
      for (const VEXA::template_t *t : model_->getDynamicTemplates()) {
        templates.push_back(t);
      }
    }
    bool globalState = false;
    for (Symbol *s = root_->getFirstChild(); s != nullptr; s = s->getNext()) {
      layoutSymbol(*s);
      // Queues the values that `compileDeclaration` takes next, so the two calls must stay paired
      // and in this order for each symbol.
      prepareInitialValues(*s, false);
      // The call stands left of `||` on purpose: the other way round, the first true answer would
      // short-circuit and leave the remaining globals undeclared.
      globalState = compileDeclaration(nullptr, std::string(), *s, false) || globalState;
    }
    system_->setGlobalState(globalState);
    compileProcesses();
    // Needs the writes of every compiled update, hence after the processes.
    markRatesFromWrittenDoubles();
    if (model_ != nullptr) {
      system_->setStopWatches(model_->hasStopWatch());
      system_->setClockGuardsOnUrgentEdges(model_->hasClockGuardOnUrgentEdge());
      system_->setGuardedBroadcastReceivers(model_->hasClockGuardOnBroadcastReceiver());
      system_->setStrictInvariants(model_->hasStrictInvariants());
      system_->setStrictLowerBoundOnControllableEdges(
          model_->hasStrictLowerBoundOnControllableEdges());
    }
  } catch (const CannotEvaluateExpression &failure) {
    // Only evaluation faults are translated here; other exceptions pass through unchanged.
    const VEXA::position_t at = failure.getPosition();
    throw CompileError(failure.what(), at.start, at.end);
  }
  current_ = root_.get();
  system_->markModelIntegers();
  if (debugVM()) {
    // Standard output carries the protocol: the debugging listing goes to standard error.
    writeDebugDump(std::cerr);
    // Returning here means that the debugging switch wins when both switches are set.
    return system_;
  }
  if (compileOnly()) {
    writeCompiledModel(std::cout);
    // Ends the whole program, so the caller never gets the system back in this mode.
    std::exit(0);
  }
  return system_;
}

Variable *Compiler::getVariable(std::int32_t number) const {
  return system_ ? system_->getVariable(number) : nullptr;
}

std::int32_t Compiler::getVariableCount() const {
  if (!system_) {
    return 0;
  }
  return variableCount(compilingDynamic_);
}

void Compiler::op(VEXA::position_t position, Program::Opcode opcode) {
  program_->emit(position, opcode);
}

void Compiler::op(VEXA::position_t position, Program::Opcode opcode, std::int32_t operand) {
  program_->emit(position, opcode, operand);
}

Symbol *Compiler::lookupSymbol(const VEXA::symbol_t &symbol) const {
  return current_ != nullptr ? current_->lookup(symbol) : nullptr;
}

std::int32_t Compiler::getTraceIndex(SymbolicState &state) const { return state.getTraceIndex(); }
