/*
 * Gives tests a state they can fill and inspect without building a System. Storage is a set of
 * vectors sized once by the constructor and reached in two ways, through the PublicState interface
 * and through direct accessors. Both lead to the same memory, so a value set by a test is what
 * evaluated code reads, and the reverse.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "model/public_state.h"

namespace model_test {

/// A state over plain arrays: integer, double and meta variables, clock values and the current
/// location of each process slot. Clock constraints are not modelled (they answer true).
/// Counts how often the sub-evaluation hooks ran.
class TestState : public PublicState {
public:
  // Numbers start at zero and location slots at null.
  TestState(std::size_t ints, std::size_t doubles, std::size_t metas, std::size_t clocks,
            std::size_t processes)
      : ints_(ints), doubles_(doubles), metas_(metas), clocks_(clocks), locations_(processes) {}

  // A bare pointer without bounds checks; indices must stay below the count given to the
  // constructor.
  std::int32_t *getVariables() override { return ints_.data(); }
  const std::int32_t *getVariables() const override { return ints_.data(); }
  double *getDoubles() override { return doubles_.data(); }
  const double *getDoubles() const override { return doubles_.data(); }
  std::int32_t *getMetaVariables() override { return metas_.data(); }

  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return true; }
  bool tightenDouble(std::uint32_t, std::uint32_t, double, bool) override { return true; }
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  // Clock and location access uses at(), so a wrong index throws std::out_of_range.
  void resetClock(std::uint32_t clock, std::int32_t value) override { clocks_.at(clock) = value; }
  void copyClock(std::uint32_t clock, std::uint32_t other) override {
    clocks_.at(clock) = clocks_.at(other);
  }
  Location *getLocation(std::uint32_t slot) const override { return locations_.at(slot); }
  System *getSystem() const override { return nullptr; }
  void setClockValue(std::uint32_t clock, double value) override { clocks_.at(clock) = value; }
  void getClockValue(std::uint32_t clock, double &value) const override {
    value = clocks_.at(clock);
  }
  // Only counted, so a test can compare begins with ends.
  void beginSubEvaluation() override { ++begins; }
  void endSubEvaluation() override { ++ends; }

  // Resizing through this reference can invalidate pointers obtained from getVariables.
  std::vector<std::int32_t> &ints() { return ints_; }
  std::vector<double> &doubles() { return doubles_; }
  std::vector<std::int32_t> &metas() { return metas_; }
  std::vector<double> &clocks() { return clocks_; }
  void setLocation(std::size_t slot, Location *location) { locations_.at(slot) = location; }

  int begins = 0;
  int ends = 0;

private:
  std::vector<std::int32_t> ints_;
  std::vector<double> doubles_;
  std::vector<std::int32_t> metas_;
  std::vector<double> clocks_;
  std::vector<Location *> locations_;
};

} // namespace model_test
