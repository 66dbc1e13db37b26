#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "vexa/type.h"

class Compiler;
class Variable;

/// What belongs to one value of a scalarset: the processes instantiated for it (their location
/// slots), the variables and the clocks declared for it. Across the values of one scalarset the
/// k-th entries of each list correspond to one another.
struct ScalarsetElement {
  std::int32_t index = 0;
  std::vector<std::int32_t> processes;
  std::vector<Variable *> variables;          ///< borrowed: the system owns them
  std::vector<Variable *> exchangedVariables; ///< left empty by the compiler
  std::vector<std::int32_t> clocks;
};

/// One scalarset of the model: its size, its type as first met, the variables that hold its
/// values and, per value, what was declared for it.
struct Scalarset {
  std::int32_t size = 0;
  VEXA::type_t type;
  std::vector<Variable *> data;           ///< borrowed: variables of this type
  std::vector<Variable *> exchangedData;  ///< left empty by the compiler
  std::vector<ScalarsetElement> elements; ///< element i describes value i
};

/// The scalarsets of a compiled model, collected while the compiler declares variables and
/// clocks and instantiates processes, for the symmetry reduction.
///
/// The compiler opens one declaration level per index type (`beginDeclaration`), and within it
/// pushes each value in turn (`pushElement`, `popElement`); every item added meanwhile is
/// recorded under the current value of every open level and merged into the scalarset of each
/// level when it closes (`endDeclaration`). Entries never move once made: pointers and
/// references to them stay valid for the life of the table. Misuse of the level stacks (an item
/// without a current value, a pop or an end without a matching push or begin) throws `Bug`.
class ScalarsetInfo {
public:
  /// An empty table; `compiler` (borrowed) evaluates the sizes of scalarsets met later.
  explicit ScalarsetInfo(Compiler *compiler) : compiler_(compiler) {}
  ScalarsetInfo(const ScalarsetInfo &) = delete;
  ScalarsetInfo &operator=(const ScalarsetInfo &) = delete;

  /// True while no scalarset was met.
  bool empty() const { return scalarsets_.empty(); }
  /// Every scalarset met, in the order first met.
  const std::list<Scalarset> &getScalarsets() const { return scalarsets_; }

  /// Opens a level indexed by `index`: its scalarset when `index` is a scalarset type, else a
  /// level whose collection is dropped when it closes.
  void beginDeclaration(const VEXA::type_t &index);
  void pushElement(std::int32_t value) { elements_.push_back(value); }
  void popElement();
  /// Closes the innermost level; what it collected is appended, value by value in ascending
  /// order, to the elements of its scalarset.
  void endDeclaration();

  /// Record a process, a clock or a variable under the current values of every open level. A
  /// variable of scalarset type also joins that scalarset's data list, inside a level or not.
  void addLocation(std::int32_t process);
  void addClock(std::int32_t clock);
  void addVariable(const VEXA::type_t &type, Variable *variable);

  /// The entry of `type`: the first one with the same type name and the size that evaluating
  /// `type`'s range gives now, else a new entry of that size at the end. Evaluation faults
  /// propagate; a type without a range is a `Bug`.
  Scalarset &getScalarset(const VEXA::type_t &type);

  /// Open levels (for tests and consistency checks).
  std::size_t getDepth() const { return declarations_.size(); }

  /// How far the table reaches: its scalarsets and the length of each of their lists, and the
  /// levels and element values open.
  struct Extent {
    std::size_t levels = 0;
    std::size_t values = 0;
    std::size_t scalarsets = 0;
    std::vector<std::size_t> data;
    /// Per scalarset, per value: its processes, variables and clocks.
    std::vector<std::vector<std::array<std::size_t, 3>>> elements;
  };
  Extent extent() const;
  /// Takes the table back to `extent`: the scalarsets met since go, and so do the entries added
  /// since to the lists of those that stay (their variables are going), and the levels and
  /// values opened since, whose collections go unappended (a compile that failed half way
  /// through a declaration leaves them open). `Bug` when a level open then is closed now.
  void restore(const Extent &extent);

private:
  ScalarsetElement &currentRecord(std::size_t level);

  std::vector<std::int32_t> elements_;
  std::vector<Scalarset *> declarations_;
  std::vector<std::map<std::int32_t, ScalarsetElement>> collections_;
  std::list<Scalarset> scalarsets_;
  Compiler *compiler_;
};

/// Whether `a` and `b`, below their reference, constant and meta prefixes, are both named types
/// with the same name. Scalarsets written without a type name never match one another.
bool sameTypeName(VEXA::type_t a, VEXA::type_t b);
