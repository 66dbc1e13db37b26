#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "vexa/kind.h"
#include "vexa/position.h"

namespace VEXA {

class expression_t;
class frame_t;
class symbol_t;

/// Counted handle to an immutable tree of type nodes: the type of every declared name and of
/// every expression. A declaration such as a constant bounded integer array is a CONSTANT node
/// over an ARRAY node whose children are the element type (RANGE over INT) and the size type.
/// Operations that derive a changed type build new nodes; no node changes after its factory.
/// Handles compare by node identity; the order is the node's creation order, so that every
/// ordered container of types iterates the same way from run to run.
class type_t {
public:
  type_t() = default;
  type_t(const type_t &other);
  type_t(type_t &&other) noexcept;
  ~type_t();
  type_t &operator=(const type_t &other);
  type_t &operator=(type_t &&other) noexcept;

  bool operator==(const type_t &other) const { return data_ == other.data_; }
  bool operator!=(const type_t &other) const { return data_ != other.data_; }
  /// Creation order of the nodes; the empty handle first.
  bool operator<(const type_t &other) const;

  /// The node's own kind; UNKNOWN for the empty handle.
  kind_t getKind() const;
  /// The node's source range; (0, position_t::noEnd) for the empty handle.
  position_t getPosition() const;
  /// Number of children of this node (nothing looked through).
  std::uint32_t size() const;
  /// Type of child i (nothing looked through). Requires i < size().
  type_t operator[](std::uint32_t i) const;
  type_t get(std::uint32_t i) const;
  /// Label of child i: a field, parameter, typedef or member name, or empty.
  const std::string &getLabel(std::uint32_t i) const;
  /// The bound held by a bound holder of a RANGE node; empty otherwise.
  expression_t getExpression() const;
  /// True for the empty handle or an UNKNOWN node.
  bool unknown() const;

  /// True for a node that only qualifies its child 0: CONSTANT, URGENT, COMMITTED, BROADCAST,
  /// HYBRID, META, PROBABILITY_WEIGHT, PROCESSVAR, DYNAMIC_INVARIANT_SUM. False when empty.
  bool isPrefix() const;
  /// True if this node has the kind, or a prefix, RANGE, REF or LABEL node above one that has it.
  /// PROCESSVAR and DYNAMIC_INVARIANT_SUM answer only for themselves. Empty: only UNKNOWN.
  bool is(kind_t kind) const;

  /// First node below prefixes, RANGE, LABEL and REF (empty for the empty handle).
  type_t strip() const;
  /// strip(), then the element type of every array level.
  type_t stripArray() const;
  /// Size type of the ARRAY under prefixes, LABEL and REF. Requires an array type.
  type_t getArraySize() const;
  /// Number of children of the node under prefixes, LABEL and REF.
  std::uint32_t getRecordSize() const;
  /// Label of child i of the node under prefixes, LABEL and REF.
  std::string getRecordLabel(std::uint32_t i) const;
  /// Index of the child of strip() labelled `name`; -1 when there is none.
  std::int32_t findIndexOf(const std::string &name) const;
  /// Lower and upper bound of the first RANGE on the child-0 chain. Requires such a RANGE.
  std::pair<expression_t, expression_t> getRange() const;
  /// Child i of the node under prefixes, LABEL and REF, with every prefix passed on the way
  /// rebuilt around it, so an element or field type keeps its const, urgent and other prefixes.
  type_t getSub(std::uint32_t i) const;
  /// getSub(0): the element type of an array or the base of a range, prefixes kept.
  type_t stripLabelsAndRefs() const;

  bool isIntegral() const;   ///< INT, BOOL or PROCESSVAR
  bool isInvariant() const;  ///< INVARIANT or integral
  bool isGuard() const;      ///< GUARD or invariant
  bool isConstraint() const; ///< CONSTRAINT or guard
  bool isFormula() const;    ///< FORMULA or constraint
  bool isProbability() const;
  /// Every part is constant (a record: every field). Not the negation of isNonConstant: a record
  /// with one constant and one non-constant field is neither. Requires a node.
  bool isConstant() const;
  bool isNonConstant() const;

  /// Deep copy in which every LABEL node named `from` is named `to`.
  type_t rename(const std::string &from, const std::string &to) const;
  /// Deep copy in which every range bound has `symbol` replaced by `expr`.
  type_t subst(const symbol_t &symbol, const expression_t &expr) const;

  /// Debugging text: "(" kind word, then " " [label ":"] child text per child, ")".
  std::string toString() const;
  /// The type as a declaration of the model language reads it.
  std::string toDeclarationString() const;
  /// The declaration of `name` with this type as the parser reads it back: prefixes, the base
  /// type, "&" for a reference, the name, then array sizes from the outermost on; a record's
  /// fields in braces. Initialisers are not part of it.
  std::string toDeclarationString(const std::string &name) const;

  static type_t createPrimitive(kind_t kind, position_t pos = position_t());
  /// A prefix kind (or REF) around `type`.
  static type_t createPrefix(kind_t kind, const type_t &type, position_t pos = position_t());
  static type_t createLabel(const type_t &type, const std::string &name,
                            position_t pos = position_t());
  static type_t createTypeDef(const std::string &name, const type_t &type,
                              position_t pos = position_t());
  static type_t createRange(const type_t &base, const expression_t &lower,
                            const expression_t &upper, position_t pos = position_t());
  static type_t createArray(const type_t &element, const type_t &size,
                            position_t pos = position_t());
  /// Requires labels.size() >= types.size().
  static type_t createRecord(const std::vector<type_t> &types,
                             const std::vector<std::string> &labels, position_t pos = position_t());
  static type_t createFunction(const type_t &result, const std::vector<type_t> &types,
                               const std::vector<std::string> &labels,
                               position_t pos = position_t());
  /// One child per symbol of the frame: its type labelled with its name.
  static type_t createInstance(const frame_t &frame, position_t pos = position_t());
  static type_t createLscInstance(const frame_t &frame, position_t pos = position_t());
  static type_t createProcess(const frame_t &frame, position_t pos = position_t());
  /// Copies the children (labels and types) of `type`.
  static type_t createProcessSet(const type_t &type, position_t pos = position_t());

  struct type_data;

private:
  explicit type_t(type_data *data) : data_(data) {}
  static type_t createFromFrame(kind_t kind, const frame_t &frame, position_t pos);

  type_data *data_ = nullptr;
};

std::ostream &operator<<(std::ostream &out, const type_t &type);

} // namespace VEXA
