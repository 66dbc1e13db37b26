#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>

class Edge;

/// The set of edges that fire together, as one interned, null-terminated array of edge pointers.
/// Equal arrays (same edges, same order) share one stored copy, so two transitions are equal
/// exactly when their pointers are; a default-made transition is null (no transition). Stored
/// arrays live in one process-wide table until `clearTable`. Single-threaded.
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
