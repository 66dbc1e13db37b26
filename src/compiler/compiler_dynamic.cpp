// Code of the expressions over dynamically spawned processes: spawn, exit, numof, forall, exists
// and sum over the live instances of a dynamic template, their bound process variables and the
// members of an instance read through them. The quantifiers walk the live instances with
// opDynProcessIndex, keeping the current process number in a state variable of their own.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/value_clock_expr.h"
#include "model/dynamic_quantified_formula.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/variable.h"
#include "vexa/system.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

struct DynamicNames {
  const char *variable;
  const char *counter;
  std::int32_t initial;
};

const DynamicNames &namesOf(VEXA::kind_t kind) {
  static const DynamicNames forall{"FORALL", "FORALLCOUNTER", -1};
  static const DynamicNames exists{"EXISTS", "EXISTSCOUNTER", -1};
  static const DynamicNames sum{"SUM", "SUMCOUNTER", 1};
  return kind == VEXA::FORALL_DYNAMIC ? forall : kind == VEXA::EXISTS_DYNAMIC ? exists : sum;
}

// A sum over instances adds doubles when its body is a double, a clock (a plain clock too: its
// value is a double) or a clock difference; otherwise integers.
bool isDoubleBody(const expression_t &body) {
  const type_t type = body.getType();
  return type.is(VEXA::DOUBLE) || type.is(VEXA::CLOCK) || type.is(VEXA::DIFF);
}

bool namesAnyOf(const type_t &type, const std::set<VEXA::symbol_t> &symbols) {
  if (type.getExpression().readsAnyOf(symbols)) {
    return true;
  }
  for (std::uint32_t i = 0; i < type.size(); ++i) {
    if (namesAnyOf(type[i], symbols)) {
      return true;
    }
  }
  return false;
}

// Whether an array size in the layout tree at `node` names one of `symbols`.
bool shapeNamesAnyOf(const Symbol &node, const std::set<VEXA::symbol_t> &symbols) {
  if (node.type.is(VEXA::ARRAY) && namesAnyOf(node.type.getArraySize(), symbols)) {
    return true;
  }
  for (const Symbol *child = node.getFirstChild(); child != nullptr; child = child->getNext()) {
    if (shapeNamesAnyOf(*child, symbols)) {
      return true;
    }
  }
  return false;
}

} // namespace

VEXA::template_t &Compiler::dynamicTemplateOf(const expression_t &e, const char *message) const {
  VEXA::template_t *templ =
      model_ != nullptr ? model_->getDynamicTemplate(e.getSymbol().getName()) : nullptr;
  if (templ == nullptr) {
    throw Bug(message);
  }
  return *templ;
}

Variable *Compiler::addIteratorVariable(const std::string &name, std::int32_t initial) {
  if (compilingDynamic_ && process_ != nullptr) {
    // Spawning the instance grows the state by its variables and starts them at their initial
    // values.
    Variable *v = system_->addStateVariable(name, -1, 2147483647, initial, true, true);
    addDynamicVariable(*process_, v, false);
    return v;
  }
  if (compilingDynamic_) {
    // Code compiled for an instance after its instantiation (its member reads) runs on states
    // that hold no slot beyond the processes' own: the iterator keeps its value itself, which the
    // loop writes before it reads.
    Variable *v = system_->addSystemMeta(name, -1, 2147483647, initial, true);
    v->setValue(nullptr, initial);
    return v;
  }
  Variable *v = system_->addStateVariable(name, -1, 2147483647, initial, false, true);
  system_->clearStatePool();
  return v;
}

Variable *Compiler::bindProcessVariable(const expression_t &bound, const VEXA::template_t &templ,
                                        const std::string &name, std::int32_t initial) {
  Variable *v = addIteratorVariable(name, initial);
  const std::string key = bound.getSymbol().getName();
  processVariables_[key] = v;
  processTemplates_[key] = &templ;
  return v;
}

bool Compiler::emitDynamic(const expression_t &e) {
  const position_t at = e.getPosition();
  const VEXA::kind_t kind = e.getKind();
  Program &p = *program_;
  switch (kind) {
  case VEXA::IDENTIFIER: {
    if (!e.getType().is(VEXA::PROCESSVAR)) {
      return false;
    }
    const auto found = processVariables_.find(e.getSymbol().getName());
    if (found == processVariables_.end()) {
      throw Bug("Process variable " + e.getSymbol().getName() + " is not bound");
    }
    op(at, Program::push, found->second->getNumber());
    op(at, Program::load);
    return true;
  }
  case VEXA::SPAWN: {
    const VEXA::template_t &templ = dynamicTemplateOf(e[0], "t should not be NULL at this time");
    for (std::uint32_t i = 1; i < e.getSize(); ++i) {
      const type_t parameter =
          i - 1 < templ.parameters.getSize() ? templ.parameters[i - 1].getType() : type_t();
      if (parameter.unknown() || !parameter.is(VEXA::REF)) {
        emitValue(e[i]);
      } else if (emitExpression(e[i]) == nullptr) {
        emitSpawnTemporary(e[i], parameter.is(VEXA::BOOL));
      }
    }
    op(at, Program::push, templ.dynamicIndex);
    op(at, Program::opSpawn);
    return true;
  }
  case VEXA::EXIT:
    if (!compilingDynamic_ || process_ == nullptr) {
      throw Bug("Attempt to exit statically instantiated component");
    }
    op(at, Program::push, process_->getIndex());
    op(at, Program::opExit);
    return true;
  case VEXA::NUMOF:
    op(at, Program::push,
       dynamicTemplateOf(e[0], "t should not be NULL at this time").dynamicIndex);
    op(at, Program::opNumOf);
    return true;
  case VEXA::FORALL_DYNAMIC:
  case VEXA::EXISTS_DYNAMIC:
  case VEXA::SUM_DYNAMIC:
    break;
  default:
    return false;
  }

  const DynamicNames &names = namesOf(kind);
  const VEXA::template_t &templ = dynamicTemplateOf(e[1], "temp should not be NULL at this time");
  const std::int32_t c = addIteratorVariable(names.counter, -1)->getNumber();
  const std::int32_t v =
      bindProcessVariable(e[0], templ, names.variable, names.initial)->getNumber();
  const expression_t &body = e[2];

  // The head: advance the counter, fetch that live instance into v and leave whether there was
  // one.
  auto head = [&](std::int32_t &loop) {
    loop = p.getAddress();
    op(at, Program::push, c);
    op(at, Program::push, 1);
    op(at, Program::increment);
    op(at, Program::load);
    op(at, Program::push, templ.dynamicIndex);
    op(at, Program::opDynProcessIndex);
    op(at, Program::push, v);
    op(at, Program::swap);
    op(at, Program::store);
    op(at, Program::load);
    op(at, Program::push, -1);
    op(at, Program::eq);
    op(at, Program::opNot);
  };
  auto resetCounter = [&] {
    op(at, Program::push, c);
    op(at, Program::push, -1);
    op(at, Program::store);
    op(at, Program::pop);
  };

  std::int32_t loop = 0;
  if (kind == VEXA::SUM_DYNAMIC) {
    const bool asDouble = isDoubleBody(body);
    resetCounter();
    if (asDouble) {
      const auto words = bytecode::splitDouble(0.0);
      p.emit(at, Program::doublePush, words.low, words.high);
    } else {
      op(at, Program::push, 0);
    }
    head(loop);
    op(at, Program::jmpz, 0);
    const std::int32_t toEnd = p.getCodeSize() - 1;
    if (asDouble) {
      emitDouble(body, true);
      op(at, Program::doublePlus);
    } else {
      emitValue(body);
      op(at, Program::plus);
    }
    op(at, Program::jmp, loop);
    p.setOperand(toEnd, p.getAddress());
    return true;
  }

  // forall and exists: the loop starts behind the two result blocks, which it jumps back to.
  const bool forall = kind == VEXA::FORALL_DYNAMIC;
  resetCounter();
  op(at, Program::jmp, 0);
  const std::int32_t toLoop = p.getCodeSize() - 1;
  const std::int32_t yes = p.getAddress();
  op(at, Program::push, 1);
  op(at, Program::jmp, 0);
  const std::int32_t yesToEnd = p.getCodeSize() - 1;
  const std::int32_t no = p.getAddress();
  op(at, Program::push, 0);
  op(at, Program::jmp, 0);
  const std::int32_t noToEnd = p.getCodeSize() - 1;
  head(loop);
  p.setOperand(toLoop, loop);
  op(at, Program::jmpz, forall ? yes : no);
  if (Symbol *s = emitExpression(body)) {
    (void)s;
    op(at, Program::load);
  }
  if (!forall) {
    op(at, Program::opNot);
  }
  op(at, Program::jmpz, forall ? no : yes);
  op(at, Program::jmp, loop);
  const std::int32_t end = p.getAddress();
  p.setOperand(yesToEnd, end);
  p.setOperand(noToEnd, end);
  return true;
}

void Compiler::emitSpawnTemporary(const expression_t &argument, bool boolean) {
  const position_t at = argument.getPosition();
  if (boolean && !argument.getType().is(VEXA::BOOL)) {
    op(at, Program::opNot);
    op(at, Program::opNot);
  }
  Variable *temporary = system_->addSystemMeta("", INT32_MIN, INT32_MAX, 0, compilingDynamic_);
  spawnTemporaries_[temporary->getNumber()] = temporary;
  op(at, Program::push, temporary->getNumber());
  op(at, Program::swap);
  op(at, Program::store);
}

std::int32_t Compiler::constantForSpawn(std::int32_t argument) {
  // An entry whose number names another variable now (the static count moved since) is stale.
  auto names = [this](std::int32_t number, const Variable *v) {
    return system_->getVariable(number) == v;
  };
  const auto temporary = spawnTemporaries_.find(argument);
  if (temporary == spawnTemporaries_.end() || !names(argument, temporary->second)) {
    return argument;
  }
  const std::int32_t value = temporary->second->getValue(nullptr);
  const Variable *&constant = spawnConstants_[value];
  if (constant == nullptr || !names(constant->getNumber(), constant)) {
    constant = system_->addConstant(value, true);
  }
  return constant->getNumber();
}

Symbol *Compiler::emitMemberRead(const expression_t &e) {
  const position_t at = e.getPosition();
  const std::string name = e[1].getSymbol().getName();
  const auto templ = processTemplates_.find(name);
  const auto variable = processVariables_.find(name);
  if (templ == processTemplates_.end() || variable == processVariables_.end()) {
    throw Bug("Process variable " + name + " is not bound");
  }
  // The template's own record, which the spawns read (the table keeps it read-only).
  VEXA::template_t *target = model_->getDynamicTemplate(templ->second->uid.getName());
  if (target == nullptr) {
    throw Bug("temp should not be NULL at this time");
  }
  const type_t type = e.getType();
  const bool composite = type.is(VEXA::ARRAY) || type.is(VEXA::RECORD);
  Symbol *layout = composite ? layOutMember(*target, e) : nullptr;
  // The member expression leaves the address of the member's storage in the process.
  target->dynamicEvals.push_back(e[0]);
  op(at, Program::push, static_cast<std::int32_t>(target->dynamicEvals.size()) - 1);
  op(at, Program::push, variable->second->getNumber());
  op(at, Program::load);
  op(at, Program::opDynamicEval);
  if (!composite) {
    op(at, type.is(VEXA::DOUBLE) ? Program::doubleLoad : Program::load);
  }
  return layout;
}

Symbol *Compiler::layOutMember(const VEXA::template_t &templ, const expression_t &e) {
  // An integer constant of the template holds its initialiser in every instance: that stands
  // in for it. A size that still names a parameter or another member of the template may
  // differ from instance to instance, and one layout would index past some instance's member.
  type_t type = stripReferences(e.getType());
  std::set<VEXA::symbol_t> own;
  for (std::uint32_t i = 0; !templ.parameters.empty() && i < templ.parameters.getSize(); ++i) {
    own.insert(templ.parameters[i]);
  }
  // The frame holds the parameters first; a later constant may be defined by an earlier one.
  for (std::uint32_t i = templ.frame.empty() ? 0 : templ.frame.getSize(); i-- > 0;) {
    const VEXA::symbol_t local = templ.frame[i];
    own.insert(local);
    const type_t localType = local.getType();
    if (i < templ.unbound || !localType.isIntegral() || !localType.isConstant()) {
      continue;
    }
    const auto *declared = static_cast<const VEXA::variable_t *>(local.getData());
    if (declared != nullptr && !declared->expr.empty()) {
      type = type.subst(local, declared->expr);
    }
  }
  if (!memberLayouts_) {
    memberLayouts_ = SymbolRef(new Symbol());
  }
  Symbol *layout = memberLayouts_->declare(e[0].getSymbol().getName(), type, nullptr);
  if (layout == nullptr) {
    throw Bug("Expression does not evaluate to a reference");
  }
  if (shapeNamesAnyOf(*layout, own)) {
    const position_t at = e.getPosition();
    throw CompileError("$Member_size_depends_on_its_process", at.start, at.end);
  }
  layoutSymbol(*layout);
  return layout;
}

ExpressionRef Compiler::createDynamicQuantifiedFormula(const expression_t &e,
                                                       const ExpressionRef &deadlock) {
  const bool exists = e.getKind() == VEXA::EXISTS_DYNAMIC;
  const VEXA::template_t &templ = dynamicTemplateOf(e[1], "temp should not be NULL at this time");
  Variable *v = bindProcessVariable(e[0], templ, exists ? "EXISTS" : "FORALL", -1);
  ExpressionRef body = createStateFormula(e[2], deadlock);
  return ExpressionRef(new DynamicQuantifiedFormula(exists, templ.dynamicIndex, v, body));
}

ExpressionRef Compiler::createDynamicExpression(const expression_t &e) {
  const bool sum = e.getKind() == VEXA::SUM_DYNAMIC;
  const VEXA::template_t &templ = dynamicTemplateOf(e[1], "temp should not be NULL at this time");
  Variable *v = bindProcessVariable(e[0], templ, sum ? "SUM" : "FOREACH", -1);
  const expression_t &body = e[2];
  // A double or clock body has no state-formula form: it is summed as a double.
  ExpressionRef b = body.getType().isGuard()
                        ? ExpressionRef(new ValueClockExpr(createStateFormula(body)))
                        : createExpression(body, true);
  if (sum) {
    ExpressionRef result(new DynamicSumExpression(&templ, b, v));
    result->dynamic = true;
    // The summands may be clock formulas, whose values step while time passes.
    result->changesWithTime = true;
    return result;
  }
  return ExpressionRef(new ForeachExpr(body.toString(), v, templ.dynamicIndex, b));
}
