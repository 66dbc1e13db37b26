#pragma once
#include <cstdint>
#include <iosfwd>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "vexa/kind.h"
#include "vexa/position.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

namespace VEXA {

class expression_t;

/// Tells the analysis of double decisions (`expression_t::findDoubleDecision`) which nodes of
/// code may raise an error when they run: the answer needs value ranges, which only the model's
/// compiler works out.
class FaultCheck {
public:
  virtual ~FaultCheck() = default;
  /// Whether running `node` itself, its operands aside, may raise an error (an index out of
  /// range, a division by zero, a negative shift count).
  virtual bool mayFail(const expression_t &node) = 0;
};

/// Counted handle to one node of an expression tree (guards, invariants, updates,
/// synchronisations, initialisers, bounds, function bodies, queries, MITL formulas). A node's
/// kind and value never change after its factory; its type is set once by the type checker and a
/// sub-expression may be replaced through the assignable access. Nodes are shared, so such changes
/// are seen by every holder: copy a node (clone) before replacing its children. Handles compare by
/// identity and order by node creation, so that ordered containers are the same on every run.
class expression_t {
public:
  expression_t() = default;
  expression_t(const expression_t &other);
  expression_t(expression_t &&other) noexcept;
  ~expression_t();
  /// Safe when the new node lives only inside the old tree (a = a[0]).
  expression_t &operator=(const expression_t &other);
  expression_t &operator=(expression_t &&other) noexcept;

  // Factories. Every node gets the given position; a type made here gets (0, noEnd).
  static expression_t create(kind_t kind, position_t pos, const type_t &type = type_t());
  static expression_t createConstant(std::int32_t value, position_t pos = position_t());
  static expression_t createDouble(double value, position_t pos = position_t());
  static expression_t createIdentifier(const symbol_t &symbol, position_t pos = position_t());
  static expression_t createUnary(kind_t kind, const expression_t &sub,
                                  position_t pos = position_t(), const type_t &type = type_t());
  static expression_t createBinary(kind_t kind, const expression_t &a, const expression_t &b,
                                   position_t pos = position_t(), const type_t &type = type_t());
  static expression_t createTernary(kind_t kind, const expression_t &a, const expression_t &b,
                                    const expression_t &c, position_t pos = position_t(),
                                    const type_t &type = type_t());
  /// The elements in order; the value word holds their number.
  static expression_t createNary(kind_t kind, const std::vector<expression_t> &subs,
                                 position_t pos = position_t(), const type_t &type = type_t());
  static expression_t createDot(const expression_t &e, std::int32_t index,
                                position_t pos = position_t(), const type_t &type = type_t());
  static expression_t createSync(const expression_t &channel, SyncDirection direction,
                                 position_t pos = position_t());
  static expression_t createDeadlock(position_t pos = position_t());
  static expression_t createExit(position_t pos = position_t());

  bool empty() const { return data_ == nullptr; }
  kind_t getKind() const;
  const position_t &getPosition() const;
  /// Number of sub-expressions; 0 for the empty handle, leaves and kinds without a size.
  std::uint32_t getSize() const;
  /// Sub-expression i, assignable. Requires a node and i < getSize().
  expression_t &operator[](std::uint32_t i);
  expression_t operator[](std::uint32_t i) const;
  expression_t &get(std::uint32_t i);
  expression_t get(std::uint32_t i) const;
  /// Sub-expression i without a handle of its own: valid while this node holds it (walks that
  /// change no sub-expression). Requires a node and i < getSize().
  const expression_t &operand(std::uint32_t i) const;
  type_t getType() const;
  void setType(const type_t &type);
  /// The integer half of the value word for an INT-typed node, else 1 if it is non-zero, else 0.
  std::int32_t getValue() const;
  double getDoubleValue() const;
  std::int32_t getIndex() const;
  SyncDirection getSync() const;
  /// True for the empty handle and for an integral CONSTANT whose value is 1.
  bool isTrue() const;
  /// The symbol an lvalue denotes (empty for non-lvalues such as x++).
  symbol_t getSymbol() const;
  /// Structural equality: kinds, sizes, value words, symbols (identity), then the children.
  /// Positions and types take no part.
  bool equal(const expression_t &other) const;
  bool operator==(const expression_t &other) const { return data_ == other.data_; }
  bool operator!=(const expression_t &other) const { return data_ != other.data_; }
  /// Creation order of the nodes; false when either handle is empty.
  bool operator<(const expression_t &other) const;

  /// Model-language text; the old syntax prints assignments as ":=". "" for the empty handle.
  /// Throws std::runtime_error "Strange expression" for a kind without a printed form and
  /// "Strange exception" for the scenario kinds.
  std::string toString(bool old = false) const;
  /// Printing precedence of a kind; throws std::runtime_error "Strange expression" for a kind
  /// without one.
  static std::int32_t getPrecedence(kind_t kind);
  std::int32_t getPrecedence() const;

  // Analyses (the input is never changed).
  bool isDynamic() const;     ///< SPAWN, EXIT, NUMOF or a dynamic forall, exists or sum
  bool hasDynamicSub() const; ///< some proper descendant isDynamic()
  bool usesDouble() const;
  /// As `usesDouble`, leaving out rate equations (x' == 0.5): a double there sets how fast a
  /// clock runs, not a bound.
  bool usesDoubleOutsideRates() const;
  /// The first place where an integer or boolean value is computed from double values (a
  /// comparison of doubles), here or in the functions called; empty when there is none. A
  /// comparison that only chooses between double values is no such place: the condition of a
  /// double-valued `c ? a : b`, or of an `if` whose branches write doubles only and neither
  /// return, leave a loop nor assert, when the condition writes nothing and nothing but the
  /// chosen value depends on it. A branch that writes anything else, or that may raise an error
  /// (`faults` says which nodes may), makes the condition decide; so does, inside such a
  /// condition, an operand that `&&`, `||`, `?:` or a quantifier evaluates on the comparison's
  /// outcome, or that an error depends on. The place is the comparison, or the call at this
  /// level whose function holds it.
  expression_t findDoubleDecision(FaultCheck &faults) const;
  bool usesClock() const;
  /// Symbols an lvalue may denote.
  void collectTargets(std::set<symbol_t> &symbols) const;
  /// Symbols the expression may write, including through calls of known functions.
  void collectWrites(std::set<symbol_t> &symbols) const;
  /// Symbols the expression reads. With `random`, a random draw adds the empty symbol as a
  /// marker of a value that is not computable at compile time.
  void collectReads(std::set<symbol_t> &symbols, bool random = false) const;
  bool targetsAnyOf(const std::set<symbol_t> &symbols) const;
  bool writesAnyOf(const std::set<symbol_t> &symbols) const;
  bool readsAnyOf(const std::set<symbol_t> &symbols) const;
  bool writesAnyVariable() const;

  /// New node with the same kind, position, value, type and symbol and the same children.
  /// The copies of an empty handle are empty.
  expression_t clone() const;
  expression_t deepClone() const;
  /// Deep copy in which every node whose symbol is `from` gets `to`.
  expression_t deepCloneReplacing(const symbol_t &from, const symbol_t &to) const;
  /// Deep copy in which every symbol is resolved again by name in `frame` (then in `fallback`
  /// when that is not the empty frame); the empty symbol when neither knows the name.
  expression_t deepCloneRebinding(const frame_t &frame, const frame_t &fallback) const;
  /// Copy in which every identifier of `symbol` is `expr` itself; leaves are shared.
  expression_t substitute(const symbol_t &symbol, const expression_t &expr) const;

  struct expression_data;

private:
  explicit expression_t(expression_data *data) : data_(data) {}
  /// Frees a node whose count reached 0 and every node held only through it.
  static void release(expression_data *node) noexcept;
  void appendText(std::string &out, bool old) const;
  /// How the text of a node that leads with its operand is written: `prefix`, then the text of
  /// operand 0 (enclosed in parentheses when `enclose`), then what appendRest writes (for a
  /// binary operator `op` and the right operand, enclosed at `precedence` or below).
  struct Lead {
    const char *prefix = "";
    const char *op = nullptr;
    std::int32_t precedence = 0;
    bool enclose = false;
  };
  /// Whether the text of this node begins with the text of its operand 0, as `lead` tells.
  bool leadsWithOperand(bool old, Lead &lead) const;
  void appendRest(std::string &out, bool old, const Lead &lead) const;
  /// The text of a node that leads with its operand, as `lead` tells.
  void appendChainText(std::string &out, bool old, const Lead &lead) const;
  /// The text of a node that does not lead with its operand.
  void appendNodeText(std::string &out, bool old) const;
  expression_t copyNode() const;
  template <typename F> expression_t deepCopy(const F &symbolOf) const;

  expression_data *data_ = nullptr;
};

/// Writes toString(false).
std::ostream &operator<<(std::ostream &out, const expression_t &expr);

/// The comparison (<, <=, ==, !=, >=, >) that `e` amounts to when it is one under zero or more
/// negations, a negation meaning its complement: !(a < b) is a >= b, !(a == b) is a != b. Sets
/// `kind` to it and returns the comparison's node, whose operands are a and b; an empty handle
/// for anything else.
expression_t comparisonUnderNegations(const expression_t &e, kind_t &kind);

} // namespace VEXA
