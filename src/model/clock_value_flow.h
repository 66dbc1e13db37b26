#pragma once
#include <cstdint>
#include <set>
#include <vector>

/// How an update carries clock values into the variables it writes, statement by statement, so
/// that the updates of a move can be judged together: whether everything they compute from
/// clock values, directly or through variables an earlier statement or an earlier update of the
/// move wrote from them, moves with a delay taken before the move along a straight line. The
/// model compiler records each statement with the variables its terms may read (resolved where
/// it compiles the update); judging it needs no model code. Empty: an update that reads
/// nothing.
class ClockValueFlow {
public:
  /// A node of an assigned value, recorded after its operands (postorder).
  enum class Term : std::uint8_t {
    Leaf,     ///< anything the rules do not look through: a constant, a call, a comparison
    Storage,  ///< the value of a clock or of a double variable: it moves as that variable does
    Sum,      ///< a + b, a - b
    Negation, ///< -a
    Product,  ///< a * b
    Quotient, ///< a / b
    Choice,   ///< c ? a : b
    Element,  ///< a[i] (a storage term, then a leaf for its indices): the element moves as the
              ///< array does, while an index that moves picks another element, a step
  };

  /// Starts a statement that assigns a value to storage of type `follows` (a double or a
  /// clock; anything else, an integer say, cannot hold a value that moves along a line) and
  /// may write `writes`. Its value's terms follow.
  void beginAssignment(const std::set<std::int32_t> &writes, bool follows);
  /// Adds a term of the current assignment. A leaf may read `reads`; `clock` when it reads a
  /// clock whatever the variables hold; `opaque` when it may read variables that its read set
  /// cannot name (through a quantifier over spawned processes, whose body the read set leaves
  /// out): it moves wherever anything an earlier statement wrote moves.
  void addTerm(Term term, const std::set<std::int32_t> &reads = {}, bool clock = false,
               bool opaque = false);
  /// Ends the current assignment: one none of whose terms reads anything is dropped, since no
  /// delay can move what it writes.
  void endAssignment();
  /// Adds a statement judged whole (a call, a compound assignment, an increment, the indices of
  /// an assignment's target): none of what it may read can move with the delay.
  void addStatement(const std::set<std::int32_t> &reads, bool clock, bool opaque);

  /// Runs the statements in order with `moving` the variables that an earlier update of the move
  /// computed from clock values. False at the first statement that computes from clock values,
  /// or from such variables, otherwise than along a straight line; otherwise true, with what the
  /// statements wrote from them added to `moving`.
  bool follows(std::set<std::int32_t> &moving) const;

private:
  struct TermRecord {
    Term term;
    bool clock;
    bool opaque;
    std::uint32_t firstRead;
    std::uint32_t readCount;
  };
  struct Statement {
    bool assignment;
    bool follows; ///< the target can hold a value that moves along a line
    std::uint32_t firstTerm;
    std::uint32_t termCount;
    std::uint32_t firstWrite;
    std::uint32_t writeCount;
  };

  std::uint32_t addNumbers(const std::set<std::int32_t> &numbers);
  bool moves(const TermRecord &term, const std::set<std::int32_t> &moving) const;

  std::vector<Statement> statements_;
  std::vector<TermRecord> terms_;
  std::vector<std::int32_t> numbers_; ///< read and write sets, each a run
  bool readsClock_ = false;           ///< some term reads a clock
};
