#pragma once
#include <cstdint>
#include <memory>

/// A convex polyhedron over the clocks of a system, one dimension per clock (dimension 0 is the
/// reference clock), with strict as well as weak inequalities. It gives the polyhedral state the
/// few operations it needs; the polyhedra library stays behind this class. Not copyable: one
/// belongs to one state.
///
/// Every operation checks its clock numbers against the dimension and throws Bug when one lies
/// beyond it.
class Polyhedron {
public:
  /// The empty polyhedron of that many dimensions.
  explicit Polyhedron(std::uint32_t dimensions);
  ~Polyhedron();
  Polyhedron(const Polyhedron &) = delete;
  Polyhedron &operator=(const Polyhedron &) = delete;

  std::uint32_t getDimension() const { return dimensions_; }
  /// Becomes a copy of `other` (its dimension too), so a caller can test a constraint on a
  /// scratch copy without narrowing the original.
  void copyFrom(const Polyhedron &other);
  bool isEmpty() const;

  /// Every clock 0: the single point at the origin.
  void setOrigin();
  /// Time elapse: adds every point reached by letting the clocks advance together, except the
  /// reference clock and the clocks whose bit is set in `stopped` (bit i of word i / 32; null:
  /// none stopped). An empty polyhedron stays empty, and so does one where no clock advances.
  void delay(const std::uint32_t *stopped);
  /// clock := value.
  void assign(std::uint32_t clock, std::int32_t value);
  /// clock := other.
  void assignClock(std::uint32_t clock, std::uint32_t other);
  /// Intersects with x_i - x_j bounded by the raw bound ((c << 1) | weak); false when the result
  /// is empty.
  bool meet(std::uint32_t i, std::uint32_t j, std::int32_t rawBound);
  /// Whether every point of the polyhedron satisfies x_i - x_j bounded by the raw bound (true for
  /// the empty polyhedron). Changes nothing.
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const;

private:
  struct Value;
  void check(std::uint32_t clock) const;

  std::uint32_t dimensions_;
  std::unique_ptr<Value> value_;
};
