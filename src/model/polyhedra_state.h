#pragma once
#include <cstdint>

#include "model/discrete_state.h"
#include "model/polyhedron.h"

/// A discrete part whose clock part is a convex polyhedron instead of a zone, for replaying a
/// found path where stopped clocks make zones inexact. Built only by
/// `System::getInitialPolyhedraState`; not pooled, not copied.
///
/// Clock values as doubles are neither read nor written here: `setClockValue` and
/// `getClockValue` do nothing, and double bounds (`tightenDouble`) throw Bug.
class PolyhedraState : public DiscreteState {
public:
  /// The discrete part of the system and the empty polyhedron of its clock count.
  explicit PolyhedraState(System &system);
  PolyhedraState(const PolyhedraState &) = delete;
  PolyhedraState &operator=(const PolyhedraState &) = delete;

  /// Meets the constraints in order and stops at the first that empties the polyhedron (the rest
  /// are not applied). The result of the last one applied; true for none.
  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override;
  bool tightenDouble(std::uint32_t i, std::uint32_t j, double bound, bool strict) override;
  /// Whether the whole polyhedron lies within x_i - x_j bounded by the raw bound.
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const override;
  void resetClock(std::uint32_t clock, std::int32_t value) override;
  void copyClock(std::uint32_t clock, std::uint32_t other) override;
  void setClockValue(std::uint32_t clock, double value) override;
  void getClockValue(std::uint32_t clock, double &value) const override;

  /// Lets time pass: every clock the current locations do not stop advances at rate 1.
  void delay();

  Polyhedron &getPolyhedron() { return polyhedron_; }
  const Polyhedron &getPolyhedron() const { return polyhedron_; }

private:
  Polyhedron polyhedron_;
};
