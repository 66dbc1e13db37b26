// Instances of dynamic templates: compiled on the first spawn that finds no process to reuse,
// installed in the concrete state of the run, and the services the interpreter's
// dynamic-process instructions call.
#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/concrete_state.h"
#include "model/conversion.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/transition.h"
#include "model/variable.h"
#include "vexa/system.h"

namespace {

// Constant and reference parameters are folded into the code of an instance (its array sizes,
// its references), so such an instance serves only the arguments it was compiled with.
bool foldsArguments(const VEXA::template_t &templ) {
  for (std::uint32_t i = 0; i < templ.parameters.getSize(); ++i) {
    const VEXA::type_t type = templ.parameters[i].getType();
    if (type.is(VEXA::REF) || type.isConstant()) {
      return true;
    }
  }
  return false;
}

// Grows `values` to `wanted` elements when it has fewer; std::bad_alloc, `values` unchanged, when
// memory runs out.
template <typename T> void growTo(ValueArray<T> &values, std::int32_t wanted) {
  values.growDynamic(wanted - values.size());
}

// Whether the range of parameter type `type` names a parameter of the template: it is known only
// once the instance binds them, and the compile of the instance checks the argument then.
bool rangeNamesParameter(const VEXA::type_t &type, const std::set<VEXA::symbol_t> &parameters) {
  const auto [lower, upper] = type.getRange();
  return lower.readsAnyOf(parameters) || upper.readsAnyOf(parameters);
}

// Puts record entry `from` at `to`, keeping every instance number equal to its position.
void moveInRecord(SpawnRecord &record, std::size_t from, std::size_t to) {
  std::swap(record.processes[from], record.processes[to]);
  record.processes[from]->setInstanceNumber(static_cast<std::int32_t>(from));
  record.processes[to]->setInstanceNumber(static_cast<std::int32_t>(to));
}

} // namespace

ProcessRef Compiler::compileDynamicInstance(VEXA::template_t &templ,
                                            std::span<const std::int32_t> arguments) {
  // A half-made instance would stay among the processes, idle, and the next spawn would take
  // it up as though it were whole.
  InstanceMark mark = markInstances();
  try {
    return compileInstance(templ, arguments);
  } catch (...) {
    dropInstancesSince(std::move(mark));
    throw;
  }
}

Compiler::InstanceMark Compiler::markInstances() const {
  InstanceMark mark;
  mark.code = program_->extent();
  mark.layout = system_->extent();
  mark.lastScope = root_ ? root_->getLastChild() : nullptr;
  mark.memberLayouts = static_cast<bool>(memberLayouts_);
  mark.lastMemberLayout = memberLayouts_ ? memberLayouts_->getLastChild() : nullptr;
  mark.expanded = expanded_;
  if (model_ != nullptr) {
    for (const VEXA::template_t *listed : system_->getDynamicTemplateList()) {
      if (VEXA::template_t *templ = model_->getDynamicTemplate(listed->uid.getName())) {
        mark.memberReads.emplace_back(templ, templ->dynamicEvals.size());
      }
    }
  }
  mark.memberGrowths = memberGrowths_.size();
  mark.processVariables = processVariables_;
  mark.processTemplates = processTemplates_;
  mark.location = location_;
  mark.scalarsets = scalarsets_.extent();
  return mark;
}

void Compiler::dropInstancesSince(InstanceMark mark) {
  const System::Extent &layout = mark.layout;
  const std::vector<ProcessRef> &dynamics = system_->getDynamicTemplates();
  for (std::size_t k = layout.dynamicProcesses; k < dynamics.size(); ++k) {
    dynamicOrigins_.erase(dynamics[k].get());
  }
  // From the last growth back, so that a list that grew twice gets its length at the mark; the
  // processes that go are shortened too, before the layout lets them go.
  for (std::size_t k = memberGrowths_.size(); k > mark.memberGrowths; --k) {
    const auto &[process, length] = memberGrowths_[k - 1];
    std::vector<ExpressionRef> &members = process->getInstanceExpressions();
    members.resize(std::min(members.size(), length));
  }
  memberGrowths_.resize(std::min(memberGrowths_.size(), mark.memberGrowths));
  for (const auto &[templ, reads] : mark.memberReads) {
    templ->dynamicEvals.resize(std::min(templ->dynamicEvals.size(), reads));
  }
  // The temporaries and constants of spawns whose variables go.
  auto goes = [&layout](std::int32_t number) {
    return number >= System::kDynamicVariableBase
               ? number >= System::kDynamicVariableBase + layout.dynamicVariables
               : number >= layout.variables;
  };
  std::erase_if(spawnTemporaries_, [&](const auto &entry) { return goes(entry.first); });
  std::erase_if(spawnConstants_,
                [&](const auto &entry) { return goes(entry.second->getNumber()); });
  processVariables_ = std::move(mark.processVariables);
  processTemplates_ = std::move(mark.processTemplates);
  location_ = mark.location;
  expanded_ = mark.expanded;
  scalarsets_.restore(mark.scalarsets);
  if (root_) {
    root_->dropChildrenAfter(mark.lastScope);
  }
  if (!mark.memberLayouts) {
    memberLayouts_ = SymbolRef();
  } else if (memberLayouts_) {
    memberLayouts_->dropChildrenAfter(mark.lastMemberLayout);
  }
  // An open mark belongs to an evaluation that is still under way: its code stays counted.
  if (program_->getMarkDepth() == 0) {
    program_->restore(mark.code);
  } else {
    program_->truncate(mark.code.codeSize);
  }
  system_->restore(layout);
}

Compiler::CompiledMark Compiler::markCompiled() const {
  return CompiledMark{markInstances(), Transition::nextIndex()};
}

void Compiler::dropCompiledSince(CompiledMark mark) {
  Transition::dropSince(mark.transitions);
  dropInstancesSince(std::move(mark.instances));
}

bool Compiler::unchangedSinceRequests() const {
  return requests_ && program_->extent() == requests_->code &&
         system_->extent() == requests_->layout;
}

void Compiler::beginConcreteRequest() {
  if (requests_ && unchangedSinceRequests()) {
    return;
  }
  requests_ = std::make_unique<RequestInstances>();
  requests_->start = markCompiled();
}

void Compiler::endConcreteRequest() {
  if (!requests_) {
    return;
  }
  const std::size_t since = system_->getDynamicTemplates().size() -
                            std::min(system_->getDynamicTemplates().size(),
                                     requests_->start.instances.layout.dynamicProcesses);
  if (since > kRequestInstances) {
    dropCompiledSince(std::move(requests_->start));
    requests_.reset();
    return;
  }
  requests_->code = program_->extent();
  requests_->layout = system_->extent();
}

void Compiler::dropRequestInstances() {
  if (requests_ && unchangedSinceRequests()) {
    dropCompiledSince(std::move(requests_->start));
  }
  requests_.reset();
}

ProcessRef Compiler::compileInstance(VEXA::template_t &templ,
                                     std::span<const std::int32_t> arguments) {
  ExpressionAnalyser &a = analyser();
  Symbol *const root = root_.get();
  // Whatever happens, the root scope is current again and no process is being compiled.
  struct Restore {
    Compiler &c;
    ExpressionAnalyser &a;
    Symbol *root;
    ~Restore() {
      c.compilingDynamic_ = false;
      c.process_ = nullptr;
      c.current_ = root;
      a.setScope(root);
    }
  } restore{*this, a, root};

  compilingDynamic_ = true;
  Symbol *scope = root_->declareTemplate(templ);
  current_ = scope;
  a.setScope(scope);
  std::string name = templ.uid.getName();
  std::vector<std::int32_t> values(arguments.begin(), arguments.end());
  ProcessRef process(instantiateProcess(name, *scope, values, true));
  if (!process) {
    throw Bug("A dynamic template gave no process");
  }
  dynamicOrigins_[process.get()] = DynamicOrigin{scope, {arguments.begin(), arguments.end()}};
  compileMemberExpressions(*process);
  current_ = root;
  a.setScope(root);
  process->analyse(*system_, false, true);
  return process;
}

void Compiler::compileMemberExpressions(Process &process) {
  const auto origin = dynamicOrigins_.find(&process);
  VEXA::template_t *templ =
      model_ != nullptr ? model_->getDynamicTemplate(process.getTemplateName()) : nullptr;
  if (origin == dynamicOrigins_.end() || templ == nullptr) {
    throw Bug("A dynamic process without its template");
  }
  std::vector<ExpressionRef> &members = process.getInstanceExpressions();
  if (members.size() >= templ->dynamicEvals.size()) {
    return;
  }
  memberGrowths_.emplace_back(&process, members.size());
  ExpressionAnalyser &a = analyser();
  Symbol *const enclosing = current_;
  const bool wasDynamic = compilingDynamic_;
  struct Restore {
    Compiler &c;
    ExpressionAnalyser &a;
    Symbol *scope;
    bool dynamic;
    ~Restore() {
      c.current_ = scope;
      a.setScope(scope);
      c.compilingDynamic_ = dynamic;
    }
  } restore{*this, a, enclosing, wasDynamic};
  current_ = origin->second.scope;
  a.setScope(current_);
  compilingDynamic_ = true;
  // Member reads compiled after this process (a later query) are added when first read.
  while (members.size() < templ->dynamicEvals.size()) {
    members.push_back(compileUpdate(templ->dynamicEvals[members.size()]));
  }
}

VEXA::template_t &Compiler::dynamicTemplateAt(std::int32_t index) const {
  const std::vector<const VEXA::template_t *> &list = system_->getDynamicTemplateList();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
    throw Bug("Spawn of an unknown dynamic template");
  }
  VEXA::template_t *templ =
      model_->getDynamicTemplate(list[static_cast<std::size_t>(index)]->uid.getName());
  if (templ == nullptr) {
    throw Bug("t should not be NULL at this time");
  }
  return *templ;
}

std::int32_t Compiler::spawnProcess(std::int32_t index, std::span<const std::int32_t> arguments,
                                    ConcreteState &state) {
  VEXA::template_t &templ = dynamicTemplateAt(index);
  checkSpawnArguments(templ, arguments);
  // A value given for a reference parameter is referred to as a constant of its own, so that the
  // process keeps it whatever its spawn site passes later. Only a reference argument names a
  // variable: any other is a value, which may equal a temporary's number by chance.
  std::vector<std::int32_t> bound;
  if (!spawnTemporaries_.empty()) {
    bound.assign(arguments.begin(), arguments.end());
    for (std::uint32_t i = 0; i < templ.parameters.getSize() && i < bound.size(); ++i) {
      if (templ.parameters[i].getType().is(VEXA::REF)) {
        bound[i] = constantForSpawn(bound[i]);
      }
    }
    arguments = bound;
  }
  return startInstance(templ, arguments, state);
}

std::int32_t Compiler::installProcess(std::int32_t index, std::span<const std::int32_t> arguments,
                                      ConcreteState &state) {
  VEXA::template_t &templ = dynamicTemplateAt(index);
  checkSpawnArguments(templ, arguments);
  return startInstance(templ, arguments, state);
}

std::int32_t Compiler::startInstance(VEXA::template_t &templ,
                                     std::span<const std::int32_t> arguments,
                                     ConcreteState &state) {
  if (state.getDynamicInstances() == nullptr) {
    state.setDynamicInstances(
        DynamicInstancesRef(new DynamicInstances(system_->getDynamicTemplateList().size())));
  }
  SpawnRecord &record = state.getDynamicInstances()->record(templ.dynamicIndex);
  const auto live = static_cast<std::size_t>(record.live);

  // An exited process that fits: any when no argument was folded into its code, else only one
  // compiled with these arguments.
  const bool folds = foldsArguments(templ);
  std::size_t reuse = record.processes.size();
  for (std::size_t k = live; k < record.processes.size(); ++k) {
    const auto origin = dynamicOrigins_.find(record.processes[k].get());
    if (!folds || (origin != dynamicOrigins_.end() &&
                   std::ranges::equal(origin->second.arguments, arguments))) {
      reuse = k;
      break;
    }
  }

  Process *process = nullptr;
  if (reuse < record.processes.size()) {
    moveInRecord(record, reuse, live);
    process = record.processes[live].get();
  } else {
    ProcessRef compiled = compileDynamicInstance(templ, arguments);
    process = compiled.get();
    // The state grows to the system's dynamic parts, which now hold the new process's ones.
    growTo(state.getVariableArray(),
           static_cast<std::int32_t>(system_->getIntSlots()) + system_->getDynamicIntSlots());
    growTo(state.getDoubleArray(),
           static_cast<std::int32_t>(system_->getDoubleSlots()) + system_->getDynamicDoubleSlots());
    ClockValuation &clocks = state.getClockValuation();
    const auto wantedClocks = static_cast<std::size_t>(system_->getValuationSize());
    if (clocks.values.size() < wantedClocks) {
      clocks.values.resize(wantedClocks, 0.0);
      clocks.dynamicCount = static_cast<std::int32_t>(clocks.values.size()) - clocks.staticCount;
    }
    record.processes.push_back(std::move(compiled));
    process->setInstanceNumber(static_cast<std::int32_t>(record.processes.size()) - 1);
    if (live + 1 < record.processes.size()) {
      moveInRecord(record, record.processes.size() - 1, live);
    }
    const std::int32_t missing = process->getIndex() + 1 - state.getSlotCount();
    if (missing > 0) {
      state.addDynamicSlots(static_cast<std::uint32_t>(missing));
    }
  }
  record.slots.push_back(process->getIndex());
  ++record.live;

  for (Variable *v : process->getVariables()) {
    v->assignInitial(&state, v->getInitialValue());
  }
  const std::vector<Variable *> &parameters = process->getParameters();
  for (std::size_t i = 0; i < parameters.size() && i < arguments.size(); ++i) {
    parameters[i]->assignInitial(&state, arguments[i]);
  }
  for (Variable *v : process->getClocks()) {
    if (auto *clock = dynamic_cast<ClockVariable *>(v)) {
      clock->assignInitial(&state, doubleToInt32(clock->getInitialDouble()));
    }
  }
  for (Variable *v : process->getDoubles()) {
    if (auto *fp = dynamic_cast<FPVariable *>(v)) {
      fp->assignInitialDouble(&state, fp->getInitialDouble());
    }
  }
  state.setLocation(static_cast<std::uint32_t>(process->getIndex()), process->getInitialLocation());
  return process->getIndex();
}

void Compiler::checkSpawnArguments(const VEXA::template_t &templ,
                                   std::span<const std::int32_t> arguments) {
  const std::uint32_t count = templ.parameters.getSize();
  std::set<VEXA::symbol_t> parameters;
  for (std::uint32_t i = 0; i < count; ++i) {
    parameters.insert(templ.parameters[i]);
  }
  for (std::uint32_t i = 0; i < count && i < arguments.size(); ++i) {
    const VEXA::type_t type = templ.parameters[i].getType();
    if (type.is(VEXA::REF) || !type.is(VEXA::RANGE) || rangeNamesParameter(type, parameters)) {
      continue;
    }
    bool ranged = false;
    const auto [lower, upper] = evaluateRange(type, ranged);
    if (ranged && (arguments[i] < lower || arguments[i] > upper)) {
      // Reported as the compile of the instance would report it.
      const VEXA::position_t unknown;
      throw CompileError("$Initial_value_out_of_range", unknown.start, unknown.end);
    }
  }
}

// --- ProgramHost. ---------------------------------------------------------------------------

namespace {

Process *dynamicProcess(System &system, std::int32_t p) {
  const std::int32_t statics = system.getProcessCount();
  const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
  if (p < statics || static_cast<std::size_t>(p - statics) >= dynamics.size()) {
    return nullptr;
  }
  return dynamics[static_cast<std::size_t>(p - statics)].get();
}

} // namespace

std::int32_t Compiler::getDynamicTemplateCount() const {
  return system_ ? static_cast<std::int32_t>(system_->getDynamicTemplateList().size()) : 0;
}

std::int32_t Compiler::getParameterCount(std::int32_t t) const {
  return static_cast<std::int32_t>(
      system_->getDynamicTemplateList()[static_cast<std::size_t>(t)]->parameters.getSize());
}

std::int32_t Compiler::getProcessCount(ConcreteState &state) const { return state.getSlotCount(); }

std::int32_t Compiler::getMemberExpressionCount(std::int32_t p) const {
  Process *process = system_ ? dynamicProcess(*system_, p) : nullptr;
  if (process == nullptr || model_ == nullptr) {
    return 0;
  }
  // Member reads compiled after the process count too: `evaluateMember` compiles them.
  const VEXA::template_t *templ = model_->getDynamicTemplate(process->getTemplateName());
  return templ != nullptr ? static_cast<std::int32_t>(templ->dynamicEvals.size()) : 0;
}

std::int32_t Compiler::spawn(std::int32_t t, std::span<const std::int32_t> arguments,
                             ConcreteState &state) {
  return spawnProcess(t, arguments, state);
}

bool Compiler::isLiveProcess(std::int32_t p, ConcreteState &state) const {
  return state.isLiveInstance(static_cast<std::uint32_t>(p));
}

void Compiler::exitProcess(std::int32_t p, ConcreteState &state) {
  state.exitProcess(static_cast<std::uint32_t>(p));
}

std::int32_t Compiler::getLiveCount(std::int32_t t, PublicState &state) const {
  ConcreteState *concrete = state.asConcrete();
  const DynamicInstances *instances =
      concrete != nullptr ? concrete->getDynamicInstances() : nullptr;
  const std::int32_t index =
      system_->getDynamicTemplateList()[static_cast<std::size_t>(t)]->dynamicIndex;
  const SpawnRecord *record = instances != nullptr ? instances->find(index) : nullptr;
  return record != nullptr ? state.visibleInstances(index, record->live) : 0;
}

std::int32_t Compiler::getLiveProcess(std::int32_t t, std::int32_t i, ConcreteState &state) const {
  const SpawnRecord *record = state.getDynamicInstances()->find(
      system_->getDynamicTemplateList()[static_cast<std::size_t>(t)]->dynamicIndex);
  return record->slots.at(static_cast<std::size_t>(i));
}

std::int32_t Compiler::evaluateMember(std::int32_t e, std::int32_t p, ConcreteState &state) {
  Process *process = dynamicProcess(*system_, p);
  if (process == nullptr) {
    throw Bug("Member read of a process that is not dynamic");
  }
  compileMemberExpressions(*process);
  return process->getInstanceExpressions().at(static_cast<std::size_t>(e))->evaluate(&state);
}
