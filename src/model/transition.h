#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>

class Edge;

/// The set of edges that fire together, as one interned, null-terminated array of edge pointers.
/// Equal arrays (same edges, same order) share one stored copy, so two transitions are equal
/// exactly when their pointers are; a default-made transition is null (no transition). Stored
/// arrays live in one process-wide table until `clearTable`. Each stored array also has a 32-bit
/// index, so that records which must stay 32 bits wide (the trace store's entries) can name a
/// transition on any platform. Single-threaded.
class Transition {
public:
  Transition() = default;

  /// The stored copy of a null-terminated edge array (which may be a temporary). Cost: a hash of
  /// the array and a walk of one bucket; the first time an array is seen it is copied.
  static Transition intern(Edge *const *edges);
  /// Number of entries including the terminator (1 for the empty transition).
  static std::size_t length(Transition transition);
  /// True when the transition holds the same edges as the array, in the same order.
  static bool equals(Transition transition, Edge *const *edges);
  /// True when every edge is controllable; true for the empty transition.
  static bool allControllable(Transition transition);
  /// Frees every stored array; every transition handed out before becomes invalid. Done when a
  /// compiled system is released, together with emptying the channel table.
  static void clearTable();
  /// Number of stored arrays.
  static std::uint32_t tableSize();
  /// How many indices have been handed out: the next array stored gets this index.
  static std::uint32_t nextIndex();
  /// Frees the arrays stored since `nextIndex` answered `index`: the transitions of a request
  /// among processes compiled for it alone, which go with them. Every transition handed out for
  /// those arrays becomes invalid; the empty transition stays.
  static void dropSince(std::uint32_t index);
  /// The transition of an index that `index` handed out since the last `clearTable`. Index 0 is
  /// the empty transition (interned on first use). Anything else not handed out: `Bug`.
  static Transition fromIndex(std::uint32_t index);

  /// The transition's 32-bit index: 0 for the null and the empty transition, which traces treat
  /// alike, else the order in which the array was first stored (1, 2, ...). Constant time.
  std::uint32_t index() const noexcept;

  /// The null-terminated edge array; null for a null transition.
  Edge *const *edges() const noexcept { return edges_; }
  bool isNull() const noexcept { return edges_ == nullptr; }
  friend bool operator==(Transition a, Transition b) noexcept { return a.edges_ == b.edges_; }
  friend bool operator!=(Transition a, Transition b) noexcept { return a.edges_ != b.edges_; }

private:
  explicit Transition(Edge *const *edges) noexcept : edges_(edges) {}

  Edge *const *edges_ = nullptr;
};

/// Every edge with `Edge::print` at indent 0, each followed by a newline.
void printTransition(std::ostream &out, Transition transition);
