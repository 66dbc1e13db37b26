/*
 * Builds the tree of declared names that the compiler lays out, and answers symbol lookups and
 * offset queries on it. `declare` picks the subtree by type and calls itself for referenced
 * objects, elements, fields and results; a function's body is walked with the function's node as
 * visitor, so block and loop names land under that node. Callers that have a symbol write it into
 * the returned node before adding a sibling, because lookups index the children except the newest.
 * Offsets are stored relative to the parent, so an ancestor's offset must be settled before
 * `setOffset` is used below it.
 */
#include "compiler/symbol.h"

#include <ostream>
#include <utility>

#include "compiler/wrapping_arithmetic.h"
#include "model/process.h"
#include "vexa/kind.h"
#include "vexa/records.h"

using VEXA::type_t;

namespace {

// The FUNCTION node of a function type, below any prefixes.
type_t functionNode(type_t type) {
  while (type.isPrefix() && type.size() > 0) {
    type = type[0];
  }
  return type;
}

bool isLeafKind(const type_t &type) {
  return type.isIntegral() || type.is(VEXA::CLOCK) || type.is(VEXA::CHANNEL) ||
         type.is(VEXA::LOCATION) || type.is(VEXA::SCALAR) || type.is(VEXA::COST) ||
         type.is(VEXA::DOUBLE);
}

using bytecode::wrapAdd;

} // namespace

Symbol::Symbol() = default;

Symbol::~Symbol() {
  // A long sibling chain would be released one destructor inside the other: unlink it here and
  // drop its nodes one after the other instead. A node that someone else still holds (the
  // parent's last-child link) ends the walk; its last holder continues it.
  SymbolRef chain = std::move(next_);
  while (chain && chain->referenceCount() == 1) {
    // The link is moved out before the node is released, so the node's own destructor finds no
    // siblings left to walk.
    SymbolRef following = std::move(chain->next_);
    chain = std::move(following);
  }
  chain = SymbolRef();
  // Released before the first child, so that this extra reference does not stop the sibling walk
  // at the last node.
  lastChild_ = SymbolRef();
  firstChild_ = SymbolRef();
}

void Symbol::dropChildrenAfter(Symbol *last) {
  if (childIndex_) {
    // The index forgets the dropped children; the walk costs what the drop costs anyway.
    for (Symbol *child = last != nullptr ? last->next_.get() : firstChild_.get(); child != nullptr;
         child = child->next_.get()) {
      if (!child->symbol.empty()) {
        auto entry = childIndex_->find(child->symbol);
        // The index holds only the first child of a symbol. When a dropped child is a later
        // duplicate, the entry belongs to another child and has to stay.
        if (entry != childIndex_->end() && entry->second == child) {
          childIndex_->erase(entry);
        }
      }
      if (child == indexedThrough_) {
        // Moves the mark back to the last child that stays, or to null when none does; otherwise
        // it would point to a freed node.
        indexedThrough_ = last;
      }
    }
  }
  SymbolRef chain = last != nullptr ? std::move(last->next_) : std::move(firstChild_);
  // Done before the loop: the old last-child reference would otherwise keep the final node's count
  // above 1 and end the walk early.
  lastChild_ = last != nullptr ? SymbolRef(last) : SymbolRef();
  // As in the destructor: one node after the other, not one destructor inside the other.
  while (chain && chain->referenceCount() == 1) {
    SymbolRef following = std::move(chain->next_);
    chain = std::move(following);
  }
}

Symbol *Symbol::addChild(const std::string &childName, const type_t &childType) {
  SymbolRef child(new Symbol());
  child->name = childName;
  child->type = childType;
  child->parent_ = this;
  if (lastChild_) {
    // The old last child must be linked to the new one before lastChild_ moves on, since that link
    // is what owns the new node.
    lastChild_->next_ = child;
  } else {
    firstChild_ = child;
  }
  lastChild_ = child;
  return child.get();
}

Symbol *Symbol::declare(const std::string &declName, const type_t &declType, void *declRecord) {
  Symbol *node = nullptr;
  if (declType.is(VEXA::REF)) {
    node = addChild(declName, declType);
    node->isReference = true;
    // The child gets no record, so only the reference node itself can be marked as a variable and
    // carry a value.
    node->declare(declName, stripReferences(declType), nullptr);
    node->record = declRecord;
  } else if (isLeafKind(declType)) {
    node = addChild(declName, declType);
    node->record = declRecord;
  } else if (declType.is(VEXA::ARRAY)) {
    node = addChild(declName, declType);
    node->record = declRecord;
    node->declare(std::string(), declType.stripLabelsAndRefs(), declRecord);
  } else if (declType.is(VEXA::RECORD)) {
    node = addChild(declName, declType);
    node->record = declRecord;
    const std::uint32_t fields = declType.getRecordSize();
    for (std::uint32_t i = 0; i < fields; ++i) {
      if (Symbol *field = node->declare(declType.getRecordLabel(i), declType.getSub(i), nullptr)) {
        field->index = static_cast<std::int32_t>(i);
      }
    }
  } else if (declType.is(VEXA::PROCESS) || declType.is(VEXA::PROCESS_SET)) {
    node = declareProcess(declName, declType, static_cast<VEXA::instance_t *>(declRecord));
  } else if (declType.is(VEXA::FUNCTION)) {
    node = addChild(declName, declType);
    node->record = declRecord;
    const type_t function = functionNode(declType);
    node->declare("return value", function.size() > 0 ? function[0] : type_t(), nullptr);
    auto *definition = static_cast<VEXA::function_t *>(declRecord);
    if (definition != nullptr && definition->body) {
      // Accepting the node as visitor calls visitBlockStatement and visitIterationStatement on it.
      // Names of nested blocks thus become direct children of the function, after its return
      // value.
      definition->body->accept(node);
    }
  } else if (declType.is(VEXA::VOID_TYPE)) {
    // The node stays in the tree although the caller gets null, so its symbol and index keep their
    // defaults.
    addChild(declName, declType);
    return nullptr;
  } else {
    return nullptr; // type definitions, instances, branch points: nothing to lay out
  }
  // The cast relies on the record being a `variable_t` whenever the type holds values; holdsValues
  // answers false for processes and functions, whose records are of other types.
  if (declRecord != nullptr && holdsValues(declType)) {
    node->isVariable = true;
    node->value = static_cast<VEXA::variable_t *>(declRecord)->expr;
  }
  return node;
}

Symbol *Symbol::declareProcess(const std::string &declName, const type_t &declType,
                               VEXA::instance_t *instance) {
  Symbol *node = addChild(declName, declType);
  node->record = instance;
  if (instance == nullptr) {
    return node;
  }
  // One more level per unbound parameter: the compiler lays out one copy per argument value.
  Symbol *inner = node;
  // With two unbound parameters this makes three nested nodes of the same name and type. The body
  // goes under the innermost, while the caller receives the outermost.
  for (std::uint32_t k = 0; k < instance->unbound; ++k) {
    inner = inner->addChild(declName, declType);
    inner->record = instance;
  }
  inner->declareInstanceBody(*instance, instance->templ);
  return node;
}

void Symbol::declareInstanceBody(VEXA::instance_t &instance, const VEXA::template_t *templ) {
  const VEXA::frame_t &parameters = instance.parameters;
  for (std::uint32_t i = 0; !parameters.empty() && i < parameters.getSize(); ++i) {
    VEXA::symbol_t parameter = parameters[i];
    Symbol *node = declare(parameter.getName(), parameter.getType(), parameter.getData());
    if (node == nullptr) {
      continue;
    }
    const std::int32_t position =
        templ != nullptr && !templ->frame.empty() ? templ->frame.getIndexOf(parameter) : -1;
    // A parameter that is not in the template's frame, or has no template, gets index 0.
    node->index = position < 0 ? 0 : position;
    node->symbol = parameter;
    node->isParameter = true;
    node->isVariable = true;
    // Replaces the initialiser that `declare` may have stored with the argument bound to the
    // parameter. The flags are set here too, since `declare` leaves isVariable false for types
    // without values, such as channels.
    node->value = instance.mapping[parameter];
  }
  if (templ == nullptr || templ->frame.empty()) {
    return;
  }
  const VEXA::frame_t &locals = templ->frame;
  // Skips the leading unbound entries of the frame. The index stays the position in the whole
  // frame: with `unbound` 2, the first local gets index 2.
  for (std::uint32_t i = templ->unbound; i < locals.getSize(); ++i) {
    VEXA::symbol_t local = locals[i];
    Symbol *node = declare(local.getName(), local.getType(), local.getData());
    if (node == nullptr) {
      continue;
    }
    node->index = static_cast<std::int32_t>(i);
    node->symbol = local;
    node->isParameter = false;
  }
}

void Symbol::declareFrame(const VEXA::frame_t &frame) {
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    VEXA::symbol_t s = frame[i];
    if (Symbol *node = declare(s.getName(), s.getType(), s.getData())) {
      node->index = static_cast<std::int32_t>(i);
      node->symbol = s;
    }
  }
}

Symbol *Symbol::declareTemplate(VEXA::template_t &templ) {
  Symbol *node = addChild(std::string(), type_t::createProcess(templ.frame));
  node->record = &templ;
  // The template serves as its own instance, so its parameters and locals are declared in one
  // pass.
  node->declareInstanceBody(templ, &templ);
  return node;
}

std::int32_t Symbol::visitBlockStatement(VEXA::BlockStatement *block) {
  // The block's own names are declared before the base visitor goes into its statements, so they
  // precede those of nested blocks.
  declareFrame(block->getFrame());
  return AbstractStatementVisitor::visitBlockStatement(block);
}

std::int32_t Symbol::visitIterationStatement(VEXA::IterationStatement *loop) {
  // Without a record the loop variable gets neither a value nor the isVariable flag.
  if (Symbol *node = declare(loop->symbol.getName(), loop->symbol.getType(), nullptr)) {
    node->symbol = loop->symbol;
  }
  return AbstractStatementVisitor::visitIterationStatement(loop);
}

Symbol *Symbol::lookup(const VEXA::symbol_t &wanted) const {
  if (wanted.empty()) {
    return nullptr; // nodes that stand for no symbol must not answer for it
  }
  for (const Symbol *scope = this; scope != nullptr; scope = scope->parent_) {
    if (Symbol *found = scope->ownChildFor(wanted)) {
      return found;
    }
  }
  return nullptr;
}

Symbol *Symbol::ownChildFor(const VEXA::symbol_t &wanted) const {
  // A scope of few children is walked; one walk past this many makes the index.
  constexpr std::uint32_t kWalkedChildren = 16;
  if (!childIndex_) {
    std::uint32_t walked = 0;
    Symbol *next = firstChild_.get();
    // Looks at up to 17 children. A scope of 17 is therefore never indexed by this walk; one of 18
    // is, as soon as a wanted symbol is not among the first 17.
    for (; next != nullptr && walked <= kWalkedChildren; next = next->next_.get(), ++walked) {
      if (next->symbol == wanted) {
        return next;
      }
    }
    if (next == nullptr) {
      return nullptr;
    }
    childIndex_ = std::make_unique<std::map<VEXA::symbol_t, Symbol *>>();
  }
  // Index the children added since the last lookup, all but the newest, keeping the first child
  // of each symbol.
  Symbol *newest = lastChild_.get();
  Symbol *child = indexedThrough_ != nullptr ? indexedThrough_->next_.get() : firstChild_.get();
  for (; child != nullptr && child != newest; child = child->next_.get()) {
    if (!child->symbol.empty()) {
      childIndex_->emplace(child->symbol, child);
    }
    // Advances past children without a symbol as well, so each later lookup continues where this
    // one stopped.
    indexedThrough_ = child;
  }
  auto entry = childIndex_->find(wanted);
  if (entry != childIndex_->end()) {
    return entry->second;
  }
  // Asked only after the index, so that an earlier child with the same symbol wins over the
  // newest.
  return newest != nullptr && newest->symbol == wanted ? newest : nullptr;
}

Symbol *Symbol::findChild(std::int32_t wanted) const {
  // Nodes whose index was never set also carry 0, so for 0 the first such child may answer.
  for (Symbol *child = firstChild_.get(); child != nullptr; child = child->next_.get()) {
    if (child->index == wanted) {
      return child;
    }
  }
  return nullptr;
}

std::int32_t Symbol::getOffset() const {
  std::int32_t total = 0;
  for (const Symbol *node = this; node != nullptr; node = node->parent_) {
    total = wrapAdd(total, node->offset);
  }
  return total;
}

void Symbol::setOffset(std::int32_t absolute) {
  const std::int32_t base = parent_ != nullptr ? parent_->getOffset() : 0;
  // Under a parent at absolute offset 100, setting 130 stores 30. The base is negated as unsigned
  // because negating the smallest int32 would overflow.
  offset = wrapAdd(absolute, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(base)));
}

void Symbol::print(std::ostream &out, const std::string &prefix) const {
  out << prefix << "name: '" << name << "', array: " << lower << " to " << upper
      << ", size: " << size << ", offset: " << offset << ", ref: " << (isReference ? 1 : 0)
      << ", type: " << type.toString() << std::endl;
  const std::string deeper = prefix + "    ";
  for (const Symbol *child = firstChild_.get(); child != nullptr; child = child->next_.get()) {
    child->print(out, deeper);
  }
}

type_t stripReferences(const type_t &type) {
  if (type.getKind() == VEXA::REF && type.size() > 0) {
    return stripReferences(type[0]);
  }
  if (type.isPrefix() && type.size() > 0) {
    // Rebuilds the prefix over the stripped child, so a constant reference to int becomes a
    // constant int. Types that are neither references nor prefixes are not entered, so references
    // inside them remain.
    return type_t::createPrefix(type.getKind(), stripReferences(type[0]), VEXA::position_t());
  }
  return type;
}

bool holdsValues(const type_t &type) {
  switch (type.getKind()) {
  case VEXA::CLOCK:
  case VEXA::INT:
  case VEXA::DOUBLE:
  case VEXA::BOOL:
    return true;
  case VEXA::RECORD:
    for (std::uint32_t i = 0; i < type.size(); ++i) {
      if (holdsValues(type[i])) {
        return true;
      }
    }
    return false;
  case VEXA::PROCESS:
  case VEXA::PROCESS_SET:
  case VEXA::INSTANCE:
  // Listed because the default would ask the first child, which for a function is its return type:
  // an int function would then count as holding values, and `declare` would cast its record to
  // `variable_t`.
  case VEXA::FUNCTION:
  case VEXA::LSC_INSTANCE:
    return false;
  default:
    return type.size() > 0 && holdsValues(type[0]);
  }
}

void addDynamicVariable(Process &process, Variable *variable, bool isParameter) {
  if (isParameter) {
    process.getParameters().push_back(variable);
  } else {
    process.getVariables().push_back(variable);
  }
}
