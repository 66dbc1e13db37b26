/*
 * Enters what the parser recognises into the TimedAutomataSystem: templates with their locations,
 * edges and chart elements, instances, processes, priorities and IO declarations. Opening
 * callbacks resolve names and leave the new object in a current pointer, which the label callbacks
 * after them fill in. A null pointer marks a refused construct; its labels are still taken off the
 * stacks but then dropped. Parameters gather in params until a construct claims them and a fresh
 * frame replaces it. Scopes are pushed and popped with a role, so an unmatched closing callback
 * can be told from a proper one.
 */
#include "vexa/builders/system_builder.h"

#include "vexa/exceptions.h"
#include "vexa/records.h"
#include "vexa/system.h"

#include <algorithm>
#include <boost/format.hpp>

namespace VEXA {

namespace {

std::string duplicate(const std::string &name) {
  return (boost::format("$Duplicate_definition_of %1%") % name).str();
}

bool isTemplateKind(kind_t kind) { return kind == INSTANCE || kind == LSC_INSTANCE; }

} // namespace

SystemBuilder::SystemBuilder(TimedAutomataSystem *sys) : StatementBuilder(sys) {}

SystemBuilder::~SystemBuilder() = default;

declarations_t *SystemBuilder::getCurrentDeclarations() {
  if (currentTemplate != nullptr)
    return currentTemplate;
  return &system->getGlobals();
}

template_t &SystemBuilder::requireTemplate() const {
  if (currentTemplate == nullptr)
    throw TypeException(kUnbalancedConstruct);
  return *currentTemplate;
}

variable_t *SystemBuilder::addVariable(type_t type, const char *name, expression_t init) {
  // Locals go into the innermost frame, which may belong to a nested block or an iteration, while
  // the function keeps the record. Otherwise the open template or the globals own the variable.
  if (currentFunction != nullptr)
    return system->addFunctionVariable(currentFunction, innermostFrame(), type, name, init);
  return system->addVariable(getCurrentDeclarations(), type, name, init);
}

bool SystemBuilder::addFunction(type_t type, const char *name) {
  // currentFunction is filled in by this call, and declFuncBegin uses it straight afterwards to
  // attach the body.
  return getCurrentDeclarations()->addFunction(type, name, currentFunction);
}

void SystemBuilder::declareSelectSymbol(const char *id, frame_t frame) {
  // Taken before the checks, so a refused select leaves no type on the stack.
  type_t t = popType();
  if (!t.is(CONSTANT))
    t = type_t::createPrefix(CONSTANT, t);
  if (!t.is(SCALAR) && !t.is(INT)) {
    reportError("$Scalar_set_or_integer_expected");
    return;
  }
  if (!t.is(RANGE)) {
    reportError("$Range_expected");
    return;
  }
  // Looked up before the symbol is added; afterwards the name would find itself and the warning
  // would come every time.
  symbol_t existing;
  if (resolve(id, existing))
    reportWarning((boost::format("%1% $shadows_a_variable") % id).str());
  frame.addSymbol(id, t);
}

// ---- templates, locations and edges ----

void SystemBuilder::procBegin(const char *name, bool isTA, const std::string &type,
                              const std::string &mode) {
  // A template or function whose closing callback was lost to error recovery ends here.
  closeOpenFunction();
  if (currentTemplate != nullptr) {
    unwindFrames(templateFrameDepth_);
    currentTemplate = nullptr;
  }
  // A dynamic template was registered earlier by declDynamicTemplate, so its definition fills that
  // record and skips the duplicate check. The body is read against the parameters declared then,
  // not those given here.
  template_t *templ = system->getDynamicTemplate(name);
  if (templ != nullptr) {
    const frame_t &declared = templ->parameters;
    if (declared.getSize() != params.getSize()) {
      reportError("Inconsistent parameters");
    } else {
      for (std::uint32_t i = 0; i < params.getSize(); ++i) {
        // Only the name and the outermost kind are compared, so int[0, 3] against int[0, 5] is
        // accepted. A mismatch is reported and the definition continues.
        if (declared[i].getName() != params[i].getName() ||
            declared[i].getType().getKind() != params[i].getType().getKind())
          reportError("Inconsistent parameters");
      }
    }
    templ->isDefined = true;
  } else {
    if (innermostFrame().getIndexOf(std::string(name)) != -1)
      reportError(duplicate(name));
    const std::vector<std::string> &lsc = lscTemplateNames;
    // A name listed as a scenario chart overrides isTA. Only templates that are not timed automata
    // pass on their type and mode.
    bool timed = isTA && std::find(lsc.begin(), lsc.end(), name) == lsc.end();
    templ = timed ? &system->addTemplate(name, params, true, "", "")
                  : &system->addTemplate(name, params, false, type, mode);
  }
  currentTemplate = templ;
  // Noted before the push, so unwinding to it removes the template's frame and whatever was left
  // open above it.
  templateFrameDepth_ = frameDepth();
  pushFrame(templ->frame, FrameRole::Template);
  params = frame_t::createFrame();
}

void SystemBuilder::procEnd() {
  // Throws when no template is open; templateFrameDepth_ would then be stale and must not be
  // unwound to.
  requireTemplate();
  closeOpenFunction();
  unwindFrames(templateFrameDepth_);
  currentTemplate = nullptr;
}

void SystemBuilder::procState(const char *name, bool hasInvariant, bool hasExpRate) {
  // Both flags add up to the operands needed, 0 to 2, checked before any is taken. The rate was
  // pushed last and comes off first.
  if (fragments.size() < std::uint32_t(hasInvariant) + std::uint32_t(hasExpRate))
    throw TypeException(kUnbalancedConstruct);
  expression_t rate = hasExpRate ? fragments.take() : expression_t();
  expression_t invariant = hasInvariant ? fragments.take() : expression_t();
  // The operands are already off the stack if this throws for want of a template.
  requireTemplate().addLocation(name, invariant, rate);
}

void SystemBuilder::markLocation(const char *name, kind_t prefix, kind_t other) {
  symbol_t symbol;
  if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
    reportError("$Location_expected");
    return;
  }
  // The two prefixes exclude each other, whichever comes first. The earlier one stays and the
  // later one is refused.
  if (symbol.getType().is(other)) {
    reportError("$States_cannot_be_committed_and_urgent_at_the_same_time");
    return;
  }
  symbol.setType(type_t::createPrefix(prefix, symbol.getType(), range()));
}

void SystemBuilder::procStateCommit(const char *name) { markLocation(name, COMMITTED, URGENT); }

void SystemBuilder::procStateUrgent(const char *name) { markLocation(name, URGENT, COMMITTED); }

void SystemBuilder::procStateInit(const char *name) {
  template_t &templ = requireTemplate();
  symbol_t symbol;
  if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
    reportError("$Location_expected");
    return;
  }
  // A later call replaces the earlier choice, so a template has one initial location.
  templ.init = symbol;
}

void SystemBuilder::procBranchpoint(const char *name) { requireTemplate().addBranchpoint(name); }

void SystemBuilder::procEdgeBegin(const char *from, const char *to, bool control,
                                  const char *actname) {
  // Cleared first, so the labels of a refused edge cannot overwrite those of the previous one.
  currentEdge = nullptr;
  auto isEnd = [](const symbol_t &s) {
    return s.getType().is(LOCATION) || s.getType().is(BRANCHPOINT);
  };
  symbol_t src;
  symbol_t dst;
  const char *failure = nullptr;
  // The chain stops at the first failure, so a refused edge gives one error. A missing template is
  // reported here rather than thrown, because the placeholder frame still has to be pushed.
  if (!resolve(from, src) || !isEnd(src))
    failure = "$No_such_location_or_branchpoint_(source)";
  else if (!resolve(to, dst) || !isEnd(dst))
    failure = "$No_such_location_or_branchpoint_(destination)";
  else if (currentTemplate == nullptr)
    failure = kUnbalancedConstruct;
  if (failure != nullptr) {
    // The placeholder keeps procEdgeEnd balanced.
    pushFrame(frame_t::createFrame(innermostFrame()), FrameRole::Edge);
    reportError(failure);
    return;
  }
  edge_t &edge = currentTemplate->addEdge(src, dst, control, actname);
  // An edge without labels is always enabled, changes nothing and has weight 1.
  edge.guard = makeConstant(1);
  edge.assign = makeConstant(1);
  edge.prob = makeConstant(1);
  // The edge's own select frame becomes the innermost scope, which lets the guard, synchronisation
  // and update that follow refer to the selected names.
  edge.select = frame_t::createFrame(innermostFrame());
  pushFrame(edge.select, FrameRole::Edge);
  currentEdge = &edge;
}

// Matches both outcomes of procEdgeBegin, since the select frame and the placeholder carry the
// same role.
void SystemBuilder::procEdgeEnd(const char *, const char *) { popFrame(FrameRole::Edge); }

void SystemBuilder::procSelect(const char *id) {
  if (currentEdge == nullptr) {
    popType();
    return;
  }
  declareSelectSymbol(id, currentEdge->select);
}

void SystemBuilder::procGuard() {
  // Taken before the test for an edge, here and in the other label callbacks, so labels of a
  // refused edge do not pile up under later expressions.
  expression_t e = fragments.take();
  if (currentEdge != nullptr)
    currentEdge->guard = e;
}

void SystemBuilder::procSync(std::int32_t direction) {
  expression_t e = fragments.take();
  if (currentEdge != nullptr)
    currentEdge->sync = expression_t::createSync(e, static_cast<SyncDirection>(direction), range());
}

void SystemBuilder::procUpdate() {
  expression_t e = fragments.take();
  if (currentEdge != nullptr)
    currentEdge->assign = e;
}

void SystemBuilder::procProb() {
  expression_t e = fragments.take();
  if (currentEdge != nullptr)
    currentEdge->prob = e;
}

void SystemBuilder::documentEnd() {}

// ---- instantiation, system line and priorities ----

void SystemBuilder::instantiationBegin(const char *name, std::uint32_t, const char *templ) {
  if (innermostFrame().getIndexOf(std::string(name)) != -1)
    reportError(duplicate(name));
  symbol_t source;
  // Only reported: the frame is still pushed below, because instantiationEnd expects to pop it.
  if (!resolve(templ, source) || !isTemplateKind(source.getType().getKind()))
    reportError("$Not_a_template");
  frame_t frame = frame_t::createFrame(innermostFrame());
  // The new instance's own parameters must be in scope while its arguments are read. In Q(int x) =
  // P(x, 2) the argument x is found in this frame.
  frame.add(params);
  pushFrame(frame, FrameRole::Instantiation);
  params = frame_t::createFrame();
}

namespace {

/// The symbols that a restricted parameter's argument depends on become restricted in the new
/// instance: they fix array sizes or scalar sets inside it.
template <class Collect>
void propagateRestricted(const instance_t &source, const std::vector<expression_t> &arguments,
                         const Collect &collect) {
  // In a template with parameter N and an array a[N], typeArrayOfType puts N among the restricted
  // symbols. Instantiating it with M for N then makes M restricted in the new instance. The loop
  // stops at the shorter list, because the argument count was checked against the size of the
  // symbol's type, not against this frame.
  for (std::uint32_t i = 0; i < source.parameters.getSize() && i < arguments.size(); ++i)
    if (source.restricted.count(source.parameters[i]) != 0)
      collect(arguments[i]);
}

} // namespace

void SystemBuilder::instantiationEnd(const char *name, std::uint32_t, const char *templ,
                                     std::uint32_t arguments) {
  if (innermostRole() != FrameRole::Instantiation) {
    fragments.pop(arguments);
    throw TypeException(kUnbalancedConstruct);
  }
  // Kept before the pop, as these become the parameters of the new instance.
  frame_t parameters = innermostFrame();
  popFrame(FrameRole::Instantiation);
  symbol_t symbol;
  if (!resolve(templ, symbol) || !isTemplateKind(symbol.getType().getKind())) {
    // No message is needed: instantiationBegin made the same lookup in the same scope and reported
    // it.
    fragments.pop(arguments);
    return;
  }
  // The size of the symbol's type is the number of parameters still to be bound, which for a
  // partial instance leaves out those already given.
  std::uint32_t unbound = symbol.getType().size();
  if (arguments != unbound) {
    reportError(arguments < unbound ? "$Too_few_arguments" : "$Too_many_arguments");
    fragments.pop(arguments);
    return;
  }
  std::vector<expression_t> args = takeExpressions(arguments);
  auto &source = *static_cast<instance_t *>(symbol.getData());
  instance_t &instance = symbol.getType().getKind() == INSTANCE
                             ? system->addInstance(name, source, parameters, args)
                             : system->addLscInstance(name, source, parameters, args);
  propagateRestricted(
      source, args, [&](const expression_t &e) { collectTransitiveReads(instance.restricted, e); });
}

void SystemBuilder::process(const char *name) {
  symbol_t symbol;
  if (!resolve(name, symbol))
    throw TypeException(boost::format("$No_such_process: %1%") % name);
  if (symbol.getType().getKind() != INSTANCE)
    throw TypeException(boost::format("$Not_a_template: %1%") % symbol.getName());
  system->addProcess(*static_cast<instance_t *>(symbol.getData()));
  // The process gets the level in force now. After one incProcPriority call the processes that
  // follow get a level one higher.
  procPriority(name);
}

void SystemBuilder::incProcPriority() { ++procPriorityLevel; }

void SystemBuilder::procPriority(const char *name) {
  symbol_t symbol;
  if (!resolve(name, symbol)) {
    reportError((boost::format("$No_such_process: %1%") % name).str());
    return;
  }
  system->setProcPriority(name, procPriorityLevel);
}

void SystemBuilder::beginChanPriority() { system->beginChanPriority(fragments.take()); }

void SystemBuilder::addChanPriority(char separator) {
  system->addChanPriority(separator, fragments.take());
}

// An empty expression stands for the default entry, so beginChanPriority and addChanPriority can
// take it like a named channel.
void SystemBuilder::defaultChanPriority() { fragments.push(expression_t()); }

void SystemBuilder::beforeUpdate() { system->setBeforeUpdate(fragments.take()); }

void SystemBuilder::afterUpdate() { system->setAfterUpdate(fragments.take()); }

void SystemBuilder::declDynamicTemplate(const std::string &name) {
  if (innermostFrame().getIndexOf(name) != -1)
    reportError(duplicate(name));
  for (std::uint32_t i = 0; i < params.getSize(); ++i) {
    type_t t = params[i].getType();
    // Besides integers and booleans, a reference to a broadcast channel is accepted; the
    // referenced type is the first child.
    bool accepted = t.is(INT) || t.is(BOOL) || (t.is(REF) && t.size() > 0 && t[0].is(BROADCAST));
    if (!accepted)
      reportError("Parameters to a dynamic template must be either booleans or integers and "
                  "cannot be references");
  }
  // Registered without a body even after an error, so that procBegin finds the name when the
  // definition comes.
  system->addDynamicTemplate(name, params);
  params = frame_t::createFrame();
}

// ---- scenario charts ----

void SystemBuilder::procInstanceLine() {
  currentInstanceLine = &requireTemplate().addInstanceLine();
}

void SystemBuilder::instanceName(const char *name, bool templ) {
  std::string text(name);
  symbol_t symbol;
  if (templ) {
    // The text may carry its arguments: "P(1,2)" is looked up as "P". Without a parenthesis find
    // returns npos and the whole text is used.
    std::string base = text.substr(0, text.find('('));
    if (!resolve(base, symbol) || symbol.getType().getKind() != INSTANCE)
      reportError("$Not_a_template");
  } else if (resolve(text, symbol) && symbol.getType().getKind() == INSTANCE) {
    auto *source = static_cast<instance_t *>(symbol.getData());
    if (source != nullptr && source->parameters.getSize() > 0)
      reportError("$Wrong_number_of_arguments_in_instance_line_name");
  }
  template_t &current = requireTemplate();
  if (currentInstanceLine == nullptr)
    throw TypeException(kUnbalancedConstruct);
  // The symbol bears the full text, arguments included, and this is the name by which messages,
  // conditions and updates refer to the line.
  currentInstanceLine->uid =
      current.frame.addSymbol(text, type_t::createPrimitive(INSTANCE_LINE), currentInstanceLine);
}

void SystemBuilder::instanceNameBegin(const char *) {
  frame_t frame = frame_t::createFrame(innermostFrame());
  frame.add(params);
  pushFrame(frame, FrameRole::InstanceName);
  params = frame_t::createFrame();
}

void SystemBuilder::instancNameEnd(const char *name, std::uint32_t arguments) {
  if (innermostRole() != FrameRole::InstanceName) {
    fragments.pop(arguments);
    throw TypeException(kUnbalancedConstruct);
  }
  frame_t parameters = innermostFrame();
  popFrame(FrameRole::InstanceName);
  symbol_t symbol;
  if (!resolve(name, symbol) || symbol.getType().getKind() != INSTANCE) {
    fragments.pop(arguments);
    return;
  }
  std::uint32_t unbound = symbol.getType().size();
  if (arguments != unbound) {
    reportError(arguments < unbound ? "$Too_few_arguments" : "$Too_many_arguments");
    fragments.pop(arguments);
    return;
  }
  std::vector<expression_t> args = takeExpressions(arguments);
  // Rebuilds the line's name from the parsed arguments, separated by commas without blanks: P with
  // 1 and 2 becomes "P(1,2)".
  std::string text = std::string(name) + "(";
  for (std::size_t i = 0; i < args.size(); ++i)
    text += (i > 0 ? "," : "") + args[i].toString();
  text += ")";
  instanceName(text.c_str(), true);
  if (currentInstanceLine == nullptr)
    return;
  auto &source = *static_cast<instance_t *>(symbol.getData());
  currentInstanceLine->addParameters(source, parameters, args);
  std::set<symbol_t> &restricted = currentInstanceLine->restricted;
  propagateRestricted(source, args,
                      [&](const expression_t &e) { collectTransitiveReads(restricted, e); });
}

void SystemBuilder::hasPrechart(bool pch) { requireTemplate().hasPrechart = pch; }

void SystemBuilder::procMessage(const char *from, const char *to, std::int32_t loc, bool pch) {
  // As for edges, a refused message leaves this null and its label is discarded.
  currentMessage = nullptr;
  symbol_t src;
  symbol_t dst;
  if (!resolve(from, src) || !src.getType().is(INSTANCE_LINE)) {
    reportError("$No_such_instance_line_(source)");
    return;
  }
  if (!resolve(to, dst) || !dst.getType().is(INSTANCE_LINE)) {
    reportError("$No_such_instance_line_(destination)");
    return;
  }
  currentMessage = &requireTemplate().addMessage(src, dst, loc, pch);
}

void SystemBuilder::procMessage(std::int32_t direction) {
  expression_t e = fragments.take();
  if (currentMessage != nullptr)
    currentMessage->label =
        expression_t::createSync(e, static_cast<SyncDirection>(direction), range());
}

void SystemBuilder::procCondition(std::vector<std::string> anchors, std::int32_t loc, bool pch,
                                  bool hot) {
  currentCondition = nullptr;
  std::vector<symbol_t> lines;
  // The loop runs to the end so that every missing anchor is reported; a single one is enough to
  // drop the condition.
  bool allFound = true;
  for (const std::string &anchor : anchors) {
    symbol_t symbol;
    if (resolve(anchor, symbol) && symbol.getType().is(INSTANCE_LINE)) {
      lines.push_back(symbol);
    } else {
      reportError("$No_such_instance_line_(anchor)");
      allFound = false;
    }
  }
  if (pch && hot) {
    // Prechart conditions are stored as cold whatever the model says, with a warning.
    reportWarning("$In_the_prechart_all_conditions_are_cold");
    hot = false;
  }
  if (!allFound)
    return;
  currentCondition = &requireTemplate().addCondition(lines, loc, pch, hot);
  currentCondition->label = makeConstant(1);
}

void SystemBuilder::procCondition() {
  expression_t e = fragments.take();
  if (currentCondition != nullptr)
    currentCondition->label = e;
}

void SystemBuilder::procLscUpdate(const char *anchor, std::int32_t loc, bool pch) {
  currentUpdate = nullptr;
  symbol_t symbol;
  if (!resolve(anchor, symbol) || !symbol.getType().is(INSTANCE_LINE)) {
    reportError("$No_such_instance_line_(anchor)");
    return;
  }
  currentUpdate = &requireTemplate().addUpdate(symbol, loc, pch);
  // An update without a label keeps the constant 1 and so changes nothing.
  currentUpdate->label = makeConstant(1);
}

void SystemBuilder::procLscUpdate() {
  expression_t e = fragments.take();
  if (currentUpdate != nullptr)
    currentUpdate->label = e;
}

// ---- progress measures, gantt charts and IO declarations ----

void SystemBuilder::declProgress(bool hasGuard) {
  // Checked up front so that nothing is taken on failure. The measure lies on top with the guard
  // beneath it.
  fragments.require(hasGuard ? 2 : 1);
  expression_t measure = fragments.take();
  expression_t guard = hasGuard ? fragments.take() : expression_t();
  system->addProgressMeasure(getCurrentDeclarations(), guard, measure);
}

void SystemBuilder::ganttDeclStart(const char *name) {
  currentGantt = std::make_unique<gantt_t>();
  currentGantt->name = name;
  pushFrame(frame_t::createFrame(innermostFrame()), FrameRole::Gantt);
}

void SystemBuilder::ganttDeclSelect(const char *id) { declareSelectSymbol(id, innermostFrame()); }

void SystemBuilder::ganttDeclEnd() {
  if (currentGantt == nullptr || innermostRole() != FrameRole::Gantt)
    throw TypeException(kUnbalancedConstruct);
  currentGantt->parameters = innermostFrame();
  popFrame(FrameRole::Gantt);
  system->addGantt(getCurrentDeclarations(), *currentGantt);
  // With the chart gone, a stray ganttEntryEnd or ganttDeclEnd throws instead of changing one that
  // is already stored.
  currentGantt.reset();
}

void SystemBuilder::ganttStart() {
  pushFrame(frame_t::createFrame(innermostFrame()), FrameRole::GanttEntry);
}

void SystemBuilder::ganttEntrySelect(const char *id) { declareSelectSymbol(id, innermostFrame()); }

void SystemBuilder::ganttEntryEnd() {
  if (currentGantt == nullptr || innermostRole() != FrameRole::GanttEntry)
    throw TypeException(kUnbalancedConstruct);
  frame_t parameters = innermostFrame();
  // Each entry has a scope of its own, so its selected names end here and the next entry can use
  // them again.
  popFrame(FrameRole::GanttEntry);
  std::vector<expression_t> v = takeExpressions(2);
  currentGantt->mapping.push_back(ganttmap_t{parameters, v[0], v[1]});
}

void SystemBuilder::exprSync(std::int32_t direction) {
  expression_t e = fragments.take();
  // The synchronisations are reported before declIO names the declaration, so the first of them
  // creates it.
  if (currentIODecl == nullptr)
    currentIODecl = system->addIODecl();
  switch (direction) {
  case SYNC_QUE:
    currentIODecl->inputs.push_back(e);
    break;
  case SYNC_BANG:
    currentIODecl->outputs.push_back(e);
    break;
  default:
    currentIODecl->csp.push_back(e);
    break;
  }
}

void SystemBuilder::declIO(const char *id, std::uint32_t, std::uint32_t) {
  // Reached when the declaration lists no synchronisations.
  if (currentIODecl == nullptr)
    currentIODecl = system->addIODecl();
  currentIODecl->instanceName = id;
  // The declared parameters are the declaration's own: they are kept as identifiers and must
  // not reach the next declaration that takes parameters.
  for (std::uint32_t i = 0; i < params.getSize(); ++i)
    currentIODecl->param.push_back(expression_t::createIdentifier(params[i], range()));
  params = frame_t::createFrame();
  // Ends the declaration; the next synchronisation would otherwise be added to this one.
  currentIODecl = nullptr;
}

} // namespace VEXA
