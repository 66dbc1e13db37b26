#include "model/polyhedron.h"

#include "model/exceptions.h"
#include "model/polyhedra_detail.h"

namespace ppl = Parma_Polyhedra_Library;

struct Polyhedron::Value {
  ppl::NNC_Polyhedron polyhedron;
};

namespace {

// The polyhedra library switches the whole process to upward rounding when it starts up. Our
// polyhedra hold exact rational coefficients, which never depend on the rounding mode, while
// every other double in the process (statistics, random delays, printed values) expects rounding
// to nearest: "1.1" printed as "1.10001" under upward rounding. Put the mode back once the
// library's own start-up (in this file's static initialisation, before ours) is done.
const bool gRoundingRestored = [] {
  ppl::restore_pre_PPL_rounding();
  return true;
}();

} // namespace

// x_i - x_j (<= or <) c reads as x_j - x_i + c (>= or >) 0.
ppl::Constraint polyhedra_detail::differenceConstraint(std::uint32_t i, std::uint32_t j,
                                                       std::int32_t rawBound) {
  const ppl::Linear_Expression e = ppl::Variable(j) - ppl::Variable(i) + (rawBound >> 1);
  if ((rawBound & 1) != 0) {
    return ppl::Constraint(e >= 0);
  }
  return ppl::Constraint(e > 0);
}

Polyhedron::Polyhedron(std::uint32_t dimensions)
    : dimensions_(dimensions), value_(new Value{ppl::NNC_Polyhedron(dimensions, ppl::EMPTY)}) {}

Polyhedron::~Polyhedron() = default;

void Polyhedron::check(std::uint32_t clock) const {
  if (clock >= dimensions_) {
    throw Bug("Polyhedron: clock out of range");
  }
}

void Polyhedron::copyFrom(const Polyhedron &other) {
  if (&other != this) {
    value_->polyhedron = other.value_->polyhedron;
    dimensions_ = other.dimensions_;
  }
}

bool Polyhedron::isEmpty() const { return value_->polyhedron.is_empty(); }

void Polyhedron::setOrigin() {
  ppl::NNC_Polyhedron origin(dimensions_, ppl::UNIVERSE);
  for (std::uint32_t i = 0; i < dimensions_; ++i) {
    origin.add_constraint(ppl::Variable(i) == 0);
  }
  value_->polyhedron.m_swap(origin);
}

void Polyhedron::delay(const std::uint32_t *stopped) {
  ppl::Linear_Expression direction;
  bool advances = false;
  for (std::uint32_t i = 1; i < dimensions_; ++i) {
    if (stopped == nullptr || ((stopped[i >> 5] >> (i & 31)) & 1U) == 0) {
      direction += ppl::Variable(i);
      advances = true;
    }
  }
  // The library refuses a ray on an empty polyhedron and a ray of no direction; in both cases
  // time passing changes nothing.
  if (!advances || value_->polyhedron.is_empty()) {
    return;
  }
  value_->polyhedron.add_generator(ppl::ray(direction));
}

void Polyhedron::assign(std::uint32_t clock, std::int32_t value) {
  check(clock);
  value_->polyhedron.affine_image(ppl::Variable(clock), ppl::Linear_Expression(value));
}

void Polyhedron::assignClock(std::uint32_t clock, std::uint32_t other) {
  check(clock);
  check(other);
  value_->polyhedron.affine_image(ppl::Variable(clock),
                                  ppl::Linear_Expression(ppl::Variable(other)));
}

bool Polyhedron::meet(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) {
  check(i);
  check(j);
  value_->polyhedron.add_constraint(polyhedra_detail::differenceConstraint(i, j, rawBound));
  return !value_->polyhedron.is_empty();
}

bool Polyhedron::satisfies(std::uint32_t i, std::uint32_t j, std::int32_t rawBound) const {
  check(i);
  check(j);
  return value_->polyhedron.relation_with(polyhedra_detail::differenceConstraint(i, j, rawBound))
      .implies(ppl::Poly_Con_Relation::is_included());
}
