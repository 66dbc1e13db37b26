#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "base/object.h"
#include "vexa/expression.h"
#include "vexa/statement.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

namespace VEXA {
struct template_t;
struct instance_t;
} // namespace VEXA

class Process;
class Variable;

/// A node of the compiler's symbol table: one declared name whose type the compiler lays out
/// (a value, clock, channel, location, array, record, reference, function or process), nested as
/// the declarations nest. The compiler resolves the symbols of expressions to nodes, writes the
/// layout it chooses (`lower`, `upper`, `size`, the offset) into them and reads offsets back.
///
/// Children are held by counted references (the first child by its parent, every later one by
/// its previous sibling); the parent link does not count. Dropping the root frees the whole tree,
/// sibling chains without recursion, so a scope with any number of names can be released.
/// Nodes are added while a model and its instances are compiled; the scopes of instances that
/// are dropped again go with them. Single-threaded.
class Symbol : public base::Object, public VEXA::AbstractStatementVisitor {
public:
  /// An empty node: the root of a tree. Every flag false, every number 0, no links.
  Symbol();
  Symbol(const Symbol &) = delete;
  Symbol &operator=(const Symbol &) = delete;
  ~Symbol() override;

  /// Declared name; empty for the root, an array's element node and a template's node;
  /// "return value" for a function's result.
  std::string name;
  VEXA::type_t type;
  /// Initialiser of a declared variable or argument bound to a parameter; empty otherwise.
  VEXA::expression_t value;
  /// A variable or parameter whose type holds values; the node carries its value expression.
  bool isVariable = false;
  /// A parameter of a process or template.
  bool isParameter = false;
  /// A reference; its only child describes the referenced object.
  bool isReference = false;
  /// Array bounds and the number of value slots, written by the compiler.
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  std::int32_t size = 0;
  /// Position of the name in the scope that declares it, or a record field's number.
  std::int32_t index = 0;
  /// The declared symbol the node stands for; empty when it stands for none.
  VEXA::symbol_t symbol;
  /// Offset relative to the parent's absolute offset (see `getOffset`).
  std::int32_t offset = 0;
  /// The model record of the declaration (`variable_t`, `function_t`, `instance_t` or
  /// `template_t`); borrowed, may be null.
  void *record = nullptr;

  Symbol *getParent() const { return parent_; }
  Symbol *getFirstChild() const { return firstChild_.get(); }
  Symbol *getLastChild() const { return lastChild_.get(); }
  Symbol *getNext() const { return next_.get(); }

  /// Appends a child with `name` and `type` after the last child and returns it.
  Symbol *addChild(const std::string &name, const VEXA::type_t &type);

  /// Drops the children after `last` (all of them when null) with their subtrees: the scopes of
  /// instances compiled for a request that is answered, or whose compile failed.
  void dropChildrenAfter(Symbol *last);

  /// Builds under this node the subtree of one declaration and returns its node, or null for a
  /// type that lays out nothing (type definitions, instances, void). A variable whose type holds
  /// values gets the initialiser of its `variable_t` record as value.
  Symbol *declare(const std::string &name, const VEXA::type_t &type, void *record);
  /// Declares every symbol of `frame` in order; each node gets its position and its symbol.
  void declareFrame(const VEXA::frame_t &frame);
  /// The node of a dynamic template: an unnamed child of process type with the template's
  /// parameters (bound to their arguments) and local declarations under it.
  Symbol *declareTemplate(VEXA::template_t &templ);

  /// The node standing for `symbol`, searched among this node's children, then among those of
  /// each ancestor; null when no enclosing scope declares it (and for the empty symbol). Where
  /// a scope holds the symbol twice, its first child of it answers. A scope of many children
  /// is searched through an index of them by symbol, so that a lookup in a scope of n names
  /// costs log n rather than n.
  Symbol *lookup(const VEXA::symbol_t &symbol) const;
  /// The first child with `index`, or null.
  Symbol *findChild(std::int32_t index) const;

  /// The absolute offset: the sum of the offsets of this node and its ancestors.
  std::int32_t getOffset() const;
  /// Makes `getOffset` return `absolute` by storing it relative to the parent.
  void setOffset(std::int32_t absolute);

  /// Writes one line per node, this one first, each level of children indented by four more
  /// blanks: prefix, "name: '<name>', array: <lower> to <upper>, size: <size>, offset:
  /// <relative offset>, ref: <0|1>, type: <type text>". Flushes after each line.
  void print(std::ostream &out, const std::string &prefix) const;

  /// Blocks declare their names under the function's node; loop variables too.
  std::int32_t visitBlockStatement(VEXA::BlockStatement *block) override;
  std::int32_t visitIterationStatement(VEXA::IterationStatement *loop) override;

private:
  Symbol *declareProcess(const std::string &name, const VEXA::type_t &type,
                         VEXA::instance_t *instance);
  void declareInstanceBody(VEXA::instance_t &instance, const VEXA::template_t *templ);
  /// The first child standing for `wanted` (non-empty), or null.
  Symbol *ownChildFor(const VEXA::symbol_t &wanted) const;

  base::ObjectRef<Symbol> firstChild_;
  base::ObjectRef<Symbol> lastChild_;
  base::ObjectRef<Symbol> next_;
  Symbol *parent_ = nullptr;
  /// The children by their symbol (in creation order), first child of a symbol only; made by the
  /// first lookup that walks many children. It covers the children up to `indexedThrough_` (none
  /// while null); the last child is never indexed, because its symbol is set after it is added
  /// (`symbol` is written only while its node is the newest child), and is checked on its own.
  mutable std::unique_ptr<std::map<VEXA::symbol_t, Symbol *>> childIndex_;
  mutable Symbol *indexedThrough_ = nullptr;
};

using SymbolRef = base::ObjectRef<Symbol>;

/// `type` with every reference removed: a REF node gives the answer for its child; a prefix node
/// is rebuilt (without position) over the answer for its child; any other type is returned as is.
VEXA::type_t stripReferences(const VEXA::type_t &type);

/// Whether a name of `type` occupies value slots: clocks, ints, doubles and bools do, a record
/// when one of its fields does, processes, instances and functions do not; any other kind asks
/// its first child (false without one), so a constant int holds values and a channel does not.
bool holdsValues(const VEXA::type_t &type);

/// Files a runtime variable made for a dynamic template with the template's process: among its
/// parameters when `isParameter`, else among its other variables.
void addDynamicVariable(Process &process, Variable *variable, bool isParameter);
