// Processes of the system line: the location table sized for every instance, one runtime process
// per instance (a partially bound process expands over the ranges of its free parameters), the
// steps that follow them, the question whether an update may set a clock to something other
// than 0, and the two dumps of the compiled model.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <string>

#include "compiler/compiler.h"
#include "compiler/symbol.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/variable.h"
#include "vexa/expression_walk.h"
#include "vexa/kind.h"
#include "vexa/records.h"
#include "vexa/statement.h"
#include "vexa/system.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

/// Restores the compiler's current scope (and the analyser's) when a process is left, also
/// when its compile fails, so a later use of the compiler resolves names in the right scope.
class ScopeGuard {
public:
  ScopeGuard(Compiler &compiler, ExpressionAnalyser &analyser, Symbol *restore)
      : compiler_(compiler), analyser_(analyser), restore_(restore) {}
  ScopeGuard(const ScopeGuard &) = delete;
  ScopeGuard &operator=(const ScopeGuard &) = delete;
  ~ScopeGuard() {
    compiler_.setCurrentScope(restore_);
    analyser_.setScope(restore_);
  }

private:
  Compiler &compiler_;
  ExpressionAnalyser &analyser_;
  Symbol *restore_;
};

/// Saturating product for the location count: a model with absurd ranges must be refused by the
/// table's limit, never wrap to a small count and overrun the reserved records.
std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  if (a <= 0 || b <= 0) {
    return 0;
  }
  return a > most / b ? most : a * b;
}

/// Where the first select of the edge is declared; no position when it has none.
position_t selectPosition(const VEXA::edge_t &edge) {
  if (edge.select.empty() || edge.select.getSize() == 0) {
    return position_t();
  }
  return rangePosition(edge.select[0].getType());
}

/// The innermost scope of a process symbol: below it lie its template's local symbols.
Symbol *innermostScope(Symbol *scope, const VEXA::instance_t &instance) {
  for (std::uint32_t k = 0; k < instance.unbound && scope != nullptr; ++k) {
    scope = scope->getFirstChild();
  }
  return scope;
}

/// The value parameters of a called function that hold 0 throughout the call: the argument is 0
/// and the body never changes the parameter. A clock assigned one of them is reset.
using ZeroParameters = std::set<const Symbol *>;

/// The functions looked into already, each with the parameters that held 0 there, so that a
/// recursive function is read once per way of calling it.
using WalkedCalls = std::set<std::pair<const Symbol *, ZeroParameters>>;

/// Whether some clock assignment may give a value other than 0: in `e`, or in the body of a
/// function it calls (and of every function that one calls).
bool setsClockToNonZero(Compiler &compiler, ExpressionAnalyser &analyser, const expression_t &e,
                        const ZeroParameters &zeros, WalkedCalls &walked);

/// Hands every expression of a function body to the test, read in the function's scope.
class NonZeroClockAssignmentFinder : public VEXA::ExpressionVisitor {
public:
  NonZeroClockAssignmentFinder(Compiler &compiler, ExpressionAnalyser &analyser,
                               const ZeroParameters &zeros, WalkedCalls &walked)
      : compiler_(compiler), analyser_(analyser), zeros_(zeros), walked_(walked) {}
  void visitExpression(expression_t e) override {
    found = found || setsClockToNonZero(compiler_, analyser_, e, zeros_, walked_);
  }
  bool found = false;

private:
  Compiler &compiler_;
  ExpressionAnalyser &analyser_;
  const ZeroParameters &zeros_;
  WalkedCalls &walked_;
};

bool isZeroParameter(ExpressionAnalyser &analyser, const expression_t &value,
                     const ZeroParameters &zeros) {
  return value.getKind() == VEXA::IDENTIFIER && zeros.count(analyser.getSymbolEntry(value)) > 0;
}

/// Whether `value` certainly is 0: a zero parameter of the function being read, or an integer
/// whose range is [0, 0].
bool isZero(ExpressionAnalyser &analyser, const expression_t &value, const ZeroParameters &zeros) {
  if (isZeroParameter(analyser, value, zeros)) {
    return true;
  }
  try {
    const VEXA::range_t range = analyser.getRange(value);
    return range.lower == 0 && range.upper == 0;
  } catch (const UndefinedRangeException &) {
    return false;
  }
}

bool callSetsClockToNonZero(Compiler &compiler, ExpressionAnalyser &analyser,
                            const expression_t &call, const ZeroParameters &callerZeros,
                            WalkedCalls &walked) {
  if (call[0].getKind() == VEXA::DOT) {
    return false;
  }
  Symbol *function = analyser.getSymbolEntry(call[0]);
  if (function == nullptr || function->record == nullptr || !function->type.is(VEXA::FUNCTION) ||
      function->getFirstChild() == nullptr) {
    return false;
  }
  const auto *definition = static_cast<const VEXA::function_t *>(function->record);
  if (!definition->body) {
    return false;
  }
  // The parameters follow the return value, one per argument.
  ZeroParameters zeros;
  std::set<VEXA::symbol_t> changed;
  VEXA::CollectChangesVisitor changes(changed);
  definition->body->accept(&changes);
  const Symbol *parameter = function->getFirstChild()->getNext();
  for (std::uint32_t i = 1; i < call.getSize() && parameter != nullptr;
       ++i, parameter = parameter->getNext()) {
    if (!parameter->isReference && parameter->type.isIntegral() &&
        changed.count(parameter->symbol) == 0 && isZero(analyser, call[i], callerZeros)) {
      zeros.insert(parameter);
    }
  }
  if (!walked.insert({function, zeros}).second) {
    return false;
  }
  ExpressionAnalyser body(&compiler);
  body.setScope(function);
  NonZeroClockAssignmentFinder finder(compiler, body, zeros, walked);
  definition->body->accept(&finder);
  return finder.found;
}

bool setsClockToNonZero(Compiler &compiler, ExpressionAnalyser &analyser, const expression_t &e,
                        const ZeroParameters &zeros, WalkedCalls &walked) {
  // Nodes before their operands, with a stack of its own: an update may list a hundred thousand
  // assignments.
  return VEXA::anyNode(e, [&](const expression_t &x) {
    if (x.getKind() == VEXA::FUNCALL) {
      return callSetsClockToNonZero(compiler, analyser, x, zeros, walked);
    }
    if (x.getKind() != VEXA::ASSIGN || x.getSize() != 2 || !x[0].getType().is(VEXA::CLOCK)) {
      return false;
    }
    const type_t value = x[1].getType();
    if (value.is(VEXA::DOUBLE)) {
      return true;
    }
    if (value.is(VEXA::CLOCK)) {
      return false;
    }
    if (isZeroParameter(analyser, x[1], zeros)) {
      return false;
    }
    try {
      return analyser.getRange(x[1]).upper > 0;
    } catch (const UndefinedRangeException &) {
      return true; // a value that cannot be bounded may well be non-zero
    }
  });
}

} // namespace

std::ostringstream &Compiler::locationsText() {
  static std::ostringstream text;
  return text;
}

std::ostringstream &Compiler::edgesText() {
  static std::ostringstream text;
  return text;
}

std::vector<std::int32_t> &Compiler::initialLocations() {
  static std::vector<std::int32_t> list;
  return list;
}

void Compiler::compileProcesses() {
  if (model_ == nullptr) {
    return;
  }
  // Room for every location of every process, with each free parameter multiplying its
  // template's locations by the size of its range. The processes are counted first, so that a
  // parameter range too large to expand is refused at the range itself.
  std::int64_t locations = 0;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  for (VEXA::instance_t &instance : model_->getProcesses()) {
    if (instance.templ == nullptr) {
      continue;
    }
    std::int64_t processes = 1;
    position_t at;
    Symbol *level = root_->lookup(instance.uid);
    for (std::uint32_t k = 0; k < instance.unbound && level != nullptr; ++k) {
      const std::int64_t values = static_cast<std::int64_t>(level->upper) - level->lower + 1;
      processes = saturatingProduct(processes, values);
      at = rangePosition(instance.parameters[k].getType());
      if (processes > kProcessLimit) {
        countExpansion(processes, Expansion::Processes, at);
      }
      level = level->getFirstChild();
    }
    countExpansion(processes, Expansion::Processes, at);
    const std::int64_t count =
        saturatingProduct(static_cast<std::int64_t>(instance.templ->locations.size()), processes);
    locations = locations > most - count ? most : locations + count;
  }
  constexpr std::int64_t sizeMost = static_cast<std::int64_t>(
      std::min<std::uint64_t>(std::numeric_limits<std::size_t>::max(), most));
  system_->reserveLocations(static_cast<std::size_t>(std::min(locations, sizeMost)));

  for (VEXA::instance_t &instance : model_->getProcesses()) {
    Symbol *scope = current_->lookup(instance.uid);
    if (scope == nullptr) {
      throw Bug("A process of the system line has no symbol");
    }
    std::string name = instance.uid.getName();
    std::vector<std::int32_t> arguments;
    instantiateProcess(name, *scope, arguments, false);
  }

  compileIODeclarations(model_->getGlobals().iodecl);
  system_->setSyncMode(model_->getSyncMode());
  compileProgressMeasures(model_->getGlobals().progress);
  compileGanttCharts(model_->getGlobals().gantt);

  if (const expression_t before = model_->getBeforeUpdate(); !before.empty()) {
    system_->addBeforeUpdate(compileUpdate(before), clockValueFlow(before));
    markDoubleDecision("the update before every transition", before);
  }
  if (const expression_t after = model_->getAfterUpdate(); !after.empty()) {
    system_->addAfterUpdate(compileUpdate(after), clockValueFlow(after));
    markDoubleDecision("the update after every transition", after);
  }
  if (model_->hasPriorityDeclaration()) {
    compileChannelPriorities();
  }
}

Process *Compiler::instantiateProcess(std::string &name, Symbol &scope,
                                      std::vector<std::int32_t> &arguments, bool dynamic) {
  auto *instance = static_cast<VEXA::instance_t *>(scope.record);
  if (instance == nullptr || instance->templ == nullptr) {
    throw Bug("A process without its template");
  }
  const VEXA::template_t &templ = *instance->templ;
  scope.setOffset(variableCount(dynamic));

  if (!dynamic && arguments.size() < instance->unbound) {
    const type_t parameterType = instance->parameters[arguments.size()].getType();
    if (scope.upper < scope.lower) {
      throw CompileError("$Upper_bound_must_be_larger_than_lower_bound",
                         parameterType.getPosition().start, parameterType.getPosition().end);
    }
    Symbol *inner = scope.getFirstChild();
    if (inner == nullptr) {
      throw Bug("A partially bound process without its inner scope");
    }
    scalarsets_.beginDeclaration(parameterType);
    // Ascending, and in 64 bits so that a range ending at the largest int ends.
    for (std::int64_t v = scope.lower; v <= scope.upper; ++v) {
      arguments.push_back(static_cast<std::int32_t>(v));
      scalarsets_.pushElement(static_cast<std::int32_t>(v));
      std::string copy = name;
      instantiateProcess(copy, *inner, arguments, false);
      scalarsets_.popElement();
      arguments.pop_back();
    }
    scalarsets_.endDeclaration();
    process_ = nullptr;
    scope.size = static_cast<std::int32_t>(system_->getVariables().size()) - scope.getOffset();
    return nullptr;
  }

  Symbol *const enclosing = current_;
  ExpressionAnalyser &a = analyser();
  current_ = &scope;
  a.setScope(&scope);
  ScopeGuard restore(*this, a, enclosing);
  const std::string instanceName = name;

  if (!arguments.empty()) {
    name += '(';
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      name += (i == 0 ? "" : ",") + std::to_string(static_cast<std::uint32_t>(arguments[i]));
    }
    name += ')';
  }

  ProcessRef process(new Process(static_cast<std::int32_t>(templ.locations.size()), name));
  process->setTemplateName(templ.uid.getName());
  if (dynamic) {
    process->setDynamicTemplateIndex(templ.dynamicIndex);
    process_ = process.get();
  }
  system_->addProcess(process, dynamic);
  process->setPriority(dynamic ? -1 : model_->getProcPriority(instanceName));

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    Symbol *parameter = scope.lookup(instance->parameters[static_cast<std::uint32_t>(i)]);
    if (parameter == nullptr) {
      throw Bug("A free process parameter without its symbol");
    }
    parameter->value = expression_t::createConstant(arguments[i], position_t());
  }

  std::vector<std::pair<std::string, std::string>> parameterTexts;
  const std::string prefix = name + ".";
  for (Symbol *s = scope.getFirstChild(); s != nullptr; s = s->getNext()) {
    layoutSymbol(*s);
    if (s->isParameter) {
      parameterTexts.emplace_back(s->name, s->value.toString(false));
    }
    prepareInitialValues(*s, dynamic);
    compileDeclaration(process.get(), prefix, *s, dynamic);
  }
  process->getParameterTexts() = std::move(parameterTexts);

  std::vector<EdgeRef> edges;
  for (const VEXA::edge_t &edge : templ.edges) {
    if (edge.srcb != nullptr) {
      continue; // compiled through the edges that lead into its branch point
    }
    const std::vector<VEXA::edge_t> records = expandSelect(edge);
    if (edge.dstb == nullptr) {
      for (const VEXA::edge_t &r : records) {
        EdgeRef compiled = compileEdge(*process, r);
        compiled->addIdentity(r.nr, {r.selectValues.begin(), r.selectValues.end()});
        compiled->setBranchPoint(0);
        edges.push_back(std::move(compiled));
      }
      continue;
    }
    std::vector<VEXA::edge_t> outgoing;
    for (const VEXA::edge_t &out : templ.edges) {
      if (out.srcb == edge.dstb) {
        std::vector<VEXA::edge_t> expanded = expandSelect(out);
        outgoing.insert(outgoing.end(), expanded.begin(), expanded.end());
      }
    }
    // Each edge into the branch point pairs with each edge out of it.
    countExpansion(static_cast<std::int64_t>(records.size()) *
                       static_cast<std::int64_t>(outgoing.size()),
                   Expansion::Edges, selectPosition(edge));
    for (const VEXA::edge_t &x : records) {
      for (const VEXA::edge_t &y : outgoing) {
        EdgeRef compiled = compileBranchEdge(*process, x, y);
        compiled->addIdentity(x.nr, {x.selectValues.begin(), x.selectValues.end()});
        compiled->addIdentity(y.nr, {y.selectValues.begin(), y.selectValues.end()});
        compiled->setBranchPoint(edge.nr + 1);
        edges.push_back(std::move(compiled));
      }
    }
  }
  process->setEdges(std::move(edges));

  for (const VEXA::location_t &l : templ.locations) {
    if (l.uid == templ.init) {
      process->setInitialLocation(process->getLocation(l.locNr));
      if (compileOnly()) {
        Symbol *initial = current_->lookup(l.uid);
        initialLocations().push_back(initial != nullptr ? initial->getOffset() : -1);
      }
    }
  }

  current_ = enclosing;
  a.setScope(enclosing);
  scalarsets_.addLocation(system_->getProcessCount() - 1);
  process_ = nullptr;
  scope.size = variableCount(dynamic) - scope.getOffset();
  return process.get();
}

bool Compiler::hasNonZeroClockAssignment() {
  if (model_ == nullptr || !root_) {
    return false;
  }
  ExpressionAnalyser &a = analyser();
  Symbol *const enclosing = current_;
  for (VEXA::instance_t &instance : model_->getProcesses()) {
    Symbol *scope = innermostScope(root_->lookup(instance.uid), instance);
    if (scope == nullptr || instance.templ == nullptr) {
      continue;
    }
    current_ = scope;
    a.setScope(scope);
    ScopeGuard restore(*this, a, enclosing);
    for (const VEXA::edge_t &edge : instance.templ->edges) {
      WalkedCalls walked;
      if (setsClockToNonZero(*this, a, edge.assign, ZeroParameters(), walked)) {
        return true;
      }
    }
  }
  return false;
}

void Compiler::writeDebugDump(std::ostream &out) const {
  if (root_) {
    root_->print(out, std::string());
  }
  if (system_) {
    system_->printLayout(out);
  }
  out << '\n';
  if (program_) {
    program_->print(out);
  }
  out << '\n';
  out.flush();
}

void Compiler::writeCompiledModel(std::ostream &out) const {
  out << "layout\n"
      << "#index:const:value\n"
      << "#index:clock:nr:name\n"
      << "#index:var:min:max:init:nr:name\n"
      << "#index:meta:min:max:init:nr:name\n"
      << "#index:cost\n"
      << "#index:location:flags:name\n"
      << "#index:meta:min:max:name\n";
  if (system_) {
    system_->printLayout(out);
  }
  out << '\n'
      << "instructions\n"
      << "#address: opcode\n";
  if (program_) {
    program_->print(out);
  }
  out << '\n'
      << "processes\n"
      << "#index:initial:name\n";
  if (system_) {
    const std::vector<std::int32_t> &initial = initialLocations();
    const std::vector<ProcessRef> &processes = system_->getProcesses();
    for (std::size_t i = 0; i < processes.size(); ++i) {
      out << i << ':' << (i < initial.size() ? initial[i] : -1) << ':' << processes[i]->getName()
          << '\n';
    }
  }
  out << '\n'
      << "locations\n"
      << "#index:process:invariant\n"
      << locationsText().str() << '\n';
  out << "edges\n"
      << "#process:source:target:guard:sync:update\n"
      << edgesText().str() << '\n';
  out << "expressions\n"
      << "#address:reads:writes:text\n"
      << expressionsText().str();
  out.flush();
}
